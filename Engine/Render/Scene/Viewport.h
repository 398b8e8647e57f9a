#pragma once

#include <cstdint>

#include "Core/Geometry/ConvexVolume.h"
#include "Core/Geometry/Frustum.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Platform/Window/PlatformWindow.h"

class Camera;

// The rectangle a view renders into and the transforms from world to screen
// for one frame: what the device clears when the frame begins, the
// rectangle and depth range, the clip planes and field of view, the view,
// projection and combined matrices, the eye and the view frustum.
//
// Every View embeds one; RenderDevice::Lock receives it at the start of each
// frame and the device plug-ins keep a copy, so it stays plain data copied
// member-wise (the frustum's own copy re-points its edges). Matrices are
// row-major with row vectors, depth 0 at the near plane and 1 at the far.
class Viewport
{
public:
    // Bits of ClearFlags.
    enum : int32_t
    {
        ClearColorBuffer = 1,
        ClearDepthBuffer = 2,
        ClearStencilBuffer = 4,
    };

    Viewport();

    int32_t ClearFlags = ClearColorBuffer | ClearDepthBuffer | ClearStencilBuffer;
    uint32_t ClearColor = 0;       // ARGB
    float NearPlane = 0.1f;
    float FarPlane = 1024.0f;
    int32_t Width = 0, Height = 0;         // the rendered rectangle in pixels
    int32_t FullWidth = 0, FullHeight = 0; // the whole target
    float MinDepth = 0.0f, MaxDepth = 1.0f;
    int32_t X = 0, Y = 0;                  // top-left corner of the rectangle
    float FieldOfView = 90.0f;             // horizontal, degrees
    Matrix ViewMatrix;                     // the camera's, as of the last Update
    Matrix ProjectionMatrix;               // camera to screen
    Matrix WorldToScreen;                  // view matrix · projection matrix
    Matrix PostProjection;                 // applied after the perspective (oblique clipping of reflections)
    Vector EyePosition{0, 0, 0};           // the camera's effective position as of the last Update
    Frustum ViewFrustum;                   // planes of WorldToScreen as of the last Update
    ConvexVolume* LightFrustum = nullptr;  // the shadow system's light frustum, not owned

    // Width and full width := the client width of the window, height and
    // full height := its client height; the origin goes to (0, 0).
    void Resize(WindowHandle window);
    void Resize(int width, int height);

    // Rebuilds the projection (perspective of half the field of view over
    // width and height, clip planes times scale, then the post-projection)
    // and the view-projection. The flag is not used.
    void SetCameraToScreen(float scale, bool flag = false);
    Matrix GetCameraToScreen() const { return ProjectionMatrix; }

    // Takes the camera's data for this frame: field of view, eye, view
    // matrix, the view-projection and the frustum. The projection keeps its
    // value until the next SetCameraToScreen. Also publishes the rectangle's
    // size to ScreenVertex::FX and FY for screen-space vertices.
    void Update(const Camera& camera);
};
