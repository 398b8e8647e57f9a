/*
 * Checks the viewport's defaults, its sizing, the matrices it builds, its update from a camera,
 * and copying. SetCameraToScreen turns field of view, size and clip planes into a projection
 * multiplied by PostProjection, then joins it with the view matrix into WorldToScreen. Update
 * takes a camera's view, eye and field of view and rebuilds WorldToScreen and the frustum with the
 * projection already there. So the size comes first, then the projection, then the update, and a
 * new field of view needs another SetCameraToScreen.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Geometry/Vertex.h"
#include "Render/Scene/Camera.h"
#include "Render/Scene/Viewport.h"

namespace
{

// Compares element by element, so a failure names row and column. A tolerance of 0 demands equal
// values, used where a matrix should be copied or recomputed from the same inputs.
void ExpectMatrixNear(const Matrix& actual, const Matrix& expected, float tol = 1e-5f)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(actual.m[i][j], expected.m[i][j], tol) << "element " << i << j;
}

// Later tests build their expected matrices on these defaults: 90 degrees, near 0.1, far 1024 and
// an identity PostProjection.
TEST(ViewportTest, FreshViewport)
{
    const Viewport v;
    EXPECT_EQ(7, v.ClearFlags);
    EXPECT_EQ(0u, v.ClearColor);
    EXPECT_FLOAT_EQ(0.1f, v.NearPlane);
    EXPECT_FLOAT_EQ(1024.0f, v.FarPlane);
    EXPECT_EQ(0, v.Width);
    EXPECT_EQ(0, v.FullHeight);
    EXPECT_EQ(0.0f, v.MinDepth);
    EXPECT_EQ(1.0f, v.MaxDepth);
    EXPECT_EQ(90.0f, v.FieldOfView);
    EXPECT_EQ(0, v.ViewFrustum.count);
    EXPECT_EQ(nullptr, v.LightFrustum);
    ExpectMatrixNear(v.PostProjection, GIdentityMatrix, 0);
}

TEST(ViewportTest, ResizeSetsBothSizesAndTheOrigin)
{
    Viewport v;
    // A non-zero origin first, or the reset to 0 by Resize would not show.
    v.X = 5;
    v.Y = 6;
    v.Resize(1024, 768);
    EXPECT_EQ(1024, v.Width);
    EXPECT_EQ(1024, v.FullWidth);
    EXPECT_EQ(768, v.Height);
    EXPECT_EQ(768, v.FullHeight);
    EXPECT_EQ(0, v.X);
    EXPECT_EQ(0, v.Y);
}

TEST(ViewportTest, CameraToScreenIsTheScaledPerspective)
{
    Viewport v;
    v.Resize(1024, 768);
    v.SetCameraToScreen(1.0f, false);
    const Matrix& p = v.GetCameraToScreen();
    // Half of 90 degrees has tangent 1, so x scales by 1; y scales by the aspect ratio, 1024 / 768
    // = 1.333.
    EXPECT_NEAR(1.0f, p.m[0][0], 1e-6f);
    EXPECT_NEAR(1024.0f / 768.0f, p.m[1][1], 1e-6f);
    const float n = 0.1f, f = 1024.0f;
    EXPECT_NEAR(f / (f - n), p.m[2][2], 1e-6f);
    EXPECT_EQ(1.0f, p.m[2][3]);
    EXPECT_NEAR(-n * f / (f - n), p.m[3][2], 1e-6f);
    EXPECT_EQ(0.0f, p.m[3][3]);

    // The scale moves both clip planes: depth 0 at 1.01 x near, 1 at 1.01 x far.
    v.FieldOfView = 60;
    v.SetCameraToScreen(1.01f);
    const Matrix& q = v.ProjectionMatrix;
    EXPECT_NEAR(1.0f / std::tan(30.0f * 0.017453292f), q.m[0][0], 1e-5f);
    const float nearZ = 0.1f * 1.01f, farZ = 1024.0f * 1.01f;
    // Depth is divided by z itself, since m[2][3] is 1 and m[3][3] is 0. At z = 0.101 the sum is
    // 0, at z = 1034.24 it equals z.
    EXPECT_NEAR(0.0f, (nearZ * q.m[2][2] + q.m[3][2]) / nearZ, 1e-5f);
    EXPECT_NEAR(1.0f, (farZ * q.m[2][2] + q.m[3][2]) / farZ, 1e-5f);
}

TEST(ViewportTest, CameraToScreenAppliesThePostProjectionAndTheView)
{
    Viewport v;
    v.Resize(800, 600);
    v.ViewMatrix.SetTranslation(Vector(0, 0, 10));
    v.PostProjection.SetScale(Vector(1, 2, 1));
    v.SetCameraToScreen(1.0f);
    Matrix perspective;
    perspective.SetPerspective(45.0f * 0.017453292f, 800, 600, 0.1f, 1024.0f);
    Matrix post;
    post.SetScale(Vector(1, 2, 1));
    ExpectMatrixNear(v.ProjectionMatrix, perspective * post);
    // Vectors are rows, so the factors apply left to right: view, perspective, then post, whose 2
    // doubles the y scale.
    ExpectMatrixNear(v.WorldToScreen, v.ViewMatrix * perspective * post);
}

TEST(ViewportTest, UpdateTakesTheCameraButNotItsFieldOfViewIntoTheProjection)
{
    Viewport v;
    v.Resize(640, 480);
    v.SetCameraToScreen(1.0f);
    const Matrix before = v.ProjectionMatrix;

    Camera cam;
    cam.SetFOV(45);
    cam.SetPosition(Vector(1, 2, 3));
    cam.SetDispPosition(Vector(0, 0, 1));
    cam.InverseTransform();
    v.Update(cam);

    EXPECT_EQ(640.0f, ScreenVertex::FX);
    EXPECT_EQ(480.0f, ScreenVertex::FY);
    EXPECT_EQ(45.0f, v.FieldOfView);
    // Position plus displacement: (1, 2, 3) + (0, 0, 1).
    EXPECT_EQ(Vector(1, 2, 4), v.EyePosition);
    ExpectMatrixNear(v.ViewMatrix, cam.ViewMatrix, 0);
    ExpectMatrixNear(v.ProjectionMatrix, before, 0);
    ExpectMatrixNear(v.WorldToScreen, cam.ViewMatrix * before, 0);
    EXPECT_EQ(6, v.ViewFrustum.count);
    // The camera looks along world -z: a point ahead is inside, one behind is not.
    EXPECT_TRUE(v.ViewFrustum.IsPointInside(Vector(1, 2, -10), 0));
    // The eye is at z = 4, so z = -10 lies 14 ahead and z = 14 lies 10 behind.
    EXPECT_FALSE(v.ViewFrustum.IsPointInside(Vector(1, 2, 14), 0));

    v.SetCameraToScreen(1.0f);
    // Only now does the 45 taken by Update reach the projection: m[0][0] goes from 1 to about
    // 2.414.
    EXPECT_NEAR(1.0f / std::tan(22.5f * 0.017453292f), v.ProjectionMatrix.m[0][0], 1e-5f);
}

TEST(ViewportTest, CopyCarriesEveryMember)
{
    Viewport v;
    v.Resize(320, 200);
    v.ClearFlags = 2;
    v.ClearColor = 0xFF102030u;
    v.NearPlane = 0.5f;
    v.X = 3;
    Camera cam;
    cam.InverseTransform();
    v.SetCameraToScreen(1.0f);
    v.Update(cam);
    ConvexVolume light;
    v.LightFrustum = &light;

    const Viewport copy = v;
    EXPECT_EQ(2, copy.ClearFlags);
    EXPECT_EQ(0xFF102030u, copy.ClearColor);
    EXPECT_EQ(0.5f, copy.NearPlane);
    EXPECT_EQ(3, copy.X);
    EXPECT_EQ(320, copy.FullWidth);
    // The pointer is copied, not the volume, so both viewports refer to the caller's light.
    EXPECT_EQ(&light, copy.LightFrustum);
    ExpectMatrixNear(copy.WorldToScreen, v.WorldToScreen, 0);
    // Fatal on a mismatch, because the loop below reads six planes.
    ASSERT_EQ(6, copy.ViewFrustum.count);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v.ViewFrustum.planes[i].d, copy.ViewFrustum.planes[i].d);
    // The copy's edges point into the copy, not into the original.
    EXPECT_EQ(&copy.ViewFrustum.corners[0] <= copy.ViewFrustum.edges[0].corner0 &&
                  copy.ViewFrustum.edges[0].corner0 < &copy.ViewFrustum.corners[8],
              true);
}

TEST(ViewportTest, ResizeToAWindowTakesItsClientSize)
{
    if (!WindowSystemAvailable())
        GTEST_SKIP() << "no video system";
    ASSERT_TRUE(RegisterWindowClass("ViewportTestClass", &DefaultWindowProc));
    WindowHandle w = CreatePlatformWindow("ViewportTestClass", "t", 0, 0, 400, 300, false);
    ASSERT_NE(nullptr, w);
    Viewport v;
    v.Y = 9;
    v.Resize(w);
    EXPECT_EQ(400, v.Width);
    EXPECT_EQ(300, v.FullHeight);
    EXPECT_EQ(0, v.Y);
    // The window goes before the class it was created from.
    DestroyPlatformWindow(w);
    UnregisterWindowClass("ViewportTestClass");
}

} // namespace
