#include <gtest/gtest.h>

#include "Core/Files/FileMask.h"

#include <string>

namespace {

struct MaskCase {
    char const* mask;
    char const* name;
    bool expected;
};

class FileMaskTable : public ::testing::TestWithParam<MaskCase> {};

TEST_P(FileMaskTable, Matches)
{
    MaskCase const& c = GetParam();
    EXPECT_EQ(MatchFileMask(c.mask, c.name), c.expected) << "mask '" << c.mask << "' name '" << c.name << "'";
}

INSTANTIATE_TEST_SUITE_P(Masks, FileMaskTable, ::testing::Values(
    // extension masks
    MaskCase{"*.dds", "wall.dds", true},
    MaskCase{"*.dds", "wall.tga", false},
    MaskCase{"*.dds", "wall.ddsx", false},
    // prefix and suffix around one star
    MaskCase{"a*c", "abc", true},
    MaskCase{"a*c", "ac", true},
    MaskCase{"a*c", "abd", false},
    MaskCase{"a*c", "xbc", false},
    // question marks and literal masks
    MaskCase{"?bc", "abc", true},
    MaskCase{"?bc", "xbc", true},
    MaskCase{"?bc", "abd", false},
    MaskCase{"abc", "abc", true},
    MaskCase{"abc", "abd", false},
    MaskCase{"abc", "ab", false},
    MaskCase{"ab", "abc", false},
    // middle pieces are searched independently, in any order
    MaskCase{"*x*y*", "xy", true},
    MaskCase{"*x*y*", "yx", true},
    MaskCase{"*x*y*", "xx", false},
    MaskCase{"*", "anything", true},
    // a star runs across slashes
    MaskCase{"../data/textures/*.dds", "../data/textures/sub/x.dds", true},
    MaskCase{"../data/textures/*.dds", "../data/textures/wall.dds", true},
    MaskCase{"../data/textures/*.dds", "../data/models/wall.dds", false},
    MaskCase{"../data/*", "../data/maps/", true},
    // comparison is byte-wise, case matters
    MaskCase{"*.DDS", "wall.dds", false},
    // an empty name holds no position for a middle piece
    MaskCase{"abc", "", false},
    MaskCase{"", "a", false}));

TEST(FileMask, NullTextsDoNotMatch)
{
    EXPECT_FALSE(MatchFileMask(nullptr, "a"));
    EXPECT_FALSE(MatchFileMask("*", nullptr));
}

TEST(FileMask, LongTextsBeyondTheUsualLimitAreHandled)
{
    // Texts above the 1,023-character working limit must neither crash nor
    // read out of bounds; the result still follows the same rules.
    std::string const name = "../data/" + std::string(3000, 'x') + ".dds";
    EXPECT_TRUE(MatchFileMask("../data/*.dds", name.c_str()));
    EXPECT_FALSE(MatchFileMask("../data/*.tga", name.c_str()));
    std::string const mask = std::string(3000, 'y') + "*";
    EXPECT_FALSE(MatchFileMask(mask.c_str(), name.c_str()));
}

} // namespace
