// The environments' box lights: each shadow set that is on lights its
// environment cell by cell, every cell with its own shadow map from the
// graphics device's shadow target pool.
#include "Render/Deferred/DeferredRender.h"

#include <cmath>

#include "Entities/Environment.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/Viewport.h"
#include "Render/Shadows/ShadowTargetPool.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// The camera counts as inside a cell when it is within this reach of it
// across (x and z); the height is not grown.
constexpr float kInsideReach = 25.0f;

GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
} // namespace

void DeferredRender::RenderEnvs(Viewport const* viewport)
{
    World* world = GEngine ? GEngine->world : nullptr;
    if (!world || !viewport)
        return;
    for (int i = 0; i < world->environments.count; ++i)
    {
        Environment* env = world->environments.data[i];
        if (!env)
            continue;
        if (env->envFlags & Environment::FlagShadows0)
            RenderBoxLight(viewport, env, 0);
        if (env->envFlags & Environment::FlagShadows1)
            RenderBoxLight(viewport, env, 1);
    }
}

void DeferredRender::RenderBoxLight(Viewport const* viewport, Environment* env, int index)
{
    GraphicsDevice* g = Graphics();
    ShadowTargetPool* pool = g ? g->shadowPool : nullptr;
    if (!env || !pool || !GRenderPrimitives || env->shadowCellsX < 1 || env->shadowCellsZ < 1)
        return;
    PSMatrix(0, viewport->ViewMatrix.Inverse());
    const Plane colour = env->GetShadowColor(index);
    PS(14, colour.a, colour.b, colour.c, colour.d);
    Material* outside = Find("def_light_box_sh_cw");
    Material* inside = Find("def_light_box_sh_ccw");
    const Vector eye = viewport->EyePosition;
    for (int i = 0; i < env->shadowCellsX; ++i)
        for (int j = 0; j < env->shadowCellsZ; ++j)
        {
            // A cell whose map the pool could not give is not lit: lighting
            // it without its shadow would light what its casters hide.
            Texture* map = env->GetShadowMap(index, i, j);
            if (!map)
                continue;
            const BoundingBox cell = env->GetDividedBox(i, j);
            const Vector centre = (cell.min + cell.max) * 0.5f;
            const Vector half = (cell.max - cell.min) * 0.5f;
            PSMatrix(4, env->GetShadowMapMatrix(index, i, j));
            PS(11, centre.x, centre.y, centre.z, half.Length());
            PS(12, half.x, half.y, half.z, 0.0f);
            pool->currentEnvShadow = map;
            const bool in = eye.x >= cell.min.x - kInsideReach && eye.x <= cell.max.x + kInsideReach &&
                            eye.y >= cell.min.y && eye.y <= cell.max.y && eye.z >= cell.min.z - kInsideReach &&
                            eye.z <= cell.max.z + kInsideReach;
            GRenderPrimitives->DrawBox(in ? inside : outside, viewport, cell);
        }
    pool->currentEnvShadow = nullptr;
}
