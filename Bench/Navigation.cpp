// Path search on one waypoint graph: the 100 x 100 test grid less 10 % of its
// waypoints (fixed seed), 2,000 fixed start and goal pairs. The engine's
// WaypointSet::GetShortestPath beside Boost.Graph's astar_search on an
// adjacency_list<vecS, vecS, directedS> with the same connections, float
// weights (straight distances), the same 1.1 x distance heuristic and a goal
// visitor that ends the search. Each benchmark iteration is one query;
// median_us and p95_us are the per-query times, discovered the mean number
// of waypoints a query reached.
#include "BenchPeers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include "Navigation/WaypointSet.h"

namespace
{
// Times two A* searches over the same data and reports percentiles per query. Shared() builds the
// waypoint set and the query list once; both benchmark functions walk that list in order, take
// their own clock readings around each query and hand the samples to Report. The Boost side first
// copies the set's connections into its own graph, before the timed loop, yet its heuristic still
// reads the waypoints from the set, so the set must not change after the fixture is built.
constexpr int kPairs = 2000;

struct Fixture
{
    WaypointSet set;
    std::vector<std::pair<int, int>> pairs;

    Fixture()
    {
        set.Test_InitWithWaypointGrid(100);
        std::mt19937 rng(12345u);
        const int removals = set.NumberOfWaypoints() / 10;
        // The count is read again on each pass, so the random index stays in range as the set
        // shrinks.
        for (int i = 0; i < removals; ++i)
            set.RemoveWaypoint(int(rng() % uint32_t(set.NumberOfWaypoints())));
        // Taken after the removals, so every pair indexes a waypoint that is left. A pair may
        // repeat, or have its start as its goal.
        const int n = set.NumberOfWaypoints();
        for (int i = 0; i < kPairs; ++i)
            pairs.push_back({int(rng() % uint32_t(n)), int(rng() % uint32_t(n))});
    }
};

Fixture& Shared()
{
    static Fixture f;
    return f;
}

void Report(benchmark::State& state, std::vector<double>& times, double discovered)
{
    std::sort(times.begin(), times.end());
    if (times.empty())
        return;
    // Needs the sorted order: with 2,000 samples these are elements 1000 and 1900.
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["p95_us"] = times[times.size() * 95 / 100];
    state.counters["discovered"] = discovered / double(times.size());
}

// A global because the heuristic's parameters leave no room for a counter; it must be zeroed
// before each query.
int gDiscovered = 0;

float CountingHeuristic(const Waypoint& a, const Waypoint& b, const Waypoint& c)
{
    ++gDiscovered;
    return GAStarDistanceHeuristic(a, b, c);
}

void BM_PathSearchOurs(benchmark::State& state)
{
    Fixture& f = Shared();
    std::vector<double> times;
    double discovered = 0;
    size_t i = 0;
    for (auto _ : state)
    {
        const auto [start, goal] = f.pairs[i++ % f.pairs.size()];
        WaypointPath path;
        gDiscovered = 0;
        const auto t0 = std::chrono::steady_clock::now();
        // The single goal is passed as an array of one: its address and the count 1.
        benchmark::DoNotOptimize(f.set.GetShortestPath(start, &goal, 1, CountingHeuristic, path, 0));
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        discovered += gDiscovered;
    }
    Report(state, times, discovered);
}
// The fixed count makes one run use each pair exactly once.
BENCHMARK(BM_PathSearchOurs)->Iterations(kPairs)->Unit(benchmark::kMicrosecond);

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;
using VertexId = boost::graph_traits<Graph>::vertex_descriptor;

// Thrown to leave astar_search early, as the library offers no other way to stop it.
struct Found
{
};

class Heuristic : public boost::astar_heuristic<Graph, float>
{
public:
    Heuristic(const WaypointSet& s, VertexId g) : set(s), goal(g) {}
    float operator()(VertexId v) const { return GAStarDistanceHeuristic(set[0], set[int(goal)], set[int(v)]); }

private:
    const WaypointSet& set;
    VertexId goal;
};

// Boost passes visitors by value, so the count is kept by reference to reach the caller's
// variable.
class GoalVisitor : public boost::default_astar_visitor
{
public:
    GoalVisitor(VertexId g, int& d) : goal(g), discovered(d) {}
    void discover_vertex(VertexId, const Graph&) { ++discovered; }
    void examine_vertex(VertexId v, const Graph&)
    {
        // A vertex is examined when it leaves the queue, not when first seen, so the search ends
        // only once the goal is the best open entry.
        if (v == goal)
            throw Found();
    }

private:
    VertexId goal;
    int& discovered;
};

void BM_PathSearchBoostAStar(benchmark::State& state)
{
    Fixture& f = Shared();
    const int n = f.set.NumberOfWaypoints();
    // With vecS the vertices are numbered 0 to n-1, so a waypoint index serves directly as a
    // vertex.
    Graph graph(static_cast<size_t>(n));
    for (int a = 0; a < n; ++a)
    {
        int cursor = 0;
        float length;
        while (Waypoint* w = f.set.GetNextAvailableFrom(a, cursor, length))
        {
            const int b = f.set.FastGetWaypointIndex(w);
            boost::add_edge(VertexId(a), VertexId(b), f.set.DistanceBetween(a, b), graph);
        }
    }
    // Allocated once and reused: astar_search resets the maps for every vertex at the start of
    // each query, a cost that falls inside the timing.
    std::vector<VertexId> parent(static_cast<size_t>(n));
    std::vector<float> distance(static_cast<size_t>(n)), cost(static_cast<size_t>(n));
    std::vector<double> times;
    double discovered = 0;
    size_t i = 0;
    for (auto _ : state)
    {
        const auto [start, goal] = f.pairs[i++ % f.pairs.size()];
        int seen = 1; // the start, which Boost does not report as discovered
        const auto t0 = std::chrono::steady_clock::now();
        try
        {
            boost::astar_search(graph, VertexId(start), Heuristic(f.set, VertexId(goal)),
                                boost::predecessor_map(parent.data())
                                    .distance_map(distance.data())
                                    .rank_map(cost.data())
                                    .visitor(GoalVisitor(VertexId(goal), seen)));
        }
        catch (const Found&)
        {
        }
        // Read after the catch, so throwing and unwinding count towards the query's time. A goal
        // that cannot be reached throws nothing and is still recorded.
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(distance[static_cast<size_t>(goal)]);
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        discovered += seen;
    }
    Report(state, times, discovered);
}
BENCHMARK(BM_PathSearchBoostAStar)->Iterations(kPairs)->Unit(benchmark::kMicrosecond);
} // namespace

GH_BENCH_PEER(BM_PathSearchOurs, BM_PathSearchBoostAStar);
