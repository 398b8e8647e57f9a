#pragma once

#include "Core/Math/Vector.h"

// A list of points a bounding sphere is built around.
class SpherePointList
{
public:
    virtual ~SpherePointList() = default;
    virtual int GetNumPoints() const = 0;
    virtual Vector GetPoint(int i) const = 0;
};

// A sphere of the renderer's bounding-sphere tree.
class BoundingSphere
{
public:
    Vector centre;
    float radius;
    float radiusSquared;

    BoundingSphere() : centre(0, 0, 0), radius(0), radiusSquared(0) {}
    BoundingSphere(const Vector& c, float r) : centre(c), radius(r), radiusSquared(r * r) {}

    // The line through o along the unit direction u: from outside the near
    // hit along u, from inside the exit point along u. The point is written
    // to hit (when given) only when the line meets the sphere.
    bool IntersectLine(const Vector& o, const Vector& u, Vector* hit = nullptr) const;
    // As IntersectLine, but false when the hit lies behind the origin.
    bool IntersectRay(const Vector& o, const Vector& u, Vector* hit) const;
    // As IntersectRay, and false when the hit is farther than maxDistance.
    bool IntersectRayWithin(const Vector& o, const Vector& u, float maxDistance, Vector* hit) const;

    // A sphere around all the points: the widest of the axis extreme pairs,
    // then grown to take in every point outside it.
    void FromPoints(const SpherePointList& points);
};

// The same sphere as BoundingSphere::FromPoints, written to the outputs.
void ComputeBoundingSphere(const SpherePointList& points, Vector& centre, float& radius);
