// The sun's shadow split into two depth ranges of the camera's view, each
// with its own map and light matrix (parallel-split shadow maps). Nothing
// in the engine creates one; the graphics device uses LSPSMSystem. The
// maps are not made here: whoever uses the class assigns them.
#pragma once

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Render/Shadows/ShadowSystem.h"

class PSSMSystem : public ShadowSystem
{
public:
    PSSMSystem();

    // Split 0 or 1; null for any other index.
    Texture* GetShadowMap(int index) override;
    Matrix* GetLightMatrix(int index) override;
    Plane* GetShadowParams(int) override { return nullptr; }
    ConvexVolume* GetLightFrustum() override { return nullptr; }
    void DrawLightFrustum() override {}
    int Init() override { return 1; }
    int CreateShadowMap(int, int) override { return 0; }
    void RenderCleanup() override {}
    // On frames whose world frame counter is odd: fits each split's light
    // matrix and draws the casters into its map, then gives the device its
    // default targets back. Nothing on even frames, without a viewport of
    // any height, or (for the drawing) without the maps.
    void Render(SceneRender const& scene) override;

    static void CalculateSplitDistances(float nearZ, float farZ, float* out);
    static void CalculateFrustumCorners(Vector* out, Vector const& eye, Vector const& target, Vector const& up,
                                        float nearZ, float farZ, float halfAngle, float aspect, float scale);
    static void CalculateViewProj(Matrix& view, Matrix& projection, Vector eye, Vector target, Vector up,
                                  float halfAngle, float nearZ, float farZ, float xScale);
    static void CalculateViewProjOrtho(Matrix& view, Matrix& projection, Vector eye, Vector target, Vector up,
                                       float left, float right, float bottom, float top, float nearZ, float farZ);
    // The light's view-projection cropped to the corners; false (out left
    // as it was) when the crop has no width or no height.
    static bool CalculateLightForFrustum(Vector const* corners, Vector light, Vector camera, Matrix& out);
    static bool CalculateLightForFrustumOrtho(Vector const* corners, Vector light, Vector camera, Matrix& out);
    static float AdjustCameraPlanes(Vector const& eye, Vector const& target, BoundingBox const& box);
    // m00 = x scale / tan(half-angle), m11 = 1 / tan(half-angle), m22 = f / (f - n), m23 = 1,
    // m32 = -n f / (f - n), every other element 0.
    // The aspect of the split slices: the viewport's full width over its
    // full height in whole numbers (1280 x 720 gives 1, 2560 x 1080 gives
    // 2). The field of view is horizontal, so the slice's width (its height
    // times this) covers the view whenever the aspect is at least 1; a
    // viewport taller than wide gives 1, not a slice of no width.
    static float SplitAspect(int fullWidth, int fullHeight);
    static Matrix PerspectiveAspect(float halfAngle, float xScale, float nearZ, float farZ);

    Matrix lightMatrices[2];
    float splitFar[2] = {0.0f, 0.0f};
    Texture* shadowMaps[2] = {nullptr, nullptr};
    Texture* depthTarget = nullptr;
    int32_t drawnSplits = 0; // splits the last Render drew
};
