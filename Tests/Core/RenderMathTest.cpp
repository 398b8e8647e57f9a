/*
 * Checks the maths used for rendering: rotation about an axis, the inclusive box test and the
 * packing of float colours. Matrices are compared element by element, with a tolerance of zero
 * where the result must be exact and a small one where rounding is expected. Vectors stand on the
 * left of a product, so row i of a rotation is the image of axis i.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Color.h"
#include "Core/Math/Matrix.h"

namespace
{

// A tolerance of 0 demands equal values, though 0 and -0 still count as equal.
void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, float tol = 1e-6f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tol) << "element " << i << j;
}

const Matrix kIdentity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);

// With two components zero, the length of the third does not matter: 3 acts like 1 and -7 like -1.
// Even 0.00005 rotates fully, although an oblique axis that short gives the identity.
TEST(RenderMathTest, RotationAxisOnPrincipalAxesUsesOnlyTheSign)
{
    const float a = 0.4f, c = std::cos(a), s = std::sin(a);
    struct Case
    {
        float x, y, z;
        Matrix expected;
    } cases[] = {
        {1, 0, 0, Matrix(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1)},
        {-1, 0, 0, Matrix(1, 0, 0, 0, 0, c, -s, 0, 0, s, c, 0, 0, 0, 0, 1)},
        {0, 3, 0, Matrix(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1)},
        {0, -2, 0, Matrix(c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1)},
        {0, 0, 0.00005f, Matrix(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {0, 0, -7, Matrix(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "axis " << k.x << " " << k.y << " " << k.z);
        Matrix m;
        // Zero tolerance means that sine and cosine must reach the matrix unchanged, with no
        // rounding from normalising the axis.
        ExpectMatrixNear(m.SetRotationAxis(a, k.x, k.y, k.z), k.expected, 0);
    }
}

TEST(RenderMathTest, RotationAxisAgreesWithTheAxisRotationsAndMinusAngle)
{
    const float a = 1.1f;
    Matrix m, r;
    m.SetRotationAxis(a, 0, -2, 0);
    // Turning about -Y by a equals turning about Y by -a. This comparison allows the default
    // tolerance, while the X and Z ones below must match exactly.
    ExpectMatrixNear(m, r.SetRotationY(-a));
    m.SetRotationAxis(a, 1, 0, 0);
    ExpectMatrixNear(m, r.SetRotationX(a), 0);
    m.SetRotationAxis(a, 0, 0, 1);
    ExpectMatrixNear(m, r.SetRotationZ(a), 0);
}

TEST(RenderMathTest, RotationAxisGeneralFormAndShortAxis)
{
    Matrix m;
    // Overwrites whatever the matrix held; a short oblique axis gives the identity.
    m.SetTranslation(Vector(4, 5, 6));
    ExpectMatrixNear(m.SetRotationAxis(0.7f, 0.00005f, 0.00005f, 0), kIdentity, 0);
    ExpectMatrixNear(m.SetRotationAxis(0.7f, 0, 0, 0), kIdentity, 0);

    // A third of a turn about (1, 1, 1) cycles the axes: x -> y -> z -> x.
    m.SetRotationAxis(2.0f * 3.14159265f / 3.0f, 2, 2, 2);
    ExpectMatrixNear(m, Matrix(0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1), 1e-5f);
    // The product picks out the first row, (0, 1, 0), so x lands on y. A transposed matrix would
    // send it to z instead.
    const Vector p = Vector(1, 0, 0) * m;
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);

    // The general form on an oblique axis keeps the rotation orthonormal and
    // the axis fixed.
    m.SetRotationAxis(0.9f, 1, -2, 0.5f);
    // The axis is used at its original length, so an unchanged result shows both that it is fixed
    // and that the matrix does not scale it.
    const Vector axis(1, -2, 0.5f);
    const Vector q = axis * m;
    EXPECT_NEAR(q.x, axis.x, 1e-5f);
    EXPECT_NEAR(q.y, axis.y, 1e-5f);
    EXPECT_NEAR(q.z, axis.z, 1e-5f);
    // A determinant of 1 rules out a mirrored or scaled result.
    EXPECT_NEAR(m.Determinant(), 1.0f, 1e-5f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    EXPECT_EQ(m.m[0][3], 0.0f);
    EXPECT_EQ(m.m[3][0], 0.0f);
}

TEST(RenderMathTest, BoundingBoxContainsIsInclusive)
{
    // Points exactly on a face or corner count as inside. The outside points each leave the box on
    // one axis only, so a missing comparison shows up by itself.
    const BoundingBox box(Vector(-1, 0, 2), Vector(1, 3, 4));
    struct Case
    {
        Vector p;
        int inside;
    } cases[] = {
        {Vector(0, 1, 3), 1},     {Vector(1, 1, 3), 1},     {Vector(-1, 0, 2), 1}, // face, corner
        {Vector(1, 3, 4), 1},     {Vector(1.0001f, 1, 3), 0}, {Vector(-1.5f, 1, 3), 0},
        {Vector(0, -0.01f, 3), 0}, {Vector(0, 3.5f, 3), 0},  {Vector(0, 1, 1.9f), 0},
        {Vector(0, 1, 4.1f), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.inside, box.Contains(c.p)) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST(RenderMathTest, Float4ToARGBTruncatesAndWraps)
{
    struct Case
    {
        float rgba[4];
        uint32_t expected;
    } cases[] = {
        {{1, 0.5f, 0, 1}, 0xFFFF7F00u},
        {{0.999f, 0, 0, 0}, 0x00FE0000u},
        {{0, 1.2f, 0, 0}, 0x00003200u},   // 306 keeps its low byte 50
        {{0, 0, -0.5f, 0}, 0x00000081u},  // -127 as a byte is 129
        {{0.2f, 0.4f, 0.6f, 0.8f}, 0xCC336699u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Float4ToARGB(c.rgba)) << std::hex << c.expected;

    // In memory the packed colour reads blue, green, red, alpha.
    const float rgba[4] = {1, 0.5f, 0, 1};
    // The value reads as alpha, red, green, blue from the top byte down, so on a little-endian
    // machine the lowest address holds blue.
    const uint32_t packed = Float4ToARGB(rgba);
    uint8_t bytes[4];
    std::memcpy(bytes, &packed, 4);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x7F);
    EXPECT_EQ(bytes[2], 0xFF);
    EXPECT_EQ(bytes[3], 0xFF);
}

} // namespace
