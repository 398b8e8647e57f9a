// The virtual file system: path forms, lookup order between disk and packs,
// registration, enumeration, open-file tracking and the zip writer's wiring.
#include "GFileTestSupport.h"

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Core/Files/GZipPack.h"
#include "Core/Text/String.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Packs four bytes low byte first by shifting, so the result doesn't depend on the host's byte
// order: 11 becomes 0B 00 00 00.
std::string U32(std::uint32_t v)
{
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// An uncompressed pack whose entries hold the given contents.
std::string PlainPack(std::vector<std::pair<std::string, std::string>> const& entries)
{
    // Contents and index grow side by side in one pass, because each index record needs the offset
    // its content gets. The index opens with the entry count.
    std::string data, index = U32(std::uint32_t(entries.size()));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        std::string name = entries[k].first;
        // Scrambles a copy in place, keeping its length. The key includes the entry's position k,
        // so records must stay in the order they were numbered.
        ScramblePackEntryName(name.data(), std::int32_t(name.size()), std::int32_t(k));
        // The offset must be taken before the content is appended below. 5 is the header: one zero
        // byte and the four-byte index offset. With contents "first" and "1" the offsets are 5 and
        // 10. The size is written twice, since nothing is compressed.
        index += U32(std::uint32_t(name.size())) + name + U32(std::uint32_t(5 + data.size())) +
                 U32(std::uint32_t(entries[k].second.size())) + U32(std::uint32_t(entries[k].second.size()));
        data += entries[k].second;
    }
    // The index follows the contents, so its offset is the header plus their total size: 5 + 6 =
    // 11 for "first" and "1".
    return std::string(1, '\0') + U32(std::uint32_t(5 + data.size())) + data + index + U32(44510);
}

// Sorting lets tests compare listings without depending on enumeration order. Duplicates stay, so
// a name listed twice still shows. Capitals sort before small letters, which is why "Level.txt"
// precedes "other.txt" in the expected lists.
std::vector<std::string> Names(DynamicArray<String> const& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Size(); ++i)
        out.push_back(list[i].AsChar());
    std::sort(out.begin(), out.end());
    return out;
}

// Gives each test its own manager and a scratch tree with Bin/ as the current folder, so "../Data"
// still lies inside the temporary folder and is removed with it.
class GFileManagerTest : public TempFolderTest
{
protected:
    // The run-time layout: the test runs in Bin/, the data tree is ../Data.
    void SetUp() override
    {
        // Must come first: it enters the temporary folder, and the relative "Bin" below would
        // otherwise be created wherever the test program was started.
        TempFolderTest::SetUp();
        GFileManager::SetQuiet(true);
        std::filesystem::create_directories("Bin");
        std::filesystem::current_path("Bin");
    }
    void TearDown() override
    {
        // Quiet mode is static, shared by all managers, so it has to be switched back or it would
        // carry over into later tests.
        GFileManager::SetQuiet(false);
        TempFolderTest::TearDown();
    }
    // Returns null when the pack can't be registered. Callers never delete the pack themselves,
    // whatever the result. The last argument is false, so a missing pack goes unreported.
    GPack* Mount(char const* pack, char const* folder)
    {
        return m.RegisterPack(new GPack, pack, folder, false);
    }
    // Reads a whole file through the manager's lookup. "<missing>" keeps a failed open apart from
    // an empty file, which gives "".
    std::string Read(char const* path)
    {
        GFile* f = m.CreateFileReader(path, "rb");
        if (!f)
            return "<missing>";
        // A negative size would turn into a huge std::size_t, so it is clamped to 0 before the
        // conversion.
        std::string s(std::size_t(std::max(f->GetSize(), 0)), '\0');
        f->Read(s.data(), int(s.size()));
        m.Close(f);
        return s;
    }

    // Lives as long as the fixture object, so it is destroyed after TearDown, when the temporary
    // folder is already gone.
    GFileManager m;
};

TEST(PathFormsTest, SlashLowerAndUpLevels)
{
    // Columns are the input, then the results of SlashPath, ResolveUpLevels and NormalizePath. A
    // doubled separator is folded in one pass and not looked at again, so "a///b" ends as "a//b".
    // An up level cancels the folder before it: in "a/b/c/../../d" the first drops c, the second
    // b, leaving "a/d". With no folder left to cancel, as in "../../a", it stays.
    struct { char const* in; char const* slash; char const* up; char const* normal; } cases[] = {
        {"..\\Data\\Textures\\Wall.DDS", "../Data/Textures/Wall.DDS", "..\\Data\\Textures\\Wall.DDS", "../data/textures/wall.dds"},
        {"a//b", "a/b", "a//b", "a/b"},
        {"a\\/b", "a/b", "a\\/b", "a/b"},
        {"a///b", "a//b", "a///b", "a//b"},
        {"a/b/../c", "a/b/../c", "a/c", "a/c"},
        {"../x/../y", "../x/../y", "../y", "../y"},
        {"../../a", "../../a", "../../a", "../../a"},
        {"../data/maps/../textures/w.dds", "../data/maps/../textures/w.dds", "../data/textures/w.dds", "../data/textures/w.dds"},
        {"a/b/c/../../d", "a/b/c/../../d", "a/d", "a/d"},
        {"", "", "", ""},
    };
    for (auto const& c : cases) {
        // The function takes a writable buffer, so the literal is copied, with + 1 for its
        // terminator.
        std::vector<char> s(c.in, c.in + std::strlen(c.in) + 1);
        EXPECT_STREQ(SlashPath(s.data()), c.slash) << c.in;
        // A fresh copy, so that this check doesn't start from what SlashPath left in the first
        // one.
        std::vector<char> u(c.in, c.in + std::strlen(c.in) + 1);
        EXPECT_STREQ(ResolveUpLevels(u.data()), c.up) << c.in;
        EXPECT_STREQ(NormalizePath(c.in).AsChar(), c.normal) << c.in;
    }
    char mixed[] = "AbC-Z_\xC4";
    EXPECT_STREQ(LowerPath(mixed), "abc-z_\xC4"); // only ASCII letters fold
}

TEST_F(GFileManagerTest, SpellingsOfOnePathOpenTheSameFile)
{
    WriteBytes("../Data/Textures/Wall.dds", "disk");
    WriteBytes("../Data/textures.pak", PlainPack({{"Floor.DDS", "packed"}}));
    ASSERT_NE(Mount("../Data/textures.pak", "../Data/Textures/"), nullptr);
    for (char const* p : {"..\\Data\\Textures\\Wall.DDS", "../data/textures/wall.dds", "../DATA/textures\\WALL.dds"})
        EXPECT_EQ(Read(p), "disk") << p;
    // The entry is found under the mount folder joined with its name, whatever the case or
    // separators. The third spelling also needs its up level resolved first.
    for (char const* p : {"..\\Data\\Textures\\Floor.DDS", "../data/textures/floor.dds",
                          "../data/maps/../textures/floor.dds"}) {
        EXPECT_EQ(Read(p), "packed") << p;
        EXPECT_TRUE(m.FileExist(p)) << p;
    }
    EXPECT_EQ(m.FileSize("../data/textures/floor.dds"), 6u);
    EXPECT_EQ(m.FileSize("../data/maps/../textures/floor.dds"), 0u); // size looks it up as given
    // No Maps folder exists on disk here, so "maps/.." has to be cancelled in the path text rather
    // than walked through.
    EXPECT_EQ(m.FileSize("../data/maps/../textures/wall.dds"), 4u);  // but the disk resolves it
    EXPECT_EQ(m.FileSize("../data/nothing"), 0u);
    EXPECT_FALSE(m.FileExist("../data/textures/"));                  // folders are not files
    EXPECT_EQ(m.CreateFileReader("", "rb"), nullptr);
    EXPECT_EQ(m.CreateFileReader(nullptr, "rb"), nullptr);
}

TEST_F(GFileManagerTest, DiskWinsAndIsListedOnce)
{
    WriteBytes("../Data/Maps/Level.txt", "disk");
    WriteBytes("../Data/maps.pak", PlainPack({{"level.txt", "pack"}, {"other.txt", "o"}}));
    ASSERT_NE(Mount("../Data/maps.pak", "../Data/Maps/"), nullptr);
    EXPECT_EQ(Read("../data/maps/level.txt"), "disk");
    EXPECT_EQ(Read("../data/maps/other.txt"), "o");
    DynamicArray<String> list;
    m.FindFiles("../data/maps/*.txt", list, 2);
    // Both the disk and the pack hold this path, yet it appears once and in the disk's spelling,
    // "Level.txt", not the pack's "level.txt".
    EXPECT_EQ(Names(list), (std::vector<std::string>{"Level.txt", "other.txt"}));
}

TEST_F(GFileManagerTest, LastRegisteredPackWinsAndItsRemovalDoesNotRestore)
{
    WriteBytes("one.pak", PlainPack({{"same.txt", "first"}, {"only1.txt", "1"}}));
    WriteBytes("two.pak", PlainPack({{"Same.txt", "second"}}));
    ASSERT_NE(Mount("one.pak", "../data/"), nullptr);
    GPack* two = Mount("two.pak", "../data/");
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(Read("../data/same.txt"), "second");
    // This lookup names the first pack although reading the same path gives the second one's
    // content, so it must not be used to tell which pack serves a file.
    EXPECT_EQ(m.FindPackByPath("..\\DATA\\same.txt")->GetFName(), std::string("one.pak"));
    // A path has a single entry, and two.pak's replaced the one from one.pak. Removing two.pak
    // therefore leaves the path with none, while only1.txt, which was never replaced, stays
    // readable.
    m.UnregisterPack(two);
    EXPECT_EQ(m.GetPackCount(), 1);
    EXPECT_EQ(Read("../data/same.txt"), "<missing>");
    EXPECT_EQ(Read("../data/only1.txt"), "1");
    DynamicArray<String> list;
    m.FindFiles("../data/*", list, 6);
    EXPECT_EQ(Names(list), std::vector<std::string>{"only1.txt"});
}

TEST_F(GFileManagerTest, DiskThenLastRegisteredOfPacksAndArchives)
{
    // An archive made by the zip tool, with a folder entry, registered between
    // two packs of the engine's own format for the same folder.
    WriteBytes("zsrc/same.txt", "zip");
    WriteBytes("zsrc/maps/a.txt", "map a");
    WriteBytes("zsrc/onlyzip.txt", "z");
    // Running inside zsrc keeps that folder out of the entry names. The archive lands in Bin/,
    // next to the packs. The zip tool must be installed.
    ASSERT_EQ(std::system("cd zsrc && zip -q -r ../Data.zip same.txt maps onlyzip.txt"), 0);
    WriteBytes("first.pak", PlainPack({{"same.txt", "first"}, {"onlyfirst.txt", "f"}}));
    WriteBytes("last.pak", PlainPack({{"Same.TXT", "last"}}));
    ASSERT_NE(Mount("first.pak", "../Data/"), nullptr);
    // Archives go through the same registration as the engine's packs, so the order of
    // registration alone decides between them: the archive now beats first.pak and later loses to
    // last.pak.
    ASSERT_NE(m.RegisterPack(new GZipPack, "Data.zip", "../Data/", false), nullptr);
    EXPECT_EQ(Read("../data/same.txt"), "zip");
    EXPECT_EQ(Read("..\\DATA\\Maps\\A.txt"), "map a");
    EXPECT_EQ(Read("../data/onlyfirst.txt"), "f");
    ASSERT_NE(Mount("last.pak", "../Data/"), nullptr);
    EXPECT_EQ(Read("../data/same.txt"), "last");
    // Written after the earlier reads on purpose: a disk file wins even if it appears once the
    // packs are mounted and the path has already been served from one.
    WriteBytes("../Data/same.txt", "disk");
    EXPECT_EQ(Read("../data/same.txt"), "disk");
    DynamicArray<String> list;
    m.FindFiles("../data/*", list, 6);
    // same.txt exists on disk and in three packs but is listed once. The archive's folder entry
    // comes out as "maps", and a.txt inside it is not listed, as the search doesn't descend.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"maps", "onlyfirst.txt", "onlyzip.txt", "same.txt"}));
}

TEST_F(GFileManagerTest, UnregisteringKeepsTheFolderListsWhole)
{
    // Entries of two packs interleaved in one folder list; removing one pack
    // must leave the other's entries listable, from head to tail.
    WriteBytes("a.pak", PlainPack({{"a1", "x"}, {"a2", "x"}}));
    WriteBytes("b.pak", PlainPack({{"b1", "x"}, {"b2", "x"}}));
    WriteBytes("c.pak", PlainPack({{"c1", "x"}}));
    ASSERT_NE(Mount("a.pak", "d/"), nullptr);
    GPack* b = Mount("b.pak", "d/");
    ASSERT_NE(Mount("c.pak", "d/"), nullptr);
    // Takes b1 and b2 out of the middle, so a2 must be joined to c1. The later e1 then shows that
    // the tail is still right.
    m.UnregisterPack(b);
    WriteBytes("e.pak", PlainPack({{"e1", "x"}}));
    ASSERT_NE(Mount("e.pak", "d/"), nullptr); // appended after the tail
    DynamicArray<String> list;
    m.FindFiles("d/*", list, 2);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a1", "a2", "c1", "e1"}));
}

TEST_F(GFileManagerTest, FindFilesSelectsFilesAndFolders)
{
    WriteBytes("../Data/Loose.lua", "");
    // CVSROOT, .#lock and the pack's CVS/ appear in none of the expected lists: such names are
    // filtered out both on disk and in packs.
    WriteBytes("../Data/CVSROOT/x", "");
    WriteBytes("../Data/.#lock", "");
    std::filesystem::create_directories("../Data/DiskDir");
    // A name ending in a slash with no content makes a folder entry. The pack lies in the folder
    // being searched, so data.pak itself turns up among the files.
    WriteBytes("../Data/data.pak", PlainPack({{"sub/", ""}, {"sub/inner.txt", "i"}, {"packed.lua", "p"}, {"CVS/", ""}}));
    ASSERT_NE(Mount("../Data/data.pak", "../Data/"), nullptr);
    // Flag 2 selects files and 4 folders. They combine as bits, so 6 gives both and 0 nothing.
    struct { std::uint32_t flags; std::vector<std::string> names; } cases[] = {
        {2, {"Loose.lua", "data.pak", "packed.lua"}},
        {4, {"DiskDir", "sub"}},
        {6, {"DiskDir", "Loose.lua", "data.pak", "packed.lua", "sub"}},
        {0, {}},
    };
    for (auto const& c : cases) {
        DynamicArray<String> list;
        m.FindFiles("../data/*", list, c.flags);
        std::vector<std::string> expected = c.names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(list), expected) << c.flags;
    }
    DynamicArray<String> inner;
    m.FindFiles("../data/sub/*.txt", inner, 2);
    m.FindFiles("../data/sub/*.txt", inner, 2); // appended, not cleared
    EXPECT_EQ(Names(inner), (std::vector<std::string>{"inner.txt", "inner.txt"}));
    GFileManager::ClearFiles(inner);
    EXPECT_EQ(inner.Size(), 0);
    // Clearing also gives up the list's storage, not just its elements.
    EXPECT_EQ(inner.capacity, 0);
}

TEST_F(GFileManagerTest, EnumerationHandles)
{
    EXPECT_EQ(m.FF_Open("../nowhere/*"), -1);
    WriteBytes("x.pak", PlainPack({{"dir/", ""}, {"f.txt", "f"}}));
    ASSERT_NE(Mount("x.pak", "p/"), nullptr);
    std::intptr_t h = m.FF_Open("p/*");
    ASSERT_NE(h, -1);
    std::vector<std::pair<std::string, bool>> seen;
    // FF_Open already stands on the first match, so the name is read before the first FF_Next. A
    // plain while loop would skip "dir".
    do
        seen.emplace_back(m.FF_GetName(h), m.FF_IsDirectory(h));
    while (m.FF_Next(h) >= 1);
    // Asking again after the end must keep reporting the end, not start over.
    EXPECT_LT(m.FF_Next(h), 1);
    m.FF_Close(h);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"dir", true}, {"f.txt", false}}));
}

// A pack registered or released while an enumeration is open: the search
// goes on over the entries that are left (the newest of a path), reports
// none twice, and a closed handle finds nothing.
TEST_F(GFileManagerTest, AnOpenEnumerationSurvivesPacksComingAndGoing)
{
    WriteBytes("a.pak", PlainPack({{"one.txt", "1"}, {"two.txt", "2"}, {"three.txt", "3"}}));
    WriteBytes("b.pak", PlainPack({{"four.txt", "4"}}));
    WriteBytes("c.pak", PlainPack({{"two.txt", "new"}}));
    // One scenario: how many steps to take after opening, what then happens to the packs, and the
    // names expected over the whole search. They are compared unsorted, so the order counts too.
    struct Case {
        bool release; // else shadow
        int stepsBefore;
        std::vector<std::string> seen;
    } const cases[] = {
        // Released while the search stands on its first entry, or its last.
        {true, 0, {"one.txt", "four.txt"}},
        {true, 2, {"one.txt", "two.txt", "three.txt", "four.txt"}},
        // The path the search stands on is registered again by a later pack.
        {false, 1, {"one.txt", "two.txt", "three.txt", "four.txt"}},
    };
    for (Case const& c : cases) {
        // A new manager for each case, since every case changes which packs are registered.
        GFileManager fm;
        GPack* a = fm.RegisterPack(new GPack, "a.pak", "p/", false);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(fm.RegisterPack(new GPack, "b.pak", "p/", false), nullptr);
        std::intptr_t h = fm.FF_Open("p/*");
        ASSERT_NE(h, -1);
        // Names are kept as std::string copies, so they stay valid after the pack they came from
        // is released.
        std::vector<std::string> seen{fm.FF_GetName(h)};
        for (int i = 0; i < c.stepsBefore; ++i) {
            ASSERT_EQ(fm.FF_Next(h), 1);
            seen.push_back(fm.FF_GetName(h));
        }
        if (c.release)
            fm.UnregisterPack(a);
        else
            ASSERT_NE(fm.RegisterPack(new GPack, "c.pak", "p/", false), nullptr);
        // Traced for the first case: the search stands on one.txt when a.pak goes, taking two.txt
        // and three.txt with it, so four.txt comes next. In the last case two.txt was already
        // reported, so its newer entry must not appear again.
        while (fm.FF_Next(h) >= 1)
            seen.push_back(fm.FF_GetName(h));
        EXPECT_EQ(seen, c.seen) << c.release << c.stepsBefore;
        fm.FF_Close(h);
        EXPECT_EQ(fm.FF_Next(h), -1);
        EXPECT_EQ(fm.FF_GetName(h), nullptr);
        fm.FF_Close(h); // a second close does nothing
    }
}

TEST_F(GFileManagerTest, MissingPackReportsOnlyWithoutItsFolder)
{
    // Only Sounds gets a folder; Music has neither folder nor pack. The report needs both a
    // missing folder and a true last argument, so just the second of the three registrations
    // prints it, even though the fixture has turned quiet mode on.
    std::filesystem::create_directories("../Data/Sounds");
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.RegisterPack(new GPack, "../Data/sounds.pak", "../Data/Sounds/", true), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Pack or directory not found:"), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.RegisterPack(new GPack, "../Data/music.pak", "../Data/Music/", true), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Pack or directory not found:"), std::string::npos);
    testing::internal::CaptureStderr();
    EXPECT_EQ(m.RegisterPack(new GPack, "../Data/music.pak", "../Data/Music/", false), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("Pack or directory not found:"), std::string::npos);
    EXPECT_EQ(m.RegisterPack(nullptr, "x", "y", true), nullptr);
    EXPECT_EQ(m.GetPackCount(), 0);
}

TEST_F(GFileManagerTest, OpenFilesAreTrackedUntilClosedOrDeleted)
{
    WriteBytes("a.txt", "a");
    {
        // The inner scope makes the manager's destructor run within the test, while files are
        // still on its list.
        GFileManager local;
        GFile* kept = local.CreateFileReader("a.txt", "rb");
        GFile* deleted = local.CreateFileReader("A.TXT", "rb");
        GFile* detached = local.CreateFileReader("a.txt", "rb");
        ASSERT_TRUE(kept && deleted && detached);
        EXPECT_EQ(kept->GetOwner(), &local);
        delete deleted; // leaves the manager's list itself
        // Detaching hands ownership back to the test, which must then delete the file itself.
        local.DetachFile(detached);
        EXPECT_EQ(detached->GetOwner(), nullptr);
        local.DetachFile(detached); // a second detach is ignored
        delete detached;
        // Add takes over a file the manager didn't open, so it must not be deleted here.
        GFile* added = local.Add(new GMemFile);
        EXPECT_EQ(added->GetOwner(), &local);
        EXPECT_EQ(local.Add(nullptr), nullptr);
        // kept and added are deleted by the manager (ASan checks both ways)
    }
}

TEST_F(GFileManagerTest, WritersGoToDisk)
{
    std::filesystem::create_directories("Out");
    // The existing folder is "Out", so opening for writing must match folder names without regard
    // to case.
    GFile* w = m.CreateFileWriter("out\\Result.txt", "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->GetName(), "out/Result.txt"); // slash form, case kept
    w->Write("data", 4);
    EXPECT_TRUE(m.Close(w));
    EXPECT_EQ(ReadBytes("Out/Result.txt"), "data");
    // Missing folders are not created for a writer; the open fails instead.
    EXPECT_EQ(m.CreateFileWriter("missing/dir/x.txt", "wb"), nullptr);
    // The "wz" mode falls back to an ordinary disk file when this manager has no archive open.
    GFile* z = m.CreateFileWriter("plain.bin", "wz"); // no zip being written
    ASSERT_NE(z, nullptr);
    EXPECT_FALSE(z->IsMemFile());
    m.Close(z);
    EXPECT_TRUE(std::filesystem::exists("plain.bin"));
}

TEST_F(GFileManagerTest, CopyFromAPackAndKeepTheTargetOnFailure)
{
    WriteBytes("p.pak", PlainPack({{"in.bin", "payload"}}));
    ASSERT_NE(Mount("p.pak", "v/"), nullptr);
    EXPECT_TRUE(m.Copy("v/in.bin", "copy.bin"));
    EXPECT_EQ(ReadBytes("copy.bin"), "payload");
    // A missing source must be noticed before the target is opened for writing, or the earlier
    // "payload" would be emptied.
    EXPECT_FALSE(m.Copy("v/none.bin", "copy.bin"));
    EXPECT_EQ(ReadBytes("copy.bin"), "payload");
    EXPECT_FALSE(m.Copy("v/in.bin", "no/such/dir/copy.bin"));
}

TEST_F(GFileManagerTest, RemoveFilesInDirectoryKeepsFolders)
{
    WriteBytes("Junk/a.tmp", "a");
    WriteBytes("Junk/B.TMP", "b");
    WriteBytes("Junk/Keep/c.tmp", "c");
    // Matches the folder and the files whatever their case, and doesn't descend: c.tmp survives
    // along with Keep.
    m.RemoveFilesInDirectory("junk/");
    EXPECT_FALSE(std::filesystem::exists("Junk/a.tmp"));
    EXPECT_FALSE(std::filesystem::exists("Junk/B.TMP"));
    EXPECT_TRUE(std::filesystem::exists("Junk/Keep/c.tmp"));
}

TEST_F(GFileManagerTest, FoldersAndTimes)
{
    EXPECT_TRUE(m.CreateDirectoryA("NewDir"));
    // Differs from the folder just made only by case, so it counts as existing and creation fails.
    EXPECT_FALSE(m.CreateDirectoryA("newdir"));
    EXPECT_TRUE(m.TestDirectory("NEWDIR"));
    EXPECT_FALSE(m.TestDirectory("nodir"));
    WriteBytes("t.txt", "t");
    std::filesystem::last_write_time("t.txt", std::filesystem::file_time_type::clock::now());
    String when = m.FileTime("T.TXT");
    // The value depends on the clock, so only its shape is checked: 14 digits. A missing file
    // gives an empty string.
    ASSERT_EQ(when.Len(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_TRUE(when.AsChar()[i] >= '0' && when.AsChar()[i] <= '9');
    EXPECT_EQ(m.FileTime("none.txt").Len(), 0);
}

TEST_F(GFileManagerTest, ZipEntriesWrittenThroughMemoryFilesPassUnzip)
{
    // Uses the shared GFileMan instead of the fixture's manager, so the archive must be closed
    // again before the test ends.
    ASSERT_TRUE(GFileMan.CreateZIP("Out.zip"));
    struct { char const* name; std::string content; } files[] = {
        {"saves/Slot1.sav", std::string(50000, 's')},
        {"notes.txt", "notes\n"},
    };
    for (auto const& f : files) {
        GFile* w = GFileMan.CreateFileWriter(f.name, "wz");
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(w->IsMemFile());
        w->Write(f.content.data(), int(f.content.size()));
        // Closing the memory file is what adds its content to the archive, so it has to happen
        // before CloseZIP.
        EXPECT_TRUE(GFileMan.Close(w));
    }
    EXPECT_TRUE(GFileMan.CloseZIP());
    EXPECT_EQ(GFileMan.GetZIPFile(), nullptr);
    // unzip's test mode checks the entries against their stored checksums, a judgement independent
    // of the engine's own reader.
    EXPECT_EQ(std::system("unzip -tq Out.zip >/dev/null"), 0);
    std::filesystem::create_directories("x");
    ASSERT_EQ(std::system("cd x && unzip -q ../Out.zip"), 0);
    EXPECT_EQ(ReadBytes("x/Slot1.sav"), files[0].content); // entries are flat
    EXPECT_EQ(ReadBytes("x/notes.txt"), files[1].content);
    // With the archive closed, a "wz" file still open is reported and dropped.
    ASSERT_TRUE(GFileMan.CreateZIP("Late.zip"));
    GFile* late = GFileMan.CreateFileWriter("late.txt", "wz");
    // Closing the archive succeeds despite the open writer. That writer stays usable, but its
    // content has nowhere to go, so its own Close returns false.
    EXPECT_TRUE(GFileMan.CloseZIP());
    late->Write("x", 1);
    EXPECT_FALSE(GFileMan.Close(late));
}

} // namespace
