// Ragdoll records: the full record of an active ragdoll and the
// collision-group record of an inactive one.

#include "RagdollFixture.h"

#include <cmath>
#include <cstring>

namespace
{
// A record in memory: written, then read from the start.
struct Record
{
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 16);
    GMemFile file;
    Record() { file.OpenBlock(bytes.data(), 0, int32_t(bytes.size()), false); }
    int32_t Size() { return int32_t(file.Tell()); }
    GMemFile& Reading(int32_t size = -1)
    {
        reader.Close();
        reader.Open(bytes.data(), size < 0 ? Size() : size, false);
        return reader;
    }
    GMemFile reader;
};
} // namespace

TEST_F(RagdollTest, AFullRecordHasTheLayoutItsFieldsAdd)
{
    kit::Scene s = Chain();
    s.constraints[1].breakable = true;
    s.constraints[1].threshold = 900.0f;
    kit::SceneAction dash;
    dash.kind = "Dashpot";
    dash.bodyA = 0;
    dash.bodyB = 2;
    s.actions.push_back(dash);
    ASSERT_TRUE(Build(s));
    handle.Activate(Pose(), 6);
    handle.Joint_SetCollisionCallbacks(2, 0.4f, 1.0f, 0.0f);
    Record r;
    ASSERT_TRUE(handle.SaveRagdoll(&r.file));
    // magic, N, 3 x 53 of poses, limb records (one with a listener),
    // damping and inertia scale, a ball (type, pivots, in-world), a
    // breakable hinge (type, broken, strength, pivots, in-world), a
    // two-body dashpot (kind, count, pivots, in-world), flags, gravity.
    const int limb = 1 + 4 + 1 + 4 + 4 + 36 + 1;
    EXPECT_EQ(2 + 4 + 3 * 53 + 3 * limb + 12 + 12 + (1 + 32 + 1) + (1 + 1 + 4 + 32 + 1) + (1 + 1 + 32 + 1) + 1 + 12,
              r.Size());
    // The breakable constraint is type 11 with its strength.
    const uint8_t* p = r.bytes.data() + 2 + 4 + 3 * 53 + 3 * limb + 12 + 12 + 34;
    EXPECT_EQ(11, p[0]);
    float strength;
    std::memcpy(&strength, p + 2, 4);
    EXPECT_FLOAT_EQ(30.0f, strength);
}

TEST_F(RagdollTest, ALoadedRecordPutsTheRagdollBackAsSaved)
{
    kit::Scene s = Chain();
    s.constraints[1].breakable = true;
    s.constraints[1].threshold = 900.0f;
    ASSERT_TRUE(Build(s));
    handle.Activate(Pose(Vector(0, 3, 0)), 6);
    handle.Joint_SetCollisionCallbacks(3, 0.5f, 2.0f, 3.0f);
    kit::SetLinearVelocity(Limb(1), kit::Vec3{0, 1, 0});
    kit::SetFriction(Limb(0), 0.25f);
    ApplyGroupOf(0, 9);
    handle.SetGravity(Vector(0, -2, 0));
    handle.ScaleInertiaTensor(2);
    kit::SetMass(Limb(1), 33.0f);
    handle.EternalFreeze(); // saved frozen, loads frozen but active
    R().flags |= HavokRagdoll::Active;
    Record r;
    ASSERT_TRUE(handle.SaveRagdoll(&r.file));
    const Vector at = P(Limb(2));

    // Another state altogether, then the record.
    handle.Move(Vector(10, 0, 0));
    handle.Joint_DisableCollisionCallbacks(3);
    handle.Joint_SetCollisionCallbacks(1, 1, 1, 1);
    kit::SetFriction(Limb(0), 2.0f);
    kit::SetMass(Limb(1), 5.0f);
    R().inertiaScale = 1.0f;
    handle.SetGravity(world->GetGravity());
    ASSERT_TRUE(handle.LoadRagdoll(&r.Reading()));
    EXPECT_NEAR(at.x, P(Limb(2)).x, 1e-5f);
    EXPECT_TRUE(R().flags & HavokRagdoll::Active);
    EXPECT_TRUE(R().flags & HavokRagdoll::Frozen);
    EXPECT_EQ(0.25f, kit::GetFriction(Limb(0)));
    EXPECT_EQ(nullptr, R().limbs[0].collisionListener);
    ASSERT_NE(nullptr, R().limbs[2].collisionListener);
    float a, b, c;
    R().limbs[2].collisionListener->GetParameters(a, b, c);
    EXPECT_EQ(3.0f, c);
    EXPECT_EQ(9, R().limbs[0].group);
    EXPECT_EQ(9u, kit::GetFilter(Limb(0)));
    EXPECT_EQ(2.0f, R().inertiaScale);
    EXPECT_NEAR(-2.0f, handle.GetGravity().y, 1e-5f);
    EXPECT_FLOAT_EQ(900.0f, kit::GetBreakThreshold(R().constraints[1].constraint));
    // A pinned (frozen) body counts as massless: its saved mass is 0 and
    // the current one stays.
    kit::SetMotion(Limb(1), kit::Motion::Dynamic);
    EXPECT_EQ(5.0f, kit::GetMass(Limb(1)));
    // Frozen: Animate does nothing.
    const Vector still = P(Limb(0));
    handle.Animate(Pose());
    EXPECT_EQ(still, P(Limb(0)));
}

// A limb spun faster than a record may carry still saves a record that
// loads: the speed is written at the largest the reader takes.
TEST_F(RagdollTest, ALimbSpunPastTheRecordsLimitStillSavesALoadableRecord)
{
    ASSERT_TRUE(Build(Chain()));
    handle.Activate(Pose(), 6);
    kit::SetAngularVelocity(Limb(1), kit::Vec3{2.8e8f, 0, 0});
    kit::SetLinearVelocity(Limb(2), kit::Vec3{0, -3.0e9f, 0});
    Record r;
    ASSERT_TRUE(handle.SaveRagdoll(&r.file));
    EXPECT_TRUE(handle.LoadRagdoll(&r.Reading()));
}

// A limb whose record gives it an inertia far beyond its mass (the reader
// takes up to 1e30) steps on with finite motion, so the record saved after
// the step loads again.
TEST_F(RagdollTest, ALimbOfHugeInertiaStepsOnAndSavesALoadableRecord)
{
    ASSERT_TRUE(Build(Chain()));
    handle.Activate(Pose(Vector(0, 2, 0)), 6);
    kit::SetInertia(Limb(0), kit::Vec3{7.5e28f, 2.56f, 9.28f});
    kit::SetAngularVelocity(Limb(0), kit::Vec3{1.5e-14f, 0, -2.9e-14f});
    Record loaded;
    ASSERT_TRUE(handle.SaveRagdoll(&loaded.file));
    ASSERT_TRUE(handle.LoadRagdoll(&loaded.Reading()));
    Steps(1, 1.0f / 45.0f);
    for (int i = 0; i < 3; ++i)
    {
        const kit::Vec3 p = kit::GetPosition(Limb(i)), w = kit::GetAngularVelocity(Limb(i));
        for (float f : {p.x, p.y, p.z, w.x, w.y, w.z})
            EXPECT_TRUE(std::isfinite(f)) << "limb " << i;
    }
    Record after;
    ASSERT_TRUE(handle.SaveRagdoll(&after.file));
    EXPECT_TRUE(handle.LoadRagdoll(&after.Reading()));
}

// A step that carries a limb past the farthest place a record may hold
// still leaves a record that loads: the place is written at the border.
TEST_F(RagdollTest, ALimbCarriedPastTheRecordsReachStillSavesALoadableRecord)
{
    ASSERT_TRUE(Build(Chain()));
    handle.Activate(Pose(Vector(9.99e6f, 0, 0)), 6);
    for (int i = 0; i < 3; ++i)
        kit::SetLinearVelocity(Limb(i), kit::Vec3{1e7f, 0, 0});
    Steps(1, 1.0f / 45.0f);
    ASSERT_GT(kit::GetPosition(Limb(0)).x, 1e7f);
    Record r;
    ASSERT_TRUE(handle.SaveRagdoll(&r.file));
    ASSERT_TRUE(handle.LoadRagdoll(&r.Reading()));
    EXPECT_EQ(1e7f, kit::GetPosition(Limb(0)).x);
}

// A breakable constraint stronger than a record may carry (a scene's or a
// script's strength past 1e18) still saves a record that loads: the
// strength is written at the border.
TEST_F(RagdollTest, AConstraintStrongerThanTheRecordsLimitStillSavesALoadableRecord)
{
    kit::Scene s = Chain();
    s.constraints[1].breakable = true;
    s.constraints[1].threshold = 2.07e36f; // a strength of 1.44e18
    ASSERT_TRUE(Build(s));
    handle.Activate(Pose(), 6);
    Record r;
    ASSERT_TRUE(handle.SaveRagdoll(&r.file));
    ASSERT_TRUE(handle.LoadRagdoll(&r.Reading()));
    EXPECT_FLOAT_EQ(1e36f, kit::GetBreakThreshold(R().constraints[1].constraint));
}

TEST_F(RagdollTest, RecordsThatDoNotFitAreRefusedAndChangeNothing)
{
    ASSERT_TRUE(Build(Chain()));
    handle.Activate(Pose(), 6);
    Record r;
    ASSERT_TRUE(handle.SaveRagdoll(&r.file));
    const int32_t size = r.Size();
    const int limb = 1 + 4 + 1 + 4 + 4 + 36 + 1;
    const size_t secondConstraint = 2 + 4 + 3 * 53 + 3 * limb + 12 + 34;
    struct Case
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        int32_t size;
    } const cases[] = {
        {"magic", [](std::vector<uint8_t>& b) { b[0] ^= 0xFF; }, size},
        {"limb count", [](std::vector<uint8_t>& b) { b[2] = 4; }, size},
        {"negative limb count", [](std::vector<uint8_t>& b) { b[5] = 0xFF; }, size},
        {"second constraint's type", [=](std::vector<uint8_t>& b) { b[secondConstraint] = 2; }, size},
        {"position not a number", [](std::vector<uint8_t>& b) { std::memset(b.data() + 6, 0xFF, 4); }, size},
        {"pinned byte", [](std::vector<uint8_t>& b) { b[2 + 4 + 3 * 52] = 7; }, size},
        {"cut short", [](std::vector<uint8_t>&) {}, size - 1},
        {"only the magic", [](std::vector<uint8_t>&) {}, 2},
    };
    for (const Case& c : cases)
    {
        handle.Move(Vector(0, 1, 0));
        const Vector before = P(Limb(0));
        std::vector<uint8_t> saved = r.bytes;
        c.damage(r.bytes);
        EXPECT_FALSE(handle.LoadRagdoll(&r.Reading(c.size))) << c.what;
        EXPECT_EQ(before, P(Limb(0))) << c.what;
        r.bytes = saved;
    }
    EXPECT_TRUE(handle.LoadRagdoll(&r.Reading()));
}

TEST_F(RagdollTest, CollisionGroupRecordsCarryListenersAndGroups)
{
    ASSERT_TRUE(Build(Chain()));
    handle.Joint_SetCollisionCallbacks(1, 0.4f, 1.0f, 0.0f);
    handle.Joint_SetCollisionCallbacks(3, 0.4f, 1.0f, 0.0f);
    ApplyGroupOf(1, 12);
    Record r;
    ASSERT_TRUE(handle.SaveRagdollCollisionGroups(&r.file));
    EXPECT_EQ(2 + 4 + (1 + 12 + 1) * 2 + (1 + 1), r.Size());
    handle.Joint_DisableCollisionCallbacks(1);
    handle.Joint_SetCollisionCallbacks(2, 1, 1, 1);
    ASSERT_TRUE(handle.LoadRagdollCollisionGroups(&r.Reading()));
    EXPECT_NE(nullptr, R().limbs[0].collisionListener);
    EXPECT_EQ(nullptr, R().limbs[1].collisionListener);
    EXPECT_NE(nullptr, R().limbs[2].collisionListener);
    EXPECT_EQ(12u, kit::GetFilter(Limb(1)));
    EXPECT_FALSE(R().flags & HavokRagdoll::Active); // the mode stays
    EXPECT_FALSE(handle.LoadRagdollCollisionGroups(&r.Reading(r.Size() - 1)));
}
