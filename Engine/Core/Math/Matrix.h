#pragma once

#include "Core/Math/Vector.h"

// A 4 x 4 matrix of 32-bit floats stored by rows, m[row][column], m00 first
// and m33 last (64 bytes). Points are row vectors multiplied on the left,
// p' = p · M: rows 0, 1 and 2 hold the images of the x, y and z axes and row
// 3 the translation, with m33 = 1 for affine matrices. A · B applies A first,
// then B.
//
// Every Set... operation overwrites all 16 elements and returns the matrix.
class Matrix
{
public:
    float m[4][4];

    Matrix() = default;
    constexpr Matrix(float m00, float m01, float m02, float m03,
                     float m10, float m11, float m12, float m13,
                     float m20, float m21, float m22, float m23,
                     float m30, float m31, float m32, float m33)
        : m{{m00, m01, m02, m03}, {m10, m11, m12, m13}, {m20, m21, m22, m23}, {m30, m31, m32, m33}}
    {
    }

    Matrix& SetIdentity();
    // Rows 0 to 3 in the order given, four floats each.
    Matrix& SetRows(const float* row0, const float* row1, const float* row2, const float* row3);
    // Identity with row 3 = (t, 1).
    Matrix& SetTranslation(const Vector& t);
    // Diagonal (s.x, s.y, s.z, 1), or (f, f, f, 1).
    Matrix& SetScale(const Vector& s);
    Matrix& SetScale(float f);
    // Rotations by an angle in radians about one axis.
    Matrix& SetRotationX(float angle);
    Matrix& SetRotationY(float angle);
    Matrix& SetRotationZ(float angle);
    // Left-handed perspective projection mapping depth to 0 at nearZ and 1 at
    // farZ: m00 = 1 / tan(angle), m11 = m00 · a / b. The viewport passes half
    // its horizontal field of view, its width and its height.
    Matrix& SetPerspective(float angle, float a, float b, float nearZ, float farZ);
    // View matrix looking from eye towards target; its z axis is eye − target.
    Matrix& LookAt(const Vector& eye, const Vector& target, const Vector& up);
    // Left-handed view matrix looking from eye towards target: z is
    // target − eye, x = up × z, y = z × x (each normalised only when longer
    // than 1e-7); rows (x.x, y.x, z.x, 0), (x.y, y.y, z.y, 0),
    // (x.z, y.z, z.z, 0), (−x·eye, −y·eye, −z·eye, 1).
    Matrix& SetLookAt(const Vector& eye, const Vector& target, const Vector& up);
    // The object-to-world matrix with the axes of SetLookAt: rows (x, 0),
    // (y, 0), (z, 0), (eye, 1).
    Matrix& SetPlacement(const Vector& eye, const Vector& target, const Vector& up);
    // Rotation by an angle in radians about the axis (x, y, z). An axis along
    // +-X, +-Y or +-Z (the other two components exactly 0) counts by its sign
    // only, whatever its length; any other axis is normalised, and one no
    // longer than 0.0001 leaves the identity.
    Matrix& SetRotationAxis(float angle, float x, float y, float z);
    // Orthographic projection of the box left..right, bottom..top,
    // nearZ..farZ onto x and y from -1 to 1 and depth from 0 to 1.
    Matrix& SetOrthoOffCenter(float left, float right, float bottom, float top, float nearZ, float farZ);

    // The standard 4 × 4 product; both forms work on a temporary, so either
    // operand may be the result itself.
    Matrix operator*(const Matrix& o) const;
    Matrix& operator*=(const Matrix& o);

    float Determinant() const;
    // Inverse by cofactors; a singular matrix (determinant exactly 0) gives
    // the identity.
    Matrix Inverse() const;
    Matrix Transpose() const;
    // Normalises rows 0 and 1 (x, y, z only) and replaces row 2 by their
    // normalised cross product. Row 1 is not made perpendicular to row 0; the
    // fourth column is left alone.
    void Orthonormalize();
    // Rows 0 to 2 copied, row 3 = (0, 0, 0, 1), then Orthonormalize.
    Matrix GetRotation() const;

    // Rotation whose first row (FromNormalX), second row (FromNormalY) or
    // third row (FromNormalZ) is the given normal, which is not normalised;
    // the other two rows are built from the normal's smallest component axis.
    static Matrix FromNormalX(const Vector& n);
    static Matrix FromNormalY(const Vector& n);
    static Matrix FromNormalZ(const Vector& n);
    // Rx · Ry · Rz of rotations by the three angles in radians, with
    // Rx = (1, 0, 0), (0, cos x, −sin x), (0, sin x, cos x) and likewise for
    // y and z.
    static Matrix FromEulerAngles(float x, float y, float z);

    Vector GetRow(int row) const { return Vector(m[row][0], m[row][1], m[row][2]); }
};

static_assert(sizeof(Matrix) == 64);

// A matrix that is the identity from its construction.
class IdentityMatrix : public Matrix
{
public:
    constexpr IdentityMatrix() : Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1) {}
};

// The neutral transform. Constant-initialised, so it is ready before any
// other global of the library is constructed.
extern const IdentityMatrix GIdentityMatrix;

// p · M for an affine point: the row-vector product plus row 3, without the
// division by w.
inline Vector operator*(const Vector& p, const Matrix& M)
{
    return Vector(p.x * M.m[0][0] + p.y * M.m[1][0] + p.z * M.m[2][0] + M.m[3][0],
                  p.x * M.m[0][1] + p.y * M.m[1][1] + p.z * M.m[2][1] + M.m[3][1],
                  p.x * M.m[0][2] + p.y * M.m[1][2] + p.z * M.m[2][2] + M.m[3][2]);
}

// p · M with the result divided by its w = p · column 3 + m33.
inline Vector TransformCoord(const Vector& p, const Matrix& M)
{
    const float w = p.x * M.m[0][3] + p.y * M.m[1][3] + p.z * M.m[2][3] + M.m[3][3];
    const Vector r = p * M;
    return Vector(r.x / w, r.y / w, r.z / w);
}

// A direction through rows 0 to 2 only (no translation).
inline Vector TransformNormal(const Vector& v, const Matrix& M)
{
    return Vector(v.x * M.m[0][0] + v.y * M.m[1][0] + v.z * M.m[2][0],
                  v.x * M.m[0][1] + v.y * M.m[1][1] + v.z * M.m[2][1],
                  v.x * M.m[0][2] + v.y * M.m[1][2] + v.z * M.m[2][2]);
}
