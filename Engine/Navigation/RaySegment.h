#pragma once

#include "Core/Math/Vector.h"

class Viewport;

// A ray of the navigation code: an origin and a unit direction.
struct RaySegment
{
    Vector origin{0, 0, 0};
    Vector direction{0, 0, 1};

    // Tests the ray, as a whole line, against the triangle without culling
    // its back: a determinant below 1e-4 in size is a miss; a crossing at
    // any distance, also behind the origin, counts and its distance along
    // the ray is written.
    bool IntersectTriangle(const Vector& a, const Vector& b, const Vector& c, float& distance) const;
    // The distance from the point to the whole line through the origin
    // along the direction (normalised here when longer than 1e-7).
    float DistanceToPoint(const Vector& p) const;
};

// The ray from the viewport's camera through pixel (x, y), in world space;
// its direction is not normalised.
RaySegment PickRay(const Viewport& viewport, int x, int y);
