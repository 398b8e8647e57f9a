// The pack format: byte layout, the two writers, the reader with its shared
// buffers, extraction, and refusal of damaged packs.
#include "GFileTestSupport.h"

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Core/Text/String.h"

#include <zlib.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

// Least significant byte first, whatever the host's byte order: 8 becomes 08 00 00 00.
std::string U32(std::uint32_t v)
{
    return std::string{char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

// One index record as a test describes it. The offset counts from the start of the file, so the
// first content byte is at 5; size is the plain length and stored the length inside the pack.
// Nothing is checked, so tests can describe impossible records.
struct RawEntry
{
    std::string name;
    std::uint32_t offset, size, stored;
};

// A pack assembled byte by byte, independent of the engine's writers.
std::string BuildPack(char flag, std::string const& data, std::vector<RawEntry> const& entries)
{
    std::string out(1, flag);
    // The data starts after the flag byte and this four-byte field, hence 5, and the index follows
    // the data: with "hey" as data the index starts at 8.
    out += U32(std::uint32_t(5 + data.size()));
    out += data;
    out += U32(std::uint32_t(entries.size()));
    for (std::size_t k = 0; k < entries.size(); ++k) {
        // Scrambling works in place, so it gets a copy. The record's position k goes into it,
        // which ties a scrambled name to its place in the index.
        std::string name = entries[k].name;
        ScramblePackEntryName(name.data(), std::int32_t(name.size()), std::int32_t(k));
        out += U32(std::uint32_t(name.size())) + name + U32(entries[k].offset) + U32(entries[k].size) +
               U32(entries[k].stored);
    }
    // Read as a little-endian number this closing mark is 44510, the value the damaged-pack cases
    // write with U32. The explicit length is needed because a bare literal would end at its first
    // zero byte.
    out += std::string("\xDE\xAD\x00\x00", 4);
    return out;
}

std::string Zlib(std::string const& plain)
{
    // compressBound gives the worst-case length, so the output has room enough. compress2 then
    // sets len to the length really used, and the resize drops the unused tail, which would
    // otherwise count as stored bytes.
    uLongf len = compressBound(uLong(plain.size()));
    std::string out(len, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &len, reinterpret_cast<Bytef const*>(plain.data()),
              uLong(plain.size()), 1);
    out.resize(len);
    return out;
}

// Copies the bytes, so the result outlives Close and later reads into a shared buffer. The cast is
// unchecked: f must be a memory file. The length comes from GetSize, so zero bytes inside the
// content survive.
std::string Content(GFile* f)
{
    auto* m = static_cast<GMemFile*>(f);
    return std::string(static_cast<char const*>(m->GetPtr()), std::size_t(m->GetSize()));
}

std::string RandomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = char(rng());
    return s;
}

// Every file below root, relative path -> content; folders map to "<dir>".
std::map<std::string, std::string> Tree(std::filesystem::path const& root)
{
    std::map<std::string, std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string rel = std::filesystem::relative(e.path(), root).generic_string();
        if (e.is_directory())
            out[rel] = "<dir>";
        else {
            std::ifstream in(e.path(), std::ios::binary);
            out[rel] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        }
    }
    return out;
}

// Adds pack helpers to the temporary-folder fixture. Packs are mounted in a manager local to the
// test, so no mount reaches the next test; the tests that open a pack for writing in the global
// GFileMan close it again themselves.
class GPackTest : public TempFolderTest
{
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // The switch is static, so it holds for every manager in the process until TearDown turns
        // it off.
        GFileManager::SetQuiet(true);
    }
    void TearDown() override
    {
        GFileManager::SetQuiet(false);
        TempFolderTest::TearDown();
    }

    // Mounts a pack in a manager of the test's own.
    GPack* Mount(GFileManager& m, char const* pack, char const* folder)
    {
        // The new pack is handed to the manager and the tests never delete it. A refused pack
        // comes back as null.
        return m.RegisterPack(new GPack, pack, folder, false);
    }

    // Opens, copies and closes in one go, so the result stays valid when the next read reuses the
    // shared buffer. "<missing>" keeps a file that does not open apart from an empty one, which
    // gives "".
    std::string Read(GFileManager& m, char const* path)
    {
        GFile* f = m.CreateFileReader(path, "rb");
        if (!f)
            return "<missing>";
        std::string s = Content(f);
        m.Close(f);
        return s;
    }
};

TEST_F(GPackTest, EmptyPackIsThirteenBytes)
{
    std::filesystem::create_directories("empty");
    // Make returns the number of entries, so 0 is a success here. A pack that cannot be created
    // gives 0 as well, which is why the bytes are compared too.
    EXPECT_EQ(GPack::Make("empty.pak", "empty", false, nullptr), 0);
    // One flag byte, the index position 5, a count of 0 and the closing mark: 1 + 4 + 4 + 4 = 13.
    // Compression changes only the flag.
    EXPECT_EQ(ReadBytes("empty.pak"), std::string("\x00\x05\x00\x00\x00\x00\x00\x00\x00\xDE\xAD\x00\x00", 13));
    EXPECT_EQ(GPack::Make("emptyz.pak", "empty", true, nullptr), 0);
    EXPECT_EQ(ReadBytes("emptyz.pak"), std::string("\x01\x05\x00\x00\x00\x00\x00\x00\x00\xDE\xAD\x00\x00", 13));
    GFileManager m;
    ASSERT_NE(Mount(m, "empty.pak", "data/"), nullptr);
    DynamicArray<FIdx*> entries;
    m.ListEntries(entries);
    EXPECT_EQ(entries.Size(), 0);
}

TEST_F(GPackTest, UncompressedLayoutMatchesTheFormat)
{
    WriteBytes("src/Hi.txt", "hey");
    ASSERT_EQ(GPack::Make("one.pak", "src", false, nullptr), 1);
    std::string expected = BuildPack(0, "hey", {{"Hi.txt", 5, 3, 3}});
    EXPECT_EQ(ReadBytes("one.pak"), expected);
    // The index position (5 + 3) and the record fields, spelled out.
    EXPECT_EQ(expected.substr(1, 4), std::string("\x08\x00\x00\x00", 4));
    // The index starts at 8. Behind it come the 4-byte count, the 4-byte name length and the 6
    // scrambled bytes of Hi.txt, so offset, size and stored length begin at 22.
    std::string record = expected.substr(8 + 4 + 4 + 6, 12);
    EXPECT_EQ(record, std::string("\x05\0\0\0\x03\0\0\0\x03\0\0\0", 12));
}

TEST_F(GPackTest, ScramblingIsItsOwnInverseAndDependsOnTheEntry)
{
    // Lengths 1, 17 and 255. The last is the longest name allowed: a name of 256 bytes makes the
    // reader refuse the pack, as DamagedPacksAreRefused shows.
    for (std::string name : {std::string("a"), std::string("textures/wall.dds"), std::string(255, 'z')}) {
        std::string s = name;
        ScramblePackEntryName(s.data(), std::int32_t(s.size()), 7);
        EXPECT_NE(s, name);
        std::string other = name;
        ScramblePackEntryName(other.data(), std::int32_t(other.size()), 8);
        EXPECT_NE(other, s);
        // A second pass with the same index restores the name; with another index it would not,
        // since 7 and 8 scramble the same name differently.
        ScramblePackEntryName(s.data(), std::int32_t(s.size()), 7);
        EXPECT_EQ(s, name);
    }
    char empty[1] = {'x'};
    ScramblePackEntryName(empty, 0, 3);
    EXPECT_EQ(empty[0], 'x');
}

TEST_F(GPackTest, MadePacksReadBackEveryByte)
{
    std::string big = RandomBytes(70000, 1);
    WriteBytes("data/Scripts/Main.lua", "print('hi')\n");
    WriteBytes("data/Scripts/Sub/Deep.lua", std::string(5000, 'd'));
    WriteBytes("data/blob.bin", big);
    WriteBytes("data/empty.txt", "");
    // Neither this file nor the hidden one may enter the pack: the count of 6 leaves them out, and
    // both read as missing after mounting.
    WriteBytes("data/CVS/Entries", "cvs");
    WriteBytes("data/.hidden", "h");
    for (bool compress : {false, true}) {
        SCOPED_TRACE(compress ? "compressed" : "plain");
        EXPECT_EQ(GPack::Make("a.pak", "data", compress, nullptr), 6); // 2 folders + 4 files
        EXPECT_EQ(GPack::Make("b.pak", "data/", compress, nullptr), 6);
        EXPECT_EQ(ReadBytes("a.pak"), ReadBytes("b.pak")); // same index names either way
        GFileManager m;
        GPack* pack = Mount(m, "a.pak", "../Game/");
        ASSERT_NE(pack, nullptr);
        pack->SetUseSharedBuffer(false);
        EXPECT_EQ(Read(m, "../game/scripts/main.lua"), "print('hi')\n");
        EXPECT_EQ(Read(m, "..\\GAME\\Scripts\\Sub\\Deep.lua"), std::string(5000, 'd'));
        EXPECT_EQ(Read(m, "../game/blob.bin"), big);
        EXPECT_EQ(Read(m, "../game/empty.txt"), "");
        EXPECT_EQ(Read(m, "../game/cvs/entries"), "<missing>");
        EXPECT_EQ(Read(m, "../game/.hidden"), "<missing>");
        EXPECT_TRUE(m.FileExist("../game/scripts/sub/"));
        EXPECT_EQ(m.FileSize("../game/blob.bin"), 70000u);
        DynamicArray<String> top, scripts;
        // The last argument selects what is listed: 2 gives files, 6 gives files and folders, so
        // Scripts appears here. The search stays in one folder, which is why Deep.lua in Sub is
        // not among the *.lua results.
        m.FindFiles("../game/*", top, 6);
        m.FindFiles("../Game/Scripts/*.lua", scripts, 2);
        std::vector<std::string> topNames, scriptNames;
        for (int i = 0; i < top.Size(); ++i)
            topNames.push_back(top[i].AsChar());
        for (int i = 0; i < scripts.Size(); ++i)
            scriptNames.push_back(scripts[i].AsChar());
        EXPECT_EQ(topNames, (std::vector<std::string>{"blob.bin", "empty.txt", "Scripts"})); // listing order of the source
        EXPECT_EQ(scriptNames, std::vector<std::string>{"Main.lua"});
    }
}

TEST_F(GPackTest, MakeSkipsItsOwnOutputAndLoopingLinks)
{
    WriteBytes("data/a.txt", "A");
    // The link leads to the folder that holds data, so following it gives data/loop/data/loop and
    // so on without end. Make must still return, and with names of at most 255 bytes, or the
    // reader would refuse the pack.
    std::filesystem::create_directory_symlink("..", "data/loop");
    // The pack is written inside the folder it packs.
    EXPECT_GT(GPack::Make("data/self.pak", "data", false, nullptr), 0);
    GFileManager m;
    ASSERT_NE(Mount(m, "data/self.pak", "d/"), nullptr);
    EXPECT_EQ(Read(m, "d/a.txt"), "A");
    DynamicArray<FIdx*> entries;
    m.ListEntries(entries);
    for (int i = 0; i < entries.Size(); ++i) {
        EXPECT_EQ(std::string(entries[i]->name).find(".tmp"), std::string::npos) << entries[i]->name;
        EXPECT_LE(std::strlen(entries[i]->name), 255u);
    }
}

TEST_F(GPackTest, PrefixGoesBeforeEveryName)
{
    WriteBytes("src/a.txt", "A");
    // The prefix becomes part of the stored name and brings its own slash: a.txt is indexed as
    // maps/a.txt and, mounted at data/, opens as data/maps/a.txt.
    ASSERT_EQ(GPack::Make("p.pak", "src", true, "maps/"), 1);
    GFileManager m;
    ASSERT_NE(Mount(m, "p.pak", "data/"), nullptr);
    EXPECT_EQ(Read(m, "data/maps/a.txt"), "A");
}

TEST_F(GPackTest, CompressedEntriesShareOneBuffer)
{
    std::string first(1000, 'a');
    std::string second(1000, 'b');
    std::string data = Zlib(first);
    std::uint32_t secondOffset = std::uint32_t(5 + data.size());
    std::string z2 = Zlib(second);
    data += z2;
    WriteBytes("s.pak", BuildPack(1, data,
                                  {{"first.txt", 5, 1000, std::uint32_t(secondOffset - 5)},
                                   {"second.txt", secondOffset, 1000, std::uint32_t(z2.size())}}));
    GFileManager m;
    GPack* pack = Mount(m, "s.pak", "d/");
    ASSERT_NE(pack, nullptr);
    GFile* a = m.CreateFileReader("d/first.txt", "rb");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<GMemFile*>(a)->GetPtr(), PackPlainBuffer());
    EXPECT_EQ(Content(a), first);
    // The first file is still open here. Both entries hold 1000 bytes, so reading it again through
    // its own pointer and size gives 1000 times 'b'.
    GFile* b = m.CreateFileReader("d/second.txt", "rb");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Content(b), second);
    EXPECT_EQ(Content(a), second); // the first file's content was overwritten
    m.Close(a);
    m.Close(b);

    // The setting can change on a mounted pack and counts for the files opened afterwards, so
    // these two keep their own content while open together.
    pack->SetUseSharedBuffer(false);
    a = m.CreateFileReader("d/first.txt", "rb");
    b = m.CreateFileReader("d/second.txt", "rb");
    EXPECT_EQ(Content(a), first);
    EXPECT_EQ(Content(b), second);
    EXPECT_NE(static_cast<GMemFile*>(a)->GetPtr(), PackPlainBuffer());
    m.Close(a);
    m.Close(b);
}

TEST_F(GPackTest, EntriesFromSixMillionBytesGetABlockOfTheirOwn)
{
    // The sizes stand on either side of the limit. With its closing zero the smaller entry takes
    // up indices 0 to 5,999,999 of the buffer; the larger fills those places with content alone
    // and leaves none for the zero.
    WriteBytes("big/below.bin", std::string(5999999, 'x'));
    WriteBytes("big/exact.bin", std::string(6000000, 'y'));
    ASSERT_EQ(GPack::Make("big.pak", "big", true, nullptr), 2);
    GFileManager m;
    ASSERT_NE(Mount(m, "big.pak", "b/"), nullptr);
    // Marks the place of the closing zero, so the check for 0 below proves that the read wrote it
    // and did not just find one there.
    PackPlainBuffer()[5999999] = '#';
    GFile* below = m.CreateFileReader("b/below.bin", "rb");
    ASSERT_NE(below, nullptr);
    auto* mb = static_cast<GMemFile*>(below);
    EXPECT_EQ(mb->GetPtr(), PackPlainBuffer());
    EXPECT_EQ(mb->GetSize(), 5999999);
    EXPECT_EQ(PackPlainBuffer()[5999999], 0); // a zero byte follows the content
    GFile* exact = m.CreateFileReader("b/exact.bin", "rb");
    ASSERT_NE(exact, nullptr);
    auto* me = static_cast<GMemFile*>(exact);
    EXPECT_NE(me->GetPtr(), PackPlainBuffer());
    EXPECT_EQ(me->GetSize(), 6000000);
    EXPECT_EQ(static_cast<char*>(me->GetPtr())[5999999], 'y');
    EXPECT_EQ(static_cast<char*>(mb->GetPtr())[0], 'x'); // the big read did not touch the buffer
    m.Close(below);
    m.Close(exact);
}

TEST_F(GPackTest, FileByFilePacksAreFlatAndReadBack)
{
    // The file-by-file writer needs this order: CreatePAK, then for each file a "wp" writer that
    // collects the content in memory and is closed through the manager, and ClosePAK at the end.
    ASSERT_TRUE(GFileMan.CreatePAK("flat.pak"));
    // Both separators occur, and only the part after the last one is kept as the entry's name.
    // Files with the same name in different folders would therefore meet under one name.
    struct { char const* name; std::string content; } files[] = {
        {"textures/wall.dds", "wall"},
        {"Scripts\\Main.lua", std::string(20000, 'm')},
        {"empty", ""},
    };
    for (auto const& f : files) {
        GFile* out = GFileMan.CreateFileWriter(f.name, "wp");
        ASSERT_NE(out, nullptr);
        EXPECT_TRUE(out->IsMemFile());
        EXPECT_EQ(out->Write(f.content.data(), int(f.content.size())), int(f.content.size()));
        EXPECT_TRUE(GFileMan.Close(out));
    }
    EXPECT_TRUE(GFileMan.ClosePAK());
    EXPECT_EQ(GFileMan.GetPAKFile(), nullptr);
    EXPECT_FALSE(GFileMan.ClosePAK()); // nothing open any more

    GFileManager m;
    ASSERT_NE(Mount(m, "flat.pak", "x/"), nullptr);
    EXPECT_EQ(Read(m, "x/wall.dds"), "wall");
    EXPECT_EQ(Read(m, "x/main.lua"), std::string(20000, 'm'));
    EXPECT_EQ(Read(m, "x/empty"), "");
    EXPECT_EQ(Read(m, "x/textures/wall.dds"), "<missing>");
    DynamicArray<String> listed;
    m.FindFiles("x/*", listed, 2);
    ASSERT_EQ(listed.Size(), 3);
    EXPECT_STREQ(listed[0].AsChar(), "wall.dds");
    DynamicArray<FIdx*> entries;
    m.ListEntries(entries);
    ASSERT_EQ(entries.Size(), 3);
    EXPECT_STREQ(entries[0]->name, "wall.dds");
    EXPECT_STREQ(entries[1]->name, "Main.lua"); // case kept in the index
}

TEST_F(GPackTest, WpWithoutAPackWritesADiskFile)
{
    // With no pack open the same mode gives an ordinary disk file, so the mode alone does not tell
    // where the bytes go; IsMemFile does.
    GFile* out = GFileMan.CreateFileWriter("plain.txt", "wp");
    ASSERT_NE(out, nullptr);
    EXPECT_FALSE(out->IsMemFile());
    out->Write("abc", 3);
    EXPECT_TRUE(GFileMan.Close(out));
    EXPECT_EQ(ReadBytes("plain.txt"), "abc");
}

TEST_F(GPackTest, FilesBeyondTheWriteLimitsAreReportedAndLeftOut)
{
    ASSERT_TRUE(GFileMan.CreatePAK("limits.pak"));
    // Incompressible content whose compressed form passes 4,000,000 bytes.
    std::string noise = RandomBytes(4100000, 2);
    GFile* big = GFileMan.CreateFileWriter("noise.bin", "wp");
    ASSERT_NE(big, nullptr);
    // 4,100,000 bytes fit the 6,000,000-byte block, so Write accepts them. The failure shows only
    // at Close, where the compressed length matters.
    EXPECT_EQ(big->Write(noise.data(), int(noise.size())), int(noise.size()));
    EXPECT_FALSE(GFileMan.Close(big));
    // More than the 6,000,000-byte block the file is written into.
    GFile* huge = GFileMan.CreateFileWriter("huge.bin", "wp");
    std::string zeros(6000001, '\0');
    EXPECT_EQ(huge->Write(zeros.data(), int(zeros.size())), 0);
    EXPECT_FALSE(GFileMan.Close(huge));
    // A file that was left out must not spoil the pack: one written after it still goes in, and
    // ClosePAK succeeds.
    GFile* ok = GFileMan.CreateFileWriter("ok.txt", "wp");
    ok->Write("fine", 4);
    EXPECT_TRUE(GFileMan.Close(ok));
    EXPECT_TRUE(GFileMan.ClosePAK());

    GFileManager m;
    ASSERT_NE(Mount(m, "limits.pak", "l/"), nullptr);
    EXPECT_EQ(Read(m, "l/ok.txt"), "fine");
    EXPECT_FALSE(m.FileExist("l/noise.bin"));
    EXPECT_FALSE(m.FileExist("l/huge.bin"));
}

TEST_F(GPackTest, UnfinishedPackLeavesTheOldOneInPlace)
{
    WriteBytes("src/a.txt", "A");
    ASSERT_EQ(GPack::Make("keep.pak", "src", false, nullptr), 1);
    std::string good = ReadBytes("keep.pak");
    {
        // The scope ends the manager while its pack is still open. The old bytes must survive
        // that, so a new pack may take over the name only when ClosePAK finishes it.
        GFileManager local;
        ASSERT_TRUE(local.CreatePAK("keep.pak"));
        // destroyed without ClosePAK
    }
    EXPECT_EQ(ReadBytes("keep.pak"), good);
    // A pack that cannot be created gives 0 and touches nothing.
    EXPECT_EQ(GPack::Make("missing/dir/x.pak", "src", false, nullptr), 0);
    // The two are src and keep.pak: neither the abandoned pack nor the failed one left a file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 2);
}

TEST_F(GPackTest, ExtractedPackEqualsItsSource)
{
    WriteBytes("tree/a.txt", "alpha");
    WriteBytes("tree/Sub/b.bin", RandomBytes(30000, 3));
    WriteBytes("tree/Sub/Deeper/c.txt", std::string(100, 'c'));
    std::filesystem::create_directories("tree/EmptyDir");
    for (bool compress : {false, true}) {
        // Without this the second round would find the first round's files and could pass without
        // writing anything.
        std::filesystem::remove_all("out");
        ASSERT_EQ(GPack::Make("t.pak", "tree", compress, nullptr), 6);
        EXPECT_EQ(GPack::Extract("t.pak", "out"), 0);
        EXPECT_EQ(Tree("out"), Tree("tree"));
    }
}

TEST_F(GPackTest, ExtractTurnsAnEmptyFileIntoAFolder)
{
    WriteBytes("src/nothing", "");
    ASSERT_EQ(GPack::Make("e.pak", "src", false, nullptr), 1);
    GPack::Extract("e.pak", "out/");
    // A zero-byte file comes out as a folder, so a tree with empty files does not survive packing
    // and extraction unchanged. The tree in ExtractedPackEqualsItsSource has none for that reason
    // to matter.
    EXPECT_TRUE(std::filesystem::is_directory("out/nothing"));
}

TEST_F(GPackTest, ExtractKeepsEntriesInsideTheOutputFolder)
{
    std::string data = "EVIL";
    std::vector<RawEntry> entries;
    // The records share the four bytes at offset 5 and differ only by name. Parent steps with
    // either separator, a leading slash, a drive-like prefix and "./" are refused;
    // out/ok/../../up.txt, for instance, would land beside out.
    for (char const* name : {"../escape.txt", "/tmp/abs.txt", "a\\..\\b.txt", "c:x.txt", "ok/../../up.txt", "./dot.txt",
                             "good.txt"})
        entries.push_back({name, 5, 4, 4});
    WriteBytes("evil.pak", BuildPack(0, data, entries));
    std::filesystem::create_directories("out");
    GPack::ExtractResult result;
    GPack::Extract("evil.pak", "out", &result);
    // The whole tree is compared, so a refused name may not even leave an empty folder such as ok.
    EXPECT_EQ(Tree("out"), (std::map<std::string, std::string>{{"good.txt", "EVIL"}}));
    EXPECT_FALSE(std::filesystem::exists("escape.txt"));
    EXPECT_FALSE(std::filesystem::exists("up.txt"));
    // What was refused is counted for the caller's report.
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(result.written, 1);
    EXPECT_EQ(result.refused, 6);
}

TEST_F(GPackTest, ExtractTellsWhatHappened)
{
    // One result serves all the calls, and failed goes from 2 back to 0 further down, so Extract
    // has to start its counts afresh each time.
    GPack::ExtractResult result;
    GPack::Extract("missing.pak", "out", &result);
    EXPECT_FALSE(result.opened);
    EXPECT_EQ(result.written, 0);
    WriteBytes("src/a.txt", "A");
    WriteBytes("src/b.txt", "B");
    ASSERT_EQ(GPack::Make("two.pak", "src", false, nullptr), 2);
    // The output folder is a file: nothing can be written below it.
    WriteBytes("blocked", "x");
    GPack::Extract("two.pak", "blocked", &result);
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(result.written, 0);
    EXPECT_EQ(result.failed, 2);
    GPack::Extract("two.pak", "fine", &result);
    EXPECT_EQ(result.written, 2);
    EXPECT_EQ(result.failed, 0);
}

TEST_F(GPackTest, DamagedPacksAreRefused)
{
    // Header 5 bytes, data 4, count 4, record 21 (4 + 5 + 12) and closing mark 4 make 38, with the
    // index at 9. Most cases below change one thing in this layout.
    std::string good = BuildPack(0, "abcd", {{"x.txt", 5, 4, 4}});
    std::string goodZ = BuildPack(1, Zlib("abcd"), {{"x.txt", 5, 4, std::uint32_t(Zlib("abcd").size())}});
    auto withIndexPos = [&](std::uint32_t pos) { return good.substr(0, 1) + U32(pos) + good.substr(5); };
    // "cut short" drops the closing mark and the record's last five bytes, then puts a valid mark
    // back, so the mark alone cannot reveal it. Offset 7 with 4 bytes ends at 11, past the index
    // at 9. Four deflated bytes cannot give 100,000,000, since deflate reaches about 1032 to 1 at
    // best.
    struct { char const* what; std::string bytes; } cases[] = {
        {"empty file", ""},
        {"too short", std::string("\x00\x05\x00\x00\x00\xDE\xAD\x00\x00", 9)},
        {"bad trailer", good.substr(0, good.size() - 4) + U32(44511)},
        {"cut short", good.substr(0, good.size() - 9) + U32(44510)},
        {"index before the data", withIndexPos(2)},
        {"index past the end", withIndexPos(std::uint32_t(good.size()))},
        {"count too large", BuildPack(0, "", {}).substr(0, 5) + U32(1000) + U32(44510)},
        {"name too long", BuildPack(0, "", {{std::string(256, 'n'), 0, 0, 0}})},
        {"offset past the data", BuildPack(0, "abcd", {{"x.txt", 7, 4, 4}})},
        {"offset inside the header", BuildPack(0, "abcd", {{"x.txt", 2, 4, 4}})},
        {"size beyond any inflation", BuildPack(1, "abcd", {{"x.txt", 5, 100000000, 4}})},
        {"offset overflow", BuildPack(0, "abcd", {{"x.txt", 0xFFFFFFF0u, 0x20, 0x20}})},
        {"zero byte in a name", BuildPack(0, "abcd", {{std::string("a\0b", 3), 5, 4, 4}})},
    };
    for (auto const& c : cases) {
        WriteBytes("bad.pak", c.bytes);
        GFileManager m;
        EXPECT_EQ(Mount(m, "bad.pak", "d/"), nullptr) << c.what;
        EXPECT_FALSE(m.FileExist("d/x.txt")) << c.what;
    }
    // The undamaged packs must mount and read, which shows that the refusals above come from the
    // damage and not from how BuildPack lays out a pack.
    for (auto const& bytes : {good, goodZ}) {
        WriteBytes("ok.pak", bytes);
        GFileManager m;
        EXPECT_NE(Mount(m, "ok.pak", "d/"), nullptr);
        EXPECT_EQ(Read(m, "d/x.txt"), "abcd");
    }
}

TEST_F(GPackTest, DamagedCompressedEntriesReadAsMissing)
{
    std::string z = Zlib("hello world");
    std::string broken = z;
    // Byte 4 lies behind the two-byte zlib header, in the compressed data. The index is still
    // sound, so the pack mounts and the damage shows only when the entry is opened.
    broken[4] = char(broken[4] ^ 0x55);
    std::string data = broken + z;
    // The last two records name the same intact stream, which inflates to 11 bytes. The one
    // claiming 12 must fail, so a stream that inflates without error is not enough: its length has
    // to match size.
    WriteBytes("d.pak", BuildPack(1, data,
                                  {{"broken.txt", 5, 11, std::uint32_t(z.size())},
                                   {"wrongsize.txt", std::uint32_t(5 + z.size()), 12, std::uint32_t(z.size())},
                                   {"fine.txt", std::uint32_t(5 + z.size()), 11, std::uint32_t(z.size())}}));
    GFileManager m;
    ASSERT_NE(Mount(m, "d.pak", "d/"), nullptr);
    EXPECT_EQ(m.CreateFileReader("d/broken.txt", "rb"), nullptr);
    EXPECT_EQ(m.CreateFileReader("d/wrongsize.txt", "rb"), nullptr);
    EXPECT_EQ(Read(m, "d/fine.txt"), "hello world");
}

} // namespace
