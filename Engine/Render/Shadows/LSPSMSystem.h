// The sun's shadow map: a light-space perspective shadow map. Each frame
// the corners of the casters' and receivers' boxes are gathered in camera
// space, a perspective warp along the camera's view axis as the light sees
// it is fitted around them, and the casters are drawn into one square map.
//
// Matrices are row-major with points as row vectors (p · M); the light
// matrix maps world space to the map's clip space (x, y in [-1, 1], depth
// in [0, 1]).
#pragma once

#include "Core/Containers/DynamicArray.h"
#include "Core/Geometry/Frustum.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Plane.h"
#include "Core/Math/Vector.h"
#include "Render/Shadows/ShadowSystem.h"

class LSPSMSystem : public ShadowSystem
{
public:
    LSPSMSystem();
    ~LSPSMSystem() override;
    LSPSMSystem(LSPSMSystem const&) = delete;
    LSPSMSystem& operator=(LSPSMSystem const&) = delete;

    // The depth target with hardware shadow depth, else the colour target.
    Texture* GetShadowMap(int index) override;
    Matrix* GetLightMatrix(int) override { return &lightMatrix; }
    // Index 1: (1 / map width, depth-bias scale, shadow distance, 0); any
    // other index: (light position, light distance).
    Plane* GetShadowParams(int index) override { return index == 1 ? &params1 : &params0; }
    ConvexVolume* GetLightFrustum() override { return &lightFrustum; }
    void DrawLightFrustum() override;
    // Sizes the scratch arrays, clears the parameters and makes the map of
    // the graphics device's shadow level (none for a level outside 1..3,
    // which is logged). 1 even when a target could not be made: the frame
    // then runs unshadowed.
    int Init() override;
    // Releases the old targets and makes both at width x height; 0 when a
    // size is below 1 or either target cannot be made (both released).
    int CreateShadowMap(int width, int height) override;
    void RenderCleanup() override;
    void Render(SceneRender const& scene) override;

    // The light frustum from a frustum and the light position: the planes
    // the light is inside of, and one plane through the light and each
    // frustum edge whose two planes face it differently.
    void BuildLightFrustum(Frustum& frustum, Vector& light, Vector& unused);

    // Steps of Render, open for tests.
    void AddCasterPoints(BoundingBox const& box, Matrix const& view);
    void AddReceiverPoints(BoundingBox const& box, Matrix const& view, float shadowDistance);
    // Fits the warped light matrix around the gathered points (view matrix
    // V, light travel direction d). False, with the matrix and bias scale
    // left as they were, when the points give no extent.
    bool ComputeMatrix(Matrix const& view, Vector const& d, Matrix* out = nullptr);
    static void TransformAndBuildAABB(DynamicArray<Vector> const& points, BoundingBox& box, Matrix const& m,
                                      float wLimit);
    static bool IntersectAABB2D(BoundingBox& out, BoundingBox const& a, BoundingBox const& b);

    DynamicArray<Vector> casterPoints;
    DynamicArray<Vector> receiverPoints;
    DynamicArray<Vector> casterScratch;
    DynamicArray<Vector> receiverScratch;
    ConvexVolume lightFrustum;
    Matrix lightMatrix;
    float depthBiasScale = 0.0f;
    Vector lightPosition{0, 0, 0};
    Plane params0{0, 0, 0, 0};
    Plane params1{0, 0, 0, 0};
    BoundingBox receiverBounds;
    Texture* colorTarget = nullptr;
    Texture* depthTarget = nullptr;
    // The shadow settings the matrix is fitted with (the world's, copied at
    // the start of each Render).
    float shadowParamA = 0.75f;
    float shadowParamB = 0.035f;
    float depthBias = 0.001f;
    float shadowDistance = 30.0f;
    float lightDistance = 125.0f;
    bool fitted = false;        // the last frame fitted a matrix
    bool hardwareDepth = false; // the targets were made for hardware shadow depth
};
