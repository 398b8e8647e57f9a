// The second-generation waypoint graph: a generated 100 x 100 grid (one
// unit apart, each waypoint joined both ways to its eight neighbours) cut
// into sets of 8 x 8 waypoints, 500 fixed start and goal pairs (fixed seed).
//
// - BM_Route2PlanAndWalk: Pathfinder2's route from the start waypoint's
//   position to the goal's, then the follower's whole walk (Next until
//   Finished). Beside it BM_Route2BoostAStar: Boost.Graph's astar_search on
//   the same flat graph between the same waypoints (straight-distance
//   heuristic, a goal visitor that ends the search). Counters: median_us
//   and p95_us per query; over_optimum, the mean walked length over the
//   shortest length on the flat graph. The peer is one search; the route
//   across sets is planned over the portals (a portal search from each
//   portal of the start set to each of the end set's, about 50 a route
//   here, each cut off at the best total so far) with searches to the
//   portals inside the start and end sets, and the walk searches each set
//   it enters. Its cost hardly depends on the route's length, where the
//   flat search's grows with it: the engine is closer to the peer on the
//   mean (the time column) than on median_us.
// - BM_GenerateAutomaticStructures: sets and portals made again from the
//   same graph (no peer: nothing else does this work).
// - BM_FirstRouteProbe: the first route on each probe walk map of the
//   tests (Tests/Navigation/WalkMapProbes.h), with the time it took.
// - BM_ClosestSorted / BM_ClosestBruteForce: the nearest waypoint to 2,000
//   fixed points through the sorted-x search, beside a scan of every
//   waypoint.
#include "BenchPeers.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>

#include "Navigation/Pathfinder2.h"
#include "Navigation/WalkMapProbes.h"
#include "Navigation/WaypointGPath2.h"

namespace
{
constexpr int kSide = 100;
constexpr int kSetSide = 8;
constexpr int kPairs = 500;
constexpr int kPoints = 2000;

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;
using VertexId = boost::graph_traits<Graph>::vertex_descriptor;

struct Found
{
};

class Heuristic : public boost::astar_heuristic<Graph, float>
{
public:
    Heuristic(const Pathfinder2& p, VertexId g) : pf(p), goal(g) {}
    float operator()(VertexId v) const { return pf.Dist(int(v), int(goal)); }

private:
    const Pathfinder2& pf;
    VertexId goal;
};

class GoalVisitor : public boost::default_astar_visitor
{
public:
    explicit GoalVisitor(VertexId g) : goal(g) {}
    void examine_vertex(VertexId v, const Graph&)
    {
        if (v == goal)
            throw Found();
    }

private:
    VertexId goal;
};

struct Fixture
{
    Pathfinder2 pf;
    Graph graph{size_t(kSide) * kSide};
    std::vector<std::pair<int, int>> pairs;
    std::vector<Vector> points;
    std::vector<VertexId> parent;
    std::vector<float> distance, cost;

    Fixture()
    {
        const int setsPerSide = (kSide + kSetSide - 1) / kSetSide;
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x)
            {
                Waypoint2 w;
                w.position = Vector(float(x), 0, float(z));
                w.set = uint16_t((z / kSetSide) * setsPerSide + x / kSetSide);
                pf.AddWaypoint(w);
            }
        std::vector<int> from, to;
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x)
                for (int dz = -1; dz <= 1; ++dz)
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        const int nx = x + dx, nz = z + dz;
                        if ((dx || dz) && nx >= 0 && nz >= 0 && nx < kSide && nz < kSide)
                        {
                            from.push_back(z * kSide + x);
                            to.push_back(nz * kSide + nx);
                        }
                    }
        pf.MassAddConnection(from, to);
        pf.setCount = uint16_t(setsPerSide * setsPerSide);
        pf.setEnabled.assign(pf.setCount, true);
        pf.GenerateAutomaticStructures();

        // The flat graph, from the graph as the generation left it (sorted).
        const int n = pf.WaypointCount();
        for (int a = 0; a < n; ++a)
            for (int k = 0; k < pf.GetWaypointPaths(a); ++k)
            {
                int b = 0;
                float length = 0;
                pf.GetWaypointPath(a, k, b, length);
                boost::add_edge(VertexId(a), VertexId(b), pf.Dist(a, b), graph);
            }
        parent.resize(size_t(n));
        distance.resize(size_t(n));
        cost.resize(size_t(n));

        std::mt19937 rng(2024u);
        for (int i = 0; i < kPairs; ++i)
            pairs.push_back({int(rng() % uint32_t(n)), int(rng() % uint32_t(n))});
        std::uniform_real_distribution<float> coordinate(-5.0f, float(kSide) + 5.0f);
        for (int i = 0; i < kPoints; ++i)
            points.push_back(Vector(coordinate(rng), 0, coordinate(rng)));
    }

    float Optimum(int start, int goal)
    {
        try
        {
            boost::astar_search(graph, VertexId(start), Heuristic(pf, VertexId(goal)),
                                boost::predecessor_map(parent.data())
                                    .distance_map(distance.data())
                                    .rank_map(cost.data())
                                    .visitor(GoalVisitor(VertexId(goal))));
        }
        catch (const Found&)
        {
        }
        return distance[size_t(goal)];
    }
};

Fixture& Shared()
{
    static Fixture f;
    return f;
}

void Report(benchmark::State& state, std::vector<double>& times)
{
    std::sort(times.begin(), times.end());
    if (times.empty())
        return;
    state.counters["median_us"] = times[times.size() / 2];
    state.counters["p95_us"] = times[times.size() * 95 / 100];
}

void BM_Route2PlanAndWalk(benchmark::State& state)
{
    Fixture& f = Shared();
    std::vector<double> times;
    double ratio = 0;
    int measured = 0;
    uint64_t mostWork = 0;
    size_t i = 0;
    for (auto _ : state)
    {
        const auto [start, goal] = f.pairs[i++ % f.pairs.size()];
        const Vector from = f.pf[start].position, to = f.pf[goal].position;
        WaypointGPath2 follower;
        follower.Init(&f.pf);
        float walked = 0;
        const uint64_t before = f.pf.WorkCount();
        const auto t0 = std::chrono::steady_clock::now();
        f.pf.GetShortestPath(from, to, follower);
        mostWork = std::max(mostWork, f.pf.WorkCount() - before);
        Vector at = from, dir;
        for (int steps = 0; !follower.Finished() && steps < 4 * kSide * kSide; ++steps)
        {
            const Vector next = follower.Next(dir);
            walked += (next - at).Length();
            at = next;
        }
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        state.PauseTiming();
        const float optimum = f.Optimum(start, goal);
        if (optimum > 0)
        {
            ratio += walked / optimum;
            ++measured;
        }
        state.ResumeTiming();
    }
    Report(state, times);
    state.counters["over_optimum"] = measured ? ratio / measured : 0;
    // The most work one route's planning took, against
    // Pathfinder2::kMaxRouteSteps.
    state.counters["most_plan_work"] = double(mostWork);
}
BENCHMARK(BM_Route2PlanAndWalk)->Iterations(kPairs)->Unit(benchmark::kMicrosecond);

void BM_Route2BoostAStar(benchmark::State& state)
{
    Fixture& f = Shared();
    std::vector<double> times;
    size_t i = 0;
    for (auto _ : state)
    {
        const auto [start, goal] = f.pairs[i++ % f.pairs.size()];
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.Optimum(start, goal));
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    Report(state, times);
}
BENCHMARK(BM_Route2BoostAStar)->Iterations(kPairs)->Unit(benchmark::kMicrosecond);

void BM_GenerateAutomaticStructures(benchmark::State& state)
{
    Fixture& f = Shared();
    Pathfinder2 copy(f.pf);
    uint64_t work = 0;
    for (auto _ : state)
    {
        copy.ClearAutomaticStructures();
        const uint64_t before = copy.WorkCount();
        copy.GenerateAutomaticStructures();
        work = copy.WorkCount() - before;
        benchmark::DoNotOptimize(copy.portals.size());
    }
    state.counters["portals"] = double(copy.portals.size());
    // The work of one build, against Pathfinder2::kMaxStructureSteps.
    state.counters["work"] = double(work);
}
BENCHMARK(BM_GenerateAutomaticStructures)->Unit(benchmark::kMillisecond);

void BM_ClosestSorted(benchmark::State& state)
{
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state)
    {
        int index = -1;
        float distance = 0;
        f.pf.GetClosestWaypoint(f.points[i++ % f.points.size()], index, distance);
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_ClosestSorted)->Iterations(kPoints);

void BM_ClosestBruteForce(benchmark::State& state)
{
    Fixture& f = Shared();
    size_t i = 0;
    for (auto _ : state)
    {
        const Vector& p = f.points[i++ % f.points.size()];
        int index = -1;
        float best = 0;
        for (int w = 0; w < f.pf.WaypointCount(); ++w)
        {
            const float d = (f.pf[w].position - p).LengthSquared();
            if (index < 0 || d < best)
                index = w, best = d;
        }
        benchmark::DoNotOptimize(index);
    }
}
BENCHMARK(BM_ClosestBruteForce)->Iterations(kPoints);
// The first route on the probe walk maps of the navigation tests, read
// from their ".wps" bytes as a level's file is: the route from the first
// waypoint to the last, tables built (or refused) on the way. Arguments:
// the probe's shape and its file's size in kilobytes. Counters: the file's
// size, the route's time, and whether the tables were refused.
void BM_FirstRouteProbe(benchmark::State& state)
{
    const auto shape = walkmapprobe::Shape(state.range(0));
    std::vector<uint8_t> bytes;
    {
        Pathfinder2 made;
        walkmapprobe::Make(made, shape, state.range(1) * 1024);
        bytes = walkmapprobe::Bytes(made);
    }
    std::vector<double> times;
    bool refused = false;
    uint64_t work = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Pathfinder2 pf;
        const bool loaded = walkmapprobe::Load(pf, bytes);
        WaypointGPath2 follower;
        follower.Init(&pf);
        state.ResumeTiming();
        if (!loaded || pf.WaypointCount() == 0)
        {
            state.SkipWithError("the probe was not read");
            break;
        }
        // Copies: the first route sorts the waypoints.
        const Vector from = pf[0].position, to = pf[pf.WaypointCount() - 1].position;
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(pf.GetShortestPath(from, to, follower));
        const auto t1 = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        refused = pf.automaticStructuresRefused;
        work = pf.WorkCount();
    }
    state.counters["file_kb"] = double(bytes.size()) / 1024.0;
    state.counters["route_ms"] = times.empty() ? 0 : times[times.size() / 2];
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["work"] = double(work);
}
BENCHMARK(BM_FirstRouteProbe)
    ->ArgsProduct({{int(walkmapprobe::Shape::Unlinked), int(walkmapprobe::Shape::UnlinkedSets),
                    int(walkmapprobe::Shape::Hub), int(walkmapprobe::Shape::PortalGrid),
                    int(walkmapprobe::Shape::PortalRich), int(walkmapprobe::Shape::Serpentine),
                    int(walkmapprobe::Shape::PlanHeavy)},
                   {80, 1250, 3600, 9200}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace

GH_BENCH_PEER(BM_Route2PlanAndWalk, BM_Route2BoostAStar);
GH_BENCH_PEER(BM_ClosestSorted, BM_ClosestBruteForce);
