// The world's render targets: made the size of the deferred renderer's
// frame on first use, made again when the device or the frame size
// changes, and the weighted sum the ghost and render-to-texture passes
// compose them with.
#include "World/World.h"

#include <algorithm>

#include "Core/System/LogBuffer.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

constexpr uint8_t kRenderTargetKind = 20;
constexpr uint8_t kRenderTargetFormat = 1; // 8-bit ARGB

// Drops the device's side of a texture and keeps the object. A null device releases nothing and
// just zeroes the id, which suits a texture whose device is gone.
void GiveBack(RenderDevice* device, Texture* t)
{
    if (device && t && t->DeviceId > 0)
    {
        const int id = t->DeviceId;
        device->ReleaseResources(RenderResourceTextures, &id, 1);
    }
    if (t)
        t->DeviceId = 0;
}
} // namespace

namespace
{
// Makes the texture (a new object when null) of the size on the device,
// giving back what the same device made for it before.
bool Remake(Texture*& t, RenderDevice* device, bool sameDevice, int width, int height)
{
    if (!t)
    {
        t = new Texture;
        t->Kind = kRenderTargetKind;
        t->Format = kRenderTargetFormat;
    }
    // An id is only meaningful to the device that issued it, so after a device change it is
    // forgotten instead of being released on the new one.
    GiveBack(sameDevice ? device : nullptr, t);
    t->Width = width;
    t->Height = height;
    device->CreateTexture(t);
    // GiveBack left the id at 0, so a positive one can only come from this CreateTexture call.
    return t->DeviceId > 0;
}

bool Ready(Texture const* t, int width, int height)
{
    return t && t->DeviceId > 0 && t->Width == width && t->Height == height;
}
} // namespace

// Keeps two textures at a quarter of the frame's width and height, and remakes both when the
// device or that size changes or either is not usable.
bool World::PrepareRefractionTargets()
{
    GraphicsDevice* g = Graphics();
    RenderDevice* device = g ? g->device : nullptr;
    DeferredRender* deferred = g ? g->deferred : nullptr;
    Texture* frame = deferred ? deferred->specularTarget : nullptr;
    // A side below 4 would divide down to 0.
    if (!device || !frame || frame->Width < 4 || frame->Height < 4)
        return false;
    // Whole division: 1920 x 1080 gives 480 x 270, and a width of 1922 still gives 480, so such a
    // small resize remakes nothing.
    const int w = frame->Width / 4, h = frame->Height / 4;
    if (refractionDevice == device && Ready(refractionTexture, w, h) && Ready(refractionWork, w, h))
        return true;
    const bool same = refractionDevice == device;
    bool ok = Remake(refractionTexture, device, same, w, h);
    // Remake stands before "&& ok" so that it runs even when the first texture failed.
    ok = Remake(refractionWork, device, same, w, h) && ok;
    // Set on failure too, so the next call knows which device to give any texture that was made
    // back to. That call tries again, but the warning is printed once.
    refractionDevice = device;
    if (!ok)
    {
        static bool logged = false;
        if (!logged)
        {
            logged = true;
            GLog.Print("WARNING: the world's refraction textures (%d x %d) cannot be made; glass shows nothing behind it\n",
                       w, h);
        }
    }
    return ok;
}

bool World::PrepareRenderTargets()
{
    GraphicsDevice* g = Graphics();
    RenderDevice* device = g ? g->device : nullptr;
    DeferredRender* deferred = g ? g->deferred : nullptr;
    Texture* frame = deferred ? deferred->specularTarget : nullptr;
    if (!device || !frame || frame->Width <= 0 || frame->Height <= 0)
        return false;
    Texture** targets = settings.renderTargets;
    bool ready = renderTargetDevice == device;
    // One target that does not fit is enough to have all of them remade below.
    for (int i = 0; i < WorldRenderSettings::RenderTargetCount && ready; ++i)
        ready = Ready(targets[i], frame->Width, frame->Height);
    if (ready)
        return true;

    // A device that replaced the one that made them took their device
    // textures with it; the same device gives them back first.
    bool ok = true;
    for (int i = 0; i < WorldRenderSettings::RenderTargetCount; ++i)
        ok = Remake(targets[i], device, renderTargetDevice == device, frame->Width, frame->Height) && ok;
    // Must wait until the loop is done, as each pass compares the old value with the current
    // device.
    renderTargetDevice = device;
    if (!ok)
    {
        static bool logged = false;
        if (!logged)
        {
            logged = true;
            GLog.Print("WARNING: the world's render targets (%d x %d) cannot be made; their passes are skipped\n",
                       frame->Width, frame->Height);
        }
        return false;
    }
    // Counts successful remakes, not calls that found the targets ready.
    ++renderTargetsMade;
    ClearRenderTargets();
    return true;
}

void World::ClearRenderTargets()
{
    GraphicsDevice* g = Graphics();
    RenderDevice* device = g ? g->device : nullptr;
    // The targets' ids belong to the device that made them, so another device must not bind them.
    if (!device || device != renderTargetDevice)
        return;
    bool cleared = false;
    for (Texture* t : settings.renderTargets)
        if (t && t->DeviceId > 0)
        {
            device->SetRenderTarget(0, t, 0);
            device->SetViewport(0, 0, t->Width, t->Height, 0.0f, 1.0f);
            device->ClearColor(0x00FFFFFFu);
            cleared = true;
        }
    // The loop left the last target bound; with nothing bound there is nothing to restore.
    if (cleared)
        device->RestoreDefaultTargets();
}

void World::ReleaseRenderTargets()
{
    GraphicsDevice* g = Graphics();
    RenderDevice* device = g ? g->device : nullptr;
    bool any = false;
    for (Texture*& t : settings.renderTargets)
        if (t)
        {
            any = true;
            // After a device change the ids are dropped without a release, but the texture objects
            // are still deleted.
            GiveBack(device && device == renderTargetDevice ? device : nullptr, t);
            delete t;
            t = nullptr;
        }
    // Cleared only after the loop, which needs it to tell whether the current device made the
    // targets. The refraction pair has its own device field and is handled the same way.
    renderTargetDevice = nullptr;
    for (Texture** t : {&refractionTexture, &refractionWork})
        if (*t)
        {
            GiveBack(device && device == refractionDevice ? device : nullptr, *t);
            delete *t;
            *t = nullptr;
        }
    refractionDevice = nullptr;
    // Only the numbered targets set this flag; freeing the refraction pair alone leaves the views
    // as they are.
    if (!any || !g)
        return;
    // The views' render-to-texture choice named these.
    for (int i = 0; i < g->views.count; ++i)
        if (View* v = g->views.data[i])
        {
            // The textures are deleted by now, so a view that kept these pointers would draw with
            // freed memory.
            v->RenderTarget = nullptr;
            v->BlendCount = 0;
            for (Texture*& s : v->BlendSource)
                s = nullptr;
        }
}

// Draws a full-screen quad into the target with up to three sources and their weights. False means
// nothing was drawn.
bool World::ComposeTextures(Texture* target, Texture* const* textures, float const* weights, int count)
{
    GraphicsDevice* g = Graphics();
    MaterialSystem* ms = g ? g->materials : nullptr;
    if (!target || target->DeviceId <= 0 || !ms || !GRenderPrimitives)
        return false;
    Material* m = ms->LookupMaterial("compose");
    if (!m)
    {
        static bool logged = false;
        if (!logged)
        {
            logged = true;
            GLog.Print("WARNING: material \"compose\" is missing; render targets are not composed\n");
        }
        return false;
    }
    count = std::clamp(count, 0, View::MaxBlendSources);
    // The three sources sit in the colour, detail and blend slots. An unused
    // one reads black with weight 0; a target never reads itself.
    static constexpr int kSlots[3] = {0, 3, 5};
    Texture* black = ms->GetBuiltinTexture(MaterialSystem::BuiltinBlack);
    MaterialInput input;
    float w[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
    {
        // With a count of 2, the third slot gets the black texture and the weights become {w0, w1,
        // 0, 0}. Null weights leave all of them at 0.
        Texture* t = i < count && textures ? textures[i] : nullptr;
        const bool used = t && t != target && t->DeviceId > 0;
        input.Textures[kSlots[i]] = used ? t : black;
        w[i] = used && weights ? weights[i] : 0.0f;
    }
    // The weights go into pixel shader constant 0, which has to be set before the quad is drawn.
    g->device->SetPixelShaderConstantF(0, w, 1);
    GRenderPrimitives->DrawFullScreenQuad(m, &input, target);
    return true;
}
