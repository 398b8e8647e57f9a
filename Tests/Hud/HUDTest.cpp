/*
 * Checks the HUD's transparency value and its stripping of colour marks on plain objects, without
 * bringing up a graphics device.
 */
#include <gtest/gtest.h>

#include "Hud/HUD.h"

namespace
{
TEST(HUD, TransparencyStartsOpaque)
{
    HUD hud;
    EXPECT_EQ(hud.GetTransparency(), 255);
    hud.SetTransparency(3);
    EXPECT_EQ(hud.GetTransparency(), 3);
}

TEST(HUD, StripColorInfoRemovesEachMarkWithTheCharacterAfterIt)
{
    struct Case
    {
        char const* in;
        char const* out;
    };
    // In "##x" the first mark takes the second with it, leaving "x"; a mark at the very end goes
    // alone.
    const Case cases[] = {
        {"#1Hello #2World", "Hello World"}, {"plain", "plain"}, {"##x", "x"}, {"###", ""},
        {"end#", "end"},                    {"", ""},
    };
    for (Case const& c : cases)
    {
        const String out = HUD::StripColorInfo(String(c.in));
        EXPECT_STREQ(out.AsChar() ? out.AsChar() : "", c.out) << '"' << c.in << '"';
    }
    EXPECT_EQ(HUD::StripColorInfo(String()).Len(), 0) << "an empty String";
}
} // namespace
