#pragma once

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Vector.h"

// The point of the Bezier curve through the points at t: the last point
// exactly for t >= 1, (0, 0, 0) for an empty array; t below 0 extrapolates.
Vector BezierPoint(DynamicArray<Vector> const& points, float t);
