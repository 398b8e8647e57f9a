// The world pass's refraction step: the frame as it stands before the
// translucent entities, a quarter of its size and blurred, is what glass
// (and water) show of what lies behind them.
#include "Render/Scene/View.h"

#include "Render/Deferred/DeferredRender.h"
#include "Render/Deferred/PostProcess.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "System/VyxSystem.h"
#include "World/World.h"

void View::PrepareRefraction()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    DeferredRender* deferred = g ? g->deferred : nullptr;
    RenderDevice* device = g ? g->device : nullptr;
    if (!world || !deferred || !device || !postProcess || !g->materials || !GRenderPrimitives ||
        !deferred->specularTarget || !world->PrepareRefractionTargets())
        return;
    Material* down = g->materials->LookupMaterial("down_x4");
    if (!down)
        return; // the post-process object logs its missing materials
    MaterialInput input;
    input.Textures[0] = deferred->specularTarget;
    GRenderPrimitives->DrawFullScreenQuad(down, &input, world->refractionTexture);
    postProcess->SeparableBlur(world->refractionTexture, world->refractionWork, 1.0f, 1.0f);
    // Back to the frame for the translucent entities.
    device->SetRenderTarget(0, deferred->specularTarget, 0);
    device->SetDepthTarget(deferred->depthStencilTarget);
    device->SetViewport(0, 0, deferred->specularTarget->Width, deferred->specularTarget->Height, 0.0f, 1.0f);
}
