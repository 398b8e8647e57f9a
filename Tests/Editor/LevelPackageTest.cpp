/*
 * Tests how a level's files are gathered and packed, how folder trees are deleted and which file
 * names from level data are accepted. The fixture tests lay out a small tree under root, call
 * LevelPackage and then look at what is on disk. Build collects copies in Data/_Tmp and packs them
 * into Data/<level>.iwm, so the first test compares the staging folder with a list and then the
 * unpacked package with the same list. The last test checks names alone and needs no tree.
 */
#include <sys/stat.h>

#include <algorithm>

#include "EditorScriptFixture.h"
#include "Editor/LevelPackage.h"

namespace
{
class LevelPackageTest : public EditorScriptTest
{
protected:
    // The Clone defined here copies one level only, so nested tables stay shared, and DoFile
    // passes over a file that cannot be loaded without raising an error.
    void SetUp() override
    {
        EditorScriptTest::SetUp();
        // The level description classes and the editor's DoFile, as the
        // editor's scripts give them.
        Run("CLevel = {} EMesh = {} "
            "function Clone(t) local c = {} for k, v in pairs(t) do c[k] = v end return c end "
            "function DoFile(f) local chunk = loadfile(f) if chunk then chunk() end end");
    }

    // Every file below a folder of the tree, as paths relative to it.
    std::vector<std::string> Files(std::string const& folder) const
    {
        std::vector<std::string> files;
        const auto base = root / folder;
        if (!std::filesystem::exists(base))
            return files;
        for (auto const& e : std::filesystem::recursive_directory_iterator(base))
            if (e.is_regular_file())
                files.push_back(std::filesystem::relative(e.path(), base).string());
        // The iterator gives no fixed order, and the callers compare with lists in byte order.
        std::sort(files.begin(), files.end());
        return files;
    }
};

TEST_F(LevelPackageTest, GathersTheLevelsFilesAndPacksThemIntoAReadablePackage)
{
    // Textures are named here with or without an extension: "lo" finds lo.tga, "clouds" finds
    // clouds.dds. The NormalMap name climbs out of the tree and Tex_Mask is an absolute path, so
    // neither may add a file.
    Write("Data/Levels/Yard/Yard.CLevel",
          "o.Map = 'yard.mpk'\n"
          "o.DetailMap = {Tex = 'Detail/glow_00.tga'}\n"
          "o.NormalMap = {Tex = '../../../outside'}\n"
          "o.SkyDome = {Map = 'sky.mpk', LowQuality = {Map = 'skylo.mpk', Tex = 'lo'},\n"
          "             Layer3 = {Tex1 = 'clouds', Tex_Mask = '/etc/passwd'}}\n");
    Write("Data/Levels/Yard/MapEntities/crate.EMesh", "o.CubeMap = {Tex = 'cube'}\n");
    // Must stay out of the package, while notes.txt below goes in although no description names
    // it.
    Write("Data/Levels/Yard/.svn/entries");
    Write("Data/Levels/Yard/sub/notes.txt");
    Write("Data/Maps/yard.mpk", "map bytes");
    Write("Data/Maps/sky.mpk");
    Write("Data/Maps/skylo.mpk");
    // Neither this file nor the lightmap below is named in a description; both are still expected,
    // from folders that carry the map's name.
    Write("Data/Maps/MOPPCode/yard.mpk/tree.bin");
    Write("Data/Textures/Levels/yard/lightmap_0.tga");
    Write("Data/Textures/Skies/lo.tga");
    Write("Data/Textures/Skies/clouds.dds");
    Write("Data/Textures/cube.dds");
    // A sequence: frames 00, 01 (two kinds), 50 and 98 exist, 99 too.
    for (char const* f : {"glow_00.tga", "glow_01.bmp", "glow_01.tga", "glow_50.dds", "glow_98.tga", "glow_99.tga"})
        Write(std::string("Data/Textures/Detail/") + f);
    Write("outside.tga");

    ASSERT_TRUE(LevelPackage::Build("Yard"));
    // In byte order, capitals before small letters, to match what Files returns. The gap between
    // glow_01 and glow_50 does not end the sequence, both kinds of frame 01 are taken, and glow_99
    // is past the last frame used.
    const std::vector<std::string> expected = {
        "Levels/Yard/MapEntities/crate.EMesh",
        "Levels/Yard/Yard.CLevel",
        "Levels/Yard/sub/notes.txt",
        "Maps/MOPPCode/yard.mpk/tree.bin",
        "Maps/sky.mpk",
        "Maps/skylo.mpk",
        "Maps/yard.mpk",
        "Textures/Detail/glow_00.tga",
        "Textures/Detail/glow_01.bmp",
        "Textures/Detail/glow_01.tga",
        "Textures/Detail/glow_50.dds",
        "Textures/Detail/glow_98.tga",
        "Textures/Levels/yard/lightmap_0.tga",
        "Textures/Skies/clouds.dds",
        "Textures/Skies/lo.tga",
        "Textures/cube.dds",
    };
    EXPECT_EQ(Files("Data/_Tmp"), expected);
    EXPECT_FALSE(Exists("../outside.tga"));

    // The package holds the same files: FS unpacks it again.
    Run("FS.ExtractPack('../Data/Yard.iwm', '../Data/Back')");
    std::vector<std::string> unpacked = Files("Data/Back");
    for (std::string& f : unpacked)
        std::transform(f.begin(), f.end(), f.begin(), ::tolower);
    std::vector<std::string> lower = expected;
    for (std::string& f : lower)
        std::transform(f.begin(), f.end(), f.begin(), ::tolower);
    // Lower case changes the byte order: Yard.CLevel came before sub/notes.txt and now goes after
    // it, so both lists are sorted again.
    std::sort(unpacked.begin(), unpacked.end());
    std::sort(lower.begin(), lower.end());
    EXPECT_EQ(unpacked, lower);
    std::ifstream map(PlatformResolvePath("../Data/Back/maps/yard.mpk"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(map), std::istreambuf_iterator<char>()), "map bytes");
}

TEST_F(LevelPackageTest, APackThatCannotBeWrittenIsNotASuccess)
{
    Write("Data/Levels/Yard/Yard.CLevel", "o.Map = 'yard.mpk'\n");
    // A folder where the package should go: the pack writer cannot put its
    // file there.
    std::filesystem::create_directories(root / "Data/Yard.iwm");
    EXPECT_FALSE(LevelPackage::Build("Yard"));
    // A package left from an earlier build is no success of this one either.
    std::filesystem::remove(root / "Data/Yard.iwm");
    // With CreatePack doing nothing, the old file is all there is at the target, so a Build that
    // merely looked for a package there would report success.
    Run("FS.CreatePack = function() end");
    Write("Data/Yard.iwm", "old");
    EXPECT_FALSE(LevelPackage::Build("Yard"));
    EXPECT_EQ(Read("Data/Yard.iwm"), "old");
}

TEST_F(LevelPackageTest, WithoutALevelOnlyTheStagingFolderIsEmptiedAndLinksInItAreNotFollowed)
{
    Write("Data/_Tmp/Maps/old.mpk");
    Write("keep/precious.txt", "mine");
    std::filesystem::create_directory_symlink(root / "keep", root / "Data/_Tmp/link");
    std::filesystem::create_symlink(root / "keep/precious.txt", root / "Data/_Tmp/Maps/file-link");
    // An empty name fails, yet the leftovers of an earlier build are still cleared, and the two
    // links go without touching what they point to.
    EXPECT_FALSE(LevelPackage::Build(""));
    EXPECT_FALSE(Exists("Data/_Tmp"));
    EXPECT_EQ(Read("keep/precious.txt"), "mine");
    // The file name an empty level name would give the package.
    EXPECT_FALSE(Exists("Data/.iwm"));

    // The staging folder itself a link: the link goes, its target stays.
    std::filesystem::create_directory_symlink(root / "keep", root / "Data/_Tmp");
    LevelPackage::DeleteTree("../Data/_Tmp");
    EXPECT_FALSE(std::filesystem::is_symlink(root / "Data/_Tmp"));
    EXPECT_EQ(Read("keep/precious.txt"), "mine");
}

TEST_F(LevelPackageTest, DeletingALevelLeavesItsDotFoldersAndListsNoUnderscoreFolders)
{
    Write("Data/Levels/Yard/Yard.CLevel");
    Write("Data/Levels/Yard/.svn/entries");
    Write("Data/Levels/Hall/Hall.CLevel");
    Write("Data/Levels/_Trash_/old.CLevel");
    std::vector<std::string> levels = LevelPackage::ListLevels();
    std::sort(levels.begin(), levels.end());
    EXPECT_EQ(levels, (std::vector<std::string>{"Hall", "Yard"}));

    // The .svn folder that stays keeps the Yard folder in place too; Hall has none and goes
    // entirely.
    LevelPackage::DeleteTree("../Data/Levels/Yard");
    EXPECT_FALSE(Exists("Data/Levels/Yard/Yard.CLevel"));
    EXPECT_TRUE(Exists("Data/Levels/Yard/.svn/entries"));
    LevelPackage::DeleteTree("../Data/Levels/Hall");
    EXPECT_FALSE(Exists("Data/Levels/Hall"));
}

TEST(LevelDataNames, OnlyNamesInsideTheDataTreeAreUsed)
{
    // Only a whole ".." step counts as climbing, so a..b.tga passes while a/.. does not.
    // Backslashes are treated as separators too, and absolute, server and drive paths are refused.
    const struct
    {
        char const* name;
        bool stays;
    } cases[] = {
        {"yard.mpk", true},         {"Detail/glow_00.tga", true}, {"a..b.tga", true},
        {"", false},                {"../x", false},              {"Detail/../../x", false},
        {"..\\x", false},           {"/etc/passwd", false},       {"\\\\server\\x", false},
        {"C:/x", false},            {"a/..", false},              {"line\nbreak", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(LevelPackage::StaysInDataTree(c.name), c.stays) << c.name;
}
} // namespace
