// The second-generation graph: connection blocks, nearest-waypoint search,
// automatic sets and portals, routes and their follower, the ".wps" file,
// the save-game block and the editing operations.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Core/Files/GFile.h"
#include "Navigation/NavigationFixture.h"
#include "Navigation/WalkMapProbes.h"
#include "Navigation/Pathfinder2.h"
#include "Navigation/WaypointGPath2.h"
#include "Support/RefusalLines.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
// A w x h grid of waypoints 1 apart in x and z, all in set 0.
void Grid(Pathfinder2& pf, int w, int h, float step = 1.0f)
{
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x)
        {
            Waypoint2 p;
            p.position = Vector(x * step, 0, z * step);
            pf.AddWaypoint(p);
        }
}

void ConnectGrid(Pathfinder2& pf, float max = 1.5f)
{
    pf.Select_All(true);
    pf.Selected_ConnectDisconnect(0.5f, max, 1, 1);
    pf.Select_All(false);
}

std::vector<uint8_t> Bytes(Pathfinder2& pf, float scale = 1.0f, bool regenerate = false)
{
    GMemFile out;
    out.OpenBlock(std::malloc(64), 0, 64, true);
    EXPECT_TRUE(pf.SaveContents(&out, scale, regenerate));
    const uint8_t* p = static_cast<const uint8_t*>(out.GetPtr());
    std::vector<uint8_t> bytes(p, p + out.GetSize());
    out.Close();
    return bytes;
}

bool Load(Pathfinder2& pf, const std::vector<uint8_t>& bytes, size_t size, bool ignoreStored = false)
{
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, bytes.data(), size);
    GMemFile f;
    f.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    const bool ok = pf.LoadContents(&f, 1.0f, ignoreStored);
    f.Close();
    return ok;
}

float F32(const std::vector<uint8_t>& b, size_t at)
{
    float v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

int32_t I32(const std::vector<uint8_t>& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Walks the follower to its end (at most 1000 points).
std::vector<Vector> Walk(WaypointGPath2& f)
{
    std::vector<Vector> points;
    Vector d;
    while (!f.Finished() && points.size() < 1000)
        points.push_back(f.Next(d));
    return points;
}

// Two 3 x 3 grids, x 0..2 (set 0) and x 4..6 (set 1), joined by one
// two-way connection between (2, 0, 1) and (4, 0, 1).
void TwoSets(Pathfinder2& pf)
{
    Grid(pf, 3, 3);
    ConnectGrid(pf);
    for (int z = 0; z < 3; ++z)
        for (int x = 0; x < 3; ++x)
        {
            Waypoint2 w;
            w.position = Vector(4.0f + x, 0, float(z));
            w.set = 1;
            w.selected = true;
            pf.AddWaypoint(w);
        }
    pf.Selected_ConnectDisconnect(0.5f, 1.5f, 1, 1);
    pf.Select_All(false);
    pf.AddConnection(5, 12);
    pf.AddConnection(12, 5);
    pf.setCount = 2;
    pf.setEnabled.assign(2, true);
}
} // namespace

TEST(Pathfinder2Graph, ConnectionBlocksStayContiguousThroughAddsAndRemoves)
{
    Pathfinder2 pf;
    Grid(pf, 3, 1);
    pf.AddConnection(0, 2);
    pf.AddConnection(0, 2); // a second time adds nothing
    pf.AddConnection(2, 0);
    pf.AddConnection(1, 3); // no waypoint 3
    EXPECT_EQ(2, pf.ConnectionTotal());
    EXPECT_TRUE(pf.Connected(0, 2));
    EXPECT_EQ(2.0f, pf.connectionLengths[0]) << "the length is the distance between the positions";
    pf.AddConnection(1, 0);
    EXPECT_EQ(1, pf[1].firstConnection);
    EXPECT_EQ(2, pf[2].firstConnection);
    // Removing waypoint 0 drops every entry to it and lowers later targets.
    pf.RemoveWaypoint(pf[0]);
    EXPECT_EQ(0, pf.ConnectionTotal());
    EXPECT_FALSE(pf.HasConnectionData());
    EXPECT_FALSE(pf.Connected(0, 1));
    pf.AddConnection(1, 0);
    EXPECT_EQ(1, pf.ConnectionTotal());
    EXPECT_EQ(0, pf[1].firstConnection);
    EXPECT_EQ(1, pf[1].connectionCount);
    // Moving the target of an entry, with recalculation, gives it its new
    // length.
    const Vector to = pf[1].position + Vector(0, 0, 4);
    pf.MoveWaypoint(pf[0], to, true);
    EXPECT_EQ(to, pf[0].position);
    EXPECT_EQ(4.0f, pf.connectionLengths[0]);
}

TEST(Pathfinder2Graph, SortedNearestSearchEqualsABruteForceScan)
{
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round)
    {
        Pathfinder2 pf;
        std::uniform_int_distribution<int> coord(0, 6); // coarse: many ties
        const int n = 1 + round % 17;
        for (int i = 0; i < n; ++i)
        {
            Waypoint2 w;
            w.position = Vector(float(coord(random)), 0, float(coord(random)));
            w.disabled = coord(random) == 0;
            pf.AddWaypoint(w);
        }
        pf.SortWaypoints();
        for (int q = 0; q < 20; ++q)
        {
            const Vector p(coord(random) + 0.5f * (q % 2), 0, float(coord(random)));
            const int got = pf.GetIndexOfWaypointClosestTo(p, FLT_MAX);
            float best = FLT_MAX;
            for (int i = 0; i < pf.WaypointCount(); ++i)
                if (!pf[i].disabled)
                    best = std::min(best, (pf[i].position - p).LengthSquared());
            if (best == FLT_MAX)
            {
                EXPECT_EQ(-1, got);
                continue;
            }
            ASSERT_GE(got, 0);
            EXPECT_EQ(best, (pf[got].position - p).LengthSquared()) << "round " << round;
        }
    }
    Pathfinder2 empty;
    EXPECT_EQ(-1, empty.GetIndexOfWaypointClosestTo(Vector(0, 0, 0), FLT_MAX));
}

TEST(Pathfinder2Graph, SortingTakesEqualXInTheOrderOfTheSelectionByRepeatedMinimum)
{
    // The order among equal x is the one a selection by repeated minimum
    // gives whose taken entry's place takes the list's last entry (stored
    // maps and their tables rely on it): the reference below.
    std::mt19937 random(11);
    for (int n : {1, 2, 3, 7, 64, 301})
        for (int spread : {1, 3, 40})
        {
            Pathfinder2 pf;
            std::uniform_int_distribution<int> coord(0, spread - 1);
            for (int i = 0; i < n; ++i)
            {
                Waypoint2 w;
                // z names the waypoint; x has many ties, 0 and -0 among them.
                const int x = coord(random);
                w.position = Vector(x == 0 && i % 2 ? -0.0f : float(x), 0, float(i));
                pf.AddWaypoint(w);
            }
            for (int i = 0; i < n; ++i)
                pf.AddConnection(i, (i * 7 + 3) % n);
            std::vector<int> remaining(static_cast<size_t>(n)), expected;
            for (int i = 0; i < n; ++i)
                remaining[size_t(i)] = i;
            while (!remaining.empty())
            {
                size_t best = 0;
                for (size_t r = 1; r < remaining.size(); ++r)
                    if (pf[remaining[r]].position.x < pf[remaining[best]].position.x)
                        best = r;
                expected.push_back(remaining[best]);
                remaining[best] = remaining.back();
                remaining.pop_back();
            }
            pf.SortWaypoints();
            std::vector<int> got;
            for (int i = 0; i < n; ++i)
                got.push_back(int(pf[i].position.z));
            ASSERT_EQ(expected, got) << n << " waypoints, x in 0.." << spread - 1;
            for (int i = 0; i < n; ++i)
            {
                ASSERT_EQ(1, pf.GetWaypointPaths(i));
                int to = 0;
                float length = 0;
                pf.GetWaypointPath(i, 0, to, length);
                EXPECT_EQ((got[size_t(i)] * 7 + 3) % n, int(pf[to].position.z)) << "connections follow";
            }
        }
}

TEST(Pathfinder2Graph, ColoursFromTheTweakTableClampToTheChannel)
{
    // Without a script host the built-in colours stand.
    Pathfinder2 pf;
    EXPECT_EQ(0x00FF00u, pf.selectedColor);
    EXPECT_EQ(0xFF0000u, pf.chosenSetColor);
    EXPECT_EQ(0x0000FFu, pf.setColors[1]);
}

TEST(Pathfinder2Search, LimitsSetsAndDisabledWaypointsBoundTheSearch)
{
    Pathfinder2 pf;
    Grid(pf, 3, 1);
    pf.AddConnection(0, 1);
    pf.AddConnection(1, 2);
    const int target = 2;
    WaypointPath2 path;
    EXPECT_EQ(2.0f, pf.GetShortestPath(0, &target, 1, &path, false, nullptr, FLT_MAX, -1));
    EXPECT_EQ((std::vector<int32_t>{2, 1, 0}), path.waypoints) << "target first, start last";
    path.waypoints.clear();
    path.maxConnection = 1.0f; // a connection exactly at the maximum is not used
    EXPECT_EQ(FLT_MAX, pf.GetShortestPath(0, &target, 1, &path, false, nullptr, FLT_MAX, -1));
    EXPECT_TRUE(path.waypoints.empty());
    pf[1].disabled = true;
    EXPECT_EQ(FLT_MAX, pf.GetShortestPath(0, &target, 1, nullptr, false, nullptr, FLT_MAX, -1));
    pf[1].disabled = false;
    pf[2].set = 1;
    EXPECT_EQ(FLT_MAX, pf.GetShortestPath(0, &target, 1, nullptr, false, nullptr, FLT_MAX, 0));
    const int self = 0;
    EXPECT_EQ(0.0f, pf.GetShortestPath(0, &self, 1, nullptr, false, nullptr, FLT_MAX, 0));
}

TEST(Pathfinder2Search, ASearchAfterOthersFindsWhatItFindsOnAFreshGraph)
{
    // The searches keep their records between calls: a search after many
    // others (found, not found, cut by the length limit, kept to one set)
    // gives what the same search gives on a copy that ran none.
    std::mt19937 random(5);
    Pathfinder2 pf;
    const int n = 150;
    std::uniform_real_distribution<float> coord(0.0f, 20.0f);
    for (int i = 0; i < n; ++i)
    {
        Waypoint2 w;
        w.position = Vector(coord(random), 0, coord(random));
        w.set = uint16_t(i % 3 == 0 ? 1 : 0);
        w.disabled = i % 17 == 5;
        pf.AddWaypoint(w);
    }
    std::uniform_int_distribution<int> any(0, n - 1);
    for (int e = 0; e < 4 * n; ++e)
        pf.AddConnection(any(random), any(random));
    struct Query
    {
        int from;
        std::vector<int> targets;
        float maxLength;
        int set;
    };
    std::vector<Query> queries;
    for (int q = 0; q < 60; ++q)
        queries.push_back({any(random), {any(random), any(random)}, q % 4 == 0 ? 3.0f : FLT_MAX,
                           q % 5 == 0 ? q % 2 : -1});
    for (const Query& q : queries)
    {
        WaypointPath2 used, fresh;
        const float a = pf.GetShortestPath(q.from, q.targets.data(), 2, &used, false, nullptr, q.maxLength, q.set);
        Pathfinder2 copy(pf);
        const float b = copy.GetShortestPath(q.from, q.targets.data(), 2, &fresh, false, nullptr, q.maxLength, q.set);
        EXPECT_EQ(b, a);
        EXPECT_EQ(fresh.waypoints, used.waypoints);
    }
}

TEST(Pathfinder2Search, APortalSearchAfterOthersFindsWhatItFindsOnAFreshGraph)
{
    // The portal search keeps its records and open list between calls too:
    // on a grid cut into 4 x 4 sets, searches found, not found and cut by
    // the length limit give what the same search gives on a copy that ran
    // none, chain and cost.
    Pathfinder2 pf;
    Grid(pf, 24, 24);
    std::vector<int> from, to;
    for (int i = 0; i < pf.WaypointCount(); ++i)
    {
        const int x = i % 24, z = i / 24;
        pf[i].set = uint16_t(z / 4 * 6 + x / 4);
        for (int dz = -1; dz <= 1; ++dz)
            for (int dx = -1; dx <= 1; ++dx)
                if ((dx || dz) && x + dx >= 0 && x + dx < 24 && z + dz >= 0 && z + dz < 24)
                {
                    from.push_back(i);
                    to.push_back(i + dz * 24 + dx);
                }
    }
    pf.MassAddConnection(from, to);
    pf.setCount = 36;
    pf.setEnabled.assign(36, true);
    pf.GenerateAutomaticStructures();
    ASSERT_GT(pf.portals.size(), 60u);
    std::mt19937 random(8);
    std::uniform_int_distribution<int> any(0, int(pf.portals.size()) - 1);
    int found = 0, cut = 0;
    for (int q = 0; q < 200; ++q)
    {
        const int from = any(random), to = any(random);
        const int set = q % 2 ? pf.portals[size_t(from)]->setA : pf.portals[size_t(from)]->setB;
        const float maxLength = q % 3 == 0 ? float(q % 7) : FLT_MAX;
        std::vector<int> used, fresh;
        const float a = pf.GetShortestPortalPath(from, to, used, set, maxLength);
        Pathfinder2 copy(pf);
        const float b = copy.GetShortestPortalPath(from, to, fresh, set, maxLength);
        EXPECT_EQ(b, a);
        EXPECT_EQ(fresh, used);
        found += !used.empty();
        cut += used.empty() && maxLength < FLT_MAX;
    }
    EXPECT_GT(found, 50);
    EXPECT_GT(cut, 5);
}

TEST(Pathfinder2Sets, RouteTablesPastTheirLimitsAreRefusedAndRoutesStayInsideSets)
{
    // A chain of waypoints in set 0, each joined to a leaf of its own set:
    // set 0 has as many portals as the chain has waypoints.
    auto hub = [](Pathfinder2& pf, int h) {
        for (int i = 0; i < h; ++i)
        {
            Waypoint2 w;
            w.position = Vector(float(i), 0, 0);
            pf.AddWaypoint(w);
            w.position = Vector(float(i), 0, 1);
            w.set = uint16_t(1 + i);
            pf.AddWaypoint(w);
        }
        for (int i = 0; i < h; ++i)
        {
            pf.AddConnection(2 * i, 2 * i + 1);
            pf.AddConnection(2 * i + 1, 2 * i);
            if (i)
            {
                pf.AddConnection(2 * i, 2 * i - 2);
                pf.AddConnection(2 * i - 2, 2 * i);
            }
        }
        pf.setCount = uint16_t(h + 1);
        pf.setEnabled.assign(size_t(h + 1), true);
    };
    const int most = Pathfinder2::kMaxPortalsPerSet;
    for (int h : {most, most + 1})
    {
        Pathfinder2 pf;
        hub(pf, h);
        WaypointGPath2 f;
        f.Init(&pf);
        const float across = pf.GetShortestPath(Vector(0, 0, 1), Vector(float(h - 1), 0, 1), f);
        if (h <= most)
        {
            EXPECT_FALSE(pf.automaticStructuresRefused);
            EXPECT_EQ(size_t(h), pf.portals.size());
            EXPECT_GE(across, float(h - 1)) << "along the chain";
            const std::vector<Vector> walk = Walk(f);
            ASSERT_FALSE(walk.empty());
            EXPECT_EQ(Vector(float(h - 1), 0, 1), walk.back());
            continue;
        }
        EXPECT_TRUE(pf.automaticStructuresRefused) << h << " portals in set 0";
        EXPECT_TRUE(pf.portals.empty());
        EXPECT_TRUE(pf.sets.empty());
        EXPECT_EQ(0.0f, across) << "no route across sets";
        EXPECT_EQ(1, f.Finished());
        // Inside the chain's set a route is still planned.
        EXPECT_EQ(float(h - 1), pf.GetShortestPath(Vector(0, 0, 0), Vector(float(h - 1), 0, 0), f));
        const std::vector<Vector> walk = Walk(f);
        ASSERT_FALSE(walk.empty());
        EXPECT_EQ(Vector(float(h - 1), 0, 0), walk.back());
        // A change to the graph lets the tables be tried again.
        const int chainEnd = pf.GetIndexOfWaypointClosestTo(Vector(float(h - 1), 0, 0), 0.1f);
        const int leafEnd = pf.GetIndexOfWaypointClosestTo(Vector(float(h - 1), 0, 1), 0.1f);
        ASSERT_GE(chainEnd, 0);
        ASSERT_GE(leafEnd, 0);
        pf.RemoveConnection(chainEnd, leafEnd);
        pf.RemoveConnection(leafEnd, chainEnd);
        EXPECT_FALSE(pf.automaticStructuresRefused);
        pf.GenerateAutomaticStructures();
        EXPECT_FALSE(pf.automaticStructuresRefused) << "one portal fewer is within the limit";
        EXPECT_EQ(size_t(most), pf.portals.size());
    }
}

// The probe walk maps, read from their file's bytes as a level's walk map
// is: the first route's work, as the graph counts it, stays within the two
// budgets and a few times the file's waypoints and connections (the sets'
// validation and the two-way links are linear), and a map whose tables
// would pass the build's budget has them refused with one warning.
TEST(Pathfinder2Sets, TheFirstRouteOnAnyReadableWalkMapIsBoundedWork)
{
    using walkmapprobe::Shape;
    struct Case
    {
        Shape shape;
        int64_t bytes;
        bool refused;
    };
    const Case cases[] = {
        {Shape::Unlinked, 600 << 10, false},   {Shape::UnlinkedSets, 600 << 10, false},
        {Shape::Hub, 600 << 10, false},        {Shape::PortalGrid, 80 << 10, false},
        {Shape::PortalRich, 80 << 10, false},  {Shape::Serpentine, 80 << 10, true},
        {Shape::PlanHeavy, 80 << 10, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.shape));
        std::vector<uint8_t> bytes;
        {
            Pathfinder2 made;
            walkmapprobe::Make(made, c.shape, c.bytes);
            bytes = walkmapprobe::Bytes(made);
        }
        Pathfinder2 pf;
        ASSERT_TRUE(walkmapprobe::Load(pf, bytes));
        const uint64_t linear = 64 * (uint64_t(pf.WaypointCount()) + uint64_t(pf.ConnectionTotal()) + 1);
        const uint64_t before = pf.WorkCount();
        const Vector from = pf[0].position, to = pf[pf.WaypointCount() - 1].position;
        RefusalLines lines;
        WaypointGPath2 f;
        f.Init(&pf);
        pf.GetShortestPath(from, to, f);
        const uint64_t work = pf.WorkCount() - before;
        EXPECT_LE(work, Pathfinder2::kMaxStructureSteps + Pathfinder2::kMaxRouteSteps + linear)
            << pf.WaypointCount() << " waypoints, " << pf.ConnectionTotal() << " connections";
        EXPECT_EQ(c.refused, pf.automaticStructuresRefused);
        EXPECT_EQ(c.refused ? 1u : 0u, lines.Get().size());
        if (c.refused)
        {
            EXPECT_TRUE(lines.Said("WARNING: Pathfinder2: the walk map's route tables are not built"))
                << lines.Get()[0];
        }
        // The way back is bounded too; refused tables are not built again
        // and the warning is not repeated (the way back may be the route
        // whose planning drops the tables).
        const uint64_t second = pf.WorkCount();
        pf.GetShortestPath(to, from, f);
        EXPECT_LE(pf.WorkCount() - second, Pathfinder2::kMaxRouteSteps + linear);
        EXPECT_EQ(pf.automaticStructuresRefused ? 1u : 0u, lines.Get().size());
    }
}

// Splitting sets takes each set's waypoints once: a file of waypoints
// without links, all in set 0, splits into every set number there is, in
// work linear in the file.
TEST(Pathfinder2Sets, ValidatingManySetsTakesEachWaypointOnce)
{
    for (walkmapprobe::Shape shape : {walkmapprobe::Shape::Unlinked, walkmapprobe::Shape::UnlinkedSets})
    {
        Pathfinder2 pf;
        walkmapprobe::Make(pf, shape, 20000 * 23);
        const uint64_t before = pf.WorkCount();
        pf.ValidateSets();
        EXPECT_EQ(Pathfinder2::kMaxSets, int(pf.setCount));
        EXPECT_LE(pf.WorkCount() - before, 8u * uint64_t(pf.WaypointCount()));
        // Every number is taken; once they all are, what is left stays in
        // the set it was in.
        std::vector<int> members(Pathfinder2::kMaxSets, 0);
        for (int w = 0; w < pf.WaypointCount(); ++w)
            ++members[pf[w].set];
        EXPECT_EQ(0, int(std::count(members.begin(), members.end(), 0)));
        if (shape == walkmapprobe::Shape::Unlinked)
        {
            EXPECT_EQ(pf.WaypointCount() - (Pathfinder2::kMaxSets - 1), members[0]);
        }
    }
}

// Stored tables are held to the limits of a build: a file whose tables
// give a set more portals than a build may, or more portals than a map
// may have, keeps its graph, and its tables are made again at the first
// route.
TEST(Pathfinder2File, StoredTablesPastTheBuildsLimitsAreMadeAgain)
{
    for (bool perSet : {true, false})
    {
        SCOPED_TRACE(perSet ? "portals of one set" : "portals of the map");
        Pathfinder2 pf;
        TwoSets(pf);
        pf.GenerateAutomaticStructures();
        ASSERT_TRUE(pf.automaticStructuresPresent);
        ASSERT_EQ(1u, pf.portals.size());
        // Within the limits the stored tables are taken as they are.
        Pathfinder2 kept;
        ASSERT_TRUE(walkmapprobe::Load(kept, walkmapprobe::Bytes(pf)));
        EXPECT_TRUE(kept.automaticStructuresPresent);
        const size_t many = perSet ? size_t(Pathfinder2::kMaxPortalsPerSet) + 1 : size_t(Pathfinder2::kMaxPortals) + 1;
        if (perSet)
        {
            pf.sets[0].portals.assign(many, 0);
            pf.sets[0].portalDistances.assign(many * many, 1.0f);
        }
        else
            while (pf.portals.size() < many)
                pf.portals.push_back(std::make_unique<Pathfinder2Portal>(*pf.portals[0]));
        Pathfinder2 read;
        ASSERT_TRUE(walkmapprobe::Load(read, walkmapprobe::Bytes(pf)));
        EXPECT_FALSE(read.automaticStructuresPresent);
        EXPECT_TRUE(read.portals.empty());
        EXPECT_EQ(18, read.WaypointCount());
        WaypointGPath2 f;
        f.Init(&read);
        const Vector from = read[0].position, to = read[17].position;
        EXPECT_GT(read.GetShortestPath(from, to, f), 0.0f);
        EXPECT_EQ(1u, read.portals.size()) << "made again from the graph";
    }
}

// A route whose planning across the tables would pass its budget drops
// them with one warning; routes then go on without them.
TEST(Pathfinder2Routes, APlanPastItsBudgetDropsTheTables)
{
    Pathfinder2 pf;
    // The corridor long enough that its 64 first legs pass the budget.
    walkmapprobe::Make(pf, walkmapprobe::Shape::PlanHeavy,
                       int64_t(Pathfinder2::kMaxRouteSteps / (3 * Pathfinder2::kMaxPortalsPerSet) + 4096) * 39);
    const Vector nearEnd = pf[0].position, goal = pf[pf.WaypointCount() - 1].position;
    const Vector farEnd = pf[pf.WaypointCount() - 2 - Pathfinder2::kMaxPortalsPerSet].position;
    pf.GenerateAutomaticStructures();
    ASSERT_TRUE(pf.automaticStructuresPresent) << "the tables are cheap to build";
    RefusalLines lines;
    WaypointGPath2 f;
    f.Init(&pf);
    const uint64_t before = pf.WorkCount();
    EXPECT_EQ(0.0f, pf.GetShortestPath(nearEnd, goal, f));
    EXPECT_LE(pf.WorkCount() - before, 2 * Pathfinder2::kMaxRouteSteps);
    EXPECT_TRUE(pf.automaticStructuresRefused);
    EXPECT_FALSE(pf.automaticStructuresPresent);
    EXPECT_TRUE(pf.portals.empty());
    ASSERT_EQ(1u, lines.Get().size());
    EXPECT_TRUE(lines.Said("to plan")) << lines.Get()[0];
    EXPECT_EQ(1, f.Finished());
    // Inside the corridor routes go on.
    EXPECT_GT(pf.GetShortestPath(nearEnd, farEnd, f), 0.0f);
    EXPECT_EQ(1u, lines.Get().size());
}

TEST(Pathfinder2Sets, PortalsSplitsAndGaps)
{
    {
        Pathfinder2 pf;
        Grid(pf, 3, 3);
        ConnectGrid(pf);
        pf.GenerateAutomaticStructures();
        EXPECT_EQ(1, pf.HowManySets());
        EXPECT_TRUE(pf.portals.empty()) << "one set gives no portals";
        EXPECT_TRUE(pf.sets[0].portalDistances.empty());
    }
    {
        Pathfinder2 pf;
        TwoSets(pf);
        pf.GenerateAutomaticStructures();
        ASSERT_EQ(1u, pf.portals.size());
        const Pathfinder2Portal& p = *pf.portals[0];
        EXPECT_EQ(0, p.setA);
        EXPECT_EQ(1, p.setB);
        const Vector a = pf[p.endA].position, b = pf[p.endB].position;
        EXPECT_EQ(Vector(2, 0, 1), a);
        EXPECT_EQ(Vector(4, 0, 1), b);
        EXPECT_EQ(Vector(3, 0, 1), p.centre);
        EXPECT_FLOAT_EQ(2.0f, p.width);
    }
    {
        // Set 0 in two parts: the part holding waypoint 0 keeps the number.
        Pathfinder2 pf;
        Grid(pf, 4, 1);
        for (auto [a, b] : {std::pair{0, 1}, {1, 0}, {2, 3}, {3, 2}})
            pf.AddConnection(a, b);
        pf.ValidateSets();
        EXPECT_EQ(2, pf.setCount);
        pf.SortWaypoints();
        EXPECT_EQ(0, pf[0].set);
        EXPECT_EQ(0, pf[1].set);
        EXPECT_EQ(1, pf[2].set);
        EXPECT_TRUE(pf.SetEnabled(1));
    }
    {
        // Sets 0 and 2 in use: set 2 fills the gap, its enable flag with it.
        Pathfinder2 pf;
        Grid(pf, 2, 1);
        pf[1].set = 2;
        pf.setEnabled = {true, true, false};
        pf.setCount = 3;
        pf.currentSet = 2;
        pf.ValidateSets();
        EXPECT_EQ(2, pf.setCount);
        EXPECT_EQ(1, pf[1].set);
        EXPECT_FALSE(pf.SetEnabled(1));
        EXPECT_EQ(1, pf.currentSet);
    }
}

TEST(Pathfinder2Sets, APortalGrowsItsSidesFromTheFrontOfTheStackAndTakesAWaypointPushedTwiceTwice)
{
    // Three waypoints of set 0 facing three of set 1, each side a triangle
    // of two-way links: a (0), p (1), q (2) and b (3), pb (4), qb (5), in
    // ascending x so that sorting keeps the indices. p and q lie farthest
    // apart.
    Pathfinder2 pf;
    const Vector at[] = {Vector(0, 0, 0), Vector(0.1f, 0, -1), Vector(0.2f, 0, 1),
                         Vector(1, 0, 0), Vector(1.1f, 0, -0.4f), Vector(1.2f, 0, 0.4f)};
    for (int i = 0; i < 6; ++i)
    {
        Waypoint2 w;
        w.position = at[i];
        w.set = uint16_t(i / 3);
        pf.AddWaypoint(w);
    }
    // Each block in this order: the first entry of a and b leads across.
    for (auto [a, b] : {std::pair{0, 3}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {1, 4}, {2, 0}, {2, 1}, {2, 5},
                        {3, 0}, {3, 4}, {3, 5}, {4, 3}, {4, 5}, {4, 1}, {5, 3}, {5, 4}, {5, 2}})
        pf.AddConnection(a, b);
    pf.setCount = 2;
    pf.setEnabled.assign(2, true);
    pf.GenerateAutomaticStructures();
    ASSERT_EQ(1u, pf.portals.size());
    const Pathfinder2Portal& portal = *pf.portals[0];
    // From a: p and q go on the stack, q takes a's place and is taken next;
    // it pushes p again, which is not on the side yet, so p comes twice.
    EXPECT_EQ((std::vector<int32_t>{0, 2, 1, 1, 3, 5, 4, 4}), portal.waypoints);
    EXPECT_EQ(2, portal.endA) << "the farthest pair in list order: q before p";
    EXPECT_EQ(1, portal.endB);
    EXPECT_EQ((at[1] + at[2]) * 0.5f, portal.centre);

    // The tables read back as they were stored, whatever the order of a
    // portal's waypoints: this one's, and one stored in another order.
    for (bool reordered : {false, true})
    {
        SCOPED_TRACE(reordered ? "stored in another order" : "as built");
        if (reordered)
        {
            std::reverse(pf.portals[0]->waypoints.begin(), pf.portals[0]->waypoints.end());
            std::swap(pf.portals[0]->endA, pf.portals[0]->endB);
        }
        const std::vector<int32_t> stored = pf.portals[0]->waypoints;
        const std::vector<uint8_t> bytes = Bytes(pf);
        Pathfinder2 loaded;
        ASSERT_TRUE(Load(loaded, bytes, bytes.size()));
        ASSERT_TRUE(loaded.automaticStructuresPresent);
        ASSERT_EQ(1u, loaded.portals.size());
        EXPECT_EQ(stored, loaded.portals[0]->waypoints);
        EXPECT_EQ(pf.portals[0]->endA, loaded.portals[0]->endA);
        EXPECT_EQ(pf.portals[0]->endB, loaded.portals[0]->endB);
        EXPECT_EQ(bytes, Bytes(loaded));
    }
}

TEST(Pathfinder2Sets, ReverseLinksAreAddedInTheOrderOfTheSelectionByRepeatedMinimum)
{
    // One-way links 0 -> 2, 1 -> 2 and 3 -> 1: the reverse pairs (2, 0),
    // (2, 1), (1, 3). Selecting the smallest from exchanges (1, 3) with
    // (2, 0), so 2's new block is 1 then 0.
    Pathfinder2 pf;
    Grid(pf, 4, 1);
    for (auto [a, b] : {std::pair{0, 2}, {1, 2}, {3, 1}})
        pf.AddConnection(a, b);
    pf.AssertTwoWayPaths();
    auto block = [&](int w) {
        std::vector<int> targets;
        for (int k = 0; k < pf.GetWaypointPaths(w); ++k)
        {
            int t;
            float length;
            pf.GetWaypointPath(w, k, t, length);
            targets.push_back(t);
        }
        return targets;
    };
    EXPECT_EQ((std::vector<int>{1, 0}), block(2));
    EXPECT_EQ((std::vector<int>{2, 3}), block(1));
    EXPECT_EQ((std::vector<int>{2}), block(0));
    EXPECT_EQ((std::vector<int>{1}), block(3));
    // Every link two-way already: nothing is added.
    const int total = pf.ConnectionTotal();
    pf.AssertTwoWayPaths();
    EXPECT_EQ(total, pf.ConnectionTotal());
}

TEST(Pathfinder2Routes, SameSetAndAcrossAPortal)
{
    Pathfinder2 pf;
    TwoSets(pf);
    WaypointGPath2 f;
    f.Init(&pf);
    // Coinciding points: 0 and finished.
    EXPECT_EQ(0.0f, pf.GetShortestPath(Vector(1, 0, 1), Vector(1, 0, 1.00001f), f));
    EXPECT_EQ(1, f.Finished());
    // Inside one set: the start waypoint is not among the points.
    EXPECT_GT(pf.GetShortestPath(Vector(0, 0, 0), Vector(2, 0, 2), f), 0.0f);
    std::vector<Vector> walk = Walk(f);
    ASSERT_FALSE(walk.empty());
    EXPECT_NE(Vector(0, 0, 0), walk.front());
    EXPECT_EQ(Vector(2, 0, 2), walk.back());
    // Across the portal to the far corner of the second set.
    const float length = pf.GetShortestPath(Vector(0, 0, 2), Vector(6, 0, 0), f);
    EXPECT_GT(length, 4.8f) << "the legs in the two sets";
    walk = Walk(f);
    ASSERT_FALSE(walk.empty());
    EXPECT_EQ(Vector(6, 0, 0), walk.back());
    bool crossed = false;
    for (const Vector& p : walk)
        crossed = crossed || p == Vector(2, 0, 1);
    EXPECT_TRUE(crossed) << "through the portal's waypoint";
    for (size_t i = 1; i < walk.size(); ++i)
        EXPECT_NE(walk[i - 1], walk[i]) << "equal consecutive points come once";
}

TEST(Pathfinder2Routes, LimitsAndTheWalkerOnTheLineToTheSecondPoint)
{
    // Five waypoints 20 apart along x, the last two in set 1.
    Pathfinder2 pf;
    Grid(pf, 5, 1, 20.0f);
    pf[3].set = pf[4].set = 1;
    pf.setCount = 2;
    pf.setEnabled.assign(2, true);
    for (int i = 0; i + 1 < 5; ++i)
    {
        pf.AddConnection(i, i + 1);
        pf.AddConnection(i + 1, i);
    }
    WaypointGPath2 f;
    f.Init(&pf);
    f.SetMoveConstraints(0, 10);
    EXPECT_EQ(0.0f, pf.GetShortestPath(Vector(0, 0, 0), Vector(80, 0, 0), f)) << "every connection longer than 10";
    EXPECT_EQ(1, f.Finished());
    f.SetMoveConstraints(0, 1000);
    // On the line from the first waypoint to the second: the first is
    // skipped.
    EXPECT_GT(pf.GetShortestPath(Vector(5, 0, 0.05f), Vector(80, 0, 0), f), 0.0f);
    Vector p;
    ASSERT_TRUE(f.PeekPos(0, p));
    EXPECT_EQ(Vector(20, 0, 0), p);
    // Off the line the walker goes to the first.
    EXPECT_GT(pf.GetShortestPath(Vector(5, 0, 3), Vector(80, 0, 0), f), 0.0f);
    ASSERT_TRUE(f.PeekPos(0, p));
    EXPECT_EQ(Vector(0, 0, 0), p);
    EXPECT_EQ(Vector(80, 0, 0), Walk(f).back());
    // Standing on the first waypoint, with the goal the second: the goal is
    // handed out.
    EXPECT_EQ(0.0f, pf.GetShortestPath(Vector(40, 0, 0), Vector(60, 0, 0), f)) << "the legs in both sets are empty";
    ASSERT_TRUE(f.PeekPos(0, p));
    EXPECT_EQ(Vector(60, 0, 0), p);
}

TEST(Pathfinder2Routes, AFollowerWithoutAWayIntoTheNextSetStaysFinished)
{
    Pathfinder2 pf;
    TwoSets(pf);
    WaypointGPath2 f;
    f.Init(&pf);
    ASSERT_GT(pf.GetShortestPath(Vector(0, 0, 1), Vector(6, 0, 1), f), 0.0f);
    ASSERT_EQ(1, f.PortalsLeft());
    // The portal loses its waypoints of the goal's set: no entry there.
    Pathfinder2Portal& portal = *pf.portals[0];
    portal.waypoints.erase(std::remove_if(portal.waypoints.begin(), portal.waypoints.end(),
                                          [&](int w) { return pf[w].set == 1; }),
                           portal.waypoints.end());
    // Looking ahead past the portal: the points of the first set already
    // taken stay, and so does the length; the last of them is what the
    // failed peek gives.
    const float length = f.Length();
    Vector last;
    EXPECT_EQ(0, f.PeekPos(10, last));
    EXPECT_EQ(Vector(2, 0, 1), last);
    EXPECT_EQ(length, f.Length());
    EXPECT_EQ(0, f.PortalsLeft());
    EXPECT_EQ(0, f.Finished());
    const std::vector<Vector> walked = Walk(f);
    ASSERT_FALSE(walked.empty());
    EXPECT_EQ(Vector(2, 0, 1), walked.back());
    EXPECT_EQ(1, f.Finished());
    EXPECT_EQ(1, f.Finished()) << "a later call does not walk on";
}

TEST(Pathfinder2Routes, EditingTheGraphEmptiesFollowersPlannedBefore)
{
    Pathfinder2 pf;
    Grid(pf, 3, 3);
    ConnectGrid(pf);
    WaypointGPath2 f;
    f.Init(&pf);
    ASSERT_GT(pf.GetShortestPath(Vector(0, 0, 0), Vector(2, 0, 2), f), 0.0f);
    pf.RemoveWaypoint(8);
    EXPECT_EQ(1, f.Finished());
}

TEST(Pathfinder2File, GridSizesScaleAndCuts)
{
    Pathfinder2 pf;
    Grid(pf, 3, 3);
    ConnectGrid(pf);
    ASSERT_EQ(40, pf.ConnectionTotal());
    std::vector<uint8_t> plain = Bytes(pf);
    EXPECT_EQ(536u, plain.size());
    EXPECT_EQ(0, plain.back());
    std::vector<uint8_t> generated = Bytes(pf, 1.0f, true);
    EXPECT_EQ(588u, generated.size());

    Pathfinder2 loaded;
    ASSERT_TRUE(Load(loaded, generated, generated.size()));
    EXPECT_TRUE(loaded.automaticStructuresPresent);
    EXPECT_EQ(9, loaded.WaypointCount());
    EXPECT_EQ(40, loaded.ConnectionTotal());
    EXPECT_EQ(generated, Bytes(loaded));
    ASSERT_TRUE(Load(loaded, generated, generated.size(), true));
    EXPECT_FALSE(loaded.automaticStructuresPresent) << "ignoring the stored structures";

    // Scale 2: positions and lengths double; centres, widths and matrices
    // stay.
    Pathfinder2 two;
    TwoSets(two);
    std::vector<uint8_t> one = Bytes(two, 1.0f, true), doubled = Bytes(two, 2.0f, true);
    ASSERT_EQ(one.size(), doubled.size());
    const int n = two.WaypointCount(), c = two.ConnectionTotal();
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(2 * F32(one, 4 + 23 * i), F32(doubled, 4 + 23 * i));
    const size_t lengths = 8 + 23 * size_t(n);
    for (int k = 0; k < c; ++k)
        EXPECT_EQ(2 * F32(one, lengths + 4 * k), F32(doubled, lengths + 4 * k));
    const size_t structures = lengths + 8 * size_t(c) + 1;
    EXPECT_TRUE(std::equal(one.begin() + long(structures), one.end(), doubled.begin() + long(structures)));

    // Cut inside a matrix: false; elsewhere in the structures: true.
    ASSERT_EQ(2, I32(one, structures));
    size_t at = structures + 4;
    const int32_t w0 = I32(one, at);
    at += 4 + 4 * size_t(w0);
    ASSERT_EQ(1, I32(one, at));
    const size_t matrix = at + 4 + 4;
    Pathfinder2 cut;
    EXPECT_FALSE(Load(cut, one, matrix + 2));
    EXPECT_EQ(n, cut.WaypointCount()) << "the graph stays";
    EXPECT_FALSE(cut.automaticStructuresPresent);
    EXPECT_TRUE(Load(cut, one, matrix - 2));
    EXPECT_FALSE(cut.automaticStructuresPresent);
    EXPECT_TRUE(Load(cut, one, one.size() - 3));
    EXPECT_FALSE(cut.automaticStructuresPresent);
}

TEST(Pathfinder2File, BrokenGraphsAreRefusedWhole)
{
    Pathfinder2 pf;
    Grid(pf, 3, 3);
    ConnectGrid(pf);
    const std::vector<uint8_t> good = Bytes(pf);
    const size_t targets = 8 + 23 * 9 + 4 * 40;
    struct Case
    {
        const char* what;
        size_t at;
        int32_t value;
    } const cases[] = {
        {"waypoint count past the bytes", 0, 1000},
        {"negative waypoint count", 0, -1},
        {"connection count past the bytes", 4 + 23 * 9, 41},
        {"a block that does not start where the last ended", 4 + 23 * 1 + 15, 7},
        {"a block count past the total", 4 + 23 * 8 + 19, 9},
        {"a target past the waypoints", targets, 9},
        {"a negative target", targets + 4, -1},
    };
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + c.at, &c.value, 4);
        Pathfinder2 loaded;
        EXPECT_FALSE(Load(loaded, bad, bad.size())) << c.what;
        EXPECT_EQ(0, loaded.WaypointCount()) << c.what;
        EXPECT_EQ(0, loaded.ConnectionTotal()) << c.what;
    }
    std::vector<uint8_t> negative = good;
    const float minus = -1.0f;
    std::memcpy(negative.data() + 8 + 23 * 9, &minus, 4);
    Pathfinder2 loaded;
    EXPECT_FALSE(Load(loaded, negative, negative.size())) << "a negative length";
    EXPECT_FALSE(Load(loaded, good, 30)) << "cut inside the waypoints";
}

TEST(Pathfinder2File, MergeNumbersSetsAboveAndRefusesPastTheLastSet)
{
    Pathfinder2 source;
    TwoSets(source);
    const std::vector<uint8_t> bytes = Bytes(source);
    auto merge = [&](Pathfinder2& into) {
        void* block = std::malloc(bytes.size());
        std::memcpy(block, bytes.data(), bytes.size());
        GMemFile f;
        f.OpenBlock(block, int32_t(bytes.size()), int32_t(bytes.size()), true);
        const bool ok = into.MergeContents(&f, 1.0f);
        f.Close();
        return ok;
    };
    Pathfinder2 pf;
    ASSERT_TRUE(merge(pf));
    EXPECT_EQ(18, pf.WaypointCount());
    EXPECT_TRUE(pf[0].selected);
    ASSERT_TRUE(merge(pf));
    EXPECT_EQ(36, pf.WaypointCount());
    EXPECT_EQ(2, pf[18].set);
    EXPECT_EQ(3, pf[35].set);
    EXPECT_EQ(4, pf.setCount);
    EXPECT_EQ(pf.ConnectionTotal(), 2 * source.ConnectionTotal());
    EXPECT_EQ(18 + source.connectionTargets[0], pf.connectionTargets[size_t(source.ConnectionTotal())]);

    Pathfinder2 full;
    Waypoint2 w;
    w.set = 4095;
    full.AddWaypoint(w);
    EXPECT_FALSE(merge(full)) << "set numbers would pass 4095";
    EXPECT_EQ(1, full.WaypointCount());
}

TEST(Pathfinder2File, ImportedZoneSetsSharingAPositionGiveOneWaypoint)
{
    World world;
    navtest::AddZones(world, 2);
    Pathfinder& old = world.pathfinder;
    old.EnsureZoneSets();
    old.GetWaypointsInZone(0)->AddWaypoint(Waypoint(1, 0, 5));
    old.GetWaypointsInZone(0)->AddWaypoint(Waypoint(10, 0, 5));
    navtest::ConnectAll(*old.GetWaypointsInZone(0), 20.0f);
    old.GetWaypointsInZone(1)->AddWaypoint(Waypoint(10, 0, 5));
    old.GetWaypointsInZone(1)->AddWaypoint(Waypoint(19, 0, 5));
    navtest::ConnectAll(*old.GetWaypointsInZone(1), 20.0f);
    Pathfinder2 pf;
    pf.ImportFromOldPathfinder(old);
    ASSERT_EQ(3, pf.WaypointCount());
    const int shared = pf.GetWaypointByPosition(Vector(10, 0, 5));
    ASSERT_GE(shared, 0);
    EXPECT_EQ(pf[pf.GetWaypointByPosition(Vector(1, 0, 5))].set, pf[shared].set) << "in the first set";
    // Two-way, and the far waypoint reached through the shared one.
    EXPECT_EQ(4, pf.ConnectionTotal());
    // The goal's waypoint is the portal's own: the walk still ends there.
    WaypointGPath2 f;
    f.Init(&pf);
    EXPECT_GT(pf.GetShortestPath(Vector(1, 0, 5), Vector(19, 0, 5), f), 0.0f);
    std::vector<Vector> walk = Walk(f);
    ASSERT_FALSE(walk.empty());
    EXPECT_EQ(Vector(19, 0, 5), walk.back());
    old.ClearContents();
}

TEST(Pathfinder2SaveBlock, SlotsFreeSlotsAndRefusedBlocks)
{
    Pathfinder2 pf;
    Grid(pf, 3, 3);
    ConnectGrid(pf);
    auto* a = new WaypointGPath2;
    a->Init(&pf);
    auto* b = new WaypointGPath2;
    b->Init(&pf);
    auto* c = new WaypointGPath2;
    c->Init(&pf);
    EXPECT_EQ(0, pf.RegisterFollower(a));
    EXPECT_EQ(1, pf.RegisterFollower(b));
    EXPECT_EQ(2, pf.RegisterFollower(c));
    pf.GetShortestPath(Vector(0, 0, 0), Vector(2, 0, 2), *a);
    Vector next;
    ASSERT_TRUE(a->PeekPos(0, next));
    ASSERT_NE(Vector(2, 0, 2), next);
    EXPECT_TRUE(pf.ReleaseFollower(1));
    EXPECT_FALSE(pf.ReleaseFollower(1)) << "a free slot releases nothing";
    EXPECT_FALSE(pf.ReleaseFollower(7));

    GMemFile out;
    out.OpenBlock(std::malloc(16), 0, 16, true);
    ASSERT_TRUE(pf.SavePathfinding(&out));
    const uint8_t* p = static_cast<const uint8_t*>(out.GetPtr());
    std::vector<uint8_t> block(p, p + out.GetSize());
    out.Close();
    ASSERT_EQ(59u, block.size());
    EXPECT_EQ(0x44, block[5]);
    EXPECT_EQ(0x5E, block[6]);

    auto load = [&](Pathfinder2& into, const std::vector<uint8_t>& bytes) {
        void* data = std::malloc(bytes.size() + 1);
        std::memcpy(data, bytes.data(), bytes.size());
        GMemFile f;
        f.OpenBlock(data, int32_t(bytes.size()), int32_t(bytes.size() + 1), true);
        const bool ok = into.LoadPathfinding(&f);
        f.Close();
        return ok;
    };
    // Loading over followers replaces them (the old ones are destroyed).
    ASSERT_TRUE(load(pf, block));
    ASSERT_EQ(3u, pf.followers.size());
    EXPECT_EQ(std::vector<int>{1}, pf.freeFollowerSlots);
    ASSERT_NE(nullptr, pf.FollowerAt(0));
    EXPECT_EQ(nullptr, pf.FollowerAt(1));
    EXPECT_EQ(0, pf.FollowerAt(0)->Finished()) << "the restored follower walks on";
    Vector restored;
    ASSERT_TRUE(pf.FollowerAt(0)->PeekPos(0, restored));
    EXPECT_EQ(next, restored) << "from the point it was heading for";
    EXPECT_EQ(Vector(2, 0, 2), Walk(*pf.FollowerAt(0)).back());
    EXPECT_EQ(0.0f, pf.FollowerAt(0)->MinConnection());
    EXPECT_EQ(1000.0f, pf.FollowerAt(0)->MaxConnection());
    EXPECT_EQ(1, pf.RegisterFollower(new WaypointGPath2)) << "the free slot is reused first";

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> shortRecord(block.begin(), block.end() - 1);
    std::vector<uint8_t> badMagic = block;
    badMagic[5] = 0;
    std::vector<uint8_t> tooMany(4 + 4097, 0);
    tooMany[0] = 0x01; // 4097 free slots
    tooMany[1] = 0x10;
    std::vector<uint8_t> nan = block;
    const float notANumber = NAN;
    std::memcpy(nan.data() + 7, &notANumber, 4);
    std::vector<uint8_t> presence = block;
    presence[4] = 2;
    for (const Case& c : {Case{"a short block", shortRecord}, Case{"another magic", badMagic},
                          Case{"more slots than the bytes", tooMany}, Case{"a point not a number", nan},
                          Case{"a presence byte of 2", presence}})
    {
        Pathfinder2 other;
        EXPECT_FALSE(load(other, c.bytes)) << c.what;
    }
}

TEST(Pathfinder2Editing, ConnectTogglesAndMergeFoldsAGroup)
{
    Pathfinder2 pf;
    Grid(pf, 2, 1);
    pf.Select_All(true);
    pf.Selected_Connect();
    EXPECT_EQ(4, pf.ConnectionTotal()) << "each to the other and to itself";
    pf.Selected_Connect();
    EXPECT_EQ(0, pf.ConnectionTotal()) << "applied again it removes all four";

    Pathfinder2 row;
    Grid(row, 5, 1);
    for (int i = 0; i + 1 < 5; ++i)
    {
        row.AddConnection(i, i + 1);
        row.AddConnection(i + 1, i);
    }
    for (int i = 1; i <= 3; ++i)
        row[i].selected = true;
    row.MergeWaypointsBelowDistance(1.5f);
    ASSERT_EQ(3, row.WaypointCount());
    EXPECT_EQ(Vector(2, 0, 0), row[1].position);
    EXPECT_TRUE(row[1].selected);
    EXPECT_TRUE(row.Connected(1, 0));
    EXPECT_TRUE(row.Connected(1, 2));
    EXPECT_TRUE(row.Connected(0, 1));
    EXPECT_FLOAT_EQ(2.0f, row.connectionLengths[size_t(row[0].firstConnection)]);

    Pathfinder2 undo;
    Grid(undo, 2, 1);
    undo.Select_All(true);
    undo.Selected_Displace(Vector(1, 0, 0));
    undo.Selected_Displace(Vector(1, 0, 0));
    undo.ApplyUndo();
    EXPECT_EQ(Vector(0, 0, 0), undo[0].position);
    EXPECT_EQ(Vector(1, 0, 0), undo[1].position);

    undo.viewLimits = 1450;
    undo.ChangeViewLimits(true);
    EXPECT_EQ(1500.0f, undo.viewLimits);
    undo.viewLimits = 1.05f;
    undo.ChangeViewLimits(false);
    EXPECT_EQ(1.0f, undo.viewLimits);
}

TEST(Pathfinder2Editing, ConnectionsThroughAWallOrPastItsEdgeAreRemovedBothWays)
{
    // A wall in the plane x = 5 from z = 0 to z = 4, 4 high.
    World world;
    WorldMesh wall;
    for (const Vector& p : {Vector(5, 0, 0), Vector(5, 4, 0), Vector(5, 4, 4), Vector(5, 0, 4)})
    {
        MeshVertex v{};
        v.pos = p;
        wall.vertices.Add(v);
    }
    for (uint16_t k : {0, 1, 2, 0, 2, 3})
        wall.indices.Add(k);
    world.meshes.Add(&wall);

    // 0-1 crosses the wall; 2-3 passes 0.2 beyond its edge (z = 4.2), so
    // only the segment moved by -offset along z meets it; 4-5 passes well
    // clear; 6 is not selected, so 0-6 stays although it crosses the wall.
    Pathfinder2 pf;
    for (const Vector& p : {Vector(2, 1, 2), Vector(8, 1, 2), Vector(2, 1, 4.2f), Vector(8, 1, 4.2f),
                            Vector(2, 1, 9), Vector(8, 1, 9), Vector(8, 1, 1)})
    {
        Waypoint2 w;
        w.position = p;
        pf.AddWaypoint(w);
    }
    for (auto [a, b] : {std::pair{0, 1}, {1, 0}, {2, 3}, {4, 5}, {5, 4}, {0, 6}, {6, 0}})
        pf.AddConnection(a, b);
    for (int i = 0; i < 6; ++i)
        pf.Select(i, true);

    Pathfinder2 narrow = pf;
    narrow.Selected_RemoveConnectionsCollidingWithGeometry(0.1f, world);
    EXPECT_FALSE(narrow.Connected(0, 1) || narrow.Connected(1, 0));
    EXPECT_TRUE(narrow.Connected(2, 3)) << "0.1 aside does not reach the wall's edge";

    pf.Selected_RemoveConnectionsCollidingWithGeometry(0.3f, world);
    EXPECT_FALSE(pf.Connected(0, 1) || pf.Connected(1, 0));
    EXPECT_FALSE(pf.Connected(2, 3)) << "moved 0.3 towards the wall, the segment meets it";
    EXPECT_TRUE(pf.Connected(4, 5) && pf.Connected(5, 4));
    EXPECT_TRUE(pf.Connected(0, 6) && pf.Connected(6, 0)) << "waypoint 6 is not selected";
    EXPECT_EQ(4, pf.ConnectionTotal());

    world.meshes.Clear();
}
