// Single joints, impulses, explosions, the ragdoll's trace and breakage.

#include "RagdollFixture.h"

#include <cmath>

TEST_F(RagdollTest, JointsWithoutALimbChangeNothing)
{
    ASSERT_TRUE(Build(Chain()));
    handle.Activate(Pose(), 6);
    RagdollData before;
    handle.FillRagdollData(before);
    // Below the range, the root and the tail (real joints without a limb), one past the last
    // joint, and far beyond it. Each call has to check both the range and the limb.
    for (int j : {-1, 0, 4, 5, 1000})
    {
        handle.Joint_SetPosition(j, Vector(9, 9, 9));
        handle.Joint_SetPositionLL(j, Vector(9, 9, 9));
        handle.Joint_SetMatrix(j, GIdentityMatrix);
        handle.Joint_SetRotation(j, Quaternion(0, 1, 0, 0));
        handle.Joint_SetVelocities(j, Vector(9, 9, 9), Vector(9, 9, 9));
        handle.Joint_SetVelocitiesForLinked(j, Vector(9, 9, 9), Vector(9, 9, 9));
        handle.Joint_SetPinned(j, true);
        handle.Joint_Enable(j, false);
        handle.Joint_BreakConstraints(j);
        handle.Joint_SetCollisionCallbacks(j, 1, 1, 1);
        EXPECT_FALSE(handle.Joint_InRagdoll(j));
        EXPECT_FALSE(handle.Joint_IsPinned(j));
        EXPECT_EQ(Vector(0, 0, 0), handle.Joint_GetLinearVelocity(j));
        EXPECT_EQ(Vector(0, 0, 0), handle.Joint_GetAngularVelocity(j));
        // The getter reports through its argument, so a preset value shows that it writes nothing
        // when there is no limb; callers must initialise theirs.
        Vector out(7, 7, 7);
        handle.Joint_GetPosition(j, out);
        EXPECT_EQ(Vector(7, 7, 7), out);
    }
    RagdollData after;
    handle.FillRagdollData(after);
    // No step runs between the two snapshots, so exact comparison is fair and a difference could
    // only come from the calls above.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(before.positions[i], after.positions[i]);
        EXPECT_EQ(before.linearVelocities[i], after.linearVelocities[i]);
        EXPECT_EQ(before.pinned[i], after.pinned[i]);
        EXPECT_EQ(nullptr, R().limbs[size_t(i)].collisionListener);
    }
    EXPECT_EQ(-1, handle.GetJointFromHavokBody(nullptr));
    EXPECT_EQ(2, handle.GetJointFromHavokBody(Limb(1)));
}

TEST_F(RagdollTest, PlacingSingleJoints)
{
    ASSERT_TRUE(Build(Chain()));
    // Turned beforehand so that Joint_SetPosition has a rotation to reset; from an unturned body
    // the identity check below would prove nothing.
    kit::SetRotation(Limb(1), kit::Quat{0, 0.6f, 0, 0.8f});
    handle.Joint_SetPosition(2, Vector(1, 2, 3));
    // The joint at the point with the identity rotation: the skeleton
    // gives that matrix back.
    R().UpdateSkeleton();
    const Matrix& m = model.ragdollSkeleton[2].matrix;
    EXPECT_NEAR(1.0f, m.m[0][0], 1e-5f);
    EXPECT_NEAR(3.0f, m.m[3][2], 1e-5f);
    const kit::Quat keep = kit::GetRotation(Limb(1));
    // Joint_SetPositionLL puts the body itself at the point and leaves its rotation alone, where
    // Joint_SetPosition places the joint and resets the rotation.
    handle.Joint_SetPositionLL(2, Vector(4, 5, 6));
    EXPECT_EQ(Vector(4, 5, 6), P(Limb(1)));
    EXPECT_EQ(keep.w, kit::GetRotation(Limb(1)).w);
    const Quaternion q(0.8f, 0, 0, 0.6f);
    handle.Joint_SetRotation(3, q);
    Quaternion back;
    handle.Joint_GetRotation(3, back);
    EXPECT_NEAR(q.w, back.w, 1e-6f);
    EXPECT_NEAR(q.z, back.z, 1e-6f);
    handle.Joint_SetPinned(3, false);
    EXPECT_FALSE(handle.Joint_IsPinned(3));
    handle.Joint_Enable(3, false);
    // Disabling a joint takes its limb's body out of the kit's world without destroying it: the
    // same body goes back in when enabled.
    EXPECT_EQ(nullptr, kit::GetWorld(Limb(2)));
    handle.Joint_Enable(3, true);
    EXPECT_EQ(Havok().kitWorld, kit::GetWorld(Limb(2)));
}

TEST_F(RagdollTest, LinksFollowTheRagdollsOwnLists)
{
    kit::Scene s = Chain();
    s.bodies.push_back(BoxBody("tail", {0, -1, 0}, 0.2f)); // joined to nothing
    ASSERT_TRUE(Build(s));
    handle.Activate(Pose(), 6);
    EXPECT_TRUE(handle.Joint_AreLinked(1, 3));  // through lower
    EXPECT_TRUE(handle.Joint_AreLinked(0, 0));  // the same joint, even without a limb
    EXPECT_FALSE(handle.Joint_AreLinked(1, 4));
    EXPECT_FALSE(handle.Joint_AreLinked(1, 0));
    // Starts at hand and reaches upper through lower. Tail, limb 3, has no constraint and keeps
    // its zero speed.
    handle.Joint_SetVelocitiesForLinked(3, Vector(0, 4, 0), Vector(0, 0, 0));
    EXPECT_EQ(4.0f, kit::GetLinearVelocity(Limb(0)).y);
    EXPECT_EQ(0.0f, kit::GetLinearVelocity(Limb(3)).y);
    // Broken out of the world, still linked in the ragdoll's lists.
    handle.Joint_BreakConstraints(2);
    std::vector<kit::Constraint*> in;
    kit::GetWorldConstraints(Havok().kitWorld, in);
    // Both constraints have lower as one of their bodies, so breaking joint 2 takes both out of
    // the world.
    EXPECT_TRUE(in.empty());
    EXPECT_TRUE(handle.Joint_AreLinked(1, 3));
    EXPECT_EQ(2u, R().constraints.size());
}

TEST_F(RagdollTest, PointImpulsesAreSharedOverAllLimbsAndSkipPinnedOnes)
{
    kit::Scene s = Chain();
    s.bodies.push_back(BoxBody("tail", {0, -1, 0}, 0.2f));
    ASSERT_TRUE(Build(s));
    handle.Activate(Pose(), 6);
    Havok().underwater = false;
    kit::SetGravity(Havok().kitWorld, kit::Vec3{0, 0, 0});
    // Joint 4 is limb 3. Its share is lost, not passed on: with 12 spread over the free limbs
    // alone each would get 4, not 3.
    handle.Joint_SetPinned(4, true);
    handle.ApplyPointImpulse(Vector(100, 100, 100), Vector(0, 12, 0));
    // 12 over 4 limbs: 3 each, on the three free ones.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(3.0f / kit::GetMass(Limb(i)), kit::GetLinearVelocity(Limb(i)).y, 1e-4f) << i;
    EXPECT_EQ(0.0f, kit::GetLinearVelocity(Limb(3)).y);
}

TEST_F(RagdollTest, ExplosionsPushTheLimbsTheyReachFromTheirSurface)
{
    ASSERT_TRUE(Build(Chain(1.0f))); // unit boxes
    handle.Activate(Pose(), 6);
    kit::SetGravity(Havok().kitWorld, kit::Vec3{0, 0, 0});
    // A centre 1.5 beyond upper's face (x = 0.5): k = 0.25 for radius 2;
    // lower's and hand's surfaces are farther than 2.
    const Vector c(2.0f, 1.0f, 0.0f);
    const float strength = 120.0f;
    // k is 1 - 1.5 / 2 = 0.25, and the strength is divided by the number of limbs: 120 x 0.25 / 3
    // = 10, so upper moves at 10 divided by its mass, away from the centre.
    handle.SelfExplosion(c, strength, 2.0f);
    const float m = kit::GetMass(Limb(0));
    const Vector v = RagdollMath::FromKit(kit::GetLinearVelocity(Limb(0)));
    EXPECT_NEAR(-0.25f * strength / 3.0f / m, v.x, 0.05f * std::fabs(v.x) + 1e-3f);
    // Hand's nearest point is 1.5 away in both x and y, about 2.12 in all, which is outside the
    // radius of 2.
    EXPECT_EQ(0.0f, kit::GetLinearVelocity(Limb(2)).x);
    EXPECT_TRUE(events.empty()); // a self explosion raises nothing

    // The world's explosions raise "EXPLOSION" with the highest intensity.
    R().Explode(c, strength, 2.0f, 4, 5, 1.0f, 77, nullptr);
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("EXPLOSION", events[0].name);
    EXPECT_EQ(77, events[0].args[4].number);
    // The intensity follows a sine curve, not k itself: sin(0.25 x 90 degrees) is about 0.38.
    EXPECT_NEAR(std::sin(0.25f * 3.14159265f / 2), events[0].args[7].number, 0.02);

    // Inactive, or not moved by explosions: nothing moves.
    for (int way = 0; way < 2; ++way)
    {
        // Clears the push of the explosions before, which would otherwise still be on the limbs.
        handle.SetVelocities(Vector(0, 0, 0), Vector(0, 0, 0));
        if (way == 0)
            handle.Deactivate();
        else
        {
            // Activated again for the second way, so that the cleared flag alone must stop the
            // push and not the inactive state.
            handle.Activate(Pose(), 6);
            handle.IsMovedByExplosions(false);
        }
        handle.SelfExplosion(c, strength, 2.0f);
        EXPECT_EQ(0.0f, kit::GetLinearVelocity(Limb(0)).x) << way;
    }
    // Holds only when the world has exactly three bodies, the limbs.
    EXPECT_EQ(1, kit::GetBodyCount(Havok().kitWorld) - 3 + 1); // no probe left behind
}

TEST_F(RagdollTest, TheRagdollsTraceFindsTheNearestLimb)
{
    ASSERT_TRUE(Build(Chain()));
    // The handle's own LineTrace must find the limbs even with this switched off.
    handle.EnableLineTraceCollision(false); // the world's traces only
    HitData hit;
    // A miss has to leave the caller's hit untouched, so the distance starts at a value no trace
    // would give.
    hit.distance = -5;
    EXPECT_FALSE(handle.LineTrace(Vector(5, 0, 0), Vector(5, 5, 0), hit));
    EXPECT_EQ(-5.0f, hit.distance);
    // The line runs down through all three boxes. Hand's top is at 3 + 0.1 = 3.1, which is 10 -
    // 3.1 = 6.9 from the start.
    ASSERT_TRUE(handle.LineTrace(Vector(0, 10, 0), Vector(0, 0, 0), hit));
    EXPECT_EQ(Limb(2), hit.body); // hand is the nearest from above
    EXPECT_NEAR(3.1f, hit.point.y, 0.05f); // the box, within the kit's margin
    EXPECT_NEAR(6.9f, hit.distance, 0.05f);
    EXPECT_NEAR(1.0f, hit.normal.y, 1e-3f);
    EXPECT_EQ(static_cast<Entity*>(&model), hit.entity);
}

TEST_F(RagdollTest, ABreakingConstraintRaisesTheBreakageEvent)
{
    model.ragdoll = new Ragdoll;
    kit::Scene s = Chain();
    s.constraints[0].breakable = true;
    s.constraints[0].threshold = 0.0001f; // gives way at once
    const std::string path = Write(s);
    ASSERT_TRUE(HavokRagdoll::InitHandle(*model.ragdoll, &Havok(), &model, &model.ragdollSkeleton, path.c_str(),
                                         1, -1));
    HavokRagdoll& r = *model.ragdoll->GetHavokRagdoll();
    r.Activate(Pose(), 6);
    // With upper unable to move, the weight of lower and hand pulls on the joint. If all limbs
    // fell freely together it would carry next to no load.
    kit::SetMotion(r.limbs[0].body, kit::Motion::Keyframed); // upper held, lower hangs
    {
        PhysicsStepScope step;
        Steps(5);
    }
    EXPECT_TRUE(kit::IsBroken(r.constraints[0].constraint));
    // Five steps but one event: a constraint is reported when it breaks, not on each later step.
    // Arguments 1 and 2 are joint numbers, upper and lower, not limb indices.
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("BREAKABLE_BROKEN", events[0].name);
    EXPECT_EQ(1, events[0].args[1].number);
    EXPECT_EQ(2, events[0].args[2].number);
    // The broken constraint still leads to its model, so it can be looked up after the event.
    EXPECT_EQ(&model, world->GetModelByConstraint(r.constraints[0].constraint));
    EXPECT_EQ(nullptr, world->GetModelByConstraint(nullptr));
}

TEST_F(RagdollTest, ALimbBodyTellsItsModelAndJoint)
{
    model.ragdoll = new Ragdoll;
    const std::string path = Write(Chain());
    ASSERT_TRUE(HavokRagdoll::InitHandle(*model.ragdoll, &Havok(), &model, &model.ragdollSkeleton, path.c_str(),
                                         1, -1));
    void* who = nullptr;
    int joint = -1;
    EXPECT_EQ(2, engine->RigidBodyInfo(model.ragdoll->GetHavokRagdoll()->limbs[1].body, &who, joint));
    // The untyped pointer holds the address of the Entity part of the model, so a caller must cast
    // it back to Entity* and not straight to Model*.
    EXPECT_EQ(static_cast<Entity*>(&model), who);
    EXPECT_EQ(2, joint);
}
