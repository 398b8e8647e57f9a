// State descriptions of the second render device. Blending, depth-stencil,
// rasterizer and sampler settings are kept as whole descriptions (plain
// records compared byte for byte); the device caches one state object per
// distinct description and applies it to OpenGL when it is bound.
//
// The functions here turn the engine's records (RenderStateBlock,
// TextureStage) into descriptions. "Prepared" descriptions are the ones made
// ahead of time for material passes (RebuildStateObjects), "unprepared" the
// ones SetRenderState builds for a block it was not told about; the two
// differ in depth clipping, two-sided stencil, how the colour-write mask
// combines and the modulate2x blend.
#pragma once

#include <cstdint>

#include "Render/Device/RenderDevice.h"

namespace Lumen10
{

enum class Blend : uint8_t
{
    Zero,
    One,
    SrcColor,
    InvSrcColor,
    SrcAlpha,
    InvSrcAlpha,
    DestAlpha,
    InvDestAlpha,
    DestColor,
    InvDestColor,
};

enum class BlendOp : uint8_t
{
    Add,
    Subtract,    // source - destination
    RevSubtract, // destination - source
};

// Compare functions: the engine's compare code c is Compare(c + 1).
enum class Compare : uint8_t
{
    None,
    Never,
    Less,
    Equal,
    LessEqual,
    Greater,
    NotEqual,
    GreaterEqual,
    Always,
};

// Stencil operations: the engine's code s is StencilOp(s + 1).
enum class StencilOp : uint8_t
{
    None,
    Keep,
    Zero,
    Replace,
    IncrSat,
    DecrSat,
    Invert,
    Incr,
    Decr,
};

enum class FillMode : uint8_t
{
    Wireframe,
    Solid,
};

// Which faces are culled; front faces are counter-clockwise on screen.
enum class CullMode : uint8_t
{
    None,
    Front,
    Back,
};

enum : uint8_t
{
    WriteRed = 1,
    WriteGreen = 2,
    WriteBlue = 4,
    WriteAlpha = 8,
    WriteAll = 15,
};

struct BlendDescription
{
    uint8_t AlphaToCoverage = 0;
    uint8_t BlendEnable[8] = {};
    Blend SrcBlend = Blend::One;
    Blend DestBlend = Blend::Zero;
    BlendOp Op = BlendOp::Add;
    Blend SrcBlendAlpha = Blend::One;
    Blend DestBlendAlpha = Blend::Zero;
    BlendOp OpAlpha = BlendOp::Add;
    uint8_t WriteMask[8] = {WriteAll, WriteAll, WriteAll, WriteAll, WriteAll, WriteAll, WriteAll, WriteAll};

    bool operator==(BlendDescription const&) const = default;
};

struct StencilFace
{
    StencilOp FailOp = StencilOp::Keep;
    StencilOp DepthFailOp = StencilOp::Keep;
    StencilOp PassOp = StencilOp::Keep;
    Compare Func = Compare::Always;

    bool operator==(StencilFace const&) const = default;
};

struct DepthStencilDescription
{
    uint8_t DepthEnable = 1;
    uint8_t DepthWrite = 1;
    Compare DepthFunc = Compare::Less;
    uint8_t StencilEnable = 0;
    uint8_t StencilReadMask = 0xFF;
    uint8_t StencilWriteMask = 0xFF;
    StencilFace Front;
    StencilFace Back;

    bool operator==(DepthStencilDescription const&) const = default;
};

struct RasterizerDescription
{
    FillMode Fill = FillMode::Solid;
    CullMode Cull = CullMode::Back;
    uint8_t FrontCounterClockwise = 0;
    int32_t DepthBias = 0;          // in units of 0.001
    float DepthBiasClamp = 0.0f;
    float SlopeScaledDepthBias = 0.0f;
    uint8_t DepthClip = 1;
    uint8_t Scissor = 0;
    uint8_t Multisample = 0;
    uint8_t AntialiasedLines = 0;

    bool operator==(RasterizerDescription const&) const = default;
};

enum class Filter : uint8_t
{
    MinMagMipPoint,
    MinMagLinearMipPoint,
    MinMagMipLinear,
    Anisotropic,
    ComparisonMinMagLinearMipPoint,
};

enum class Address : uint8_t
{
    Wrap,
    Mirror,
    Clamp,
    Border,
};

struct SamplerDescription
{
    Filter Filtering = Filter::MinMagMipLinear;
    Address AddressU = Address::Clamp;
    Address AddressV = Address::Clamp;
    Address AddressW = Address::Clamp;
    float MipLodBias = 0.0f;
    uint32_t MaxAnisotropy = 1;
    Compare Comparison = Compare::Never;
    float BorderColor[4] = {};
    float MinLod = 0.0f;
    float MaxLod = 3.402823466e+38f;

    bool operator==(SamplerDescription const&) const = default;
};

// The defaults RebuildStateObjects starts every pass from: solid, cull back,
// no bias; depth test and write with less-or-equal, stencil off with masks
// 0xFF and keep/always faces; blending off, one/zero/add, write mask of target
// 0 none and of the others all channels.
void ResetPreparedDescriptions(RasterizerDescription& raster, DepthStencilDescription& depth,
                               BlendDescription& blend);

// Fills the three descriptions from a block. Prepared: depth clipping on,
// stencil on both faces for cull none, target 0's write mask exactly the
// block's bits, targets 1..7 reset. Unprepared: depth clipping off, cull
// swapped while cullInvert is set, no stencil faces for cull none, the
// block's write bits OR-ed into the mask already there, targets 1..7 kept.
// The depth-bias fields are not touched. False when the blend code is
// unknown (the factors are left as they were).
bool DeriveFromBlock(RenderStateBlock const& block, bool prepared, bool cullInvert, RasterizerDescription& raster,
                     DepthStencilDescription& depth, BlendDescription& blend);

// The sampler of a stage; comparisonSampler gives the shadow-map comparison
// sampler used by the directional-light materials on unit 4.
SamplerDescription DeriveSampler(TextureStage const& stage);
SamplerDescription ComparisonSampler();

// The constant bias as stored in a rasterizer description: thousandths,
// truncated, so that equal biases give equal descriptions.
int32_t DepthBiasUnits(float bias);

} // namespace Lumen10
