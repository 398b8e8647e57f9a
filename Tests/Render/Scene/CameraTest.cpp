/*
 * Checks the camera's position, angles and matrices against values worked out by hand. A test sets
 * a base position and rotation, adds a displacement to either, and then has InverseTransform or
 * LookAt build the view matrix, or takes the opposite transform from WorldToCamera. Angles are in
 * degrees, with heading in x, pitch in y and roll in z. Vectors are rows multiplied from the left,
 * so products apply left to right and the translation is the fourth row.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Math/Matrix.h"
#include "Render/Scene/Camera.h"

namespace
{

// A tolerance of 0 asks for equal values, though 0 and -0 still match.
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

// Degrees to radians, pi / 180, for the Matrix functions that the expected products are built
// with.
constexpr float kRad = 0.017453292f;

TEST(CameraTest, FreshCameraAndBasePlusDisplacement)
{
    Camera cam;
    EXPECT_EQ(90.0f, cam.GetFOV());
    for (const Vector& v : {cam.GetPosition(), cam.GetRotation(), cam.GetRawPosition(), cam.GetRawRotation(),
                            cam.GetPositionDisp(), cam.GetRotationDisp()})
        EXPECT_EQ(Vector(0, 0, 0), v);

    cam.SetPosition(Vector(1, 2, 3));
    cam.SetDispPosition(Vector(0.5f, 0, 0));
    cam.SetRotation(Vector(10, 20, 30));
    cam.SetDispRotation(Vector(1, -2, 3));
    // The plain getters add the displacement to the base, 1 + 0.5 in x, while the raw ones return
    // the base alone.
    EXPECT_EQ(Vector(1.5f, 2, 3), cam.GetPosition());
    EXPECT_EQ(Vector(1, 2, 3), cam.GetRawPosition());
    EXPECT_EQ(Vector(0.5f, 0, 0), cam.GetPositionDisp());
    EXPECT_EQ(Vector(11, 18, 33), cam.GetRotation());
    EXPECT_EQ(Vector(10, 20, 30), cam.GetRawRotation());
    EXPECT_EQ(Vector(1, -2, 3), cam.GetRotationDisp());
}

TEST(CameraTest, InverseTransformWithoutRotationMirrorsZAndTranslates)
{
    Camera cam;
    cam.SetPosition(Vector(1, 2, 3));
    cam.InverseTransform();
    // The eye is subtracted first and z mirrored after, so the fourth row holds -1 and -2 but +3.
    ExpectMatrixNear(cam.GetViewMatrix(), Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, -1, -2, 3, 1), 0);
}

TEST(CameraTest, InverseTransformOfAHeadingTurn)
{
    // Heading 90 degrees: T(-e) · Ry(90°) · S(1, 1, -1). A point one unit
    // along world +x from the eye lands on the camera's +z axis.
    Camera cam;
    cam.SetPosition(Vector(0, 0, 5));
    // The heading is split into 60 and 30 to show that the view is built from base plus
    // displacement.
    cam.SetRotation(Vector(60, 0, 0));
    cam.SetDispRotation(Vector(30, 0, 0));
    cam.InverseTransform();
    ExpectMatrixNear(cam.GetViewMatrix(), Matrix(0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -5, 0, 0, 1), 2e-5f);
    const Vector p = Vector(1, 0, 5) * cam.GetViewMatrix();
    ExpectVectorNear(p, Vector(0, 0, 1));
    ExpectVectorNear(cam.GetForwardVector(), Vector(1, 0, 0));
}

TEST(CameraTest, WorldToCameraIsTheRotationAndTranslationProduct)
{
    Camera cam;
    cam.SetPosition(Vector(1, 2, 3));
    cam.SetDispPosition(Vector(0, 1, 0));
    cam.SetRotation(Vector(30, 20, 10));
    cam.SetDispRotation(Vector(0, 5, 0));

    Matrix rx, rz, ry, t;
    // Each angle is negated. Pitch is 20 + 5 = 25, and the translation's y is 2 + 1 = 3.
    rx.SetRotationX(-25 * kRad);
    rz.SetRotationZ(-10 * kRad);
    ry.SetRotationY(-30 * kRad);
    t.SetTranslation(Vector(1, 3, 3));
    ExpectMatrixNear(cam.WorldToCamera(), rx * rz * ry * t);

    // The raw version leaves out both displacements, so pitch falls back to 20 and y to 2; roll
    // and heading had none and their matrices are reused.
    rx.SetRotationX(-20 * kRad);
    t.SetTranslation(Vector(1, 2, 3));
    ExpectMatrixNear(cam.RawWorldToCamera(), rx * rz * ry * t);

    // Undoing the view matrix's z mirror, it is the inverse of the view.
    cam.InverseTransform();
    Matrix mirror;
    mirror.SetScale(Vector(1, 1, -1));
    // The matrix takes camera space to world space. The view is its inverse followed by the
    // mirror, and a mirror undoes itself, so inverting the view gives the mirror times this
    // matrix.
    ExpectMatrixNear(mirror * cam.WorldToCamera(), cam.GetViewMatrix().Inverse(), 1e-4f);
}

TEST(CameraTest, WorldToCameraWithoutRollOmitsTheRollFactor)
{
    Camera cam;
    cam.SetRotation(Vector(45, -30, 0));
    Matrix rx, ry;
    rx.SetRotationX(30 * kRad);
    ry.SetRotationY(-45 * kRad);
    ExpectMatrixNear(cam.WorldToCamera(), rx * ry, 1e-6f);
}

TEST(CameraTest, ColumnsOfViewAndCubeMapMatrices)
{
    Camera cam;
    cam.SetViewMatrix(Matrix(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    EXPECT_EQ(Vector(0, 0, 1), cam.GetForwardVector());

    // All the axis elements differ, so reading a row instead of a column would show: right is 1,
    // 4, 7 and not 1, 2, 3.
    cam.SetViewMatrix(Matrix(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1));
    EXPECT_EQ(Vector(1, 4, 7), cam.GetRightVector());
    EXPECT_EQ(Vector(2, 5, 8), cam.GetUpVector());
    EXPECT_EQ(Vector(3, 6, 9), cam.GetForwardVector());
    // The cube-map matrix changes only on request.
    EXPECT_EQ(Vector(0, 0, 1), cam.GetCubemapForwardVector());
    cam.UpdateCubemapViewMatrix();
    EXPECT_EQ(Vector(1, 4, 7), cam.GetCubemapRightVector());
    EXPECT_EQ(Vector(2, 5, 8), cam.GetCubemapUpVector());
    EXPECT_EQ(Vector(3, 6, 9), cam.GetCubemapForwardVector());
}

TEST(CameraTest, LookAtPutsTheTargetOnPlusZ)
{
    Camera cam;
    cam.SetPosition(Vector(1, 0, 0));
    // LookAt must start from the displaced eye (1, 2, 0); from the base alone the target would lie
    // off the axis.
    cam.SetDispPosition(Vector(0, 2, 0));
    cam.LookAt(Vector(1, 2, 10), Vector(0, 1, 0));
    // From (1, 2, 0) looking along world +z: d = (0, 0, -1), x = up × d =
    // (-1, 0, 0), y = (0, 1, 0); the z column is negated afterwards.
    ExpectMatrixNear(cam.GetViewMatrix(), Matrix(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, -2, 0, 1));
    ExpectVectorNear(Vector(1, 2, 7) * cam.GetViewMatrix(), Vector(0, 0, 7));

    // Looking along world -z gives the same matrix as InverseTransform with
    // no rotation.
    Camera other;
    other.SetPosition(Vector(1, 2, 3));
    other.LookAt(Vector(1, 2, -5), Vector(0, 1, 0));
    Camera turned;
    turned.SetPosition(Vector(1, 2, 3));
    turned.InverseTransform();
    ExpectMatrixNear(other.GetViewMatrix(), turned.GetViewMatrix());
}

TEST(CameraTest, CopyCarriesEveryMember)
{
    Camera cam;
    // The values are moved away from a fresh camera's, such as 70 for 90, so that a member the
    // copy missed would show.
    cam.SetFOV(70);
    cam.SetPosition(Vector(1, 2, 3));
    cam.SetDispRotation(Vector(4, 5, 6));
    cam.InverseTransform();
    cam.UpdateCubemapViewMatrix();
    cam.Interpolation = true;
    const Camera copy = cam;
    EXPECT_EQ(70.0f, copy.GetFOV());
    EXPECT_EQ(cam.GetPosition(), copy.GetPosition());
    EXPECT_EQ(cam.GetRotation(), copy.GetRotation());
    ExpectMatrixNear(copy.GetViewMatrix(), cam.GetViewMatrix(), 0);
    ExpectMatrixNear(copy.CubeMapViewMatrix, cam.CubeMapViewMatrix, 0);
    EXPECT_TRUE(copy.Interpolation);
}

} // namespace
