/*
 * The tests write small mesh packages, sometimes overwrite a few of their bytes, load them through
 * World and check which meshes arrive and in which list. As the byte checks show, a package is the
 * mesh records, then one 32-bit offset per record, then an eight-byte trailer of the mesh count
 * and 0xDEADBEEF, so the table is found from the end of the file. LoadMeshPakArray hands back
 * plain pointers that the caller deletes, while LoadMeshPakFile files the meshes into a World and
 * returns 1 or 0. The last tests cover object packages and the points a zone takes from its mesh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/GFileTestSupport.h"
#include "Core/Object/ObjectPackage.h"
#include "Entities/Volume.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

using namespace worldtest;

namespace
{
class MeshPackages : public TempFolderTest
{
protected:
    // The list holds plain pointers, so the meshes are deleted one by one. Clearing it afterwards
    // leaves no deleted pointers behind when the same variable takes the next result. An empty
    // list passes through unharmed, which the damaged packages rely on.
    static void Free(DynamicArray<WorldMesh*>& list)
    {
        for (int i = 0; i < list.count; ++i)
            delete list[i];
        list.Clear();
    }
};

// Copies the four bytes rather than casting the pointer, because a position in a package need not
// be aligned for a 32-bit read. At least four bytes must follow the position.
uint32_t U32(const std::string& s, size_t at)
{
    uint32_t v;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

// Overwrites four bytes in place, so the length and every other position stay as they were. The
// damage cases depend on that, since they count back from the original size.
void PutU32(std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }
} // namespace

TEST_F(MeshPackages, AnEmptyPackageIsEightBytesAndReadsBackEmpty)
{
    ASSERT_TRUE(WritePackage("empty.miw", {}));
    const std::string bytes = ReadBytes("empty.miw");
    // No records and no offsets leave just the trailer: four bytes of count and four of magic.
    ASSERT_EQ(8u, bytes.size());
    EXPECT_EQ(0u, U32(bytes, 0));
    EXPECT_EQ(0xDEADBEEFu, U32(bytes, 4));
    // Starts at -1 so that the 0 expected below must have been written by the loader.
    int stored = -1;
    DynamicArray<WorldMesh*> list = World::LoadMeshPakArray("empty.miw", &stored);
    EXPECT_EQ(0, list.count);
    EXPECT_EQ(0, stored);
    World world;
    // An empty package is a success, unlike a damaged one, which also yields no meshes but returns
    // 0.
    EXPECT_EQ(1, world.LoadMeshPakFile("empty.miw"));
}

TEST_F(MeshPackages, PackagesRoundTripInOrder)
{
    ASSERT_TRUE(WritePackage("two.miw", {MakeBox("a", Vector(0, 0, 0), Vector(1, 1, 1)),
                                         MakeBox("b", Vector(0, 0, 0), Vector(2, 2, 2), false)}));
    const std::string bytes = ReadBytes("two.miw");
    // Two offsets of four bytes and the eight-byte trailer put the table at size - 16. The first
    // record's offset is 0, so offsets count from the start of the file.
    EXPECT_EQ(0u, U32(bytes, bytes.size() - 16)); // the first offset
    DynamicArray<WorldMesh*> list = World::LoadMeshPakArray("two.miw");
    ASSERT_EQ(2, list.count);
    EXPECT_STREQ("a", list[0]->GetName().AsChar());
    EXPECT_STREQ("b", list[1]->GetName().AsChar());
    EXPECT_EQ(Vector(2, 2, 2), list[1]->WorldBox.max);
    // Written again from what was read, then read and written once more:
    // the same bytes.
    ASSERT_EQ(1, World::SaveMeshPakArray("again.miw", list));
    // The comparison further down is between the second and third files, not with two.miw: loading
    // sets tile values and, for a TU2 mesh such as "b", cuts the fourth word of a vertex to a
    // whole number, so the first rewrite may differ from its source.
    Free(list);
    list = World::LoadMeshPakArray("again.miw");
    ASSERT_EQ(1, World::SaveMeshPakArray("third.miw", list));
    Free(list);
    EXPECT_EQ(ReadBytes("again.miw"), ReadBytes("third.miw"));
}

TEST_F(MeshPackages, DamagedPackagesReadAsNothing)
{
    ASSERT_TRUE(WritePackage("good.miw", {MakeBox("a", Vector(0, 0, 0), Vector(1, 1, 1)),
                                          MakeBox("b", Vector(0, 0, 0), Vector(2, 2, 2))}));
    const std::string good = ReadBytes("good.miw");
    // With two meshes the tail is: first offset at s - 16, second at s - 12, count at s - 8, magic
    // at s - 4. The records therefore end at s - 16.
    const size_t s = good.size();
    // Each case breaks one rule and leaves the rest of the file valid. 0xFFFFFFFF is -1 as a
    // signed count; 4097 is one past the limit; 4000 is within the limit but needs a 16000-byte
    // table; an offset of s - 16 points at the table itself, the first position past the records.
    // Keeping the last five bytes preserves the magic but not a whole trailer.
    struct Case
    {
        char const* what;
        std::function<void(std::string&)> damage;
    } const cases[] = {
        {"no trailer", [&](std::string& b) { PutU32(b, s - 4, 0xDEADBEEE); }},
        {"negative count", [&](std::string& b) { PutU32(b, s - 8, 0xFFFFFFFF); }},
        {"more than 4096 meshes", [&](std::string& b) { PutU32(b, s - 8, 4097); }},
        {"a table bigger than the file", [&](std::string& b) { PutU32(b, s - 8, 4000); }},
        {"an offset past the records", [&](std::string& b) { PutU32(b, s - 12, uint32_t(s - 16)); }},
        {"an offset far outside", [&](std::string& b) { PutU32(b, s - 16, 0x7fffffff); }},
        {"shorter than a trailer", [&](std::string& b) { b = b.substr(s - 5); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh copy each time, so damage doesn't add up from case to case.
        std::string bytes = good;
        c.damage(bytes);
        WriteBytes("bad.miw", bytes);
        testing::internal::CaptureStderr();
        DynamicArray<WorldMesh*> list = World::LoadMeshPakArray("bad.miw");
        // The user is told, once, which package was refused.
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(0u, told.find("ERROR: Mesh package bad.miw")) << told;
        // The first line break must be the last character, which makes the message exactly one
        // line. Empty output would pass this check, as both sides would be npos, but not the one
        // before it.
        EXPECT_EQ(told.size() - 1, told.find('\n')) << told;
        EXPECT_EQ(0, list.count);
        Free(list);
        World world;
        // Refusal covers the whole package: with two good records still inside, no mesh reaches
        // the world.
        EXPECT_EQ(0, world.LoadMeshPakFile("bad.miw"));
        EXPECT_EQ(0, world.meshes.count);
    }
    World world;
    // A file that doesn't exist gives the same 0 from both loaders as one that is refused.
    EXPECT_EQ(0, world.LoadMeshPakFile("missing.miw"));
    EXPECT_EQ(0, world.LoadMeshPak("missing.dat"));
}

TEST_F(MeshPackages, ARecordThatFailsIsDroppedAndTheRestLoads)
{
    ASSERT_TRUE(WritePackage("mixed.miw", {MakeBox("a", Vector(0, 0, 0), Vector(1, 1, 1)),
                                           MakeBox("b", Vector(0, 0, 0), Vector(2, 2, 2))}));
    std::string bytes = ReadBytes("mixed.miw");
    PutU32(bytes, 0, 0x12345678); // the first record's magic
    WriteBytes("mixed.miw", bytes);
    int stored = 0;
    testing::internal::CaptureStderr();
    DynamicArray<WorldMesh*> list = World::LoadMeshPakArray("mixed.miw", &stored);
    // One line: the record's own reason, naming the package it lies in.
    EXPECT_EQ("ERROR: Mesh record: wrong magic 0x12345678 (in mixed.miw)\n", testing::internal::GetCapturedStderr());
    ASSERT_EQ(1, list.count);
    // The stored count is what the trailer says, 2, not the number of meshes that loaded.
    // Comparing it with the list's count tells a caller that records were dropped.
    EXPECT_EQ(2, stored);
    EXPECT_STREQ("b", list[0]->GetName().AsChar());
    Free(list);
    World world;
    // One good record is enough for success here, though the other is lost.
    EXPECT_EQ(1, world.LoadMeshPakFile("mixed.miw"));
    EXPECT_EQ(1, world.meshes.count);
}

TEST_F(MeshPackages, NamesSortMeshesIntoTheirLists)
{
    const Vector o(0, 0, 0), one(1, 1, 1);
    // The names are matched with regard to case and in a fixed precedence. "Death_zone" is a plain
    // zone because only lower-case "death" makes a death zone, and "Zone1" is no zone at all.
    // "zone_ladder_ice" carries two words and goes to the ice list, and "zone_portal" becomes a
    // portal rather than a zone.
    ASSERT_TRUE(WritePackage(
        "level.miw",
        {MakeQuad("zone_portal", Vector(1, 0, 0), Vector(1, 1, 0), Vector(1, 1, 1), Vector(1, 0, 1)),
         MakeBox("zone_antyp2", o, one), MakeBox("wall_antypswitch", o, one), MakeBox("Death_zone", o, one),
         MakeBox("zone_death", o, one), MakeBox("zone_ladder_ice", o, one), MakeBox("zone_ladder", o, one),
         MakeBox("zone_switch1_a", o, one), MakeBox("Zone1", o, one), MakeBox("barrier", o, one),
         MakeBox("barrier_actgrp7", o, one), MakeBox("door_actgrp", o, one), MakeBox("fog_volfog", o, one),
         MakeBox("shaft_vollight", Vector(2, 0, 0), Vector(3, 1, 1))}));
    World world;
    ASSERT_EQ(1, world.LoadMeshPakFile("level.miw"));
    EXPECT_EQ(1, world.portals.count);
    // These are in package order: "zone_antyp2" is enabled, while "wall_antypswitch" starts
    // disabled.
    ASSERT_EQ(2, world.antiPortals.count);
    EXPECT_FALSE(world.antiPortals[0]->Disabled);
    EXPECT_TRUE(world.antiPortals[1]->Disabled);
    ASSERT_EQ(1, world.zones.count);
    EXPECT_STREQ("Death_zone", world.zones[0]->GetName().AsChar());
    EXPECT_EQ(0, world.zones[0]->ListIndex);
    EXPECT_TRUE(world.zones[0]->Flags & Zone::FlagBox);
    ASSERT_EQ(1, world.deathZones.count);
    ASSERT_EQ(1, world.iceZones.count);
    EXPECT_STREQ("zone_ladder_ice", world.iceZones[0]->GetName().AsChar());
    EXPECT_EQ(1, world.ladderZones.count);
    EXPECT_EQ(1, world.switchZones.count);
    ASSERT_EQ(4, world.meshes.count);
    // What matches no special list stays an ordinary mesh. "barrier" hides the mesh and gives
    // group 99 unless a number follows "actgrp", as in "barrier_actgrp7"; "door_actgrp" has no
    // number and stays in group 0.
    struct Expect
    {
        char const* name;
        uint8_t group;
        bool hidden;
    } const meshes[] = {{"Zone1", 0, false}, {"barrier", 99, true}, {"barrier_actgrp7", 7, true},
                        {"door_actgrp", 0, false}};
    for (int i = 0; i < 4; ++i)
    {
        WorldMesh* m = world.meshes[i];
        EXPECT_STREQ(meshes[i].name, m->GetName().AsChar());
        EXPECT_EQ(meshes[i].group, m->activeGroup) << meshes[i].name;
        EXPECT_EQ(meshes[i].hidden, (m->Flags & EntityFlagNoDraw) != 0) << meshes[i].name;
        EXPECT_EQ(0, m->packageIndex);
        EXPECT_EQ(0u, m->Flags & EntityFlagRunTime);
        EXPECT_EQ(world.GetEntityByIndex(m->Id), m);
        // The slot is the mesh's position in its own kind's list, not its place in the package:
        // "Zone1" was ninth in the file but has slot 0.
        EXPECT_EQ(i, world.GetKindSlot(m));
    }
    // The counter takes in all the meshes of the package, wherever they went: 1 portal, 2
    // antiportals, 1 zone, 1 death, 1 ice, 1 ladder, 1 switch, 4 meshes and 2 volumes.
    EXPECT_EQ(14, world.meshCounter);
    // Light and fog volumes: kind 7, render group 5, lighting mode 0, flag
    // 0x200000, with the mesh's name and geometry, in the volume list.
    struct Vol
    {
        char const* name;
        int type;
        // The two boxes start at different x, so a volume given the other mesh's geometry would
        // show.
        float minX;
    } const volumes[] = {{"fog_volfog", Volume::TypeFog, 0.0f}, {"shaft_vollight", Volume::TypeLight, 2.0f}};
    ASSERT_EQ(2, world.volumes.count);
    for (int i = 0; i < 2; ++i)
    {
        Volume* v = Volume::Of(world.volumes[i]);
        ASSERT_NE(nullptr, v) << volumes[i].name;
        EXPECT_STREQ(volumes[i].name, v->GetName().AsChar());
        EXPECT_EQ(EntityKindVolume, v->Kind);
        EXPECT_EQ(volumes[i].type, v->volumeType);
        EXPECT_EQ(5, v->RenderGroup);
        EXPECT_EQ(0, v->lightingMode);
        EXPECT_TRUE(v->Flags & WorldMesh::FlagNoClip);
        EXPECT_EQ(0u, v->Flags & EntityFlagRunTime);
        EXPECT_EQ(8, v->vertices.count);
        EXPECT_EQ(36, v->indices.count);
        EXPECT_FLOAT_EQ(volumes[i].minX, v->WorldBox.min.x);
        EXPECT_EQ(0x00FFFFFFu, v->color.argb);
        EXPECT_FLOAT_EQ(20.0f, v->fogDistance);
        EXPECT_EQ(world.GetEntityByIndex(v->Id), v);
        EXPECT_EQ(i, world.GetKindSlot(v));
    }
}

TEST_F(MeshPackages, PackageIndicesFollowTheBaseNames)
{
    ASSERT_TRUE(WritePackage("a.miw", {MakeBox("x", Vector(0, 0, 0), Vector(1, 1, 1))}));
    // The folder has to exist before a package can be written into it.
    std::filesystem::create_directories("sub");
    ASSERT_TRUE(WritePackage("b.miw", {MakeBox("y", Vector(0, 0, 0), Vector(1, 1, 1))}));
    ASSERT_TRUE(WritePackage("sub/a.miw", {MakeBox("z", Vector(0, 0, 0), Vector(1, 1, 1))}));
    World world;
    world.LoadMeshPakFile("a.miw");
    world.LoadMeshPakFile("b.miw");
    world.LoadMeshPakFile("sub/a.miw");
    ASSERT_EQ(3, world.meshes.count);
    // The index belongs to the file name without its folder, so "sub/a.miw" shares index 0 with
    // "a.miw" and three loads leave two names.
    EXPECT_EQ(0, world.meshes[0]->packageIndex);
    EXPECT_EQ(1, world.meshes[1]->packageIndex);
    EXPECT_EQ(0, world.meshes[2]->packageIndex);
    EXPECT_EQ(2, world.packageNames.count);
}

TEST_F(MeshPackages, TheZoneListStopsAt64AndLongSwitchNamesAreRefused)
{
    std::vector<WorldMesh*> list;
    // Two zones more than the list takes. Each box is moved one unit along x, so no two are the
    // same.
    for (int i = 0; i < 66; ++i)
        list.push_back(MakeBox(String::Sprintf("zone%d", i).AsChar(), Vector(float(i), 0, 0), Vector(i + 1.0f, 1, 1)));
    // The name carries the switch words, so its length, well over 300 characters, is what keeps it
    // out of the switch list.
    const String longName = String("zone_switch_") + String('x', 300);
    list.push_back(MakeBox(longName.AsChar(), Vector(0, 0, 0), Vector(1, 1, 1)));
    ASSERT_TRUE(WritePackage("many.miw", list));
    World world;
    // Neither the surplus zones nor the refused name makes the load fail.
    ASSERT_EQ(1, world.LoadMeshPakFile("many.miw"));
    EXPECT_EQ(World::MaxZones, world.zones.count);
    EXPECT_EQ(63, world.zones[63]->ListIndex);
    EXPECT_EQ(0, world.switchZones.count);
}

TEST_F(MeshPackages, ObjectPackagesAreCountedUpToSixteen)
{
    ObjectPackage package("objects.dat");
    package.SetOwnsObjects(true);
    Zone* zone = static_cast<Zone*>(package.CreateObject("Zone", "hall"));
    ASSERT_NE(nullptr, zone);
    zone->Box = BoundingBox(Vector(0, 0, 0), Vector(5, 5, 5));
    ASSERT_TRUE(package.Save("objects.dat"));
    World world;
    // Loading the same file again isn't recognised as a repeat: each load takes one package place
    // and adds its zone once more, so both counts reach the limit together.
    for (int i = 0; i < World::MaxPackages; ++i)
        ASSERT_EQ(1, world.LoadMeshPak("objects.dat")) << i;
    EXPECT_EQ(World::MaxPackages, world.packageCount);
    EXPECT_EQ(World::MaxPackages, world.zones.count);
    // The load past the limit returns 0 and leaves the count alone.
    EXPECT_EQ(0, world.LoadMeshPak("objects.dat"));
    EXPECT_EQ(World::MaxPackages, world.packageCount);
    EXPECT_EQ(Vector(5, 5, 5), world.zones[0]->Box.max);
    EXPECT_EQ(std::string("objects.dat"), world.GetFirstPackageName().AsChar());
}

// A zone's points are its mesh's distinct positions in first-seen order and
// its indices name them: 0 and -0 are one position, and a NaN position
// equals nothing, not even itself.
TEST_F(MeshPackages, AZonesEqualPositionsShareOnePoint)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Vector> positions = {
        Vector(0, 0, 0),  Vector(1, 0, 0),   Vector(-0.0f, 0, 0), Vector(1, 1, 0),   Vector(1, 0, 0),
        Vector(nan, 0, 0), Vector(nan, 0, 0), Vector(0, -0.0f, 1), Vector(0, 0, 1), Vector(1, 1, 0),
    };
    // The corners are chosen to name repeated positions: 2, 4 and 9 repeat 0, 1 and 3, so the
    // second triangle comes out as points 0, 1, 2 like the first. In the last one, 8 and 7 both
    // become point 5.
    const std::vector<uint16_t> triangles = {0, 1, 3, 2, 4, 9, 5, 6, 7, 8, 7, 0};
    ASSERT_TRUE(WritePackage("level.miw", {MakeMesh("zone_points", positions, triangles)}));
    World world;
    ASSERT_EQ(1, world.LoadMeshPakFile("level.miw"));
    ASSERT_EQ(1, world.zones.count);
    const Zone& zone = *world.zones[0];
    // Points: (0,0,0) (1,0,0) (1,1,0) NaN NaN (0,0,1).
    const int pointOf[] = {0, 1, 0, 2, 1, 3, 4, 5, 5, 2};
    ASSERT_EQ(6, zone.Points.count);
    for (int v = 0; v < int(positions.size()); ++v)
    {
        const Vector& p = zone.Points[pointOf[v]];
        const Vector& q = positions[size_t(v)];
        // Only a NaN differs from itself, so such a vertex is checked by its point being NaN too;
        // an ordinary comparison would fail even for the right point.
        if (q.x != q.x)
            EXPECT_NE(p.x, p.x) << "vertex " << v;
        else
            EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << "vertex " << v;
    }
    // No index is dropped, not even for the triangle that collapses to an edge once its points are
    // shared.
    ASSERT_EQ(int(triangles.size()), zone.Indices.count);
    for (size_t k = 0; k < triangles.size(); ++k)
        EXPECT_EQ(pointOf[triangles[k]], int(zone.Indices[int(k)])) << "index " << k;
}
