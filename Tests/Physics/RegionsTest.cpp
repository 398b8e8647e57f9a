// Regions: trigger volumes report the bodies that enter and leave them and
// push nothing.
#include "PhysicsFixture.h"

#include "Core/Containers/DynamicArray.h"
#include "Physics/Collision/Regions.h"

namespace
{
// The region's entity must also implement RegionEvents, so one object serves as both here. Reports
// are kept in arrival order, which lets a test check their number, their order and the entity each
// one names.
struct RecordingRegion : Entity, RegionEvents
{
    void EventTrigger(bool entered, Entity* e) override { seen.push_back({entered, e}); }
    std::vector<std::pair<bool, Entity*>> seen;
};

// Returns the eight corners of an axis-aligned box. Bits 0, 1 and 2 of i choose hi over lo for x,
// y and z, so i = 5 gives (hi.x, lo.y, hi.z).
DynamicArray<Vector> Cube(Vector lo, Vector hi)
{
    DynamicArray<Vector> p;
    for (int i = 0; i < 8; ++i)
        p.Add(Vector(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
    return p;
}

using Regions = PhysicsTest;

TEST_F(Regions, ABodyFallingThroughIsReportedInAndOutOnce)
{
    world->Start(true);
    RecordingRegion region;
    void* handle = world->CreateRegionFromPoints(Cube(Vector(-2, 0, -2), Vector(2, 2, 2)), &region, 10.0f);
    ASSERT_NE(nullptr, handle);
    EXPECT_TRUE(world->IsHavokBodyPinned(handle));
    PhysicsObject* box = Box(Vector(0, 4, 0), 0.5f, 3);
    // Ninety ticks of 1/45 s make two seconds, enough for the box to drop from y = 4 through the
    // region (y 0 to 2) and below -2.
    for (int i = 0; i < 90; ++i)
        world->Tick(1.0f / 45.0f);
    ASSERT_EQ(2u, region.seen.size());
    EXPECT_EQ(std::make_pair(true, box->GetEntity()), region.seen[0]);
    EXPECT_EQ(std::make_pair(false, box->GetEntity()), region.seen[1]);
    EXPECT_LT(box->GetPosition().y, -2.0f) << "the region holds nothing up";

    // Moving it, and destroying it.
    world->SetRegionPos(handle, Vector(20, 0, 0));
    EXPECT_EQ(Vector(20, 0, 0), world->GetRegionPos(handle));
    world->DestroyRegion(handle);
    EXPECT_FALSE(world->IsHavokBodyInWorld(handle)) << "the handle of a destroyed region is nil";
}

TEST_F(Regions, FixedBodiesAreNotReported)
{
    FixtureMesh* floor = Keep(FixtureMesh::Floor(20, 0));
    world->ReloadWorld({floor->Level("floor")});
    world->Start(true);
    RecordingRegion region;
    void* handle = world->CreateRegionFromPoints(Cube(Vector(-1, -1, -1), Vector(1, 1, 1)), &region, 1.0f);
    ASSERT_NE(nullptr, handle);
    for (int i = 0; i < 10; ++i)
        world->Tick(1.0f / 45.0f);
    EXPECT_TRUE(region.seen.empty());
}

TEST_F(Regions, PointsWithoutVolumeOrAnEntityWithoutEventsMakeNoRegion)
{
    RecordingRegion region;
    Entity plain;
    // With lo.y equal to hi.y the eight points collapse onto four corners in the plane y = 0, so
    // the count is sufficient but the volume is zero.
    DynamicArray<Vector> flat = Cube(Vector(0, 0, 0), Vector(1, 0, 1));
    DynamicArray<Vector> three;
    // The points are (0,0,0), (1,1,0) and (2,4,0): the square keeps them off one line, so they
    // form a real triangle that still encloses nothing.
    for (int i = 0; i < 3; ++i)
        three.Add(Vector(float(i), float(i * i), 0));
    EXPECT_EQ(nullptr, world->CreateRegionFromPoints(flat, &region, 1.0f));
    EXPECT_EQ(nullptr, world->CreateRegionFromPoints(three, &region, 1.0f));
    EXPECT_EQ(nullptr, world->CreateRegionFromPoints(Cube(Vector(0, 0, 0), Vector(1, 1, 1)), &plain, 1.0f));
    EXPECT_EQ(nullptr, world->CreateRegionFromPoints(Cube(Vector(0, 0, 0), Vector(1, 1, 1)), nullptr, 1.0f));
}
} // namespace
