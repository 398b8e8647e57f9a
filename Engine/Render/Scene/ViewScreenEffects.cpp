// The view's screen effects: the per-frame update of their envelopes and
// the fade, and the fixed order in which they run over the deferred
// renderer's frame before it is presented.
#include "Render/Scene/View.h"

#include <algorithm>
#include <cmath>

#include "Input/InputSystem.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Deferred/PostProcess.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

double TickClock() { return GEngine ? GEngine->driver.GetTickCount() : 0.0; }

// Takes the byte at the given bit offset as 0 to 1: in 0xFF804020 a shift of 16 picks 0x80, and
// 128 / 255 is about 0.502.
float Unit(uint32_t c, int shift) { return float((c >> shift) & 0xFFu) / 255.0f; }
} // namespace

// Moves the fade one step, blending from fadeStart to fadeTarget over fadeDuration. A negative
// fadeElapsed means that no fade is running, and fadeCurrent then keeps its last value.
void ScreenEffects::UpdateFade(float dt)
{
    if (!(fadeElapsed >= 0.0f && fadeDuration > 0.0f))
        return;
    float t;
    const uint32_t from = fadeStart;
    // The test is strict and t is taken before dt is added, so the first step shows the start
    // colour. With a duration of 2 and a dt of 0.5, t runs 0, 0.25, 0.5, 0.75, 1, and the sixth
    // call ends the fade.
    if (fadeElapsed > fadeDuration)
    {
        t = 1.0f;
        // The reached colour becomes the new start, which RenderPP also reads when it blends the
        // colorize colour.
        fadeStart = fadeTarget;
        fadeElapsed = -1.0f;
    }
    else
    {
        t = fadeElapsed / fadeDuration;
        fadeElapsed += dt;
    }
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float a = Unit(from, shift), b = Unit(fadeTarget, shift);
        out |= uint32_t(uint8_t((a + (b - a) * t) * 255.0f)) << shift;
    }
    fadeCurrent = out;
}

// Ages the running effects and clears the switch bit of those that have ended, which is how
// RenderPP learns to skip them. Without a graphics device nothing advances, the fade included.
void View::UpdatePP(float dt)
{
    GraphicsDevice* g = Graphics();
    if (!g)
        return;
    uint32_t& sw = g->RenderSwitches;
    ScreenEffects& e = effects;
    // 1. Motion blur with an end time.
    if (e.motionBlurEnd != 0.0 && TickClock() > e.motionBlurEnd)
    {
        sw &= ~uint32_t(GraphicsDevice::SwitchMotionBlur);
        // An end of 0 stands for no end time. Resetting it keeps a later blur started without an
        // end from being cut off by the old one.
        e.motionBlurEnd = 0.0;
    }
    // The bit is tested first, so the envelope of an effect that is switched off does not advance.
    // An Update that returns false ends the effect.
    auto step = [&](uint32_t bit, PostProcessEnvelope& env) {
        if ((sw & bit) && !env.Update(dt))
            sw &= ~bit;
    };
    // 2 to 4.
    step(GraphicsDevice::SwitchRadialBlur, e.radialEnvelope);
    step(GraphicsDevice::SwitchBoxBlur, e.boxEnvelope);
    step(GraphicsDevice::SwitchColorize, e.colorizeEnvelope);
    step(GraphicsDevice::SwitchSaturation, e.saturationEnvelope);
    step(GraphicsDevice::SwitchGlow, e.glowEnvelope);
    step(GraphicsDevice::SwitchWeaponDOF, e.weaponDOFEnvelope);
    step(GraphicsDevice::SwitchSimpleDOF, e.simpleDOFEnvelope);
    // The depth-of-field stack has no switch bit here. RenderPP goes by its count, so it is
    // updated unconditionally.
    e.dof.Update(dt);
    step(GraphicsDevice::SwitchSepia, e.sepiaEnvelope);
    step(GraphicsDevice::SwitchVignette, e.vignetteEnvelope);
    // 5. The fade.
    e.UpdateFade(dt);
}

// Hands the device's and the world's settings to the final pass. With no world the antialias level
// and the toon flag are still set, while the bloom and HDR values stay as last written.
void View::ApplyFinalPassSettings()
{
    GraphicsDevice* g = Graphics();
    DeferredRender* d = g ? g->deferred : nullptr;
    if (!d)
        return;
    d->antialiasLevel = g->MultisampleCount;
    d->toon = (g->RenderSwitches & GraphicsDevice::SwitchToon) != 0;
    if (!world)
        return;
    WorldRenderSettings const& s = world->settings;
    FPostProcess::BloomValue1 = s.bloom[0];
    FPostProcess::BloomValue2 = s.bloom[1];
    d->bloomValue3 = s.bloomInt;
    FPostProcess::BloomValue4 = s.bloomLast;
    for (int i = 0; i < 4; ++i)
        FPostProcess::HDRValues[i] = s.hdr[i];
}

// Must run before RenderPP overwrites MotionBlurMatrix[0], which here still holds the matrix of
// the last blurred frame. The older matrix takes it over when the squared mouse movement exceeds
// 5: a delta of (2, 2, 0) gives 8 and copies, (2, 1, 0) gives 5 and does not.
void View::UpdateMBlurMatrices()
{
    InputSystem* input = GEngine ? GEngine->input : nullptr;
    const Vector d = input ? input->GetMouseDelta() : Vector(0, 0, 0);
    if (d.x * d.x + d.y * d.y + d.z * d.z > 5.0f)
        MotionBlurMatrix[1] = MotionBlurMatrix[0];
}

// Chains the enabled effects between two of the renderer's targets, so that an effect reads the
// result of the one before, and presents whichever target holds the last result. It draws nothing
// until the world has been drawn.
void View::RenderPP(float)
{
    GraphicsDevice* g = Graphics();
    DeferredRender* deferred = g ? g->deferred : nullptr;
    RenderDevice* device = g ? g->device : nullptr;
    if (!worldDrawn || !deferred || !device)
        return;
    const uint32_t sw = g->RenderSwitches;
    ScreenEffects& e = effects;
    // 1. Super-fast mode: the world pass stopped after the geometry; its
    // colours are shown as they are, unmodulated.
    if (sw & GraphicsDevice::SwitchSuperFast)
    {
        device->RestoreDefaultTargets();
        FadeColor = 0xFFFFFFFFu;
        deferred->Present(deferred->diffuseTarget, FadeColor, &MainViewport);
        return;
    }
    // The picture starts in the specular target. The diffuse target serves as scratch and loses
    // its contents to the first effect that draws.
    Texture* image = deferred->specularTarget;
    Texture* free = deferred->diffuseTarget;
    FPostProcess* pp = postProcess;
    // Runs one effect into the free buffer; the two exchange when it drew.
    auto run = [&](auto&& effect) {
        FPostProcess::BeginEffect();
        effect(image, free);
        // An effect that reports no drawing leaves image in place, so the next one reads the same
        // input and not an unwritten buffer.
        if (FPostProcess::EffectDrawn())
            std::swap(image, free);
    };
    const bool demon = world && world->demonFX;
    if (pp && image && free)
    {
        // 2. Motion blur.
        if ((sw & GraphicsDevice::SwitchMotionBlur) || demon)
        {
            UpdateMBlurMatrices();
            MotionBlurMatrix[0] = MainViewport.ViewMatrix * MainViewport.ProjectionMatrix;
            const float far = world ? world->FarClipDistance : MainViewport.FarPlane;
            run([&](Texture* s, Texture* t) {
                pp->MotionBlur(MotionBlurStrength, MotionBlurParam, far, MotionBlurMatrix[0], MotionBlurMatrix[1], s,
                               t);
            });
        }
        // 3. Depth of field from the stack's top one or two entries.
        if (e.dof.Count() > 0)
        {
            float A[4], B[2], w;
            PostProcessEntry* top = e.dof.GetAt(e.dof.Count() - 1);
            // Splits an entry's six values into two groups, in the order 0, 2, 3, 4 and 1, 5. The
            // weapon's values in wq below follow that same order.
            auto a = [](PostProcessEntry const* p, float out[4], float outB[2]) {
                out[0] = p->p[0], out[1] = p->p[2], out[2] = p->p[3], out[3] = p->p[4];
                outB[0] = p->p[1], outB[1] = p->p[5];
            };
            a(top, A, B);
            w = top->envelope.weight;
            // The top entry is mixed over the one under it. With w = 0.25 and u = 1, a top value
            // of 8 and a lower one of 4 give 2 + 3 = 5.
            if (e.dof.Count() >= 2)
            {
                PostProcessEntry* under = e.dof.GetAt(e.dof.Count() - 2);
                float A2[4], B2[2];
                a(under, A2, B2);
                const float u = under->envelope.weight;
                for (int i = 0; i < 4; ++i)
                    A[i] = A[i] * w + A2[i] * (1.0f - w) * u;
                for (int i = 0; i < 2; ++i)
                    B[i] = B[i] * w + B2[i] * (1.0f - w) * u;
                // The weights are already part of the mixed values, so the effect itself runs at
                // full strength.
                w = 1.0f;
            }
            const float p[6] = {A[0], A[1], A[2], A[3], B[0], B[1]};
            if (sw & GraphicsDevice::SwitchWeaponDOF)
            {
                const float* q = e.weaponDOF;
                const float wq[6] = {q[0], q[2], q[3], q[4], q[1], q[5]};
                run([&](Texture* s, Texture* t) {
                    pp->DepthOfFieldWeapon(p, w, wq, e.weaponDOFEnvelope.weight, s, t, deferred->weaponMaskTarget);
                });
            }
            else
                run([&](Texture* s, Texture* t) { pp->DepthOfField(p, w, s, t); });
        }
        // 4. Simple depth of field.
        if (sw & GraphicsDevice::SwitchSimpleDOF)
            run([&](Texture* s, Texture* t) {
                pp->SimpleDepthOfField(e.simpleDOF[0], e.simpleDOF[1], e.simpleDOF[2], e.simpleDOFEnvelope.weight, s,
                                       t);
            });
        // 5. Radial blur.
        if (sw & GraphicsDevice::SwitchRadialBlur)
            run([&](Texture* s, Texture* t) {
                pp->RadialBlur(e.radialEnvelope.weight * e.radialStrength, MainViewport.WorldToScreen, s, t,
                               e.radialCentre);
            });
        // 6. Box blur.
        if (sw & GraphicsDevice::SwitchBoxBlur)
        {
            // The scaled size is held at 1 or more while the weight is low: a size of 4 at weight
            // 0.1 would be 0.4 and becomes 1.
            const float wb = e.boxEnvelope.weight;
            run([&](Texture* s, Texture* t) {
                pp->BoxBlur(std::max(1.0f, e.boxSize[0] * wb), std::max(1.0f, e.boxSize[1] * wb), s, t,
                            e.boxTexture);
            });
        }
        // 7. Film grain.
        if (sw & GraphicsDevice::SwitchFilmGrain)
        {
            const float v[4] = {float(TickClock()), e.filmGrain[0], e.filmGrain[1], e.filmGrain[2]};
            run([&](Texture* s, Texture* t) { pp->FilmGrain(v, s, t); });
        }
        // 8 to 10. Saturation, sepia, vignette.
        if (sw & GraphicsDevice::SwitchSaturation)
            run([&](Texture* s, Texture* t) {
                pp->ChangeSaturation(e.saturationEnvelope.weight * e.saturation, s, t);
            });
        if (sw & GraphicsDevice::SwitchSepia)
            run([&](Texture* s, Texture* t) {
                pp->Sepia(e.sepiaEnvelope.weight * e.sepiaAmount, e.sepiaTexture, s, t);
            });
        if (sw & GraphicsDevice::SwitchVignette)
            run([&](Texture* s, Texture* t) { pp->Vignette(e.vignetteEnvelope.weight * e.vignetteAmount, s, t); });
        // 11. Glow.
        if (sw & GraphicsDevice::SwitchGlow)
            run([&](Texture* s, Texture* t) {
                pp->Glow(e.glow[0], e.glowEnvelope.weight * e.glow[1], e.glowColor, s, t);
            });
        // 12. Colorize, blended towards the fade's start colour by its weight.
        if (sw & GraphicsDevice::SwitchColorize)
        {
            // At weight 0 the colour is the fade's start colour and the amount is 1; at weight 1
            // both are the effect's own. An amount of 0.5 at weight 0.5 gives 0.25 + 0.5 = 0.75.
            const float wc = e.colorizeEnvelope.weight;
            uint32_t c = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8)
            {
                const float v = Unit(e.colorizeColor, shift) * wc + Unit(e.fadeStart, shift) * (1.0f - wc);
                c |= uint32_t(uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f)) << shift;
            }
            run([&](Texture* s, Texture* t) {
                pp->Colorize(c, e.colorizeAmount * wc + (1.0f - wc), e.colorizeTexture, e.colorizeTextureWeight * wc,
                             s, t);
            });
        }
    }
    // 13, 14. The image over the window, modulated by the fade colour.
    FadeColor = e.FadeColor();
    device->RestoreDefaultTargets();
    deferred->Present(image, FadeColor, &MainViewport);
}
