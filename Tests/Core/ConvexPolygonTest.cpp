/*
 * Checks a polygon of at most 32 vertices against planes, boxes and convex volumes. A plane holds
 * the points whose dot product with its normal equals d, and a positive distance means in front.
 * Split sorts the vertices by that distance into a front and a back part and adds the crossing
 * points to both. It returns 0 when it cut, 2 when the polygon went whole to the front, and 3 when
 * it lay on the plane and went to the back. The winding order gives the normal, so vertex order
 * matters as much as position.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "Core/Geometry/ConvexPolygon.h"
#include "Core/Geometry/ConvexVolumeResizable.h"

namespace
{

// Appends in list order, which sets the winding; vertices past the capacity of 32 would be dropped
// silently.
ConvexPolygon MakePolygon(std::initializer_list<Vector> verts)
{
    ConvexPolygon p;
    for (const Vector& v : verts)
        p += v;
    return p;
}

// The unit square in the plane z = 0, wound counter-clockwise seen from +z.
ConvexPolygon UnitSquare()
{
    return MakePolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
}

// A regular polygon of n vertices of radius r around the origin in z = 0.
ConvexPolygon RegularPolygon(int n, float r)
{
    ConvexPolygon p;
    for (int i = 0; i < n; ++i)
    {
        const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(n);
        p += Vector(r * std::cos(a), r * std::sin(a), 0);
    }
    return p;
}

TEST(ConvexPolygonTest, AppendStopsAtCapacity)
{
    ConvexPolygon p;
    EXPECT_EQ(p.count, 0);
    EXPECT_EQ(p.tag, -1);
    for (int i = 0; i < ConvexPolygon::MaxPolyVerts; ++i)
        p += Vector(static_cast<float>(i), 0, 0);
    p += Vector(99, 99, 99);   // the 33rd is ignored
    EXPECT_EQ(p.count, 32);
    EXPECT_EQ(p.verts[31], Vector(31, 0, 0));
}

TEST(ConvexPolygonTest, AssignmentCopiesTagCountAndVertices)
{
    ConvexPolygon a = UnitSquare();
    a.tag = 7;
    ConvexPolygon b = MakePolygon({{5, 5, 5}});
    b = a;
    EXPECT_EQ(b.tag, 7);
    ASSERT_EQ(b.count, 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(b.verts[i], a.verts[i]);
}

TEST(ConvexPolygonTest, ReverseFlipsWindingNormal)
{
    // Five vertices, so that reversing has a middle one: 0 swaps with 4 and 1 with 3, while 2
    // stays.
    ConvexPolygon p = MakePolygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5f, 2, 0}, {0, 1, 0}});
    EXPECT_EQ(p.GetNormal(), Vector(0, 0, 1));
    p.Reverse();
    EXPECT_EQ(p.verts[0], Vector(0, 1, 0));
    EXPECT_EQ(p.verts[2], Vector(1, 1, 0));   // the middle vertex stays
    EXPECT_EQ(p.verts[4], Vector(0, 0, 0));
    EXPECT_EQ(p.GetNormal(), Vector(0, 0, -1));
}

TEST(ConvexPolygonTest, CreateFromPlaneBuildsSquareAgainstNormal)
{
    ConvexPolygon p;
    // The plane is z = 5 and 10 is half the side, so the corners lie at plus and minus 10. They
    // wind clockwise seen from +z, giving a normal opposite to the plane's.
    ASSERT_EQ(p.CreateFromPlane(Plane(0, 0, 1, 5), 10), 1);
    ASSERT_EQ(p.count, 4);
    EXPECT_EQ(p.verts[0], Vector(10, 10, 5));
    EXPECT_EQ(p.verts[1], Vector(10, -10, 5));
    EXPECT_EQ(p.verts[2], Vector(-10, -10, 5));
    EXPECT_EQ(p.verts[3], Vector(-10, 10, 5));
    EXPECT_EQ(p.GetNormal(), Vector(0, 0, -1));

    // A tilted plane: the corners lie on it and the winding opposes it.
    const Plane tilted(0.6f, 0.8f, 0, 2);
    ASSERT_EQ(p.CreateFromPlane(tilted, 3), 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(tilted.Distance(p.verts[i]), 0, 1e-5f);
    EXPECT_NEAR(Dot(p.GetNormal(), tilted.Normal()), -1, 1e-5f);
}

TEST(ConvexPolygonTest, CreateFromPlaneRefusesNaN)
{
    // Starts from four vertices to show that a refusal also empties the polygon.
    ConvexPolygon p = UnitSquare();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(p.CreateFromPlane(Plane(nan, nan, nan, 1), 10), 0);
    EXPECT_EQ(p.count, 0);
}

struct ClassifyCase
{
    const char* name;
    ConvexPolygon poly;
    int expected;
};

TEST(ConvexPolygonTest, ClassifyAgainstPlane)
{
    const Plane z0(0, 0, 1, 0);
    // With an eps of 0.01 a vertex 0.005 off the plane counts as on it. On-plane vertices don't
    // decide the side, so a triangle with distances 0, 1, 1 is in front; distances -1, 1, 1 span.
    const ClassifyCase cases[] = {
        {"in plane", MakePolygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), ConvexPolygon::OnPlane},
        {"within eps", MakePolygon({{0, 0, 0.005f}, {1, 0, -0.005f}, {0, 1, 0}}), ConvexPolygon::OnPlane},
        {"no vertices", ConvexPolygon(), ConvexPolygon::OnPlane},
        {"touching, in front", MakePolygon({{0, 0, 0}, {1, 0, 1}, {0, 1, 1}}), ConvexPolygon::InFront},
        {"touching, behind", MakePolygon({{0, 0, 0}, {1, 0, -1}, {0, 1, -1}}), ConvexPolygon::Behind},
        {"spanning", MakePolygon({{0, 0, -1}, {1, 0, 1}, {0, 1, 1}}), ConvexPolygon::Spanning},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.poly.Classify(z0, 0.01f), c.expected) << c.name;
}

TEST(ConvexPolygonTest, SplitThroughOppositeVerticesGivesTwoTriangles)
{
    ConvexPolygon square = UnitSquare();
    square.tag = 3;
    // The diagonal x = y through (0, 0) and (1, 1); (1, 0) is in front.
    const float h = std::sqrt(0.5f);
    // The distance is h * (x - y): about 0.71 for (1, 0), -0.71 for (0, 1) and 0 for the two
    // corners on the diagonal, which go to both parts.
    const Plane diagonal(h, -h, 0, 0);
    ConvexPolygon front, back;
    ASSERT_EQ(square.Split(diagonal, front, back, 0.001f), 0);
    ASSERT_EQ(front.count, 3);
    ASSERT_EQ(back.count, 3);
    EXPECT_EQ(front.verts[0], Vector(0, 0, 0));
    EXPECT_EQ(front.verts[1], Vector(1, 0, 0));
    EXPECT_EQ(front.verts[2], Vector(1, 1, 0));
    EXPECT_EQ(back.verts[0], Vector(0, 0, 0));
    EXPECT_EQ(back.verts[1], Vector(1, 1, 0));
    EXPECT_EQ(back.verts[2], Vector(0, 1, 0));
    EXPECT_EQ(front.tag, 3);
    EXPECT_EQ(back.tag, 3);
}

TEST(ConvexPolygonTest, SplitOffOneCornerAddsCrossings)
{
    // Only (0, 0) lies behind the plane x + y = 0.5.
    const float h = std::sqrt(0.5f);
    // The normal has unit length, so d must be scaled by h too: h * x + h * y = 0.5 * h is x + y =
    // 0.5.
    const Plane p(h, h, 0, 0.5f * h);
    ConvexPolygon front, back;
    ASSERT_EQ(UnitSquare().Split(p, front, back, 0.001f), 0);
    // Three corners plus two crossings in front; one corner plus the same two crossings behind.
    ASSERT_EQ(front.count, 5);
    ASSERT_EQ(back.count, 3);
    EXPECT_EQ(back.verts[0], Vector(0, 0, 0));
    for (int i = 0; i < front.count; ++i)
        EXPECT_GE(p.Distance(front.verts[i]), -1e-5f);
    for (int i = 0; i < back.count; ++i)
        EXPECT_LE(p.Distance(back.verts[i]), 1e-5f);
    // The crossings are shared by both parts.
    EXPECT_NEAR(back.verts[1].x, 0.5f, 1e-5f);
    EXPECT_NEAR(back.verts[2].y, 0.5f, 1e-5f);
}

TEST(ConvexPolygonTest, SplitByAxisPlaneGivesExactCrossings)
{
    // Interpolating from x = 0.3 to 2.9 would not land on 2 exactly.
    const ConvexPolygon quad = MakePolygon({{0.3f, 0, 0}, {2.9f, 0.1f, 0}, {2.9f, 1.7f, 0}, {0.3f, 1.3f, 0}});
    // The same plane x = 2 facing both ways, so the exact result may not depend on the sign of the
    // normal.
    const Plane planes[] = {Plane(1, 0, 0, 2), Plane(-1, 0, 0, -2)};
    for (const Plane& p : planes)
    {
        ConvexPolygon front, back;
        ASSERT_EQ(quad.Split(p, front, back, 0.001f), 0);
        int exact = 0;
        for (int i = 0; i < front.count; ++i)
            exact += front.verts[i].x == 2.0f;
        EXPECT_EQ(exact, 2);
    }
}

TEST(ConvexPolygonTest, SplitWithoutCrossingCopiesWhole)
{
    ConvexPolygon square = UnitSquare();
    square.tag = 9;
    // Both outputs hold a vertex beforehand, so the empty part shows that Split clears old
    // contents.
    ConvexPolygon front = MakePolygon({{7, 7, 7}}), back = MakePolygon({{8, 8, 8}});

    EXPECT_EQ(square.Split(Plane(0, 0, 1, -1), front, back, 0.001f), 2);   // wholly in front
    EXPECT_EQ(front.count, 4);
    EXPECT_EQ(front.tag, 9);
    EXPECT_EQ(back.count, 0);

    EXPECT_EQ(square.Split(Plane(0, 0, 1, 0), front, back, 0.001f), 3);    // lying on the plane
    EXPECT_EQ(front.count, 0);
    EXPECT_EQ(back.count, 4);
    EXPECT_EQ(back.verts[2], Vector(1, 1, 0));
}

TEST(ConvexPolygonTest, SplitIntoItself)
{
    ConvexPolygon p = UnitSquare();
    ConvexPolygon back;
    // The source is also the front output, so its vertices must not be overwritten before they are
    // read. At x = 0.5 each half gets two corners and two crossings, hence 4.
    ASSERT_EQ(p.Split(Plane(1, 0, 0, 0.5f), p, back, 0.001f), 0);
    EXPECT_EQ(p.count, 4);
    EXPECT_EQ(back.count, 4);
    for (int i = 0; i < p.count; ++i)
        EXPECT_GE(p.verts[i].x, 0.5f);
}

TEST(ConvexPolygonTest, SplitOfFullPolygonStaysWithinCapacity)
{
    // Cutting a small cap off a 32-gon leaves 33 vertices for the rest: it
    // keeps 32 of them, every one still behind or on the plane.
    const ConvexPolygon full = RegularPolygon(32, 10);
    const Plane cap(1, 0, 0, 9.9f);
    ConvexPolygon front, back;
    // Only vertex 0 at x = 10 is beyond 9.9; its neighbours lie at 10 * cos(11.25°), about 9.81.
    // That makes 1 + 2 vertices in front and 31 + 2 behind, one over the capacity.
    EXPECT_EQ(full.Split(cap, front, back, 0.001f), 0);
    EXPECT_EQ(front.count, 3);
    EXPECT_EQ(back.count, 32);
    for (int i = 0; i < back.count; ++i)
        EXPECT_LE(cap.Distance(back.verts[i]), 1e-4f);
}

TEST(ConvexPolygonTest, CorruptCountReadsOnlyTheArray)
{
    ConvexPolygon p = RegularPolygon(32, 1);
    p.count = 1000;
    EXPECT_EQ(p.Classify(Plane(0, 0, 1, 0), 0.01f), ConvexPolygon::OnPlane);
    p += Vector(5, 5, 5);
    EXPECT_EQ(p.count, 1000);   // full: ignored
    ConvexPolygon front, back;
    EXPECT_EQ(p.Split(Plane(0, 1, 0, 0.5f), front, back, 0.001f), 0);
    EXPECT_LE(front.count, 32);
    EXPECT_LE(back.count, 32);
    p.Reverse();
    ConvexPolygon q;
    q = p;
    // The copy gets the limited count, not the 1000 of its source.
    EXPECT_EQ(q.count, 32);

    // A negative count acts like an empty polygon.
    p.count = -4;
    EXPECT_EQ(p.Classify(Plane(0, 0, 1, 0), 0.01f), ConvexPolygon::OnPlane);
    EXPECT_FALSE(p.BoxTest(BoundingBox(Vector(-9, -9, -9), Vector(9, 9, 9)), 0.1f));
}

TEST(ConvexPolygonTest, BoxTestMovesVerticesAlongNormal)
{
    const ConvexPolygon square = UnitSquare();
    const BoundingBox above(Vector(-1, -1, 0.05f), Vector(2, 2, 1));
    // The square is at z = 0 and the box starts at 0.05, so a shift of 0.1 along the normal gets
    // in and 0 doesn't. The box below is reached with the same square, so the shift is tried both
    // ways.
    EXPECT_FALSE(square.BoxTest(above, 0));
    EXPECT_TRUE(square.BoxTest(above, 0.1f));
    const BoundingBox below(Vector(-1, -1, -1), Vector(2, 2, -0.05f));
    EXPECT_TRUE(square.BoxTest(below, 0.1f));
    // A box touching one corner counts; one crossed by the polygon but
    // holding no vertex does not.
    EXPECT_TRUE(square.BoxTest(BoundingBox(Vector(1, 1, -1), Vector(3, 3, 1)), 0));
    EXPECT_FALSE(square.BoxTest(BoundingBox(Vector(0.4f, 0.4f, -1), Vector(0.6f, 0.6f, 1)), 0));
    EXPECT_FALSE(ConvexPolygon().BoxTest(above, 1));
}

TEST(ConvexPolygonTest, BoxInclusionNeedsPositiveOverlap)
{
    const ConvexPolygon square = UnitSquare();
    const BoundingBox overlapping(Vector(0.5f, 0.5f, -1), Vector(2, 2, 1));
    // The shared part runs from 0.5 to 1 in x and y; in z only the thickness gives the flat square
    // an extent.
    EXPECT_TRUE(square.BoxTestForBoxTypeZonePortalInclusion(overlapping, 0.01f));
    // Without thickness the flat polygon's bounds have no extent in z.
    EXPECT_FALSE(square.BoxTestForBoxTypeZonePortalInclusion(overlapping, 0));
    // Bounds that only touch the box.
    EXPECT_FALSE(square.BoxTestForBoxTypeZonePortalInclusion(BoundingBox(Vector(1, 0, -1), Vector(2, 1, 1)), 0.01f));
    EXPECT_FALSE(ConvexPolygon().BoxTestForBoxTypeZonePortalInclusion(overlapping, 0.01f));
}

TEST(ConvexPolygonTest, ConvexVolumeTestUsesCentroidAndNormal)
{
    // The cube −1..1 on every axis.
    ConvexVolumeResizable cube;
    cube.AddPlane(Plane(1, 0, 0, 1));
    cube.AddPlane(Plane(-1, 0, 0, 1));
    cube.AddPlane(Plane(0, 1, 0, 1));
    cube.AddPlane(Plane(0, -1, 0, 1));
    cube.AddPlane(Plane(0, 0, 1, 1));
    cube.AddPlane(Plane(0, 0, -1, 1));

    // A square centred above the cube's top by 0.05, facing +z.
    const ConvexPolygon above = MakePolygon({{-0.5f, -0.5f, 1.05f}, {0.5f, -0.5f, 1.05f}, {0.5f, 0.5f, 1.05f}, {-0.5f, 0.5f, 1.05f}});
    // The centroid is at z = 1.05 and the top at 1. A shift of 0.01 leaves it at 1.04, outside;
    // 0.1 brings it to 0.95.
    EXPECT_FALSE(above.ConvexVolumeTest(cube, 0.01f));
    EXPECT_TRUE(above.ConvexVolumeTest(cube, 0.1f));
    // Its corners are far outside the cube, but only the centroid counts.
    const ConvexPolygon wide = MakePolygon({{-5, -5, 0}, {5, -5, 0}, {5, 5, 0}, {-5, 5, 0}});
    EXPECT_TRUE(wide.ConvexVolumeTest(cube, 0));

    EXPECT_TRUE(above.ConvexVolumeTest(ConvexVolumeResizable(), 0));   // no planes: everything inside
    // Without vertices there is no centroid, so the result is false even where no plane excludes
    // anything.
    EXPECT_FALSE(ConvexPolygon().ConvexVolumeTest(ConvexVolumeResizable(), 0));
}

} // namespace
