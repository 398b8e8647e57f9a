/*
 * Checks that zip archives can be mounted through a GFileManager and read like folders. A test
 * puts files below src, zips that folder with the zip tool, mounts the archive at a path that is
 * not on disk and opens entries by that path. Other tests cut or patch the archive's bytes first:
 * a damaged directory must make mounting fail and register nothing, while damaged content shows
 * only when the entry is opened. The last test goes the other way and has the global GFileMan
 * write an archive that unzip and the mount must both accept.
 */
#include <gtest/gtest.h>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Core/Files/GZipPack.h"
#include "Core/Text/String.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class GZipPackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GFileManager::SetQuiet(true);
        std::string tmpl = (fs::temp_directory_path() / "zippack-XXXXXX").string();
        // mkdtemp replaces the X characters inside tmpl itself, so m_dir may be set only after
        // this call.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
        // The folder the archives stand for; it does not exist on disk.
        m_mount = (m_dir / "virtual" / "data").string() + "/";
    }
    void TearDown() override
    {
        fs::remove_all(m_dir);
        GFileManager::SetQuiet(false);
    }

    void Put(std::string const& rel, std::string const& bytes)
    {
        fs::path const p = m_dir / "src" / rel;
        fs::create_directories(p.parent_path());
        // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
        // before the zip tool runs.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string ReadAll(fs::path const& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    int Run(std::string const& command) const
    {
        std::string const full = "cd '" + m_dir.string() + "' && " + command + " >/dev/null 2>&1";
        int const rc = std::system(full.c_str());
        // system returns a wait status, not the exit code, so it is decoded here. A command that
        // did not exit normally gives -1, which no caller takes for success.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    // Zips the src folder with the zip tool (folders included).
    std::string Zip(char const* name, char const* options)
    {
        // Zipping "." from inside src makes the names relative to it: Maps/A.txt, not
        // src/Maps/A.txt. EXPECT is used because ASSERT cannot stand in a function that returns a
        // value.
        EXPECT_EQ(Run(std::string("cd src && zip -q -r ") + options + " ../" + name + " ."), 0);
        return (m_dir / name).string();
    }
    GZipPack* Mount(GFileManager& fm, std::string const& archive, bool shared = true)
    {
        auto* pack = new GZipPack;
        // Set before registering, so the choice is in place before any entry can be opened.
        pack->SetUseSharedBuffer(shared);
        return static_cast<GZipPack*>(fm.RegisterPack(pack, archive.c_str(), m_mount.c_str(), false));
    }
    // Content of a file read through the manager; "<null>" when it does not open.
    std::string Content(GFileManager& fm, std::string const& path)
    {
        GFile* f = fm.CreateFileReader(path.c_str(), "rb");
        if (!f)
            return "<null>";
        std::string bytes(static_cast<size_t>(f->GetSize()), '\0');
        // An empty file skips the read and counts as 0 bytes got, which matches its size.
        int const got = bytes.empty() ? 0 : f->Read(bytes.data(), static_cast<int>(bytes.size()));
        fm.Close(f);
        EXPECT_EQ(got, static_cast<int>(bytes.size()));
        return bytes;
    }
    static int EntryCount(GFileManager const& fm)
    {
        DynamicArray<FIdx*> all;
        fm.ListEntries(all);
        return all.count;
    }
    static std::string Noise(size_t n, unsigned seed)
    {
        std::string s(n, '\0');
        std::mt19937 rng(seed);
        for (char& c : s)
            c = static_cast<char>(rng());
        return s;
    }

    fs::path m_dir;
    std::string m_mount;
};

// Runs the same test over archives made with different zip options: the parameter is the option
// itself, "-0" for stored entries and "-9" for deflated ones.
class GZipPackToolArchives : public GZipPackTest, public ::testing::WithParamInterface<char const*> {};

TEST_P(GZipPackToolArchives, MountAndReadEveryEntry)
{
    std::string const deep = Noise(100000, 1);
    std::string const text = std::string(5000, 'z') + "end";
    Put("Maps/A.txt", "level a\n");
    Put("Maps/Sub/Deep.bin", deep);
    Put("readme.txt", text);
    Put("empty.dat", "");
    std::string const archive = Zip("tool.zip", GetParam());

    GFileManager fm;
    ASSERT_NE(Mount(fm, archive), nullptr);
    // Either separator, any case: the index is lower case.
    EXPECT_EQ(Content(fm, m_mount + "Maps\\A.TXT"), "level a\n");
    EXPECT_EQ(Content(fm, m_mount + "maps/sub/deep.bin"), deep);
    EXPECT_EQ(Content(fm, m_mount + "README.txt"), text);
    EXPECT_EQ(Content(fm, m_mount + "empty.dat"), "");
    // The ".." is resolved before the lookup, since the archive has no entry spelled this way.
    EXPECT_EQ(Content(fm, m_mount + "maps/../readme.txt"), text);
    EXPECT_EQ(Content(fm, m_mount + "missing.txt"), "<null>");

    // The folder entries of the archive are listed as folders.
    DynamicArray<String> folders;
    // The mask 4 lists folders and the 2 further down lists files. Only one level is searched, so
    // Maps/Sub is missing from this list.
    fm.FindFiles((m_mount + "*").c_str(), folders, 4);
    // Names are listed as the archive spells them.
    ASSERT_EQ(folders.count, 1);
    EXPECT_STREQ(folders[0].AsChar(), "Maps");
    DynamicArray<String> files;
    fm.FindFiles((m_mount + "maps/*").c_str(), files, 2);
    ASSERT_EQ(files.count, 1);
    EXPECT_STREQ(files[0].AsChar(), "A.txt");
    GFileManager::ClearFiles(folders);
    GFileManager::ClearFiles(files);
}

INSTANTIATE_TEST_SUITE_P(Methods, GZipPackToolArchives, ::testing::Values("-0", "-9"),
                         [](auto const& info) { return std::string(info.param[1] == '0' ? "Stored" : "Deflated"); });

TEST_F(GZipPackTest, EntriesKeepTheirArchiveNamesAndDirectoryPositions)
{
    Put("Maps/A.txt", "a");
    Put("B.txt", "bb");
    std::string const archive = Zip("names.zip", "-0");
    GFileManager fm;
    ASSERT_NE(Mount(fm, archive), nullptr);
    FIdx* a = fm.FindEntry((m_mount + "maps/a.txt").c_str());
    FIdx* folder = fm.FindEntry((m_mount + "maps/").c_str());
    FIdx* b = fm.FindEntry((m_mount + "b.txt").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(folder, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(a->name, "Maps/A.txt");
    EXPECT_STREQ(folder->name, "Maps/");
    EXPECT_EQ(a->size, 1u);
    EXPECT_EQ(b->size, 2u);
    EXPECT_EQ(folder->size, 0u);
    // index = archive order; offset = position of the central directory record
    std::vector<FIdx*> byIndex = {a, folder, b};
    // The order in which the zip tool stores entries is not assumed: the three are sorted by their
    // index, which must then run 0, 1, 2 without gaps.
    std::sort(byIndex.begin(), byIndex.end(), [](FIdx* x, FIdx* y) { return x->index < y->index; });
    std::string const bytes = ReadAll(archive);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(byIndex[static_cast<size_t>(k)]->index, k);
        EXPECT_EQ(bytes.substr(byIndex[static_cast<size_t>(k)]->offset, 4), std::string("PK\x01\x02", 4));
    }
}

TEST_F(GZipPackTest, SecondOpenReturnsTrueWithoutRegisteringAgain)
{
    Put("a.txt", "a");
    Put("b.txt", "b");
    std::string const archive = Zip("twice.zip", "-0");
    GFileManager fm;
    GZipPack* pack = Mount(fm, archive);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(EntryCount(fm), 2);
    // Opening the same pack object again must report success and leave the count at 2; registering
    // the entries a second time would raise it to 4.
    EXPECT_TRUE(pack->OpenPack(archive.c_str(), m_mount.c_str()));
    EXPECT_EQ(EntryCount(fm), 2);
    EXPECT_EQ(Content(fm, m_mount + "b.txt"), "b");
}

TEST_F(GZipPackTest, SmallEntriesShareTheProcessWideBuffer)
{
    std::string big(6000000, '\0');
    // A repeating pattern of 23 letters deflates well, yet a shifted or misplaced block would
    // still show in the comparison at the end.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + (i * 7) % 23);
    Put("limit.bin", big.substr(0, 5999999));
    Put("own.bin", big);
    Put("first.txt", "first contents");
    Put("second.txt", "2nd");
    std::string const archive = Zip("shared.zip", "-6");

    GFileManager fm;
    ASSERT_NE(Mount(fm, archive), nullptr);
    auto* first = static_cast<GMemFile*>(fm.CreateFileReader((m_mount + "first.txt").c_str(), "rb"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetPtr(), PackPlainBuffer());
    EXPECT_EQ(std::string(static_cast<char*>(first->GetPtr()), 14), "first contents");
    EXPECT_EQ(PackPlainBuffer()[14], 0); // a zero byte follows the content

    auto* second = static_cast<GMemFile*>(fm.CreateFileReader((m_mount + "second.txt").c_str(), "rb"));
    ASSERT_NE(second, nullptr);
    // The first file's content has been overwritten by the second read.
    EXPECT_EQ(std::string(static_cast<char*>(first->GetPtr()), 4), std::string("2nd\0", 4));
    fm.Close(first);
    fm.Close(second);

    auto* limit = static_cast<GMemFile*>(fm.CreateFileReader((m_mount + "limit.bin").c_str(), "rb"));
    ASSERT_NE(limit, nullptr);
    // 5,999,999 bytes and the closing zero end at index 5,999,999, so this entry still uses the
    // shared buffer; one byte more and the next entry gets its own block.
    EXPECT_EQ(limit->GetPtr(), PackPlainBuffer());
    EXPECT_EQ(PackPlainBuffer()[5999999], 0);
    EXPECT_EQ(limit->GetSize(), 5999999);
    fm.Close(limit);

    auto* own = static_cast<GMemFile*>(fm.CreateFileReader((m_mount + "own.bin").c_str(), "rb"));
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own->GetPtr(), PackPlainBuffer());
    ASSERT_EQ(own->GetSize(), 6000000);
    EXPECT_EQ(std::string(static_cast<char*>(own->GetPtr()), 6000000), big);
    fm.Close(own);
}

TEST_F(GZipPackTest, WithoutTheSharedBufferEveryEntryHasItsOwnBlock)
{
    Put("first.txt", "first contents");
    Put("second.txt", "2nd");
    std::string const archive = Zip("own.zip", "-6");
    GFileManager fm;
    ASSERT_NE(Mount(fm, archive, false), nullptr);
    GFile* first = fm.CreateFileReader((m_mount + "first.txt").c_str(), "rb");
    GFile* second = fm.CreateFileReader((m_mount + "second.txt").c_str(), "rb");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The check comes after the second entry was opened, so it also shows that this open left the
    // first file's content alone.
    EXPECT_NE(static_cast<GMemFile*>(first)->GetPtr(), PackPlainBuffer());
    EXPECT_EQ(std::string(static_cast<char*>(static_cast<GMemFile*>(first)->GetPtr()), 14), "first contents");
    fm.Close(first);
    fm.Close(second);
}

TEST_F(GZipPackTest, EveryTruncationIsRefusedAndRegistersNothing)
{
    Put("dir/a.txt", "alpha");
    Put("b.txt", Noise(300, 2));
    std::string const bytes = ReadAll(Zip("full.zip", "-6"));
    fs::path const cut = m_dir / "cut.zip";
    // Tries every length from 0 to one byte short of the whole. A zip archive is found through the
    // end record in its last bytes, so even the longest cut damages what the reader needs first.
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::ofstream(cut, std::ios::binary) << bytes.substr(0, n);
        GFileManager fm;
        EXPECT_EQ(Mount(fm, cut.string()), nullptr) << "cut at " << n;
        EXPECT_EQ(EntryCount(fm), 0) << "cut at " << n;
    }
}

TEST_F(GZipPackTest, ArchivesWithoutEntriesOrMissingAreRefused)
{
    GFileManager fm;
    EXPECT_EQ(Mount(fm, (m_dir / "absent.zip").string()), nullptr);
    fs::path const empty = m_dir / "empty.zip";
    // An end record with nothing before it, 4 signature bytes and 18 zeros, is a well-formed
    // archive with zero entries. It is refused all the same, unlike an empty GPack, which mounts.
    std::ofstream(empty, std::ios::binary) << std::string("PK\x05\x06", 4) << std::string(18, '\0');
    EXPECT_EQ(Mount(fm, empty.string()), nullptr);
    fs::path const junk = m_dir / "junk.zip";
    std::ofstream(junk, std::ios::binary) << Noise(5000, 3);
    EXPECT_EQ(Mount(fm, junk.string()), nullptr);
    EXPECT_EQ(fm.GetPackCount(), 0);
}

// Patches a field of the first central directory record.
void PatchCentral(std::string& bytes, size_t field, std::uint32_t value)
{
    // Finds the first central record by its signature and writes the value there, lowest byte
    // first: 2000 becomes D0 07 00 00. The local header keeps its old numbers. A failed ASSERT
    // here leaves only this function, and the calling test runs on.
    size_t const at = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < 4; ++i)
        bytes[at + field + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct PatchCase {
    char const* what;
    char const* method;
    size_t field; // offset inside the central record
    std::uint32_t value;
};

class GZipPackPatched : public GZipPackTest, public ::testing::WithParamInterface<PatchCase> {};

TEST_P(GZipPackPatched, ImpossibleSizesAreRefused)
{
    Put("a.txt", std::string(1000, 'q'));
    std::string bytes = ReadAll(Zip("p.zip", GetParam().method));
    PatchCentral(bytes, GetParam().field, GetParam().value);
    fs::path const patched = m_dir / "patched.zip";
    std::ofstream(patched, std::ios::binary) << bytes;
    GFileManager fm;
    EXPECT_EQ(Mount(fm, patched.string()), nullptr) << GetParam().what;
    EXPECT_EQ(EntryCount(fm), 0);
}

// In a central record the compressed size is at 20 and the plain size at 24. The file holds 1000
// equal bytes, which deflate to a handful, far too few for 100 MB at deflate's limit of about 1032
// to 1. A stored entry must have equal sizes, so 2000 against 1000 is refused.
INSTANTIATE_TEST_SUITE_P(Sizes, GZipPackPatched, ::testing::Values(
    PatchCase{"deflated entry claiming 2 GB", "-9", 24, 0x7FFFFFF0u},
    PatchCase{"deflated entry claiming 100 MB from a few bytes", "-9", 24, 100000000u},
    PatchCase{"stored entry whose sizes differ", "-0", 24, 2000u},
    PatchCase{"stored size beyond the archive", "-0", 20, 0x10000000u}));

TEST_F(GZipPackTest, DamagedContentGivesNoFile)
{
    Put("data.txt", "hello world, hello zip");
    std::string bytes = ReadAll(Zip("crc.zip", "-0"));
    size_t const at = bytes.find("hello world");
    ASSERT_NE(at, std::string::npos);
    // Stored entries keep their text readable in the archive, so one letter can be changed in
    // place. The directory stays intact and the archive mounts, but the content no longer matches
    // its checksum and the open gives null.
    bytes[at] = 'j';
    fs::path const damaged = m_dir / "damaged.zip";
    std::ofstream(damaged, std::ios::binary) << bytes;
    GFileManager fm;
    ASSERT_NE(Mount(fm, damaged.string()), nullptr);
    EXPECT_EQ(fm.CreateFileReader((m_mount + "data.txt").c_str(), "rb"), nullptr);
}

TEST_F(GZipPackTest, NamesLongerThan255BytesAreRefused)
{
    // 200 + 1 + 100 = 301 bytes, while each part alone stays within the usual limit of 255 for a
    // file name. One such entry refuses the whole archive: the folder's own shorter name is not
    // registered either.
    std::string const name = std::string(200, 'a') + "/" + std::string(100, 'b');
    Put(name, "x");
    std::string const archive = Zip("long.zip", "-0");
    GFileManager fm;
    EXPECT_EQ(Mount(fm, archive), nullptr);
    EXPECT_EQ(EntryCount(fm), 0);
}

TEST_F(GZipPackTest, ArchiveWrittenByTheFileManagerPassesUnzipAndMounts)
{
    std::string const archive = (m_dir / "Saves.zip").string();
    std::string const big = Noise(200000, 4);
    // The order matters: CreateZIP, then each "wz" writer is filled and closed before the next,
    // and CloseZIP last. The archive can be mounted only after that.
    ASSERT_TRUE(GFileMan.CreateZIP(archive.c_str()));
    GFile* a = GFileMan.CreateFileWriter("../Saves/Slot1.sav", "wz");
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->Write(big.data(), static_cast<int>(big.size())), 0);
    GFileMan.Close(a);
    GFile* b = GFileMan.CreateFileWriter("profile.cfg", "wz");
    ASSERT_NE(b, nullptr);
    EXPECT_GT(b->Write("name = x\n", 9), 0);
    GFileMan.Close(b);
    ASSERT_TRUE(GFileMan.CloseZIP());

    // A second opinion from a tool outside the engine: unzip -t unpacks each entry and compares
    // its checksum.
    EXPECT_EQ(Run("unzip -t Saves.zip"), 0);
    GFileManager fm;
    ASSERT_NE(Mount(fm, archive), nullptr);
    EXPECT_EQ(EntryCount(fm), 2);
    // The folders given to CreateFileWriter are gone: ../Saves/Slot1.sav is found directly below
    // the mount folder.
    EXPECT_EQ(Content(fm, m_mount + "slot1.sav"), big);
    EXPECT_EQ(Content(fm, m_mount + "profile.cfg"), "name = x\n");
}

} // namespace
