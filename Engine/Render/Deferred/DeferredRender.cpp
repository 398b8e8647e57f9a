/*
 * Draws a frame in passes over shared render targets: the geometry pass fills normal, diffuse,
 * specular and view depth, the light pass adds lights into the colour target, and ambient
 * occlusion, rain, fog and the final pass work on those results. RenderInitialize creates the
 * targets for the current device and RenderCleanup releases them. Several targets are borrowed as
 * scratch space: occlusion overwrites the colour target, so it belongs between the geometry pass
 * and the lights, and the final pass may overwrite the diffuse target once lighting is done.
 * Settings reach the shaders through fixed constant registers, which later passes reuse, so each
 * pass sets its own before drawing.
 */
#include "Render/Deferred/DeferredRender.h"

#include "Render/Batches/InstanceBatcher.h"

#include <algorithm>
#include <cmath>

#include "Render/Deferred/PostProcess.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "Render/Scene/OcclusionSystem.h"
#include "Render/Shadows/EntityShadowRenderer.h"
#include "Entities/Light.h"
#include "Render/Shadows/ShadowSystem.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
// One 255th: turns a colour byte into the 0 to 1 range, so 255 gives about 1.0 and 128 about
// 0.502.
constexpr float kByte = 0.003921569f;

GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

// Cfg.<key>; false when it is not a number.
bool CfgNumber(char const* key, int& out)
{
    // On failure out is left untouched, so the caller's default survives; RenderInitialize relies
    // on this for its quality of 100.
    if (!GScript.Initialized())
        return false;
    const ScriptObject value = GScript.Globals()["Cfg"][key];
    if (!value.IsNumber())
        return false;
    out = value.GetInt();
    return true;
}

// A setting that is missing or not a number reads as 0, which the callers take as off.
int CfgInt(char const* key)
{
    int v = 0;
    return CfgNumber(key, v) ? v : 0;
}

// The direction rotated by the matrix (no translation).
Vector Rotate(Vector const& v, Matrix const& m)
{
    // Vectors are rows multiplied from the left, so each result component runs down a column of
    // the matrix. The translation sits in row 3 and is left out.
    return Vector(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0], v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                  v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]);
}

Vector NormalisedIfLong(Vector v)
{
    // A vector of almost no length is returned as it is, since normalising would divide by nearly
    // zero. This happens when a light sits exactly at the eye.
    if (v.Length() > 1e-7f)
        v.Normalize();
    return v;
}
} // namespace

DeferredRender::DeferredRender() = default;

// If the graphics device is already gone, the cleanup still deletes the texture objects and just
// skips the calls to the device.
DeferredRender::~DeferredRender() { RenderCleanup(); }

RenderDevice* DeferredRender::Device() const
{
    // The device is looked up on each call rather than kept, so a device swap takes effect at
    // once. It is null before the engine or its graphics exist, and callers have to check for
    // that.
    GraphicsDevice* g = Graphics();
    return g ? g->device : nullptr;
}

Material* DeferredRender::Find(char const* name)
{
    GraphicsDevice* g = Graphics();
    return g && g->materials ? g->materials->LookupMaterial(name) : nullptr;
}

Material* DeferredRender::FindOrCreate(char const* name)
{
    // Made on first use (with the reference of its making); every later
    // frame only looks it up.
    GraphicsDevice* g = Graphics();
    if (!g || !g->materials)
        return nullptr;
    if (Material* m = g->materials->LookupMaterial(name))
        return m;
    return g->materials->CreateMaterial(name);
}

// Sets one register of four floats. Without a device the call does nothing.
void DeferredRender::PS(int reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (RenderDevice* d = Device())
        d->SetPixelShaderConstantF(reg, v, 1);
}

// Fills four registers starting at reg, so a matrix at 4 takes 4 to 7 and must not overlap other
// constants of the same draw. It is transposed because the matrices here are made for row vectors.
void DeferredRender::PSMatrix(int reg, Matrix const& m)
{
    const Matrix t = m.Transpose();
    if (RenderDevice* d = Device())
        d->SetPixelShaderConstantF(reg, &t.m[0][0], 4);
}

int DeferredRender::Init()
{
    for (int i = 0; i < 4; ++i)
    {
        // Quarter turns: the four entries come out as (1, 0), (0, 1), (-1, 0) and (0, -1), up to
        // rounding.
        const float a = float(i) * kPi * 0.5f;
        aoDirections[i][0] = std::cos(a);
        aoDirections[i][1] = std::sin(a);
    }
    // Read before RenderInitialize, which uses bloom to choose the colour format and to decide
    // whether the luminance targets are made at all.
    bloom = CfgInt("Bloom") != 0;
    shadows = CfgInt("Shadows");
    aoQuality = CfgInt("DynamicLights");
    return RenderInitialize() ? 1 : 0;
}

// Makes the texture object and its device resource together, or returns null and leaves nothing
// behind. The caller owns the result and gives it back through ReleaseTexture.
Texture* DeferredRender::CreateTexture(uint8_t kind, uint8_t format, int width, int height, uint32_t flags)
{
    RenderDevice* device = Device();
    // Sizes that were divided down can reach zero: a width of 3 divided by 4 gives 0 and is
    // refused here.
    if (!device || width <= 0 || height <= 0)
        return nullptr;
    Texture* t = new Texture;
    t->Kind = kind;
    t->Flags = flags;
    t->Format = format;
    t->Width = width;
    t->Height = height;
    device->CreateTexture(t);
    // The device reports success through the id it stores in the texture; zero or less means that
    // no resource exists.
    if (t->DeviceId <= 0)
    {
        // The device could not make it.
        delete t;
        return nullptr;
    }
    return t;
}

void DeferredRender::ReleaseTexture(Texture* texture)
{
    if (!texture)
        return;
    // Targets are given back only to the device that made them; after a
    // device swap they went with the old device.
    RenderDevice* device = Device();
    // With no target device recorded, the texture is taken to belong to the current device.
    if (device && (device == targetDevice || !targetDevice))
    {
        const int id = texture->DeviceId;
        device->ReleaseResources(RenderResourceTextures, &id, 1);
    }
    // The object itself is deleted in both cases, so the caller's pointer must be cleared
    // afterwards, as RenderCleanup does.
    delete texture;
}

// Builds the whole set of targets from scratch and can be called again, for example after a change
// of size. It returns false, with everything released, when a target the frame needs could not be
// made.
bool DeferredRender::RenderInitialize()
{
    RenderDevice* device = Device();
    GraphicsDevice* g = Graphics();
    if (!device || !g)
        return false;
    // The cleanup has to come before targetDevice is set: it compares the old targets with the
    // device that made them and then clears that pointer.
    RenderCleanup();
    targetDevice = device;

    // The size of the mode the device runs in.
    int width = 0, height = 0;
    device->GetBackBufferSize(&width, &height);
    // When the device reports no usable size, the screen size held by the graphics device is used.
    if (width <= 0 || height <= 0)
    {
        width = g->ScreenWidth;
        height = g->ScreenHeight;
    }
    int q = 100;
    if (CfgNumber("RenderingQuality", q))
    {
        // The quality is a percentage kept between 40 and 100: a setting of 30 becomes 40 and 130
        // becomes 100.
        q = q < 40 ? 40 : q > 100 ? 100 : q;
        renderScale = float(q) * 0.01f;
    }
    else
    {
        q = 100;
    }
    quality = q;
    // Multiplying before dividing keeps the integer maths from dropping the fraction. At 75
    // percent, 1920 by 1080 becomes 1440 by 810.
    const int w = width * q / 100, h = height * q / 100;
    // The occlusion targets take half the scaled size, with each side capped at 640 on its own, so
    // the shape can change: 1440 by 810 gives 640 by 405, not 720 by 405.
    const int hw = w / 2 > 640 ? 640 : w / 2, hh = h / 2 > 640 ? 640 : h / 2;
    const uint8_t colorFormat = bloom ? 20 : 1;

    bool ok = true;
    // A failure is remembered but does not stop the others from being made. One check at the end
    // then decides, and the cleanup releases whatever exists.
    auto make = [&](Texture*& slot, uint8_t kind, uint8_t format, int tw, int th) {
        slot = CreateTexture(kind, format, tw, th, 0);
        ok = ok && slot != nullptr;
    };
    make(depthTarget, 20, 22, w, h);
    make(weaponMaskTarget, 20, 1, w, h);
    make(colorTarget, 20, colorFormat, w, h);
    make(depthStencilTarget, 21, 30, w, h);
    make(normalTarget, 20, 1, w, h);
    make(diffuseTarget, 20, 1, w, h);
    make(specularTarget, 20, 1, w, h);
    make(scratchTarget, 20, colorFormat, w, h);
    // This is a second pointer to the specular target and owns nothing. RenderCleanup clears it
    // without a release, otherwise the texture would be freed twice.
    aoDisplayTarget = specularTarget;
    make(aoTargets[0], 20, 1, hw, hh);
    make(aoTargets[1], 20, 1, hw, hh);
    // The frame copies are a quarter of the full mode size, whatever the quality: 1920 by 1080
    // gives 480 by 270 even at 40 percent.
    for (Texture*& t : frameCopies)
        make(t, 20, 1, width / 4, height / 4);
    // The view depth a quarter of its size and its blur, for the depth
    // enhancement (the depth target's float format). Only that effect needs
    // them: a device that cannot make them loses it, not the frame.
    for (Texture*& t : depthDownTargets)
        t = CreateTexture(20, 22, std::max(1, w / 4), std::max(1, h / 4), 0);
    // The mirror pass's targets are not needed for the frame: without them
    // no reflection is drawn. The reflection starts black.
    reflectionTarget = CreateTexture(20, 1, width / 4, height / 4, 0);
    reflectionDepthTarget = CreateTexture(21, 30, width / 4, height / 4, 0);
    reflectionWorkTarget = CreateTexture(20, 1, width / 4, height / 4, 0);
    if (reflectionTarget)
    {
        device->SetRenderTarget(0, reflectionTarget, 0);
        device->SetDepthTarget(nullptr);
        device->SetViewport(0, 0, reflectionTarget->Width, reflectionTarget->Height, 0.0f, 1.0f);
        device->ClearColor(0);
    }
    if (bloom)
    {
        // Each step takes a third of the side, giving 243, 81, 27, 9, 3 and 1. The final pass
        // averages down this chain until a single pixel holds the luminance of the frame.
        int side = 243;
        for (Texture*& t : luminanceChain)
        {
            make(t, 20, 20, side, side);
            side = side / 3 > 1 ? side / 3 : 1;
        }
        for (Texture*& t : adaptTargets)
        {
            make(t, 20, 20, 1, 1);
            // These single pixels carry the adapted luminance from frame to frame. They are
            // cleared because the first frame reads them before anything was drawn into them.
            if (t)
            {
                device->SetRenderTarget(0, t, 0);
                device->SetViewport(0, 0, 1, 1, 0.0f, 1.0f);
                device->ClearColor(0);
            }
        }
        // The two pixels change roles each frame: one is read as the previous value while the
        // other is written. Both pointers are aliases of adaptTargets.
        adaptCurrent = adaptTargets[0];
        adaptPrevious = adaptTargets[1];
    }
    // One missing required target fails the whole set. The clears above may have left a target of
    // ours bound, so the default targets are put back as well.
    if (!ok)
    {
        RenderCleanup();
        device->RestoreDefaultTargets();
        return false;
    }
    // The colour target gets defined contents before its first use; afterwards the default targets
    // are bound again, so the caller finds the device as usual.
    device->SetRenderTarget(0, colorTarget, 0);
    device->SetRenderTarget(1, nullptr, 0);
    device->SetDepthTarget(depthStencilTarget);
    device->SetViewport(0, 0, w, h, 0.0f, 1.0f);
    device->ClearColor(0);
    device->RestoreDefaultTargets();
    return true;
}

// Releases each target and sets its slot to null, so a second call finds nothing to do.
void DeferredRender::RenderCleanup()
{
    auto release = [this](Texture*& t) {
        ReleaseTexture(t);
        t = nullptr;
    };
    release(colorTarget);
    release(normalTarget);
    release(diffuseTarget);
    release(specularTarget);
    release(depthTarget);
    for (Texture*& t : depthDownTargets)
        release(t);
    release(scratchTarget);
    release(weaponMaskTarget);
    for (Texture*& t : aoTargets)
        release(t);
    release(depthStencilTarget);
    for (Texture*& t : luminanceChain)
        release(t);
    for (Texture*& t : adaptTargets)
        release(t);
    for (Texture*& t : frameCopies)
        release(t);
    release(reflectionTarget);
    release(reflectionDepthTarget);
    release(reflectionWorkTarget);
    // These point into targets released above, so they are cleared without a release of their own.
    aoDisplayTarget = adaptCurrent = adaptPrevious = nullptr;
    // Cleared last, because ReleaseTexture compares it with the current device for each target
    // above.
    targetDevice = nullptr;
}

void DeferredRender::ProcessEvent(int event)
{
    if (event != DeviceEventRestored)
        return;
    // After the device was restored the adapted luminance is filled anew, and the pair goes back
    // to its starting order.
    ResetLuminance();
    adaptCurrent = adaptTargets[0];
    adaptPrevious = adaptTargets[1];
}

// Sets both adaptation pixels to zero by drawing, which needs a locked frame. Without an active
// view or the primitives it does nothing.
void DeferredRender::ResetLuminance()
{
    GraphicsDevice* g = Graphics();
    RenderDevice* device = Device();
    if (!g || !device || !g->activeView || !GRenderPrimitives)
        return;
    Viewport& vp = g->activeView->MainViewport;
    // This is the view's own viewport and not a copy, so the change is written into the view
    // itself.
    vp.ClearFlags = 0;
    // A lock that failed is not unlocked; the method leaves with the old values still in place.
    if (!device->Lock(&vp))
        return;
    Material* fill = FindOrCreate("def_fill_val1");
    for (Texture* t : adaptTargets)
    {
        // The adaptation targets exist only with bloom on, so empty slots are normal here.
        if (!t)
            continue;
        PS(0, 0, 0, 0, 0);
        GRenderPrimitives->DrawFullScreenQuad(fill, nullptr, t);
    }
    device->Unlock();
}

// Minus one tells the caller that there is no colour target yet.
float DeferredRender::GetWidthF() const { return colorTarget ? float(colorTarget->Width) : -1.0f; }
float DeferredRender::GetHeightF() const { return colorTarget ? float(colorTarget->Height) : -1.0f; }

// ---------------------------------------------------------------- geometry pass

bool DeferredRender::BeginGPass(Viewport const* viewport)
{
    // Prepares the geometry pass: binds the four targets, resets them and sets the constants for
    // the eye and the view. When it returns false nothing was bound, and the caller must not go on
    // to EndGPass.
    RenderDevice* device = Device();
    if (!device || !viewport || !diffuseTarget || !GRenderPrimitives)
        return false;
    device->EnableFog(false);
    device->ResetTextureStages();
    // The targets must be bound before the clear, which acts on the depth target that is bound at
    // the time.
    BindGBuffer(viewport);
    device->ClearDepthStencil(1.0f);

    // One register for each of the four bound targets, in slot order. The view depth is the
    // fourth, so its value is NoDepth instead of zero: a pixel that no geometry covers can then be
    // told from one at depth zero.
    PS(0, 0, 0, 0, 0);
    PS(1, 0, 0, 0, 0);
    PS(2, 0, 0, 0, 0);
    PS(3, NoDepth, 0, 0, 0);
    MaterialInput fillInput;
    fillInput.Textures[0] = colorTarget;
    // The null target leaves the four targets bound above in place.
    GRenderPrimitives->DrawFullScreenQuad(FindOrCreate("def_fill_val4"), &fillInput, nullptr);

    const Vector eye = viewport->EyePosition;
    PS(8, eye.x, eye.y, eye.z, viewport->MaxDepth);
    // View space back to world space, in registers 22 to 25.
    PSMatrix(22, viewport->ViewMatrix.Inverse());
    return true;
}

// The slot order of normal, diffuse, specular and view depth is what the geometry shaders have to
// write. Neither the device nor the targets are checked here; BeginGPass has tested the device and
// the diffuse target.
void DeferredRender::BindGBuffer(Viewport const* viewport)
{
    RenderDevice* device = Device();
    device->SetRenderTarget(0, normalTarget, 0);
    device->SetRenderTarget(1, diffuseTarget, 0);
    device->SetRenderTarget(2, specularTarget, 0);
    device->SetRenderTarget(3, depthTarget, 0);
    device->SetDepthTarget(depthStencilTarget);
    device->SetViewport(0, 0, diffuseTarget->Width, diffuseTarget->Height, viewport->MinDepth, viewport->MaxDepth);
}

// Vertex registers 0 to 3 take world to screen and 4 to 7 take world to view, both transposed.
void DeferredRender::SetWorldMatrices(Viewport const* viewport)
{
    RenderDevice* device = Device();
    const Matrix vp = viewport->WorldToScreen.Transpose();
    const Matrix v = viewport->ViewMatrix.Transpose();
    device->SetVertexShaderConstantF(0, &vp.m[0][0], 4);
    device->SetVertexShaderConstantF(4, &v.m[0][0], 4);
}

void DeferredRender::EndGPass(Viewport const* viewport, InstanceBatcher* batcher)
{
    // The instanced groups draw with the world's matrices, whatever the
    // entities before them left in the registers.
    SetWorldMatrices(viewport);
    // The instanced groups must be drawn while the geometry targets are still bound, so the flush
    // comes before the slots are emptied.
    if (batcher)
        batcher->Flush();
    RenderDevice* device = Device();
    // The slots are emptied so that the later passes can read these targets as textures; a texture
    // must not be read while it is being drawn into.
    for (int i = 3; i >= 0; --i)
        device->SetRenderTarget(i, nullptr, 0);
}

// Runs the whole geometry pass: prepare, let the geometry draw itself, then flush the instanced
// groups and unbind. With no geometry the targets are still reset.
void DeferredRender::RenderGPass(DeferredGeometry* geometry, Viewport const* viewport, uint32_t flags)
{
    // Leaving here, before the batcher's pass is opened, means that no pass is left without its
    // flush.
    if (!BeginGPass(viewport))
        return;
    flags |= GPassFlag;
    SetWorldMatrices(viewport);
    // Entities that draw instanced add themselves to the batcher while the
    // geometry draws; the groups are drawn after it.
    InstanceBatcher* batcher = GEngine && GEngine->graphics ? GEngine->graphics->instanceBatcher : nullptr;
    // It is static so that the pointer handed to the batcher stays valid after this call.
    static GPassInstanceCallback gpassInstances;
    if (batcher)
        batcher->BeginPass(&gpassInstances);
    if (geometry)
        geometry->DrawGPass(Device(), viewport, flags);
    EndGPass(viewport, batcher);
}

void DeferredRender::SetupColorMap(bool clear)
{
    RenderDevice* device = Device();
    if (!device || !colorTarget)
        return;
    device->SetRenderTarget(0, colorTarget, 0);
    // SetupDiffuseMap binds the specular target in slot 1, so that slot is emptied here; otherwise
    // colour draws would still have it attached.
    device->SetRenderTarget(1, nullptr, 0);
    device->SetDepthTarget(depthStencilTarget);
    device->SetViewport(0, 0, colorTarget->Width, colorTarget->Height, 0.0f, 1.0f);
    // The clear touches colour alone. The depth from the geometry pass stays, as the light shapes
    // are drawn with it bound.
    if (clear)
        device->ClearColor(clearColor);
}

// Binds diffuse and specular together over the depth of the geometry pass. The flag is ignored and
// nothing is cleared.
void DeferredRender::SetupDiffuseMap(bool)
{
    RenderDevice* device = Device();
    if (!device || !diffuseTarget)
        return;
    device->SetRenderTarget(0, diffuseTarget, 0);
    device->SetRenderTarget(1, specularTarget, 0);
    device->SetDepthTarget(depthStencilTarget);
    device->SetViewport(0, 0, diffuseTarget->Width, diffuseTarget->Height, 0.0f, 1.0f);
}

void DeferredRender::SetupSpecularMap(bool)
{
    RenderDevice* device = Device();
    if (!device || !specularTarget)
        return;
    device->SetRenderTarget(0, specularTarget, 0);
    device->SetDepthTarget(depthStencilTarget);
    device->SetViewport(0, 0, specularTarget->Width, specularTarget->Height, 0.0f, 1.0f);
}

// ---------------------------------------------------------------- light pass

void DeferredRender::SetupDirLights(DeferredDirectionalLights const& dir, Viewport const* viewport)
{
    // Kept in the object because RenderFogPass sends the same colour later in the frame.
    for (int i = 0; i < 4; ++i)
        envColor[i] = dir.EnvColor[i];
    PS(0, dir.EnvColor[0], dir.EnvColor[1], dir.EnvColor[2], dir.EnvColor[3]);
    // The packed colour has alpha in its top byte, then red, green and blue. 0x80FF0000 is sent as
    // (1, 0, 0, 0.502).
    PS(2, float((shadowColor >> 16) & 0xFF) * kByte, float((shadowColor >> 8) & 0xFF) * kByte,
       float(shadowColor & 0xFF) * kByte, float(shadowColor >> 24) * kByte);
    // Sent as a reciprocal so that the shader can multiply; a far plane that is not positive gives
    // 0 instead of a division by zero.
    PS(3, viewport->FarPlane > 0.0f ? 1.0f / viewport->FarPlane : 0.0f, 0, 0, 0);
    // View space to the sun's shadow-map texture space. Without a map the
    // parameters are zero, which the light shaders read as "unshadowed".
    GraphicsDevice* g = Graphics();
    ShadowSystem* sun = g ? g->shadowSystem : nullptr;
    Texture* map = sun && shadows > 0 ? sun->GetShadowMap(0) : nullptr;
    float ox = 0.0f, oy = 0.0f;
    // Half a texel moves the lookup to texel centres, except on device type 2. For a map 1024 wide
    // the offset is about 0.00049.
    if (map && g->DeviceType != 2 && map->Width > 0 && map->Height > 0)
    {
        ox = 0.5f / float(map->Width);
        oy = 0.5f / float(map->Height);
    }
    // Takes clip space from -1 to 1 into texture space from 0 to 1 with y turned over: (-1, 1)
    // becomes (0, 0) and (1, -1) becomes (1, 1), before the half texel is added. Depth passes
    // through unchanged.
    Matrix t(0.5f, 0, 0, 0, 0, -0.5f, 0, 0, 0, 0, 1, 0, 0.5f + ox, 0.5f + oy, 0, 1);
    Matrix const* light = map ? sun->GetLightMatrix(0) : nullptr;
    // With row vectors the product reads from left to right: view to world, world to the light's
    // clip space, then to the texture. Without a light matrix the middle step drops out, but the
    // registers still get defined values.
    PSMatrix(4, light ? viewport->ViewMatrix.Inverse() * *light * t : viewport->ViewMatrix.Inverse() * t);
    Plane const* p = map ? sun->GetShadowParams(1) : nullptr;
    if (p)
        PS(20, p->a, p->b, p->c, p->d);
    else
        PS(20, 0, 0, 0, 0);
    for (int i = 0; i < 2; ++i)
    {
        // The light directions are turned into view space, the space in which RenderPointLight and
        // RenderSpotLight also give their positions. Light i uses registers 10 + i, 14 + i and 18
        // + i.
        const Vector d = Rotate(dir.Direction[i], viewport->ViewMatrix);
        PS(10 + i, d.x, d.y, d.z, 1.0f);
        PS(14 + i, dir.Color[i][0], dir.Color[i][1], dir.Color[i][2], dir.Color[i][3]);
        PS(18 + i, dir.Weights[i][0], dir.Weights[i][1], dir.Weights[i][2], dir.Weights[i][3]);
    }
}

// Gathers all light in the colour target: the directional pair first, then the box lights of the
// environments, then point and spot lights, and the subtractive point lights last. The colour
// target is not cleared here, so what it holds beforehand stays under the light.
void DeferredRender::RenderLightPass(DeferredDirectionalLights const& dir, DeferredLight const* lights, int count,
                                     Viewport const* viewport, Texture* aoTexture, uint32_t viewFlags)
{
    RenderDevice* device = Device();
    if (!device || !viewport || !colorTarget || !GRenderPrimitives)
        return;
    // Entry 2 stands for the whole table: while it is null, each call looks up the entries still
    // missing, and once it is found the lookups stop.
    if (!lightMaterials[2])
    {
        static constexpr char const* names[8] = {
            "def_light_dir_lo",       "def_light_dir_hi",         "def_light_point_quad",
            "def_light_point_quad_sh", "def_light_point_shape",   "def_light_point_shape_sh",
            "def_light_point_quad_sub", "def_light_point_shape_sub"};
        for (int i = 0; i < 8; ++i)
            if (!lightMaterials[i])
                lightMaterials[i] = Find(names[i]);
    }
    {
        GraphicsDevice* g = Graphics();
        Plane const* p = g && g->shadowSystem ? g->shadowSystem->GetShadowParams(1) : nullptr;
        device->SetDepthBias(p ? p->b : 0.0f, 0.0f);
    }
    SetupDirLights(dir, viewport);
    device->SetDepthBias(0.0f, 0.0f);
    SetupColorMap(false);

    MaterialInput dirInput;
    dirInput.Textures[0] = depthTarget;
    dirInput.Textures[11] = aoTexture;
    // The first material serves shadow settings of 0 and 1, the second the higher ones.
    GRenderPrimitives->DrawFrustumQuad(shadows <= 1 ? lightMaterials[0] : lightMaterials[1], viewport, &dirInput);

    // Half a texel of the colour target for the light shapes' vertex shaders: about 0.00026 and
    // 0.00046 at 1920 by 1080.
    const float c8[4] = {0.5f / float(colorTarget->Width), 0.5f / float(colorTarget->Height), 0.0f, 1.0f};
    device->SetVertexShaderConstantF(8, c8, 1);
    if ((viewFlags & View::FlagShadows) && shadows > 0)
        RenderEnvs(viewport);

    // Reset ahead of the flag test, so a view without point lights reports zero and not the counts
    // of an earlier pass. The limit on shadowed lights therefore applies to each light pass.
    shadowedLightCount = 0;
    drawnLights = 0;
    if (!(viewFlags & View::FlagPointLights))
        return;
    // Point lights with zero or negative intensity wait until the others are drawn, so that they
    // darken light that is already there. The list holds pointers into the caller's array, which
    // must not change during the pass.
    DynamicArray<DeferredLight const*> subtractive;
    for (int i = 0; i < count; ++i)
    {
        DeferredLight const& l = lights[i];
        if (l.Type == DeferredLight::TypePoint)
        {
            if (l.Intensity > 0.0f)
                RenderPointLight(viewport, l);
            else
                subtractive.Add(&l);
        }
        else if (l.Type == DeferredLight::TypeSpot)
        {
            RenderSpotLight(viewport, l);
        }
    }
    for (int i = 0; i < subtractive.count; ++i)
        RenderPointLight(viewport, *subtractive.data[i]);
}

// Draws one point light as a sphere over its reach. A light that its occlusion query found hidden
// draws a proxy instead, and a shadowed one first renders its cube of casters.
void DeferredRender::RenderPointLight(Viewport const* viewport, DeferredLight const& light)
{
    RenderDevice* device = Device();
    // The floor of 0.1 keeps R above zero, so that 1 / R below stays finite.
    const float r = light.Radius < 0.1f ? 0.1f : light.Radius;
    // The colour uses the size of the intensity; its sign matters only for the choice of material.
    const float I = std::fabs(light.Intensity);
    const float d = (light.Position - viewport->EyePosition).Length();
    // The margin of 15 percent covers the growth of the drawn sphere: for a radius of 100 the eye
    // counts as inside below 115, and R reaches 115 at an intensity of 150.
    const bool inside = d < 1.15f * r;
    // Bright lights reach slightly further, by a thousandth of the radius for each unit of
    // intensity: intensity 50 and radius 100 give 105.
    const float R = I > 1.0f ? (I * 0.001f + 1.0f) * r : r;
    GraphicsDevice* g = Graphics();
    EntityShadowRenderer* cubes = g ? g->entityShadows : nullptr;
    // An important light ignores the limit on shadowed lights but still counts towards it, so it
    // can use up the place of a later one. The distance and the shadow setting bind it too.
    const bool shadowed = light.CastShadows && cubes && d < maxShadowDistance && shadows > 2 &&
                          (shadowedLightCount < maxShadowLights || light.Important);
    // Seen from outside, a light found hidden draws only its proxy inside
    // its query. The query is made when the light is first drawn here.
    OclQuery* query = nullptr;
    // A light without a source has nowhere to keep a query and is drawn without one.
    if (!inside && light.Source)
    {
        OcclusionSystem* occlusion = OcclusionSystem::GetInstance();
        // The query is stored in the light's source, so later frames find it there and do not make
        // another.
        if (!light.Source->query && occlusion)
            if ((light.Source->query = occlusion->CreateQuery(light.Source)))
                light.Source->query->ownerKind = OclQuery::OwnerLight;
        query = light.Source->query;
        // The proxy is drawn inside the query so that a later frame can find the light visible
        // again; without it a hidden light would stay hidden. It has the radius of the real
        // sphere. The light is counted as occluded and not as drawn.
        if (query && !query->IsVisible())
        {
            query->proxyRadius = R;
            query->Begin();
            query->DrawProxy();
            query->End();
            if (device)
                ++device->FrameOccluded;
            return;
        }
    }
    // Entry 7 darkens, 5 reads the shadow cube and 4 is the plain additive light.
    Material* material = light.Intensity <= 0.0f ? lightMaterials[7] : (shadowed ? lightMaterials[5] : lightMaterials[4]);
    if (!material)
        return;
    // Through the game camera the sphere's inner faces are clockwise on the
    // screen: from inside (where only they can be seen) cull 1 keeps them,
    // from outside cull 2 keeps the outer ones.
    const uint8_t cull = inside ? 1 : 2;
    // The cull mode is written into the material itself, which many lights share, so it has to be
    // set for each light and again when the material is exchanged.
    auto setCull = [cull](Material* m) {
        for (int p = 0; m && p < m->PassCount; ++p)
            m->Passes[p].States.Cull = cull;
    };
    setCull(material);
    const Vector p = light.Position * viewport->ViewMatrix;
    PS(10, p.x, p.y, p.z, 1.0f);
    // The colour is scaled by the intensity and can exceed 1: red 128 at intensity 2 gives about
    // 1.004.
    PS(14, float(light.Red) * kByte * I, float(light.Green) * kByte * I, float(light.Blue) * kByte * I, depthBias2);
    PS(18, light.Weights[0], light.Weights[1], R, 1.0f / R);
    if (shadowed)
    {
        // The light's cube of the casters the view's sphere tree finds in
        // its reach; without any the light draws unshadowed. A subtractive
        // light keeps its own material either way: the additive one would
        // turn the darkening into light.
        View* view = g->GetActiveView();
        // The casters are sought within the light's own radius, without the floor or the growth
        // that R has.
        const float range = std::fabs(light.Radius);
        const int casters = cubes->RenderShadow(light.Position, range, view ? view->sphereTree : nullptr);
        if (casters > 0)
        {
            PSMatrix(4, viewport->ViewMatrix.Inverse());
            // The added 0.1 keeps the reciprocal finite for a radius of zero: a range of 9.9 gives
            // 0.1.
            PS(19, 1.0f / (range + 0.1f), 0, 0, 0);
            // The cube was drawn since the colour target was last bound, so it is bound again,
            // without a clear as it holds the lights drawn so far.
            SetupColorMap(false);
        }
        else if (light.Intensity > 0.0f)
        {
            material = lightMaterials[4];
            setCull(material);
        }
        // Counted even when no caster was found, since the search for casters was made either way.
        ++shadowedLightCount;
        if (!material)
            return;
    }
    // The sphere is drawn inside the query, so the light's own draw tells later frames whether it
    // can still be seen. From inside the sphere query is null and nothing is measured.
    if (query)
        query->Begin();
    GRenderPrimitives->DrawSphere(material, viewport, light.Position, R);
    // Resets the stages so that the shadow cube does not stay bound for later draws.
    if (shadowed && device)
        device->ResetTextureStages();
    ++drawnLights;
    if (query)
        query->End();
}

// Draws one spot light as a cone, with a projected texture. The beam runs against light.Direction:
// both the view axis and the look-at target below use the negated direction.
void DeferredRender::RenderSpotLight(Viewport const* viewport, DeferredLight const& light)
{
    const float r = light.Radius < 0.1f ? 0.1f : light.Radius;
    const float I = std::fabs(light.Intensity);
    Vector direction = NormalisedIfLong(light.Direction);
    const float d = (light.Position - viewport->EyePosition).Length();
    const Vector v = NormalisedIfLong(light.Position - viewport->EyePosition);
    const float c = Dot(-direction, v);
    // The reach grows twice as fast with the intensity as for a point light: intensity 50 and
    // radius 100 give 110.
    const float R = I > 1.0f ? (I * 0.002f + 1.0f) * r : r;
    Material* material = Find(R > d || c >= std::cos(light.ConeAngle) ? "def_light_spot_shape_cw"
                                                                        : "def_light_spot_shape_ccw");
    if (!material)
        return;
    GraphicsDevice* g = Graphics();
    // No shadow map is drawn for a spot light; a shadowed one only has the
    // texture stages reset after its draw. It uses up none of the frame's
    // shadowed lights.
    const bool shadowed = light.CastShadows && g && g->entityShadows && d < maxShadowDistance && shadows > 1 &&
                          (shadowedLightCount < maxShadowLights || light.Important);
    // Without a projector of its own the light uses the built-in white texture. The pointer can
    // still be null, so the size is tested below before it is used.
    Texture* projector = light.Projector ? light.Projector
                       : g && g->materials ? g->materials->GetBuiltinTexture(MaterialSystem::BuiltinWhite)
                                           : nullptr;

    const Vector p = light.Position * viewport->ViewMatrix;
    const Vector axis = Rotate(-direction, viewport->ViewMatrix);
    PS(10, p.x, p.y, p.z, 1.0f);
    PS(11, axis.x, axis.y, axis.z, 1.0f);
    PS(14, float(light.Red) * kByte * I, float(light.Green) * kByte * I, float(light.Blue) * kByte * I, depthBias2);
    PS(18, light.Weights[0], light.Weights[1], R, 1.0f / R);
    // The two cone angles are sent as cosines, which fall as the angle grows, so the wider angle
    // has the smaller value.
    PS(19, std::cos(light.ConeAngle), std::cos(light.ConeAngle2), 0, 0);
    Matrix look, proj;
    look.SetLookAt(light.Position, light.Position - direction, Vector(0, 1, 0));
    // The size serves for the aspect of the projection; an unknown side counts as 1, which avoids
    // a zero there.
    const float pw = projector && projector->Width > 0 ? float(projector->Width) : 1.0f;
    const float ph = projector && projector->Height > 0 ? float(projector->Height) : 1.0f;
    proj.SetPerspective(light.ConeAngle, pw, ph, 0.1f, R);
    // View to world, world to the light, then the light's projection, in registers 4 to 7, so a
    // point in view space can be looked up in the projected texture.
    PSMatrix(4, viewport->ViewMatrix.Inverse() * look * proj);
    float angle = light.ConeAngle;
    // Only the drawn cone widens; the cosines and the projection above keep ConeAngle. Intensity 5
    // widens it by a tenth.
    if (I > 1.0f)
        angle *= I * 0.02f + 1.0f;
    MaterialInput input;
    input.Textures[0] = normalTarget;
    input.Textures[1] = projector;
    GRenderPrimitives->DrawCone(material, viewport, light.Position, direction, R, angle, &input);
    if (shadowed)
        if (RenderDevice* device = Device())
            device->ResetTextureStages();
    ++drawnLights;
}

// ---------------------------------------------------------------- ambient occlusion

void DeferredRender::RenderHBSSAO(Viewport const* viewport)
{
    // Occlusion is drawn at reduced size, copied to the scratch target, blurred across into the
    // colour target and back down into scratch. It destroys the colour target's contents, so it
    // must run before any light is gathered there.
    RenderDevice* device = Device();
    if (aoQuality < 1 || !device || !viewport || !aoTargets[0] || !GRenderPrimitives)
        return;
    const bool lo = aoQuality < 2;
    // The three materials are kept once all are found. RenderSSAO shares the same slots and
    // refills them on each call.
    if (!aoMaterials[0] || !aoMaterials[1] || !aoMaterials[2])
    {
        aoMaterials[0] = Find(lo ? "def_ssao_pp_lo" : "def_ssao_pp_hi");
        aoMaterials[1] = Find(lo ? "def_ssao_pp_blurx_lo" : "def_ssao_pp_blurx_hi");
        aoMaterials[2] = Find(lo ? "def_ssao_pp_blury_lo" : "def_ssao_pp_blury_hi");
    }
    Texture* a = aoTargets[0];
    Texture* f = scratchTarget;
    const float W = float(a->Width), H = float(a->Height);
    device->SetRenderTarget(0, a, 0);
    device->SetViewport(0, 0, a->Width, a->Height, 0.0f, 1.0f);
    const float R = worldScale * ssaoParams[3];
    // The bias angle is given in degrees: 30 becomes about 0.524 radians, with a tangent of about
    // 0.577.
    const float b = ssaoParams[1] * kPi / 180.0f;
    // The field of view is in degrees, and dividing by 360 instead of 180 takes half of it: 90
    // degrees gives a focal length of 1.
    const float fl = 1.0f / std::tan(viewport->FieldOfView * kPi / 360.0f);
    // The focal lengths across and down, then their reciprocals for the way back. A focal length
    // of 1 on a 640 by 360 target gives 0.5625, 1, 1.7778 and 1.
    const float c3[4] = {fl * H / W, fl, W / (fl * H), 1.0f / fl};
    device->SetVertexShaderConstantF(3, c3, 1);
    PS(1, R, R > 0.0f ? 1.0f / R : 0.0f, R * R, 0);
    PS(2, b, std::tan(b), ssaoParams[2], ssaoParams[0]);
    PS(3, c3[0], c3[1], c3[2], c3[3]);
    PS(4, W, H, 1.0f / W, 1.0f / H);
    MaterialInput inA;
    inA.Textures[0] = a;
    GRenderPrimitives->DrawFrustumQuad(Find(lo ? "def_hb_ssao_pp_lo" : "def_hb_ssao_pp_hi"), viewport, &inA);
    GRenderPrimitives->DrawFullScreenQuad(Find("def_pp_quad"), &inA, f);
    // Both blur passes run or neither does. Either way the result is in the scratch target, which
    // the last draw reads.
    if (aoMaterials[1] && aoMaterials[2])
    {
        const float s = ssaoParams[1];
        PS(0, 1.0f / float(f->Width), 1.0f / float(f->Height), 0.0555556f, 5.0f);
        PS(1, s * s, fl, 0.04f, 0);
        MaterialInput inF;
        inF.Textures[0] = f;
        GRenderPrimitives->DrawFullScreenQuad(aoMaterials[1], &inF, colorTarget);
        MaterialInput inC;
        inC.Textures[0] = colorTarget;
        GRenderPrimitives->DrawFullScreenQuad(aoMaterials[2], &inC, f);
    }
    MaterialInput inF;
    inF.Textures[0] = f;
    // Normally the result is drawn onto the diffuse target. For display it goes to aoDisplayTarget
    // instead, which is the specular target under another name.
    if (showAO)
        GRenderPrimitives->DrawFullScreenQuad(Find("def_pp_quad"), &inF, aoDisplayTarget);
    else
        GRenderPrimitives->DrawFullScreenQuad(Find("def_pp_quad_mod_noalpha"), &inF, diffuseTarget);
}

void DeferredRender::RenderSSAO(Viewport const* viewport)
{
    // Follows the same path as RenderHBSSAO with other constants and materials, and overwrites the
    // colour and scratch targets in the same way.
    RenderDevice* device = Device();
    if (aoQuality < 1 || !device || !viewport || !aoTargets[0] || !depthTarget || !GRenderPrimitives)
        return;
    if (!device->SSAOEnabled)
        device->SSAOEnabled = true;
    const bool lo = aoQuality < 2;
    // Looked up on each call, so a change of the quality setting takes effect with the next frame.
    aoMaterials[0] = Find(lo ? "def_ssao_pp_lo" : "def_ssao_pp_hi");
    aoMaterials[1] = Find(lo ? "def_ssao_pp_blurx_lo" : "def_ssao_pp_blurx_hi");
    aoMaterials[2] = Find(lo ? "def_ssao_pp_blury_lo" : "def_ssao_pp_blury_hi");
    if (!aoMaterials[0])
        return;
    Texture* a = aoTargets[0];
    Texture* f = scratchTarget;
    device->SetRenderTarget(0, a, 0);
    device->SetViewport(0, 0, a->Width, a->Height, 0.0f, 1.0f);
    const float fl = 1.0f / std::tan(viewport->FieldOfView * kPi / 360.0f);
    // A viewport without a size falls back to the occlusion target's, so the aspect below does not
    // divide by zero.
    const float vw = float(viewport->Width > 0 ? viewport->Width : a->Width);
    const float vh = float(viewport->Height > 0 ? viewport->Height : a->Height);
    PS(0, ssaoParams[0], ssaoParams[2], ssaoParams[3], farClipDistance != 0.0f ? 1.0f / farClipDistance : 0.0f);
    // Scale and offset from projected positions to texture coordinates: halved, y turned over,
    // moved by 0.5 and by half a depth texel. A 90 degree field of view at 1280 by 720 gives
    // scales of 0.5 and about -0.889.
    PS(1, fl * 0.5f, -(fl * vw / vh) * 0.5f, 0.5f / float(depthTarget->Width) + 0.5f,
       0.5f / float(depthTarget->Height) + 0.5f);
    PS(2, ssaoParams[4], ssaoParams[5], ssaoParams[6], 0.0f);
    PSMatrix(4, viewport->ProjectionMatrix);
    const MaterialInput none;
    GRenderPrimitives->DrawFrustumQuad(aoMaterials[0], viewport, &none);
    MaterialInput inA;
    inA.Textures[0] = a;
    Material* copy = Find("def_pp_quad");
    GRenderPrimitives->DrawFullScreenQuad(copy, &inA, f);
    if (aoMaterials[1] && aoMaterials[2])
    {
        const float s = ssaoParams[1];
        PS(0, 1.0f / float(f->Width), 1.0f / float(f->Height), 0.0555556f, 5.0f);
        PS(1, s * s, fl, 0.04f, 0);
        MaterialInput inF;
        inF.Textures[0] = f;
        GRenderPrimitives->DrawFullScreenQuad(aoMaterials[1], &inF, colorTarget);
        MaterialInput inC;
        inC.Textures[0] = colorTarget;
        GRenderPrimitives->DrawFullScreenQuad(aoMaterials[2], &inC, f);
    }
    MaterialInput inF;
    inF.Textures[0] = f;
    // For display the result replaces the diffuse target as well as the display target.
    if (showAO)
    {
        GRenderPrimitives->DrawFullScreenQuad(copy, &inF, diffuseTarget);
        GRenderPrimitives->DrawFullScreenQuad(copy, &inF, aoDisplayTarget);
    }
    else
    {
        GRenderPrimitives->DrawFullScreenQuad(Find("def_pp_quad_mod_noalpha"), &inF, diffuseTarget);
    }
}

// ---------------------------------------------------------------- rain, depth, particles, scissor

void DeferredRender::RenderRain(Viewport const* viewport)
{
    RenderDevice* device = Device();
    if (!device || !viewport || !colorTarget || !GRenderPrimitives)
        return;
    Matrix const& v = viewport->ViewMatrix;
    // Both directions are turned into view space, without the translation, as they are directions
    // and not points.
    const Vector up = Rotate(Vector(0, 1, 0), v);
    const Vector rain = Rotate(Vector(rainDirection[0], rainDirection[1], rainDirection[2]), v);
    PS(10, up.x, up.y, up.z, 1.0f);
    PS(11, rain.x, rain.y, rain.z, 1.0f);
    PSMatrix(22, v.Inverse());
    MaterialInput input;
    input.Textures[0] = colorTarget;
    input.Textures[4] = sceneCubeMap;
    // The quad goes to whatever target is bound; the caller has to bind it first.
    GRenderPrimitives->DrawFrustumQuad(Find("def_rain"), viewport, &input);
}

void DeferredRender::DownsampleDepth(Texture* target)
{
    if (!Device() || !target || !depthTarget || !GRenderPrimitives)
        return;
    if (!depthMaterials[0])
        depthMaterials[0] = FindOrCreate("down_depth_x4");
    // The texel size of the full depth target, which lets the shader step to neighbouring source
    // texels.
    PS(1, 1.0f / float(depthTarget->Width), 1.0f / float(depthTarget->Height), 0, 0);
    const MaterialInput none;
    GRenderPrimitives->DrawFullScreenQuad(depthMaterials[0], &none, target);
}

void DeferredRender::RenderDepthEnhancement(FPostProcess* post, Texture* input, Texture* output)
{
    // Without the down-sampled depth targets (the device could not make
    // them) there is nothing to draw into.
    if (!Device() || !post || !input || !output || !depthDownTargets[0] || !depthDownTargets[1] ||
        !GRenderPrimitives)
        return;
    // The order matters: the depth is first reduced into the first target, then blurred with the
    // second, which is read below as the blurred depth.
    DownsampleDepth(depthDownTargets[0]);
    post->SeparableBlur(depthDownTargets[0], depthDownTargets[1], 1.0f, 4.0f);
    if (!depthMaterials[1])
        depthMaterials[1] = FindOrCreate("def_depth_mask_pp");
    PS(0, 0.0035f, depthMaskRange, 0, 0);
    MaterialInput in;
    // The shader gets the frame, the sharp depth and the blurred depth together, so it can compare
    // the last two.
    in.Textures[0] = input;
    in.Textures[1] = depthTarget;
    in.Textures[2] = depthDownTargets[1];
    GRenderPrimitives->DrawFullScreenQuad(depthMaterials[1], &in, output);
}

// Sets matrices and draws nothing itself: view in vertex registers 4 to 7, projection in 11 to 14.
// The scene argument is not used.
void DeferredRender::RenderOffscreenParticles(SceneRender*, Viewport const* viewport)
{
    RenderDevice* device = Device();
    if (!device || !viewport)
        return;
    const Matrix view = viewport->ViewMatrix.Transpose();
    const Matrix projection = viewport->ProjectionMatrix.Transpose();
    device->SetVertexShaderConstantF(4, &view.m[0][0], 4);
    device->SetVertexShaderConstantF(11, &projection.m[0][0], 4);
}

void DeferredRender::RenderParticles(SceneRender*, Viewport const*) {}

// Limits drawing to the screen rectangle around a sphere and copies that rectangle to rect if
// given. It returns false when there is no device or viewport, or when the whole cube lies behind
// the eye. The scissor stays set after the return.
bool DeferredRender::SetupScissor(Viewport const* viewport, Vector const& centre, float radius, int* rect)
{
    RenderDevice* device = Device();
    if (!device || !viewport)
        return false;
    // The screen extent of the sphere: the eight corners of its bounding
    // cube, projected; a corner behind the eye makes the extent the whole
    // screen.
    float x0 = 1.0f, y0 = 1.0f, x1 = -1.0f, y1 = -1.0f;
    // The extent starts inverted, so the first corner in front of the eye sets all four sides.
    bool behind = false, allBehind = true;
    for (int i = 0; i < 8; ++i)
    {
        // The three low bits of i choose the side on each axis: i = 5 takes plus x, minus y and
        // plus z.
        const Vector p(centre.x + ((i & 1) ? radius : -radius), centre.y + ((i & 2) ? radius : -radius),
                       centre.z + ((i & 4) ? radius : -radius));
        Matrix const& m = viewport->WorldToScreen;
        const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        // A corner at or behind the eye cannot be divided by w: the result would be infinite or
        // mirrored.
        if (w <= 1e-6f)
        {
            behind = true;
            continue;
        }
        allBehind = false;
        x0 = std::min(x0, x / w);
        x1 = std::max(x1, x / w);
        y0 = std::min(y0, y / w);
        y1 = std::max(y1, y / w);
    }
    // This also holds when all corners are behind: the scissor is then the whole viewport although
    // the method returns false.
    if (behind)
    {
        x0 = y0 = -1.0f;
        x1 = y1 = 1.0f;
    }
    x0 = std::clamp(x0, -1.0f, 1.0f);
    x1 = std::clamp(x1, -1.0f, 1.0f);
    y0 = std::clamp(y0, -1.0f, 1.0f);
    y1 = std::clamp(y1, -1.0f, 1.0f);
    const float w = float(viewport->Width), h = float(viewport->Height);
    // The near edges round down and the far ones up, so no partly covered pixel is lost. On a
    // viewport 1280 wide at X 0, an extent from -0.25 to 0.25 gives 480 to 800.
    int r[4] = {viewport->X + int(std::floor((x0 + 1.0f) * 0.5f * w)),
                viewport->Y + int(std::floor((y0 + 1.0f) * 0.5f * h)),
                viewport->X + int(std::ceil((x1 + 1.0f) * 0.5f * w)),
                viewport->Y + int(std::ceil((y1 + 1.0f) * 0.5f * h))};
    // The rectangle may be empty but not inverted. A sphere beside the screen is clamped to one
    // edge and ends up with no width.
    if (r[2] < r[0])
        r[2] = r[0];
    if (r[3] < r[1])
        r[3] = r[1];
    device->SetScissorRect(r[0], r[1], r[2], r[3]);
    if (rect)
        for (int i = 0; i < 4; ++i)
            rect[i] = r[i];
    // A sphere in front of the eye but off the screen still returns true, with an empty rectangle.
    return !allBehind;
}

// ---------------------------------------------------------------- fog

bool DeferredRender::FogActive(DeferredFog const& fog, float farPlane)
{
    // Written as a negated test so that a far plane that is not a number also turns the fog off.
    if (!(farPlane > 1.0f))
        return false;
    // Equal start and end are refused because RenderFogPass divides by their difference. An end
    // before the start is accepted.
    if (fog.Mode == 3)
        return std::isfinite(fog.Start) && std::isfinite(fog.End) && fog.End != fog.Start;
    if (fog.Mode == 1)
        return std::isfinite(fog.Density) && fog.Density > 0.0f;
    return false;
}

// Draws the fogged frame from colour into target. The environment colour comes from the last
// SetupDirLights, so the light pass has to run first.
void DeferredRender::RenderFogPass(Texture* colour, Texture* target, Viewport const* viewport, Texture* noise,
                                   DeferredFog const& fog)
{
    RenderDevice* device = Device();
    if (!device || !colour || !target || !viewport || !GRenderPrimitives)
        return;
    device->SetRenderTarget(0, target, 0);
    device->SetViewport(0, 0, target->Width, target->Height, 0.0f, 1.0f);
    MaterialInput input;
    input.Textures[0] = colour;
    // Without fog the frame is copied unchanged, so the caller can go on with target in either
    // case.
    if (!FogActive(fog, viewport->FarPlane))
    {
        GRenderPrimitives->DrawNDCRect(&input, 0, 0, float(target->Width), float(target->Height), 0xFFFFFFFFu, 0);
        return;
    }
    Material* material = nullptr;
    // FogActive has let through modes 3 and 1 alone, so the other branch is mode 1.
    if (fog.Mode == 3)
    {
        material = Find("def_fog_lin");
    }
    else
    {
        material = Find("def_fog_exp");
        input.Textures[11] = noise;
    }
    PS(0, envColor[0], envColor[1], envColor[2], envColor[3]);
    // Mode 3 has a width other than zero here, as FogActive made sure: a start of 100 and an end
    // of 600 give 1 / 500 = 0.002.
    const float width = fog.End - fog.Start;
    PS(1, fog.Start, fog.Mode == 3 ? 1.0f / width : 0.0f, fog.Density, 0.0f);
    // The alpha byte of the fog colour is dropped and 1 is sent in its place.
    PS(5, float((fog.Color >> 16) & 0xFF) * kByte, float((fog.Color >> 8) & 0xFF) * kByte,
       float(fog.Color & 0xFF) * kByte, 1.0f);
    GRenderPrimitives->DrawFrustumQuad(material, viewport, &input);
}

// ---------------------------------------------------------------- final pass

void DeferredRender::RenderPostProcessPass(FPostProcess* post, Texture* source, Texture* destination)
{
    // Turns the gathered light into the final image. With bloom and its targets it measures the
    // luminance, adapts to it and tone maps; otherwise it composes the frame directly. With
    // antialiasing the diffuse target serves as an intermediate in both paths, so its contents are
    // lost.
    RenderDevice* device = Device();
    if (!device || !source || !destination || !GRenderPrimitives)
        return;
    // Edge thresholds by antialias level, falling as the level rises. Level 4 takes 120 and sends
    // 360; the level is held between 1 and 8, so the first entry is not reached.
    static constexpr float edges[9] = {200, 200, 170, 170, 120, 120, 80, 80, 50};
    auto edgePass = [&](Texture* frame, Texture* target) {
        // The plain path can come here for the toon effect at level 0, which then counts as level
        // 1.
        const int k = antialiasLevel < 1 ? 1 : antialiasLevel > 8 ? 8 : antialiasLevel;
        PS(0, 3.0f * edges[k], 0, 0, 0);
        const float vc0[4] = {float(depthTarget->Width), float(depthTarget->Height), 0, 0};
        device->SetVertexShaderConstantF(0, vc0, 1);
        MaterialInput edge;
        edge.Textures[0] = normalTarget;
        edge.Textures[1] = depthTarget;
        edge.Textures[2] = frame;
        GRenderPrimitives->DrawFullScreenQuad(Find(toon ? "def_toon_pp" : "def_antialias_pp"), &edge, target);
    };
    auto bloomColour = [&]() {
        PS(1, float((bloomValue3 >> 16) & 0xFF) * kByte, float((bloomValue3 >> 8) & 0xFF) * kByte,
           float(bloomValue3 & 0xFF) * kByte, float(bloomValue3 >> 24) * kByte);
    };
    GraphicsDevice* g = Graphics();
    Texture* black = g && g->materials ? g->materials->GetBuiltinTexture(MaterialSystem::BuiltinBlack) : nullptr;
    // Without a post process or its copy, black stands in so that the bloom slot adds nothing to
    // the image.
    Texture* bloomTerm = post && frameCopies[1] ? frameCopies[1] : black;

    if (bloom && luminanceChain[0] && adaptCurrent && adaptPrevious)
    {
        MaterialInput in;
        PS(2, 1.0f / float(source->Width), 1.0f / float(source->Height), 0, 0);
        in.Textures[0] = source;
        // At this point the swap has not yet happened, so this is the adapted value of the last
        // frame.
        in.Textures[1] = adaptCurrent;
        GRenderPrimitives->DrawFullScreenQuad(Find("down_lum_x4"), &in, luminanceChain[0]);
        // Each step reads the one before it, down to the single pixel in entry 5.
        for (int i = 1; i < 6; ++i)
        {
            Texture* previous = luminanceChain[i - 1];
            PS(2, 1.0f / float(previous->Width), 1.0f / float(previous->Height), 0, 0);
            MaterialInput avg;
            avg.Textures[0] = previous;
            GRenderPrimitives->DrawFullScreenQuad(Find("avg_lum"), &avg, luminanceChain[i]);
        }
        // The value written last frame becomes the previous one and the other pixel is free to be
        // written. Without the swap the adaptation would read and write the same texture.
        Texture* swap = adaptCurrent;
        adaptCurrent = adaptPrevious;
        adaptPrevious = swap;
        MaterialInput ad;
        ad.Textures[0] = luminanceChain[5];
        ad.Textures[1] = adaptPrevious;
        GRenderPrimitives->DrawFullScreenQuad(Find("adaptation"), &ad, adaptCurrent);
        if (post)
        {
            post->DownsampleToQuarter(source);
            post->HDRBloomPass(adaptCurrent);
        }
        bloomColour();
        // Register 2 held the texel sizes for the luminance chain, so the tone mapping values can
        // be set only after it.
        PS(2, FPostProcess::HDRValues[0], FPostProcess::HDRValues[1], FPostProcess::HDRValues[2],
           FPostProcess::HDRValues[3]);
        // The edge pass reads the tone mapped frame as a texture and so cannot write to it. With
        // antialiasing the frame goes through the diffuse target first.
        Texture* t = antialiasLevel < 1 ? destination : diffuseTarget;
        MaterialInput tm;
        tm.Textures[0] = source;
        tm.Textures[1] = adaptCurrent;
        tm.Textures[2] = bloomTerm;
        GRenderPrimitives->DrawFullScreenQuad(Find("tone_map_frame"), &tm, t);
        if (antialiasLevel < 1)
            return;
        edgePass(t, destination);
        return;
    }

    Texture* c = source;
    if (toon || antialiasLevel >= 1)
    {
        edgePass(source, diffuseTarget);
        c = diffuseTarget;
    }
    if (post)
    {
        // Bloom is taken from the source and not from the image after the edge pass.
        post->DownsampleToQuarter(source);
        post->BloomPass();
    }
    bloomColour();
    MaterialInput input;
    input.Textures[0] = c;
    input.Textures[1] = bloomTerm;
    GRenderPrimitives->DrawFullScreenQuad(Find("compose_hdr"), &input, destination);
}

void DeferredRender::Present(Texture* image, uint32_t fadeColor, Viewport const* viewport)
{
    RenderDevice* device = Device();
    if (!device || !image || !GRenderPrimitives)
        return;
    // The frame has been drawn into our own targets, so the back buffer has to be bound again
    // before the copy.
    device->RestoreDefaultTargets();
    int w = 0, h = 0;
    device->GetBackBufferSize(&w, &h);
    // The smaller of the two sizes is taken on each side, and the viewport's full size serves
    // alone when the back buffer reports none: 1920 by 1080 against 1280 by 720 draws at 1280 by
    // 720.
    if (viewport && viewport->FullWidth > 0 && viewport->FullHeight > 0)
    {
        w = viewport->FullWidth < w || w <= 0 ? viewport->FullWidth : w;
        h = viewport->FullHeight < h || h <= 0 ? viewport->FullHeight : h;
    }
    device->SetViewport(0, 0, w, h, 0.0f, 1.0f);
    MaterialInput input;
    input.Textures[0] = image;
    // The fade goes in as the colour of the quad; RenderFogPass passes full white to the same call
    // for its plain copy.
    GRenderPrimitives->DrawNDCRect(&input, 0, 0, float(w), float(h), fadeColor, 0);
}
