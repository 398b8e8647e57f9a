/*
 * Checks rules that need no device: hardware classes, the display mode table, gamma ramps, point
 * light attenuation, vertex layouts, attribute locations and primitive counts. Each test hands
 * plain numbers to a free function and compares what it returns or writes into arrays and out
 * parameters, so the tests share no state. The layout tests go through two helpers: Decode turns
 * the decoder's output into small int records, and ExpectLayout compares these field by field with
 * the expected list. Some out parameters start at a wrong value, so that a function that forgets
 * to write one is noticed.
 */
#include "Lumen/LumenRules.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lumen;

TEST(LumenRules, HardwareClassFromShaderVersions)
{
    // Neither version is enough alone: pixel 10 is unsupported even with vertex 11, and vertex 30
    // with pixel 20 stays at NV30. An override equal to the class found does not count as
    // enforced.
    struct Case
    {
        int vs, ps, override;
        int32_t expected;
        bool enforced;
    } const cases[] = {
        {10, 10, 0, HWClassUnsupported, false},
        {11, 10, 0, HWClassUnsupported, false},
        {11, 11, 0, HWClassNV20, false},
        {11, 12, 0, HWClassNV20, false},
        {11, 13, 0, HWClassNV25, false},
        {11, 14, 0, HWClassR200, false},
        {20, 14, 0, HWClassR200, false},
        {20, 20, 0, HWClassNV30, false},
        {30, 20, 0, HWClassNV30, false},
        {30, 30, 0, HWClassNV40, false},
        // The override only lowers: nv20 on shader model 3, nv40 on class 2.
        {30, 30, HWClassNV20, HWClassNV20, true},
        {11, 11, HWClassNV40, HWClassNV20, false},
        {30, 30, HWClassNV40, HWClassNV40, false},
    };
    for (Case const& c : cases)
    {
        // Starts as the opposite of the expected value, so the check below fails if HardwareClass
        // leaves the flag unwritten in either direction.
        bool enforced = !c.enforced;
        EXPECT_EQ(HardwareClass(c.vs, c.ps, c.override, &enforced), c.expected)
            << c.vs << " " << c.ps << " " << c.override;
        EXPECT_EQ(enforced, c.enforced) << c.vs << " " << c.ps << " " << c.override;
    }
    EXPECT_STREQ(HardwareClassName(HWClassNV40), "NV40 (goddamn!)\n");
    EXPECT_STREQ(HardwareClassName(HWClassUnsupported), "Unsupported\n");
    EXPECT_STREQ(HardwareClassName(1), "Unsupported\n");
}

namespace
{
// Depth defaults to 32 bits, which the mode table takes; a mode that should be left out for its
// depth has to pass bpp.
PlatformDisplayMode M(int w, int h, int hz, int bpp = 32)
{
    PlatformDisplayMode m;
    m.Width = w;
    m.Height = h;
    m.RefreshRate = hz;
    m.BitsPerPixel = bpp;
    return m;
}

// Size filter for BuildModeTable. Both sides must pass: 800 x 600 is just let in, 640 x 480 is
// not.
bool AtLeast800(unsigned w, unsigned h)
{
    return w >= 800 && h >= 600;
}

// Copies only the first RefreshCount rates; the entries behind them are not part of the list.
std::vector<int> Rates(DisplayMode const& d)
{
    return std::vector<int>(d.RefreshRates, d.RefreshRates + d.RefreshCount);
}
} // namespace

TEST(LumenRules, ModeTableMergesRatesOfOneSizeInAscendingOrder)
{
    // The 85 arrives before the 75, so the 75 has to be inserted between 60 and 85. The 640 x 480
    // mode fails the filter, which leaves two sizes.
    const PlatformDisplayMode modes[] = {M(800, 600, 60), M(800, 600, 85), M(1024, 768, 60),
                                         M(800, 600, 75), M(640, 480, 60), M(1024, 768, 70, 16)};
    DisplayMode table[32];
    // Starts at -1 to show that the builder sets the count itself and does not add to what it
    // finds.
    int32_t count = -1;
    BuildModeTable(modes, 6, AtLeast800, table, count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(table[0].Width, 800);
    EXPECT_EQ(table[0].Height, 600);
    EXPECT_EQ(Rates(table[0]), (std::vector<int>{60, 75, 85}));
    EXPECT_EQ(table[1].Width, 1024);
    EXPECT_EQ(Rates(table[1]), (std::vector<int>{60})); // the 16-bit mode is not taken
}

TEST(LumenRules, ModeTableDropsNinthRateAnd33rdSize)
{
    std::vector<PlatformDisplayMode> modes;
    for (int r = 0; r < 9; ++r)
        modes.push_back(M(800, 600, 50 + r));
    // With 800 x 600 in entry 0, the sizes for s = 0 to 30 fill entries 1 to 31. The last two, 931
    // and 932 wide, find no room, so entry 31 is 930 wide.
    for (int s = 0; s < 33; ++s)
        modes.push_back(M(900 + s, 700 + s, 60));
    modes.push_back(M(800, 600, 40)); // the first size is full: dropped too
    DisplayMode table[32];
    int32_t count = 0;
    BuildModeTable(modes.data(), int(modes.size()), AtLeast800, table, count);
    ASSERT_EQ(count, 32);
    // An entry holds eight rates. 58 came ninth and is dropped, and the late 40 does not push out
    // a higher rate although it would sort first.
    EXPECT_EQ(Rates(table[0]), (std::vector<int>{50, 51, 52, 53, 54, 55, 56, 57}));
    EXPECT_EQ(table[31].Width, 900 + 30);
}

TEST(LumenRules, ModeTableSameWidthNewHeightStartsAnEntry)
{
    // 800 x 600 then 800 x 700 then 800 x 600 again: the third inserts into
    // the first entry rather than making a third.
    const PlatformDisplayMode modes[] = {M(800, 600, 60), M(800, 700, 60), M(1024, 768, 60), M(800, 600, 50)};
    DisplayMode table[32];
    int32_t count = 0;
    // A null filter accepts every size.
    BuildModeTable(modes, 4, nullptr, table, count);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(Rates(table[0]), (std::vector<int>{50, 60}));
    EXPECT_EQ(table[1].Height, 700);
}

TEST(LumenRules, GammaRamp)
{
    uint16_t ramp[256];
    BuildGammaRamp(0.5f, 1.0f, 0.5f, ramp);
    // The neutral settings give the straight line: 255 * 257 is exactly 65535, so both ends of the
    // 16-bit range are reached.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(ramp[i], i * 257) << i;
    // Brightness up clamps at the top, contrast 0 halves the slope.
    BuildGammaRamp(0.5f, 1.0f, 1.5f, ramp);
    EXPECT_EQ(ramp[0], 32768);
    EXPECT_EQ(ramp[255], 65535);
    BuildGammaRamp(0.0f, 1.0f, 0.0f, ramp);
    EXPECT_EQ(ramp[0], 0);
    EXPECT_EQ(ramp[255], 32768); // 0.5 * 65535 - 16384 + 16384, rounded up
    // A gamma of 0 must not produce garbage.
    BuildGammaRamp(0.5f, 0.0f, 0.5f, ramp);
    EXPECT_EQ(ramp[0], 0);
}

TEST(LumenRules, PointLightAttenuationOfRange100)
{
    float a0 = -1, a1 = -1, a2 = -1;
    // For range 100 the constant term is 0. At distance 20 the sum is 0.45 + 0.55 = 1, and at 100
    // it is 2.25 + 13.75 = 16, which gives the strengths 1 and 1/16 checked below.
    PointLightAttenuation(100.0f, a0, a1, a2);
    EXPECT_FLOAT_EQ(a0, 0.0f);
    EXPECT_NEAR(a1, 0.0225f, 1e-6);
    EXPECT_NEAR(a2, 0.001375f, 1e-8);
    // Strength 1 / (a0 + a1 d + a2 d^2): 1 at a fifth, 1/16 at the range.
    EXPECT_NEAR(1.0f / (a1 * 20 + a2 * 400), 1.0f, 1e-4);
    EXPECT_NEAR(1.0f / (a1 * 100 + a2 * 10000), 1.0f / 16, 1e-5);
}

namespace
{
// A declaration element as plain ints in a fixed order, so that expected layouts can be written as
// brace lists: stream, offset, type, usage, usage index.
struct E
{
    int stream, offset, type, usage, index;
};

// Decodes from element 0 on and keeps only the elements the decoder counted. At most eight codes
// may be passed, since the unknown flags have room for eight.
std::vector<E> Decode(std::vector<int> codes, std::vector<bool>* unknownOut = nullptr)
{
    DeclElement out[MaxDeclElements];
    bool unknown[8] = {};
    const int n = DecodeStreamFormats(codes.data(), int(codes.size()), out, 0, unknown);
    std::vector<E> r;
    for (int i = 0; i < n; ++i)
        r.push_back({out[i].Stream, out[i].Offset, out[i].Type, out[i].Usage, out[i].UsageIndex});
    // One flag for each code passed in, in the same order.
    if (unknownOut)
        unknownOut->assign(unknown, unknown + codes.size());
    return r;
}

void ExpectLayout(std::vector<E> const& got, std::vector<E> const& want, char const* what)
{
    // A fatal failure here returns from this helper, so the loop does not index past the shorter
    // list; the caller still goes on to its next case.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i)
    {
        EXPECT_EQ(got[i].stream, want[i].stream) << what << " element " << i;
        EXPECT_EQ(got[i].offset, want[i].offset) << what << " element " << i;
        EXPECT_EQ(got[i].type, want[i].type) << what << " element " << i;
        EXPECT_EQ(got[i].usage, want[i].usage) << what << " element " << i;
        EXPECT_EQ(got[i].index, want[i].index) << what << " element " << i;
    }
}
} // namespace

TEST(LumenRules, StreamFormatCodes)
{
    struct Case
    {
        char const* what;
        // Nibble codes are read from the low end. 0x1432 gives types 2, 3, 4 and 1, which take 8,
        // 12, 16 and 4 bytes, hence the offsets 0, 8, 20 and 36.
        std::vector<int> codes;
        std::vector<E> elements;
    } const cases[] = {
        {"blend weights 0x53", {0x53}, {{0, 0, 3, UsageBlendWeight, 0}, {0, 12, 5, UsageBlendIndices, 0}}},
        {"nibbles 0x1432",
         {0x1432},
         {{0, 0, 2, UsageTexCoord, 0},
          {0, 8, 3, UsageNormal, 0},
          {0, 20, 4, UsageTangent, 0},
          {0, 36, 1, UsageTexCoord, 1}}},
        {"ntu then normal/tangent in the next stream",
         {563, 51},
         {{0, 0, 3, UsagePosition, 0},
          {0, 12, 3, UsageNormal, 0},
          {0, 24, 2, UsageTexCoord, 0},
          {1, 0, 3, UsageNormal, 0},
          {1, 12, 3, UsageTangent, 0}}},
        {"tu2 leaves a gap",
         {548},
         {{0, 0, 3, UsagePosition, 0}, {0, 16, 2, UsageTexCoord, 0}, {0, 24, 2, UsageTexCoord, 1}}},
        {"ntut advances by two",
         {12851, 595},
         {{0, 0, 3, UsagePosition, 0},
          {0, 12, 3, UsageNormal, 0},
          {0, 24, 2, UsageTexCoord, 0},
          {1, 0, 3, UsageTangent, 0},
          {2, 0, 3, UsagePosition, 0},
          {2, 12, 5, UsageColor, 0},
          {2, 16, 2, UsageTexCoord, 0}}},
        {"pnt4 puts ntu in stream 0 and four sets after s",
         {595, 16947},
         {{0, 0, 3, UsagePosition, 0},
          {0, 12, 5, UsageColor, 0},
          {0, 16, 2, UsageTexCoord, 0},
          {0, 0, 3, UsagePosition, 0},
          {0, 12, 3, UsageNormal, 0},
          {0, 24, 2, UsageTexCoord, 0},
          {2, 0, 4, UsageTexCoord, 1},
          {2, 16, 4, UsageTexCoord, 2},
          {2, 32, 4, UsageTexCoord, 3},
          {2, 48, 4, UsageTexCoord, 4}}},
        {"nibble colour first then float3 in slot 1", {0x35}, {{0, 0, 5, UsageColor, 0}, {0, 4, 3, UsageNormal, 0}}},
    };
    for (Case const& c : cases)
        ExpectLayout(Decode(c.codes), c.elements, c.what);

    // Only the middle code has no layout of its own. It is flagged, yet still decoded nibble by
    // nibble, as the second case above shows.
    std::vector<bool> unknown;
    Decode({563, 0x1432, 83}, &unknown);
    EXPECT_EQ(unknown, (std::vector<bool>{false, true, false}));
}

TEST(LumenRules, LayoutNeverOverflowsItsEntry)
{
    // Eight codes of ntu7 would give 88 elements.
    std::vector<int> codes(8, 274995);
    DeclElement out[MaxDeclElements];
    // The returned count is the number of elements written, so it stops at the array's size.
    EXPECT_EQ(DecodeStreamFormats(codes.data(), 8, out, 0), MaxDeclElements);
    // Nibble codes stop at 8 nibbles and at the first zero.
    ExpectLayout(Decode({0x10000011}), {{0, 0, 1, UsageTexCoord, 0}, {0, 4, 1, UsageTexCoord, 1}}, "zero nibble ends");
}

TEST(LumenRules, FixedFunctionFormats)
{
    DeclElement out[MaxDeclElements];
    struct Case
    {
        // 262 is 0x106: position 12 bytes, then the colour at 12. 266 is 0x10A and lacks the 0x4
        // bit, yet has a colour at 24, behind position and normal of 12 bytes each.
        VertexFormat format;
        int count;
        int colorOffset; // -1 none
        int lastUsage;
    } const cases[] = {
        {262, 3, 12, UsageTexCoord},
        {266, 4, 24, UsageTexCoord},
        {518, 4, 12, UsageTexCoord},
        {0x2 | 0x4, 2, 12, UsageColor},
        {0x8, 1, -1, UsageNormal},
        {0x100, 1, -1, UsageTexCoord},
        {0x1, 0, -1, 0},
    };
    for (Case const& c : cases)
    {
        const int n = DecodeFormatOnly(c.format, out);
        ASSERT_EQ(n, c.count) << c.format;
        // With no elements out[n - 1] would read in front of the array.
        if (n == 0)
            continue;
        int colorAt = -1;
        for (int i = 0; i < n; ++i)
            if (out[i].Usage == UsageColor)
                colorAt = out[i].Offset;
        EXPECT_EQ(colorAt, c.colorOffset) << c.format;
        EXPECT_EQ(out[n - 1].Usage, c.lastUsage) << c.format;
    }
    // Several streams without code: position, colour, normal, tangent, sets.
    const int n = DecodeFvfStream(0x2 | 0x4 | 0x8 | 0x10 | 0x200, 1, out, 0);
    // The offsets add up as position 0, colour 12, normal 16, tangent 28 and first texture set 40.
    // 0x200 asks for two sets, so the last element has usage index 1.
    ASSERT_EQ(n, 6);
    EXPECT_EQ(out[1].Usage, UsageColor);
    EXPECT_EQ(out[2].Offset, 16);
    EXPECT_EQ(out[4].Offset, 40);
    EXPECT_EQ(out[5].UsageIndex, 1);
    EXPECT_EQ(out[5].Stream, 1);
}

TEST(LumenRules, AttributeLocationsMatchTheShaderConvention)
{
    EXPECT_EQ(AttributeLocation({0, 0, 3, UsagePosition, 0}), 0);
    EXPECT_EQ(AttributeLocation({0, 0, 3, UsageNormal, 0}), 1);
    EXPECT_EQ(AttributeLocation({0, 0, 3, UsageTangent, 0}), 2);
    EXPECT_EQ(AttributeLocation({0, 0, 5, UsageColor, 0}), 3);
    // Texture sets start at location 4, so set 6 is 10. Set 8 would land on 12, which belongs to
    // the blend weights, and is refused with -1.
    EXPECT_EQ(AttributeLocation({0, 0, 2, UsageTexCoord, 6}), 10);
    EXPECT_EQ(AttributeLocation({0, 0, 2, UsageTexCoord, 8}), -1);
    EXPECT_EQ(AttributeLocation({0, 0, 3, UsageBlendWeight, 0}), 12);
    EXPECT_EQ(AttributeLocation({0, 0, 5, UsageBlendIndices, 0}), 13);
    EXPECT_STREQ(ElementTypeName(3), "D3DDECLTYPE_FLOAT3");
    EXPECT_STREQ(ElementTypeName(16), "ERROR");
    EXPECT_STREQ(ElementUsageName(UsageTexCoord), "D3DDECLUSAGE_TEXCOORD");
    EXPECT_STREQ(ElementUsageName(9), "ERROR");
}

TEST(LumenRules, VerticesForPrimitives)
{
    struct Case
    {
        // Strips and fans need two vertices more than triangles, a line strip one more than lines.
        // Zero primitives need none rather than two, and an unknown kind gives 0.
        int kind, n, vertices;
    } const cases[] = {{PrimitivePointList, 5, 5},     {PrimitiveTriangleList, 2, 6},
                       {PrimitiveTriangleStrip, 2, 4}, {PrimitiveTriangleFan, 3, 5},
                       {PrimitiveLineList, 2, 4},      {PrimitiveLineStrip, 3, 4},
                       {PrimitiveTriangleStrip, 0, 0}, {9, 4, 0}};
    for (Case const& c : cases)
        EXPECT_EQ(VerticesForPrimitives(c.kind, c.n), c.vertices) << c.kind << " " << c.n;
}
