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
};

static_assert(sizeof(BoundingBox) == 24);
