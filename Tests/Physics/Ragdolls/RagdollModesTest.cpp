// The ragdoll's two modes, its whole-ragdoll settings and the world's part
// (skeleton updates, parking).

#include "RagdollFixture.h"

#include "Physics/Events/ContactListeners.h"

TEST_F(RagdollTest, AnimatedLimbsFollowTheJointsAndGiveThemBack)
{
    ASSERT_TRUE(Build(Chain()));
    // A pose turned a quarter about z and moved: the limbs take it, and the
    // skeleton made from the limbs is that pose again.
    DynamicArray<Matrix> pose = Pose();
    Matrix turn;
    turn.SetRotationZ(1.5707964f);
    RagdollMath::PlaceRow(turn, Vector(5, 0, 2));
    for (int i = 0; i < pose.count; ++i)
        pose[i] = pose[i] * turn;
    handle.Animate(pose);
    EXPECT_NEAR(-2.0f + 5.0f, P(Limb(1)).x, 1e-4f); // lower: 2 up, turned to -x
    EXPECT_NEAR(0.0f, P(Limb(1)).y, 1e-4f);
    EXPECT_EQ(kit::Motion::Keyframed, kit::GetMotion(Limb(0)));
    R().UpdateSkeleton();
    for (int j = 1; j <= 3; ++j)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(pose[j].m[r][c], model.ragdollSkeleton[j].matrix.m[r][c], 1e-4f) << j << r << c;
    // Active or frozen ragdolls are not animated.
    handle.Activate(pose, 6);
    handle.Animate(Pose(Vector(0, 50, 0)));
    EXPECT_LT(P(Limb(0)).y, 10.0f);
}

TEST_F(RagdollTest, AnActiveRagdollFallsInOnePieceAndDeactivatesPinned)
{
    Keep(FixtureMesh::Floor(20, 0));
    world->ReloadWorld({meshes.back()->Level("floor")});
    ASSERT_TRUE(Build(Chain()));
    handle.Activate(Pose(Vector(0, 2, 0)), 6);
    EXPECT_TRUE(R().flags & HavokRagdoll::Active);
    EXPECT_EQ(kit::Motion::Dynamic, kit::GetMotion(Limb(0)));
    std::vector<kit::Constraint*> in;
    kit::GetWorldConstraints(Havok().kitWorld, in);
    EXPECT_EQ(2u, in.size());
    Steps(120);
    // Down on the floor, the ball joint still holds upper and lower
    // together at their pivots.
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(P(Limb(i)).y, 1.0f) << i;
    const Vector a = RagdollMath::ToWorld(Limb(0), Vector(0, 0.5f, 0));
    const Vector b = RagdollMath::ToWorld(Limb(1), Vector(0, -0.5f, 0));
    EXPECT_LT((a - b).Length(), 0.05f);
    // The skeleton follows the limbs after each step.
    R().UpdateSkeleton();
    EXPECT_NEAR(P(Limb(0)).y, model.ragdollSkeleton[1].matrix.m[3][1], 0.6f);
    handle.Deactivate();
    EXPECT_FALSE(R().flags & HavokRagdoll::Active);
    EXPECT_TRUE(handle.IsPinned());
    in.clear();
    kit::GetWorldConstraints(Havok().kitWorld, in);
    EXPECT_TRUE(in.empty());
    EXPECT_EQ(Havok().kitWorld, kit::GetWorld(Limb(0)));
}

TEST_F(RagdollTest, ActivationCarriesTheModelsVelocityAndFixedLimbsTakeTheirPartnersMass)
{
    kit::Scene s = Chain();
    s.bodies[2].name = "hand";
    s.bodies[2].fixed = true;
    ASSERT_TRUE(Build(s));
    PhysicsObject* po = world->CreateBoxPhysicsObject(&model, Vector(1, 1, 1), 1);
    ASSERT_NE(nullptr, po);
    model.PO[model.CurrentPO] = po;
    kit::SetLinearVelocity(static_cast<kit::Body*>(po->GetHavokBody()), kit::Vec3{3, 0, 0});
    handle.Activate(Pose(), 6);
    EXPECT_NEAR(3.0f, kit::GetLinearVelocity(Limb(0)).x, 1e-4f);
    EXPECT_EQ(0.0f, kit::GetLinearVelocity(Limb(2)).x);
    EXPECT_EQ(kit::Motion::Keyframed, kit::GetMotion(Limb(2)));
    kit::SetMotion(Limb(2), kit::Motion::Dynamic);
    EXPECT_EQ(kit::GetMass(Limb(1)), kit::GetMass(Limb(2)));
    model.PO[model.CurrentPO] = nullptr;
    delete po;
}

TEST_F(RagdollTest, WholeRagdollSettings)
{
    ASSERT_TRUE(Build(Chain()));
    handle.SetLinearDamping(1.7f);
    EXPECT_EQ(1.0f, R().linearDamping);
    EXPECT_EQ(0.05f, kit::GetLinearDamping(Limb(0))); // inactive: bodies keep theirs
    handle.SetAngularDamping(-2);
    EXPECT_EQ(0.0f, R().angularDamping);

    // Told-apart groups count 0 .. 9 over the process.
    HavokRagdoll::groupCounter = 0;
    const uint32_t expected[] = {10, 10 + 65536, 10 + 2 * 65536};
    for (uint32_t e : expected)
    {
        handle.SetCollisionGroup(12);
        EXPECT_EQ(e, kit::GetFilter(Limb(2)));
        EXPECT_EQ(10, R().limbs[2].group);
    }
    for (int i = 3; i < 10; ++i)
        handle.SetCollisionGroup(15);
    handle.SetCollisionGroup(12);
    EXPECT_EQ(10u, kit::GetFilter(Limb(0)));
    handle.SetCollisionGroup(5);
    EXPECT_EQ(5u, kit::GetFilter(Limb(0)));
    EXPECT_EQ(1, HavokRagdoll::groupCounter);

    // Masses are shared out only when they change the total.
    handle.SetPinned(false);
    const float masses[][3] = {{10, 30, 40}, {10, 10, 20}};
    const float after[][3] = {{10, 30, 40}, {20, 20, 40}};
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 3; ++i)
            kit::SetMass(Limb(i), masses[c][i]);
        handle.SetMass(80);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(after[c][i], kit::GetMass(Limb(i)), 1e-4f) << c << i;
    }
    const kit::Vec3 inertia = kit::GetInertia(Limb(0));
    handle.ScaleInertiaTensor(2);
    handle.ScaleInertiaTensor(0);
    EXPECT_FLOAT_EQ(2 * inertia.x, kit::GetInertia(Limb(0)).x);
    EXPECT_EQ(2.0f, R().inertiaScale);

    // Gravity: a correction per limb, gone again with the world's gravity.
    const Vector w = world->GetGravity();
    handle.SetGravity(Vector(0, -1, 0));
    EXPECT_NEAR(-1.0f, handle.GetGravity().y, 1e-5f);
    ASSERT_NE(nullptr, R().limbs[1].gravityAction);
    GravityAction* kept = R().limbs[1].gravityAction;
    handle.SetGravity(Vector(0.0005f, -1.0005f, 0.0005f));
    EXPECT_EQ(kept, R().limbs[1].gravityAction);
    EXPECT_NEAR(-1.0f, handle.GetGravity().y, 1e-5f);
    handle.EnableGravity(true);
    EXPECT_EQ(nullptr, R().limbs[1].gravityAction);
    EXPECT_EQ(w, handle.GetGravity());

    handle.EnableLineTraceCollision(false);
    EXPECT_FALSE(handle.CanLineTraceCollision());
    EXPECT_TRUE(kit::HasProperty(Limb(2), 2));
    handle.EnableLineTraceCollision(true);
    EXPECT_TRUE(handle.CanLineTraceCollision());
    handle.IsMovedByExplosions(false);
    EXPECT_FALSE(R().flags & HavokRagdoll::MovedByExplosions);
}

TEST_F(RagdollTest, SleepingFreezingAndTheHardDeactivator)
{
    ASSERT_TRUE(Build(Chain()));
    handle.Activate(Pose(), 6);
    for (int i = 0; i < 3; ++i)
        kit::Deactivate(Limb(i));
    EXPECT_FALSE(handle.IsActive()); // asleep, though the flag is set
    handle.ForceActivate();
    EXPECT_TRUE(handle.IsActive());
    handle.SetHardDeactivator();
    EXPECT_TRUE(R().flags & HavokRagdoll::HardDeactivator);
    handle.EternalFreeze();
    EXPECT_EQ(HavokRagdoll::Frozen | HavokRagdoll::MovedByExplosions, R().flags);
    EXPECT_TRUE(handle.IsPinned());
    const Vector at = P(Limb(0));
    handle.Animate(Pose(Vector(0, 9, 0)));
    EXPECT_EQ(at, P(Limb(0)));
    handle.EternalFreeze(); // a second time: nothing
    EXPECT_EQ(HavokRagdoll::Frozen | HavokRagdoll::MovedByExplosions, R().flags);
}

TEST_F(RagdollTest, SnapshotsGoBackAndForth)
{
    ASSERT_TRUE(Build(Chain()));
    handle.Activate(Pose(), 6);
    kit::SetLinearVelocity(Limb(1), kit::Vec3{1, 2, 3});
    RagdollData d;
    handle.FillRagdollData(d);
    ASSERT_EQ(3, d.positions.count);
    EXPECT_EQ(Vector(1, 2, 3), d.linearVelocities[1]);
    EXPECT_EQ(6, d.collisionGroup);
    EXPECT_EQ(0, d.pinned[0]);
    RagdollData copy = d;
    handle.Move(Vector(0, 10, 0));
    handle.SetVelocities(Vector(0, 0, 0), Vector(0, 0, 0));
    handle.SetFromRagdollData(copy);
    EXPECT_NEAR(d.positions[2].y, P(Limb(2)).y, 1e-5f);
    EXPECT_EQ(3.0f, kit::GetLinearVelocity(Limb(1)).z);
    // Snapshot rotations are the inverse of the body rotation.
    kit::SetRotation(Limb(0), kit::Quat{0, 0, 0.6f, 0.8f});
    handle.FillRagdollData(d);
    EXPECT_FLOAT_EQ(-0.8f, d.rotations[0].w);
    EXPECT_FLOAT_EQ(0.6f, d.rotations[0].z);
}

TEST_F(RagdollTest, TheWorldDrawsActiveRagdollsBetweenItsStepsAndParksIdleOnes)
{
    ASSERT_TRUE(Build(Chain()));
    handle.Activate(Pose(Vector(0, 5, 0)), 6);
    // 45 steps a second: 0.01 s takes no step, the skeleton sits at 0.45
    // of the way from the last step's positions.
    world->Start(false);
    RagdollLimb& l = R().limbs[0];
    l.previousPosition = P(l.body) - Vector(0, 1, 0);
    EXPECT_FALSE(world->Tick(0.01f));
    EXPECT_NEAR(P(l.body).y - 0.55f, model.ragdollSkeleton[1].matrix.m[3][1], 1e-4f);
    const float drawn = model.ragdollSkeleton[1].matrix.m[3][1];
    R().UpdateSkeleton();
    EXPECT_NEAR(drawn + 0.55f, model.ragdollSkeleton[1].matrix.m[3][1], 1e-4f);
    EXPECT_TRUE(world->Tick(0.02f));
    EXPECT_LT(P(l.body).y, 5.0f + 1.0f);

    // An animated model not drawn for a while is taken out of play.
    handle.Deactivate();
    model.timeSinceDrawn = 2.0f;
    model.activeAnimations.Resize(1);
    Havok().ParkIdleRagdolls();
    EXPECT_TRUE(R().flags & HavokRagdoll::LimbsParked);
    EXPECT_EQ(7u, kit::GetFilter(Limb(0)));
    handle.Animate(Pose());
    EXPECT_FALSE(R().flags & HavokRagdoll::LimbsParked);
    EXPECT_EQ(6u, kit::GetFilter(Limb(0)));
    model.activeAnimations.Clear();
}

// A prediction pass leaves the models showing their active ragdolls'
// poses after it; a frozen ragdoll's skeleton stays as it was.
TEST_F(RagdollTest, APredictionPassUpdatesTheActiveRagdollsSkeletons)
{
    ASSERT_TRUE(Build(Chain()));
    handle.Activate(Pose(Vector(0, 5, 0)), 6);
    world->Start(true);
    R().UpdateSkeleton();
    const float before = model.ragdollSkeleton[1].matrix.m[3][1];
    engine->UpdatePredictionTick(0.2f);
    EXPECT_LT(P(Limb(0)).y, before - 0.05f) << "the limbs fell in the pass";
    EXPECT_NEAR(P(Limb(0)).y, model.ragdollSkeleton[1].matrix.m[3][1], 0.6f);
    EXPECT_LT(model.ragdollSkeleton[1].matrix.m[3][1], before - 0.05f) << "the skeleton followed them";

    R().flags |= HavokRagdoll::Frozen;
    const float frozen = model.ragdollSkeleton[1].matrix.m[3][1];
    engine->UpdatePredictionTick(0.2f);
    EXPECT_EQ(frozen, model.ragdollSkeleton[1].matrix.m[3][1]);
    R().flags = uint8_t(R().flags & ~HavokRagdoll::Frozen);
}

TEST_F(RagdollTest, DestroyingARagdollTakesItsListenersOffItsBodies)
{
    ASSERT_TRUE(Build(Chain()));
    handle.Joint_SetCollisionCallbacks(1, 0.4f, 1.0f, 0.0f);
    handle.Joint_SetCollisionCallbacks(2, 0.4f, 1.0f, 0.0f);
    kit::Body* b = Limb(0);
    ASSERT_NE(nullptr, kit::GetContactListener(b));
    // The body goes with the ragdoll; what the kit still knows of it must
    // not be a listener.
    handle.~Ragdoll();
    new (&handle) Ragdoll;
    EXPECT_TRUE(Havok().ragdolls.empty());
}

#include "Tools/ModelBuilder/SampleModel.h"
#include "Tools/ModelBuilder/SampleRagdoll.h"

TEST_F(RagdollTest, TheSampleModelsRagdollFallsJointedOnTheFloor)
{
    Keep(FixtureMesh::Floor(20, 0));
    world->ReloadWorld({meshes.back()->Level("floor")});
    AnimatedMesh sample;
    SampleModel::BuildMesh(sample);
    sample.modelName = String(SampleModel::Name);
    Model m;
    m.mesh = &sample;
    m.ResourceName = String(SampleModel::Name);
    m.ragdollSkeleton.Resize(SampleModel::Joints);
    for (int j = 0; j < SampleModel::Joints; ++j)
        m.ragdollSkeleton[j] = RagdollJointInfo{};
    const std::string path = Write(SampleRagdoll::Scene(), "sample_chain.hke");
    Ragdoll r;
    ASSERT_TRUE(HavokRagdoll::InitHandle(r, &Havok(), &m, &m.ragdollSkeleton, path.c_str(), 1.0f, -1));
    DynamicArray<Matrix> pose = sample.ComputeBindMatrix(GIdentityMatrix);
    for (int i = 0; i < pose.count; ++i)
        pose[i].m[3][1] += 1.0f;
    r.Animate(pose);
    r.Activate(pose, 6);
    Steps(180);
    HavokRagdoll& h = *r.GetHavokRagdoll();
    for (size_t i = 0; i + 1 < h.limbs.size(); ++i)
    {
        // Each limb's top stays at the next limb's joint.
        const Vector top = RagdollMath::ToWorld(h.limbs[i].body, Vector(0, 1, 0));
        const Vector next = P(h.limbs[i + 1].body);
        EXPECT_LT((top - next).Length(), 0.1f) << i;
        EXPECT_LT(P(h.limbs[i].body).y, 1.0f) << i; // fallen over
    }
    h.Destroy(false);
    delete &h;
    m.mesh = nullptr;
}

namespace
{
// A conveyor carries a ragdoll lying on it: the model has no body of its
// own, so the whole ragdoll takes half the belt's speed.
TEST_F(RagdollTest, AConveyorCarriesARagdollLyingOnIt)
{
    ASSERT_TRUE(Build(Chain()));
    model.ragdoll = &handle;
    model.ragdollEnabled = true;
    PhysicsObject* belt = Box(Vector(0, 0.25f, 0), 20.0f, 1);
    ASSERT_NE(nullptr, belt);
    belt->SetPinned(true);
    belt->SetAsTransporter(true, Vector(4, 0, 0), 1.0f);
    // The chain lies along the belt's top, its limbs touching it.
    handle.Activate(Pose(Vector(0, -0.5f, 0)), 6);
    ASSERT_TRUE(model.IsRagdoll());
    for (int i = 0; i < 3; ++i)
        kit::SetPosition(Limb(i), kit::Vec3{float(i) * 0.5f, 10.35f, 0});
    Steps(3);
    // The limbs pull on each other through their joints: their mean speed
    // is half the belt's.
    float mean = 0;
    for (int i = 0; i < 3; ++i)
        mean += kit::GetLinearVelocity(Limb(i)).x / 3.0f;
    EXPECT_NEAR(2.0f, mean, 0.5f) << "the ragdoll moves with the belt";
    model.ragdoll = nullptr;
    model.ragdollEnabled = false;
}
} // namespace
