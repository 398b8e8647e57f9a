/*
 * Builds, classifies, cuts and extrudes convex polygons and tests them against boxes and volumes.
 * Methods take the vertex count from UsedVerts, so a count field out of range cannot index past
 * the array. The normal comes from the first three vertices alone, and the box, volume and
 * extrusion methods depend on it, so winding and the order of those vertices matter. Split
 * assembles its two parts with the appending operator, which enforces the vertex limit.
 */
#include "Core/Geometry/ConvexPolygon.h"

#include <cmath>

#include "Core/Geometry/ConvexVolumeResizable.h"

ConvexPolygon& ConvexPolygon::operator=(const ConvexPolygon& other)
{
    if (this != &other)
    {
        tag = other.tag;
        count = other.UsedVerts();
        for (int i = 0; i < count; ++i)
            verts[i] = other.verts[i];
    }
    return *this;
}

ConvexPolygon& ConvexPolygon::operator+=(const Vector& v)
{
    const int n = UsedVerts();
    if (n < MaxPolyVerts)
    {
        verts[n] = v;
        count = n + 1;
    }
    return *this;
}

Vector ConvexPolygon::GetNormal() const
{
    if (UsedVerts() < 3)
        return Vector(0, 0, 0);
    Vector n = Cross(verts[1] - verts[0], verts[2] - verts[0]);
    n.Normalize();
    return n;
}

// Reversing the order flips the winding normal; with an odd count the middle vertex stays where it
// is.
void ConvexPolygon::Reverse()
{
    const int n = UsedVerts();
    for (int i = 0; i < n / 2; ++i)
    {
        const Vector t = verts[i];
        verts[i] = verts[n - 1 - i];
        verts[n - 1 - i] = t;
    }
}

int ConvexPolygon::CreateFromPlane(const Plane& p, float size)
{
    const Vector n = p.Normal();
    if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z))
    {
        count = 0;
        return 0;
    }

    // The helper axis must not be nearly parallel to the normal, or removing its normal component
    // would leave almost nothing to normalize. Z serves unless it is the normal's largest
    // component, and then X does.
    int axis = 0;
    float largest = std::fabs(n.x);
    if (std::fabs(n.y) > largest)
    {
        axis = 1;
        largest = std::fabs(n.y);
    }
    if (std::fabs(n.z) > largest)
        axis = 2;

    Vector up = axis == 2 ? Vector(1, 0, 0) : Vector(0, 0, 1);
    up = up - n * Dot(up, n);
    up.Normalize();
    const Vector right = Cross(up, n);
    // This is a point on the plane only when the normal has unit length.
    const Vector centre = n * p.d;

    const Vector r = right * size, u = up * size;
    // For the plane z = 0 facing +z and size 1, up is +x and right is −y, giving (1, 1, 0), (1,
    // −1, 0), (−1, −1, 0), (−1, 1, 0).
    verts[0] = centre - r + u;
    verts[1] = centre + r + u;
    verts[2] = centre + r - u;
    verts[3] = centre - r - u;
    count = 4;
    return 1;
}

int ConvexPolygon::Classify(const Plane& p, float eps) const
{
    const int n = UsedVerts();
    int front = 0, back = 0;
    for (int i = 0; i < n; ++i)
    {
        const float d = p.Distance(verts[i]);
        if (d > eps)
            ++front;
        else if (d < -eps)
            ++back;
    }
    if (front == 0 && back == 0)
        return OnPlane;
    if (back == 0)
        return InFront;
    if (front == 0)
        return Behind;
    return Spanning;
}

namespace
{
enum Side
{
    SideFront = 0,
    SideBack = 1,
    SideOn = 2,
};

// One coordinate of the crossing point; exact on planes perpendicular to an
// axis, so cuts by axis-aligned planes meet without gaps.
float CrossingCoordinate(float normal, float planeD, float from, float to, float t)
{
    // With a unit normal along +x the plane is x = planeD, and along −x it is x = −planeD, so that
    // coordinate is known without the rounding of interpolation. The other coordinates still
    // interpolate.
    if (normal == 1.0f)
        return planeD;
    if (normal == -1.0f)
        return -planeD;
    return from + (to - from) * t;
}
} // namespace

int ConvexPolygon::Split(const Plane& p, ConvexPolygon& front, ConvexPolygon& back, float eps) const
{
    const int n = UsedVerts();
    // The polygon may be one of the outputs; work on a copy.
    const ConvexPolygon src(*this);
    // Cleared only after src is taken, since either output may be this polygon.
    front.count = 0;
    back.count = 0;

    float dist[MaxPolyVerts + 1];
    int side[MaxPolyVerts + 1];
    int counts[3] = {0, 0, 0};
    for (int i = 0; i < n; ++i)
    {
        dist[i] = p.Distance(src.verts[i]);
        side[i] = dist[i] > eps ? SideFront : (dist[i] < -eps ? SideBack : SideOn);
        ++counts[side[i]];
    }
    // The first vertex is repeated at the end so that the closing edge can read side[i + 1]; this
    // is why the arrays have one extra element.
    dist[n] = dist[0];
    side[n] = side[0];

    // This test comes first, so a polygon lying entirely on the plane goes to back with result 3,
    // and front stays empty.
    if (counts[SideFront] == 0)
    {
        back = src;
        return 3;
    }
    if (counts[SideBack] == 0)
    {
        front = src;
        return 2;
    }

    for (int i = 0; i < n; ++i)
    {
        const Vector& v = src.verts[i];
        if (side[i] == SideOn)
        {
            front += v;
            back += v;
            continue;
        }
        if (side[i] == SideFront)
            front += v;
        else
            back += v;

        // An edge ending on the plane needs no cut, because that end vertex joins both parts on
        // its own turn.
        if (side[i + 1] == SideOn || side[i + 1] == side[i])
            continue;

        const Vector& w = src.verts[i + 1 < n ? i + 1 : 0];
        // The distances have opposite signs here: 1 and −3 give t = 1 / 4, a quarter of the way
        // from v to w.
        const float t = dist[i] / (dist[i] - dist[i + 1]);
        const Vector cut(CrossingCoordinate(p.a, p.d, v.x, w.x, t),
                         CrossingCoordinate(p.b, p.d, v.y, w.y, t),
                         CrossingCoordinate(p.c, p.d, v.z, w.z, t));
        front += cut;
        back += cut;
    }

    // On this result the outputs keep the vertices gathered so far, but their tags are not set.
    if (front.count < 3 || back.count < 3)
        return -5;
    front.tag = src.tag;
    back.tag = src.tag;
    return 0;
}

namespace
{
bool InsideBox(const BoundingBox& box, const Vector& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z
        && p.z <= box.max.z;
}
} // namespace

bool ConvexPolygon::BoxTest(const BoundingBox& box, float eps) const
{
    const int n = UsedVerts();
    const Vector offset = GetNormal() * eps;
    for (int i = 0; i < n; ++i)
        if (InsideBox(box, verts[i] + offset) || InsideBox(box, verts[i] - offset))
            return true;
    return false;
}

bool ConvexPolygon::BoxTestForBoxTypeZonePortalInclusion(const BoundingBox& box, float eps) const
{
    const int n = UsedVerts();
    const Vector offset = GetNormal() * eps;
    BoundingBox bounds;
    bounds.Reset();
    for (int i = 0; i < n; ++i)
    {
        bounds += verts[i] + offset;
        bounds += verts[i] - offset;
    }
    for (int axis = 0; axis < 3; ++axis)
    {
        const float lo = bounds.min[axis] > box.min[axis] ? bounds.min[axis] : box.min[axis];
        const float hi = bounds.max[axis] < box.max[axis] ? bounds.max[axis] : box.max[axis];
        if (!(hi - lo > 0))
            return false;
    }
    return true;
}

namespace
{
bool InsideVolume(const ConvexVolumeResizable& volume, const Vector& p)
{
    for (int i = 0; i < volume.planes.count; ++i)
        if (volume.planes[i]->Distance(p) > 0)
            return false;
    return true;
}
} // namespace

bool ConvexPolygon::ConvexVolumeTest(const ConvexVolumeResizable& volume, float eps) const
{
    const int n = UsedVerts();
    if (n == 0)
        return false;
    Vector centroid(0, 0, 0);
    for (int i = 0; i < n; ++i)
        centroid += verts[i];
    centroid = centroid * (1.0f / static_cast<float>(n));
    // Both sides are tried, so a polygon lying on a face of the volume is accepted from either
    // direction.
    const Vector offset = GetNormal() * eps;
    return InsideVolume(volume, centroid + offset) || InsideVolume(volume, centroid - offset);
}

ConvexVolume ConvexPolygon::Extrude(float h) const
{
    const int n = UsedVerts();
    ConvexVolume vol;
    if (n == 0)
        return vol;   // nothing to extrude: no planes
    const Vector normal = GetNormal();
    const Vector offset = normal * h;

    vol.planes[0] = Plane(normal, Dot(normal, verts[0] + offset));
    vol.planes[1] = Plane(-normal, Dot(-normal, verts[1 < n ? 1 : 0] - offset));
    vol.count = 2;

    // Edges left out by the plane limit leave the volume unbounded by them, so it can reach beyond
    // the polygon's sides.
    for (int i = 0; i < n && vol.count < ConvexVolume::MaxPlanes; ++i)
    {
        const Vector& vi = verts[i];
        const Vector& vj = verts[i + 1 < n ? i + 1 : 0];
        const Vector b0 = vi - offset;
        const Vector b1 = vj - offset;
        const Vector f1 = vj + offset;
        // The cross product of the edge and a diagonal of its side face points out of the polygon
        // for this winding. It needs a positive h: at 0 the diagonal equals the edge and the
        // product vanishes.
        Vector en = Cross(b1 - b0, f1 - b0);
        en.Normalize();
        vol.planes[vol.count++] = Plane(en, Dot(en, b0));
    }
    return vol;
}
