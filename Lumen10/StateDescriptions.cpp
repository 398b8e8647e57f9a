/*
 * Converts the engine's compact render state and texture stage settings into rasterizer,
 * depth-stencil, blend and sampler descriptions. The reset function gives the first three a known
 * starting point, and the block conversion then overwrites them in one of two ways, chosen by its
 * prepared flag. Without that flag some blend fields build on what the description already holds,
 * so the order of reset and conversion matters there. Sampler and depth bias conversion depend on
 * their arguments alone.
 */
#include "Lumen10/StateDescriptions.h"

#include <cmath>

#include "Lumen10/Lumen10Log.h"

namespace Lumen10
{

namespace
{

// Codes 0 to 7 become Compare values 1 to 8; a larger code falls back to a test that always
// passes.
Compare ToCompare(uint8_t code)
{
    return code <= 7 ? static_cast<Compare>(code + 1) : Compare::Always;
}

// Same shift by one as ToCompare, but a code out of range leaves the stored stencil value as it
// is.
StencilOp ToStencilOp(uint8_t code)
{
    return code <= 7 ? static_cast<StencilOp>(code + 1) : StencilOp::Keep;
}

struct BlendFactors
{
    Blend src, dest;
    BlendOp op;
    Blend srcAlpha, destAlpha;
    BlendOp opAlpha;
};

} // namespace

void ResetPreparedDescriptions(RasterizerDescription& raster, DepthStencilDescription& depth,
                               BlendDescription& blend)
{
    raster = RasterizerDescription();
    raster.Fill = FillMode::Solid;
    raster.Cull = CullMode::Back;
    raster.DepthBias = 0;
    raster.DepthBiasClamp = 0.0f;
    raster.SlopeScaledDepthBias = 0.0f;

    depth = DepthStencilDescription();
    depth.DepthEnable = 1;
    depth.DepthWrite = 1;
    depth.DepthFunc = Compare::LessEqual;
    depth.StencilEnable = 0;
    depth.StencilReadMask = 0xFF;
    depth.StencilWriteMask = 0xFF;
    depth.Front = StencilFace();
    depth.Back = StencilFace();

    blend = BlendDescription();
    for (int i = 0; i < 8; ++i)
    {
        blend.BlendEnable[i] = 0;
        blend.WriteMask[i] = WriteAll;
    }
    // Target 0 starts with no channels, because DeriveFromBlock without prepared only adds bits to
    // this mask.
    blend.WriteMask[0] = 0;
}

// Returns false for an unknown blend code. By then the rasterizer, depth-stencil, blend enable and
// write mask fields have been updated, while the blend factors and operations still hold their
// earlier values.
bool DeriveFromBlock(RenderStateBlock const& block, bool prepared, bool cullInvert, RasterizerDescription& raster,
                     DepthStencilDescription& depth, BlendDescription& blend)
{
    // Rasterizer.
    raster.Fill = block.Fill == 1 ? FillMode::Wireframe : FillMode::Solid;
    CullMode cull = block.Cull == 1 ? CullMode::Front : block.Cull == 2 ? CullMode::Back : CullMode::None;
    // Must come before the stencil faces are chosen below, which go by the final cull mode. Cull
    // code 2 means Back; inverted it becomes Front, and the stencil operations then go to the back
    // face.
    if (!prepared && cullInvert && cull != CullMode::None)
        cull = cull == CullMode::Front ? CullMode::Back : CullMode::Front;
    raster.Cull = cull;
    raster.FrontCounterClockwise = 1;
    raster.Scissor = (block.Flags & StateScissorTest) ? 1 : 0;
    raster.Multisample = 0;
    raster.AntialiasedLines = 0;
    raster.DepthClip = prepared ? 1 : 0;

    // Depth-stencil.
    depth.DepthEnable = (block.Flags & StateDepthTest) ? 1 : 0;
    depth.DepthWrite = (block.Flags & StateDepthWrite) ? 1 : 0;
    depth.DepthFunc = Compare::LessEqual;
    depth.StencilEnable = (block.Flags & StateStencilTest) ? 1 : 0;
    depth.StencilReadMask = block.StencilMask;
    depth.StencilWriteMask = 0xFF;
    StencilFace drawn;
    drawn.FailOp = ToStencilOp(block.StencilFailOp);
    drawn.DepthFailOp = ToStencilOp(block.StencilZFailOp);
    drawn.PassOp = ToStencilOp(block.StencilPassOp);
    drawn.Func = ToCompare(block.StencilFunc);
    StencilFace keep;
    depth.Front = keep;
    depth.Back = keep;
    // The operations go to the side that survives culling; the other keeps the default face. When
    // nothing is culled, prepared gives both sides the same operations.
    if (cull == CullMode::Back)
        depth.Front = drawn;
    else if (cull == CullMode::Front)
        depth.Back = drawn;
    else if (prepared)
        depth.Front = depth.Back = drawn;

    // Blend.
    blend.AlphaToCoverage = 0;
    // Clears what an earlier conversion may have set on target 1 (blend code 11 below), so
    // prepared results don't depend on the previous block.
    if (prepared)
    {
        for (int i = 1; i < 8; ++i)
        {
            blend.BlendEnable[i] = 0;
            blend.WriteMask[i] = WriteAll;
        }
    }
    blend.BlendEnable[0] = block.Blend != BlendNone ? 1 : 0;
    uint8_t mask = 0;
    if (block.Flags & StateColorWrite)
        mask |= WriteRed | WriteGreen | WriteBlue;
    if (block.Flags & StateAlphaWrite)
        mask |= WriteAlpha;
    // Prepared replaces the mask. Otherwise bits accumulate over calls, and a channel once enabled
    // stays on until the mask is reset.
    blend.WriteMask[0] = prepared ? mask : static_cast<uint8_t>(blend.WriteMask[0] | mask);

    using B = Blend;
    using O = BlendOp;
    BlendFactors f{};
    switch (block.Blend)
    {
    case 0: f = {B::One, B::Zero, O::Add, B::One, B::Zero, O::Add}; break;
    case 1: f = {B::SrcAlpha, B::One, O::Add, B::SrcAlpha, B::One, O::Add}; break;
    case 2: f = {B::One, B::One, O::Add, B::One, B::One, O::Add}; break;
    case 3: f = {B::DestColor, B::Zero, O::Add, B::DestAlpha, B::Zero, O::Add}; break;
    // Multiplies the target by the source colour and keeps the target's alpha: 0.5 drawn over 0.8
    // gives 0.4.
    case 4:
        f = {B::Zero, B::SrcColor, O::Add, B::Zero, B::One, O::Add};
        // Nothing on this path turns target 1 off again; that takes a reset or a prepared
        // conversion.
        if (!prepared)
        {
            blend.BlendEnable[1] = 1;
            blend.WriteMask[1] = WriteRed | WriteGreen | WriteBlue;
        }
        break;
    case 5: f = {B::SrcAlpha, B::InvSrcAlpha, O::Add, B::SrcAlpha, B::InvSrcAlpha, O::Add}; break;
    case 6: f = {B::Zero, B::InvSrcColor, O::Add, B::Zero, B::InvSrcAlpha, O::Add}; break;
    case 7: f = {B::One, B::One, O::Subtract, B::One, B::One, O::Add}; break;
    case 8: f = {B::One, B::One, O::RevSubtract, B::One, B::One, O::RevSubtract}; break;
    case 9: f = {B::DestAlpha, B::InvDestAlpha, O::Add, B::DestAlpha, B::InvDestAlpha, O::Add}; break;
    case 10: f = {B::DestAlpha, B::One, O::Add, B::DestAlpha, B::One, O::Add}; break;
    // The flag selects between two effects. Prepared multiplies as code 4 does and also enables
    // target 1; otherwise the result is 2 x source x target, so a source of 0.5 leaves the target
    // unchanged.
    case 11:
        if (prepared)
        {
            f = {B::Zero, B::SrcColor, O::Add, B::Zero, B::One, O::Add};
            blend.BlendEnable[1] = 1;
            blend.WriteMask[1] = WriteRed | WriteGreen | WriteBlue;
        }
        else
            f = {B::DestColor, B::SrcColor, O::Add, B::DestAlpha, B::SrcAlpha, O::Add};
        break;
    default:
        Lumen10Log.Print("RenderState::EBlendDEFAULT\n");
        return false;
    }
    blend.SrcBlend = f.src;
    blend.DestBlend = f.dest;
    blend.Op = f.op;
    blend.SrcBlendAlpha = f.srcAlpha;
    blend.DestBlendAlpha = f.destAlpha;
    blend.OpAlpha = f.opAlpha;
    return true;
}

SamplerDescription DeriveSampler(TextureStage const& stage)
{
    SamplerDescription d;
    d.MaxAnisotropy = 1;
    d.Comparison = Compare::Never;
    d.MinLod = 0.0f;
    d.MaxLod = 3.402823466e+38f;
    // Defaults by texture unit. The filter survives only for codes the switch doesn't list, but
    // the LOD bias also carries over to codes 2 to 5, so unit 0 keeps 0.1 there.
    if (stage.Unit == 0)
    {
        d.Filtering = Filter::MinMagMipLinear;
        d.MipLodBias = 0.1f;
    }
    else
    {
        d.Filtering = Filter::MinMagMipPoint;
        d.MipLodBias = 0.0f;
    }
    switch (stage.Filter)
    {
    case 1:
        d.Filtering = Filter::MinMagMipPoint;
        // A maximum LOD of 0 confines sampling to the most detailed mip level; codes 1 and 2 do
        // this.
        d.MaxLod = 0.0f;
        d.MipLodBias = 0.0f;
        break;
    case 2:
        d.Filtering = Filter::MinMagLinearMipPoint;
        d.MaxLod = 0.0f;
        break;
    case 3: d.Filtering = Filter::MinMagLinearMipPoint; break;
    case 4: d.Filtering = Filter::MinMagMipLinear; break;
    case 5:
        d.Filtering = Filter::Anisotropic;
        d.MaxAnisotropy = 8;
        break;
    default: break;
    }
    // Clamp also serves each address code not tested below.
    Address a = Address::Clamp;
    if (stage.Address == 1)
        a = Address::Wrap;
    else if (stage.Address == 3)
        a = Address::Mirror;
    else if (stage.Address == 4)
    {
        a = Address::Border;
        // The colour is packed with alpha in the top byte, then red, green and blue, and is stored
        // as RGBA. 0x80FF0000 becomes red 1.0 and alpha 128 / 255, about 0.5.
        uint32_t c = stage.BorderColor;
        d.BorderColor[0] = static_cast<float>((c >> 16) & 0xFF) / 255.0f;
        d.BorderColor[1] = static_cast<float>((c >> 8) & 0xFF) / 255.0f;
        d.BorderColor[2] = static_cast<float>(c & 0xFF) / 255.0f;
        d.BorderColor[3] = static_cast<float>((c >> 24) & 0xFF) / 255.0f;
    }
    d.AddressU = d.AddressV = d.AddressW = a;
    return d;
}

// Takes no texture stage: the settings are fixed, and the LOD range of 0 to 0 ties lookups to the
// top mip level.
SamplerDescription ComparisonSampler()
{
    SamplerDescription d;
    d.Filtering = Filter::ComparisonMinMagLinearMipPoint;
    d.AddressU = d.AddressV = d.AddressW = Address::Clamp;
    d.MipLodBias = 0.0f;
    d.MaxAnisotropy = 0;
    d.Comparison = Compare::Less;
    d.MinLod = 0.0f;
    d.MaxLod = 0.0f;
    return d;
}

int32_t DepthBiasUnits(float bias)
{
    float units = bias * 1000.0f;
    // The negated test catches NaN as well as large negative values: NaN fails the second
    // comparison and gives 0, the others give the lower limit. Both limits keep the cast below
    // within int32_t.
    if (!(units > -1.0e9f))
        return units < 0.0f ? -1000000000 : 0;
    if (units > 1.0e9f)
        return 1000000000;
    // Truncates towards zero: 0.0125 gives 12, and a bias smaller than 0.001 in size gives 0.
    return static_cast<int32_t>(units);
}

} // namespace Lumen10
