/*
 * Turns Euler angles into quaternions and back with the same axis order both ways, and finds the
 * nearest point of a segment, which DistanceToSegment then measures to.
 */
#include "Core/Math/MathRoutines.h"

#include <cmath>

Quaternion EulerToQuaternion(float x, float y, float z)
{
    const float cx = std::cos(x / 2), sx = std::sin(x / 2);
    const float cy = std::cos(y / 2), sy = std::sin(y / 2);
    const float cz = std::cos(z / 2), sz = std::sin(z / 2);
    return Quaternion(cx * cy * cz + sx * sy * sz,
                      sx * cy * cz - cx * sy * sz,
                      cx * sy * cz + sx * cy * sz,
                      cx * cy * sz - sx * sy * cz);
}

Vector QuaternionToEuler(const Quaternion& q)
{
    constexpr float T = 1e-7f;
    const float s = 2 * (q.w * q.y - q.x * q.z);
    const float oneMinus = 1 - s * s;
    // Rounding can push s slightly past 1 in size; the threshold keeps a negative number out of
    // the root and a tiny c out of the divisions below.
    const float c = oneMinus > T ? std::sqrt(oneMinus) : 0.0f;

    float ex, ez;
    if (std::fabs(c) > T)
    {
        ex = std::atan2(2 * (q.x * q.w + q.z * q.y) / c, (1 - 2 * q.x * q.x - 2 * q.y * q.y) / c);
        ez = std::atan2(2 * (q.x * q.y + q.w * q.z) / c, (1 - 2 * q.y * q.y - 2 * q.z * q.z) / c);
    }
    else
    {
        // Looking straight up or down: x and z rotate about the same axis,
        // so all of it is given to x.
        ex = std::atan2(2 * (q.x * q.w - q.z * q.y), 1 - 2 * q.x * q.x - 2 * q.z * q.z);
        ez = 0;
    }
    return Vector(ex, std::atan2(s, c), ez);
}

Vector ClosestPointOnSegment(const Vector& p, const Vector& a, const Vector& b)
{
    Vector d = b - a;
    d.Normalize();
    // d has unit length, so t is a distance, not a fraction: a = (0, 0, 0), b = (4, 0, 0), p = (3,
    // 5, 0) give t = 3 and the point (3, 0, 0).
    const float t = Dot(d, p - a);
    if (t <= 0)
        return a;
    if (t >= (a - b).Length())
        return b;
    return a + d * t;
}

float DistanceToSegment(const Vector& p, const Vector& a, const Vector& b)
{
    return (p - ClosestPointOnSegment(p, a, b)).Length();
}
