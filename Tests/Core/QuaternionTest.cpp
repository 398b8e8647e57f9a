/*
 * Pins the conventions of the quaternion code: components in the order w, x, y, z, the matrix
 * layout, and the order of the Euler turns. Conversions are checked against values worked out by
 * hand and then by going there and back. QuaternionToEuler and ToEuler are tested side by side,
 * because they agree except close to straight up, where they switch to their special case at
 * different distances.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Core/Math/MathRoutines.h"
#include "Core/Math/Quaternion.h"

namespace
{

constexpr float kPi = std::numbers::pi_v<float>;

// The length must not be zero. The constructor takes w first.
Quaternion Normalised(Quaternion q)
{
    const float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    return Quaternion(q.w / len, q.x / len, q.y / len, q.z / len);
}

// q and −q are the same rotation.
void ExpectSameRotation(const Quaternion& a, const Quaternion& b, float tol = 1e-5f)
{
    // A negative dot product means the two have opposite signs, so b is flipped: (1, 0, 0, 0) and
    // (-1, 0, 0, 0) give -1 and then compare equal.
    const float sign = (a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(a.w, sign * b.w, tol);
    EXPECT_NEAR(a.x, sign * b.x, tol);
    EXPECT_NEAR(a.y, sign * b.y, tol);
    EXPECT_NEAR(a.z, sign * b.z, tol);
}

TEST(QuaternionTest, IdentityQuaternionGivesIdentityMatrix)
{
    const Matrix m = Quaternion(1, 0, 0, 0).ToMatrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f);
}

TEST(QuaternionTest, ToMatrixLaysOutRowsAsGiven)
{
    // A non-unit quaternion shows every term of every element.
    const Quaternion q(1, 2, 3, 4);
    const Matrix m = q.ToMatrix();
    // With w = 1, x = 2, y = 3, z = 4, element [0][1] is 2(xy - wz) = 2(6 - 4) = 4 and its mirror
    // [1][0] is 2(xy + wz) = 20, so a transposed matrix would fail. Small whole numbers are exact
    // in float, which allows the comparison without a tolerance.
    const float expected[3][3] = {
        {1 - 2 * (9 + 16), 2 * (6 - 4), 2 * (8 + 3)},
        {2 * (6 + 4), 1 - 2 * (4 + 16), 2 * (12 - 2)},
        {2 * (8 - 3), 2 * (12 + 2), 1 - 2 * (4 + 9)},
    };
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(m.m[i][j], expected[i][j]) << i << j;
        EXPECT_EQ(m.m[i][3], 0.0f);
        EXPECT_EQ(m.m[3][i], 0.0f);
    }
    EXPECT_EQ(m.m[3][3], 1.0f);
}

TEST(QuaternionTest, FromMatrixOfHalfTurnAboutYTakesDiagonalBranch)
{
    // The rotation diagonal is -1, 1, -1 with the sum -1, and w is 0. Deriving the other
    // components by dividing by w is impossible here, so the largest diagonal element, y, has to
    // lead.
    const Matrix halfTurn(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
    const Quaternion q = Quaternion::FromMatrix(halfTurn);
    EXPECT_EQ(q, Quaternion(0, 0, 1, 0));
}

TEST(QuaternionTest, FromMatrixInvertsToMatrixOnEveryBranch)
{
    // The last two are half turns with w = 0. The result may come back with all signs flipped,
    // hence the comparison as rotations.
    const Quaternion cases[] = {
        Normalised({0.9f, 0.1f, -0.3f, 0.2f}),    // trace positive
        Normalised({0.1f, 0.9f, 0.2f, -0.3f}),    // x largest
        Normalised({0.05f, -0.2f, 0.95f, 0.1f}),  // y largest
        Normalised({-0.1f, 0.3f, 0.2f, 0.9f}),    // z largest
        {0, 1, 0, 0},
        {0, 0, 0, 1},
    };
    for (const Quaternion& q : cases)
        ExpectSameRotation(Quaternion::FromMatrix(q.ToMatrix()), q);
}

TEST(QuaternionTest, EulerConversionsOfZeroAngles)
{
    EXPECT_EQ(EulerToQuaternion(0, 0, 0), Quaternion(1, 0, 0, 0));
    EXPECT_EQ(Quaternion::FromEuler(0, 0, 0), Quaternion(1, 0, 0, 0));
    EXPECT_EQ(QuaternionToEuler(Quaternion(1, 0, 0, 0)), Vector(0, 0, 0));
    EXPECT_EQ(Quaternion(1, 0, 0, 0).ToEuler(), Vector(0, 0, 0));
}

TEST(QuaternionTest, EulerToQuaternionIsZThenYThenXProduct)
{
    // Single axes give half-angle quaternions about that axis.
    const float a = 0.8f, c = std::cos(a / 2), s = std::sin(a / 2);
    ExpectSameRotation(EulerToQuaternion(a, 0, 0), Quaternion(c, s, 0, 0));
    ExpectSameRotation(EulerToQuaternion(0, a, 0), Quaternion(c, 0, s, 0));
    ExpectSameRotation(EulerToQuaternion(0, 0, a), Quaternion(c, 0, 0, s));

    // qz · qy · qx for x = y = z = 90°: (√½, 0, √½, 0).
    const float h = std::sqrt(0.5f);
    // All half-angle sines and cosines are √½. Their triple products are about 0.354: two of them
    // add up to 0.707 in w and y and cancel in x and z.
    ExpectSameRotation(EulerToQuaternion(kPi / 2, kPi / 2, kPi / 2), Quaternion(h, 0, h, 0));
}

TEST(QuaternionTest, EulerRoundTrip)
{
    // The y angles stay within ±90°, since beyond that the same rotation comes back as other
    // angles. 1.5 is about 0.07 short of straight up, still far enough for both conversions to
    // take the normal path.
    const Vector angles[] = {{0.3f, -0.4f, 1.2f}, {-2.0f, 1.0f, 0.5f}, {3.0f, 0.1f, -3.0f}, {0, 1.5f, 0}};
    for (const Vector& e : angles)
    {
        const Quaternion q = EulerToQuaternion(e);
        const Vector back = QuaternionToEuler(q);
        EXPECT_NEAR(back.x, e.x, 1e-4f);
        EXPECT_NEAR(back.y, e.y, 1e-4f);
        EXPECT_NEAR(back.z, e.z, 1e-4f);
        const Vector loose = q.ToEuler();
        EXPECT_NEAR(loose.x, e.x, 1e-4f);
        EXPECT_NEAR(loose.y, e.y, 1e-4f);
        EXPECT_NEAR(loose.z, e.z, 1e-4f);
    }
}

TEST(QuaternionTest, ThresholdsDifferNearStraightUp)
{
    // Pitch 0.01 short of straight up: 1 − s² ≈ 1e-4 lies between the two
    // thresholds, so only the camera's form treats it as straight up.
    const Quaternion q = EulerToQuaternion(0.3f, kPi / 2 - 0.01f, 0.2f);

    // The tolerance is wider than in the round trip, because small float errors grow this close to
    // straight up.
    const Vector strict = QuaternionToEuler(q);
    EXPECT_NEAR(strict.x, 0.3f, 2e-3f);
    EXPECT_NEAR(strict.y, kPi / 2 - 0.01f, 2e-3f);
    EXPECT_NEAR(strict.z, 0.2f, 2e-3f);

    const Vector loose = q.ToEuler();
    // An exact zero marks the special case: the normal path would return about 0.2 here.
    EXPECT_EQ(loose.z, 0.0f);
    EXPECT_NEAR(loose.y, kPi / 2, 1e-6f);

    // Exactly straight up both take the degenerate branch.
    const Vector up = QuaternionToEuler(EulerToQuaternion(0, kPi / 2, 0));
    EXPECT_EQ(up.z, 0.0f);
    EXPECT_NEAR(up.y, kPi / 2, 1e-3f);
}

} // namespace
