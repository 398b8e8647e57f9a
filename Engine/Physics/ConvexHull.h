#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Vector.h"

// The convex hull of a point set: its vertices and its triangles, three
// indices each, every triangle wound so that normalize((P2 - P0) x (P1 - P0))
// points out of the hull. False, with both outputs left as they were, when
// no hull can be built (fewer than four points not all in one plane, or
// more than MaxHullInputPoints points).
constexpr int MaxHullInputPoints = 4096;
bool BuildConvexHull(const DynamicArray<Vector>& points, DynamicArray<Vector>& hullVertices,
                     DynamicArray<uint16_t>& hullIndices);
