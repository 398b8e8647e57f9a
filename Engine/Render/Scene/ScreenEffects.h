// The parameters and timing of a view's full-screen effects, as the R3D
// script functions leave them for View::UpdatePP and View::RenderPP. The
// on/off switches are the graphics device's feature flags; the motion
// blur's strength, sample count and matrices and the fade's presented
// colour stay in the view itself.
#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"
#include "Render/Scene/PostProcessStack.h"

class Texture;

struct ScreenEffects
{
    // Motion blur: the end time on the tick clock (0 = until switched off).
    double motionBlurEnd = 0.0;

    PostProcessStack dof;
    // The weapon near clamp: q1..q6 and its envelope.
    float weaponDOF[6] = {20.0f, 2.0f, 5.0f, 512.0f, 1.0f, 1.0f};
    PostProcessEnvelope weaponDOFEnvelope;

    float simpleDOF[3] = {0.0f, 50.0f, 1.0f};
    PostProcessEnvelope simpleDOFEnvelope;

    float radialStrength = 0.25f;
    Vector radialCentre{0, 0, 0};
    PostProcessEnvelope radialEnvelope;

    float boxSize[2] = {4.0f, 0.0f};
    Texture* boxTexture = nullptr;
    PostProcessEnvelope boxEnvelope;

    float filmGrain[3] = {8.0f, 12.0f, 0.03f};

    float saturation = 0.5f;
    PostProcessEnvelope saturationEnvelope;

    float sepiaAmount = 1.0f;
    Texture* sepiaTexture = nullptr;
    PostProcessEnvelope sepiaEnvelope;

    float vignetteAmount = 1.0f;
    PostProcessEnvelope vignetteEnvelope;

    float glow[2] = {0.25f, 1.0f};
    float glowColor[4] = {1.0f, 1.0f, 1.0f, 0.003921569f};
    PostProcessEnvelope glowEnvelope;

    uint32_t colorizeColor = 0xFFFFFFFFu;
    float colorizeAmount = 1.0f;
    Texture* colorizeTexture = nullptr;
    float colorizeTextureWeight = 1.0f;
    PostProcessEnvelope colorizeEnvelope;

    // The fade: from the start colour to the target over the duration;
    // elapsed -1 while not fading.
    uint32_t fadeStart = 0xFFFFFFFFu;
    uint32_t fadeTarget = 0xFFFFFFFFu;
    uint32_t fadeCurrent = 0xFFFFFFFFu;
    float fadeDuration = 0.0f;
    float fadeElapsed = -1.0f;

    // Starts a fade towards the colour (ARGB) over the duration.
    void StartFade(uint32_t target, float duration)
    {
        fadeTarget = target;
        fadeDuration = duration > 0.0f ? duration : 0.0f;
        fadeElapsed = 0.0f;
    }
    // Advances the fade by dt (UpdatePP's last step).
    void UpdateFade(float dt);
    // What the present step modulates the frame with.
    uint32_t FadeColor() const { return fadeElapsed >= 0.0f && fadeDuration > 0.0f ? fadeCurrent : fadeStart; }
};
