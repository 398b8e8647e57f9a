#pragma once

#include <cstdint>

#include "Core/Geometry/ConvexVolume.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Plane.h"
#include "Core/Math/Vector.h"

// The point where three planes meet (signed distance 0 from each). False,
// with the output untouched, when N1 · (N2 × N3) is zero, denormal, infinite
// or NaN.
bool IntersectPlanes(const Plane& p1, const Plane& p2, const Plane& p3, Vector& out);

// The six-plane volume of a camera or light view with what the visibility
// tests need besides the planes: a screen rectangle, the eight corners, the
// twelve edges and per-plane sign flags for box tests.
//
// Planes: 0 left, 1 right, 2 top, 3 bottom, 4 near, 5 far, all pointing
// outwards. Corner index bits: bit 0 near (clear: far), bit 1 bottom (clear:
// top), bit 2 left (clear: right).
//
// The edge records point into the frustum itself; copies re-point them at
// their own planes and corners. Containers that relocate their elements by
// moving bytes (DynamicArray) must therefore hold frustums by pointer.
class Frustum : public ConvexVolume
{
public:
    enum
    {
        Left = 0,
        Right = 1,
        Top = 2,
        Bottom = 3,
        Near = 4,
        Far = 5,
    };

    struct Edge
    {
        Plane* plane0;
        Plane* plane1;
        Vector* corner0;
        Vector* corner1;
    };

    int32_t rectLeft, rectRight, rectTop, rectBottom;
    Edge edges[12];
    Vector corners[8];
    int32_t signFlags[6];   // bit 0: a > 0, bit 1: b > 0, bit 2: c > 0

    Frustum();
    Frustum(const Frustum& other);
    Frustum& operator=(const Frustum& other);

    // Builds the six planes from a view-projection matrix (row-vector
    // convention), then the corners, sign flags and edges.
    void SetFromMatrix(const Matrix& m);
    void SetScreenRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

    // A screen square of half-size r around (x, y) against the screen
    // rectangle: 2 when wholly outside one side, 1 when partly outside, 0
    // when inside.
    int ClassifySquare(float x, float y, float r) const;

    // False when the point lies more than eps outside any of the six planes.
    bool IsPointInside(const Vector& p, float eps) const;
    // False when the box lies wholly outside one plane; true otherwise (the
    // box may still miss the frustum near an edge).
    bool TestBox(const BoundingBox& box) const;
    bool SegmentIntersects(const Vector& a, const Vector& b) const;
    // True when an edge of either frustum crosses the other.
    bool EdgesIntersect(const Frustum& other) const;

private:
    void LinkEdges();
};
