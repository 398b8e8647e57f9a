/*
 * Derives a view frustum from a matrix and runs visibility tests against it. SetFromMatrix must
 * run first: it fills the planes, then the corners and sign flags computed from them, and links
 * the edges. The box test relies on the flags and the frustum-to-frustum test on the corners, so
 * changing a plane alone leaves both out of date. The screen square test is separate and uses only
 * the rectangle given to SetScreenRect.
 */
#include "Core/Geometry/Frustum.h"

#include <cmath>
#include <cstring>

#include "Core/Math/Truncate.h"

namespace
{
// Planes and corners of the twelve edges.
struct EdgeIndices
{
    int plane0, plane1, corner0, corner1;
};

// The two corners of an edge differ in one index bit and lie on both its planes: corners 0 and 1
// are far and near at the top right, so they bound the top-right edge.
constexpr EdgeIndices kEdges[12] = {
    {Frustum::Top, Frustum::Far, 4, 0},     {Frustum::Top, Frustum::Right, 0, 1},
    {Frustum::Top, Frustum::Near, 1, 5},    {Frustum::Top, Frustum::Left, 5, 4},
    {Frustum::Bottom, Frustum::Far, 6, 2},  {Frustum::Bottom, Frustum::Right, 2, 3},
    {Frustum::Bottom, Frustum::Near, 3, 7}, {Frustum::Bottom, Frustum::Left, 7, 6},
    {Frustum::Far, Frustum::Right, 0, 2},   {Frustum::Near, Frustum::Right, 1, 3},
    {Frustum::Near, Frustum::Left, 5, 7},   {Frustum::Far, Frustum::Left, 4, 6},
};

// Zero, denormal, infinite or NaN: exponent bits all 0 or all 1.
bool IsDegenerate(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    return exponent == 0 || exponent == 0xFFu;
}
} // namespace

bool IntersectPlanes(const Plane& p1, const Plane& p2, const Plane& p3, Vector& out)
{
    const Vector n1 = p1.Normal(), n2 = p2.Normal(), n3 = p3.Normal();
    const Vector c23 = Cross(n2, n3);
    const float det = Dot(n1, c23);
    if (IsDegenerate(det))
        return false;
    // This is Cramer's rule in vector form. The planes x = 1, y = 2 and z = 3 have det 1 and give
    // (1, 2, 3); parallel planes have det 0 and were turned away above.
    out = (c23 * p1.d + Cross(n3, n1) * p2.d + Cross(n1, n2) * p3.d) / det;
    return true;
}

// Null edge pointers mark a frustum that has not been set, which assignment checks before linking.
Frustum::Frustum()
    : rectLeft(0), rectRight(0), rectTop(0), rectBottom(0), edges{}, corners{}, signFlags{}
{
    for (Plane& p : planes)
        p = Plane(0, 0, 0, 0);
}

Frustum::Frustum(const Frustum& other) : ConvexVolume()
{
    *this = other;
}

Frustum& Frustum::operator=(const Frustum& other)
{
    if (this != &other)
    {
        // The whole plane array, not only the planes in use, so that edges
        // of an unset frustum see the same (zero) planes as the original.
        for (int i = 0; i < MaxPlanes; ++i)
            planes[i] = other.planes[i];
        count = other.count;
        rectLeft = other.rectLeft;
        rectRight = other.rectRight;
        rectTop = other.rectTop;
        rectBottom = other.rectBottom;
        for (int i = 0; i < 8; ++i)
            corners[i] = other.corners[i];
        for (int i = 0; i < 6; ++i)
            signFlags[i] = other.signFlags[i];
        // Copied pointers would still refer to the other frustum and dangle once it is gone, so
        // the edges are linked anew to this object's arrays.
        if (other.edges[0].plane0)
            LinkEdges();
        else
            for (Edge& e : edges)
                e = Edge{};
    }
    return *this;
}

void Frustum::LinkEdges()
{
    for (int i = 0; i < 12; ++i)
    {
        edges[i].plane0 = &planes[kEdges[i].plane0];
        edges[i].plane1 = &planes[kEdges[i].plane1];
        edges[i].corner0 = &corners[kEdges[i].corner0];
        edges[i].corner1 = &corners[kEdges[i].corner1];
    }
}

void Frustum::SetFromMatrix(const Matrix& mat)
{
    const auto& m = mat.m;
    const Vector c0(m[0][0], m[1][0], m[2][0]);
    const Vector c1(m[0][1], m[1][1], m[2][1]);
    const Vector c2(m[0][2], m[1][2], m[2][2]);
    const Vector c3(m[0][3], m[1][3], m[2][3]);

    count = 6;
    // A point's clip coordinates are its dot products with the columns plus the last row's terms.
    // Inside means −w ≤ x ≤ w, −w ≤ y ≤ w and 0 ≤ z ≤ w. The left plane is outside where x + w <
    // 0, which becomes −(c3 + c0) · p > m[3][3] + m[3][0]; the other planes follow in the same
    // way.
    planes[Left] = Plane(-(c3 + c0), m[3][3] + m[3][0]);
    planes[Right] = Plane(c0 - c3, m[3][3] - m[3][0]);
    planes[Top] = Plane(c1 - c3, m[3][3] - m[3][1]);
    planes[Bottom] = Plane(-(c3 + c1), m[3][3] + m[3][1]);
    planes[Near] = Plane(-c2, m[3][2]);
    planes[Far] = Plane(c2 - c3, m[3][3] - m[3][2]);
    // Unit normals turn plane distances into world units, which the eps of the point test relies
    // on. A normal too short to divide by is left as it is.
    for (int i = 0; i < 6; ++i)
    {
        Plane& p = planes[i];
        const float len = p.Normal().Length();
        if (len > 1e-7f)
        {
            const float inv = 1.0f / len;
            p = Plane(p.a * inv, p.b * inv, p.c * inv, p.d * inv);
        }
    }

    // Index 5 has bits 0 and 2 set, so it is the near top left corner. A corner whose planes do
    // not meet in a point keeps its earlier value.
    for (int i = 0; i < 8; ++i)
        IntersectPlanes(planes[(i & 1) ? Near : Far], planes[(i & 2) ? Bottom : Top], planes[(i & 4) ? Left : Right],
                        corners[i]);

    for (int i = 0; i < 6; ++i)
        signFlags[i] = (planes[i].a > 0 ? 1 : 0) | (planes[i].b > 0 ? 2 : 0) | (planes[i].c > 0 ? 4 : 0);

    LinkEdges();
}

void Frustum::SetScreenRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    rectLeft = left;
    rectTop = top;
    rectRight = right;
    rectBottom = bottom;
}

int Frustum::ClassifySquare(float x, float y, float r) const
{
    // 64-bit corners, so squares near the int32 limits cannot overflow.
    const int64_t cx = TruncateToInt32(x), cy = TruncateToInt32(y), ri = TruncateToInt32(r);
    const int64_t xs[2] = {cx - ri, cx + ri};
    const int64_t ys[2] = {cy - ri, cy + ri};
    // Each corner gets a bit for each side it is beyond. A bit shared by all four puts the square
    // wholly outside. With a rectangle from 0 to 100, x = 130 and r = 20 span 110 to 150 and give
    // 2, while x = 110 spans 90 to 130 and gives 1. A square enclosing the rectangle also gives 1.
    int all = 0xF, any = 0;
    for (int64_t px : xs)
        for (int64_t py : ys)
        {
            int code = 0;
            if (px < rectLeft)
                code |= 1;
            if (px > rectRight)
                code |= 2;
            if (py < rectTop)
                code |= 4;
            if (py > rectBottom)
                code |= 8;
            all &= code;
            any |= code;
        }
    if (all)
        return 2;
    return any ? 1 : 0;
}

bool Frustum::IsPointInside(const Vector& p, float eps) const
{
    for (int i = 0; i < 6; ++i)
        if (planes[i].Distance(p) - eps > 0)
            return false;
    return true;
}

bool Frustum::TestBox(const BoundingBox& box) const
{
    for (int i = 0; i < 6; ++i)
    {
        const int f = signFlags[i];
        // This is the box corner with the smallest distance to the plane; if even it is outside,
        // the whole box is. For normal (1, 0, 0) and d = 10, a box from x = 12 to 15 is tested at
        // 12 and rejected, and one from 8 to 15 at 8 and kept.
        const Vector nearest((f & 1) ? box.min.x : box.max.x, (f & 2) ? box.min.y : box.max.y,
                             (f & 4) ? box.min.z : box.max.z);
        if (planes[i].Distance(nearest) > 0)
            return false;
    }
    return true;
}

bool Frustum::SegmentIntersects(const Vector& a, const Vector& b) const
{
    bool aOutside = false, bOutside = false;
    const Vector ab = b - a;
    for (int i = 0; i < 6; ++i)
    {
        const Plane& p = planes[i];
        const float da = p.Distance(a), db = p.Distance(b);
        const bool outA = da > 0, outB = db > 0;
        if (outA && outB)
            return false;
        if (outA != outB)
        {
            // The divisor equals db − da, so distances 2 and −2 give t = 0.5. The tolerance keeps
            // rounding from placing the crossing point outside the very plane it lies on.
            const float t = -da / Dot(p.Normal(), ab);
            if (t >= 0 && t <= 1 && IsPointInside(a + ab * t, 0.01f))
                return true;
        }
        aOutside |= outA;
        bOutside |= outB;
    }
    // An endpoint never found outside a plane is within the frustum, so a segment wholly inside
    // counts as intersecting.
    return !aOutside || !bOutside;
}

bool Frustum::EdgesIntersect(const Frustum& other) const
{
    // Both directions are needed, since the edges of one frustum may pass through a face of the
    // other without the reverse being true. One frustum inside the other also gives true.
    for (const EdgeIndices& e : kEdges)
        if (SegmentIntersects(other.corners[e.corner0], other.corners[e.corner1]))
            return true;
    for (const EdgeIndices& e : kEdges)
        if (other.SegmentIntersects(corners[e.corner0], corners[e.corner1]))
            return true;
    return false;
}
