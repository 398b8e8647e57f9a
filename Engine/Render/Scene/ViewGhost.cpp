// The special world passes of the frame: the ghost trails of the entities
// flagged for them, the demon look, and the world rendered into one of the
// world's render targets and shown through their weighted sum. Each works
// on the world's five render targets (World::PrepareRenderTargets) and
// falls back to the plain world pass while they cannot be made.
#include "Render/Scene/View.h"

#include <set>
#include <string>

#include "Core/System/LogBuffer.h"
#include "Entities/Entity.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/SceneRender.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
constexpr uint32_t kGhostDrawFlag = 0x4000000u;
constexpr uint32_t kNormalDrawFlag = 0x40000000u;
// RenderWorld's flags for the world drawn into a render target.
constexpr uint32_t kToTextureWorldFlags = 0x11;

GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

RenderDevice* Device()
{
    GraphicsDevice* g = Graphics();
    return g ? g->device : nullptr;
}

void LogOnce(char const* what, char const* name)
{
    static std::set<std::string> logged;
    if (logged.insert(std::string(what) + name).second)
        GLog.Print("WARNING: %s \"%s\" is missing; its pass is skipped\n", what, name);
}

// Draws a full-screen quad of the source (and a second texture in the
// detail slot) into the target with a named material; false, logged once,
// when the material is missing.
bool DrawOver(char const* material, Texture* source, Texture* target, Texture* second = nullptr)
{
    GraphicsDevice* g = Graphics();
    Material* m = g && g->materials ? g->materials->LookupMaterial(material) : nullptr;
    if (!m)
    {
        LogOnce("material", material);
        return false;
    }
    if (!source || !target || !GRenderPrimitives)
        return false;
    MaterialInput input;
    input.Textures[0] = source;
    input.Textures[3] = second;
    GRenderPrimitives->DrawFullScreenQuad(m, &input, target);
    return true;
}

void PS(RenderDevice* d, int reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    d->SetPixelShaderConstantF(reg, v, 1);
}

bool HasDeviceTexture(Texture const* t) { return t && t->DeviceId > 0; }

// Back to the frame of the deferred renderer, with its depth, for what the
// frame draws next.
void BindFrame(RenderDevice* device, DeferredRender* deferred)
{
    device->SetRenderTarget(0, deferred->specularTarget, 0);
    device->SetDepthTarget(deferred->depthStencilTarget);
    device->SetViewport(0, 0, deferred->specularTarget->Width, deferred->specularTarget->Height, 0.0f, 1.0f);
}
} // namespace

void View::RenderWorldPasses(SceneRender* sc)
{
    GraphicsDevice* g = Graphics();
    DeferredRender* deferred = g ? g->deferred : nullptr;
    if (world && world->ghostsFX)
    {
        RenderGhostFXWorld(sc);
        return;
    }
    if (world && world->demonFX)
    {
        RenderDemonFXWorld(sc, world->superDemonFX);
        return;
    }
    // The render target is one of the world's, made again for this device
    // and frame size when those changed.
    if (RenderTarget && world && world->PrepareRenderTargets() && HasDeviceTexture(RenderTarget) && deferred &&
        HasDeviceTexture(deferred->depthTarget))
    {
        RenderWorldToTexture(sc);
        RenderPostProcess();
        return;
    }
    RenderWorld(sc, 0);
}

void View::RenderGhostFXWorld(SceneRender* sc)
{
    GraphicsDevice* g = Graphics();
    RenderDevice* device = Device();
    DeferredRender* deferred = g ? g->deferred : nullptr;
    if (!device || !deferred || !deferred->specularTarget || !world || !world->PrepareRenderTargets())
    {
        RenderWorld(sc, 0);
        return;
    }
    // The histories take turns by the view's own frame count, so that the
    // trail builds up whether or not the scripts advance the world's.
    Texture* const* t = world->settings.renderTargets;
    const int n = FrameCounter;
    Texture* historyA = t[n & 1];
    Texture* historyB = t[(n - 1) & 1];
    Texture* work = t[2];
    Texture* compose = t[3];
    // A new trail reads a black history, not the targets' white clear nor
    // what an earlier trail left.
    if (ghostTrailFrame != n - 1 || ghostTrailTargets != world->renderTargetsMade)
    {
        device->SetRenderTarget(0, historyA, 0);
        device->SetViewport(0, 0, historyA->Width, historyA->Height, 0.0f, 1.0f);
        device->ClearColor(0);
    }
    ghostTrailFrame = n;
    ghostTrailTargets = world->renderTargetsMade;

    // 1. The visible ghosts of the opaque group, near to far.
    DynamicArray<Entity*> ghosts;
    if (sc)
        for (int i = 0; i < sc->visibleCount; ++i)
        {
            Entity* e = sc->visible[i].entity;
            if (e && !(e->Flags & EntityFlagNoDraw) && e->RenderGroup == 1 && e->demonic)
                ghosts.Add(e);
        }

    // 2, 3. The ghosts alone, far to near, into the cleared work target.
    device->SetRenderTargetAndDepth(work, deferred->depthStencilTarget, 0);
    device->SetViewport(0, 0, work->Width, work->Height, 0.0f, 1.0f);
    device->ClearColor(0);
    device->ClearDepthStencil(1.0f);
    for (int i = ghosts.count - 1; i >= 0; --i)
        ghosts[i]->Draw(device, int(Flags | kGhostDrawFlag));
    device->EnableFog(false);

    // 4. The trail: a fifth of this frame's ghosts over four fifths of the
    // last trail; the compose target shows it.
    Texture* trail[2] = {work, historyA};
    const float trailWeights[2] = {0.2f, 0.8f};
    world->ComposeTextures(historyB, trail, trailWeights, 2);
    Texture* shown[2] = {historyB, work};
    const float shownWeights[2] = {1.0f, 0.0f};
    world->ComposeTextures(compose, shown, shownWeights, 2);

    // 5. The world as usual.
    device->RestoreDefaultTargets();
    device->ClearDepthStencil(1.0f);
    RenderWorld(sc, 0);

    // 6. The trail added over the frame.
    if (worldDrawn && deferred->specularTarget)
    {
        DrawOver("hud_add", compose, deferred->specularTarget);
        BindFrame(device, deferred);
    }
}

void View::RenderDemonFXWorld(SceneRender* sc, bool extra)
{
    GraphicsDevice* g = Graphics();
    RenderDevice* device = Device();
    DeferredRender* deferred = g ? g->deferred : nullptr;
    if (!device || !deferred || !world || !world->PrepareRenderTargets())
    {
        RenderWorld(sc, WorldNoWarps);
        return;
    }
    Texture* const* t = world->settings.renderTargets;
    Texture* history = t[FrameCounter & 1];
    Texture* work = t[2];
    Texture* compose = t[3];

    // The world, without the warps, then its frame into the history.
    RenderWorld(sc, WorldNoWarps);
    if (!worldDrawn || !deferred->specularTarget)
        return;
    Texture* frame[1] = {deferred->specularTarget};
    const float one[1] = {1.0f};
    world->ComposeTextures(history, frame, one, 1);

    // Its inverted grey into the work target.
    float const* p = world->settings.demonParams;
    const float x = p[0] * 0.25f, y = 0.25f - p[1] * 0.25f - x;
    PS(device, 0, 0.4f, 0.59f, 0.11f, x);
    PS(device, 1, x, x, x, x);
    PS(device, 2, y, y, y, y);
    PS(device, 3, float(GEngine ? GEngine->driver.GetTickCount() : 0.0), 0, 0, 0);
    DrawOver("hud_grayscaleinv", history, work);

    // The opaque group in its demon look, near to far, and the translucent
    // one far to near, over the history (red with the extra effect).
    device->SetRenderTargetAndDepth(history, deferred->depthStencilTarget, 0);
    device->SetViewport(0, 0, history->Width, history->Height, 0.0f, 1.0f);
    if (extra)
        device->ClearColor(0xFFFF0000u);
    for (int i = 0; i < groups[1].count; ++i)
        groups[1][i]->Draw(device, int(Flags | kGhostDrawFlag));
    for (int i = groups[4].count - 1; i >= 0; --i)
        groups[4][i]->Draw(device, int(Flags | kNormalDrawFlag));
    if (extra)
    {
        Texture* both[2] = {history, work};
        const float w[2] = {0.3f, 0.7f};
        if (world->ComposeTextures(compose, both, w, 2))
            DrawOver("hud_trans", compose, work);
    }

    // The grey laid over the history through the warp map, shifted by at
    // most the world's demon warp amount (a fraction of the screen).
    PS(device, 0, p[2], p[2], p[2], p[2]);
    PS(device, 1, p[3], p[3], p[3], p[3]);
    PS(device, 2, world->settings.demonWarp, 0, 0, 0);
    const float zero[16] = {};
    device->SetVertexShaderConstantF(10, zero, 4);
    // The warp map is loaded once; the texture cache keeps it.
    Texture* warp = nullptr;
    if (MaterialSystem* ms = g->materials)
        if (!(warp = ms->FindTexture("special/warp_dudv")))
            warp = ms->CreateTexture("special/warp_dudv", 0, 0, false);
    if (warp)
        DrawOver("hud_embm", work, history, warp);
    else
        LogOnce("texture", "special/warp_dudv");

    // The history is the frame.
    device->RestoreDefaultTargets();
    DrawOver("hud", history, deferred->specularTarget);
    BindFrame(device, deferred);
}

void View::RenderWorldToTexture(SceneRender* sc)
{
    GraphicsDevice* g = Graphics();
    RenderDevice* device = Device();
    DeferredRender* deferred = g ? g->deferred : nullptr;
    if (!device || !deferred || !HasDeviceTexture(RenderTarget))
        return;
    device->SetRenderTargetAndDepth(RenderTarget, deferred->depthStencilTarget, 0);
    const int w = MainViewport.Width, h = MainViewport.Height;
    MainViewport.Resize(RenderTarget->Width, RenderTarget->Height);
    MainViewport.Update(camera);
    device->ClearColor(MainViewport.ClearColor);
    device->ClearDepthStencil(1.0f);
    RenderWorld(sc, kToTextureWorldFlags);
    // The deferred renderer's frame is the target's picture.
    if (worldDrawn && world && deferred->specularTarget)
    {
        Texture* frame[1] = {deferred->specularTarget};
        const float one[1] = {1.0f};
        world->ComposeTextures(RenderTarget, frame, one, 1);
    }
    MainViewport.Resize(w, h);
    MainViewport.Update(camera);
}

void View::RenderPostProcess()
{
    GraphicsDevice* g = Graphics();
    RenderDevice* device = Device();
    DeferredRender* deferred = g ? g->deferred : nullptr;
    if (!device || !deferred || !world)
        return;
    device->EnableFog(false);
    Texture* compose = world->settings.renderTargets[3];
    const bool composed = world->ComposeTextures(compose, BlendSource, BlendWeight, BlendCount);
    device->RestoreDefaultTargets();
    device->ClearDepthStencil(1.0f);
    // The composed picture is the frame the screen effects start from.
    if (composed && worldDrawn && deferred->specularTarget)
    {
        DrawOver("hud", compose, deferred->specularTarget);
        BindFrame(device, deferred);
    }
}
