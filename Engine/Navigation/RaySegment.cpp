/*
 * Tests lines against triangles and points, and builds the line under a screen pixel from the
 * viewport's matrices.
 */
#include "Navigation/RaySegment.h"

#include <cmath>

#include "Render/Scene/Viewport.h"


bool RaySegment::IntersectTriangle(const Vector& a, const Vector& b, const Vector& c, float& distance) const
{
    const Vector e1 = b - a, e2 = c - a;
    const Vector p = Cross(direction, e2);
    float det = Dot(e1, p);
    // The barycentric tests run against det itself (made positive), so a
    // crossing exactly on an edge (u = 0, u + v = det) is not lost to the
    // rounding of a division.
    Vector t;
    // t flips together with det, so u, v and the distance keep their meaning for either facing.
    if (det > 0)
        t = origin - a;
    else
    {
        det = -det;
        t = a - origin;
    }
    // Stops near-parallel lines and degenerate triangles before the division; det also scales with
    // the direction's length.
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

RaySegment PickRay(const Viewport& v, int x, int y)
{
    const Matrix& proj = v.ProjectionMatrix;
    // Undoes the projection at view depth 1: with Width 800, x = 400 gives 0.
    const float nx = (2.0f * float(x) / float(v.Width) - 1.0f) / proj.m[0][0];
    const float ny = -(2.0f * float(y) / float(v.Height) - 1.0f) / proj.m[1][1];
    const Matrix m = v.ViewMatrix.Inverse();
    RaySegment ray;
    // Rotates (nx, ny, 1) into world space; row 3, the camera position, must stay out of a
    // direction.
    ray.direction = Vector(nx * m.m[0][0] + ny * m.m[1][0] + m.m[2][0], nx * m.m[0][1] + ny * m.m[1][1] + m.m[2][1],
                           nx * m.m[0][2] + ny * m.m[1][2] + m.m[2][2]);
    ray.origin = Vector(m.m[3][0], m.m[3][1], m.m[3][2]);
    return ray;
}
