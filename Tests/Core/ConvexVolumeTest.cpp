/*
 * Checks the convex volumes made of planes: what Extrude builds from a polygon, and how the
 * fixed-size and the resizable volume copy. A point is inside when it is in front of no plane, so
 * normals point outwards. Extrude puts the front and back planes first and then one plane per
 * edge, up to 16 in all.
 */
#include <gtest/gtest.h>

#include "Core/Geometry/ConvexPolygon.h"
#include "Core/Geometry/ConvexVolume.h"
#include "Core/Geometry/ConvexVolumeResizable.h"

namespace
{

// Points on a plane count as inside, and a volume without planes contains every point.
bool Inside(const ConvexVolume& v, const Vector& p)
{
    for (int i = 0; i < v.count; ++i)
        if (v.planes[i].Distance(p) > 0)
            return false;
    return true;
}

TEST(ConvexVolumeTest, ExtrudedTriangleIsSlabAroundIt)
{
    ConvexPolygon tri;
    tri += Vector(0, 0, 2);
    tri += Vector(3, 0, 2);
    tri += Vector(0, 3, 2);
    const float h = 0.5f;
    const ConvexVolume v = tri.Extrude(h);
    // Two caps at z = 2 plus and minus 0.5, then three edge planes. The back cap faces down, so z
    // = 1.5 is stored as d = -1.5.
    ASSERT_EQ(v.count, 5);

    // Front and back planes along the winding normal (0, 0, 1).
    EXPECT_EQ(v.planes[0], Plane(0, 0, 1, 2.5f));
    EXPECT_EQ(v.planes[1], Plane(0, 0, -1, -1.5f));
    // The first edge runs along y = 0, so its plane faces −y through it.
    EXPECT_NEAR(v.planes[2].b, -1, 1e-6f);
    EXPECT_NEAR(v.planes[2].d, 0, 1e-6f);

    const Vector centroid(1, 1, 2);
    EXPECT_TRUE(Inside(v, centroid));
    EXPECT_TRUE(Inside(v, centroid + Vector(0, 0, 0.4f)));
    EXPECT_TRUE(Inside(v, centroid - Vector(0, 0, 0.4f)));
    EXPECT_FALSE(Inside(v, centroid + Vector(0, 0, 0.6f)));
    EXPECT_FALSE(Inside(v, centroid - Vector(0, 0, 0.6f)));
    EXPECT_FALSE(Inside(v, Vector(2, 2, 2)));    // beyond the long edge
    EXPECT_FALSE(Inside(v, Vector(-0.1f, 1, 2)));
    // The vertices lie on the edge planes, where rounding could put them just outside, so they are
    // moved 0.1% towards the centroid.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(Inside(v, tri.verts[i] * 0.999f + centroid * 0.001f));
}

TEST(ConvexVolumeTest, ExtrudeOfLargePolygonKeepsSixteenPlanes)
{
    ConvexPolygon p;
    for (int i = 0; i < 20; ++i)
    {
        const float a = 6.2831853f * static_cast<float>(i) / 20;
        p += Vector(std::cos(a), std::sin(a), 0);
    }
    const ConvexVolume v = p.Extrude(0.1f);
    // 20 edges and 2 caps would need 22 planes. The caps are kept, as the point 0.2 above the
    // middle is still outside.
    EXPECT_EQ(v.count, ConvexVolume::MaxPlanes);
    EXPECT_TRUE(Inside(v, Vector(0, 0, 0)));
    EXPECT_FALSE(Inside(v, Vector(0, 0, 0.2f)));
    EXPECT_EQ(ConvexPolygon().Extrude(1).count, 0);
}

TEST(ConvexVolumeTest, AssignmentCopiesPlanesInUse)
{
    ConvexVolume a;
    EXPECT_EQ(a.count, 0);
    a.planes[0] = Plane(1, 0, 0, 1);
    a.planes[1] = Plane(0, 1, 0, 2);
    a.count = 2;
    ConvexVolume b;
    b = a;
    ASSERT_EQ(b.count, 2);
    EXPECT_EQ(b.planes[1], Plane(0, 1, 0, 2));
    const ConvexVolume c(a);
    EXPECT_EQ(c.planes[0], Plane(1, 0, 0, 1));

    a.count = 99;   // a damaged count copies no more than the array holds
    for (Plane& p : a.planes)
        p = Plane(0, 0, 1, 3);
    b = a;
    EXPECT_EQ(b.count, ConvexVolume::MaxPlanes);
}

TEST(ConvexVolumeTest, ResizableCopiesOwnTheirPlanes)
{
    ConvexVolumeResizable a;
    a.AddPlane(Plane(1, 0, 0, 1));
    a.AddPlane(Plane(0, 1, 0, 1));
    ConvexVolumeResizable b(a);
    ConvexVolumeResizable c;
    c.AddPlane(Plane(0, 0, 1, 5));
    c = a;
    // Changes the source after copying: planes are held by pointer, so a shared one would show 42
    // below.
    a.planes[0]->d = 42;
    for (const ConvexVolumeResizable* v : {&b, &c})
    {
        ASSERT_EQ(v->GetCount(), 2);
        EXPECT_EQ(*v->planes[0], Plane(1, 0, 0, 1));
        EXPECT_NE(v->planes[0], a.planes[0]);
    }
}

} // namespace
