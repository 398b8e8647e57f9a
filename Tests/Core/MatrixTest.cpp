/*
 * Checks a 4×4 matrix against values worked out by hand, under the row-vector convention: a vector
 * stands left of the matrix, translation sits in row 3, and in a product the left factor acts
 * first. Setters are compared element by element, while composed transforms are mostly checked by
 * where they send chosen points. Both comparisons go through the two helpers, whose tolerance is 0
 * where the result must be exact and small where rounding is expected.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Core/Math/Matrix.h"

namespace
{

constexpr float kPi = std::numbers::pi_v<float>;

// A tolerance of 0 asks for equal values, though 0 and −0 still match, so expected matrices need
// not care about the sign of a zero.
void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, float tol = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tol) << "element " << i << j;
}

void ExpectVectorNear(const Vector& a, const Vector& b, float tol = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

const Matrix kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

TEST(MatrixTest, GlobalIdentityIsIdentity)
{
    ExpectMatrixNear(GIdentityMatrix, kIdentity, 0);
    Matrix m;
    // The matrix is filled with a rotation first, so SetIdentity has to overwrite old sines and
    // cosines and cannot pass on leftover values.
    m.SetRotationZ(1.0f);
    ExpectMatrixNear(m.SetIdentity(), kIdentity, 0);
}

TEST(MatrixTest, AxisRotationsPlaceSinesAsLaidOut)
{
    const float a = 0.3f, c = std::cos(a), s = std::sin(a);
    Matrix m;
    // Exact comparison works only while the setters take sine and cosine in float, as the expected
    // values here do; a different precision would differ in the last bits.
    ExpectMatrixNear(m.SetRotationX(a), Matrix(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1), 0);
    ExpectMatrixNear(m.SetRotationY(a), Matrix(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1), 0);
    ExpectMatrixNear(m.SetRotationZ(a), Matrix(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 0);

    // As row vectors: a quarter turn about x takes y to z.
    ExpectVectorNear(Vector(0, 1, 0) * m.SetRotationX(kPi / 2), Vector(0, 0, 1));
}

TEST(MatrixTest, TranslationScaleAndRows)
{
    Matrix m;
    ExpectMatrixNear(m.SetTranslation(Vector(1, 2, 3)), Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1), 0);
    ExpectMatrixNear(m.SetScale(Vector(2, 3, 4)), Matrix(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1), 0);
    ExpectMatrixNear(m.SetScale(5.0f), Matrix(5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1), 0);

    const float r0[4] = {1, 2, 3, 4}, r1[4] = {5, 6, 7, 8}, r2[4] = {9, 10, 11, 12}, r3[4] = {13, 14, 15, 16};
    ExpectMatrixNear(m.SetRows(r0, r1, r2, r3), Matrix(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), 0);
}

TEST(MatrixTest, ProductAppliesLeftOperandFirst)
{
    Matrix t, s;
    t.SetTranslation(Vector(1, 0, 0));
    s.SetScale(2.0f);
    // Translate, then scale: (p + t) · 2.
    ExpectVectorNear(Vector(1, 1, 1) * (t * s), Vector(4, 2, 2));
    // Scale, then translate: p · 2 + t.
    ExpectVectorNear(Vector(1, 1, 1) * (s * t), Vector(3, 2, 2));
}

TEST(MatrixTest, ProductInPlaceMayUseItselfAsOperand)
{
    Matrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // The expected product uses a copy as left operand. The in-place form below reads and writes
    // the same sixteen elements, so a result stored too early would spoil later sums.
    const Matrix expected = Matrix(m) * m;
    EXPECT_FLOAT_EQ(expected.m[0][0], 90);   // 1·1 + 2·5 + 3·9 + 4·13
    EXPECT_FLOAT_EQ(expected.m[3][3], 600);  // 13·4 + 14·8 + 15·12 + 16·16
    m *= m;
    ExpectMatrixNear(m, expected, 0);
}

TEST(MatrixTest, DeterminantAndInverse)
{
    Matrix diag;
    diag.SetScale(Vector(2, 3, 4));
    EXPECT_FLOAT_EQ(diag.Determinant(), 24);
    // The upper two rows of the diagonal matrix change places, which flips the sign: −(3 · 2) · 4
    // = −24.
    const Matrix swapped(0, 3, 0, 0, 2, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1);
    EXPECT_FLOAT_EQ(swapped.Determinant(), -24);

    // A general affine transform and a projective one with no zero entries.
    Matrix rot, tr;
    rot.SetRotationY(0.7f);
    tr.SetTranslation(Vector(3, -2, 5));
    const Matrix cases[] = {
        diag * rot * tr,
        Matrix(2, 1, 0.5f, 0.1f, -1, 3, 0.2f, 0.3f, 0.4f, 0.6f, 1.5f, 0.2f, 1, 2, 3, 1.2f),
    };
    for (const Matrix& m : cases)
    {
        // Both orders are checked, since an error in the inverse may show up more clearly on one
        // side than on the other.
        ExpectMatrixNear(m * m.Inverse(), kIdentity, 1e-5f);
        ExpectMatrixNear(m.Inverse() * m, kIdentity, 1e-5f);
    }
}

TEST(MatrixTest, InverseOfSingularMatrixIsIdentity)
{
    // A singular matrix has no inverse, and the rule is to return the exact identity. One case has
    // a row of zeros, the other two equal rows, whose terms must cancel.
    const Matrix zeroRow(1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8, 9, 1, 2, 3);
    const Matrix equalRows(1, 2, 3, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 2, 3);
    EXPECT_EQ(zeroRow.Determinant(), 0.0f);
    ExpectMatrixNear(zeroRow.Inverse(), kIdentity, 0);
    ExpectMatrixNear(equalRows.Inverse(), kIdentity, 0);
}

TEST(MatrixTest, Transpose)
{
    const Matrix m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    ExpectMatrixNear(m.Transpose(), Matrix(1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16), 0);
}

TEST(MatrixTest, OrthonormalizeKeepsRowOneDirection)
{
    // Row 0 becomes (1, 0, 0) and row 1 becomes (h, h, 0). The old row 2, (5, 5, 5), has no
    // influence: the result (0, 0, 1) is the normalised cross product of the first two.
    Matrix m(2, 0, 0, 7, 1, 1, 0, 8, 5, 5, 5, 9, 1, 2, 3, 1);
    m.Orthonormalize();
    const float h = std::sqrt(0.5f);
    // Row 1 is normalised but not made perpendicular; column 3 and row 3
    // stay as they were.
    ExpectMatrixNear(m, Matrix(1, 0, 0, 7, h, h, 0, 8, 0, 0, 1, 9, 1, 2, 3, 1));
}

TEST(MatrixTest, GetRotationDropsTranslation)
{
    // Rows 0 and 1 lose their lengths 3 and 2, the 0.5 in column 3 survives, and row 3 is reset to
    // (0, 0, 0, 1), its last element 2 included.
    const Matrix m(0, 3, 0, 0.5f, -2, 0, 0, 0, 0, 0, 9, 0, 4, 5, 6, 2);
    // Row 2 is rebuilt as row 0 × row 1 = (0, 1, 0) × (−1, 0, 0).
    ExpectMatrixNear(m.GetRotation(), Matrix(0, 1, 0, 0.5f, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
}

TEST(MatrixTest, PerspectiveMapsNearToZeroAndFarToOne)
{
    Matrix p;
    p.SetPerspective(kPi / 4, 800, 600, 1, 100);
    // The angle goes into the tangent unhalved, so π/4 gives a scale of 1 in x and 800/600 = 1.333
    // in y. Depth is (100/99) · (z − 1) / z: 0 at z = 1 and 1 at z = 100.
    const float m00 = 1.0f / std::tan(kPi / 4);
    ExpectMatrixNear(p, Matrix(m00, 0, 0, 0, 0, m00 * 800 / 600, 0, 0, 0, 0, 100.0f / 99, 1, 0, 0, -100.0f / 99, 0));
    EXPECT_NEAR(TransformCoord(Vector(0, 0, 1), p).z, 0.0f, 1e-6f);
    EXPECT_NEAR(TransformCoord(Vector(0, 0, 100), p).z, 1.0f, 1e-6f);
}

TEST(MatrixTest, LookAtPutsEyeAtOriginAndTargetOnZ)
{
    const Vector eye(3, 4, 5), target(3, 4, -5);
    Matrix v;
    v.LookAt(eye, target, Vector(0, 1, 0));
    ExpectVectorNear(eye * v, Vector(0, 0, 0));
    // z is eye − target, so the target lies on the negative view z axis.
    ExpectVectorNear(target * v, Vector(0, 0, -10));
    // x = up × z with z = (0, 0, 1): x = (1, 0, 0), y = (0, 1, 0).
    ExpectVectorNear(Vector(4, 4, 5) * v, Vector(1, 0, 0));
    ExpectVectorNear(Vector(3, 6, 5) * v, Vector(0, 2, 0));
}

TEST(MatrixTest, FromEulerAnglesMultipliesXThenYThenZ)
{
    // Rx(90°) · Rz(90°) with Rx rows (1,0,0), (0,0,−1), (0,1,0) and Rz rows
    // (0,−1,0), (1,0,0), (0,0,1).
    ExpectMatrixNear(Matrix::FromEulerAngles(kPi / 2, 0, kPi / 2),
                     Matrix(0, -1, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0, 0, 0, 0, 1));
    // The sine signs are opposite to those of SetRotationY, which has −s in row 0. The same angle
    // therefore turns the other way here, and the two forms cannot be exchanged.
    const float c = std::cos(0.4f), s = std::sin(0.4f);
    ExpectMatrixNear(Matrix::FromEulerAngles(0, 0.4f, 0), Matrix(c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1));
}

TEST(MatrixTest, FromNormalBuildsRowsAroundTheNormal)
{
    // n = (0, 0, 1): smallest-component axis y, a = n × y = (−1, 0, 0),
    // b = n × a = (0, −1, 0).
    const Vector n(0, 0, 1);
    // The rows are one cycle, started at different places: a, b, n for Z, then n, a, b for X and
    // b, n, a for Y. Cycling keeps the determinant at +1, where swapping two rows would mirror.
    ExpectMatrixNear(Matrix::FromNormalZ(n), Matrix(-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), 0);
    ExpectMatrixNear(Matrix::FromNormalX(n), Matrix(0, 0, 1, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, 1), 0);
    ExpectMatrixNear(Matrix::FromNormalY(n), Matrix(0, -1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 0, 0, 0, 0, 1), 0);

    // The normal row is taken as given, not normalised.
    EXPECT_EQ(Matrix::FromNormalY(Vector(0, 2, 0)).GetRow(1), Vector(0, 2, 0));

    // Every branch of the axis choice yields an orthonormal rotation.
    const Vector normals[] = {{1, 0, 0}, {0, 1, 0}, {0.6f, 0.8f, 0}, {1.0f / 3, 2.0f / 3, 2.0f / 3},
                              {-0.36f, 0.48f, 0.8f}, {0.8f, 0, -0.6f}, {0.48f, -0.36f, 0.8f}};
    for (const Vector& u : normals)
    {
        const Matrix m = Matrix::FromNormalX(u);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(m.GetRow(i).Length(), 1.0f, 1e-5f);
            // The modulus pairs rows 0–1, 1–2 and 2–0, so each pair is tested once.
            EXPECT_NEAR(Dot(m.GetRow(i), m.GetRow((i + 1) % 3)), 0.0f, 1e-5f);
        }
        EXPECT_EQ(m.GetRow(0), u);
        EXPECT_NEAR(m.Determinant(), 1.0f, 1e-5f);
    }
}

TEST(MatrixTest, OrthoOffCenterMapsTheBoxOntoClipSpace)
{
    Matrix m;
    // The box is 8 wide, 4 high and 10 deep, giving scales 2/8, 2/4 and 1/10. The offsets are −(6
    // − 2)/8, −(3 − 1)/4 and −1/10.
    m.SetOrthoOffCenter(-2, 6, -1, 3, 1, 11);
    ExpectMatrixNear(m, Matrix(0.25f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.1f, 0, -0.5f, -0.5f, -0.1f, 1), 1e-6f);
    // The box's corners land on the clip-space corners, depth 0 to 1.
    ExpectVectorNear(TransformCoord(Vector(-2, -1, 1), m), Vector(-1, -1, 0));
    ExpectVectorNear(TransformCoord(Vector(6, 3, 11), m), Vector(1, 1, 1));
}

TEST(MatrixTest, TransformCoordDividesByW)
{
    const Matrix m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0);   // w = z
    // Here w is 2, so (2, 4, 2) becomes (1, 2, 1). The normal on the next line must come through
    // unchanged, with the nines of the translation row ignored.
    ExpectVectorNear(TransformCoord(Vector(2, 4, 2), m), Vector(1, 2, 1));
    ExpectVectorNear(TransformNormal(Vector(1, 2, 3), Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 9, 9, 1)), Vector(1, 2, 3));
}

} // namespace
