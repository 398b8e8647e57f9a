/*
 * Runs the blur, down-sampling and bloom steps of the frame as full-screen quads over the deferred
 * renderer's targets. A blur is set up through device state rather than arguments: Gaussian
 * weights go to pixel constants, sample offsets to vertex constants, and the draw follows. The
 * weights sit in the object and stay there between calls, so they are uploaded again before a blur
 * that needs them. Both bloom passes work in the quarter-size frame copies and leave their result
 * in copy 1, with copy 2 as scratch.
 */
#include "Render/Deferred/PostProcess.h"

#include <cmath>

#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "System/VyxSystem.h"

float FPostProcess::BloomValue1 = 0.25f;
// Amplitude of the bloom blur: at the initial 0 SetGauss makes all seven weights 0.
float FPostProcess::BloomValue2 = 0.0f;
float FPostProcess::BloomValue4 = 0.8f;
float FPostProcess::HDRValues[4] = {};

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

RenderDevice* Device()
{
    GraphicsDevice* g = Graphics();
    return g ? g->device : nullptr;
}

Material* Find(char const* name)
{
    GraphicsDevice* g = Graphics();
    return g && g->materials ? g->materials->LookupMaterial(name) : nullptr;
}

// The index is not checked and must be 0 to 3, the size of frameCopies. Null also stands for a
// missing engine, graphics device or deferred renderer, so callers test the result.
Texture* Q(int i)
{
    GraphicsDevice* g = Graphics();
    return g && g->deferred ? g->deferred->frameCopies[i] : nullptr;
}

void PS(int reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    if (RenderDevice* d = Device())
        d->SetPixelShaderConstantF(reg, v, 1);
}

// The loop starts at 1, so the register of the centre sample, regs[0], is not written. Sample i
// lies 1.25 · i texels out: with size 320, i = 2 gives 2.5 / 320 = 0.0078. A size of 0 or less
// returns before the division and leaves the earlier offsets in place.
void SetOffsets(float size, int count, bool y)
{
    RenderDevice* d = Device();
    if (!d || size <= 0.0f)
        return;
    static constexpr int regs[7] = {0, 11, 12, 13, 15, 16, 17};
    for (int i = 1; i < count && i < 7; ++i)
    {
        const float o = 1.25f * float(i) / size;
        const float v[4] = {y ? 0.0f : o, y ? o : 0.0f, 0.0f, 0.0f};
        d->SetVertexShaderConstantF(regs[i], v, 1);
    }
}
} // namespace

FPostProcess::FPostProcess()
{
    matrix.SetIdentity();
    // The weights of the stored amplitude and sigma.
    const float a = amplitude, s = sigma;
    // These values differ from the saved pair, so SetGauss does not take its early return and the
    // weights get filled.
    amplitude = sigma = -1.0f;
    SetGauss(a, s);
}

void FPostProcess::SetGauss(float a, float s)
{
    if (a == amplitude && s == sigma)
        return;
    amplitude = a;
    sigma = s;
    const float pi = 3.14159265358979f;
    for (int i = 0; i < 7; ++i)
        weights[i] = a * std::exp(-float(i * i) / (2.0f * s * s)) / std::sqrt(2.0f * pi * s * s);
}

// Rescales the weights so that the centre plus twice each side weight equals the current
// amplitude. For s = 1, count = 2 and amplitude 1, the raw 0.399 and 0.242 sum to 0.883 and become
// 0.452 and 0.274.
void FPostProcess::ComputeNormalizedGauss(float s, int count)
{
    const float pi = 3.14159265358979f;
    const int n = count < 0 ? 0 : count > 7 ? 7 : count;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        weights[i] = std::exp(-float(i * i) / (2.0f * s * s)) / (s * std::sqrt(2.0f * pi));
        // Side weights count twice because one weight serves the samples on both sides of the
        // centre.
        sum += i == 0 ? weights[i] : 2.0f * weights[i];
    }
    if (!(sum > 0.0f) || !std::isfinite(sum))
        return;
    for (int i = 0; i < n; ++i)
        weights[i] = weights[i] / sum * amplitude;
}

float FPostProcess::Gauss2D(float x, float y, float s)
{
    const float pi = 3.14159265358979f;
    return std::exp(-(x * x + y * y) / (2.0f * s * s)) / std::sqrt(2.0f * pi * s * s);
}

void FPostProcess::SetDown2Offsets(int first, float width, float height)
{
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            PS(first + 2 * i + j, (float(j) - 0.5f) / width, (float(i) - 0.5f) / height, 0, 0);
}

// Fills 16 registers from first, row by row, with offsets of -1.5, -0.5, 0.5 and 1.5 texels on
// each axis, centred on the pixel.
void FPostProcess::SetDown4Offsets(int first, float width, float height)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            PS(first + 4 * i + j, (float(j) - 1.5f) / width, (float(i) - 1.5f) / height, 0, 0);
}

void FPostProcess::BindMaterialByName(char const* name, MaterialInput const* input)
{
    Material* m = Find(name);
    if (!m)
        return;
    m->SetRenderState();
    m->SetTextures(input);
}

// Starts at pixel constant 0, so it overwrites whatever a pass put there before.
void FPostProcess::UploadGaussWeights(int count)
{
    for (int i = 0; i < count && i < 7; ++i)
        PS(i, weights[i], weights[i], weights[i], 1.0f);
}

void FPostProcess::SetBlurOffsetsX(float size, int count) { SetOffsets(size, count, false); }
void FPostProcess::SetBlurOffsetsY(float size, int count) { SetOffsets(size, count, true); }

// The second argument does not choose what is sampled, as the quad is drawn with no input. A null
// target means the back buffer at its full size.
void FPostProcess::DrawBlurQuad(Material* material, Texture* sizeTexture, Texture* target)
{
    RenderDevice* d = Device();
    if (!material || !d || !GRenderPrimitives)
        return;
    if (!target)
    {
        d->RestoreDefaultRenderTarget();
        int w = 0, h = 0;
        d->GetBackBufferSize(&w, &h);
        d->SetViewport(0, 0, w, h, 0.0f, 1.0f);
    }
    (void)sizeTexture; // no half-texel shift on either device (see RenderPrimitives)
    GRenderPrimitives->DrawFullScreenQuad(material, nullptr, target);
}

// The horizontal pass goes from t to u and the vertical one back, so the result replaces t and the
// old contents of u are lost.
void FPostProcess::SeparableBlur(Texture* t, Texture* u, float a, float s)
{
    if (!t || !u || !GRenderPrimitives)
        return;
    SetGauss(a, s);
    UploadGaussWeights(7);
    SetBlurOffsetsX(float(t->Width), 7);
    MaterialInput input;
    input.Textures[0] = t;
    GRenderPrimitives->DrawFullScreenQuad(Find("gauss_na1"), &input, u);
    SetBlurOffsetsY(float(t->Height), 7);
    input.Textures[0] = u;
    GRenderPrimitives->DrawFullScreenQuad(Find("gauss_na2"), &input, t);
}

void FPostProcess::DownsampleToQuarter(Texture* texture)
{
    if (!GRenderPrimitives || !Q(0))
        return;
    MaterialInput input;
    input.Textures[0] = texture;
    GRenderPrimitives->DrawFullScreenQuad(Find("down_x4"), &input, Q(0));
}

void FPostProcess::DownsampleToAO(Texture* texture)
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    DeferredRender* r = g ? g->deferred : nullptr;
    if (!GRenderPrimitives || !r || !r->aoTargets[0])
        return;
    MaterialInput input;
    input.Textures[0] = texture;
    GRenderPrimitives->DrawFullScreenQuad(Find("down_x4"), &input, r->aoTargets[0]);
}

void FPostProcess::BloomPass()
{
    if (!Q(0) || !Q(1) || !Q(2))
        return;
    // Constant 0 must be used by the bright pass draw before UploadGaussWeights replaces it with
    // the centre weight.
    PS(0, 0.3f, 0.6f, 0.11f, BloomValue1);
    DrawBlurQuad(Find("bright_pass"), Q(0), Q(1));
    SetGauss(BloomValue2, 4.0f);
    UploadGaussWeights(7);
    SetBlurOffsetsX(float(Q(1)->Width), 7);
    DrawBlurQuad(Find("gauss_fb1"), Q(1), Q(2));
    // Same pair as above, so SetGauss returns at once and the same weights are sent again.
    SetGauss(BloomValue2, 4.0f);
    UploadGaussWeights(7);
    SetBlurOffsetsY(float(Q(2)->Height), 7);
    DrawBlurQuad(Find("gauss_fb2"), Q(2), Q(1));
}

void FPostProcess::HDRBloomPass(Texture* adaptation)
{
    if (!Q(0) || !Q(1) || !Q(2) || !GRenderPrimitives)
        return;
    // With BloomValue4 at 0.8 the second component is 1.6.
    PS(0, HDRValues[0], 2.0f * BloomValue4, HDRValues[1], BloomValue1);
    MaterialInput input;
    input.Textures[0] = Q(0);
    input.Textures[1] = adaptation;
    GRenderPrimitives->DrawFullScreenQuad(Find("bright_pass_hdr"), &input, Q(1));
    SetGauss(BloomValue2, 4.0f);
    UploadGaussWeights(7);
    SetBlurOffsetsX(float(Q(1)->Width), 7);
    DrawBlurQuad(Find("gauss_fb1"), Q(1), Q(2));
    SetGauss(BloomValue2, 4.0f);
    UploadGaussWeights(7);
    SetBlurOffsetsY(float(Q(2)->Height), 7);
    DrawBlurQuad(Find("gauss_fb2"), Q(2), Q(1));
}
