/*
 * Builds, combines and inverts 4 × 4 transforms for row vectors. The builders work out their axes
 * or factors first and then write the matrix, with small file-local helpers holding what several
 * of them share: LookAtAxes serves the view and placement matrices, NormalBasis and FromRows the
 * matrices made from a normal, and Minors both the determinant and the inverse. GetRotation relies
 * on Orthonormalize to strip scale from its copy. The one global is the constant identity, which
 * Inverse also returns for a singular matrix.
 */
#include "Core/Math/Matrix.h"

#include <cmath>

// constinit makes a non-constant initialiser a compile error, so the promise of early readiness
// cannot be lost unnoticed.
constinit const IdentityMatrix GIdentityMatrix;

Matrix& Matrix::SetIdentity()
{
    *this = Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return *this;
}

Matrix& Matrix::SetRows(const float* row0, const float* row1, const float* row2, const float* row3)
{
    // Rows are copied one after another straight into m, so pointers into this same matrix must
    // not be reordered: passing its row 1 and then its row 0 leaves both equal to the old row 1.
    const float* rows[4] = {row0, row1, row2, row3};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = rows[i][j];
    return *this;
}

Matrix& Matrix::SetTranslation(const Vector& t)
{
    *this = Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, t.x, t.y, t.z, 1);
    return *this;
}

Matrix& Matrix::SetScale(const Vector& s)
{
    *this = Matrix(s.x, 0, 0, 0, 0, s.y, 0, 0, 0, 0, s.z, 0, 0, 0, 0, 1);
    return *this;
}

Matrix& Matrix::SetScale(float f)
{
    return SetScale(Vector(f, f, f));
}

Matrix& Matrix::SetRotationX(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *this = Matrix(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return *this;
}

Matrix& Matrix::SetRotationY(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *this = Matrix(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return *this;
}

Matrix& Matrix::SetRotationZ(float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    *this = Matrix(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return *this;
}

Matrix& Matrix::SetPerspective(float angle, float a, float b, float nearZ, float farZ)
{
    const float m00 = 1.0f / std::tan(angle);
    const float m11 = m00 * a / b;
    // Together with the 1 in column 3, which copies z into w, these two terms set the depth after
    // division by w. With nearZ = 1 and farZ = 101, m22 is 1.01 and m32 is -1.01: z = 1 gives 0 /
    // 1 = 0 and z = 101 gives 101 / 101 = 1. The two distances must differ.
    const float m22 = farZ / (farZ - nearZ);
    const float m32 = -nearZ * farZ / (farZ - nearZ);
    *this = Matrix(m00, 0, 0, 0, 0, m11, 0, 0, 0, 0, m22, 1, 0, 0, m32, 0);
    return *this;
}

Matrix& Matrix::LookAt(const Vector& eye, const Vector& target, const Vector& up)
{
    // z points back from the target, so things in front get negative view depth: from eye (0, 0,
    // 5) the origin lands at z = -5, where SetLookAt gives +5. The eye must differ from the
    // target, and up must not be parallel to the line between them, or an axis has no direction.
    Vector z = eye - target;
    z.Normalize();
    Vector x = Cross(up, z);
    x.Normalize();
    const Vector y = Cross(z, x);
    *this = Matrix(x.x, y.x, z.x, 0,
                   x.y, y.y, z.y, 0,
                   x.z, y.z, z.z, 0,
                   -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1);
    return *this;
}

namespace
{
void NormalizeIfLong(Vector& v)
{
    // A vector this short has no usable direction, as when eye equals target or up is parallel to
    // the view. It is left nearly zero rather than divided by its tiny length, so the resulting
    // matrix is then degenerate.
    if (v.Length() > 1e-7f)
        v.Normalize();
}

void LookAtAxes(const Vector& eye, const Vector& target, const Vector& up, Vector& x, Vector& y, Vector& z)
{
    z = target - eye;
    NormalizeIfLong(z);
    x = Cross(up, z);
    NormalizeIfLong(x);
    y = Cross(z, x);
    NormalizeIfLong(y);
}
} // namespace

Matrix& Matrix::SetLookAt(const Vector& eye, const Vector& target, const Vector& up)
{
    Vector x, y, z;
    LookAtAxes(eye, target, up, x, y, z);
    *this = Matrix(x.x, y.x, z.x, 0,
                   x.y, y.y, z.y, 0,
                   x.z, y.z, z.z, 0,
                   -Dot(x, eye), -Dot(y, eye), -Dot(z, eye), 1);
    return *this;
}

Matrix& Matrix::SetPlacement(const Vector& eye, const Vector& target, const Vector& up)
{
    // With unit, perpendicular axes this is the inverse of SetLookAt for the same arguments: the
    // axes are rows here and columns there, and the local origin lands on eye.
    Vector x, y, z;
    LookAtAxes(eye, target, up, x, y, z);
    *this = Matrix(x.x, x.y, x.z, 0,
                   y.x, y.y, y.z, 0,
                   z.x, z.y, z.z, 0,
                   eye.x, eye.y, eye.z, 1);
    return *this;
}

// Opposite bounds must differ, but they may run either way. For pixel coordinates with l = 0, r =
// 800, b = 600 and t = 0, x = 0 maps to -1 and x = 800 to 1, while y = 0 maps to 1 and y = 600 to
// -1.
Matrix& Matrix::SetOrthoOffCenter(float l, float r, float b, float t, float n, float f)
{
    *this = Matrix(2 / (r - l), 0, 0, 0,
                   0, 2 / (t - b), 0, 0,
                   0, 0, 1 / (f - n), 0,
                   (l + r) / (l - r), (t + b) / (b - t), n / (n - f), 1);
    return *this;
}

Matrix& Matrix::SetRotationAxis(float angle, float x, float y, float z)
{
    // The branches below write only the elements they change, and the too-short axis returns
    // early, so both depend on the identity being in place first.
    SetIdentity();
    const float c = std::cos(angle), s = std::sin(angle);
    // The principal axes are told apart by exact comparisons; they give the
    // plain axis rotations without the error of the general form.
    if (x == 0.0f && y != 0.0f && z == 0.0f)
    {
        // Turning about a reversed axis equals turning by the negative angle, which flips the sine
        // and leaves the cosine alone.
        const float sy = y > 0.0f ? s : -s;
        m[0][0] = m[2][2] = c;
        m[0][2] = -sy;
        m[2][0] = sy;
        return *this;
    }
    if (x == 0.0f && y == 0.0f && z != 0.0f)
    {
        const float sz = z > 0.0f ? s : -s;
        m[0][0] = m[1][1] = c;
        m[0][1] = sz;
        m[1][0] = -sz;
        return *this;
    }
    if (x != 0.0f && y == 0.0f && z == 0.0f)
    {
        const float sx = x > 0.0f ? s : -s;
        m[1][1] = m[2][2] = c;
        m[1][2] = sx;
        m[2][1] = -sx;
        return *this;
    }
    const float len = std::sqrt(x * x + y * y + z * z);
    // A zero axis matches none of the branches above and ends here, before the division by len.
    if (len <= 0.0001f)
        return *this;
    const float a = x / len, b = y / len, d = z / len, t = 1.0f - c;
    m[0][0] = a * a * t + c;
    m[0][1] = a * b * t + d * s;
    m[0][2] = a * d * t - b * s;
    m[1][0] = a * b * t - d * s;
    m[1][1] = b * b * t + c;
    m[1][2] = b * d * t + a * s;
    m[2][0] = a * d * t + b * s;
    m[2][1] = b * d * t - a * s;
    m[2][2] = d * d * t + c;
    return *this;
}

Matrix Matrix::operator*(const Matrix& o) const
{
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j] + m[i][3] * o.m[3][j];
    return r;
}

Matrix& Matrix::operator*=(const Matrix& o)
{
    *this = *this * o;
    return *this;
}

namespace
{
// The 2 × 2 minors of the top two rows (s) and the bottom two rows (c) from
// which the determinant and the cofactors of a 4 × 4 matrix are built.
struct Minors
{
    // In both sets the indices 0 to 5 stand for the column pairs 01, 02, 03, 12, 13 and 23. Minor
    // i of one set therefore goes with minor 5 − i of the other, which covers the two remaining
    // columns.
    float s0, s1, s2, s3, s4, s5;
    float c0, c1, c2, c3, c4, c5;

    explicit Minors(const float (&a)[4][4])
    {
        s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
        s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
        s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
        s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
        s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
        s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
        c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
        c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
        c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
        c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
        c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
        c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    }

    float Determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};
} // namespace

float Matrix::Determinant() const
{
    return Minors(m).Determinant();
}

Matrix Matrix::Inverse() const
{
    const Minors k(m);
    const float det = k.Determinant();
    // Only an exact 0 is rejected, since a small determinant can belong to a useful matrix: a
    // uniform scale of 0.01 has a determinant of about 0.000001 and still inverts to a scale of
    // 100.
    if (det == 0.0f)
        return GIdentityMatrix;

    const auto& a = m;
    // These are the cofactors already transposed: element [i][j] belongs to a[j][i]. Columns 0 and
    // 1 therefore use the bottom-row minors, and columns 2 and 3 the top-row ones.
    Matrix r(
        a[1][1] * k.c5 - a[1][2] * k.c4 + a[1][3] * k.c3,
        -a[0][1] * k.c5 + a[0][2] * k.c4 - a[0][3] * k.c3,
        a[3][1] * k.s5 - a[3][2] * k.s4 + a[3][3] * k.s3,
        -a[2][1] * k.s5 + a[2][2] * k.s4 - a[2][3] * k.s3,

        -a[1][0] * k.c5 + a[1][2] * k.c2 - a[1][3] * k.c1,
        a[0][0] * k.c5 - a[0][2] * k.c2 + a[0][3] * k.c1,
        -a[3][0] * k.s5 + a[3][2] * k.s2 - a[3][3] * k.s1,
        a[2][0] * k.s5 - a[2][2] * k.s2 + a[2][3] * k.s1,

        a[1][0] * k.c4 - a[1][1] * k.c2 + a[1][3] * k.c0,
        -a[0][0] * k.c4 + a[0][1] * k.c2 - a[0][3] * k.c0,
        a[3][0] * k.s4 - a[3][1] * k.s2 + a[3][3] * k.s0,
        -a[2][0] * k.s4 + a[2][1] * k.s2 - a[2][3] * k.s0,

        -a[1][0] * k.c3 + a[1][1] * k.c1 - a[1][2] * k.c0,
        a[0][0] * k.c3 - a[0][1] * k.c1 + a[0][2] * k.c0,
        -a[3][0] * k.s3 + a[3][1] * k.s1 - a[3][2] * k.s0,
        a[2][0] * k.s3 - a[2][1] * k.s1 + a[2][2] * k.s0);

    const float inv = 1.0f / det;
    for (auto& row : r.m)
        for (float& v : row)
            v *= inv;
    return r;
}

Matrix Matrix::Transpose() const
{
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[j][i];
    return r;
}

void Matrix::Orthonormalize()
{
    Vector r0 = GetRow(0);
    r0.Normalize();
    Vector r1 = GetRow(1);
    r1.Normalize();
    // The old row 2 is never read, so a mirroring held there is lost: rows (1, 0, 0), (0, 1, 0),
    // (0, 0, -1) become the identity. The product needs its own normalising because rows 0 and 1
    // may not be perpendicular.
    Vector r2 = Cross(r0, r1);
    r2.Normalize();

    const Vector rows[3] = {r0, r1, r2};
    for (int i = 0; i < 3; ++i)
    {
        m[i][0] = rows[i].x;
        m[i][1] = rows[i].y;
        m[i][2] = rows[i].z;
    }
}

Matrix Matrix::GetRotation() const
{
    Matrix r = *this;
    r.m[3][0] = 0;
    r.m[3][1] = 0;
    r.m[3][2] = 0;
    r.m[3][3] = 1;
    r.Orthonormalize();
    return r;
}

namespace
{
// The two unit directions perpendicular to n that the FromNormal builders
// use: a = n × axis and b = n × a, where axis is the unit axis of n's
// smallest component.
void NormalBasis(const Vector& n, Vector& a, Vector& b)
{
    // Crossing with the axis of the smallest component keeps the product well away from zero. For
    // n = (0, 0, 1) the tie between x and y picks the y axis, giving a = (-1, 0, 0) and b = (0,
    // -1, 0).
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    Vector axis;
    if (ay > ax)
        axis = ax < az ? Vector(1, 0, 0) : Vector(0, 0, 1);
    else
        axis = ay < az ? Vector(0, 1, 0) : Vector(0, 0, 1);

    a = Cross(n, axis);
    a.Normalize();
    b = Cross(n, a);
    b.Normalize();
}

Matrix FromRows(const Vector& r0, const Vector& r1, const Vector& r2)
{
    return Matrix(r0.x, r0.y, r0.z, 0, r1.x, r1.y, r1.z, 0, r2.x, r2.y, r2.z, 0, 0, 0, 0, 1);
}
} // namespace

Matrix Matrix::FromNormalX(const Vector& n)
{
    Vector a, b;
    NormalBasis(n, a, b);
    return FromRows(n, a, b);
}

Matrix Matrix::FromNormalY(const Vector& n)
{
    Vector a, b;
    NormalBasis(n, a, b);
    // The three builders rotate the same cycle n, a, b through the rows, so row 2 stays row 0 ×
    // row 1 for a unit normal; swapping two rows would mirror the result.
    return FromRows(b, n, a);
}

Matrix Matrix::FromNormalZ(const Vector& n)
{
    Vector a, b;
    NormalBasis(n, a, b);
    return FromRows(a, b, n);
}

Matrix Matrix::FromEulerAngles(float x, float y, float z)
{
    const float cx = std::cos(x), sx = std::sin(x);
    const float cy = std::cos(y), sy = std::sin(y);
    const float cz = std::cos(z), sz = std::sin(z);
    // The sines have the opposite signs to those in SetRotationX, SetRotationY and SetRotationZ,
    // so FromEulerAngles(x, 0, 0) equals SetRotationX(-x).
    const Matrix rx(1, 0, 0, 0, 0, cx, -sx, 0, 0, sx, cx, 0, 0, 0, 0, 1);
    const Matrix ry(cy, 0, sy, 0, 0, 1, 0, 0, -sy, 0, cy, 0, 0, 0, 0, 1);
    const Matrix rz(cz, -sz, 0, 0, sz, cz, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return rx * ry * rz;
}
