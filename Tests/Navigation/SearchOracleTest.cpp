// A* against Dijkstra on generated sets: grids with 30 % of their waypoints
// removed and random geometric graphs, fixed seeds. Each query's cost is at
// most 1.1 times the optimum (the heuristic overestimates by up to ten per
// cent) when there is one goal, a path comes back exactly when one exists, every path is a chain of
// connections whose step lengths sum to the cost, and the dense form of the
// set gives the same answer as the packed one.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <queue>
#include <random>
#include <vector>

#include "Navigation/WaypointSet.h"

namespace
{
constexpr int SetsPerKind = 12;
constexpr int StartsPerSet = 8;
constexpr int GoalsPerStart = 100; // 2 x 12 x 8 x 100 = 19,200 queries, each run dense and packed

WaypointSet Grid(std::mt19937& rng)
{
    WaypointSet set;
    const int n = 8 + int(rng() % 10);
    set.Test_InitWithWaypointGrid(n);
    const int removals = set.NumberOfWaypoints() * 3 / 10;
    for (int i = 0; i < removals; ++i)
        set.RemoveWaypoint(int(rng() % uint32_t(set.NumberOfWaypoints())));
    return set;
}

WaypointSet Geometric(std::mt19937& rng)
{
    WaypointSet set;
    std::uniform_real_distribution<float> coord(0.0f, 20.0f), height(0.0f, 1.0f);
    const int n = 60 + int(rng() % 140);
    for (int i = 0; i < n; ++i)
        set.AddWaypoint(Waypoint(coord(rng), height(rng), coord(rng)));
    set.SelectedSetClearAll(1);
    set.ConnectDisconnectSelected(0.001f, 2.0f + float(rng() % 3), 1, 1);
    set.SelectedSetClearAll(0);
    return set;
}

// Shortest distances from the start over the set's connections, with the
// step costs the search uses (straight distances); infinity where none.
std::vector<double> Dijkstra(WaypointSet& set, int start)
{
    const int n = set.NumberOfWaypoints();
    std::vector<double> dist(size_t(n), INFINITY);
    using Item = std::pair<double, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    dist[size_t(start)] = 0;
    open.push({0, start});
    while (!open.empty())
    {
        auto [d, at] = open.top();
        open.pop();
        if (d > dist[size_t(at)])
            continue;
        int cursor = 0;
        float length;
        while (Waypoint* w = set.GetNextAvailableFrom(at, cursor, length))
        {
            const int m = set.FastGetWaypointIndex(w);
            const double step = std::sqrt(double(set[at].x - w->x) * (set[at].x - w->x) +
                                          double(set[at].y - w->y) * (set[at].y - w->y) +
                                          double(set[at].z - w->z) * (set[at].z - w->z));
            if (d + step < dist[size_t(m)])
            {
                dist[size_t(m)] = d + step;
                open.push({d + step, m});
            }
        }
    }
    return dist;
}

void CheckSet(WaypointSet& packed, std::mt19937& rng, int& queries, int& found)
{
    ASSERT_EQ(WaypointSet::Storage::Packed, packed.GetStorage());
    WaypointSet dense(packed);
    dense.UnpackDistances();
    ASSERT_EQ(WaypointSet::Storage::Dense, dense.GetStorage());
    const int n = packed.NumberOfWaypoints();
    for (int s = 0; s < StartsPerSet; ++s)
    {
        const int start = int(rng() % uint32_t(n));
        const std::vector<double> dist = Dijkstra(packed, start);
        for (int q = 0; q < GoalsPerStart; ++q)
        {
            int goals[3];
            const int goalCount = 1 + int(rng() % 3);
            double best = INFINITY;
            for (int k = 0; k < goalCount; ++k)
            {
                goals[k] = int(rng() % uint32_t(n));
                best = std::min(best, dist[size_t(goals[k])]);
            }
            WaypointPath pathP, pathD;
            const float costP = packed.GetShortestPath(start, goals, goalCount, GAStarDistanceHeuristic, pathP, 0);
            const float costD = dense.GetShortestPath(start, goals, goalCount, GAStarDistanceHeuristic, pathD, 0);
            ++queries;
            ASSERT_EQ(costP, costD) << "dense and packed agree";
            ASSERT_EQ(pathP.Size(), pathD.Size());
            if (std::isinf(best))
            {
                ASSERT_EQ(FLT_MAX, costP) << "no route";
                ASSERT_EQ(0, pathP.Size());
                continue;
            }
            ++found;
            ASSERT_NE(FLT_MAX, costP) << "a route exists";
            // The heuristic aims at the first goal, so the bound holds for
            // single goals; with several, any one may be reached first.
            if (goalCount == 1)
            {
                ASSERT_LE(double(costP), best * 1.1 * (1 + 1e-5) + 1e-4);
            }
            ASSERT_GE(double(costP), best * (1 - 1e-5) - 1e-4);
            ASSERT_EQ(start, packed.FastGetWaypointIndex(pathP[pathP.Size() - 1]));
            const int end = packed.FastGetWaypointIndex(pathP[0]);
            ASSERT_TRUE(end == goals[0] || end == goals[1 % goalCount] || end == goals[2 % goalCount]);
            double sum = 0;
            for (int i = pathP.Size() - 1; i > 0; --i)
            {
                const int a = packed.FastGetWaypointIndex(pathP[i]);
                const int b = packed.FastGetWaypointIndex(pathP[i - 1]);
                ASSERT_TRUE(packed.Connected(a, b)) << a << " -> " << b;
                ASSERT_EQ(b, dense.FastGetWaypointIndex(pathD[i - 1]));
                sum += packed.DistanceBetween(a, b);
            }
            ASSERT_NEAR(sum, double(costP), 1e-3 * (1 + sum));
        }
    }
}

TEST(SearchOracle, AStarWithinTenPercentOfDijkstra)
{
    std::mt19937 rng(20261217u);
    int queries = 0, found = 0;
    for (int i = 0; i < SetsPerKind; ++i)
    {
        WaypointSet grid = Grid(rng);
        CheckSet(grid, rng, queries, found);
        if (HasFatalFailure())
            return;
        WaypointSet geometric = Geometric(rng);
        CheckSet(geometric, rng, queries, found);
        if (HasFatalFailure())
            return;
    }
    // Both kinds of answer were exercised.
    EXPECT_LT(0, found);
    EXPECT_LT(found, queries);
}
} // namespace
