/*
 * Checks zones, portals and anti-portals one at a time, without loading a level. Portals,
 * anti-portals and the polyhedral zone are built from small meshes made by the support helpers.
 * Records are saved into a growing memory file, copied to a string and read back through a reader
 * that needs the string to stay alive. The World objects here serve as the store of shared planes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

using namespace worldtest;

namespace
{
// Builds a box-shaped zone that is held as planes. The mesh is named zone so that MakeBox turns
// its faces inward, which makes the planes point out. Points and indices must be filled before
// BuildBox and BuildConvex, and the box flag is cleared last so that the result is the polyhedral
// case in the test below.
Zone PolyZone(const Vector& lo, const Vector& hi)
{
    std::unique_ptr<WorldMesh> box(MakeBox("zone", lo, hi));
    Zone z;
    for (int i = 0; i < box->vertices.count; ++i)
        z.Points.Add(box->vertices[i].pos);
    for (int i = 0; i < box->indices.count; ++i)
        z.Indices.Add(box->indices[i]);
    z.BuildBox();
    z.BuildConvex();
    z.Flags &= static_cast<uint8_t>(~Zone::FlagBox);
    return z;
}
} // namespace

TEST(ZoneTests, PointsAndBoxesAgainstBoxAndPolyhedralZones)
{
    Zone box;
    box.Box = BoundingBox(Vector(0, 0, 0), Vector(10, 10, 10));
    Zone poly = PolyZone(Vector(0, 0, 0), Vector(10, 10, 10));
    // One plane for each of the 12 triangles: the two halves of a face each add their own.
    EXPECT_EQ(12, poly.Planes.GetCount());
    EXPECT_TRUE(poly.IsABoxReally());
    for (Zone* z : {&box, &poly})
    {
        EXPECT_TRUE(z->PointTest(Vector(10, 10, 10))); // on the corner
        EXPECT_TRUE(z->PointTest(Vector(5, 0, 5)));    // on a face
        EXPECT_FALSE(z->PointTest(Vector(5, 10.01f, 5)));
        // The result is 2 for a box inside, where an equal box still counts, 1 for one that just
        // touches, and 0 for one outside.
        EXPECT_EQ(2, z->BoxTestExact(BoundingBox(Vector(0, 0, 0), Vector(10, 10, 10))));
        EXPECT_EQ(1, z->BoxTestExact(BoundingBox(Vector(10, 0, 0), Vector(20, 10, 10))));
        EXPECT_EQ(0, z->BoxTestExact(BoundingBox(Vector(11, 0, 0), Vector(20, 10, 10))));
        EXPECT_TRUE(z->BoxTest(BoundingBox(Vector(10, 0, 0), Vector(20, 10, 10))));
    }
    ConvexVolumeResizable none;
    EXPECT_EQ(2, ConvexVolumeBoxTest(none, Vector(1e9f, 0, 0), Vector(1, 1, 1)));
    ConvexVolumeResizable one;
    one.AddPlane(Plane(1, 0, 0, 0));
    // The plane is x = 0 with its outside towards +x. A box centred at x = 1 with half size 1
    // starts at 0 and still touches; centred at 1.001 it starts at 0.001 and is outside.
    EXPECT_EQ(1, ConvexVolumeBoxTest(one, Vector(1, 0, 0), Vector(1, 1, 1)));
    EXPECT_EQ(0, ConvexVolumeBoxTest(one, Vector(1.001f, 0, 0), Vector(1, 1, 1)));

    Zone slanted;
    slanted.Planes.AddPlane(Plane(0.7071f, 0.7071f, 0, 0));
    EXPECT_FALSE(slanted.IsABoxReally());
    Zone nearly;
    // This normal is about 6 degrees off the x axis, which still passes as axis-aligned; the 45
    // degree one above does not.
    nearly.Planes.AddPlane(Plane(0.995f, 0.0998f, 0, 0));
    EXPECT_TRUE(nearly.IsABoxReally());
}

TEST(ZoneTests, SwitchZoneNames)
{
    struct Case
    {
        char const* name;
        char const* result;
    } const cases[] = {
        {"zone_switch1_a", "switch1"}, {"zone_switch1", "switch1"}, {"nounderscore", ""}, {"zone_", ""}};
    // The expected result is the part between the first underscore and the next one, or the end of
    // the name.
    for (const Case& c : cases)
    {
        Zone z;
        z.SetName(String(c.name));
        EXPECT_STREQ(c.result, z.GetSwitchZoneName().AsChar()) << c.name;
    }
    Zone longName;
    longName.SetName(String("zone_") + String('x', 300));
    EXPECT_STREQ("", longName.GetSwitchZoneName().AsChar());
}

TEST(ZoneTests, EntityListLinksAndUnlinks)
{
    Zone z;
    z.ListIndex = 3;
    Entity a, b, c;
    z.AddEntity(&a);
    z.AddEntity(&b);
    z.AddEntity(&c);
    z.AddEntity(&b); // already in
    // New entities go in at the head, so the order is c, b, a, and adding b again has not moved
    // it.
    EXPECT_EQ(&c, z.FirstEntity);
    EXPECT_EQ(&b, z.NextEntity(&c));
    z.RemoveEntity(&b);
    EXPECT_EQ(&a, z.NextEntity(&c));
    z.ClearEntityList();
    EXPECT_EQ(nullptr, z.FirstEntity);
    // Clearing must also reset the links held in the entities, here at place 3, the zone's
    // ListIndex.
    EXPECT_EQ(nullptr, a.zoneLinks[3].zone);
    Zone outside;
    outside.ListIndex = 64; // beyond the entities' links: keeps none
    outside.AddEntity(&a);
    EXPECT_EQ(nullptr, outside.FirstEntity);
}

TEST(ZoneRecords, RoundTripAndDamage)
{
    Zone z;
    z.SetName(String("hall"));
    z.Box = BoundingBox(Vector(1, 2, 3), Vector(4, 5, 6));
    MemWriter w;
    ASSERT_TRUE(z.Save(&w.file));
    std::string bytes = w.Bytes();
    MemReader r(bytes);
    Zone back;
    back.Flags = 0;
    ASSERT_TRUE(back.Load(&r.file));
    EXPECT_STREQ("hall", back.GetName().AsChar());
    EXPECT_EQ(Vector(4, 5, 6), back.Box.max);
    EXPECT_TRUE(back.Flags & Zone::FlagBox);
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        std::string cut = bytes.substr(0, n);
        MemReader rc(cut);
        Zone c;
        EXPECT_FALSE(c.Load(&rc.file)) << n;
    }

    Portal p;
    p.SetName(String("door"));
    for (int i = 0; i < 4; ++i)
        p.Polygon += Vector(float(i), 0, 0);
    MemWriter pw;
    ASSERT_TRUE(p.Save(&pw.file));
    std::string pb = pw.Bytes();
    MemReader pr(pb);
    Portal pback;
    ASSERT_TRUE(pback.Load(&pr.file));
    EXPECT_EQ(4, pback.Polygon.count);
    // A record of more than 32 vertices is refused.
    std::string tooMany = pb;
    const uint32_t thirtyThree = 33;
    // Overwrites the vertex count at offset 33. The 5 is the length of "door" with its terminator,
    // so a name of another length moves the offset.
    std::memcpy(&tooMany[4 + 5 + 24], &thirtyThree, 4);
    // Adds room for 29 more vertices of 12 bytes, 4 + 29 = 33, so the record is long enough and
    // the count itself is what gets it refused.
    tooMany.append(29 * 12, '\0');
    MemReader tr(tooMany);
    Portal tback;
    EXPECT_FALSE(tback.Load(&tr.file));
}

TEST(PortalBuild, QuadGivesAnOutlineInOrderAndSharedPlanes)
{
    World world;
    std::unique_ptr<WorldMesh> quad(
        MakeQuad("portal_a", Vector(10, 0, 0), Vector(10, 4, 0), Vector(10, 4, 4), Vector(10, 0, 4)));
    std::unique_ptr<WorldMesh> other(
        MakeQuad("portal_b", Vector(10, 0, 6), Vector(10, 4, 6), Vector(10, 4, 9), Vector(10, 0, 9)));
    Portal a, b;
    ASSERT_TRUE(a.BuildFromMesh(&world, *quad));
    ASSERT_TRUE(b.BuildFromMesh(&world, *other));
    ASSERT_EQ(4, a.Polygon.count);
    EXPECT_EQ(Vector(10, 0, 0), a.Polygon.verts[0]);
    EXPECT_EQ(Vector(10, 4, 0), a.Polygon.verts[1]);
    EXPECT_EQ(Vector(10, 4, 4), a.Polygon.verts[2]);
    EXPECT_EQ(Vector(10, 0, 4), a.Polygon.verts[3]);
    EXPECT_EQ(a.PlaneIndex, b.PlaneIndex);
    EXPECT_EQ(1, world.planes.count);
    EXPECT_EQ(Vector(10, 0, 4), a.ReversePolygon.verts[0]);

    a.Scale(2.0f);
    EXPECT_EQ(Vector(20, 8, 8), a.Polygon.verts[2]);
    EXPECT_EQ(a.Polygon.verts[3], a.ReversePolygon.verts[0]);
    EXPECT_EQ(Vector(20, 8, 8), a.Box.max);
}

TEST(PortalBuild, TooManyBoundaryVerticesAndDegenerateOutlines)
{
    // A fan of 40 triangles has 40 boundary vertices.
    std::vector<Vector> points{Vector(0, 0, 0)};
    std::vector<uint16_t> tris;
    for (int i = 0; i < 40; ++i)
    {
        const float a = float(i) * 6.2831853f / 40.0f;
        points.push_back(Vector(std::cos(a), std::sin(a), 0));
        // The modulo closes the ring: the last triangle is 0, 40, 1. Point 0 is the centre and not
        // on the boundary.
        tris.insert(tris.end(), {0, uint16_t(1 + i), uint16_t(1 + (i + 1) % 40)});
    }
    std::unique_ptr<WorldMesh> fan(MakeMesh("portal_fan", points, tris));
    World world;
    Portal p;
    EXPECT_FALSE(p.BuildFromMesh(&world, *fan));

    // Every point the same: no candidate scores, the walk still ends.
    Portal same;
    for (int i = 0; i < 6; ++i)
        same.Polygon += Vector(1, 1, 1);
    same.FixVertexOrder();
    EXPECT_EQ(6, same.Polygon.count);
    Portal nan;
    // Order comparisons with NaN are false, so a search for the best next vertex may find none;
    // the walk must still end and keep all 5 vertices.
    for (int i = 0; i < 5; ++i)
        nan.Polygon += Vector(std::nanf(""), 0, float(i));
    nan.FixVertexOrder();
    EXPECT_EQ(5, nan.Polygon.count);
}

TEST(Planes, CreatePlaneSnapsAndShares)
{
    World world;
    // Points giving the normal (1e-5, 0.99999, 0) at distance 2.004.
    Vector n(1e-5f, 0.99999f, 0);
    n.Normalize();
    const Vector p = n * 2.004f;
    Vector u = Cross(n, Vector(0, 0, 1));
    u.Normalize();
    const Vector w = Cross(u, n);
    // The edges w and u, in this order, give a normal along n. It snaps to (0, 1, 0) and the
    // distance 2.004 to 2, so the exact points at y = 2 below get the same index.
    const int i = world.CreatePlane(p, p + w, p + u);
    ASSERT_EQ(0, i);
    EXPECT_EQ(Plane(0, 1, 0, 2), world.planes[0]);
    EXPECT_EQ(0, world.CreatePlane(Vector(5, 2, 5), Vector(5, 2, 6), Vector(6, 2, 5)));
    EXPECT_EQ(1, world.CreatePlane(Vector(5, 3, 5), Vector(5, 3, 6), Vector(6, 3, 5)));
}

TEST(AntiPortals, ClosedHullsAdjacencyAndNames)
{
    // The counter is static and outlives a single test, so the names checked here need it set to 0
    // first.
    AntiPortal::Counter = 0;
    std::unique_ptr<WorldMesh> box(MakeBox("pillar_antyp", Vector(0, 0, 0), Vector(2, 3, 4)));
    AntiPortal a(*box);
    EXPECT_STREQ("pillar_antyp_antyp0", a.GetName().AsChar());
    EXPECT_EQ(8, a.Points.count);
    EXPECT_EQ(36, a.Indices.count);
    EXPECT_TRUE(a.BuildTriangleAdjacencies());
    for (int i = 0; i < a.Adjacency.count; ++i)
        EXPECT_NE(-1, a.Adjacency[i]);
    // Hull planes point out: the centre is behind every one.
    for (int i = 0; i < a.Planes.GetCount(); ++i)
        EXPECT_LT(a.Planes.planes[i]->Distance(Vector(1, 1.5f, 2)), 0.0f);
    AntiPortal b(*box);
    EXPECT_STREQ("pillar_antyp_antyp1", b.GetName().AsChar());

    AntiPortal open;
    open.Points = a.Points;
    // 33 of the 36 indices leave out the last triangle, so three edges have no neighbour.
    for (int i = 0; i < 33; ++i)
        open.Indices.Add(a.Indices[i]);
    EXPECT_FALSE(open.BuildTriangleAdjacencies());
    AntiPortal none;
    EXPECT_FALSE(none.BuildTriangleAdjacencies());

    // A flat mesh has no hull: the anti-portal stays empty.
    std::unique_ptr<WorldMesh> flat(MakeQuad("flat_antyp", Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 0, 1),
                                             Vector(0, 0, 1)));
    AntiPortal f(*flat);
    EXPECT_EQ(0, f.Points.count);
    EXPECT_FALSE(f.BuildTriangleAdjacencies());
}

TEST(AntiPortals, RecordsRoundTripAndRefuseBadIndices)
{
    std::unique_ptr<WorldMesh> box(MakeBox("p_antyp", Vector(0, 0, 0), Vector(1, 1, 1)));
    AntiPortal a(*box);
    MemWriter w;
    ASSERT_TRUE(a.Save(&w.file));
    std::string bytes = w.Bytes();
    MemReader r(bytes);
    AntiPortal back;
    ASSERT_TRUE(back.Load(&r.file));
    EXPECT_EQ(a.Indices.count, back.Indices.count);
    EXPECT_EQ(Vector(1, 1, 1), back.Box.max);
    EXPECT_EQ(a.Planes.GetCount(), back.Planes.GetCount());

    AntiPortal bad;
    bad.SetName(String("bad"));
    bad.Points.Add(Vector(0, 0, 0));
    // The record holds a single point, so index 5 refers to nothing and loading has to refuse it.
    for (uint16_t i : {0, 0, 5})
        bad.Indices.Add(i);
    MemWriter bw;
    bad.Save(&bw.file);
    std::string bb = bw.Bytes();
    MemReader br(bb);
    AntiPortal bback;
    EXPECT_FALSE(bback.Load(&br.file));
}
