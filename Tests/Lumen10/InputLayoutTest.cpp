// Vertex input layouts of the second render device from the engine's
// stream-format codes and plain vertex formats.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "Lumen10/InputLayout.h"

using namespace Lumen10;

namespace
{

using S = Semantic;
using F = ElementFormat;

// (semantic, index, format, slot, offset, per instance)
using E = std::tuple<S, int, F, int, int, int>;

struct Built
{
    int result = 99;
    std::vector<E> elements;
};

Built Build(std::vector<int> const& codes, bool fromShaderCode = true)
{
    LayoutElement out[MaxLayoutElements];
    int count = -1;
    Built b;
    b.result = BuildInputLayout(codes.data(), static_cast<int>(codes.size()), fromShaderCode, out, count);
    for (int i = 0; i < count; ++i)
    {
        b.elements.emplace_back(out[i].Name, out[i].Index, out[i].Format, out[i].Slot, out[i].Offset,
                                out[i].PerInstance);
        if (out[i].PerInstance) {
            EXPECT_EQ(1, out[i].StepRate);
        }
    }
    return b;
}

constexpr F F2 = F::R32G32Float;
constexpr F F3 = F::R32G32B32Float;
constexpr F F4 = F::R32G32B32A32Float;

} // namespace

TEST(Lumen10InputLayout, FixedStreamCodes)
{
    struct Case
    {
        int code;
        std::vector<E> elements;
    } const cases[] = {
        {0x233, {{S::Position, 0, F3, 0, 0, 0}, {S::Normal, 0, F3, 0, 12, 0}, {S::TexCoord, 0, F2, 0, 24, 0}}},
        {0x33, {{S::Normal, 0, F3, 0, 0, 0}, {S::Tangent, 0, F3, 0, 12, 0}}},
        {0x224, {{S::Position, 0, F3, 0, 0, 0}, {S::TexCoord, 0, F2, 0, 16, 0}, {S::TexCoord, 1, F2, 0, 24, 0}}},
        {0x253,
         {{S::Position, 0, F3, 0, 0, 0}, {S::Color, 0, F::R8G8B8A8Unorm, 0, 12, 0}, {S::TexCoord, 0, F2, 0, 16, 0}}},
        {0x53, {{S::BlendWeight, 0, F3, 0, 0, 0}, {S::BlendIndices, 0, F::R8G8B8A8Uint, 0, 12, 0}}},
        {0x3233,
         {{S::Position, 0, F3, 0, 0, 0},
          {S::Normal, 0, F3, 0, 12, 0},
          {S::TexCoord, 0, F2, 0, 24, 0},
          {S::Tangent, 0, F3, 1, 0, 0}}},
        {0x4233,
         {{S::Position, 0, F3, 0, 0, 0},
          {S::Normal, 0, F3, 0, 12, 0},
          {S::TexCoord, 0, F2, 0, 24, 0},
          {S::TexCoord, 1, F4, 1, 0, 1},
          {S::TexCoord, 2, F4, 1, 16, 1},
          {S::TexCoord, 3, F4, 1, 32, 1},
          {S::TexCoord, 4, F4, 1, 48, 1}}},
        {0x43233,
         {{S::Position, 0, F3, 0, 0, 0},
          {S::Normal, 0, F3, 0, 12, 0},
          {S::TexCoord, 0, F2, 0, 24, 0},
          {S::Tangent, 0, F3, 1, 0, 0},
          {S::TexCoord, 1, F4, 2, 0, 1},
          {S::TexCoord, 2, F4, 2, 16, 1},
          {S::TexCoord, 3, F4, 2, 32, 1},
          {S::TexCoord, 4, F4, 2, 48, 1},
          {S::TexCoord, 5, F4, 2, 64, 1},
          {S::TexCoord, 6, F4, 2, 80, 1}}},
    };
    for (Case const& c : cases)
    {
        Built b = Build({c.code});
        EXPECT_EQ(LayoutBuilt, b.result) << std::hex << c.code;
        EXPECT_EQ(c.elements, b.elements) << std::hex << c.code;
    }
}

TEST(Lumen10InputLayout, SlotsAdvanceByTheStreamsTheyTake)
{
    // 0x3233 takes two slots, so the following 0x53 is in slot 2.
    Built twoSlots = Build({0x3233, 0x53});
    ASSERT_EQ(6u, twoSlots.elements.size());
    EXPECT_EQ(E(S::BlendWeight, 0, F3, 2, 0, 0), twoSlots.elements[4]);
    EXPECT_EQ(E(S::BlendIndices, 0, F::R8G8B8A8Uint, 2, 12, 0), twoSlots.elements[5]);

    // A stream after 0x4233 shares its per-instance slot 1; 0x4233 as the
    // second stream still puts its geometry in slot 0, its instances in 2.
    Built instanced = Build({0x4233, 0x33});
    ASSERT_EQ(9u, instanced.elements.size());
    EXPECT_EQ(E(S::Normal, 0, F3, 1, 0, 0), instanced.elements[7]);
    Built second = Build({0x33, 0x4233});
    ASSERT_EQ(9u, second.elements.size());
    EXPECT_EQ(E(S::Position, 0, F3, 0, 0, 0), second.elements[2]);
    EXPECT_EQ(E(S::TexCoord, 1, F4, 2, 0, 1), second.elements[5]);

    // 0x43233 takes slots i and i + 1 but not its per-instance slot i + 2.
    Built skinned = Build({0x43233, 0x53});
    ASSERT_EQ(12u, skinned.elements.size());
    EXPECT_EQ(E(S::BlendWeight, 0, F3, 2, 0, 0), skinned.elements[10]);
}

TEST(Lumen10InputLayout, PackedTypesForUnknownCodes)
{
    struct Case
    {
        int code;
        std::vector<E> elements;
    } const cases[] = {
        // The documented example: position, texture set 0, colour.
        {0x523, {{S::Position, 0, F3, 0, 0, 0}, {S::TexCoord, 0, F2, 0, 12, 0}, {S::Color, 0, F::R8G8B8A8Unorm, 0, 20, 0}}},
        // Wide formats at positions 0..2 name position, normal, tangent;
        // at position 3 a wide format is a texture set.
        {0x3443,
         {{S::Position, 0, F3, 0, 0, 0},
          {S::Normal, 0, F4, 0, 12, 0},
          {S::Tangent, 0, F4, 0, 28, 0},
          {S::TexCoord, 0, F3, 0, 44, 0}}},
        // A narrow format at position 0 is a texture set; 13 is a colour too.
        {0xD21, {{S::TexCoord, 0, F::R32Float, 0, 0, 0}, {S::TexCoord, 1, F2, 0, 4, 0}, {S::Color, 0, F::R8G8B8A8Unorm, 0, 12, 0}}},
        // The remaining integer and normalised types, numbered within the stream.
        {0xCBA9876,
         {{S::TexCoord, 0, F::R8G8B8A8Uint, 0, 0, 0},
          {S::TexCoord, 1, F::R16G16Sint, 0, 4, 0},
          {S::TexCoord, 2, F::R16G16B16A16Sint, 0, 8, 0},
          {S::TexCoord, 3, F::R16G16Snorm, 0, 16, 0},
          {S::TexCoord, 4, F::R16G16B16A16Snorm, 0, 20, 0},
          {S::TexCoord, 5, F::R16G16Unorm, 0, 28, 0},
          {S::TexCoord, 6, F::R16G16B16A16Unorm, 0, 32, 0}}},
        // A 0 nibble ends the list: the 3 above it is not read.
        {0x3023, {{S::Position, 0, F3, 0, 0, 0}, {S::TexCoord, 0, F2, 0, 12, 0}}},
    };
    for (Case const& c : cases)
    {
        Built b = Build({c.code});
        EXPECT_EQ(LayoutBuilt, b.result) << std::hex << c.code;
        EXPECT_EQ(c.elements, b.elements) << std::hex << c.code;
    }
    // Offsets restart and texture sets are numbered afresh in each stream.
    Built two = Build({0x22, 0x22});
    EXPECT_EQ((std::vector<E>{{S::TexCoord, 0, F2, 0, 0, 0},
                              {S::TexCoord, 1, F2, 0, 8, 0},
                              {S::TexCoord, 0, F2, 1, 0, 0},
                              {S::TexCoord, 1, F2, 1, 8, 0}}),
              two.elements);
}

TEST(Lumen10InputLayout, TypesFourteenAndFifteenAreRefused)
{
    // Alone, after other types, or as the seventh of seven.
    for (int code : {0xE, 0xF, 0xE23, 0x2F3, 0x0F333333})
        EXPECT_EQ(LayoutBadType, Build({code}).result) << std::hex << code;
    // A later stream with a bad type refuses the whole layout.
    EXPECT_EQ(LayoutBadType, Build({0x233, 0xE}).result);
    // A 14 after the 0 nibble is never read.
    EXPECT_EQ(LayoutBuilt, Build({0xE03}).result);
}

TEST(Lumen10InputLayout, PlainVertexFormats)
{
    // Two streams: position + colour + two texture sets; normal + tangent.
    Built b = Build({0x2 | 0x4 | 0x200, 0x8 | 0x10}, false);
    EXPECT_EQ(LayoutBuilt, b.result);
    EXPECT_EQ((std::vector<E>{{S::Position, 0, F3, 0, 0, 0},
                              {S::Color, 0, F::R8G8B8A8Unorm, 0, 12, 0},
                              {S::TexCoord, 0, F2, 0, 16, 0},
                              {S::TexCoord, 1, F2, 0, 24, 0},
                              {S::Normal, 0, F3, 1, 0, 0},
                              {S::Tangent, 0, F3, 1, 12, 0}}),
              b.elements);
    // A single plain stream is refused.
    EXPECT_EQ(LayoutFvfRefused, Build({0x2 | 0x100}, false).result);
}

TEST(Lumen10InputLayout, NoMoreThanSixteenElements)
{
    LayoutElement out[MaxLayoutElements + 4];
    for (LayoutElement& e : out)
        e.Offset = 0xBEEF;
    int codes[] = {0x43233, 0x43233};
    int count = -1;
    EXPECT_EQ(LayoutBuilt, BuildInputLayout(codes, 2, true, out, count));
    EXPECT_EQ(MaxLayoutElements, count);
    for (int i = MaxLayoutElements; i < MaxLayoutElements + 4; ++i)
        EXPECT_EQ(0xBEEF, out[i].Offset) << "written past the layout at " << i;
}

TEST(Lumen10InputLayout, ElementSizesAndLocations)
{
    struct Case
    {
        F format;
        int bytes;
    } const sizes[] = {{F::R32Float, 4}, {F2, 8}, {F3, 12}, {F4, 16}, {F::R8G8B8A8Unorm, 4}, {F::R8G8B8A8Uint, 4},
                       {F::R16G16Sint, 4}, {F::R16G16B16A16Sint, 8}, {F::R16G16Snorm, 4},
                       {F::R16G16B16A16Snorm, 8}, {F::R16G16Unorm, 4}, {F::R16G16B16A16Unorm, 8}};
    for (Case const& c : sizes)
        EXPECT_EQ(c.bytes, ElementFormatBytes(c.format)) << int(c.format);

    // Every element of the richest fixed layout reaches a distinct input.
    LayoutElement out[MaxLayoutElements];
    int codes[] = {0x43233, 0x53};
    int count = 0;
    ASSERT_EQ(LayoutBuilt, BuildInputLayout(codes, 2, true, out, count));
    std::vector<int> seen;
    for (int i = 0; i < count; ++i)
    {
        int location = ElementLocation(out[i]);
        ASSERT_GE(location, 0) << i;
        for (int s : seen)
            EXPECT_NE(s, location) << i;
        seen.push_back(location);
    }
}
