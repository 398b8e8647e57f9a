#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

#include "Navigation/Pathfinder.h"
#include "Navigation/WaypointGPath.h"
#include "NavigationFixture.h"

namespace
{
std::vector<Vector> Walk(WaypointGPath& g, int limit = 200)
{
    std::vector<Vector> points;
    Vector dir;
    while (!g.Finished() && limit-- > 0)
        points.push_back(g.Next(dir));
    return points;
}

TEST(PathfinderPortals, PreparationFindsTheDoorwayWaypoints)
{
    World world;
    navtest::BuildRow(world, 3);
    Pathfinder& pf = world.pathfinder;
    ASSERT_EQ(2, pf.HowMany());
    ASSERT_EQ(3, pf.ZoneSetCount());
    const PathfinderPortalNode& door = *pf.GetNodeForPortal(0);
    EXPECT_EQ(2, door.perSide) << "(9, 0, 5) and (11, 0, 5)";
    EXPECT_FALSE(door.wide);
    EXPECT_EQ(1, pf.TestStructuresCorectness());
    // The middle zone routes between its two doorways; the end zones have
    // one node each and only the no-route marker.
    const WaypointSet& middle = *pf.GetWaypointsInZone(1);
    ASSERT_EQ(2, middle.HowManyPortals());
    EXPECT_NEAR(10.0f, middle.PortalDistance(0, 1), 1e-4f) << "from (9, 0, 5) to (19, 0, 5)";
    EXPECT_EQ(FLT_MAX, middle.PortalDistance(0, 0));
    EXPECT_FALSE(middle.PortalForAll(0, 1)) << "no waypoint is for all monsters";
    ASSERT_EQ(1, pf.GetWaypointsInZone(0)->HowManyPortals());
    EXPECT_EQ(FLT_MAX, pf.GetWaypointsInZone(0)->PortalDistance(0, 0));

    // A table index outside its set makes the structure incorrect.
    pf.GetNodeForPortal(1)->table[3] = 999;
    EXPECT_EQ(0, pf.TestStructuresCorectness());
}

TEST(PathfinderPortals, WaypointQueriesOfAZone)
{
    World world;
    navtest::BuildRow(world, 2);
    Pathfinder& pf = world.pathfinder;
    int zone = 7, index = 7;
    float distance = 7;
    pf.GetClosestWaypoint(Vector(-5, 0, 0), zone, index, distance);
    EXPECT_EQ(-1, zone);
    EXPECT_EQ(7, index) << "outside every zone only the zone is written";
    pf.GetClosestWaypoint(Vector(5, 0, 6), zone, index, distance);
    EXPECT_EQ(0, zone);
    EXPECT_EQ(Vector(5, 0, 5), pf.GetWaypointPosition(0, index));
    EXPECT_FLOAT_EQ(1.0f, distance);
    // The grid's corner (1, 0, 1) reaches (5, 0, 1), (1, 0, 5) and (5, 0, 5).
    EXPECT_EQ(3, pf.GetWaypointPaths(0, 0));
    int to;
    float length;
    pf.GetWaypointPath(0, 0, 3, to, length);
    EXPECT_EQ(Vector(5, 0, 5), pf.GetWaypointPosition(0, to));
    EXPECT_NEAR(std::sqrt(32.0f), length, 1e-5f);
    pf.GetWaypointPath(0, 0, 4, to, length);
    EXPECT_EQ(-1, to);
    EXPECT_EQ(-1.0f, length);
}

TEST(PathfinderQuery, SameZoneIsOneLocalSearch)
{
    World world;
    navtest::BuildRow(world, 2);
    WaypointGPath g;
    g.Init(&world.pathfinder, GAStarDistanceHeuristic, 0);
    const float len = world.pathfinder.GetShortestPath(Vector(1, 0, 1), Vector(9, 0, 9), GAStarDistanceHeuristic, g, 0);
    EXPECT_NEAR(std::sqrt(128.0f), len, 1e-3f);
    EXPECT_EQ(0, g.PortalsLeft());
    const std::vector<Vector> points = Walk(g);
    ASSERT_FALSE(points.empty());
    EXPECT_EQ(Vector(9, 0, 9), points.back());
    EXPECT_EQ(1, g.Finished());
}

TEST(PathfinderQuery, AcrossThreeZonesThroughBothDoorways)
{
    World world;
    navtest::BuildRow(world, 3);
    WaypointGPath g;
    g.Init(&world.pathfinder, GAStarDistanceHeuristic, 0);
    const float len = world.pathfinder.GetShortestPath(Vector(1, 0, 5), Vector(29, 0, 5), GAStarDistanceHeuristic, g, 0);
    // Local routes to the nearest doorway waypoint on either end (8 each)
    // and the middle zone's route from its first doorway waypoint, (9, 0,
    // 5), to the second doorway (10).
    EXPECT_NEAR(26.0f, len, 1e-3f);
    EXPECT_EQ(len, g.RemainingLength());
    EXPECT_EQ(2, g.PortalsLeft());
    const std::vector<Vector> points = Walk(g);
    ASSERT_GE(points.size(), 3u);
    EXPECT_EQ(Vector(29, 0, 5), points.back());
    Vector prev(1, 0, 5);
    for (const Vector& p : points)
    {
        EXPECT_NE(prev, p) << "a point shared by two zones comes out once";
        if (&p != &points[0])
        {
            EXPECT_LE((p - prev).Length(), 7.5f + 1e-4f) << "each step is a connection";
        }
        EXPECT_GE(p.x, prev.x) << "no step back";
        prev = p;
    }
}

TEST(PathfinderQuery, FailuresLeaveTheFollowerFinished)
{
    World world;
    navtest::BuildRow(world, 2);
    Pathfinder& pf = world.pathfinder;
    WaypointGPath g;
    g.Init(&pf, GAStarDistanceHeuristic, 0);
    struct Case
    {
        Vector from, to;
        float expected;
    } cases[] = {
        {Vector(1, 0, 1), Vector(500, 0, 5), 0.0f},  // goal outside every zone
        {Vector(-50, 0, 1), Vector(15, 0, 5), 0.0f}, // start outside every zone
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, pf.GetShortestPath(c.from, c.to, GAStarDistanceHeuristic, g, 0));
        EXPECT_EQ(1, g.Finished());
        EXPECT_EQ(0, g.PortalsLeft());
    }
    // Every waypoint of the goal zone for small monsters only: the
    // restricted query finds no local route to the doorway there.
    EXPECT_EQ(0.0f, pf.GetShortestPath(Vector(1, 0, 1), Vector(19, 0, 9), GAStarDistanceHeuristic, g, 1));
    EXPECT_EQ(1, g.Finished());
}

TEST(PathfinderQuery, WorldWithoutZonesSearchesTheZonelessSet)
{
    World world;
    Pathfinder& pf = world.pathfinder;
    pf.Test_InitWithWaypointGrid(4);
    WaypointGPath g;
    g.Init(&pf, GAStarDistanceHeuristic, 0);
    EXPECT_NEAR(3 * std::sqrt(2.0f), pf.GetShortestPath(Vector(0, 1, 0), Vector(3, 1, 3), GAStarDistanceHeuristic, g, 0),
                1e-4f);
    EXPECT_EQ(Vector(3, 1, 3), Walk(g).back());
    // Without a route inside the set, and no portal nodes: FLT_MAX.
    pf.GetWaypointsInZone(-1)->DisableWaypoint(15);
    EXPECT_EQ(FLT_MAX, pf.GetShortestPath(Vector(0, 1, 0), Vector(3, 1, 3), GAStarDistanceHeuristic, g, 0));
    EXPECT_EQ(1, g.Finished());
}

TEST(PathfinderFollower, ZoneThatCannotBeCrossedEndsTheWalk)
{
    World world;
    navtest::BuildRow(world, 3);
    Pathfinder& pf = world.pathfinder;
    // The middle zone's waypoints are blocked after the portal routes were
    // made: the query still plans through it.
    WaypointSet& middle = *pf.GetWaypointsInZone(1);
    for (int i = 0; i < middle.NumberOfWaypoints(); ++i)
        middle.DisableWaypoint(i);
    WaypointGPath g;
    g.Init(&pf, GAStarDistanceHeuristic, 0);
    ASSERT_LT(0.0f, pf.GetShortestPath(Vector(1, 0, 5), Vector(29, 0, 5), GAStarDistanceHeuristic, g, 0));
    // Looking far ahead runs into the blocked zone: the points of the first
    // zone already taken stay in the look-ahead, and the last of them is
    // what the failed peek gives.
    Vector last;
    EXPECT_EQ(0, g.PeekPos(100, last));
    const int taken = g.LookAheadSize();
    ASSERT_GT(taken, 0);
    Vector entry;
    ASSERT_EQ(1, g.PeekPos(taken - 1, entry));
    EXPECT_EQ(entry, last);
    const std::vector<Vector> first = Walk(g);
    ASSERT_EQ(size_t(taken), first.size());
    EXPECT_EQ(last, first.back());
    EXPECT_LE(first.back().x, 11.0f) << "the walk ends at the first doorway";
    // Asking again must not resume in the goal zone past the blocked one.
    EXPECT_EQ(1, g.Finished());
    EXPECT_EQ(0, g.PortalsLeft());
    EXPECT_FALSE(g.HasCurrentPath());
    EXPECT_TRUE(Walk(g).empty());
}

TEST(PathfinderFollower, DisabledWaypointAheadReplans)
{
    World world;
    navtest::BuildRow(world, 1);
    Pathfinder& pf = world.pathfinder;
    WaypointGPath g;
    g.Init(&pf, GAStarDistanceHeuristic, 0);
    pf.GetShortestPath(Vector(1, 0, 1), Vector(9, 0, 9), GAStarDistanceHeuristic, g, 0);
    Vector p0, p1;
    ASSERT_TRUE(g.PeekPos(0, p0));
    ASSERT_TRUE(g.PeekPos(1, p1));
    EXPECT_EQ(Vector(5, 0, 5), p0);
    // Entry 0 is not tested.
    EXPECT_EQ(0, g.DisableWaypoint(0));
    g.RecalculatePath();
    Vector again;
    g.PeekPos(0, again);
    EXPECT_EQ(p0, again);
    // The goal itself blocked ahead: the new query starts from entry 0 and
    // finds no way.
    pf.GetWaypointsInZone(0)->EnableAllWaypoints();
    EXPECT_EQ(0, g.DisableWaypoint(1));
    g.RecalculatePath();
    EXPECT_EQ(1, g.Finished());
}

TEST(PathfinderFollower, StepOnFinishedFollowerChangesNothing)
{
    World world;
    navtest::BuildRow(world, 1);
    WaypointGPath g;
    g.Init(&world.pathfinder, GAStarDistanceHeuristic, 0);
    world.pathfinder.GetShortestPath(Vector(1, 0, 1), Vector(1, 0, 1), GAStarDistanceHeuristic, g, 0);
    EXPECT_EQ(1, g.Finished()) << "start and goal on one waypoint";
    const float before = g.RemainingLength();
    g.Step();
    EXPECT_EQ(before, g.RemainingLength());
    EXPECT_EQ(0, g.LookAheadSize());
}
} // namespace
