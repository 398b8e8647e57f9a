/*
 * Exercises saving and loading of a pathfinder's walk map, from a header-only save to maps with
 * doorways. Most tests build a small row of zones, pass it through Save into a byte vector,
 * sometimes edit the bytes, and hand them to Load on a second world that has zones but no
 * waypoints yet. Zones must exist before a load, because stored sets are matched to them. Refused
 * input must return 0 and leave the pathfinder empty. The last two tests edit the map first, by
 * deletion or cleaning, and compare positions rather than indices, since indices shift.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "Core/Files/GFile.h"
#include "Navigation/Pathfinder.h"
#include "Navigation/WaypointGPath.h"
#include "NavigationFixture.h"
#include "Render/Scene/Viewport.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Writes into a memory file that starts empty with room for 64 bytes. A failed save is reported
// with EXPECT because ASSERT can't be used in a function that returns a value.
Bytes Save(Pathfinder& pf, float scale)
{
    void* block = std::malloc(64);
    GMemFile file;
    file.OpenBlock(block, 0, 64, true);
    EXPECT_EQ(1, pf.SaveContents(&file, scale));
    // The pointer is asked of the file after the save instead of reusing block, and the bytes are
    // copied into out before Close, after which p must not be used.
    const uint8_t* p = static_cast<const uint8_t*>(file.GetPtr());
    Bytes out(p, p + file.GetSize());
    file.Close();
    return out;
}

// Returns LoadContents' own result, so a caller can expect either 1 or 0. The input vector is left
// as it is because the file reads from a separate copy.
int Load(Pathfinder& pf, const Bytes& bytes, float scale, bool skipNodes = false)
{
    // The extra byte keeps the allocation above zero for an empty input, which the truncation
    // tests pass as their first prefix.
    void* block = std::malloc(bytes.size() + 1);
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    GMemFile file;
    file.OpenBlock(block, int32_t(bytes.size()), int32_t(bytes.size() + 1), true);
    const int result = pf.LoadContents(&file, scale, skipNodes);
    file.Close();
    return result;
}

// Overwrites four bytes in place, in the machine's byte order. Offsets in these files are often
// not multiples of four (the waypoint count sits at 27), so memcpy is used rather than a cast
// pointer. The caller keeps at + 4 within the vector.
void PutI32(Bytes& b, size_t at, int32_t v)
{
    std::memcpy(&b[at], &v, 4);
}

int32_t GetI32(const Bytes& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// Checks the zone sets, the portal nodes and the zone-less set, which index -1 gives. A refused
// load must clear the first two and must leave nothing in the third.
bool Empty(Pathfinder& pf)
{
    return pf.ZoneSetCount() == 0 && pf.HowMany() == 0 && pf.GetWaypointsInZone(-1)->NumberOfWaypoints() == 0;
}

TEST(WalkMapFile, WorldWithoutZonesSavesSixteenBytesThroughTheFileManager)
{
    World world;
    world.pathfinder.Test_InitWithWaypointGrid(3); // the zone-less set is not stored
    const std::filesystem::path name = "nozones_test.wpm";
    ASSERT_EQ(1, world.pathfinder.SaveContents(name.string().c_str(), 1.0f));
    std::ifstream in(name, std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Two markers of -1, then a zone count of 0 and a portal node count of 0, four bytes each. The
    // nine grid waypoints made above must leave no trace here.
    const Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, bytes);
    EXPECT_EQ(1, world.pathfinder.LoadContents(name.string().c_str(), 1.0f, false));
    EXPECT_EQ(0, world.pathfinder.ZoneSetCount());
    std::filesystem::remove(name);
    // The same name loaded with 1 a moment ago, so the 0 here comes from the file being gone.
    EXPECT_EQ(0, world.pathfinder.LoadContents(name.string().c_str(), 1.0f, false)) << "a missing file";
    EXPECT_EQ(0, world.pathfinder.LoadContents("", 1.0f, false));
}

// Scaling by 2 and then by 0.5 is exact in binary floating point, so the round trip can be
// compared byte for byte rather than within a tolerance.
TEST(WalkMapFile, ScaleTwoThenHalfRestoresAndKeepsTheNoRouteMarker)
{
    World world;
    navtest::BuildRow(world, 3);
    Pathfinder& pf = world.pathfinder;
    const Bytes original = Save(pf, 1.0f);
    const Bytes doubled = Save(pf, 2.0f);

    World other;
    navtest::AddZones(other, 3);
    Pathfinder& back = other.pathfinder;
    ASSERT_EQ(1, Load(back, doubled, 0.5f));
    EXPECT_EQ(original, Save(back, 1.0f)) << "positions, lengths and routes come back";
    // Loads over the map already held by back, this time keeping the doubled sizes: the middle
    // zone's route of 10 must read as 20.
    ASSERT_EQ(1, Load(back, doubled, 1.0f));
    const WaypointSet& middle = *back.GetWaypointsInZone(1);
    EXPECT_NEAR(20.0f, middle.PortalDistance(0, 1), 1e-3f);
    // FLT_MAX marks a missing route and must be left out of the scaling. Multiplied by 2 it would
    // overflow to infinity and no longer equal the marker.
    EXPECT_EQ(FLT_MAX, middle.PortalDistance(0, 0)) << "not infinity";
    EXPECT_EQ(FLT_MAX, back.GetWaypointsInZone(0)->PortalDistance(0, 0));
    EXPECT_EQ(2.0f * (*pf.GetWaypointsInZone(2))[4].x, (*back.GetWaypointsInZone(2))[4].x);
}

TEST(WalkMapFile, LoadedMapSearchesLikeTheOriginal)
{
    World world;
    navtest::BuildRow(world, 3);
    World other;
    navtest::AddZones(other, 3);
    ASSERT_EQ(1, Load(other.pathfinder, Save(world.pathfinder, 1.0f), 1.0f));
    EXPECT_EQ(1, other.pathfinder.TestStructuresCorectness());
    WaypointGPath a, b;
    a.Init(&world.pathfinder, GAStarDistanceHeuristic, 0);
    b.Init(&other.pathfinder, GAStarDistanceHeuristic, 0);
    const Vector from(1, 0, 9), to(29, 0, 1);
    // The costs are compared exactly, not nearly: at scale 1 the loaded positions and lengths
    // should be the very same floats, so both searches add up the same steps.
    EXPECT_EQ(world.pathfinder.GetShortestPath(from, to, GAStarDistanceHeuristic, a, 0),
              other.pathfinder.GetShortestPath(from, to, GAStarDistanceHeuristic, b, 0));

    // With skipNodes set the zones still load, but the nodes and each zone's route table have to
    // go together, as a table's rows stand for portals.
    ASSERT_EQ(1, Load(other.pathfinder, Save(world.pathfinder, 1.0f), 1.0f, true));
    EXPECT_EQ(0, other.pathfinder.HowMany());
    EXPECT_EQ(0, other.pathfinder.GetWaypointsInZone(1)->HowManyPortals()) << "skip portal nodes";
}

TEST(WalkMapFile, ZonesAndPortalsAreMatchedByName)
{
    World world;
    navtest::BuildRow(world, 3);
    const Bytes bytes = Save(world.pathfinder, 1.0f);
    const int middleCount = world.pathfinder.GetWaypointsInZone(1)->NumberOfWaypoints();

    // The loading world lists the zones the other way round and has lost
    // the second portal's name.
    World other;
    // After the renaming, world index 0 is zone_2 and index 2 is zone_0, while zone_1 stays in the
    // middle. A loader that went by position would put the end zones' waypoints the wrong way
    // round.
    navtest::AddZones(other, 3);
    other.zones[0]->SetName(String("zone_2"));
    other.zones[2]->SetName(String("zone_0"));
    other.portals[1]->SetName(String("renamed"));
    ASSERT_EQ(1, Load(other.pathfinder, bytes, 1.0f));
    EXPECT_EQ(middleCount, other.pathfinder.GetWaypointsInZone(1)->NumberOfWaypoints());
    // Zone_2 covers x from 20 to 30 with grid columns at 21, 25 and 29, so index 8, the last of
    // the nine, has x = 29. Zone_0's would have 9.
    EXPECT_EQ(29.0f - 0.0f, (*other.pathfinder.GetWaypointsInZone(0))[8].x) << "zone_2's last grid waypoint";
    ASSERT_EQ(2, other.pathfinder.HowMany()) << "a slot per world portal";
    EXPECT_EQ(0, other.pathfinder.GetNodeForPortal(1)->perSide) << "the lost portal's node is skipped";
    const WaypointSet& middle = *other.pathfinder.GetWaypointsInZone(1);
    ASSERT_EQ(1, middle.HowManyPortals()) << "its row and column are dropped";
    // The route of 10 ran between the two doorways. With one of them gone, the single remaining
    // entry is the diagonal, which holds the no-route marker.
    EXPECT_EQ(FLT_MAX, middle.PortalDistance(0, 0));

    // A world zone missing from the file gets an empty set; of two world
    // zones with one name, the later gets the stored zone. (No portal
    // matches, so no node refers to the moved sets.)
    World dup;
    // Indices 1 and 3 now share the name zone_1. The stored middle zone has to land in 3 and leave
    // 1 empty.
    navtest::AddZones(dup, 4);
    dup.zones[3]->SetName(String("zone_1"));
    for (int i = 0; i < dup.portals.Size(); ++i)
        dup.portals[i]->SetName(String("elsewhere"));
    ASSERT_EQ(1, Load(dup.pathfinder, bytes, 1.0f));
    EXPECT_EQ(0, dup.pathfinder.GetWaypointsInZone(1)->NumberOfWaypoints());
    EXPECT_EQ(middleCount, dup.pathfinder.GetWaypointsInZone(3)->NumberOfWaypoints());
}

// Offsets in the file of a world with one zone ("zone_0", no portals) whose
// set holds two connected waypoints.
struct OneZone
{
    World world;
    Bytes bytes;
    // Builds the smallest map that still has connections. Joining the two waypoints both ways
    // gives two stored connections, the count the offsets below rely on. EnsureZoneSets must run
    // before zone 0's set is fetched.
    OneZone()
    {
        navtest::AddZones(world, 1);
        world.pathfinder.EnsureZoneSets();
        WaypointSet& set = *world.pathfinder.GetWaypointsInZone(0);
        set.AddWaypoint(Waypoint(1, 0, 1));
        set.AddWaypoint(Waypoint(4, 0, 5));
        navtest::ConnectAll(set);
        bytes = Save(world.pathfinder, 1.0f);
    }
    // header 16, name 4 + 7, then the zone block
    static constexpr size_t NameLength = 16, N = 27, W = 31 + 24, Has = W + 8, C = Has + 1, Neighbours = C + 4 + 8,
                            RowStarts = Neighbours + 8, P = RowStarts + 16 + 1;
};

TEST(WalkMapFile, BadFilesAreRefusedAndLeaveThePathfinderEmpty)
{
    OneZone fixture;
    const Bytes& good = fixture.bytes;
    // These three checks tie the offsets to the real layout, so a format change stops the test
    // here instead of letting the cases damage the wrong field. The name takes 4 + 7 bytes after
    // the 16-byte header, giving N = 27; two positions of 12 bytes end at W = 55; C is 64 and P is
    // 101, for 105 bytes in all.
    ASSERT_EQ(2, GetI32(good, OneZone::N));
    ASSERT_EQ(2, GetI32(good, OneZone::C));
    ASSERT_EQ(OneZone::P + 4, good.size());
    struct Case
    {
        const char* what;
        size_t at;
        int32_t value;
    } cases[] = {
        {"zone count beyond the bytes", 8, 1 << 28},
        {"negative zone count", 8, -1},
        {"node count beyond the bytes", 12, 1 << 28},
        {"name longer than 1024", OneZone::NameLength, 1025},
        {"name beyond the bytes", OneZone::NameLength, 100},
        {"waypoint count beyond the bytes", OneZone::N, 1 << 27},
        {"negative waypoint count", OneZone::N, -2},
        {"flag words beyond the bytes", OneZone::W, 0x7FFFFFFF},
        {"connection count beyond the bytes", OneZone::C, 1 << 29},
        {"connection count not the rows' sum", OneZone::C, 1},
        {"neighbour beyond the waypoints", OneZone::Neighbours, 2},
        {"negative neighbour", OneZone::Neighbours + 4, -1},
        {"rows not contiguous", OneZone::RowStarts + 4, 0},
        {"node index with no nodes", OneZone::P, 1},
    };
    for (const Case& c : cases)
    {
        Bytes bad = good;
        // This case can't be made by changing one number, because a count of 1 also needs the data
        // that goes with it. The tail from P on is rebuilt, so the load is refused for the index
        // and not for running out of bytes. The table's at and value are not used here.
        if (std::string(c.what) == "node index with no nodes")
        {
            // P = 1 and one node index 0 against a file with Q = 0.
            bad.resize(OneZone::P);
            for (int32_t v : {1, 0})
                bad.insert(bad.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
            const float route = FLT_MAX;
            bad.insert(bad.end(), reinterpret_cast<const uint8_t*>(&route), reinterpret_cast<const uint8_t*>(&route) + 4);
            for (int32_t v : {1, 0})
                bad.insert(bad.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4);
        }
        else
            PutI32(bad, c.at, c.value);
        World w;
        navtest::AddZones(w, 1);
        // A good map goes in first, so the check for emptiness shows that the failed load cleared
        // earlier contents and did not merely add nothing.
        EXPECT_EQ(1, Load(w.pathfinder, good, 1.0f));
        EXPECT_EQ(0, Load(w.pathfinder, bad, 1.0f)) << c.what;
        EXPECT_TRUE(Empty(w.pathfinder)) << c.what;
    }
    // Every shorter prefix of a good file fails, and the whole one loads.
    for (size_t n = 0; n < good.size(); ++n)
    {
        World w;
        navtest::AddZones(w, 1);
        // The lengths run from 0 to 104 of the 105 bytes. A fresh world each time keeps one
        // length's result from affecting the next.
        EXPECT_EQ(0, Load(w.pathfinder, Bytes(good.begin(), good.begin() + long(n)), 1.0f)) << n;
        EXPECT_TRUE(Empty(w.pathfinder));
    }
}

TEST(WalkMapFile, TruncatedMapWithPortalsFailsAtEveryLength)
{
    World world;
    navtest::BuildRow(world, 3);
    const Bytes good = Save(world.pathfinder, 1.0f);
    // Repeats the prefix check on a map that has portal nodes and route tables, which the one-zone
    // map lacks. ASSERT ends the test at the first bad length instead of reporting hundreds.
    for (size_t n = 0; n < good.size(); ++n)
    {
        World w;
        navtest::AddZones(w, 3);
        ASSERT_EQ(0, Load(w.pathfinder, Bytes(good.begin(), good.begin() + long(n)), 1.0f)) << n;
        ASSERT_TRUE(Empty(w.pathfinder));
    }
    // A negative route length (the middle zone's 10 between its doorways,
    // the only 10 in the file).
    {
        Bytes negative = good;
        const float ten = 10.0f, minus = -10.0f;
        size_t at = 0;
        // The search moves one byte at a time because names of odd length leave the floats
        // unaligned. If no match exists, at stops at size - 3, so the ASSERT below fails before
        // anything is overwritten.
        while (at + 4 <= negative.size() && std::memcmp(&negative[at], &ten, 4) != 0)
            ++at;
        ASSERT_LT(at + 4, negative.size());
        std::memcpy(&negative[at], &minus, 4);
        World w;
        navtest::AddZones(w, 3);
        EXPECT_EQ(0, Load(w.pathfinder, negative, 1.0f));
        EXPECT_TRUE(Empty(w.pathfinder));
    }
    // A node table naming a waypoint beyond its zone's set.
    Bytes bad = good;
    // One byte follows the last index, hence the 1 in the offset. The value 500 is far beyond the
    // handful of waypoints a zone of this row has.
    PutI32(bad, bad.size() - 1 - 4, 500); // the last index of the last node
    World w;
    navtest::AddZones(w, 3);
    EXPECT_EQ(0, Load(w.pathfinder, bad, 1.0f));
    EXPECT_TRUE(Empty(w.pathfinder));
}

TEST(WalkMapFile, OlderLayoutWithoutNamesLoadsInWorldOrder)
{
    OneZone fixture;
    // The named header less its markers and names.
    Bytes older(fixture.bytes.begin() + 8, fixture.bytes.begin() + 16);
    // Bytes 8 to 15, the two counts, are already copied. Skipping 16 to 26 drops the name's length
    // and text, so the zone block follows the counts directly. Without names the only link to a
    // world zone is its order.
    older.insert(older.end(), fixture.bytes.begin() + 27, fixture.bytes.end());
    World w;
    navtest::AddZones(w, 1);
    ASSERT_EQ(1, Load(w.pathfinder, older, 1.0f));
    ASSERT_EQ(1, w.pathfinder.ZoneSetCount());
    EXPECT_EQ(2, w.pathfinder.GetWaypointsInZone(0)->NumberOfWaypoints());
    EXPECT_TRUE(w.pathfinder.GetWaypointsInZone(0)->Connected(1, 0));
}
} // namespace

// Waypoints deleted in the editor leave the portal nodes naming the
// waypoints that are left, so that the map saved then loads back whole.
TEST(WalkMapFile, MapSavedAfterDeletingWaypointsLoadsBackWithTheSameCounts)
{
    // Each case names a zone and the waypoints to delete there. An empty list stands for the whole
    // set, so a case that deletes nothing can't be written.
    struct Case
    {
        char const* what;
        int zone;                 // where the camera stands
        std::vector<int> deleted; // indices in that zone's set; empty: all
    };
    const Case cases[] = {
        {"every waypoint of the middle zone", 1, {}},
        {"every waypoint of an end zone", 0, {}},
        {"the first waypoints of a zone, so the doorway's shift down", 1, {0, 1, 2}},
        {"one waypoint a doorway row names", 2, {1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        World world;
        navtest::BuildRow(world, 3);
        Pathfinder& pf = world.pathfinder;
        ASSERT_EQ(1, pf.TestStructuresCorectness());
        Viewport viewport;
        // Zones are 10 wide along x, so zones 0, 1 and 2 put the eye at x = 5, 15 and 25, the
        // middle of each. The camera's zone decides which set the deletion works on.
        viewport.EyePosition = Vector(c.zone * 10.0f + 5.0f, 2.0f, 5.0f);
        pf.SetViewport(&viewport);
        WaypointSet& set = *pf.GetWaypointsInZone(c.zone);
        // The positions each node's rows name, side by side.
        auto named = [&pf] {
            std::vector<std::vector<Vector>> out;
            for (int n = 0; n < pf.HowMany(); ++n)
            {
                const PathfinderPortalNode& node = *pf.GetNodeForPortal(n);
                // An entry is added even for a node without waypoints, so that the position in out
                // stays the node's number when before and after are compared.
                out.emplace_back();
                for (int s = 0; s < node.Sides(); ++s)
                    for (int k = 0; k < node.perSide; ++k)
                        out.back().push_back((*pf.GetWaypointsInZone(node.portal->ZoneIndices[s]))[node.Row(s)[k]].AsVector());
            }
            return out;
        };
        const auto before = named();
        int kept = 0;
        for (int i = 0; i < set.NumberOfWaypoints(); ++i)
        {
            // The selection is gathered over the whole loop and removed once afterwards. Removing
            // inside the loop would shift the later indices, and the numbers in deleted would then
            // point at other waypoints.
            if (c.deleted.empty() || std::find(c.deleted.begin(), c.deleted.end(), i) != c.deleted.end())
                set.SelectUnique(i);
            else
                ++kept;
        }
        pf.RemoveSelected();
        EXPECT_EQ(kept, set.NumberOfWaypoints());
        EXPECT_EQ(1, pf.TestStructuresCorectness()) << "the nodes name only waypoints that are there";
        const auto after = named();
        ASSERT_EQ(before.size(), after.size());
        int whole = 0;
        for (size_t n = 0; n < after.size(); ++n)
            if (!after[n].empty())
            {
                // A node may be emptied by the deletion, but one that survives must name the same
                // positions in the same order. Positions are compared because the indices behind
                // them may have moved down.
                EXPECT_EQ(before[n], after[n]) << "node " << n << " names the same waypoints as before";
                ++whole;
            }
        // The middle zone borders both doorways, so clearing it may empty both nodes and the
        // minimum is 0. In the other cases at least one doorway must come through whole.
        EXPECT_GE(whole, c.deleted.empty() && c.zone == 1 ? 0 : 1) << "a node away from the deletion stays";

        World other;
        navtest::AddZones(other, 3);
        ASSERT_EQ(1, Load(other.pathfinder, Save(pf, 1.0f), 1.0f)) << "the editor's own load takes its save";
        EXPECT_EQ(pf.HowMany(), other.pathfinder.HowMany());
        for (int z = 0; z < 3; ++z)
        {
            EXPECT_EQ(pf.GetWaypointsInZone(z)->NumberOfWaypoints(), other.pathfinder.GetWaypointsInZone(z)->NumberOfWaypoints())
                << "zone " << z;
            EXPECT_EQ(pf.GetWaypointsInZone(z)->HowManyPortals(), other.pathfinder.GetWaypointsInZone(z)->HowManyPortals())
                << "zone " << z;
        }
        // Saving the loaded map again must give the same bytes, which covers the positions,
        // connections and routes that the counts above don't look at.
        EXPECT_EQ(Save(pf, 1.0f), Save(other.pathfinder, 1.0f));
        // The viewport is declared after the world and so is destroyed first. Detaching it keeps
        // the pathfinder from holding a pointer to a dead object.
        pf.SetViewport(nullptr);
    }
}

namespace
{
// The points a walker is handed from one place to another, in order.
std::vector<Vector> Route(Pathfinder& pf, const Vector& from, const Vector& to)
{
    WaypointGPath g;
    g.Init(&pf, GAStarDistanceHeuristic, 0);
    std::vector<Vector> points;
    // An unreachable goal gives an empty route. A query that fails with 0 does too, as it leaves
    // the follower finished and the loop below never runs.
    if (pf.GetShortestPath(from, to, GAStarDistanceHeuristic, g, 0) == FLT_MAX)
        return points;
    Vector direction;
    // A route of this row crosses three zones of nine waypoints; the bound
    // only ends a walk that would not.
    for (int i = 0; i < 200 && !g.Finished(); ++i)
        points.push_back(g.Next(direction));
    return points;
}

// Each portal node's rows as the positions they name (empty for an emptied
// node).
std::vector<std::vector<Vector>> NamedByNodes(Pathfinder& pf)
{
    std::vector<std::vector<Vector>> out;
    for (int n = 0; n < pf.HowMany(); ++n)
    {
        const PathfinderPortalNode& node = *pf.GetNodeForPortal(n);
        out.emplace_back();
        for (int s = 0; s < node.Sides(); ++s)
        {
            const WaypointSet& set = *pf.GetWaypointsInZone(node.portal->ZoneIndices[s]);
            // The index is tested before it is used, so a stale one can't read outside the set. It
            // becomes a NaN position instead, which equals nothing, not even itself, and fails the
            // later comparisons whether they test equality or distance.
            for (int k = 0; k < node.perSide; ++k)
                out.back().push_back(node.Row(s)[k] >= 0 && node.Row(s)[k] < set.NumberOfWaypoints()
                                         ? set[node.Row(s)[k]].AsVector()
                                         : Vector(NAN, NAN, NAN));
        }
    }
    return out;
}

// Connections have a direction, so both w to k and k to w are tested and removed. Leaving either
// one would keep the waypoint connected, and the cleaning would have no reason to drop it.
void Isolate(WaypointSet& set, int w)
{
    for (int k = 0; k < set.NumberOfWaypoints(); ++k)
    {
        if (set.Connected(w, k))
            set.RemoveConnection(w, k);
        if (set.Connected(k, w))
            set.RemoveConnection(k, w);
    }
}
} // namespace

// The editor's "Clean Structures" on a prepared map: the waypoints it
// removes (unconnected) or merges (closer than 0.1) shift the others'
// indices, and the portal nodes go on naming the waypoints they named
// (the one a merged waypoint went into), so that the map saved then loads
// with the same routes.
TEST(WalkMapFile, CleanedMapKeepsItsDoorwaysThroughSaveAndLoad)
{
    struct Case
    {
        char const* what;
        bool isolate;    // zone 1's first waypoint loses its links: removed
        bool mergeTwin;  // zone 2's first waypoint moves next to the doorway's, which merges into it
    };
    const Case cases[] = {
        {"an unconnected waypoint before the doorways' ones", true, false},
        {"a doorway's waypoint merged into an earlier one", false, true},
        {"both", true, true},
    };
    // Two trips cross both doorways, one in each direction, and the third goes from the middle
    // zone into zone 2, through the doorway whose waypoint gets merged.
    const std::vector<std::pair<Vector, Vector>> trips = {
        {Vector(1, 0, 9), Vector(29, 0, 1)}, {Vector(29, 0, 9), Vector(1, 0, 1)}, {Vector(15, 0, 9), Vector(25, 0, 9)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        World world;
        navtest::BuildRow(world, 3);
        Pathfinder& pf = world.pathfinder;
        if (c.isolate)
            Isolate(*pf.GetWaypointsInZone(1), 0);
        Vector twin(0, 0, 0);
        if (c.mergeTwin)
        {
            // The doorway into zone 2 holds, in zone 2's set, a waypoint
            // added after the zone's own (x = 19, z = 5).
            WaypointSet& set = *pf.GetWaypointsInZone(2);
            const int doorway = set.GetWaypointIndex(Waypoint(19, 0, 5));
            // The doorway's waypoint must come after index 0, because the case is about a later
            // waypoint merging into an earlier one.
            ASSERT_GT(doorway, 0);
            // 0.05 from the doorway's waypoint at x = 19, which is inside the merge distance of
            // 0.1.
            twin = Vector(19.05f, 0, 5);
            set.MoveWaypoint(0, twin, 1);
        }
        ASSERT_EQ(1, pf.TestStructuresCorectness());
        // Taken after the links are cut and the twin is moved, so any difference found later comes
        // from the cleaning and not from this setup.
        const auto namedBefore = NamedByNodes(pf);
        std::vector<std::vector<Vector>> routesBefore;
        for (const auto& t : trips)
            routesBefore.push_back(Route(pf, t.first, t.second));

        pf.CleanStructures();
        if (c.isolate)
        {
            // Zone 1 starts at x = 10, so its first grid waypoint was at (11, 0, 1). A result of
            // -1 means that no waypoint is there now.
            EXPECT_EQ(-1, pf.GetWaypointsInZone(1)->GetWaypointIndex(Waypoint(11, 0, 1))) << "the unconnected one went";
        }
        if (c.mergeTwin)
        {
            EXPECT_EQ(-1, pf.GetWaypointsInZone(2)->GetWaypointIndex(Waypoint(19, 0, 5))) << "the doorway's merged";
        }
        EXPECT_EQ(1, pf.TestStructuresCorectness());
        const auto namedAfter = NamedByNodes(pf);
        ASSERT_EQ(namedBefore.size(), namedAfter.size());
        for (size_t n = 0; n < namedAfter.size(); ++n)
        {
            ASSERT_EQ(namedBefore[n].size(), namedAfter[n].size()) << "node " << n << " is kept whole";
            // The tolerance allows for a merged entry, which now names the twin 0.05 away. The
            // next grid waypoint is 4 away, so an index off by one would still be caught.
            for (size_t k = 0; k < namedAfter[n].size(); ++k)
                EXPECT_LT((namedAfter[n][k] - namedBefore[n][k]).Length(), 0.1f)
                    << "node " << n << " entry " << k << " names the same waypoint (or the one it merged into)";
        }

        World other;
        navtest::AddZones(other, 3);
        ASSERT_EQ(1, Load(other.pathfinder, Save(pf, 1.0f), 1.0f));
        EXPECT_EQ(1, other.pathfinder.TestStructuresCorectness());
        // The loaded nodes are compared exactly with the cleaned ones: cleaning may move an entry
        // slightly, but saving and loading at scale 1 may not.
        EXPECT_EQ(namedAfter, NamedByNodes(other.pathfinder));
        for (size_t t = 0; t < trips.size(); ++t)
        {
            const std::vector<Vector> cleaned = Route(pf, trips[t].first, trips[t].second);
            const std::vector<Vector> loaded = Route(other.pathfinder, trips[t].first, trips[t].second);
            ASSERT_FALSE(cleaned.empty()) << "trip " << t;
            EXPECT_EQ(cleaned, loaded) << "trip " << t << ": the loaded map routes as the cleaned one";
            // With no merge the surviving waypoints stay where they were, so the routes must match
            // point for point. The removed waypoint had no connections and can't have been on any
            // of them.
            if (!c.mergeTwin)
                EXPECT_EQ(routesBefore[t], cleaned) << "trip " << t << ": cleaning changed no route";
            else
            {
                // The doorway's waypoint stands 5 cm off where it was.
                ASSERT_EQ(routesBefore[t].size(), cleaned.size()) << "trip " << t;
                // The sizes were asserted equal just above, which keeps index k valid in both
                // routes.
                for (size_t k = 0; k < cleaned.size(); ++k)
                    EXPECT_LT((cleaned[k] - routesBefore[t][k]).Length(), 0.1f) << "trip " << t << " point " << k;
            }
        }
    }
}
