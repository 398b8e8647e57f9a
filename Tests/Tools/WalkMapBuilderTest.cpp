// The sample level's walk map as the walk-map builder makes it: the same
// bytes on every run, the zones' floors and the doorway's node, and a path
// from the hall through the doorway into the yard.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Navigation/Pathfinder.h"
#include "Navigation/Pathfinder2.h"
#include "Navigation/WaypointGPath.h"
#include "Navigation/WaypointGPath2.h"
#include "System/VyxSystem.h"
#include "Tools/LevelBuilder/LevelBuilder.h"
#include "Tools/WalkMapBuilder/WalkMapBuilder.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace fs = std::filesystem;

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Inside the ladder's volume in front of its board (the level's
// zone_ladder_east, x 29 to 31, y 0 to 5.5, z 7.5 to 9).
bool OnTheLadder(const Vector& p)
{
    return p.x >= 29 && p.x <= 31 && p.y >= 0 && p.y <= 5.5f && p.z >= 7.5f && p.z <= 9;
}

int32_t I32(const std::string& bytes, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

class SampleWalkMap : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ghwalkXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        temp = std::string(pattern) + "/";
        std::vector<LevelBuilder::Item> items;
        std::string error;
        const std::string text = ReadText(GH_TEST_SOURCE_DIR "/../Tools/LevelBuilder/Levels/DM_Sacred.level");
        ASSERT_TRUE(LevelBuilder::Parse(text, items, error)) << error;
        miw = temp + "DM_Sacred.miw";
        dat = temp + "DM_Sacred.dat";
        ASSERT_TRUE(LevelBuilder::Build(items, miw, dat, error)) << error;
        GEngine = new VyxSystem;
    }

    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine;
        GEngine = nullptr;
        std::error_code ec;
        fs::remove_all(temp, ec);
    }

    World* NewWorld()
    {
        delete GEngine->world;
        GEngine->world = new World;
        EXPECT_TRUE(WalkMapBuilder::LoadLevel(*GEngine->world, miw.c_str(), dat.c_str()));
        return GEngine->world;
    }

    // Builds the walk map into a fresh world and writes both files.
    void BuildInto(const std::string& wpm, const std::string& flm)
    {
        World* w = NewWorld();
        WalkMapBuilder::Build(*w);
        ASSERT_EQ(1, w->SaveWaypoints(wpm.c_str(), 1.0f));
        ASSERT_EQ(1, w->SaveFloors(flm.c_str(), 1.0f));
    }

    std::string temp, miw, dat;
};
} // namespace

TEST_F(SampleWalkMap, BuildsTheSameBytesEveryRun)
{
    BuildInto(temp + "a.wpm", temp + "a.flm");
    BuildInto(temp + "b.wpm", temp + "b.flm");
    const std::string a = ReadText(temp + "a.wpm"), flm = ReadText(temp + "a.flm");
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, ReadText(temp + "b.wpm"));
    EXPECT_EQ(flm, ReadText(temp + "b.flm"));

    // Header: the named layout, Z = 4 (the hall, the yard and the two
    // spawn zones), Q = 1; the node's name follows the zones' names.
    ASSERT_GT(a.size(), 16u);
    EXPECT_EQ(-1, I32(a, 0));
    EXPECT_EQ(-1, I32(a, 4));
    EXPECT_EQ(4, I32(a, 8));
    EXPECT_EQ(1, I32(a, 12));
    size_t at = 16;
    for (int i = 0; i < 4; ++i)
        at += 4 + size_t(I32(a, at));
    EXPECT_EQ(17, I32(a, at));
    EXPECT_STREQ("portal_hall_yard", a.c_str() + at + 4);
    // The floor file: -1, N, names of length + 2.
    ASSERT_GT(flm.size(), 12u);
    EXPECT_EQ(-1, I32(flm, 0));
    EXPECT_EQ(4, I32(flm, 4));
}

TEST_F(SampleWalkMap, LoadsAndLeadsFromTheHallIntoTheYard)
{
    BuildInto(temp + "m.wpm", temp + "m.flm");
    World* w = NewWorld();
    Pathfinder& pf = w->pathfinder;
    ASSERT_EQ(1, w->LoadWaypoints((temp + "m.wpm").c_str(), 1.0f, false));
    ASSERT_EQ(1, w->LoadFloors((temp + "m.flm").c_str(), 1.0f));
    EXPECT_EQ(1, pf.TestStructuresCorectness());
    ASSERT_EQ(4, pf.ZoneSetCount());
    ASSERT_EQ(1, pf.HowMany());
    const PathfinderPortalNode& node = *pf.GetNodeForPortal(0);
    EXPECT_FALSE(node.wide);

    int hall = -1, yard = -1;
    for (int z = 0; z < w->zones.Size(); ++z)
    {
        if (w->zones[z]->GetName() == String("zone_hall"))
            hall = z;
        if (w->zones[z]->GetName() == String("zone_yard"))
            yard = z;
    }
    ASSERT_GE(hall, 0);
    ASSERT_GE(yard, 0);
    for (int z : {hall, yard})
    {
        const WaypointSet& set = *pf.GetWaypointsInZone(z);
        ASSERT_EQ(1, set.HowManyPortals());
        EXPECT_EQ(FLT_MAX, set.PortalDistance(0, 0));
        // The floor's top: one floor of area 512 reaches both zones.
        ASSERT_EQ(1, set.HasFloors());
        bool top = false;
        for (const PathfinderFloor& f : set.GetFloorSet()->floors)
            top = top || f.GetArea() == 512.0f;
        EXPECT_TRUE(top) << z;
    }

    WaypointGPath path;
    path.Init(&pf, GAStarDistanceHeuristic, 0);
    const float length = pf.GetShortestPath(Vector(3, 0, 12), Vector(21, 0, 13), GAStarDistanceHeuristic, path, 0);
    ASSERT_GT(length, 0.0f);
    ASSERT_LT(length, FLT_MAX);
    // Walk it: every point crosses from the hall into the yard through the
    // doorway (x = 16, z between 6 and 10) and the last one is the goal.
    Vector p, last(3, 0, 12);
    bool throughDoor = false;
    for (int guard = 0; guard < 100 && path.PeekPos(0, p); ++guard)
    {
        if ((last.x < 16) != (p.x < 16))
        {
            const float t = (16 - last.x) / (p.x - last.x);
            const float z = last.z + t * (p.z - last.z);
            throughDoor = z > 6 && z < 10;
        }
        last = p;
        path.Step();
    }
    EXPECT_TRUE(throughDoor);
    EXPECT_LT((last - Vector(21, 0, 13)).Length(), 1.0f);
}

TEST_F(SampleWalkMap, TheSecondGenerationLeadsFromTheHallThroughTheDoorway)
{
    // Built twice: the same bytes.
    std::string wps[2], fls[2];
    for (int run = 0; run < 2; ++run)
    {
        World* w = NewWorld();
        WalkMapBuilder::Build(*w);
        const std::string base = temp + "g" + std::to_string(run);
        ASSERT_TRUE(WalkMapBuilder::SaveSecondGeneration(*w, (base + ".wps").c_str(), (base + ".fls").c_str()));
        wps[run] = ReadText(base + ".wps");
        fls[run] = ReadText(base + ".fls");
    }
    EXPECT_EQ(wps[0], wps[1]);
    EXPECT_EQ(fls[0], fls[1]);

    World* w = NewWorld();
    Pathfinder2& pf = w->pathfinder2;
    ASSERT_TRUE(pf.LoadContents((temp + "g0.wps").c_str(), 1.0f, false));
    ASSERT_TRUE(pf.LoadFloors((temp + "g0.fls").c_str(), 1.0f));
    EXPECT_TRUE(pf.automaticStructuresPresent) << "saved with its sets and portals";
    EXPECT_GT(pf.floors.Count(), 0);
    EXPECT_GE(pf.setCount, 2);
    EXPECT_FALSE(pf.portals.empty());

    WaypointGPath2 path;
    path.Init(&pf);
    const float length = pf.GetShortestPath(Vector(3, 0, 12), Vector(21, 0, 13), path);
    ASSERT_GT(length, 0.0f);
    Vector p, last(3, 0, 12);
    bool throughDoor = false;
    for (int guard = 0; guard < 100 && path.PeekPos(0, p); ++guard)
    {
        if ((last.x < 16) != (p.x < 16))
        {
            const float t = (16 - last.x) / (p.x - last.x);
            const float z = last.z + t * (p.z - last.z);
            throughDoor = z > 6 && z < 10;
        }
        last = p;
        path.Step();
    }
    EXPECT_TRUE(throughDoor);
    EXPECT_LT((last - Vector(21, 0, 13)).Length(), 1.0f);
}

// A route planned from beside the wall between the hall and the yard (where
// a walker stopped by the wall plans again) starts on its own side: its
// first leg does not pass the wall (x 16 to 16.5) outside the doorway (z 6
// to 10). A grid point in the wall itself once joined the zones through it,
// and a walker pressed against the wall planned the same leg into it for
// ever.
TEST_F(SampleWalkMap, RoutesFromBesideTheDoorwayWallStartOnTheirOwnSide)
{
    World* w = NewWorld();
    WalkMapBuilder::Build(*w);
    ASSERT_TRUE(WalkMapBuilder::SaveSecondGeneration(*w, (temp + "d.wps").c_str(), (temp + "d.fls").c_str()));
    w = NewWorld();
    Pathfinder2& pf = w->pathfinder2;
    ASSERT_TRUE(pf.LoadContents((temp + "d.wps").c_str(), 1.0f, false));
    ASSERT_TRUE(pf.LoadFloors((temp + "d.fls").c_str(), 1.0f));
    for (int i = 0; i < pf.WaypointCount(); ++i)
    {
        const Vector& p = pf[i].position;
        EXPECT_FALSE(p.x > 15.7f && p.x < 16.8f && (p.z < 6.3f || p.z > 9.7f))
            << "a waypoint in or against the wall at " << p.x << " " << p.z;
    }

    struct Case
    {
        Vector from, to;
    };
    // The yard's side of the north and south door walls towards the hall
    // (the pawn stands 0.45 from the wall's face), and the hall's side
    // towards the yard.
    const Case cases[] = {
        {Vector(16.95f, 0.05f, 13.01f), Vector(3, 0, 12)}, {Vector(16.95f, 0.05f, 12.6f), Vector(3, 0, 12)},
        {Vector(16.95f, 0.05f, 14.5f), Vector(3, 0, 12)},  {Vector(16.95f, 0.05f, 3.0f), Vector(3, 0, 12)},
        {Vector(16.95f, 0.05f, 1.5f), Vector(3, 0, 4)},    {Vector(15.55f, 0.05f, 13.0f), Vector(21, 0, 13)},
        {Vector(15.55f, 0.05f, 3.0f), Vector(21, 0, 13)},  {Vector(15.55f, 0.05f, 14.5f), Vector(21, 0, 3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "from " << c.from.x << " " << c.from.z << " to " << c.to.x << " " << c.to.z);
        WaypointGPath2 path;
        path.Init(&pf);
        const float length = pf.GetShortestPath(c.from, c.to, path);
        ASSERT_GT(length, 0.0f);
        ASSERT_LT(length, FLT_MAX);
        Vector p;
        ASSERT_TRUE(path.PeekPos(0, p));
        for (float wallX : {16.0f, 16.5f})
            if ((c.from.x < wallX) != (p.x < wallX))
            {
                const float t = (wallX - c.from.x) / (p.x - c.from.x);
                const float z = c.from.z + t * (p.z - c.from.z);
                EXPECT_TRUE(z > 6 && z < 10) << "the first leg, to " << p.x << " " << p.z << ", passes x " << wallX
                                             << " at z " << z;
            }
    }
}

// No connection of either generation passes through the yard's glass roof,
// the balcony, the ladder's board or the stairs, a walker's width above its
// floor: the roof's grid once joined the stairs 7 m below it (a step at
// 20.25 0.75 8 to the roof at 19.5 8 8) and the balcony's edge above the
// ladder, routes no walker can follow. Nor does any climb more than a
// stair's step over its length, but for the climb up the ladder's face,
// which runs inside the ladder's volume.
TEST_F(SampleWalkMap, NoConnectionPassesTheRoofTheBalconyTheLadderOrTheStairs)
{
    struct Obstacle
    {
        char const* name;
        Vector lo, hi; // lo.y == hi.y: a pane, crossed from one side to the other
    };
    const Obstacle obstacles[] = {
        {"the yard's glass roof", Vector(16.5f, 8, 0), Vector(32, 8, 16)},
        {"the balcony", Vector(28, 4, 9), Vector(32, 4.5f, 16)},
        {"the ladder's board", Vector(29.5f, 0, 8.9f), Vector(30.5f, 4.5f, 9)},
        {"the stairs' top", Vector(21, 0, 6.5f), Vector(23.5f, 1.25f, 9.5f)},
        {"the wall between the zones", Vector(16, 0, 10), Vector(16.5f, 8, 16)},
    };
    auto passes = [](Vector a, Vector b, const Obstacle& o) {
        a.y += 0.3f;
        b.y += 0.3f;
        if (o.lo.y == o.hi.y)
        {
            if ((a.y - o.lo.y) * (b.y - o.lo.y) >= 0)
                return false;
            const float t = (o.lo.y - a.y) / (b.y - a.y);
            const float x = a.x + t * (b.x - a.x), z = a.z + t * (b.z - a.z);
            return x > o.lo.x && x < o.hi.x && z > o.lo.z && z < o.hi.z;
        }
        // Sampled every 2 cm along the connection.
        const int steps = std::max(1, int((b - a).Length() / 0.02f));
        for (int k = 0; k <= steps; ++k)
        {
            const Vector p = a + (b - a) * (float(k) / float(steps));
            if (p.x > o.lo.x && p.x < o.hi.x && p.y > o.lo.y && p.y < o.hi.y && p.z > o.lo.z && p.z < o.hi.z)
                return true;
        }
        return false;
    };
    auto check = [&](char const* generation, const Vector& a, const Vector& b) {
        for (const Obstacle& o : obstacles)
            EXPECT_FALSE(passes(a, b, o)) << generation << ": " << a.x << " " << a.y << " " << a.z << " to " << b.x
                                          << " " << b.y << " " << b.z << " passes " << o.name;
        const float run = std::hypot(b.x - a.x, b.z - a.z);
        if (OnTheLadder(a) && OnTheLadder(b))
            return;
        EXPECT_LE(std::abs(b.y - a.y), std::max(0.6f, run)) << generation << ": " << a.x << " " << a.y << " " << a.z
                                                            << " to " << b.x << " " << b.y << " " << b.z
                                                            << " climbs more than a walker can";
    };

    World* w = NewWorld();
    WalkMapBuilder::Build(*w);
    int connections = 0;
    Pathfinder& first = w->pathfinder;
    for (int z = 0; z < first.ZoneSetCount(); ++z)
    {
        WaypointSet& set = *first.GetWaypointsInZone(z);
        for (int i = 0; i < set.NumberOfWaypoints(); ++i)
            for (int j = 0; j < set.NumberOfWaypoints(); ++j)
                if (i != j && set.Connected(i, j))
                {
                    check("first generation", set[i].AsVector(), set[j].AsVector());
                    ++connections;
                }
    }
    EXPECT_GT(connections, 0);

    ASSERT_TRUE(WalkMapBuilder::SaveSecondGeneration(*w, (temp + "r.wps").c_str(), (temp + "r.fls").c_str()));
    w = NewWorld();
    Pathfinder2& second = w->pathfinder2;
    ASSERT_TRUE(second.LoadContents((temp + "r.wps").c_str(), 1.0f, false));
    connections = 0;
    for (int i = 0; i < second.WaypointCount(); ++i)
        for (int k = 0; k < second[i].connectionCount; ++k)
        {
            check("second generation", second[i].position,
                  second[second.connectionTargets[size_t(second[i].firstConnection + k)]].position);
            ++connections;
        }
    EXPECT_GT(connections, 0);
}

// A route planned from the ground to the balcony, in either generation,
// runs up the ladder: the one leg that rises more than a step climbs inside
// the ladder's volume from its foot to the balcony's height, every other
// leg stays within a step, and the route ends on the balcony. Planned from
// the yard and from the hall, through the doorway.
TEST_F(SampleWalkMap, RoutesFromTheGroundToTheBalconyClimbTheLadder)
{
    World* w = NewWorld();
    WalkMapBuilder::Build(*w);
    ASSERT_EQ(1, w->SaveWaypoints((temp + "l.wpm").c_str(), 1.0f));
    ASSERT_EQ(1, w->SaveFloors((temp + "l.flm").c_str(), 1.0f));
    ASSERT_TRUE(WalkMapBuilder::SaveSecondGeneration(*w, (temp + "l.wps").c_str(), (temp + "l.fls").c_str()));

    const Vector balcony(30, 4.5f, 13);
    const Vector starts[] = {Vector(21, 0, 13), Vector(26, 0, 3), Vector(3, 0, 12)};
    auto walk = [&](char const* generation, const Vector& from, auto& path) {
        SCOPED_TRACE(testing::Message() << generation << " from " << from.x << " " << from.z);
        Vector p, last = from;
        int climbs = 0;
        for (int guard = 0; guard < 100 && path.PeekPos(0, p); ++guard)
        {
            const float rise = p.y - last.y;
            if (std::abs(rise) > 0.6f)
            {
                ++climbs;
                EXPECT_TRUE(OnTheLadder(last) && OnTheLadder(p))
                    << last.x << " " << last.y << " " << last.z << " to " << p.x << " " << p.y << " " << p.z
                    << " climbs off the ladder";
                EXPECT_NEAR(0.0f, last.y, 0.05f);
                EXPECT_NEAR(4.5f, p.y, 0.05f);
            }
            last = p;
            path.Step();
        }
        EXPECT_EQ(1, climbs) << "one climb, up the ladder";
        EXPECT_LT((last - balcony).Length(), 1.0f) << "ends at " << last.x << " " << last.y << " " << last.z;
    };

    w = NewWorld();
    ASSERT_EQ(1, w->LoadWaypoints((temp + "l.wpm").c_str(), 1.0f, false));
    ASSERT_EQ(1, w->LoadFloors((temp + "l.flm").c_str(), 1.0f));
    for (const Vector& from : starts)
    {
        WaypointGPath path;
        path.Init(&w->pathfinder, GAStarDistanceHeuristic, 0);
        const float length = w->pathfinder.GetShortestPath(from, balcony, GAStarDistanceHeuristic, path, 0);
        ASSERT_GT(length, 0.0f);
        ASSERT_LT(length, FLT_MAX);
        walk("first generation", from, path);
    }

    w = NewWorld();
    Pathfinder2& second = w->pathfinder2;
    ASSERT_TRUE(second.LoadContents((temp + "l.wps").c_str(), 1.0f, false));
    ASSERT_TRUE(second.LoadFloors((temp + "l.fls").c_str(), 1.0f));
    for (const Vector& from : starts)
    {
        WaypointGPath2 path;
        path.Init(&second);
        const float length = second.GetShortestPath(from, balcony, path);
        ASSERT_GT(length, 0.0f);
        ASSERT_LT(length, FLT_MAX);
        walk("second generation", from, path);
    }
}
