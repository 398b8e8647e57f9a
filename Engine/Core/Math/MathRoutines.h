#pragma once

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"

// Conversions between Euler angles (x, y, z in radians) and quaternions, and
// point-to-segment helpers, shared by the script libraries.

// The quaternion qz · qy · qx of rotations by x, y and z.
Quaternion EulerToQuaternion(float x, float y, float z);
inline Quaternion EulerToQuaternion(const Vector& angles) { return EulerToQuaternion(angles.x, angles.y, angles.z); }

// Euler angles of a quaternion, with threshold 1e-7 for the straight up or
// down case (the form the script globals and the entity library use).
Vector QuaternionToEuler(const Quaternion& q);

// The point of the segment a–b closest to p; a when a = b.
Vector ClosestPointOnSegment(const Vector& p, const Vector& a, const Vector& b);
// Distance from p to that closest point.
float DistanceToSegment(const Vector& p, const Vector& a, const Vector& b);
