/*
 * Intersects lines and rays with a sphere and fits a sphere to a list of points. The queries are
 * layered: the ray test filters the line test's hit by direction, and the range test filters that
 * by distance. They read radiusSquared and not radius, so the two must change together.
 */
#include "Core/Geometry/BoundingSphere.h"

#include <cmath>

bool BoundingSphere::IntersectLine(const Vector& o, const Vector& u, Vector* hit) const
{
    const Vector toCentre = centre - o;
    const float l2 = toCentre.LengthSquared();
    // From inside, search backwards so that the near root is the exit along u.
    const Vector dir = radiusSquared > l2 ? -u : u;
    // Here h is the distance along dir to the point nearest the centre, and g is the squared half
    // chord; a tangent line (g = 0) is a miss. With centre 0, radius 5, o at x = 3 and u along +x,
    // h is 3, g is 25 and the hit is 3 − (3 − 5) = 5.
    const float h = Dot(dir, toCentre);
    const float g = radiusSquared - (l2 - h * h);
    if (g <= 0)
        return false;
    if (hit)
        *hit = o + dir * (h - std::sqrt(g));
    return true;
}

bool BoundingSphere::IntersectRay(const Vector& o, const Vector& u, Vector* hit) const
{
    Vector p;
    if (!IntersectLine(o, u, &p) || Dot(u, p - o) < 0)
        return false;
    if (hit)
        *hit = p;
    return true;
}

// From inside, the limit applies to the exit point: from the centre of a sphere of radius 5,
// maxDistance 3 gives false.
bool BoundingSphere::IntersectRayWithin(const Vector& o, const Vector& u, float maxDistance, Vector* hit) const
{
    Vector p;
    if (!IntersectRay(o, u, &p) || (p - o).Length() > maxDistance)
        return false;
    if (hit)
        *hit = p;
    return true;
}

void ComputeBoundingSphere(const SpherePointList& points, Vector& centre, float& radius)
{
    const int n = points.GetNumPoints();

    // The points with the smallest and largest coordinate on each axis.
    Vector lo[3], hi[3];
    // With no points these start values remain, giving a sphere at the origin with a radius of
    // about 1.7e8.
    for (int axis = 0; axis < 3; ++axis)
    {
        lo[axis] = Vector(1e8f, 1e8f, 1e8f);
        hi[axis] = Vector(-1e8f, -1e8f, -1e8f);
    }
    for (int i = 0; i < n; ++i)
    {
        const Vector p = points.GetPoint(i);
        for (int axis = 0; axis < 3; ++axis)
        {
            if (p[axis] < lo[axis][axis])
                lo[axis] = p;
            if (p[axis] > hi[axis][axis])
                hi[axis] = p;
        }
    }

    int widest = 0;
    float widestSq = (hi[0] - lo[0]).LengthSquared();
    for (int axis = 1; axis < 3; ++axis)
    {
        const float d = (hi[axis] - lo[axis]).LengthSquared();
        if (d > widestSq)
        {
            widest = axis;
            widestSq = d;
        }
    }

    Vector c = (lo[widest] + hi[widest]) * 0.5f;
    float r = std::sqrt(widestSq) * 0.5f;
    float r2 = r * r;

    for (int i = 0; i < n; ++i)
    {
        const Vector p = points.GetPoint(i);
        const float d2 = (p - c).LengthSquared();
        if (d2 > r2)
        {
            // The new sphere touches p and the far side of the old one, so points already covered
            // stay covered. With c = 0, r = 2 and p at x = 4, newR is 3 and c moves to x = 1,
            // spanning −2 to 4.
            const float dist = std::sqrt(d2);
            const float newR = (r + dist) * 0.5f;
            c = (c * newR + p * (dist - newR)) / dist;
            r = newR;
            r2 = r * r;
        }
    }

    centre = c;
    radius = r;
}

void BoundingSphere::FromPoints(const SpherePointList& points)
{
    ComputeBoundingSphere(points, centre, radius);
    radiusSquared = radius * radius;
}
