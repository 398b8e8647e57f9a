#pragma once

#include <cfloat>

#include "Core/Math/Vector.h"

// An axis-aligned box: min then max. The empty box has min = +FLT_MAX and
// max = −FLT_MAX on every axis, so adding the first point makes min = max.
class BoundingBox
{
public:
    Vector min, max;

    BoundingBox() = default;
    constexpr BoundingBox(const Vector& lo, const Vector& hi) : min(lo), max(hi) {}

    void Reset()
    {
        min = Vector(FLT_MAX, FLT_MAX, FLT_MAX);
        max = Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    }

    // Widens the box per axis to include p.
    BoundingBox& operator+=(const Vector& p)
    {
        if (p.x < min.x) min.x = p.x;
        if (p.y < min.y) min.y = p.y;
        if (p.z < min.z) min.z = p.z;
        if (p.x > max.x) max.x = p.x;
        if (p.y > max.y) max.y = p.y;
        if (p.z > max.z) max.z = p.z;
        return *this;
    }

    // Widens the box to hold the points (r, r, r) and (−r, −r, −r).
    BoundingBox& AddRadius(float r)
    {
        *this += Vector(r, r, r);
        *this += Vector(-r, -r, -r);
        return *this;
    }

    // 1 when p lies inside the box or on its boundary (all bounds
    // inclusive), else 0.
    int Contains(const Vector& p) const
    {
        if (min.x > p.x || p.x > max.x)
            return 0;
        if (min.y > p.y || p.y > max.y)
            return 0;
        if (min.z > p.z || p.z > max.z)
            return 0;
        return 1;
    }
};

static_assert(sizeof(BoundingBox) == 24);
