// Cutting mesh polygons by planes and turning them back into triangles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "World/Meshes/PolygonalMesh.h"
#include "World/Meshes/WorldMesh.h"

namespace
{
// The normal is always +z, so cases that interpolate between different normals build their
// vertices by hand.
MeshVertex V(float x, float y, float z, float u = 0, float v = 0) { return MeshVertex(Vector(x, y, z), Vector(0, 0, 1), TexCoord(u, v)); }

// Corners are taken in the order given, which is the winding. The tag travels with the polygon and
// should reach both halves of a cut.
ConvexMeshPolygon Poly(const std::vector<MeshVertex>& corners, int tag = -1)
{
    ConvexMeshPolygon p;
    for (const MeshVertex& v : corners)
        p += v;
    p.tag = tag;
    return p;
}

// Tells whether some corner lies within a millionth of the position, so tests needn't know at
// which corner a split polygon begins.
bool Has(const ConvexMeshPolygon& p, const Vector& at)
{
    for (int i = 0; i < p.count; ++i)
        if ((p.vertices[i].pos - at).Length() < 1e-6f)
            return true;
    return false;
}

// A point is in front when its product with the normal exceeds the distance, here when x > 0.
const Plane kX0(Vector(1, 0, 0), 0.0f); // x = 0, front is +x

TEST(ConvexMeshPolygon, ClassifyAndSplitFileEachSide)
{
    // Classify gives 1 for on the plane, 2 for front, 3 for back and 4 for spanning. Split gives 0
    // for a cut, 2 or 3 for a polygon copied whole to one side, and -5 when a spanning polygon has
    // too few corners to cut. A polygon on the plane counts as behind, hence 1 with 3. The
    // spanning triangle has two corners in front and one behind; the two crossings go to both
    // sides, making 4 and 3.
    struct Case
    {
        char const* what;
        std::vector<MeshVertex> corners;
        int classify, split, frontCount, backCount;
    } const cases[] = {
        {"within the tolerance", {V(0.0005f, 0, 0), V(-0.0005f, 1, 0), V(0, 0, 1)}, 1, 3, 0, 3},
        {"in front, two on", {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1)}, 2, 2, 3, 0},
        {"behind", {V(-1, 0, 0), V(-2, 1, 0), V(-1, 0, 1)}, 3, 3, 0, 3},
        {"spanning", {V(-1, 0, 0), V(1, 0, 0), V(1, 1, 0)}, 4, 0, 4, 3},
        {"two corners across", {V(-1, 0, 0), V(1, 0, 0)}, 4, -5, 0, 0},
        {"no corners", {}, 1, 3, 0, 0},
    };
    for (const Case& c : cases)
    {
        const ConvexMeshPolygon p = Poly(c.corners, 7);
        EXPECT_EQ(c.classify, p.Classify(kX0, 0.001f)) << c.what;
        ConvexMeshPolygon front, back;
        // The stray corner must be gone even when nothing is filed in front.
        front += V(9, 9, 9); // outputs start empty
        EXPECT_EQ(c.split, p.Split(kX0, front, back, 0.001f)) << c.what;
        EXPECT_EQ(c.frontCount, front.count) << c.what;
        EXPECT_EQ(c.backCount, back.count) << c.what;
        if (c.split == 0)
        {
            EXPECT_TRUE(front.tag == 7 && back.tag == 7) << c.what;
        }
    }
}

TEST(ConvexMeshPolygon, AQuadCutThroughOppositeCornersGivesTwoTrianglesSharingThem)
{
    const ConvexMeshPolygon quad = Poly({V(0, -1, 0), V(1, 0, 0), V(0, 1, 0), V(-1, 0, 0)});
    ConvexMeshPolygon front, back;
    // Two corners lie on the plane already, so they go to both halves and no new ones are made:
    // four corners become three and three.
    ASSERT_EQ(0, quad.Split(kX0, front, back, 0.001f));
    ASSERT_EQ(3, front.count);
    ASSERT_EQ(3, back.count);
    for (const ConvexMeshPolygon* p : {&front, &back})
        EXPECT_TRUE(Has(*p, Vector(0, -1, 0)) && Has(*p, Vector(0, 1, 0)));
    EXPECT_TRUE(Has(front, Vector(1, 0, 0)));
    EXPECT_TRUE(Has(back, Vector(-1, 0, 0)));
}

TEST(ConvexMeshPolygon, NewCornersLieExactlyOnAxisPlanesAndInterpolate)
{
    // Corners at x = 0.3 and 2.9 cross x = 2 at t = 1.7 / 2.6, which does
    // not land on 2 exactly by interpolation.
    ConvexMeshPolygon p;
    p += MeshVertex(Vector(0.3f, 0, 0), Vector(0, 0, 1), TexCoord(0, 0));
    p += MeshVertex(Vector(2.9f, 0, 0), Vector(1, 0, 0), TexCoord(1, 0));
    p += MeshVertex(Vector(2.9f, 1, 0), Vector(1, 0, 0), TexCoord(1, 1));
    p += MeshVertex(Vector(0.3f, 1, 0), Vector(0, 0, 1), TexCoord(0, 1));
    ConvexMeshPolygon front, back;
    ASSERT_EQ(0, p.Split(Plane(Vector(1, 0, 0), 2.0f), front, back, 0.001f));
    int crossings = 0;
    for (int i = 0; i < front.count; ++i)
    {
        const MeshVertex& v = front.vertices[i];
        // Skips the original corners at 2.9 and leaves those made by the cut.
        if (v.pos.x > 2.5f)
            continue;
        ++crossings;
        EXPECT_EQ(2.0f, v.pos.x);
        EXPECT_NEAR(1.7f / 2.6f, v.lit.uv.u, 1e-5f);
        // The plain mix of the two normals is about (0.65, 0, 0.35), only 0.74 long, so it has to
        // be scaled back to length 1.
        EXPECT_NEAR(1.0f, v.lit.normal.Length(), 1e-5f) << "the normal is normalised";
        EXPECT_GT(v.lit.normal.x, 0.0f);
        EXPECT_GT(v.lit.normal.z, 0.0f);
    }
    EXPECT_EQ(2, crossings);
    // The negative axis plane: -x = -2 is the same place.
    ASSERT_EQ(0, p.Split(Plane(Vector(-1, 0, 0), -2.0f), front, back, 0.001f));
    // With the normal turned round, the side x > 2 is now the back. The new corners must sit at
    // +2, so the distance -2 can't be copied as it stands; the normal's sign has to be applied to
    // it.
    for (int i = 0; i < back.count; ++i)
        if (back.vertices[i].pos.x < 2.5f)
        {
            EXPECT_EQ(2.0f, back.vertices[i].pos.x);
        }
}

TEST(ConvexMeshPolygon, CornersBeyondTheLimitAreIgnoredAndReverseKeepsRecords)
{
    ConvexMeshPolygon p;
    // Adds 35 corners to a polygon that holds 32. The ones at x = 32, 33 and 34 are dropped, which
    // keeps the fixed array from being overrun.
    for (int i = 0; i < ConvexMeshPolygon::MaxPolyVerts + 3; ++i)
        p += V(float(i), 0, 0, float(i), 0);
    EXPECT_EQ(ConvexMeshPolygon::MaxPolyVerts, p.count);
    EXPECT_EQ(31.0f, p.vertices[31].pos.x);
    p.Reverse();
    EXPECT_EQ(31.0f, p.vertices[0].pos.x);
    // The texture coordinate was set equal to x, so it shows that whole vertices change places and
    // not just positions.
    EXPECT_EQ(31.0f, p.vertices[0].lit.uv.u);
    EXPECT_EQ(0.0f, p.vertices[31].pos.x);
}

// Gives a mesh without geometry whose single submesh has a leftover first index of 12, so that a
// reset to 0 can be seen. The caller deletes it.
WorldMesh* Pentagon()
{
    WorldMesh* m = new WorldMesh;
    m->submeshes.Add(Submesh());
    m->submeshes.data[0].firstIndex = 12;
    return m;
}

TEST(PolygonalMesh, CreateMeshFansEveryPolygon)
{
    PolygonalMesh mesh;
    ConvexMeshPolygon p;
    // Five corners about 72 degrees apart; 1.2566 is a fifth of a full turn in radians.
    for (int i = 0; i < 5; ++i)
        p += V(std::cos(float(i) * 1.2566f), std::sin(float(i) * 1.2566f), 0);
    mesh.polygons.Add(p);
    WorldMesh* target = Pentagon();
    // Old contents that CreateMesh has to replace: if this vertex were kept, the count below would
    // be 10.
    target->vertices.Add(V(5, 5, 5));
    target->stripIndices.Add(4);
    mesh.CreateMesh(*target);
    // Five corners make three fan triangles, and each gets its own three vertices, so the indices
    // simply run from 0 to 8.
    EXPECT_EQ(9, target->vertices.count);
    ASSERT_EQ(9, target->indices.count);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(i, target->indices.data[i]);
    EXPECT_EQ(0, target->stripIndices.count);
    EXPECT_EQ(0, target->submeshes.data[0].firstIndex);
    EXPECT_EQ(3, target->submeshes.data[0].primitiveCount);
    // The fan: corner 0, then j and j + 1.
    EXPECT_EQ(p.vertices[0].pos, target->vertices.data[6].pos);
    EXPECT_EQ(p.vertices[3].pos, target->vertices.data[7].pos);
    EXPECT_EQ(p.vertices[4].pos, target->vertices.data[8].pos);
    delete target;
}

// A unit square of two triangles in the plane z = 0.
WorldMesh* Square()
{
    WorldMesh* m = new WorldMesh;
    for (const Vector& v : {Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 1, 0), Vector(0, 1, 0)})
        m->vertices.Add(MeshVertex(v, Vector(0, 0, 1), TexCoord(v.x, v.y)));
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        m->indices.Add(i);
    return m;
}

TEST(PolygonalMesh, SplitsAMeshIntoBackAndFront)
{
    WorldMesh* square = Square();
    const PolygonalMesh mesh(*square);
    ASSERT_EQ(2, mesh.polygons.count);
    EXPECT_EQ(Vector(0, 0, 0), mesh.box.min);
    EXPECT_EQ(Vector(1, 1, 0), mesh.box.max);

    PolygonalMesh back, front;
    // The outputs come back first and front second here, the reverse of the order
    // ConvexMeshPolygon::Split takes them in.
    ASSERT_EQ(0, mesh.Split(Plane(Vector(1, 0, 0), 0.25f), back, front));
    // The cut corners lie exactly on x = 0.25, so the boxes of the two halves meet without a gap
    // or overlap.
    EXPECT_EQ(0.25f, back.box.max.x);
    EXPECT_EQ(0.25f, front.box.min.x);
    EXPECT_EQ(1.0f, front.box.max.x);
    // Everything on one side.
    EXPECT_EQ(2, mesh.Split(Plane(Vector(1, 0, 0), -1.0f), back, front));
    EXPECT_EQ(0, back.polygons.count);
    EXPECT_EQ(2, front.polygons.count);
    EXPECT_EQ(3, mesh.Split(Plane(Vector(1, 0, 0), 3.0f), back, front));
    EXPECT_EQ(0, front.polygons.count);
    // The mesh's own plane files it behind.
    EXPECT_EQ(3, mesh.Split(Plane(Vector(0, 0, 1), 0.0f), back, front));
    EXPECT_EQ(2, back.polygons.count);
    // Empty in, empty out.
    EXPECT_EQ(2, PolygonalMesh().Split(kX0, back, front));

    // A degenerate polygon is dropped from both sides.
    PolygonalMesh withLine = mesh;
    // A line across the plane spans it with two corners, the case that gives -5 for a single
    // polygon. The mesh split still succeeds, and each side holds just its pieces of the two
    // triangles.
    withLine.polygons.Add(Poly({V(-1, 0, 0), V(1, 0, 0)}));
    ASSERT_EQ(0, withLine.Split(Plane(Vector(1, 0, 0), 0.5f), back, front));
    EXPECT_EQ(2, back.polygons.count);
    EXPECT_EQ(2, front.polygons.count);

    // Turned back into triangles, the two halves cover the square.
    WorldMesh target;
    target.submeshes.Add(Submesh());
    front.CreateMesh(target);
    float area = 0;
    for (int t = 0; t < target.indices.count; t += 3)
    {
        const Vector a = target.vertices.data[target.indices.data[t]].pos;
        const Vector b = target.vertices.data[target.indices.data[t + 1]].pos;
        const Vector c = target.vertices.data[target.indices.data[t + 2]].pos;
        // The front half is a quad of area 0.375 and a triangle of 0.125. Taking the length of the
        // cross product makes each area positive, so the sum tells nothing about winding.
        area += Cross(b - a, c - a).Length() * 0.5f;
    }
    EXPECT_NEAR(0.5f, area, 1e-5f);
    delete square;
}
} // namespace
