// The editing operations of waypoint sets: copies, screen selection,
// connecting the selection, zone and geometry tests of waypoints and
// connections, the floor operations, and the ray test they stand on.

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Navigation/FloorMeshBuilder.h"
#include "Navigation/Pathfinder2.h"
#include "Navigation/RaySegment.h"
#include "Navigation/WaypointSet.h"
#include "NavigationFixture.h"
#include "Render/Scene/Viewport.h"
#include "World/Meshes/WorldMesh.h"

namespace
{
WaypointSet Points(const std::vector<Vector>& ps)
{
    WaypointSet set;
    for (const Vector& p : ps)
        set.AddWaypoint(Waypoint(p));
    return set;
}

int Selected(const WaypointSet& set)
{
    int n = 0;
    for (int i = 0; i < set.NumberOfWaypoints(); ++i)
        n += set.IsSelected(i);
    return n;
}

// A camera at the origin looking along +z with a 90 degree view, 100 x 100
// pixels.
Viewport FrontView()
{
    Viewport v;
    v.Width = v.Height = 100;
    v.ViewMatrix = Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    v.ProjectionMatrix = Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -0.1f, 0);
    v.WorldToScreen = v.ViewMatrix * v.ProjectionMatrix;
    return v;
}
} // namespace

TEST(RaySegmentTest, EdgeHitsCountOnBothFacesAndBehindTheOrigin)
{
    const Vector a(0, 0, 0), b(0, 1, 0), c(1, 0, 0);
    struct Case
    {
        const char* name;
        Vector origin, direction;
        bool hit;
        float distance;
    };
    const Case cases[] = {
        {"through the middle", Vector(0.25f, 0.25f, -2), Vector(0, 0, 1), true, 2},
        {"from the other side", Vector(0.25f, 0.25f, 2), Vector(0, 0, -1), true, 2},
        {"on the edge u = 0", Vector(0, 0.5f, -1), Vector(0, 0, 1), true, 1},
        {"on the edge u + v = det", Vector(0.5f, 0.5f, -1), Vector(0, 0, 1), true, 1},
        {"behind the origin", Vector(0.25f, 0.25f, 3), Vector(0, 0, 1), true, -3},
        {"beside it", Vector(0.75f, 0.75f, -1), Vector(0, 0, 1), false, 0},
        {"parallel", Vector(0.25f, 0.25f, 0), Vector(1, 0, 0), false, 0},
    };
    for (const Case& k : cases)
    {
        float d = 0;
        const RaySegment ray{k.origin, k.direction};
        ASSERT_EQ(k.hit, ray.IntersectTriangle(a, b, c, d)) << k.name;
        if (k.hit)
        {
            EXPECT_FLOAT_EQ(k.distance, d) << k.name;
        }
    }
}

TEST(WaypointEditing, CopiesAreTheOnlySelectionAndHaveNoConnections)
{
    WaypointSet set = Points({Vector(0, 0, 0), Vector(2, 0, 0), Vector(4, 0, 0)});
    set.SelectedSetClearAll(1);
    set.ConnectSelected();
    set.SelectedSetClearAll(0);
    set.SelectUnique(0);
    set.SelectUnique(2);
    set.SetForAllMonsters(0, true);
    set.CopySelected(Vector(0.5f, 0, 0));
    ASSERT_EQ(5, set.NumberOfWaypoints());
    EXPECT_EQ(Waypoint(0.5f, 0, 0), set[3]);
    EXPECT_EQ(Waypoint(4.5f, 0, 0), set[4]);
    EXPECT_EQ(2, Selected(set));
    EXPECT_TRUE(set.IsSelected(3) && set.IsSelected(4));
    EXPECT_FALSE(set.IsForAllMonsters(3));
    EXPECT_TRUE(set.Connected(0, 2));
    for (int j = 0; j < 5; ++j)
        EXPECT_FALSE(set.Connected(3, j) || set.Connected(j, 3));

    // Disconnecting the whole selection removes both directions.
    set.SelectedSetClearAll(1);
    set.DisconnectSelected();
    EXPECT_FALSE(set.Connected(0, 2) || set.Connected(2, 0));
    // The selection removed from the top leaves the unselected ones.
    set.SelectedSetClearAll(0);
    set.SelectUnique(1);
    set.SelectUnique(4);
    set.RemoveSelected();
    ASSERT_EQ(3, set.NumberOfWaypoints());
    EXPECT_EQ(Waypoint(4, 0, 0), set[1]);
}

TEST(WaypointEditing, ScreenSelectionSkipsWaypointsBehindTheCamera)
{
    const Viewport view = FrontView();
    // In front (at the centre and left of it), behind, and far to the side.
    WaypointSet set = Points({Vector(0, 0, 5), Vector(-1, 0, 5), Vector(0, 0, -5), Vector(40, 0, 5)});
    const NavRect rect{0, 0, 100, 100};
    EXPECT_EQ(1, set.Selection(&view, 0.5f, &rect, 1));
    EXPECT_TRUE(set.IsSelected(0) && set.IsSelected(1));
    EXPECT_FALSE(set.IsSelected(2) || set.IsSelected(3));
    // One pixel picks the waypoint on its ray; unselecting answers -1.
    EXPECT_EQ(0, set.PickWaypoint(view, 50, 50, 0.5f));
    const NavRect pixel{50, 50, 50, 50};
    EXPECT_EQ(-1, set.Selection(&view, 0.5f, &pixel, 0));
    EXPECT_FALSE(set.IsSelected(0));
    EXPECT_EQ(-1, set.PickWaypoint(view, 5, 95, 0.5f));
    EXPECT_EQ(0, set.Selection(&view, 0.5f, nullptr, 1));
    EXPECT_EQ(4, Selected(set));
}

TEST(WaypointEditing, OutsideTheZoneAndItsDoorwaysAndThroughWalls)
{
    World world;
    navtest::AddZones(world, 2);
    world.zones[0]->Portals.Add(world.portals[0]);
    // In zone 0, outside it beyond the doorway (within depth 1 of the
    // portal), outside it elsewhere.
    WaypointSet set = Points({Vector(5, 0, 5), Vector(10.5f, 1, 5), Vector(15, 0, 5)});
    set.SelectWaypointsOutsideOfZoneOrItsPortals(world, 0, 1.0f);
    EXPECT_FALSE(set.IsSelected(0));
    EXPECT_FALSE(set.IsSelected(1));
    EXPECT_TRUE(set.IsSelected(2));
    set.RemoveWaypointsOutsideOfZoneOrItsPortals(world, 0, 1.0f);
    EXPECT_EQ(2, set.NumberOfWaypoints());

    // A wall in zone 0 between two waypoints cuts their connection; the
    // connection beside it stays.
    WorldMesh* wall = new WorldMesh;
    for (const Vector& p : {Vector(5, 0, 0), Vector(5, 4, 0), Vector(5, 4, 4), Vector(5, 0, 4)})
    {
        MeshVertex v{};
        v.pos = p;
        wall->vertices.Add(v);
    }
    for (uint16_t k : {0, 1, 2, 0, 2, 3})
        wall->indices.Add(k);
    world.zones[0]->ListIndex = 0;
    world.zones[0]->AddEntity(wall);
    WaypointSet pair = Points({Vector(2, 1, 2), Vector(8, 1, 2), Vector(2, 1, 8), Vector(8, 1, 8)});
    pair.SelectedSetClearAll(1);
    pair.ConnectDisconnectSelected(0.5f, 7.5f, 1, 1);
    pair.RemoveConnectionsCollidingWithGeometryInSelected(world, 0);
    EXPECT_FALSE(pair.Connected(0, 1) || pair.Connected(1, 0));
    EXPECT_TRUE(pair.Connected(2, 3) && pair.Connected(3, 2));
    EXPECT_TRUE(pair.Connected(0, 2));
    world.zones[0]->RemoveEntity(wall);
    delete wall;
}

TEST(WaypointEditing, FloorsGiveGridsLevelsAndSelections)
{
    World world;
    WaypointSet set;
    set.GenerateFloors(world, -1); // a world without meshes: no floors
    ASSERT_EQ(1, set.HasFloors());
    PathfinderFloorSet& floors = *set.GetFloorSet();
    EXPECT_EQ(0, floors.Count());

    // A 12 x 12 square at height 2, from the builder.
    std::vector<MeshVertex> v(4);
    v[0].pos = Vector(0, 2, 0);
    v[1].pos = Vector(0, 2, 12);
    v[2].pos = Vector(12, 2, 12);
    v[3].pos = Vector(12, 2, 0);
    const uint16_t idx[] = {0, 1, 2, 0, 2, 3};
    FloorMeshBuilder b;
    b.AddWalkableTriangles(v.data(), 4, idx, 6, 45);
    b.ExtractFloors(floors);
    ASSERT_EQ(1, floors.Count());

    set.AddGridOnSelectedFloors(5);
    EXPECT_EQ(0, set.NumberOfWaypoints()); // nothing selected
    floors.SelectAll(true);
    set.AddGridOnSelectedFloors(5);
    ASSERT_EQ(9, set.NumberOfWaypoints());
    EXPECT_EQ(9, Selected(set));
    EXPECT_EQ(Waypoint(6, 2, 6), set[4]);

    // Levelling lifts the selected waypoints to the floor plus the
    // displacement; one off the floor keeps its height.
    const int off = set.AddWaypoint(Waypoint(20, 7, 20));
    set.MoveWaypoint(0, Vector(1, 0, 1), 0);
    set.SelectedSetClearAll(1);
    set.LevelWaypointsWithFloors(0.1f);
    EXPECT_FLOAT_EQ(2.1f, set[0].y);
    EXPECT_EQ(7.0f, set[off].y);
    set.SelectUnselectWaypointsOnSelectedFloors(0);
    EXPECT_EQ(1, Selected(set));

    // Removing floors [A, B, C, D] with C and A selected leaves [D, B].
    PathfinderFloorSet four;
    for (int i = 0; i < 4; ++i)
    {
        four.floors.emplace_back();
        four.floors.back().triangles.Add(Vector(float(i), 0, 0));
    }
    four.Select(2);
    four.Select(0);
    four.RemoveSelected();
    ASSERT_EQ(2, four.Count());
    EXPECT_EQ(3.0f, four[0].triangles[0].x);
    EXPECT_EQ(1.0f, four[1].triangles[0].x);
    EXPECT_TRUE(four.selected.empty());
}

TEST(WaypointEditing, GridsPastTheirBoundsAreRefusedWholeWithAMessage)
{
    // A 12 x 12 floor at height 2 made of 20 x 20 squares (800 triangles).
    constexpr int kCells = 20;
    std::vector<MeshVertex> v;
    for (int z = 0; z <= kCells; ++z)
        for (int x = 0; x <= kCells; ++x)
        {
            MeshVertex m;
            m.pos = Vector(x * 12.0f / kCells, 2, z * 12.0f / kCells);
            v.push_back(m);
        }
    std::vector<uint16_t> idx;
    for (int z = 0; z < kCells; ++z)
        for (int x = 0; x < kCells; ++x)
        {
            const uint16_t a = uint16_t(z * (kCells + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + kCells + 1),
                           d = uint16_t(c + 1);
            idx.insert(idx.end(), {a, c, d, a, d, b});
        }
    FloorMeshBuilder builder;
    builder.AddWalkableTriangles(v.data(), int(v.size()), idx.data(), int(idx.size()), 45);
    PathfinderFloorSet floors;
    builder.ExtractFloors(floors);
    ASSERT_EQ(1, floors.Count());
    floors.SelectAll(true);

    struct Case
    {
        float step;
        int added; // -1: some
        const char* message;
    };
    const Case cases[] = {
        {1.0f, -1, nullptr},
        {0.1f, 0, "makes more than 8192 waypoints"},
        {0.001f, 0, "takes more than 134217728 point tests"},
    };
    for (const Case& c : cases)
    {
        // The first generation, its distances held as a full matrix: the
        // pair's connection survives the matrix growing for the grid.
        World world;
        WaypointSet set;
        set.GenerateFloors(world, -1);
        *set.GetFloorSet() = floors;
        set.AddWaypoint(Waypoint(Vector(100, 0, 100)));
        set.AddWaypoint(Waypoint(Vector(101, 0, 100)));
        set.SelectedSetClearAll(1);
        set.ConnectDisconnectSelected(0.5f, 1.5f, 1, 1);
        set.UnpackDistances();
        ASSERT_EQ(WaypointSet::Storage::Dense, set.GetStorage());
        set.SelectedSetClearAll(0);
        const std::string first = set.AddGridOnSelectedFloors(c.step);
        // The second generation.
        Pathfinder2 pf;
        pf.floors.floors = floors.floors;
        pf.floors.selected = floors.selected;
        const std::string second = pf.SelectedFloors_AddGrid(c.step);
        for (const std::string& said : {first, second})
            if (c.message)
                EXPECT_NE(std::string::npos, said.find(c.message)) << c.step << ": " << said;
            else
                EXPECT_EQ("", said) << c.step;
        const int grid = set.NumberOfWaypoints() - 2;
        if (c.added < 0)
        {
            EXPECT_GT(grid, 100) << c.step;
            EXPECT_EQ(grid, Selected(set)) << c.step;
        }
        else
            EXPECT_EQ(c.added, grid) << c.step;
        EXPECT_EQ(grid, pf.WaypointCount()) << c.step << ": both generations make the same grid";
        EXPECT_TRUE(set.Connected(0, 1) && set.Connected(1, 0)) << c.step;
        for (int i = 2; i < set.NumberOfWaypoints(); ++i)
            ASSERT_FALSE(set.Connected(0, i) || set.Connected(i, 0)) << c.step;
    }
}

TEST(WaypointEditing, AGridPointBetweenTrianglesIsDroppedOrTakesTheNearestCorner)
{
    // Two triangles 2 apart, at heights 1 and 5, and no outline: the grid
    // of step 2 is x, z in {0, 2, 4}; the column x = 2 lies in the gap.
    PathfinderFloor floor;
    for (const Vector& v : {Vector(0, 1, 0), Vector(0, 1, 4), Vector(1, 1, 0), Vector(4, 5, 0), Vector(4, 5, 4),
                            Vector(3, 5, 4)})
        floor.triangles.Add(v);
    PathfinderFloorSet floors;
    floors.floors.push_back(floor);
    floors.SelectAll(true);
    auto positions = [](const DynamicArray<Vector>& points) {
        std::vector<Vector> v;
        for (int i = 0; i < points.Size(); ++i)
            v.push_back(points[i]);
        return v;
    };
    // The first generation drops the gap's points.
    DynamicArray<Vector> first;
    EXPECT_EQ("", floors.CollectGridPointsOfSelected(2, first));
    EXPECT_EQ((std::vector<Vector>{Vector(0, 1, 0), Vector(4, 5, 0), Vector(0, 1, 2), Vector(4, 5, 2), Vector(0, 1, 4),
                                   Vector(4, 5, 4)}),
              positions(first));
    // The second generation keeps them at the height of the nearest corner:
    // (2, 2) is as near to (1, 0) as to (3, 4), and the first of them wins.
    Pathfinder2 pf;
    pf.floors.floors = floors.floors;
    pf.floors.selected = floors.selected;
    EXPECT_EQ("", pf.SelectedFloors_AddGrid(2));
    std::vector<Vector> second;
    for (const Waypoint2& w : pf.waypoints)
        second.push_back(w.position);
    EXPECT_EQ((std::vector<Vector>{Vector(0, 1, 0), Vector(2, 1, 0), Vector(4, 5, 0), Vector(0, 1, 2), Vector(2, 1, 2),
                                   Vector(4, 5, 2), Vector(0, 1, 4), Vector(2, 5, 4), Vector(4, 5, 4)}),
              second);
}
