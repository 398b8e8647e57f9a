#include "Navigation/RaySegment.h"

#include <cmath>


bool RaySegment::IntersectTriangle(const Vector& a, const Vector& b, const Vector& c, float& distance) const
{
    const Vector e1 = b - a, e2 = c - a;
    const Vector p = Cross(direction, e2);
    const float det = Dot(e1, p);
    if (std::fabs(det) < 1e-4f)
        return false;
    const float inv = 1.0f / det;
    const Vector t = origin - a;
    const float u = Dot(t, p) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    const Vector q = Cross(t, e1);
    const float v = Dot(direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    distance = Dot(e2, q) * inv;
    return true;
}

float RaySegment::DistanceToPoint(const Vector& p) const
{
    Vector d = direction;
    d.Normalize();
    const float s = Dot(d, p - origin);
    return (p - (origin + d * s)).Length();
}
