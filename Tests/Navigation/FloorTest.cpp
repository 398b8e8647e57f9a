// Floors: the walkable-triangle mesh, the extraction of floors and their
// outlines, the floor queries, and the floor and ".flm" records.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"
#include "Core/Geometry/Vertex.h"
#include "Navigation/FloorMeshBuilder.h"
#include "Navigation/Pathfinder.h"
#include "Navigation/PathfinderFloor.h"
#include "NavigationFixture.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// Every quad adds four vertices of its own, so neighbouring quads repeat their shared corners at
// equal positions. Joining them is left to the builder's welding.
struct Mesh
{
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;

    // A quad wound as the level builder winds faces: it faces the side
    // (c1 - c0) x (c2 - c0) points to.
    void Quad(const Vector& c0, const Vector& c1, const Vector& c2, const Vector& c3)
    {
        // Taken before the new vertices go in, so that it names c0. Indices are 16 bits wide,
        // which limits a mesh to 65536 vertices.
        const uint16_t base = uint16_t(vertices.size());
        for (const Vector& c : {c0, c1, c2, c3})
        {
            MeshVertex v{};
            v.pos = c;
            vertices.push_back(v);
        }
        // Both triangles run along the diagonal c0-c2 and keep the quad's winding, so they face
        // the same side.
        for (int k : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(base + k));
    }
    // An upward square in XZ at height y.
    void Up(float x0, float z0, float x1, float z1, float y = 0)
    {
        // Needs x0 < x1 and z0 < z1: (0, 0, dz) x (dx, 0, dz) is (0, dz * dx, 0), which points up
        // only while the product is positive.
        Quad(Vector(x0, y, z0), Vector(x0, y, z1), Vector(x1, y, z1), Vector(x1, y, z0));
    }
    void AddTo(FloorMeshBuilder& b) const
    {
        // The counts are in elements: the number of indices, not of triangles or bytes. The last
        // argument is the steepest walkable slope in degrees, which the 40 and 50 degree cases
        // below lie on either side of.
        b.AddWalkableTriangles(vertices.data(), int(vertices.size()), indices.data(), int(indices.size()), 45);
    }
};

PathfinderFloorSet Extract(const Mesh& m)
{
    FloorMeshBuilder b;
    m.AddTo(b);
    PathfinderFloorSet set;
    b.ExtractFloors(set);
    return set;
}

template <class Writer>
Bytes Write(Writer write)
{
    GMemFile file;
    // The block starts empty with room for 64 bytes. A floor of one quad already takes 133, so the
    // writers depend on the file growing it.
    file.OpenBlock(std::malloc(64), 0, 64, true);
    EXPECT_TRUE(write(&file));
    const uint8_t* p = static_cast<const uint8_t*>(file.GetPtr());
    // Copied out before Close, because p points into the file's own block.
    Bytes out(p, p + file.GetSize());
    file.Close();
    return out;
}

template <class Reader>
bool Read(const Bytes& bytes, Reader read)
{
    // One byte more than the data keeps the request above zero for an empty input, where malloc
    // may return null. The file is given the true length, so the extra byte is capacity and not
    // content.
    void* block = std::malloc(bytes.size() + 1);
    if (!bytes.empty())
        std::memcpy(block, bytes.data(), bytes.size());
    GMemFile file;
    file.OpenBlock(block, int32_t(bytes.size()), int32_t(bytes.size() + 1), true);
    // Kept in a variable so that the file is closed after a refused read as well.
    const bool ok = read(&file);
    file.Close();
    return ok;
}

// Copies the bytes instead of casting a pointer, since a record's fields need not be aligned. The
// caller keeps at + 4 within the buffer.
void PutI32(Bytes& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }
int32_t GetI32(const Bytes& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
} // namespace

TEST(FloorMeshBuilder, FlatSquareWeldsIntoFourVerticesTwoTrianglesFiveEdges)
{
    Mesh m;
    m.Up(0, 0, 1, 1);
    FloorMeshBuilder b;
    m.AddTo(b);
    EXPECT_EQ(4u, b.vertices.size());
    ASSERT_EQ(2u, b.triangles.size());
    ASSERT_EQ(5u, b.edges.size());
    int interior = 0;
    for (const FloorMeshEdge& e : b.edges)
    {
        // With the lower vertex first, an edge has one key whichever way a triangle runs along it,
        // so the two triangles on the diagonal meet in one record: 3 + 3 sides give 5 edges.
        EXPECT_LT(e.vertexLow, e.vertexHigh);
        interior += e.triangleCount == 2;
    }
    EXPECT_EQ(1, interior);
    // Every triangle lists three edges that list it back.
    for (int t = 0; t < 2; ++t)
        for (int e : {b.triangles[t].edge0, b.triangles[t].edge1, b.triangles[t].edge2})
            EXPECT_TRUE(b.edges[e].firstTriangle == t || b.edges[e].secondTriangle == t);
    // From a boundary edge, the walk around its start vertex ends on the
    // other side that meets that corner.
    const int start = b.triangles[0].edge0;
    ASSERT_EQ(1, b.edges[start].triangleCount);
    const int next = b.NextBoundaryEdge(start);
    // Asserted, not just expected, because next is used as an index below.
    ASSERT_GE(next, 0);
    EXPECT_NE(start, next);
    EXPECT_EQ(1, b.edges[next].triangleCount);
}

TEST(FloorMeshBuilder, OnlyTrianglesFacingUpWithinTheSlopeAreWalkable)
{
    struct Case
    {
        const char* name;
        Vector c0, c1, c2;
        bool walkable;
    };
    // 0.017453292 turns degrees into radians. The sloped triangles run 1 along x and rise by the
    // tangent, so their normal is (-s, 1, 0), tilted from the vertical by exactly the angle named.
    const float s40 = std::tan(40.0f * 0.017453292f), s50 = std::tan(50.0f * 0.017453292f);
    const Case cases[] = {
        {"flat, facing up", Vector(0, 0, 0), Vector(0, 0, 1), Vector(1, 0, 1), true},
        {"flat, facing down", Vector(0, 0, 0), Vector(1, 0, 1), Vector(0, 0, 1), false},
        {"wall", Vector(0, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0), false},
        {"40 degrees", Vector(0, 0, 0), Vector(0, 0, 1), Vector(1, s40, 1), true},
        {"50 degrees", Vector(0, 0, 0), Vector(0, 0, 1), Vector(1, s50, 1), false},
        {"degenerate", Vector(0, 0, 0), Vector(1, 0, 0), Vector(2, 0, 0), false},
    };
    for (const Case& c : cases)
    {
        Mesh m;
        for (const Vector& v : {c.c0, c.c1, c.c2})
        {
            MeshVertex mv{};
            mv.pos = v;
            m.vertices.push_back(mv);
        }
        m.indices = {0, 1, 2};
        // A new builder for each case, since triangles add up over calls.
        FloorMeshBuilder b;
        m.AddTo(b);
        EXPECT_EQ(c.walkable ? 1u : 0u, b.triangles.size()) << c.name;
    }
}

TEST(FloorMeshBuilder, BadIndicesDuplicatesAndThirdTrianglesOnAnEdgeAreDropped)
{
    Mesh m;
    m.Up(0, 0, 1, 1);
    // The first triangle again, rotated; then a triangle naming a vertex
    // the mesh does not have.
    m.indices.insert(m.indices.end(), {1, 2, 0, 0, 1, 99});
    FloorMeshBuilder b;
    m.AddTo(b);
    EXPECT_EQ(2u, b.triangles.size());
    // Two triangles were dropped but the counter says 1, so the duplicate and the bad index are
    // not both counted.
    EXPECT_EQ(1, b.SkippedTriangles());

    // A third walkable triangle on the diagonal is refused without a trace,
    // and the next one takes its index.
    const size_t edges = b.edges.size();
    Mesh more;
    // The old vertices are handed in again at the same positions and weld onto those the builder
    // holds, so the new triangles meet the square's edges. The extra vertex becomes index 4.
    more.vertices = m.vertices;
    MeshVertex extra{};
    extra.pos = Vector(0.5f, 0.1f, 0.5f);
    more.vertices.push_back(extra);
    more.indices = {0, 4, 2, 0, 1, 4};
    more.AddTo(b);
    // The accepted triangle 0, 1, 4 shares side 0-1 with the square and brings 1-4 and 0-4. An
    // edge 2-4 left behind by the refused one would make three.
    EXPECT_EQ(edges + 2, b.edges.size());
    ASSERT_EQ(3u, b.triangles.size());
    for (const FloorMeshEdge& e : b.edges)
        EXPECT_LE(e.triangleCount, 2);
}

TEST(FloorMeshBuilder, ExtractsFloorsWithOuterOutlinesAndHoles)
{
    Mesh square;
    square.Up(0, 0, 1, 1);
    PathfinderFloorSet one = Extract(square);
    ASSERT_EQ(1, one.Count());
    // The triangles are a flat list of corner points, three to a triangle.
    EXPECT_EQ(6, one[0].triangles.Size());
    ASSERT_EQ(1u, one[0].contours.size());
    // The outline does not repeat its first point at the end.
    EXPECT_EQ(4, one[0].contours[0].points.Size());
    EXPECT_TRUE(one[0].contours[0].outer);
    EXPECT_TRUE(one[0].ContainsPoint(Vector(0.5f, 0, 0.5f)));
    EXPECT_FALSE(one[0].ContainsPoint(Vector(1.5f, 0, 0.5f)));

    Mesh two;
    two.Up(0, 0, 1, 1);
    two.Up(5, 0, 6, 1);
    PathfinderFloorSet split = Extract(two);
    ASSERT_EQ(2, split.Count());
    // Floors come in the order their triangles were added: the first quad ends at x = 1, the
    // second starts at x = 5.
    EXPECT_LT(split[0].triangles[0].x, 2.0f);

    // A ring of eight unit quads around the square (1..2) x (1..2).
    Mesh ring;
    for (int x = 0; x < 3; ++x)
        for (int z = 0; z < 3; ++z)
            if (x != 1 || z != 1)
                ring.Up(float(x), float(z), float(x + 1), float(z + 1));
    PathfinderFloorSet r = Extract(ring);
    // The eight quads bring 32 vertices at 16 different positions. They form one floor only
    // because equal positions are welded.
    ASSERT_EQ(1, r.Count());
    ASSERT_EQ(2u, r[0].contours.size());
    // One outline is the outer one and the other the hole; their order is left open.
    EXPECT_NE(r[0].contours[0].outer, r[0].contours[1].outer);
    EXPECT_TRUE(r[0].ContainsPoint(Vector(0.5f, 0, 0.5f)));
    EXPECT_FALSE(r[0].ContainsPoint(Vector(1.5f, 0, 1.5f)));
    EXPECT_FLOAT_EQ(8.0f, r[0].GetArea());
}

TEST(PathfinderFloor, GridPointsAreCentredOnTheBoundsAndTakeTheFloorsHeight)
{
    Mesh top;
    top.Up(0, 0, 32, 16);
    PathfinderFloorSet set = Extract(top);
    ASSERT_EQ(1, set.Count());
    EXPECT_FLOAT_EQ(512.0f, set[0].GetArea());
    DynamicArray<Vector> points;
    set[0].CollectGridPoints(5, points);
    // Points step out from the centre of the bounds, (16, 8), while they stay inside: x = 16 - 15
    // to 16 + 15 gives 7, z = 3, 8, 13 gives 3. The x coordinate runs fastest.
    ASSERT_EQ(21, points.Size());
    for (int i = 0; i < points.Size(); ++i)
    {
        EXPECT_FLOAT_EQ(1.0f + 5.0f * float(i % 7), points[i].x);
        EXPECT_FLOAT_EQ(3.0f + 5.0f * float(i / 7), points[i].z);
        EXPECT_EQ(0.0f, points[i].y);
    }
    // Steps that make no grid.
    for (float step : {0.0f, -1.0f, NAN, INFINITY})
    {
        // NaN compares false with everything, so a check for step <= 0 alone would let it through.
        DynamicArray<Vector> none;
        set[0].CollectGridPoints(step, none);
        EXPECT_EQ(0, none.Size()) << step;
    }
    // A step far too fine for the floor stops after a million points.
    DynamicArray<Vector> fine;
    // This step asks for some 32 million columns by 16 million rows, a product far beyond 32 bits.
    set[0].CollectGridPoints(1e-6f, fine);
    EXPECT_LE(fine.Size(), 1000000);
    // A point on a triangle's edge is on the triangle; a triangle seen edge
    // on holds nothing.
    Vector p(1, 5, 1);
    EXPECT_TRUE(PointInTriangleXZ(Vector(0, 2, 0), Vector(0, 2, 2), Vector(2, 2, 2), p));
    // The y of 5 passed in plays no part in the test; a hit replaces it with the triangle's
    // height.
    EXPECT_EQ(2.0f, p.y);
    // Seen from above this triangle is the line x = z, which passes through the point, and still
    // it does not count as a hit.
    EXPECT_FALSE(PointInTriangleXZ(Vector(0, 0, 0), Vector(1, 1, 1), Vector(2, 2, 2), p));
}

TEST(PathfinderFloor, RecordRoundTripsThroughScales)
{
    Mesh top;
    top.Up(0, 0, 2, 1, 0.5f);
    PathfinderFloorSet set = Extract(top);
    ASSERT_EQ(1, set.Count());
    const Bytes floor = Write([&](GFile* f) { return set[0].Save(f, 2.0f); });
    // 4 for the position count, 6 * 12 for the positions, 4 for the contour count, then one
    // contour: 4 for its point count, 4 * 12 for the points and 1 for the outer flag.
    EXPECT_EQ(133u, floor.size());
    PathfinderFloor back;
    // Saved at scale 2 and loaded at 0.5, the coordinates come back exactly, as both are powers of
    // two; hence the exact comparison.
    ASSERT_TRUE(Read(floor, [&](GFile* f) { return back.Load(f, 0.5f); }));
    ASSERT_EQ(set[0].triangles.Size(), back.triangles.Size());
    for (int i = 0; i < back.triangles.Size(); ++i)
        EXPECT_EQ(set[0].triangles[i], back.triangles[i]);
    ASSERT_EQ(1u, back.contours.size());
    EXPECT_EQ(set[0].contours[0].outer, back.contours[0].outer);
}

TEST(PathfinderFloor, BadRecordsAreRefused)
{
    Mesh top;
    top.Up(0, 0, 2, 1);
    PathfinderFloorSet set = Extract(top);
    const Bytes good = Write([&](GFile* f) { return set.Save(f, 1.0f); });
    // The unchanged bytes must load first, so that each refusal below comes from its one change.
    ASSERT_TRUE(Read(good, [](GFile* f) {
        PathfinderFloorSet s;
        return s.Load(f, 1.0f);
    }));
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"cut short", Bytes(good.begin(), good.end() - 1)});
    Bytes b = good;
    PutI32(b, 0, 1000000);
    cases.push_back({"floor count beyond the bytes", b});
    b = good;
    PutI32(b, 4, 5);
    cases.push_back({"positions not whole triangles", b});
    b = good;
    PutI32(b, 4, INT32_MAX);
    cases.push_back({"position count beyond the bytes", b});
    b = good;
    // Skips the floor count, the position count and six positions of 12 bytes.
    PutI32(b, 4 + 4 + 6 * 12, -1);
    cases.push_back({"negative contour count", b});
    b = good;
    b.back() = 7;
    cases.push_back({"outer flag neither 0 nor 1", b});
    for (const Case& c : cases)
        EXPECT_FALSE(Read(c.bytes, [](GFile* f) {
            PathfinderFloorSet s;
            return s.Load(f, 1.0f);
        })) << c.name;
}

namespace
{
// A two-zone world whose zone sets hold the square (zone 0) and nothing
// (zone 1, which then has no floor set).
struct FloorWorld
{
    FloorWorld()
    {
        navtest::AddZones(world, 2);
        world.pathfinder.Init(&world);
        world.pathfinder.EnsureZoneSets();
        Mesh top;
        top.Up(1, 1, 3, 2);
        WaypointSet& s0 = *world.pathfinder.GetWaypointsInZone(0);
        // Called so that the set has a floor set to assign into; whatever it finds is replaced by
        // the next statement.
        s0.GenerateFloors(world, -1);
        *s0.GetFloorSet() = Extract(top);
    }
    // Runs before the world member is destroyed, while its zones are still there.
    ~FloorWorld() { world.pathfinder.ClearContents(); }
    World world;
};
} // namespace

TEST(FloorFile, ZoneSetsWithoutFloorsAreWrittenAsEmptyRecords)
{
    FloorWorld w;
    Pathfinder& pf = w.world.pathfinder;
    ASSERT_EQ(0, pf.GetWaypointsInZone(1)->HasFloors());
    const Bytes flm = Write([&](GFile* f) { return pf.SaveFloors(f, 1.0f) == 1; });
    ASSERT_GE(flm.size(), 8u);
    // A first value of -1 marks the layout in which the zone count follows. Otherwise the first
    // value is itself the count, which the -7 case below relies on.
    EXPECT_EQ(-1, GetI32(flm, 0));
    EXPECT_EQ(2, GetI32(flm, 4));
    EXPECT_EQ(int32_t(std::strlen("zone_0") + 2), GetI32(flm, 8));
    // The last record is zone 1's empty set.
    EXPECT_EQ(0, GetI32(flm, flm.size() - 4));

    // Loaded into a world whose zones come in the other order, each zone
    // gets the floors saved under its name.
    World other;
    navtest::AddZones(other, 2);
    // Swapped before the zone sets are made, so index 1 is now zone_0 and matching by position
    // would give the floors to the wrong zone.
    std::swap(other.zones[0], other.zones[1]);
    other.pathfinder.Init(&other);
    other.pathfinder.EnsureZoneSets();
    ASSERT_TRUE(Read(flm, [&](GFile* f) { return other.pathfinder.LoadFloors(f, 1.0f) == 1; }));
    ASSERT_EQ(1, other.pathfinder.GetWaypointsInZone(1)->HasFloors());
    EXPECT_EQ(1, other.pathfinder.GetWaypointsInZone(1)->GetFloorSet()->Count());
    // An empty record still gives its zone a floor set, one with no floors, although the saved
    // zone had none.
    ASSERT_EQ(1, other.pathfinder.GetWaypointsInZone(0)->HasFloors());
    EXPECT_EQ(0, other.pathfinder.GetWaypointsInZone(0)->GetFloorSet()->Count());
    other.pathfinder.ClearContents();
}

TEST(FloorFile, BadFilesAreRefused)
{
    FloorWorld w;
    Pathfinder& pf = w.world.pathfinder;
    const Bytes good = Write([&](GFile* f) { return pf.SaveFloors(f, 1.0f) == 1; });
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", Bytes()});
    // The file ends with zone 1's floor count, so this leaves half of that number.
    cases.push_back({"cut short", Bytes(good.begin(), good.end() - 2)});
    Bytes b = good;
    PutI32(b, 4, 1 << 28);
    cases.push_back({"zone count beyond the bytes", b});
    b = good;
    PutI32(b, 8, 1025);
    cases.push_back({"name longer than 1024", b});
    b = good;
    PutI32(b, 0, -7);
    cases.push_back({"negative count in the old layout", b});
    for (const Case& c : cases)
    {
        // A new world for each case, so nothing read from an earlier one can affect the result.
        World fresh;
        navtest::AddZones(fresh, 2);
        fresh.pathfinder.Init(&fresh);
        fresh.pathfinder.EnsureZoneSets();
        EXPECT_FALSE(Read(c.bytes, [&](GFile* f) { return fresh.pathfinder.LoadFloors(f, 1.0f) == 1; })) << c.name;
        fresh.pathfinder.ClearContents();
    }
}
