// The walk-map commands that act on the prompts' values: which pathfinder
// and which of waypoints or floors each one changes under the frame's
// switches, and the prompts' number fields.

#include <gtest/gtest.h>

#include <cfloat>

#include "Editor/WalkMapCommands.h"
#include "Navigation/Pathfinder.h"
#include "Navigation/Pathfinder2.h"
#include "Render/Scene/Viewport.h"
#include "World/World.h"
#include "World/Zones/Zone.h"

namespace
{
// A square floor of side a at x0 in the XZ plane.
PathfinderFloor Square(float x0, float a)
{
    PathfinderFloor f;
    for (Vector const& p : {Vector(x0, 0, 0), Vector(x0, 0, a), Vector(x0 + a, 0, a), Vector(x0, 0, 0),
                            Vector(x0 + a, 0, a), Vector(x0 + a, 0, 0)})
        f.triangles.Add(p);
    return f;
}

// Three waypoints in a row 1 apart, the first two selected, and two floors
// (areas 4 and 36), the first selected; the same waypoints, none
// selected, in the first generation's set of a world without zones.
struct Fixture
{
    World world;
    Fixture()
    {
        Pathfinder2& pf = world.pathfinder2;
        for (int i = 0; i < 3; ++i)
        {
            Waypoint2 w;
            w.position = Vector(float(i), 0, 1);
            pf.AddWaypoint(w);
        }
        pf.Select(0, true);
        pf.Select(1, true);
        pf.floors.floors.push_back(Square(0, 2));
        pf.floors.floors.push_back(Square(10, 6));
        pf.floors.selected.push_back(0);

        WaypointSet& set = *world.pathfinder.GetWaypointsInZone(-1);
        for (int i = 0; i < 3; ++i)
            set.AddWaypoint(Waypoint(float(i), 0, 1));
    }
    WaypointSet& Old() { return *world.pathfinder.GetWaypointsInZone(-1); }
    int NewWaypoints() const { return int(world.pathfinder2.waypoints.size()); }
    int NewFloors() const { return world.pathfinder2.floors.Count(); }
};

// Two box zones side by side along x (0 to 10 and 10 to 20), three
// first-generation waypoints in the first zone's set and two in the
// second's; the world hands its viewport on as the engine does when its
// view is made.
struct ZonedFixture
{
    World world;
    Viewport viewport;
    ZonedFixture()
    {
        for (int i = 0; i < 2; ++i)
        {
            Zone* z = new Zone;
            z->SetName(String(i ? "yard" : "hall"));
            z->Box = BoundingBox(Vector(i * 10.0f, -1, 0), Vector((i + 1) * 10.0f, 5, 10));
            world.zones.Add(z);
        }
        world.pathfinder.EnsureZoneSets();
        for (int i = 0; i < 3; ++i)
            world.pathfinder.GetWaypointsInZone(0)->AddWaypoint(Waypoint(1.0f + i, 0, 5));
        for (int i = 0; i < 2; ++i)
            world.pathfinder.GetWaypointsInZone(1)->AddWaypoint(Waypoint(11.0f + i, 0, 5));
        world.SetViewport(&viewport);
    }
    int Count(int zone) { return world.pathfinder.GetWaypointsInZone(zone)->NumberOfWaypoints(); }
};
} // namespace

TEST(WalkMapCommands, FirstGenerationEditsTheSetOfTheCameraZone)
{
    struct Case
    {
        Vector eye;
        bool unselect; // Unselect All before the delete
        int hall, yard;
    } const cases[] = {
        {Vector(15, 1, 5), false, 3, 0},  // in the yard: its waypoints go
        {Vector(5, 1, 5), false, 0, 2},   // in the hall
        {Vector(5, 1, 5), true, 3, 2},    // selected, then unselected: nothing goes
        {Vector(50, 1, 5), false, 3, 2},  // outside every zone: no current set
    };
    const WalkMapSwitches oldWaypoints{true, false, false};
    for (Case const& c : cases)
    {
        ZonedFixture f;
        // The view's camera moves the eye each frame.
        f.viewport.EyePosition = c.eye;
        WalkMap::SelectAll(f.world, oldWaypoints, &f.viewport, c.eye, true);
        if (c.unselect)
            WalkMap::SelectAll(f.world, oldWaypoints, &f.viewport, c.eye, false);
        WalkMap::DeleteSelected(f.world, oldWaypoints);
        EXPECT_EQ(c.hall, f.Count(0)) << c.eye.x << " " << c.unselect;
        EXPECT_EQ(c.yard, f.Count(1)) << c.eye.x << " " << c.unselect;
    }
    // A released view takes the viewport away again: no current set.
    ZonedFixture f;
    f.viewport.EyePosition = Vector(5, 1, 5);
    f.world.SetViewport(nullptr);
    WalkMap::SelectAll(f.world, oldWaypoints, nullptr, Vector(5, 1, 5), true);
    WalkMap::DeleteSelected(f.world, oldWaypoints);
    EXPECT_EQ(3, f.Count(0));
}

TEST(WalkMapCommands, ShowingNewWaypointsSetsTheViewBitAndTheWorldSelector)
{
    World world;
    uint32_t flags = 0x36011;
    world.secondGenerationWaypoints = false;
    WalkMap::ShowGeneration(true, &world, &flags);
    EXPECT_TRUE(world.secondGenerationWaypoints);
    EXPECT_EQ(0x36011u | (1u << 21), flags);
    WalkMap::ShowGeneration(false, &world, &flags);
    EXPECT_FALSE(world.secondGenerationWaypoints);
    EXPECT_EQ(0x36011u, flags);
    // A level whose scripts loaded a second-generation map: the switch
    // still decides.
    world.secondGenerationWaypoints = true;
    WalkMap::ShowGeneration(false, &world, nullptr);
    EXPECT_FALSE(world.secondGenerationWaypoints);
}

TEST(WalkMapCommands, DeleteSelectedTakesWaypointsBeforeFloors)
{
    struct Case
    {
        WalkMapSwitches s;
        int waypoints, floors;
    } const cases[] = {
        {{true, false, true}, 1, 2},  // waypoints shown: the two selected go
        {{true, true, true}, 1, 2},   // both shown: waypoints only
        {{false, true, true}, 3, 1},  // floors only: the selected floor goes
        {{false, false, true}, 3, 2}, // neither: nothing
    };
    for (Case const& c : cases)
    {
        Fixture f;
        WalkMap::DeleteSelected(f.world, c.s);
        EXPECT_EQ(c.waypoints, f.NewWaypoints()) << c.s.waypoints << c.s.floors;
        EXPECT_EQ(c.floors, f.NewFloors()) << c.s.waypoints << c.s.floors;
        EXPECT_EQ(3, f.Old().NumberOfWaypoints()); // the other generation stays
    }
    // The first generation's set loses its selected waypoints, the second
    // generation keeps its own.
    Fixture f;
    f.Old().SelectUnique(2);
    WalkMap::DeleteSelected(f.world, {true, false, false});
    EXPECT_EQ(2, f.Old().NumberOfWaypoints());
    EXPECT_EQ(3, f.NewWaypoints());
}

TEST(WalkMapCommands, ConnectInDistanceOnlyWhileWaypointsAreShown)
{
    Fixture f;
    // Floors only: the command asks nothing and connects nothing.
    EXPECT_FALSE(WalkMap::ConnectDisconnectApplies({false, true, true}));
    WalkMap::ConnectDisconnect(f.world, {false, true, true}, 0.5f, 10.0f, 1, 1);
    EXPECT_EQ(0, f.world.pathfinder2.GetWaypointPaths(0));
    // The selected pair, 1 apart, within [0.5, 10]: connected both ways;
    // the unselected third waypoint stays alone.
    WalkMap::ConnectDisconnect(f.world, {true, false, true}, 0.5f, 10.0f, 1, 1);
    EXPECT_EQ(1, f.world.pathfinder2.GetWaypointPaths(0));
    EXPECT_EQ(1, f.world.pathfinder2.GetWaypointPaths(1));
    EXPECT_EQ(0, f.world.pathfinder2.GetWaypointPaths(2));
    // A range the pair lies outside of disconnects it.
    WalkMap::ConnectDisconnect(f.world, {true, false, true}, 2.0f, 10.0f, 1, 1);
    EXPECT_EQ(0, f.world.pathfinder2.GetWaypointPaths(0));
}

TEST(WalkMapCommands, FloorsByAreaAndTheGridOnSelectedFloors)
{
    Fixture f;
    f.world.pathfinder2.floors.selected.clear();
    // Waypoints shown only: no floor selection.
    WalkMap::SelectFloorsByArea(f.world, {true, false, true}, true, false, 10.0f);
    EXPECT_TRUE(f.world.pathfinder2.floors.selected.empty());
    // Floors above an area of 10: the second (36), not the first (4).
    WalkMap::SelectFloorsByArea(f.world, {false, true, true}, true, false, 10.0f);
    ASSERT_EQ(1u, f.world.pathfinder2.floors.selected.size());
    EXPECT_EQ(1, f.world.pathfinder2.floors.selected[0]);
    // A grid of step 5 on it adds new selected waypoints without
    // connections.
    WalkMap::GenerateFromFloors(f.world, {false, true, true}, 5.0f);
    ASSERT_GT(f.NewWaypoints(), 3);
    for (int i = 3; i < f.NewWaypoints(); ++i)
    {
        EXPECT_TRUE(f.world.pathfinder2.waypoints[size_t(i)].selected);
        EXPECT_EQ(0, f.world.pathfinder2.GetWaypointPaths(i));
        EXPECT_GE(f.world.pathfinder2.waypoints[size_t(i)].position.x, 10.0f);
    }
}

TEST(WalkMapCommands, CollidingConnectionsAskOnlyInTheNewGeneration)
{
    EXPECT_TRUE(WalkMap::RemoveCollidingAsks({true, false, true}));
    EXPECT_FALSE(WalkMap::RemoveCollidingAsks({true, false, false}));
    EXPECT_FALSE(WalkMap::RemoveCollidingApplies({false, true, true}));
    // No geometry between the connected pair: the connection stays.
    Fixture f;
    WalkMap::ConnectDisconnect(f.world, {true, false, true}, 0.5f, 10.0f, 1, 1);
    WalkMap::RemoveColliding(f.world, {true, false, true}, 0.3f);
    EXPECT_EQ(1, f.world.pathfinder2.GetWaypointPaths(0));
}

TEST(WalkMapCommands, NumberFieldsTakeOneFiniteNumber)
{
    struct Case
    {
        char const* text;
        bool ok;
        float value;
    } const cases[] = {
        {"5", true, 5.0f},        {"  0.25 ", true, 0.25f}, {"-3e2", true, -300.0f}, {"", false, 7.0f},
        {"   ", false, 7.0f},     {"abc", false, 7.0f},     {"5x", false, 7.0f},     {"nan", false, 7.0f},
        {"inf", false, 7.0f},     {"-INF", false, 7.0f},    {"1e39", false, 7.0f},   {"1 2", false, 7.0f},
    };
    for (Case const& c : cases)
    {
        float v = 7.0f;
        EXPECT_EQ(c.ok, WalkMap::ReadFloatField(c.text, v)) << c.text;
        EXPECT_FLOAT_EQ(c.value, v) << c.text;
    }
}
