#include "Navigation/RaySegment.h"

#include <cmath>


bool RaySegment::IntersectTriangle(const Vector& a, const Vector& b, const Vector& c, float& distance) const
{
    const Vector e1 = b - a, e2 = c - a;
    const Vector p = Cross(direction, e2);
    float det = Dot(e1, p);
    // The barycentric tests run against det itself (made positive), so a
    // crossing exactly on an edge (u = 0, u + v = det) is not lost to the
    // rounding of a division.
    Vector t;
    if (det > 0)
        t = origin - a;
    else
    {
        det = -det;
        t = a - origin;
    }
    if (det < 1e-4f)
        return false;
    const float u = Dot(t, p);
    if (u < 0.0f || u > det)
        return false;
    const Vector q = Cross(t, e1);
    const float v = Dot(direction, q);
    if (v < 0.0f || u + v > det)
        return false;
    distance = Dot(e2, q) / det;
    return true;
}

float RaySegment::DistanceToPoint(const Vector& p) const
{
    Vector d = direction;
    d.Normalize();
    const float s = Dot(d, p - origin);
    return (p - (origin + d * s)).Length();
}
