/*
 * Checks the frustum's planes, corners, edges and inclusion tests, then the bounding sphere's
 * construction and line hits. Many frustum tests start from the identity matrix, whose box has
 * bounds simple enough to work out results by hand. A plane holds the points where normal · p = d,
 * and the frustum's normals point outwards, so a point is inside when its signed distance to no
 * plane is above the tolerance. Two tests put 9, 9, 9 in an output vector first, to show that a
 * failed call leaves it alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Core/Geometry/BoundingSphere.h"
#include "Core/Geometry/Frustum.h"

namespace
{

void ExpectVectorNear(const Vector& a, const Vector& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

const Matrix kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

// The identity gives the box −1..1 in x and y, 0..1 in z.
Frustum UnitFrustum()
{
    Frustum f;
    f.SetFromMatrix(kIdentity);
    return f;
}

TEST(FrustumTest, ConstructorLeavesNoPlanesAndNoEdges)
{
    // A default frustum holds null edge pointers and a count of 0, so it must be set from a matrix
    // before its edges are followed.
    const Frustum f;
    EXPECT_EQ(f.count, 0);
    for (const auto& e : f.edges)
    {
        EXPECT_EQ(e.plane0, nullptr);
        EXPECT_EQ(e.corner1, nullptr);
    }
}

TEST(FrustumTest, IdentityMatrixGivesUnitBox)
{
    const Frustum f = UnitFrustum();
    ASSERT_EQ(f.count, 6);
    // The order is left, right, top, bottom, near, far, with n · p = d. The first, −x = 1, is the
    // plane x = −1 and its normal points out of the box.
    const Plane expected[6] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, -1, 0}, {0, 0, 1, 1}};
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(f.planes[i].Normal(), expected[i].Normal()) << "plane " << i;
        EXPECT_FLOAT_EQ(f.planes[i].d, expected[i].d) << "plane " << i;
    }

    // Corner bits: 1 near, 2 bottom, 4 left.
    for (int i = 0; i < 8; ++i)
        ExpectVectorNear(f.corners[i], Vector((i & 4) ? -1.0f : 1.0f, (i & 2) ? -1.0f : 1.0f, (i & 1) ? 0.0f : 1.0f));

    // Bit 1 is set for a positive x in the normal, bit 2 for y and bit 4 for z; so right gives 1,
    // top 2 and far 4.
    const int flags[6] = {0, 1, 2, 0, 0, 4};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(f.signFlags[i], flags[i]) << "plane " << i;

    // Edge 0 joins top and far, from corner 4 to corner 0; edge 10 near and
    // left, from 5 to 7.
    EXPECT_EQ(f.edges[0].plane0, &f.planes[Frustum::Top]);
    EXPECT_EQ(f.edges[0].plane1, &f.planes[Frustum::Far]);
    EXPECT_EQ(f.edges[0].corner0, &f.corners[4]);
    EXPECT_EQ(f.edges[0].corner1, &f.corners[0]);
    EXPECT_EQ(f.edges[10].plane0, &f.planes[Frustum::Near]);
    EXPECT_EQ(f.edges[10].plane1, &f.planes[Frustum::Left]);
    EXPECT_EQ(f.edges[10].corner0, &f.corners[5]);
    EXPECT_EQ(f.edges[10].corner1, &f.corners[7]);
}

TEST(FrustumTest, CopiesPointEdgesAtTheirOwnData)
{
    // Edges hold pointers into their own frustum's planes and corners. The sources die at the end
    // of the inner block, so a copy that kept their pointers would dangle; growth of the vector
    // may move the first copy as well.
    std::vector<Frustum> copies;
    {
        const Frustum original = UnitFrustum();
        copies.push_back(original);
        Frustum assigned;
        assigned = original;
        copies.push_back(assigned);
    }
    for (const Frustum& f : copies)
        for (int i = 0; i < 12; ++i)
        {
            EXPECT_GE(f.edges[i].plane0, &f.planes[0]);
            EXPECT_LT(f.edges[i].plane0, &f.planes[6]);
            EXPECT_GE(f.edges[i].corner0, &f.corners[0]);
            EXPECT_LT(f.edges[i].corner1, &f.corners[8]);
        }
    EXPECT_EQ(copies[0].edges[3].corner0, &copies[0].corners[5]);
    ExpectVectorNear(*copies[1].edges[3].corner0, Vector(-1, 1, 0));
}

TEST(FrustumTest, PerspectiveViewContainsWhatTheCameraSees)
{
    Matrix view, proj;
    view.SetTranslation(Vector(0, 0, 10));   // camera at z = −10 looking down +z
    proj.SetPerspective(0.5f, 1, 1, 1, 100);
    Frustum f;
    // The view is applied first and adds 10 to z: z = 80 becomes depth 90, within the far distance
    // of 100, and z = 100 becomes 110.
    f.SetFromMatrix(view * proj);

    EXPECT_TRUE(f.IsPointInside(Vector(0, 0, 0), 0));
    EXPECT_TRUE(f.IsPointInside(Vector(0, 0, 80), 0));
    EXPECT_FALSE(f.IsPointInside(Vector(0, 0, -20), 0));    // behind the camera
    EXPECT_FALSE(f.IsPointInside(Vector(0, 0, 100), 0));    // beyond the far plane
    EXPECT_FALSE(f.IsPointInside(Vector(50, 0, 0), 0));     // off to the side
    // Every plane is normalised and the corners lie on their planes.
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(f.planes[i].Normal().Length(), 1, 1e-5f);
    for (const auto& e : f.edges)
    {
        // Looser tolerance than for the normals, since the far corners lie at z = 90, where float
        // rounding is coarser.
        EXPECT_NEAR(e.plane0->Distance(*e.corner0), 0, 1e-3f);
        EXPECT_NEAR(e.plane1->Distance(*e.corner1), 0, 1e-3f);
    }
}

TEST(FrustumTest, IsPointInsideHonoursEps)
{
    const Frustum f = UnitFrustum();
    EXPECT_TRUE(f.IsPointInside(Vector(1, 0, 0.5f), 0));      // on the boundary
    EXPECT_FALSE(f.IsPointInside(Vector(1.05f, 0, 0.5f), 0));
    EXPECT_TRUE(f.IsPointInside(Vector(1.05f, 0, 0.5f), 0.1f));
}

struct SquareCase
{
    // Centre and half the side: x = 5 with r = 10 spans −5 to 15 and crosses the left edge at 0.
    float x, y, r;
    // 0 for wholly inside, 1 for crossing the border or covering the rectangle, 2 for wholly
    // outside.
    int expected;
};

TEST(FrustumTest, ClassifySquareAgainstScreenRect)
{
    Frustum f;
    f.SetScreenRect(0, 0, 640, 480);
    EXPECT_EQ(f.rectLeft, 0);
    EXPECT_EQ(f.rectRight, 640);
    EXPECT_EQ(f.rectBottom, 480);
    const SquareCase cases[] = {
        {320, 240, 10, 0},     // inside
        {5, 240, 10, 1},       // across the left edge
        {-50, 240, 10, 2},     // wholly left
        {320, 900, 10, 2},     // wholly below
        {700, -50, 10, 2},     // right and above
        {320, 240, 1000, 1},   // covers the screen
        {10.9f, 10.9f, 10.9f, 0},   // truncated to 10, 10, 10: corners on the rect
        {-3e9f, 240, 10, 2},        // beyond the int32 range, without overflow
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.ClassifySquare(c.x, c.y, c.r), c.expected) << c.x << ", " << c.y << ", " << c.r;
}

TEST(FrustumTest, TestBoxRejectsBoxesOutsideOnePlane)
{
    const Frustum f = UnitFrustum();
    EXPECT_TRUE(f.TestBox(BoundingBox(Vector(-0.5f, -0.5f, 0.2f), Vector(0.5f, 0.5f, 0.8f))));
    EXPECT_TRUE(f.TestBox(BoundingBox(Vector(0.5f, -0.5f, 0.2f), Vector(3, 0.5f, 0.8f))));    // straddles
    EXPECT_FALSE(f.TestBox(BoundingBox(Vector(1.5f, -0.5f, 0.2f), Vector(3, 0.5f, 0.8f))));   // right of it
    EXPECT_FALSE(f.TestBox(BoundingBox(Vector(-0.5f, -0.5f, -2), Vector(0.5f, 0.5f, -1))));   // before near
    EXPECT_FALSE(f.TestBox(BoundingBox(Vector(-0.5f, -3, 0.2f), Vector(0.5f, -1.5f, 0.8f)))); // below
}

struct SegmentCase
{
    const char* name;
    Vector a, b;
    bool expected;
};

TEST(FrustumTest, SegmentIntersects)
{
    const Frustum f = UnitFrustum();
    // The last case lies outside no single plane with both ends. It is inside the right plane from
    // two thirds of its length on, but inside the top plane only up to one third, so no part
    // remains.
    const SegmentCase cases[] = {
        {"wholly inside", {-0.5f, 0, 0.5f}, {0.5f, 0.2f, 0.6f}, true},
        {"beside, outside one plane", {1.5f, -0.5f, 0.5f}, {1.5f, 0.5f, 0.5f}, false},
        {"one end inside", {0, 0, 0.5f}, {5, 0, 0.5f}, true},
        {"through, both ends outside", {-2, 0, 0.5f}, {2, 0, 0.5f}, true},
        {"past a corner", {2, 0.5f, 0.5f}, {0.5f, 2, 0.5f}, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(f.SegmentIntersects(c.a, c.b), c.expected) << c.name;
        EXPECT_EQ(f.SegmentIntersects(c.b, c.a), c.expected) << c.name << " (reversed)";
    }
}

TEST(FrustumTest, EdgesIntersect)
{
    const Frustum unit = UnitFrustum();
    Matrix shift;
    // The matrix maps world to box, so the frustum moves the opposite way: x − 0.5 = −1 gives x =
    // −0.5.
    shift.SetTranslation(Vector(-0.5f, 0, 0));   // the box −0.5..1.5 in x
    Frustum shifted;
    shifted.SetFromMatrix(shift);
    EXPECT_TRUE(unit.EdgesIntersect(shifted));
    EXPECT_TRUE(shifted.EdgesIntersect(unit));

    shift.SetTranslation(Vector(-5, 0, 0));
    Frustum far;
    far.SetFromMatrix(shift);
    EXPECT_FALSE(unit.EdgesIntersect(far));
}

TEST(FrustumTest, IntersectPlanes)
{
    Vector p(9, 9, 9);
    ASSERT_TRUE(IntersectPlanes(Plane(1, 0, 0, 2), Plane(0, 1, 0, -3), Plane(0, 0, 1, 4), p));
    ExpectVectorNear(p, Vector(2, -3, 4));
    // Here x + y = 1 after dividing by h; with y = 0 that leaves x = 1.
    const float h = std::sqrt(0.5f);
    ASSERT_TRUE(IntersectPlanes(Plane(h, h, 0, h), Plane(0, 1, 0, 0), Plane(0, 0, 1, 1), p));
    ExpectVectorNear(p, Vector(1, 0, 1));

    p = Vector(9, 9, 9);
    EXPECT_FALSE(IntersectPlanes(Plane(1, 0, 0, 0), Plane(1, 0, 0, 1), Plane(1, 0, 0, 2), p));   // parallel
    // The third normal is the sum of the other two, so the determinant is 0 although no two planes
    // are parallel.
    EXPECT_FALSE(IntersectPlanes(Plane(1, 0, 0, 0), Plane(0, 1, 0, 1), Plane(1, 1, 0, 2), p));   // one direction shared
    // 1e-39 is below the smallest normal float, about 1.18e-38; such a determinant counts as no
    // solution.
    EXPECT_FALSE(IntersectPlanes(Plane(1e-39f, 0, 0, 0), Plane(0, 1, 0, 1), Plane(0, 0, 1, 2), p));   // denormal determinant
    EXPECT_EQ(p, Vector(9, 9, 9));
}

class VectorPoints : public SpherePointList
{
public:
    explicit VectorPoints(std::vector<Vector> p) : points(std::move(p)) {}
    int GetNumPoints() const override { return static_cast<int>(points.size()); }
    // No range check; i must lie between 0 and GetNumPoints() − 1.
    Vector GetPoint(int i) const override { return points[static_cast<size_t>(i)]; }
    std::vector<Vector> points;
};

TEST(BoundingSphereTest, TwoPoints)
{
    BoundingSphere s;
    s.FromPoints(VectorPoints({{0, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(s.centre, Vector(1, 0, 0));
    EXPECT_FLOAT_EQ(s.radius, 1);
    EXPECT_FLOAT_EQ(s.radiusSquared, 1);
}

TEST(BoundingSphereTest, GrowsToTakeInOutlyingPoints)
{
    // The x pair (length 2) is widest; (0, 0, 1.5) then grows the sphere to
    // radius 1.25 around (0, 0, 0.25).
    const VectorPoints pts({{-1, 0, 0}, {1, 0, 0}, {0, 0, 1.5f}, {0.2f, 0.3f, 0.1f}});
    // The starting sphere has radius 1 around the origin. The point at distance 1.5 gives a new
    // radius of (1 + 1.5) / 2 = 1.25 and moves the centre 0.25 towards it.
    BoundingSphere s;
    s.FromPoints(pts);
    ExpectVectorNear(s.centre, Vector(0, 0, 0.25f));
    EXPECT_FLOAT_EQ(s.radius, 1.25f);
    EXPECT_FLOAT_EQ(s.radiusSquared, 1.5625f);
    for (const Vector& p : pts.points)
        EXPECT_LE((p - s.centre).Length(), s.radius + 1e-5f);

    Vector c;
    float r = 0;
    ComputeBoundingSphere(pts, c, r);
    EXPECT_EQ(c, s.centre);
    EXPECT_EQ(r, s.radius);
}

TEST(BoundingSphereTest, LineAndRayHits)
{
    const BoundingSphere s(Vector(0, 0, 0), 1);
    EXPECT_FLOAT_EQ(s.radiusSquared, 1);
    Vector hit(9, 9, 9);

    ASSERT_TRUE(s.IntersectLine(Vector(-5, 0, 0), Vector(1, 0, 0), &hit));
    ExpectVectorNear(hit, Vector(-1, 0, 0));   // near hit from outside
    EXPECT_TRUE(s.IntersectLine(Vector(-5, 0, 0), Vector(1, 0, 0)));
    EXPECT_FALSE(s.IntersectLine(Vector(-5, 2, 0), Vector(1, 0, 0), &hit));
    // A tangent line touches at one point and counts as a miss.
    EXPECT_FALSE(s.IntersectLine(Vector(-5, 1, 0), Vector(1, 0, 0), &hit));   // grazing

    // From inside: the exit point along the direction.
    ASSERT_TRUE(s.IntersectRay(Vector(0.5f, 0, 0), Vector(0, 1, 0), &hit));
    ExpectVectorNear(hit, Vector(0.5f, std::sqrt(0.75f), 0));
    ASSERT_TRUE(s.IntersectRay(Vector(0, 0, 0), Vector(-1, 0, 0), &hit));
    ExpectVectorNear(hit, Vector(-1, 0, 0));

    // Pointing away: the line meets the sphere behind the origin.
    EXPECT_TRUE(s.IntersectLine(Vector(-5, 0, 0), Vector(-1, 0, 0), &hit));
    // Reset, because the line test above has just written a hit.
    hit = Vector(9, 9, 9);
    EXPECT_FALSE(s.IntersectRay(Vector(-5, 0, 0), Vector(-1, 0, 0), &hit));
    EXPECT_EQ(hit, Vector(9, 9, 9));

    // The near hit lies at distance 5 − 1 = 4, between the two limits tried.
    EXPECT_FALSE(s.IntersectRayWithin(Vector(-5, 0, 0), Vector(1, 0, 0), 3.9f, &hit));
    ASSERT_TRUE(s.IntersectRayWithin(Vector(-5, 0, 0), Vector(1, 0, 0), 4.1f, &hit));
    ExpectVectorNear(hit, Vector(-1, 0, 0));
}

} // namespace
