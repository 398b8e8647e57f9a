// The memory-statistics category a device gives a texture by its path.
#include <gtest/gtest.h>

#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Texture.h"

namespace
{
struct CategoryCase
{
    char const* name;
    int qualityGroup;
    int before;
    int expected;
};

TEST(TextureCategory, LastMatchingWordWins)
{
    const CategoryCase cases[] = {
        {"../data/textures/models/weapons/axe", 0, 0, 5},
        {"../data/textures/models/weapons/axe", 2, 0, 9},  // weapon models count apart
        {"../data/textures/levels/particles/smoke", 0, 0, 6},
        {"../data/textures/particles/levels/smoke", 0, 0, 6}, // order of trying, not of the path
        {"../data/textures/decals/blood", 0, 0, 1},
        {"../data/textures/special/white", 1, 0, 8},
        {"../data/textures/skies/night", 0, 0, 7},
        {"../data/textures/HUD/cross", 0, 0, 0},           // case-sensitive
        {"../data/textures/misc/rock", 0, 3, 3},           // no word keeps the old value
        {"", 0, 4, 4},
    };
    for (CategoryCase const& c : cases)
    {
        SCOPED_TRACE(c.name);
        Texture t;
        t.Name = c.name;
        t.QualityGroup = c.qualityGroup;
        t.Category = c.before;
        TextureCategoryFromPath(&t);
        EXPECT_EQ(t.Category, c.expected);
    }
}
} // namespace
