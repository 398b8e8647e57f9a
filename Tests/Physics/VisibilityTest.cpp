/*
 * Checks how a ray meets a triangle, and then who can see what in a small level of two zones and a
 * portal. The fixture writes the level to a temporary package, loads it through a real World,
 * gives it a physics world and only then calls Init. A pawn standing in the first zone is the
 * observer. The tests move its orientation, its vision settings or the target and ask the physics
 * world for an answer; no simulation step is run. The engine pointer is global, so TearDown has to
 * clear it for the tests that follow.
 */
#include "PhysicsFixture.h"

#include "Navigation/RaySegment.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"
#include "World/Zones/Portal.h"

#include <cmath>
#include <filesystem>

namespace
{
// The ray is treated as a line without ends, and d is a signed distance along its direction. From
// z = 5 looking down, the plane z = 0 lies at 5 and the plane z = 9 at -4. The winding does not
// matter. A triangle whose plane contains the line has no single crossing and counts as missed.
TEST(RaySegmentTest, WholeLineCrossingsAndFlatTriangles)
{
    const RaySegment ray{Vector(0, 0, 5), Vector(0, 0, -1)};
    float d = 0;
    EXPECT_TRUE(ray.IntersectTriangle(Vector(-1, -1, 0), Vector(1, -1, 0), Vector(0, 1, 0), d));
    EXPECT_NEAR(5.0f, d, 1e-5);
    EXPECT_TRUE(ray.IntersectTriangle(Vector(-1, -1, 9), Vector(0, 1, 9), Vector(1, -1, 9), d)) << "behind, back face";
    EXPECT_NEAR(-4.0f, d, 1e-5);
    EXPECT_FALSE(ray.IntersectTriangle(Vector(-1, 0, 0), Vector(1, 0, 0), Vector(0, 0, 1), d)) << "edge-on";
    EXPECT_FALSE(ray.IntersectTriangle(Vector(2, 2, 0), Vector(3, 2, 0), Vector(2, 3, 0), d));
}

// Two box zones joined by a portal in their shared face (x = 10, y and z
// from 2 to 6).
class Visibility : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array. Each
        // test gets its own directory, which TearDown deletes.
        char pattern[] = "/tmp/ghvisXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        temp = pattern;
        using namespace worldtest;
        ASSERT_TRUE(WritePackage((temp + "/level.miw").c_str(),
                                 {MakeBox("zone_a", Vector(0, 0, 0), Vector(10, 10, 10)),
                                  MakeBox("zone_b", Vector(10, 0, 0), Vector(20, 10, 10)),
                                  MakeQuad("portal_ab", Vector(10, 2, 2), Vector(10, 6, 2), Vector(10, 6, 6),
                                           Vector(10, 2, 6))}));
        // The engine object and its world are in place before the package is loaded.
        GEngine = new VyxSystem;
        GEngine->world = level = new World;
        engine.stateWithoutEngine = 4;
        level->LoadMeshPak((temp + "/level.miw").c_str());
        level->physicsWorld = physics = engine.MakePhysicsWorld(level, 5.0f, 0.3f);
        level->Init(1.0f);
        ASSERT_EQ(2, level->zones.count);
        ASSERT_EQ(1, level->portals.count);
        pawn = physics->CreatePhysicsObject(Vector(5, 3, 4), Quaternion(1, 0, 0, 0), 0, &owner, 1.0f, -1, false);
        owner.PO[0] = pawn;
        pawn->SetPawnHeadPos(Vector(5, 4, 4));
        // It faces -x: its turned (0, 0, -1) points from the points it sees to its head.
        pawn->SetOrientation(1.5707964f);
    }
    void TearDown() override
    {
        // The pawn's body is removed while the level still exists.
        owner.RemovePhysicsObject();
        delete level;
        GEngine->world = nullptr;
        delete GEngine;
        GEngine = nullptr;
        std::filesystem::remove_all(temp);
    }
    std::string temp;
    PhysicsEngine engine;
    World* level = nullptr;
    PhysicsWorld* physics = nullptr;
    Entity owner;
    PhysicsObject* pawn = nullptr;
};

TEST_F(Visibility, PointsThroughThePortalOnly)
{
    // The head is at (5, 4, 4), so the line crosses x = 10 at y = 4, z = 4, inside the opening.
    // For the next point it crosses halfway, at y = (4 + 9.5) / 2 = 6.75, above the opening's edge
    // at 6.
    EXPECT_TRUE(physics->CalculatePawnToPointVisibility(pawn, Vector(15, 4, 4))) << "through the portal";
    EXPECT_FALSE(physics->CalculatePawnToPointVisibility(pawn, Vector(15, 9.5f, 4))) << "the line misses the portal";
    EXPECT_TRUE(physics->CalculatePawnToPointVisibility(pawn, Vector(8, 8, 4))) << "same zone, no portal needed";
    EXPECT_FALSE(physics->CalculatePawnToPointVisibility(pawn, Vector(60, 4, 4))) << "beyond its range";
    // Read after walks that failed, so the mark may already differ from its first value. The next
    // walk must still pass the portal and leave the mark as it found it.
    const int before = level->portals.data[0]->WalkMark;
    EXPECT_TRUE(physics->CalculatePawnToPointVisibility(pawn, Vector(15, 4, 4))) << "marks of a failed walk do not block";
    EXPECT_EQ(before, level->portals.data[0]->WalkMark) << "a walk that leads through puts the marks back";
    pawn->SetOrientation(-1.5707964f);
    // The point is only 0.1 from the head, which shows that the facing is tested even where no
    // trace would be needed.
    EXPECT_FALSE(physics->CalculatePawnToPointVisibility(pawn, Vector(5.1f, 4, 4))) << "turned the other way";
    pawn->SetOrientation(1.5707964f);
    EXPECT_TRUE(physics->CalculatePawnToPointVisibility(pawn, Vector(5.3f, 4, 4))) << "close: no trace";
}

TEST_F(Visibility, PawnsSeeEachOtherByTheirCones)
{
    Entity other;
    PhysicsObject* target = physics->CreatePhysicsObject(Vector(2, 3, 4), Quaternion(1, 0, 0, 0), 0, &other, 1.0f, -1, false);
    other.PO[0] = target;
    target->SetPawnHeadPos(Vector(2, 4, 4));
    // The heads are 3 apart, which makes 9 squared. The calls below change one limit at a time:
    // first the near range, then the cone, then the steepness, so each answer can be put down to a
    // single setting.
    pawn->SetMonsterVisionProperties(40.0f, 10.0f, 0.3f, 3.1415927f);
    pawn->SetOrientation(0.0f); // the target lies outside its narrow cone
    EXPECT_TRUE(physics->CalculatePawnToEntityVisibility(pawn, target)) << "9 away: inside the near range";
    pawn->SetMonsterVisionProperties(40.0f, 1.0f, 0.3f, 3.1415927f);
    EXPECT_FALSE(physics->CalculatePawnToEntityVisibility(pawn, target));
    pawn->SetMonsterVisionProperties(40.0f, 1.0f, 1.5707964f, 3.1415927f);
    EXPECT_TRUE(physics->CalculatePawnToEntityVisibility(pawn, target)) << "no cone at all";
    pawn->SetMonsterVisionProperties(40.0f, 1.0f, 1.5707964f, 0.1f);
    // The target's head now sits 5 higher at 3 across, an angle of about 59 degrees, far beyond
    // the 0.1 radians just set.
    target->SetPawnHeadPos(Vector(2, 9, 4));
    EXPECT_FALSE(physics->CalculatePawnToEntityVisibility(pawn, target)) << "too steep";
    // The second entity is local to the test, so its body has to go before it does, and before
    // TearDown deletes the level.
    other.RemovePhysicsObject();
}
} // namespace
