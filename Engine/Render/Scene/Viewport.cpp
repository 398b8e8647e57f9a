/*
 * Keeps a view's rectangle and matrices in step with a window and a camera. WorldToScreen has two
 * writers, Update after a new view matrix and SetCameraToScreen after a new projection, so it is
 * current whichever ran last. The frustum is rebuilt in Update alone, from the projection held at
 * that moment, so a later SetCameraToScreen does not reach it until the next Update.
 */
#include "Render/Scene/Viewport.h"

#include "Core/Geometry/Vertex.h"
#include "Render/Scene/Camera.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Shadows/ShadowSystem.h"
#include "System/VyxSystem.h"

Viewport::Viewport()
{
    ViewMatrix.SetIdentity();
    ProjectionMatrix.SetIdentity();
    WorldToScreen.SetIdentity();
    PostProjection.SetIdentity();
}

void Viewport::Resize(WindowHandle window)
{
    int width = 0, height = 0;
    GetPlatformWindowClientSize(window, width, height);
    Resize(width, height);
}

void Viewport::Resize(int width, int height)
{
    Width = FullWidth = width;
    Height = FullHeight = height;
    X = Y = 0;
}

void Viewport::SetCameraToScreen(float scale, bool)
{
    // Half the angle in radians: 90 degrees gives 45, or about 0.785.
    const float halfAngle = FieldOfView * 0.5f * 0.017453292f;
    Matrix perspective;
    perspective.SetPerspective(halfAngle, static_cast<float>(Width), static_cast<float>(Height), NearPlane * scale,
                               FarPlane * scale);
    ProjectionMatrix = perspective * PostProjection;
    WorldToScreen = ViewMatrix * ProjectionMatrix;
}

void Viewport::Update(const Camera& camera)
{
    ScreenVertex::FX = static_cast<float>(Width);
    ScreenVertex::FY = static_cast<float>(Height);
    FieldOfView = camera.GetFOV();
    EyePosition = camera.GetPosition();
    ViewMatrix = camera.ViewMatrix;
    WorldToScreen = ViewMatrix * ProjectionMatrix;
    ViewFrustum.SetFromMatrix(WorldToScreen);
    // The light frustum comes from the graphics device's shadow system;
    // without one the viewport keeps what it holds.
    if (GEngine && GEngine->graphics && GEngine->graphics->shadowSystem)
        LightFrustum = GEngine->graphics->shadowSystem->GetLightFrustum();
}
