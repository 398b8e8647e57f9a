// The post-process effect object every view owns: the Gaussian weights the
// blurs share and the full-screen passes of bloom. Each pass draws a
// full-screen quad with a named material through the render primitives.
//
// The passes work on the four quarter-size frame copies Q0..Q3 (the
// "fbtex".."fbtex3" texture sources).
#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"

class Material;
class MaterialInput;
class Texture;
class Vector;

class FPostProcess
{
public:
    FPostProcess();

    // Weights of a symmetric kernel of 2 count - 1 taps: weight i =
    // exp(−i² / (2 s²)) / (s sqrt(2π)) for i below count (at most 7), scaled
    // so that the kernel sums to the stored amplitude (every weight but the
    // first is used on both sides). Not used by the passes.
    void ComputeNormalizedGauss(float sigma, int count);
    // exp(−(x² + y²) / (2 s²)) / sqrt(2π s²).
    static float Gauss2D(float x, float y, float sigma);
    // The sample offsets of a 2 x 2 and a 4 x 4 down-sampling, in PS
    // registers from first on: ((j − 0.5) / width, (i − 0.5) / height) for
    // i, j in 0..1, and ((j − 1.5) / width, (i − 1.5) / height) for i, j in
    // 0..3, row by row. Not used by the passes.
    static void SetDown2Offsets(int first, float width, float height);
    static void SetDown4Offsets(int first, float width, float height);
    // Applies the render state and textures of the named material with the
    // input; nothing for a name that is not known.
    static void BindMaterialByName(char const* name, MaterialInput const* input);

    // Stores amplitude and sigma and recomputes the seven weights
    // a · exp(−i² / (2 s²)) / sqrt(2π s²); nothing when both are unchanged.
    void SetGauss(float amplitude, float sigma);
    // PS c(i) = (weight i, weight i, weight i, 1) for i below count.
    void UploadGaussWeights(int count);
    // The six tap offsets (1.25 · i / size) along x or y, in VS c11, c12,
    // c13, c15, c16, c17.
    void SetBlurOffsetsX(float size, int count);
    void SetBlurOffsetsY(float size, int count);
    // Binds the target (the default render target when null) with a
    // viewport of its size and draws the material over it with no input.
    void DrawBlurQuad(Material* material, Texture* sizeTexture, Texture* target);
    // Blurs t in place through u.
    void SeparableBlur(Texture* t, Texture* u, float amplitude, float sigma);
    void DownsampleToQuarter(Texture* texture);
    // "down_x4" from the texture into the first ambient-occlusion target.
    void DownsampleToAO(Texture* texture);
    // Bright pass of Q0 into Q1, blurred through Q2 back into Q1.
    void BloomPass();
    void HDRBloomPass(Texture* adaptation);

    // The screen effects. Each reads the source and writes the target; a
    // missing material or target skips its pass (logged once).
    // Depth of field: p0..p3 focus, near, far and blur scale, p4 the blur
    // width, p5 the near-side scale; amount the effect's weight.
    void DepthOfField(float const p[6], float amount, Texture* source, Texture* target);
    void DepthOfFieldWeapon(float const p[6], float amount, float const w[6], float weaponAmount, Texture* source,
                            Texture* target, Texture* weaponMask);
    void SimpleDepthOfField(float a, float b, float c, float d, Texture* source, Texture* target);
    void Glow(float threshold, float strength, float const params[4], Texture* source, Texture* target);
    // Amplitude 0 stands for max(sigma² · 0.01, 1.5) + 1.
    static float BoxBlurAmplitude(float sigma, float amplitude);
    void BoxBlur(float sigma, float amplitude, Texture* source, Texture* target, Texture* extra);
    // A fifth of the strength when the camera is nearer than 3 units.
    static float RadialStrength(float strength, float cameraDistance);
    void RadialBlur(float strength, Matrix const& viewProjection, Texture* source, Texture* target,
                    Vector const& centre);
    // The frame-rate factor of the motion blur: fps / 45 within 0.25..2.
    static float MotionBlurRateFactor(int framesPerSecond);
    // 0 (and nothing drawn) while the mouse is still.
    int MotionBlur(float strength, float samples, float farDistance, Matrix const& current,
                   Matrix const& previous, Texture* source, Texture* target);
    void Colorize(uint32_t color, float amount1, Texture* colorTexture, float amount2, Texture* source,
                  Texture* target);
    void ChangeSaturation(float amount, Texture* source, Texture* target);
    void Sepia(float amount, Texture* tone, Texture* source, Texture* target);
    void Vignette(float amount, Texture* source, Texture* target);
    void FilmGrain(float const values[4], Texture* source, Texture* target);
    // Around one effect: whether its last pass drew into the target.
    static void BeginEffect();
    static bool EffectDrawn();

    float amplitude = 1.0f;
    float sigma = 1.0f;
    float weights[7] = {};
    Matrix matrix;

    // The world's bloom values 1, 2 and 4 and its first two HDR values.
    static float BloomValue1, BloomValue2, BloomValue4;
    static float HDRValues[4];
};
