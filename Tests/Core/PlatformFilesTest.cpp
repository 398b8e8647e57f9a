// The disk layer: case-insensitive resolution with either separator, the
// folder listing cache, folder search with masks and folder maintenance.
#include "GFileTestSupport.h"

#include <cstdio>
#include <set>
#include <vector>

namespace {

// Relative paths in these tests start at m_root, which is the current folder while they run.
class PlatformFilesTest : public TempFolderTest
{
};

// Gathers name and folder flag in the order the search delivers them. The names carry no path.
std::vector<std::pair<std::string, bool>> FindAll(char const* mask)
{
    std::vector<std::pair<std::string, bool>> out;
    PlatformFindData d;
    // A null result means that nothing matched, and then there is no search to close.
    PlatformFind* f = PlatformFindFirst(mask, d);
    if (!f)
        return out;
    // The first call has already filled d, so the entry is stored before the next one is fetched.
    do {
        out.emplace_back(d.name, d.isDirectory);
    } while (PlatformFindNext(f, d));
    PlatformFindClose(f);
    return out;
}

TEST_F(PlatformFilesTest, SpellingsOfOnePathResolveToTheFileOnDisk)
{
    WriteBytes("Data/Textures/Wall.DDS", "w");
    std::string root = m_root.filename().string();
    char const* spellings[] = {
        "Data/Textures/Wall.DDS",
        "data/textures/wall.dds",
        "DATA\\TEXTURES\\WALL.dds",
        "data\\/textures//wall.dds",
        "./data/Textures\\wall.DDS",
    };
    // The result has the spelling on disk whatever the input: separators become single slashes and
    // a leading "./" disappears.
    for (char const* s : spellings) {
        EXPECT_EQ(PlatformResolvePath(s), "Data/Textures/Wall.DDS") << s;
        std::FILE* f = PlatformOpenFile(s, "rb");
        EXPECT_NE(f, nullptr) << s;
        if (f)
            std::fclose(f);
    }
    // Leaves the folder and comes back by name. The leading ".." stays, while the parts after it
    // are still corrected.
    std::string upLevel = "../" + root + "/DATA/textures/wall.dds";
    EXPECT_EQ(PlatformResolvePath(upLevel.c_str()), "../" + root + "/Data/Textures/Wall.DDS");
    std::string absolute = m_root.string() + "/data/TEXTURES/wall.dds";
    EXPECT_TRUE(PlatformFileExists(absolute.c_str()));
}

TEST_F(PlatformFilesTest, MissingComponentsAreKeptAsGiven)
{
    WriteBytes("Data/x", "x");
    // The existing folder gets its disk spelling; from the first missing part on, just the
    // separators change.
    EXPECT_EQ(PlatformResolvePath("data\\New\\File.txt"), "Data/New/File.txt");
    EXPECT_EQ(PlatformResolvePath("data/"), "Data/");
    EXPECT_EQ(PlatformResolvePath(""), "");
    // ".." steps are taken by the text, whether or not the folder before exists.
    EXPECT_EQ(PlatformResolvePath("data/Missing/../x"), "Data/x");
    // A leading ".." has no folder before it to cancel, so it stays, while "." is dropped and the
    // final slash is kept.
    EXPECT_EQ(PlatformResolvePath("../../a/./b/"), "../../a/b/");
}

TEST_F(PlatformFilesTest, ExactSpellingWinsOverOtherCases)
{
    // Needs a file system that tells case apart, since both files must exist side by side.
    WriteBytes("dir/a.txt", "lower");
    WriteBytes("dir/A.TXT", "upper");
    EXPECT_EQ(PlatformResolvePath("DIR/a.txt"), "dir/a.txt");
    EXPECT_EQ(PlatformResolvePath("DIR/A.TXT"), "dir/A.TXT");
    // Neither file matches exactly. 'A' (65) sorts before 'a' (97), so the upper-case name is
    // chosen.
    EXPECT_EQ(PlatformResolvePath("dir/A.txt"), "dir/A.TXT"); // first in byte order
}

TEST_F(PlatformFilesTest, WritingCreatesInTheResolvedFolder)
{
    std::filesystem::create_directories("Data/Saves");
    // The folder takes its disk spelling, but the file is new and keeps the name as given.
    std::FILE* f = PlatformOpenFile("DATA\\saves\\Slot1.sav", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(std::filesystem::exists("Data/Saves/Slot1.sav"));
    // Writing again under another case reuses the same file.
    f = PlatformOpenFile("data/saves/SLOT1.SAV", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_EQ(ReadBytes("Data/Saves/Slot1.sav"), "x");
    // A second file here would mean that the other spelling had created a new one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("Data/Saves"), std::filesystem::directory_iterator()), 1);
}

TEST_F(PlatformFilesTest, ListingSeesFilesAddedBehindItsBack)
{
    WriteBytes("Folder/first.txt", "1");
    EXPECT_TRUE(PlatformFileExists("folder/FIRST.txt")); // the folder is listed now
    // The folder's time may not have moved since it was listed, so a cache that trusts an equal
    // time alone would miss this file.
    WriteBytes("Folder/Second.txt", "2");                // within the same clock tick
    EXPECT_TRUE(PlatformFileExists("folder/second.TXT"));
    // A deletion must be noticed as well, not just an addition.
    std::filesystem::remove("Folder/first.txt");
    EXPECT_FALSE(PlatformFileExists("folder/FIRST.txt"));
}

TEST_F(PlatformFilesTest, FindMatchesMasksInNameOrder)
{
    WriteBytes("Tex/b.DDS", "");
    WriteBytes("Tex/a.dds", "");
    WriteBytes("Tex/c.tga", "");
    WriteBytes("Tex/README", "");
    std::filesystem::create_directories("Tex/Sub");
    using Found = std::vector<std::pair<std::string, bool>>;
    // The mask ignores case, but the names come back as they are on disk.
    EXPECT_EQ(FindAll("tex/*.dds"), (Found{{"a.dds", false}, {"b.DDS", false}}));
    // The order ignores case too: by bytes, README would come before a.dds. Folders are sorted in
    // with the files, and "." and ".." do not appear.
    EXPECT_EQ(FindAll("TEX\\*.*"),
              (Found{{"a.dds", false}, {"b.DDS", false}, {"c.tga", false}, {"README", false}, {"Sub", true}}));
    EXPECT_EQ(FindAll("tex/?.tga"), (Found{{"c.tga", false}}));
    // A mask without wildcards finds the one entry of that name, folders included.
    EXPECT_EQ(FindAll("tex/sub"), (Found{{"Sub", true}}));
    EXPECT_TRUE(FindAll("tex/*.wav").empty());
    EXPECT_TRUE(FindAll("missing/*").empty());
    // Nothing follows the slash, so the mask is empty and matches no entry.
    EXPECT_TRUE(FindAll("tex/").empty());
}

TEST(PlatformMatchPatternTest, Wildcards)
{
    // A final ".*" also accepts a name without a dot, as README and abc show, but "*.txt" still
    // needs its extension. A question mark stands for exactly one character, so "w?ll" refuses
    // wll. For "*a*b" the name must end in b, which rules out xbxa.
    struct { char const* pattern; char const* name; bool match; } cases[] = {
        {"*.dds", "Wall.DDS", true},
        {"*.dds", "wall.ddsx", false},
        {"*.*", "README", true},
        {"a*.*", "abc", true},
        {"*.txt", "notes", false},
        {"w?ll.*", "wall.tga", true},
        {"w?ll", "wll", false},
        {"*a*b", "xaxxb", true},
        {"*a*b", "xbxa", false},
        {"", "", true},
        {"*", "", true},
    };
    for (auto const& c : cases)
        EXPECT_EQ(PlatformMatchPattern(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}

TEST_F(PlatformFilesTest, FolderMaintenance)
{
    EXPECT_TRUE(PlatformCreateDirectory("Made"));
    EXPECT_FALSE(PlatformCreateDirectory("MADE")); // exists, in another case
    EXPECT_TRUE(PlatformIsDirectory("made"));
    // Creates just the missing levels, inside the existing Made folder rather than in a new one
    // called made.
    EXPECT_TRUE(PlatformCreateDirectories("made\\deep/deeper"));
    EXPECT_TRUE(std::filesystem::is_directory("Made/deep/deeper"));
    WriteBytes("Made/file.bin", "abc");
    EXPECT_FALSE(PlatformDeleteFile("made/deep")); // never a folder
    EXPECT_FALSE(PlatformRemoveDirectory("made")); // not empty
    std::uint64_t size = 0;
    // The last output is optional and may be null.
    EXPECT_TRUE(PlatformFileStat("MADE/FILE.BIN", &size, nullptr));
    EXPECT_EQ(size, 3u);
    // File information is given for files only, so a folder counts as a failure.
    EXPECT_FALSE(PlatformFileStat("made/deep", &size, nullptr));
    WriteBytes("Made/new.bin", "new");
    // The first path is moved over the second: file.bin keeps its name and gets the new content.
    // new.bin must be gone, or the folder could not be removed at the end.
    EXPECT_TRUE(PlatformReplaceFile("made/NEW.bin", "made/file.BIN"));
    EXPECT_EQ(ReadBytes("Made/file.bin"), "new");
    EXPECT_TRUE(PlatformDeleteFile("made/FILE.bin"));
    EXPECT_FALSE(PlatformFileExists("made/file.bin"));
    // From the innermost folder outwards, because a folder that still has entries is refused.
    EXPECT_TRUE(PlatformRemoveDirectory("MADE/deep/DEEPER"));
    EXPECT_TRUE(PlatformRemoveDirectory("made/deep"));
    EXPECT_TRUE(PlatformRemoveDirectory("made"));
    EXPECT_FALSE(PlatformIsDirectory("made"));
}

} // namespace
