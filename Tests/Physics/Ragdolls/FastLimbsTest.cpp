#include "RagdollFixture.h"

#include <algorithm>
#include <cmath>

#include "Physics/World/FastBodyGuard.h"

// The world's guard against fast ragdoll limbs: a limb faster than 15 m/s
// is slowed to 15 m/s as a pair with something begins, which is before it
// gets there; one faster still keeps its way over a step in its wrapper.
namespace
{
float Length(const kit::Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// What a listener of the kit world saw of the watched limbs when their
// pairs began, and the largest wrapper vector after any step.
struct Spy : kit::WorldListener
{
    std::vector<kit::Body*> watched;
    struct Seen
    {
        kit::Body* body;
        kit::Vec3 velocity, vector, position;
    };
    std::vector<Seen> seen;
    float largestVector = 0.0f;

    bool Watches(kit::Body* b) const { return std::find(watched.begin(), watched.end(), b) != watched.end(); }
    void PairBegun(kit::World*, kit::Body* a, kit::Body* b) override
    {
        for (kit::Body* x : {a, b})
            if (Watches(x))
                seen.push_back({x, kit::GetLinearVelocity(x), kit::GetWrapperVector(x), kit::GetPosition(x)});
    }
    void StepDone(kit::World*, float) override
    {
        for (kit::Body* b : watched)
            largestVector = std::max(largestVector, Length(kit::GetWrapperVector(b)));
    }
};

class FastLimbs : public RagdollTest
{
protected:
    // Two spies around the world's guard: one told before it, one after.
    void Surround(const std::vector<kit::Body*>& limbs)
    {
        kit::World* w = Havok().kitWorld;
        before.watched = after.watched = limbs;
        kit::RemoveWorldListener(w, Havok().fastBodyGuard);
        kit::AddWorldListener(w, &before);
        kit::AddWorldListener(w, Havok().fastBodyGuard);
        kit::AddWorldListener(w, &after);
    }
    void TearDown() override
    {
        kit::RemoveWorldListener(Havok().kitWorld, &before);
        kit::RemoveWorldListener(Havok().kitWorld, &after);
        RagdollTest::TearDown();
    }
    Spy before, after;
};
} // namespace

// One limb 10 m above the floor, flung straight down with no gravity: past
// 15 m/s by the margin its wrapper holds its way over a step, in its own
// turned frame, and it is slowed to 15 m/s, its vector cleared, while it is
// still a step clear of the floor; a little past 15 m/s nothing is stored
// but it is slowed all the same; below 15 m/s nothing changes. None goes
// through the floor.
TEST_F(FastLimbs, AFastLimbIsSlowedAsItMeetsTheFloor)
{
    struct Case
    {
        const char* what;
        float speed;
        bool reaches;  // a wrapper vector is stored
        float slowTo;  // the speed after the guard, at the pair
    } cases[] = {
        {"flung at 40 m/s", 40.0f, true, 15.0f},
        {"at 15.5 m/s, within the margin", 15.5f, false, 15.0f},
        {"at 12 m/s", 12.0f, false, 12.0f},
    };
    Keep(FixtureMesh::Floor(20, 0));
    world->ReloadWorld({meshes.back()->Level("floor")});
    kit::SetGravity(Havok().kitWorld, kit::Vec3{0, 0, 0});
    kit::Scene one;
    one.bodies = {BoxBody("upper", {0, 1, 0}, 0.2f)};
    const float dt = 1.0f / 60.0f;
    for (const Case& c : cases)
    {
        ASSERT_TRUE(Build(one)) << c.what;
        handle.Activate(Pose(Vector(0, 10, 0)), 10);
        kit::Body* limb = Limb(0);
        EXPECT_TRUE(kit::IsShapeWrapped(limb)) << c.what;
        // Turned a quarter about z: the vector is kept in the limb's frame.
        const float h = std::sqrt(0.5f);
        kit::SetRotation(limb, kit::Quat{0, 0, h, h});
        kit::SetLinearVelocity(limb, kit::Vec3{0, -c.speed, 0});
        kit::SetLinearDamping(limb, 0.0f);
        // Told after the world's own guard.
        after = Spy{};
        after.watched = {limb};
        kit::AddWorldListener(Havok().kitWorld, &after);

        Steps(1, dt);
        const kit::Vec3 v = kit::GetLinearVelocity(limb);
        const kit::Vec3 stored = kit::GetWrapperVector(limb);
        if (c.reaches)
        {
            // Down in the world is -x in the turned frame.
            EXPECT_NEAR(v.y * dt, stored.x, 1e-5f) << c.what;
            EXPECT_NEAR(0.0f, stored.y, 1e-5f) << c.what;
            EXPECT_NEAR(0.0f, stored.z, 1e-5f) << c.what;
        }
        else
            EXPECT_EQ(0.0f, Length(stored)) << c.what;

        Steps(int(12.0f / (c.speed * dt)), dt);
        ASSERT_EQ(1u, after.seen.size()) << c.what << ": one pair, with the floor";
        EXPECT_NEAR(c.slowTo, Length(after.seen[0].velocity), 1e-3f) << c.what;
        EXPECT_NEAR(-1.0f, after.seen[0].velocity.y / Length(after.seen[0].velocity), 1e-5f)
            << c.what << ": the way stays";
        EXPECT_EQ(0.0f, Length(after.seen[0].vector)) << c.what;
        if (c.reaches)
        {
            EXPECT_GT(after.seen[0].position.y, 0.3f)
                << c.what << ": the pair begins a step ahead, the limb still clear of the floor";
        }
        EXPECT_GT(kit::GetPosition(limb).y, 0.0f) << c.what << ": the limb stays above the floor";

        // The next case's ragdoll takes this one's place.
        kit::RemoveWorldListener(Havok().kitWorld, &after);
    }
}

// A ragdoll that falls a little way and comes to rest on the floor is never
// touched: each pair it begins finds it as slow as it was, and no limb
// reaches ahead.
TEST_F(FastLimbs, ARagdollAtRestIsUntouched)
{
    Keep(FixtureMesh::Floor(20, 0));
    world->ReloadWorld({meshes.back()->Level("floor")});
    ASSERT_TRUE(Build(Chain()));
    handle.Activate(Pose(Vector(0, 0.5f, 0)), 10);
    Surround({Limb(0), Limb(1), Limb(2)});
    Steps(240);
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(Length(kit::GetLinearVelocity(Limb(i))), 0.5f) << i << ": the ragdoll lies still";
    ASSERT_FALSE(before.seen.empty()) << "the limbs meet the floor";
    ASSERT_EQ(before.seen.size(), after.seen.size());
    for (size_t i = 0; i < before.seen.size(); ++i)
    {
        EXPECT_EQ(before.seen[i].velocity.x, after.seen[i].velocity.x) << i;
        EXPECT_EQ(before.seen[i].velocity.y, after.seen[i].velocity.y) << i;
        EXPECT_EQ(before.seen[i].velocity.z, after.seen[i].velocity.z) << i;
    }
    EXPECT_EQ(0.0f, after.largestVector);
}
