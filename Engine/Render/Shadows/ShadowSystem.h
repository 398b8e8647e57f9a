// The sun's shadow map as the rest of the renderer sees it: the map to
// sample, the matrix from world space to its clip space, the shader
// parameters, and the light volume the scene walk collects casters in.
#pragma once

#include "Core/Geometry/ConvexVolume.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Plane.h"

class SceneRender;
class Texture;

class ShadowSystem
{
public:
    virtual ~ShadowSystem() = default;
    virtual Texture* GetShadowMap(int index) = 0;
    virtual Matrix* GetLightMatrix(int index) = 0;
    virtual Plane* GetShadowParams(int index) = 0;
    virtual ConvexVolume* GetLightFrustum() = 0;
    virtual void DrawLightFrustum() = 0;
    virtual int Init() = 0;
    virtual int CreateShadowMap(int width, int height) = 0;
    virtual void RenderCleanup() = 0;
    virtual void Render(SceneRender const& scene) = 0;
};

// The square map side of a shadow level: 1 1024, 2 1536, 3 2048; 0 for
// any other level (no map).
int ShadowMapSizeOfLevel(int level);
