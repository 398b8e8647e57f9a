// The screen effects of the post-process object: depth of field in three
// forms, glow, box, radial and motion blur, colorize, saturation, sepia,
// vignette and film grain. Every pass is a full-screen quad with a named
// material; the quarter-size frame copies Q0..Q2 hold the blurred steps.
#include "Render/Deferred/PostProcess.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "Core/Math/Vector.h"
#include "Core/System/LogBuffer.h"
#include "Input/InputSystem.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

namespace
{
// Null until the engine exists. Device, Deferred and ActiveViewport build on this result and pass
// the null on, so a caller tests one pointer instead of the whole chain.
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

RenderDevice* Device()
{
    GraphicsDevice* g = Graphics();
    return g ? g->device : nullptr;
}

DeferredRender* Deferred()
{
    GraphicsDevice* g = Graphics();
    return g ? g->deferred : nullptr;
}

// A named material; a missing one is logged once and skips its pass.
Material* Find(char const* name)
{
    // The lookup runs again on each call, so a material that becomes available later is picked up;
    // the set of names limits just the warning, not the search.
    GraphicsDevice* g = Graphics();
    Material* m = g && g->materials ? g->materials->LookupMaterial(name) : nullptr;
    if (!m)
    {
        static std::set<std::string> logged;
        if (logged.insert(name).second)
            GLog.Print("WARNING: screen effect material \"%s\" is missing; its pass is skipped\n", name);
    }
    return m;
}

// Null without a deferred renderer. The index is not checked, so i must stay within the frame
// copies.
Texture* Q(int i)
{
    DeferredRender* d = Deferred();
    return d ? d->frameCopies[i] : nullptr;
}

void PS(int reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (RenderDevice* d = Device())
        d->SetPixelShaderConstantF(reg, v, 1);
}

// The transpose puts column c of m into register reg + c, so a shader gets each component of a row
// vector times m as one dot product. Four registers are taken: a matrix at 0 fills c0..c3, and the
// next free one is c4.
void PSMatrix(int reg, Matrix const& m)
{
    const Matrix t = m.Transpose();
    if (RenderDevice* d = Device())
        d->SetPixelShaderConstantF(reg, &t.m[0][0], 4);
}

Viewport* ActiveViewport()
{
    GraphicsDevice* g = Graphics();
    View* v = g ? g->GetActiveView() : nullptr;
    return v ? &v->MainViewport : nullptr;
}

// Whether the last pass of an effect drew (a skipped pass leaves its
// target as it was, so the caller keeps using its input).
bool lastDrawn = false;

// One full-screen pass from up to four input textures into the target.
void Pass(char const* material, Texture* target, Texture* t0, Texture* t1 = nullptr, Texture* t2 = nullptr,
          Texture* t3 = nullptr)
{
    // The lookup comes before the target test, so a missing material is reported even when there
    // is no target. The flag is cleared before the early return, so a skipped pass also wipes out
    // the success of the pass before it.
    Material* m = Find(material);
    lastDrawn = false;
    if (!m || !target || !GRenderPrimitives)
        return;
    lastDrawn = true;
    MaterialInput input;
    input.Textures[0] = t0;
    input.Textures[1] = t1;
    input.Textures[2] = t2;
    input.Textures[3] = t3;
    GRenderPrimitives->DrawFullScreenQuad(m, &input, target);
}

// Q3 is not tested because none of the effects here draws to it or reads it.
bool QuarterCopies() { return Q(0) && Q(1) && Q(2); }

// One pass drawn as the active view's frustum quad (its corners carry the
// view rays) into the target, from up to three input textures.
void FrustumPass(char const* material, Texture* target, Texture* t0, Texture* t1, Texture* t2 = nullptr)
{
    Material* m = Find(material);
    RenderDevice* dev = Device();
    Viewport* vp = ActiveViewport();
    lastDrawn = false;
    if (!m || !target || !dev || !vp || !GRenderPrimitives)
        return;
    lastDrawn = true;
    // DrawFrustumQuad takes no target, unlike DrawFullScreenQuad, so target and viewport must be
    // set here before the draw.
    dev->SetRenderTarget(0, target, 0);
    dev->SetViewport(0, 0, target->Width, target->Height, 0.0f, 1.0f);
    MaterialInput input;
    input.Textures[0] = t0;
    input.Textures[1] = t1;
    input.Textures[2] = t2;
    GRenderPrimitives->DrawFrustumQuad(m, vp, &input);
}

// Steps 1 and 2 of depth of field: the source a quarter of its size in Q0,
// blurred through Q1 into Q2 with the source's size setting the offsets.
void QuarterBlurOfSource(FPostProcess& post, Texture* source)
{
    PS(1, float(source->Width), float(source->Height), 0, 0);
    Pass("box_x4", Q(0), source);
    // SetGauss must come before the upload, which reads the weights it stores. Here weight 0 is
    // about 0.143 and weight 6 about 0.019.
    post.SetGauss(1.075f, 3.0f);
    post.UploadGaussWeights(7);
    post.SetBlurOffsetsX(float(source->Width), 7);
    Pass("gauss_ss1", Q(1), Q(0));
    post.SetGauss(1.075f, 3.0f);
    post.UploadGaussWeights(7);
    post.SetBlurOffsetsY(float(source->Height), 7);
    Pass("gauss_ss2", Q(2), Q(1));
}
} // namespace

void FPostProcess::DepthOfField(float const p[6], float amount, Texture* source, Texture* target)
{
    DeferredRender* d = Deferred();
    if (!d || !source || !target || !QuarterCopies() || !d->scratchTarget || !d->depthTarget)
        return;
    // 1, 2: the source a quarter of its size, blurred into Q2.
    QuarterBlurOfSource(*this, source);
    // 3: the circle of confusion beside the sharp frame.
    PS(0, p[0], p[1], p[2], p[3]);
    // Must follow QuarterBlurOfSource, which writes the same register c1. The blur width goes in
    // halved: a p[4] of 8 arrives as 4.
    PS(1, float(source->Width), float(source->Height), p[4] * 0.5f, p[5]);
    PS(2, amount, 0, 0, 0);
    FrustumPass("coc_fx", d->scratchTarget, source, d->depthTarget);
    // 4: sharp and blurred mixed by it.
    Pass("dof_fx", target, d->scratchTarget, Q(2));
}

// The same chain as DepthOfField, with a second parameter set for the weapon and a mask as third
// texture of the circle-of-confusion pass.
void FPostProcess::DepthOfFieldWeapon(float const p[6], float amount, float const w[6], float weaponAmount,
                                      Texture* source, Texture* target, Texture* weaponMask)
{
    DeferredRender* d = Deferred();
    if (!d || !source || !target || !QuarterCopies() || !d->scratchTarget || !d->depthTarget || !weaponMask)
        return;
    QuarterBlurOfSource(*this, source);
    PS(0, p[0], p[1], p[2], p[3]);
    PS(1, float(source->Width), float(source->Height), p[4] * 0.5f, p[5]);
    PS(3, w[0], w[1], w[2], w[3]);
    // The weapon's values are split: w[0..3] fill c3, while w[4], halved, and w[5] share c2 with
    // the two amounts.
    PS(2, amount, weaponAmount, w[4] * 0.5f, w[5]);
    // Half a texel of each texture, as the mask may differ in size from the depth target. For a
    // 1280 x 720 depth target this is about 0.00039 and 0.00069.
    PS(9, 0.5f / float(d->depthTarget->Width), 0.5f / float(d->depthTarget->Height), 0.5f / float(weaponMask->Width),
       0.5f / float(weaponMask->Height));
    FrustumPass("coc_ws_fx", d->scratchTarget, source, d->depthTarget, weaponMask);
    Pass("dof_fx", target, d->scratchTarget, Q(2));
}

// Takes Q2 as input without filling it, so Q2 must already hold the frame. DepthOfField,
// DepthOfFieldWeapon and Glow overwrite Q2; run after one of them, this blurs their result
// instead.
void FPostProcess::SimpleDepthOfField(float a, float b, float c, float dd, Texture* source, Texture* target)
{
    DeferredRender* d = Deferred();
    if (!d || !source || !target || !QuarterCopies() || !d->depthTarget)
        return;
    // Q2 holds the quarter-size frame of the final pass; blurred once more.
    SetGauss(1.075f, 3.0f);
    UploadGaussWeights(7);
    // The offsets follow the copy's own size, not the source's as in QuarterBlurOfSource, so a
    // step is 1.25 texels of the copy and the blur is wider.
    SetBlurOffsetsX(float(Q(2)->Width), 7);
    Pass("gauss_ss1", Q(1), Q(2));
    SetGauss(1.075f, 3.0f);
    UploadGaussWeights(7);
    SetBlurOffsetsY(float(Q(1)->Height), 7);
    Pass("gauss_ss2", Q(2), Q(1));
    // The order changes on the way: the first argument ends up in w.
    PS(0, b, c, dd, a);
    PS(1, float(source->Width), float(source->Height), 0, 0);
    // Depth goes straight into the mixing pass, so neither the scratch target nor a frustum quad
    // is needed.
    Pass("dof_fx_nopoisson_coc", target, source, Q(2), d->depthTarget);
}

void FPostProcess::Glow(float threshold, float strength, float const params[4], Texture* source, Texture* target)
{
    if (!source || !target || !QuarterCopies())
        return;
    PS(0, threshold, 0, 0, 0);
    Pass("bright_pass_glow", Q(0), source);
    SetGauss(1.075f, 4.0f);
    // One upload serves both blur passes, since the offsets set between them go to vertex
    // registers.
    UploadGaussWeights(7);
    SetBlurOffsetsX(float(source->Width), 7);
    Pass("gauss_ss1", Q(1), Q(0));
    SetBlurOffsetsY(float(source->Height), 7);
    Pass("gauss_ss2", Q(2), Q(1));
    // Reuses c0, which held the threshold, so it must stay after the bright pass.
    PS(0, strength, 0, 0, 0);
    PS(1, params[0], params[1], params[2], params[3]);
    Pass("compose_pass_glow", target, source, Q(2));
}

float FPostProcess::BoxBlurAmplitude(float s, float a)
{
    // Exactly 0 selects the derived value; another amplitude passes unchanged. Sigma 20 gives
    // max(4, 1.5) + 1 = 5, sigma 5 gives max(0.25, 1.5) + 1 = 2.5.
    return a == 0.0f ? std::max(s * s * 0.01f, 1.5f) + 1.0f : a;
}

// Blurs at full size, along x into the scratch target and then along y into the target, without
// touching Q0..Q2. The extra texture goes to slot 3, so slots 1 and 2 stay null.
void FPostProcess::BoxBlur(float s, float a, Texture* source, Texture* target, Texture* extra)
{
    DeferredRender* d = Deferred();
    if (!d || !source || !target || !d->scratchTarget)
        return;
    a = BoxBlurAmplitude(s, a);
    SetGauss(a, s);
    UploadGaussWeights(7);
    SetBlurOffsetsX(float(source->Width), 7);
    Pass("gauss_fx", d->scratchTarget, source);
    SetGauss(a, s);
    UploadGaussWeights(7);
    SetBlurOffsetsY(float(source->Height), 7);
    Pass("hit_fx", target, d->scratchTarget, nullptr, nullptr, extra);
}

float FPostProcess::RadialStrength(float strength, float distance)
{
    // A hard step, not a blend: strength 1 becomes 0.2 at distance 2.9 and stays 1 at exactly 3.
    return distance < 3.0f ? strength * 0.2f : strength;
}

void FPostProcess::RadialBlur(float strength, Matrix const& m, Texture* source, Texture* target,
                              Vector const& centre)
{
    if (!source || !target)
        return;
    Viewport* vp = ActiveViewport();
    // Without an active view the distance is made huge, which selects the full strength.
    const float distance = vp ? (vp->EyePosition - centre).Length() : 1e9f;
    const float in[4] = {centre.x, centre.y, centre.z, 1.0f};
    float out[4] = {};
    // Multiplies the centre as a row vector by m, giving its clip-space position.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c] += in[r] * m.m[r][c];
    // Avoids a division by zero when w is 0. Otherwise x = 2 with w = 4 becomes 0.5 in c10.
    const float w = out[3] != 0.0f ? out[3] : 1.0f;
    PSMatrix(0, m);
    PS(10, out[0] / w, out[1] / w, out[2] / w, RadialStrength(strength, distance));
    Pass("radial_blur", target, source);
}

float FPostProcess::MotionBlurRateFactor(int fps)
{
    // The factor is 1 at 45 frames per second, about 0.67 at 30, 0.25 from 11 down and 2 from 90
    // up. Motion between two frames shrinks as the rate rises, and the factor makes up for that
    // within these limits.
    return std::clamp(float(fps) * 0.022222223f, 0.25f, 2.0f);
}

int FPostProcess::MotionBlur(float strength, float samples, float farDistance, Matrix const& a, Matrix const& b,
                             Texture* source, Texture* target)
{
    InputSystem* input = GEngine ? GEngine->input : nullptr;
    const Vector delta = input ? input->GetMouseDelta() : Vector(0, 0, 0);
    // Compares the squared length, so small movements count as still too: a delta of (2, 1, 0)
    // gives 5 and draws nothing, (2, 2, 0) gives 8 and draws.
    if (delta.x * delta.x + delta.y * delta.y + delta.z * delta.z <= 5.0f)
        return 0;
    RenderDevice* dev = Device();
    DeferredRender* d = Deferred();
    Viewport* vp = ActiveViewport();
    Material* m = Find("mblur7");
    if (!dev || !d || !vp || !m || !source || !d->depthTarget || !GRenderPrimitives)
        return 0;
    if (target)
    {
        dev->SetRenderTarget(0, target, 0);
        dev->SetViewport(0, 0, target->Width, target->Height, 0.0f, 1.0f);
    }
    else
    {
        // A null target means the back buffer, whose size has to be asked for because there is no
        // texture to read it from.
        dev->RestoreDefaultRenderTarget();
        int w = 0, h = 0;
        dev->GetBackBufferSize(&w, &h);
        dev->SetViewport(0, 0, w, h, 0.0f, 1.0f);
    }
    strength *= MotionBlurRateFactor(GEngine ? GEngine->framesPerSecond : 0);
    // With row vectors, the product first takes a view-space position back to world space and then
    // applies a or b. The shader thus gets both transforms for the same point, in c0..c3 and
    // c4..c7.
    const Matrix inverseView = vp->ViewMatrix.Inverse();
    PSMatrix(0, inverseView * a);
    PSMatrix(4, inverseView * b);
    PS(9, strength, samples, farDistance, 0);
    MaterialInput input2;
    input2.Textures[0] = source;
    input2.Textures[1] = d->depthTarget;
    GRenderPrimitives->DrawFrustumQuad(m, vp, &input2);
    // This draw bypasses Pass and FrustumPass, so the flag is set by hand.
    lastDrawn = true;
    return 1;
}

void FPostProcess::Colorize(uint32_t color, float amount1, Texture* colorTexture, float amount2, Texture* source,
                            Texture* target)
{
    // Red, green and blue come from bits 16, 8 and 0, and the top byte is ignored: 0xFF8000 gives
    // (1, 0.502, 0).
    PS(11, float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f, float(color & 0xFF) / 255.0f,
       amount1);
    PS(0, amount2, 0, 0, 0);
    Pass("colorize_fx", target, source, nullptr, nullptr, colorTexture);
}

void FPostProcess::ChangeSaturation(float amount, Texture* source, Texture* target)
{
    // Reads only the source: the target being written is never sampled.
    PS(0, amount, 0, 0, 0);
    Pass("chsat_fx", target, source);
}

void FPostProcess::Sepia(float amount, Texture* tone, Texture* source, Texture* target)
{
    if (!tone)
    {
        static bool logged = false;
        if (!logged)
            GLog.Print("WARNING: the sepia pass has no tone texture and is skipped\n");
        logged = true;
        return;
    }
    PS(0, amount, 0, 0, 0);
    Pass("sepia", target, source, nullptr, nullptr, tone);
}

void FPostProcess::Vignette(float amount, Texture* source, Texture* target)
{
    PS(0, amount, 0, 0, 0);
    Pass("vignette", target, source);
}

void FPostProcess::FilmGrain(float const v[4], Texture* source, Texture* target)
{
    // Colorize writes c11 as well, so the values are uploaded again for each draw.
    PS(11, v[0], v[1], v[2], v[3]);
    Pass("filmgrain_fx", target, source);
}

// Call this before an effect and EffectDrawn after it. Effects that return early on a missing
// input leave the flag untouched, so without the reset the answer would belong to an earlier
// effect. The flag is shared by all post-process objects.
void FPostProcess::BeginEffect() { lastDrawn = false; }
bool FPostProcess::EffectDrawn() { return lastDrawn; }
