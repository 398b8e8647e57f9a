// Ragdoll descriptions and construction.

#include "RagdollFixture.h"

#include <cmath>
#include <memory>

namespace
{
// The description of the scene (kept until the next call), null when
// refused.
const BodyDescription* Describe(const kit::Scene& s, std::string* why = nullptr)
{
    // The static owner frees the previous description when the next one is assigned, so a pointer
    // from an earlier Describe dangles after another call. Each test reads one description at a
    // time.
    static std::unique_ptr<BodyDescription> d;
    d = std::make_unique<BodyDescription>();
    std::string w;
    // Stands in for the skeleton's joint lookup: each part name resolves to joint 0 except
    // "nobone", which gets -1, the answer for a name without a joint. A test triggers that refusal
    // just by renaming a body.
    auto any = [](const void*, const char* name) { return std::string(name) == "nobone" ? -1 : 0; };
    const bool ok = RagdollDescriptions::Describe(s, any, nullptr, *d, w);
    if (why)
        *why = w;
    return ok ? d.get() : nullptr;
}
} // namespace

// Chain() brings two constraints and the test adds four. "Weld" and "hinge" drop out because kinds
// are matched by exact spelling, which leaves four. Of the six actions only Dashpot,
// AngularDashpot and Spring come through, in scene order.
TEST_F(RagdollTest, DescriptionsTellPartsConstraintsAndActionsApart)
{
    kit::Scene s = Chain();
    // The endings "_fixed" and "_getmass" set part flags by name alone; the scene's own fixed
    // switch stays off for both bodies.
    s.bodies.push_back(BoxBody("hand_fixed", {0, 4, 0}, 0.2f, 3.0f));
    s.bodies.push_back(BoxBody("foot_getmass", {0, 5, 0}, 0.2f, 2.0f));
    s.bodies[0].fixed = true;
    s.bodies[0].mass = 5.0f; // a fixed scene body weighs nothing
    kit::SceneConstraint p2p = Joint("PointToPoint", 0, 3, {0, 1, 0}, {0, 0, 0});
    // Switching limits on is what turns a PointToPoint from type 4, as in Chain()'s first joint,
    // into type 3, which keeps its values in genericData.
    p2p.limitsOn = true;
    p2p.limits[1] = 0.5f;
    s.constraints.push_back(p2p);
    s.constraints.push_back(Joint("Weld", 0, 1, {}, {}));       // unknown: skipped
    s.constraints.push_back(Joint("hinge", 0, 1, {}, {}));      // case matters
    s.constraints.push_back(Joint("StiffSpring", 1, -1, {}, {})); // a body that is no part
    for (const char* kind : {"Drag", "FastConstraintSolver", "Dashpot", "AngularDashpot", "Spring", "Motor"})
    {
        kit::SceneAction a;
        a.kind = kind;
        a.name = kind;
        a.bodyA = 1;
        a.bodyB = -1;
        // A deliberately non-zero pivot: with bodyB at -1 the Dashpot must come out with pivotB at
        // zero, so a value merely copied through would show.
        a.pivotB = kit::Vec3{9, 9, 9};
        a.rotation = kit::Quat{0, 0.6f, 0, 0.8f};
        s.actions.push_back(a);
    }
    const BodyDescription* d = Describe(s);
    ASSERT_NE(nullptr, d);
    ASSERT_EQ(5u, d->parts.size());
    // Comparing the whole flag field, not one bit, also shows that a mass in the scene does not
    // set MassGiven; the override test below gets that flag from the .rde file.
    EXPECT_EQ(PartDescription::Fixed, d->parts[0].partFlags);
    EXPECT_EQ(0.0f, d->parts[0].mass);
    EXPECT_EQ(PartDescription::Fixed, d->parts[3].partFlags); // by its name
    // Fixed by name keeps the scene's mass of 3, whereas the fixed switch on body 0 turned its 5
    // into 0.
    EXPECT_EQ(3.0f, d->parts[3].mass);
    EXPECT_EQ(PartDescription::GetMass, d->parts[4].partFlags);
    EXPECT_EQ(8u, d->parts[1].hullPoints.size());
    EXPECT_EQ(2.0f, d->parts[1].transform.m[3][1]);
    EXPECT_EQ(0.05f, d->parts[1].linearDamping);
    EXPECT_EQ(2.5f, d->parts[1].friction);

    ASSERT_EQ(4u, d->constraintDescriptions.size());
    // In order: Chain()'s ball joint, its limited hinge, the limited PointToPoint and the
    // StiffSpring. The last one is kept although its second body is -1, and partB carries that -1
    // on.
    const uint8_t types[] = {4, 1, 3, 5};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(types[i], d->constraintDescriptions[i].type) << i;
    ASSERT_NE(nullptr, d->constraintDescriptions[2].genericData);
    EXPECT_EQ(nullptr, d->constraintDescriptions[2].data);
    EXPECT_EQ(0.5f, d->constraintDescriptions[2].genericData->Limits()[1]);
    EXPECT_EQ(1.0f, d->constraintDescriptions[2].genericData->PivotA().y);
    EXPECT_EQ(-1, d->constraintDescriptions[3].partB);

    ASSERT_EQ(3u, d->actionDescriptions.size());
    EXPECT_EQ(ActionDescription::Dashpot, d->actionDescriptions[0].kind);
    EXPECT_EQ(Vector(0, 0, 0), d->actionDescriptions[0].pivotB); // one body
    EXPECT_EQ(ActionDescription::AngularDashpot, d->actionDescriptions[1].kind);
    // The scene rotation has w = 0.8 and the description holds -0.8, so w changes sign on the way
    // in.
    EXPECT_FLOAT_EQ(-0.8f, d->actionDescriptions[1].rotation.w);
    EXPECT_EQ(ActionDescription::Spring, d->actionDescriptions[2].kind);
    EXPECT_EQ("Spring", d->actionDescriptions[2].name);
}

TEST_F(RagdollTest, DescriptionsRefuseScenesThatDoNotFitTheModel)
{
    kit::Scene s = Chain();
    s.bodies[1].name = "nobone";
    std::string why;
    EXPECT_EQ(nullptr, Describe(s, &why));
    EXPECT_NE(std::string::npos, why.find("nobone"));
    kit::Scene turned = Chain();
    // The square of 4e31 is beyond the float range, so the length of this quaternion comes out
    // infinite in float arithmetic and it cannot be scaled to unit length.
    turned.bodies[1].rotation = kit::Quat{-4e31f, 0, 0, 1}; // no rotation
    EXPECT_EQ(nullptr, Describe(turned, &why));
    kit::Scene far = Chain();
    // One coordinate of one corner, at 20000, is enough to have the whole scene refused.
    far.bodies[2].vertices[0].x = 2e4f;
    EXPECT_EQ(nullptr, Describe(far, &why));
    kit::Scene many = Chain();
    // A ragdoll's jointToLimb stores limb indices as int8_t, which ends at 127, while the last of
    // 129 parts would have index 128. The constraints are cleared so that they cannot be the
    // ground for the refusal.
    many.bodies.assign(129, BoxBody("upper", {0, 0, 0}, 0.2f));
    many.constraints.clear();
    EXPECT_EQ(nullptr, Describe(many, &why));

    // Through the world: a missing, damaged or unfitting file keeps nothing
    // and is tried again.
    EXPECT_EQ(nullptr, Havok().ReadBodyDescription(&model, "../Data/Models/none.hke"));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next line reads it.
    std::ofstream("../Data/Models/bad.hke") << "GHSC damaged";
    EXPECT_EQ(nullptr, Havok().ReadBodyDescription(&model, "../Data/Models/bad.hke"));
    kit::Scene stranger = Chain();
    // No joint of the fixture's skeleton is called "wing". Here the real joint lookup refuses the
    // part, not the lambda in Describe.
    stranger.bodies[2].name = "wing";
    EXPECT_FALSE(Build(stranger));
    EXPECT_FALSE(handle.IsValid());
    EXPECT_TRUE(Havok().bodyDescriptions.empty());
    EXPECT_TRUE(Build(Chain())); // the same file, mended
}

TEST_F(RagdollTest, DescriptionsAreSharedByModelAndFileAndTakeTheOverrides)
{
    // The overrides share the scene file's base name and have one section per part name. They must
    // be on disk before PrecacheRagdoll reads the scene; "[nothing]" matches no part and leaves
    // the rest unharmed.
    std::ofstream("../Data/Models/chain.rde") << "[upper]\nMass = -1\nFriction = 0.7\n"
                                                 "[lower]\nMass = 0\nLinearDamping = 0.3\nRestitution = abc\n"
                                                 "[nothing]\nMass = 4\n";
    const std::string path = Write(Chain());
    world->PrecacheRagdoll(&model, path.c_str());
    ASSERT_EQ(1u, Havok().bodyDescriptions.size());
    BodyDescription* d = Havok().bodyDescriptions[0];
    // A mass of -1 counts as not given, while the 0 for "lower" does count: its flag is set and
    // its mass is 0. Code that tests for mass > 0 instead of the flag would lose that difference.
    EXPECT_EQ(0, d->parts[0].partFlags & PartDescription::MassGiven);
    EXPECT_EQ(0.7f, d->parts[0].friction);
    EXPECT_EQ(PartDescription::MassGiven, d->parts[1].partFlags);
    EXPECT_EQ(0.0f, d->parts[1].mass);
    EXPECT_EQ(0.3f, d->parts[1].linearDamping);
    EXPECT_EQ(0.0f, d->parts[1].restitution); // not a number reads as 0

    // A different Model object with the same ResourceName finds the same description, so the
    // sharing goes by resource name and file path and not by the model's address. A second path
    // adds a second entry.
    Model twin;
    twin.mesh = &mesh;
    twin.ResourceName = String("chainres");
    world->PrecacheRagdoll(&twin, path.c_str());
    EXPECT_EQ(d, Havok().FindBodyDescription(&twin, path.c_str()));
    const std::string other = Write(Chain(), "other.hke");
    world->PrecacheRagdoll(&model, other.c_str());
    EXPECT_EQ(2u, Havok().bodyDescriptions.size());
}

TEST_F(RagdollTest, ANewRagdollIsPinnedInGroupSixWithLimbsOnItsBones)
{
    ASSERT_TRUE(Build(Chain()));
    ASSERT_TRUE(handle.IsValid());
    HavokRagdoll& r = R();
    ASSERT_EQ(3u, r.limbs.size());
    EXPECT_EQ(0.05f, r.linearDamping);
    EXPECT_EQ(0.003f, r.angularDamping);
    EXPECT_EQ(1.0f, r.inertiaScale);
    EXPECT_EQ(HavokRagdoll::MovedByExplosions, r.flags);
    // Build passes group -1, which a ragdoll turns into 6; the kit filter of each limb carries the
    // same number.
    EXPECT_EQ(6, handle.GetCollisionGroup());
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(kit::Motion::Keyframed, kit::GetMotion(Limb(i)));
        EXPECT_EQ(6u, kit::GetFilter(Limb(i)));
        EXPECT_EQ(&model, kit::GetProperty(Limb(i), 1));
        EXPECT_TRUE(kit::HasProperty(Limb(i), 6));
        EXPECT_EQ(Havok().kitWorld, kit::GetWorld(Limb(i)));
        // Joint 0 is the root, which no part drives, so limb i sits on joint i + 1. jointToLimb is
        // the reverse table, with -1 for root and tail.
        EXPECT_EQ(i + 1, r.limbs[size_t(i)].joint);
    }
    EXPECT_EQ((std::vector<int8_t>{-1, 0, 1, 2, -1}), r.jointToLimb);
    EXPECT_EQ(1, model.ragdollSkeleton[1].inRagdoll);
    EXPECT_EQ(0, model.ragdollSkeleton[4].inRagdoll);
    // While the ragdoll is pinned its constraints exist in its own list but are not in the kit's
    // world.
    std::vector<kit::Constraint*> in;
    kit::GetWorldConstraints(Havok().kitWorld, in);
    EXPECT_TRUE(in.empty());
    EXPECT_EQ(4, r.constraints[0].type);
    EXPECT_EQ(1, r.constraints[1].type);
}

TEST_F(RagdollTest, LimbMassesFollowTheDescriptionTheVolumeAndTheScale)
{
    // Box sides for volumes 0.01 and 0.05; a GetMass part of mass 2; the
    // masses are read while the limbs are free.
    kit::Scene s = Chain();
    // The cube root gives a box of exactly the wanted volume. At 600 per unit of volume, 0.01
    // makes 6, which is raised to 10, and 0.05 makes 30.
    s.bodies[0] = BoxBody("upper", {0, 1, 0}, std::cbrt(0.01f));
    s.bodies[1] = BoxBody("lower", {0, 2, 0}, std::cbrt(0.05f));
    s.bodies[2] = BoxBody("hand_getmass", {0, 3, 0}, 0.2f, 2.0f);
    // Parts find their joints by name, so the joint has to be renamed along with the part or Build
    // would refuse the scene.
    mesh.skeleton.joints[3].name = String("hand_getmass");
    ASSERT_TRUE(Build(s));
    handle.SetPinned(false);
    EXPECT_NEAR(10.0f, kit::GetMass(Limb(0)), 1e-3f); // 6 raised to 10
    EXPECT_NEAR(30.0f, kit::GetMass(Limb(1)), 1e-2f);
    EXPECT_NEAR(2.0f, kit::GetMass(Limb(2)), 1e-5f);

    Ragdoll bigger;
    ASSERT_TRUE(HavokRagdoll::InitHandle(bigger, &Havok(), &model, nullptr, "../Data/Models/chain.hke", 1.5f, -1));
    bigger.SetPinned(false);
    HavokRagdoll& b = *bigger.GetHavokRagdoll();
    // A mass taken from the scene grows with the cube of the scale: 2 x 1.5 x 1.5 x 1.5 = 6.75.
    EXPECT_NEAR(6.75f, kit::GetMass(b.limbs[2].body), 1e-4f);
    // The hull came from the cache, rescaled: 1.5 times as far out.
    kit::Vec3 mn, mx, bmn, bmx;
    kit::GetAabb(Limb(0), mn, mx);
    kit::GetAabb(b.limbs[0].body, bmn, bmx);
    // (Both boxes carry the kit's collision margin of 0.04 a side.)
    EXPECT_NEAR(1.5f * (mx.x - mn.x - 0.08f), bmx.x - bmn.x - 0.08f, 1e-3f);
    EXPECT_EQ(1.5f, P(b.limbs[1].body).y / 2.0f); // positions scale too
}

TEST_F(RagdollTest, TheHullIsBuiltOnceAndRescaledForLaterScales)
{
    ASSERT_TRUE(Build(Chain()));
    ConvexHullCache& cache = *engine->convexHullCache;
    // The key is the model's resource name, a colon and the part's name. The scale is not in it,
    // so a ragdoll of another scale finds the same entry.
    ASSERT_EQ(1u, cache.entries.count("chainres:upper"));
    cache.entries["chainres:upper"].volume = 123.0f; // marks the entry as the one used
    Ragdoll twice;
    ASSERT_TRUE(HavokRagdoll::InitHandle(twice, &Havok(), &model, nullptr, "../Data/Models/chain.hke", 2.0f, -1));
    EXPECT_EQ(1.0f, cache.entries["chainres:upper"].scale); // the entry stays
    twice.SetPinned(false);
    // 600 x 123 x 8: the cached volume, rescaled by the cube of 2.
    EXPECT_NEAR(600.0f * 123.0f * 8.0f, kit::GetMass(twice.GetHavokRagdoll()->limbs[0].body), 1.0f);
}

TEST_F(RagdollTest, AFlatPartGetsTheSphereOfItsFarthestPoints)
{
    kit::Scene s = Chain();
    kit::SceneBody& flat = s.bodies[0];
    // All four points have y = 0, so they enclose no volume for a hull. The farthest pair is 0.5
    // apart (0.3 and 0.4 at right angles), which at scale 2 makes a radius of 1.
    flat.vertices = {{0, 0, 0}, {0.3f, 0, 0}, {0, 0, 0.4f}, {0.3f, 0, 0.4f}};
    ASSERT_TRUE(Build(s, 2.0f));
    kit::Body* b = Limb(0);
    EXPECT_EQ(kit::ShapeSphere, kit::GetShapeType(kit::GetShape(b)));
    kit::Vec3 mn, mx;
    kit::GetAabb(b, mn, mx);
    EXPECT_NEAR(2.0f * 0.5f, (mx.x - mn.x) * 0.5f, 0.05f); // radius: scale x the whole distance
    EXPECT_EQ(0.05f, kit::GetLinearDamping(b));
    EXPECT_EQ(0.05f, kit::GetAngularDamping(b));
    EXPECT_EQ(2.5f, kit::GetFriction(b));
    EXPECT_FLOAT_EQ(0.4f, kit::GetRestitution(b));
    EXPECT_EQ(Vector(0, 2, 0), P(b)); // the part's position x scale
}

TEST_F(RagdollTest, BreakableConstraintsAreWrappedWithTheSquareOfTheirStrength)
{
    kit::Scene s = Chain();
    s.constraints[0].breakable = true;
    s.constraints[0].threshold = 900.0f;
    ASSERT_TRUE(Build(s));
    EXPECT_EQ(14, R().constraints[0].type);
    // The scene's threshold goes in as it stands, 900, while SetBreakablesThreshold squares its
    // argument: 5 becomes 25. A strength passed to the handle is therefore not in the units of the
    // file.
    EXPECT_FLOAT_EQ(900.0f, kit::GetBreakThreshold(R().constraints[0].constraint));
    EXPECT_EQ(&model, kit::GetConstraintUser(R().constraints[0].constraint));
    handle.SetBreakablesThreshold(5.0f);
    EXPECT_FLOAT_EQ(25.0f, kit::GetBreakThreshold(R().constraints[0].constraint));
    EXPECT_FALSE(kit::IsBreakable(R().constraints[1].constraint));
}

TEST_F(RagdollTest, InitAgainReplacesTheRagdollAndKeepsTheHandleTheModels)
{
    // On the heap because the test later deletes it through the model; after that delete the
    // reference `mine` must not be used.
    model.ragdoll = new Ragdoll;
    Ragdoll& mine = *model.ragdoll;
    const std::string path = Write(Chain());
    ASSERT_TRUE(HavokRagdoll::InitHandle(mine, &Havok(), &model, &model.ragdollSkeleton, path.c_str(), 1, -1));
    // The first ragdoll's bodies leave the world as the second's come in (an
    // address compare would not tell: the allocator may hand the same
    // block out again).
    const int withOne = kit::GetBodyCount(Havok().kitWorld);
    ASSERT_TRUE(HavokRagdoll::InitHandle(mine, &Havok(), &model, &model.ragdollSkeleton, path.c_str(), 1, -1));
    EXPECT_EQ(&mine, model.ragdoll);
    EXPECT_EQ(1u, Havok().ragdolls.size());
    EXPECT_EQ(withOne, kit::GetBodyCount(Havok().kitWorld));
    const int before = kit::GetBodyCount(Havok().kitWorld);
    delete model.ragdoll; // the handle going clears the model's pointer
    EXPECT_EQ(nullptr, model.ragdoll);
    EXPECT_EQ(before - 3, kit::GetBodyCount(Havok().kitWorld));
    EXPECT_TRUE(Havok().ragdolls.empty());
    // Without a level the engine's Init fails and leaves the handle empty.
    Ragdoll none;
    // The path is the one that has just worked, so the file is not what makes this call fail.
    EXPECT_FALSE(none.Init(&model, &model.ragdollSkeleton, path.c_str(), 1, -1));
    EXPECT_FALSE(none.IsValid());
}

TEST_F(RagdollTest, ARagdollOutlivingItsWorldIsLeftInvalid)
{
    ASSERT_TRUE(Build(Chain()));
    delete engine; // the level's physics goes first
    // The fixture's pointer is cleared so that nothing goes on to use the deleted engine. The
    // handle is a fixture member and is still destroyed later, after its world.
    engine = nullptr;
    EXPECT_FALSE(handle.IsValid());
}

TEST_F(RagdollTest, AModelBodyOfKindFifteenIsMadeOfItsRagdollParts)
{
    Write(Chain(), "chain.hke"); // "../Data/Models/" + the mesh's name
    model.Kind = EntityKindModel;
    EXPECT_EQ(nullptr, world->CreatePhysicsObject(Vector(0, 0, 0), Quaternion(1, 0, 0, 0), 15, nullptr, 10, -1,
                                                  false));
    Havok().underwater = true;
    // The rotation has length 2 instead of 1, and the body must still be made at the place asked
    // for.
    PhysicsObject* po =
        world->CreatePhysicsObject(Vector(1, 2, 3), Quaternion(2, 0, 0, 0), 15, &model, 10, -1, false);
    ASSERT_NE(nullptr, po);
    EXPECT_EQ(po, model.GetPO());
    EXPECT_EQ(15u, po->type);
    kit::Body* b = static_cast<kit::Body*>(po->GetHavokBody());
    // Group -1 means 3 for a model body, unlike the 6 that a ragdoll makes of it.
    EXPECT_EQ(3u, kit::GetFilter(b)); // group -1
    EXPECT_EQ(10.0f, kit::GetMass(b));
    EXPECT_FLOAT_EQ(0.5f, kit::GetLinearDamping(b));          // 1 - 1 / 2
    EXPECT_NEAR(1.0f / 3.0f, kit::GetAngularDamping(b), 1e-6f); // 1 - 1 / 1.5
    EXPECT_EQ(0.1f, kit::GetRestitution(b));
    EXPECT_NEAR(3.0f, P(b).z, 1e-5f);
    // 600 x 3 x 0.008 = 14.4 is kept on the object apart from the kit body's own mass, which is
    // 10.
    EXPECT_NEAR(600.0f * 3 * 0.008f, po->volumeMass, 1e-3f); // three boxes of 0.2 at size 10 (scale 1)
    EXPECT_EQ(Havok().kitWorld, kit::GetWorld(b));
    // A second one outside the world replaces the first.
    PhysicsObject* out = world->CreatePhysicsObject(Vector(0, 0, 0), Quaternion(1, 0, 0, 0), 15, &model, 20, 4, true);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(out, model.GetPO());
    EXPECT_EQ(-1, out->worldIndex);
    EXPECT_EQ(nullptr, kit::GetWorld(static_cast<kit::Body*>(out->GetHavokBody())));
    // The model's slot is emptied first so that it does not keep a pointer to the object deleted
    // on the next line.
    model.PO[model.CurrentPO] = nullptr;
    delete out;
}
