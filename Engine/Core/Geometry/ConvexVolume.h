#pragma once

#include <cstdint>

#include "Core/Math/Plane.h"

// A convex region as a fixed-capacity set of outward-facing planes (a view
// frustum, an extruded portal, a light volume). A point is inside when no
// plane gives it a positive distance.
class ConvexVolume
{
public:
    static constexpr int MaxPlanes = 16;

    Plane planes[MaxPlanes];
    int32_t count;

    ConvexVolume() : count(0) {}
    ConvexVolume(const ConvexVolume& other) : count(0) { *this = other; }
    // Copies the count and the planes in use.
    ConvexVolume& operator=(const ConvexVolume& other);

    // The number of planes in use, kept within the array whatever the count
    // field holds.
    int UsedPlanes() const { return count < 0 ? 0 : (count > MaxPlanes ? MaxPlanes : count); }
};
