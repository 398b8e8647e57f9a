// The post-process effect object every view owns: the Gaussian weights the
// blurs share and the full-screen passes of bloom. Each pass draws a
// full-screen quad with a named material through the render primitives.
//
// The passes work on the four quarter-size frame copies Q0..Q3 (the
// "fbtex".."fbtex3" texture sources).
#pragma once

#include "Core/Math/Matrix.h"

class Material;
class Texture;

class FPostProcess
{
public:
    FPostProcess();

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

    float amplitude = 1.0f;
    float sigma = 1.0f;
    float weights[7] = {};
    Matrix matrix;

    // The world's bloom values 1, 2 and 4 and its first two HDR values.
    static float BloomValue1, BloomValue2, BloomValue4;
    static float HDRValues[4];
};
