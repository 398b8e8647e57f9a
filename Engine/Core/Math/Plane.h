#pragma once

#include "Core/Math/Vector.h"

// A plane a·x + b·y + c·z = d. The signed distance of a point is
// a·x + b·y + c·z − d; positive means in front of the plane. The planes of a
// convex volume point outwards, so in front means outside.
class Plane
{
public:
    float a, b, c, d;

    Plane() = default;
    constexpr Plane(float pa, float pb, float pc, float pd) : a(pa), b(pb), c(pc), d(pd) {}
    constexpr Plane(const Vector& n, float pd) : a(n.x), b(n.y), c(n.z), d(pd) {}

    constexpr Vector Normal() const { return Vector(a, b, c); }
    constexpr float Distance(const Vector& p) const { return a * p.x + b * p.y + c * p.z - d; }

    constexpr bool operator==(const Plane& o) const { return a == o.a && b == o.b && c == o.c && d == o.d; }
};

static_assert(sizeof(Plane) == 16);
