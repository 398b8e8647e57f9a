#pragma once

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

// A rotation quaternion stored w, x, y, z (scalar part first), 16 bytes; the
// same order crosses the script interface.
class Quaternion
{
public:
    float w, x, y, z;

    Quaternion() = default;
    constexpr Quaternion(float qw, float qx, float qy, float qz) : w(qw), x(qx), y(qy), z(qz) {}

    constexpr bool operator==(const Quaternion& o) const { return w == o.w && x == o.x && y == o.y && z == o.z; }

    // Rotation matrix of a unit quaternion (rows 0 to 2, row 3 = (0, 0, 0, 1)).
    Matrix ToMatrix() const;
    // The exact inverse of ToMatrix for a rotation matrix.
    static Quaternion FromMatrix(const Matrix& m);
    // The same as EulerToQuaternion: qz · qy · qx.
    static Quaternion FromEuler(float ax, float ay, float az);
    // Euler angles (x, y, z) in radians; like QuaternionToEuler but with the
    // looser threshold 0.001 that the camera code expects.
    Vector ToEuler() const;
};

static_assert(sizeof(Quaternion) == 16);
