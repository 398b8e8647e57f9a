// State descriptions of the second render device from the engine's render
// state blocks and texture stages.
#include <gtest/gtest.h>

#include <cfloat>

#include "Lumen10/StateDescriptions.h"

using namespace Lumen10;

namespace
{

// One set of descriptions that outlives a call: From derives into the same three objects, so a
// second From starts from what the first one left. The accumulating write mask and the unknown
// blend code are tested through this; cases that must not influence each other take a new Derived.
struct Derived
{
    RasterizerDescription raster;
    DepthStencilDescription depth;
    BlendDescription blend;
    bool known = false;

    // The reset must come first, because a derivation can leave fields alone: an unprepared one
    // keeps the write masks of targets 1 to 7, and an unknown blend code keeps the factors.
    Derived() { ResetPreparedDescriptions(raster, depth, blend); }
    // Overwrites known on each call, so it tells about the latest block alone.
    Derived& From(RenderStateBlock const& block, bool prepared, bool cullInvert = false)
    {
        known = DeriveFromBlock(block, prepared, cullInvert, raster, depth, blend);
        return *this;
    }
};

// The other fields keep the block's defaults, so the rows that use it differ in the blend code
// alone.
RenderStateBlock BlockWithBlend(uint8_t blend)
{
    RenderStateBlock b;
    b.Blend = blend;
    return b;
}

} // namespace

TEST(Lumen10States, PreparedDefaults)
{
    Derived d;
    EXPECT_EQ(FillMode::Solid, d.raster.Fill);
    EXPECT_EQ(CullMode::Back, d.raster.Cull);
    EXPECT_EQ(0, d.raster.DepthBias);
    EXPECT_EQ(0.0f, d.raster.SlopeScaledDepthBias);
    EXPECT_EQ(1, d.depth.DepthEnable);
    EXPECT_EQ(1, d.depth.DepthWrite);
    EXPECT_EQ(Compare::LessEqual, d.depth.DepthFunc);
    EXPECT_EQ(0, d.depth.StencilEnable);
    EXPECT_EQ(StencilFace(), d.depth.Front);
    EXPECT_EQ(StencilFace(), d.depth.Back);
    // Target 0 starts with no write bits while targets 1 to 7 start with all of them, which is why
    // the mask loop below begins at 1 and the blend loop at 0.
    EXPECT_EQ(0, d.blend.WriteMask[0]);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(0, d.blend.BlendEnable[i]);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(WriteAll, d.blend.WriteMask[i]);
}

TEST(Lumen10States, BlendModes)
{
    using B = Blend;
    using O = BlendOp;
    // Codes 4 and 11 depend on the prepared flag. Code 4 turns on target 1 when unprepared; code
    // 11 does so when prepared, and its unprepared form also uses other factors, DestColor and
    // SrcColor in place of Zero and SrcColor.
    struct Case
    {
        uint8_t code;
        bool prepared;
        B src, dest;
        O op;
        // The alpha factors are listed apart because they are not simply the colour ones.
        // DestColor becomes DestAlpha in code 3, but code 4 pairs Zero with One, so the target's
        // alpha stays as it was: 0 * source + 1 * target. Code 7 subtracts colour and yet adds
        // alpha.
        B srcA, destA;
        O opA;
        bool target1; // blending of render target 1 on with an RGB mask
    } const cases[] = {
        {0, true, B::One, B::Zero, O::Add, B::One, B::Zero, O::Add, false},
        {1, true, B::SrcAlpha, B::One, O::Add, B::SrcAlpha, B::One, O::Add, false},
        {2, true, B::One, B::One, O::Add, B::One, B::One, O::Add, false},
        {3, true, B::DestColor, B::Zero, O::Add, B::DestAlpha, B::Zero, O::Add, false},
        {4, true, B::Zero, B::SrcColor, O::Add, B::Zero, B::One, O::Add, false},
        {4, false, B::Zero, B::SrcColor, O::Add, B::Zero, B::One, O::Add, true},
        {5, true, B::SrcAlpha, B::InvSrcAlpha, O::Add, B::SrcAlpha, B::InvSrcAlpha, O::Add, false},
        {6, true, B::Zero, B::InvSrcColor, O::Add, B::Zero, B::InvSrcAlpha, O::Add, false},
        {7, true, B::One, B::One, O::Subtract, B::One, B::One, O::Add, false},
        {8, true, B::One, B::One, O::RevSubtract, B::One, B::One, O::RevSubtract, false},
        {9, true, B::DestAlpha, B::InvDestAlpha, O::Add, B::DestAlpha, B::InvDestAlpha, O::Add, false},
        {10, true, B::DestAlpha, B::One, O::Add, B::DestAlpha, B::One, O::Add, false},
        {11, true, B::Zero, B::SrcColor, O::Add, B::Zero, B::One, O::Add, true},
        {11, false, B::DestColor, B::SrcColor, O::Add, B::DestAlpha, B::SrcAlpha, O::Add, false},
    };
    for (Case const& c : cases)
    {
        // New for each row: a target 1 mask narrowed by one row could otherwise survive into a
        // following unprepared row, which keeps the masks of targets 1 to 7.
        Derived d;
        d.From(BlockWithBlend(c.code), c.prepared);
        SCOPED_TRACE(testing::Message() << "blend " << int(c.code) << (c.prepared ? " prepared" : " unprepared"));
        EXPECT_TRUE(d.known);
        EXPECT_EQ(c.code != 0 ? 1 : 0, d.blend.BlendEnable[0]);
        EXPECT_EQ(c.src, d.blend.SrcBlend);
        EXPECT_EQ(c.dest, d.blend.DestBlend);
        EXPECT_EQ(c.op, d.blend.Op);
        EXPECT_EQ(c.srcA, d.blend.SrcBlendAlpha);
        EXPECT_EQ(c.destA, d.blend.DestBlendAlpha);
        EXPECT_EQ(c.opA, d.blend.OpAlpha);
        EXPECT_EQ(c.target1 ? 1 : 0, d.blend.BlendEnable[1]);
        // Where target 1 blends, its alpha is masked out; elsewhere the mask keeps the WriteAll of
        // the reset.
        EXPECT_EQ(c.target1 ? (WriteRed | WriteGreen | WriteBlue) : WriteAll, d.blend.WriteMask[1]);
    }
}

TEST(Lumen10States, UnknownBlendKeepsTheFactors)
{
    Derived d;
    // Code 5 leaves SrcAlpha and InvSrcAlpha behind, which can be told from the One and Zero of
    // code 0. A derivation that fell back to no blending would be noticed.
    d.From(BlockWithBlend(5), true);
    BlendDescription before = d.blend;
    // One past the highest code in the table above. The result is false, but the descriptions stay
    // usable with the earlier factors.
    d.From(BlockWithBlend(12), true);
    EXPECT_FALSE(d.known);
    EXPECT_EQ(before.SrcBlend, d.blend.SrcBlend);
    EXPECT_EQ(before.DestBlend, d.blend.DestBlend);
    EXPECT_EQ(before.SrcBlendAlpha, d.blend.SrcBlendAlpha);
}

TEST(Lumen10States, CullFillAndStencilFaces)
{
    RenderStateBlock b;
    // Assigned, not added, so no write flag is set: the depth test is on while DepthWrite comes
    // out 0 at the end of the loop.
    b.Flags = StateDepthTest | StateStencilTest | StateScissorTest;
    b.StencilFunc = 2;     // equal
    b.StencilFailOp = 1;   // zero
    b.StencilZFailOp = 2;  // replace
    b.StencilPassOp = 7;   // decr
    b.StencilMask = 0x3C;
    // Members run in the order stencil fail, depth fail, pass, compare, matching the four codes
    // set above.
    StencilFace drawn{StencilOp::Zero, StencilOp::Replace, StencilOp::Decr, Compare::Equal};
    // A default face, the same one the reset gives, stands for a side the stencil settings do not
    // reach.
    StencilFace keep;

    // The stencil settings go to the side that is not culled: cull 2 removes back faces, so the
    // front face gets them. With cull none a prepared state gives them to both sides and an
    // unprepared one to neither. Fill 1 is wireframe, and 0 and 2 are both solid.
    struct Case
    {
        uint8_t cull, fill;
        bool prepared, invert;
        CullMode mode;
        FillMode fillMode;
        StencilFace front, back;
    } const cases[] = {
        {2, 0, true, false, CullMode::Back, FillMode::Solid, drawn, keep},
        {1, 1, true, false, CullMode::Front, FillMode::Wireframe, keep, drawn},
        {0, 2, true, false, CullMode::None, FillMode::Solid, drawn, drawn},
        {0, 0, false, false, CullMode::None, FillMode::Solid, keep, keep},
        {1, 0, false, false, CullMode::Front, FillMode::Solid, keep, drawn},
        // Cull invert swaps the unprepared culling (and so the stencil face)
        // and leaves prepared states and cull none alone.
        {1, 0, false, true, CullMode::Back, FillMode::Solid, drawn, keep},
        {2, 0, false, true, CullMode::Front, FillMode::Solid, keep, drawn},
        {0, 0, false, true, CullMode::None, FillMode::Solid, keep, keep},
        {1, 0, true, true, CullMode::Front, FillMode::Solid, keep, drawn},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "cull " << int(c.cull) << " fill " << int(c.fill) << " prepared "
                                        << c.prepared << " invert " << c.invert);
        b.Cull = c.cull;
        b.Fill = c.fill;
        Derived d;
        d.From(b, c.prepared, c.invert);
        EXPECT_EQ(c.mode, d.raster.Cull);
        EXPECT_EQ(c.fillMode, d.raster.Fill);
        EXPECT_EQ(1, d.raster.FrontCounterClockwise);
        EXPECT_EQ(1, d.raster.Scissor);
        // Depth clipping follows the prepared flag and nothing in the block.
        EXPECT_EQ(c.prepared ? 1 : 0, d.raster.DepthClip);
        EXPECT_EQ(c.front, d.depth.Front);
        EXPECT_EQ(c.back, d.depth.Back);
        EXPECT_EQ(1, d.depth.StencilEnable);
        // The block's stencil mask limits reading alone; writing keeps all eight bits.
        EXPECT_EQ(0x3C, d.depth.StencilReadMask);
        EXPECT_EQ(0xFF, d.depth.StencilWriteMask);
        EXPECT_EQ(1, d.depth.DepthEnable);
        EXPECT_EQ(0, d.depth.DepthWrite);
    }
}

TEST(Lumen10States, DepthFunctionIsAlwaysLessEqual)
{
    // Four different codes give the same function, so the block's DepthFunc has no say in the
    // description.
    for (uint8_t func : {0, 1, 4, 7})
    {
        RenderStateBlock b;
        b.DepthFunc = func;
        Derived d;
        d.From(b, false);
        EXPECT_EQ(Compare::LessEqual, d.depth.DepthFunc) << int(func);
    }
}

TEST(Lumen10States, WriteMaskPreparedIsExactUnpreparedAccumulates)
{
    RenderStateBlock none;
    none.Flags = StateDepthTest;
    RenderStateBlock alphaOnly;
    alphaOnly.Flags = StateAlphaWrite;

    // Colour and alpha writes switched off, as SetColorWrite(false, false)
    // leaves the current description: an unprepared block adds its bits.
    Derived d;
    d.blend.WriteMask[0] = 0;
    // A value the reset never gives, so that keeping it and resetting it can be told apart below.
    d.blend.WriteMask[2] = WriteRed; // targets 1..7 are kept unprepared
    RenderStateBlock both;
    both.Flags = StateColorWrite | StateAlphaWrite;
    // The calls up to the end share d, and their order matters: 0 plus both write flags makes
    // WriteAll, which the next block, with no write flag, must fail to lower.
    d.From(both, false);
    EXPECT_EQ(WriteAll, d.blend.WriteMask[0]);
    d.From(none, false);
    EXPECT_EQ(WriteAll, d.blend.WriteMask[0]); // bits stay set
    EXPECT_EQ(WriteRed, d.blend.WriteMask[2]);

    // Prepared: exactly the block's bits, targets 1..7 reset.
    d.From(alphaOnly, true);
    // The mask was WriteAll just before, so a result of alpha alone shows that prepared derivation
    // replaces the bits.
    EXPECT_EQ(WriteAlpha, d.blend.WriteMask[0]);
    EXPECT_EQ(WriteAll, d.blend.WriteMask[2]);
    d.From(none, true);
    EXPECT_EQ(0, d.blend.WriteMask[0]);
}

TEST(Lumen10States, EqualBlocksGiveEqualDescriptions)
{
    RenderStateBlock a, b;
    a.Blend = b.Blend = 5;
    a.StencilRef = 1;
    b.StencilRef = 200; // the reference is not part of any description
    Derived da, db;
    da.From(a, true);
    db.From(b, true);
    // Both sides started from the same reset, so a difference could come from the blocks alone.
    EXPECT_EQ(da.raster, db.raster);
    EXPECT_EQ(da.depth, db.depth);
    EXPECT_EQ(da.blend, db.blend);
}

TEST(Lumen10Samplers, FromTextureStages)
{
    // Filter 0 is linear on unit 0 but point on unit 1, and the 0.1 bias appears on unit 0 with
    // linear filtering alone. Filters 1 and 2 set MaxLod to 0, which holds sampling to the top mip
    // level; filter 3 filters like 2 but leaves the levels open. Filters 4 and 9 end up linear,
    // and addresses 0, 2 and 9 clamp.
    struct Case
    {
        int unit;
        uint8_t filter, address;
        Filter filtering;
        float bias, maxLod;
        uint32_t anisotropy;
        Address addressing;
    } const cases[] = {
        {0, 0, 0, Filter::MinMagMipLinear, 0.1f, FLT_MAX, 1, Address::Clamp},
        {1, 0, 2, Filter::MinMagMipPoint, 0.0f, FLT_MAX, 1, Address::Clamp},
        {0, 1, 1, Filter::MinMagMipPoint, 0.0f, 0.0f, 1, Address::Wrap},
        {0, 2, 3, Filter::MinMagLinearMipPoint, 0.1f, 0.0f, 1, Address::Mirror},
        {2, 3, 1, Filter::MinMagLinearMipPoint, 0.0f, FLT_MAX, 1, Address::Wrap},
        {0, 4, 9, Filter::MinMagMipLinear, 0.1f, FLT_MAX, 1, Address::Clamp},
        {257, 5, 1, Filter::Anisotropic, 0.0f, FLT_MAX, 8, Address::Wrap},
        {0, 9, 1, Filter::MinMagMipLinear, 0.1f, FLT_MAX, 1, Address::Wrap},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "unit " << c.unit << " filter " << int(c.filter) << " address "
                                        << int(c.address));
        TextureStage s;
        s.Unit = c.unit;
        s.Filter = c.filter;
        s.Address = c.address;
        SamplerDescription d = DeriveSampler(s);
        EXPECT_EQ(c.filtering, d.Filtering);
        EXPECT_FLOAT_EQ(c.bias, d.MipLodBias);
        EXPECT_EQ(c.maxLod, d.MaxLod);
        EXPECT_EQ(c.anisotropy, d.MaxAnisotropy);
        // One address code of the stage sets all three axes.
        EXPECT_EQ(c.addressing, d.AddressU);
        EXPECT_EQ(c.addressing, d.AddressV);
        EXPECT_EQ(c.addressing, d.AddressW);
        EXPECT_EQ(Compare::Never, d.Comparison);
        EXPECT_EQ(0.0f, d.MinLod);
    }
}

TEST(Lumen10Samplers, BorderColourIsArgbInRgbaOrder)
{
    TextureStage s;
    s.Address = 4;
    // Each byte is divided by 255, so green 0x33 is 51 / 255 = 0.2, and alpha moves from the first
    // byte to the last component.
    s.BorderColor = 0x80FF3300; // alpha 0x80, red 0xFF, green 0x33, blue 0
    SamplerDescription d = DeriveSampler(s);
    EXPECT_EQ(Address::Border, d.AddressU);
    EXPECT_FLOAT_EQ(1.0f, d.BorderColor[0]);
    EXPECT_FLOAT_EQ(0x33 / 255.0f, d.BorderColor[1]);
    EXPECT_FLOAT_EQ(0.0f, d.BorderColor[2]);
    EXPECT_FLOAT_EQ(0x80 / 255.0f, d.BorderColor[3]);
    // Other address modes keep a zero border.
    s.Address = 1;
    // The stage still holds its border colour here, so the zeros come from the address mode.
    d = DeriveSampler(s);
    for (float c : d.BorderColor)
        EXPECT_EQ(0.0f, c);
}

TEST(Lumen10Samplers, ComparisonSamplerForShadowMaps)
{
    // Takes no texture stage, so these values are fixed. MaxLod 0 keeps the lookup on the top mip
    // level.
    SamplerDescription d = ComparisonSampler();
    EXPECT_EQ(Filter::ComparisonMinMagLinearMipPoint, d.Filtering);
    EXPECT_EQ(Compare::Less, d.Comparison);
    EXPECT_EQ(Address::Clamp, d.AddressU);
    EXPECT_EQ(Address::Clamp, d.AddressV);
    EXPECT_EQ(Address::Clamp, d.AddressW);
    EXPECT_EQ(0.0f, d.MaxLod);
    EXPECT_EQ(0.0f, d.MipLodBias);
}

TEST(Lumen10States, DepthBiasTruncatesToThousandths)
{
    // The bias is multiplied by 1000 and cut towards zero: 0.0019 gives 1.9 and so 1, and -0.0025
    // gives -2.5 and so -2, where rounding down would give -3.
    struct Case
    {
        float bias;
        int32_t units;
    } const cases[] = {{0.0f, 0}, {2.0f, 2000}, {0.0019f, 1}, {0.0009f, 0}, {-0.0025f, -2}, {1.5f, 1500}};
    for (Case const& c : cases)
        EXPECT_EQ(c.units, DepthBiasUnits(c.bias)) << c.bias;
}
