/*
 * Writes archives into a temporary folder and checks them from outside, with the unzip program and
 * by reading raw bytes. A writer goes through Create, AddEntry, Close and delete; Close finishes
 * the archive but does not free the writer. Until Close succeeds, a file already at the target
 * path must stay as it was, and an abandoned or failed writer must leave no temporary file behind.
 * The tests need a POSIX shell with unzip installed.
 */
#include <gtest/gtest.h>

#include "Core/Files/GFileManager.h"
#include "Core/Files/ZipWriter.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ZipWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GFileManager::SetQuiet(true);
        // mkdtemp replaces the six X characters in place, so it needs a writable string.
        std::string tmpl = (fs::temp_directory_path() / "zipwriter-XXXXXX").string();
        // A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        m_dir = tmpl;
    }
    void TearDown() override
    {
        fs::remove_all(m_dir);
        GFileManager::SetQuiet(false);
    }

    std::string Path(char const* name) const { return (m_dir / name).string(); }

    // A file that cannot be opened reads as an empty string.
    static std::string ReadAll(std::string const& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // Exit code of a shell command run in the test folder; output discarded.
    int Run(std::string const& command) const
    {
        std::string const full = "cd '" + m_dir.string() + "' && " + command + " >/dev/null 2>&1";
        int const rc = std::system(full.c_str());
        // A shell ended by a signal has no exit code and gives −1, which cannot be taken for
        // success.
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    // directory_iterator promises no order, so the result suits comparison with a list of at most
    // one name.
    std::vector<fs::path> Listing() const
    {
        std::vector<fs::path> names;
        for (auto& e : fs::directory_iterator(m_dir))
            names.push_back(e.path().filename());
        return names;
    }

    fs::path m_dir;
};

TEST_F(ZipWriterTest, ArchivePassesUnzipTestAndHoldsTheBytes)
{
    std::string big(300000, '\0');
    std::mt19937 rng(7);
    // Keeping six bits of each byte leaves 64 possible values, so deflate has something to save.
    // The fixed seed gives the same data on each run.
    for (char& c : big)
        c = static_cast<char>(rng() & 0x3F); // compressible but not trivial
    std::string const text = "hello zip\n";

    ZipWriter* w = ZipWriter::Create(Path("out.zip").c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->AddEntry("saves/slot1/Hello.TXT", text.data(), static_cast<int32_t>(text.size())));
    EXPECT_TRUE(w->AddEntry("..\\data\\big.bin", big.data(), static_cast<int32_t>(big.size())));
    // Null data is accepted together with a size of 0.
    EXPECT_TRUE(w->AddEntry("empty.dat", nullptr, 0));
    EXPECT_TRUE(w->Close());
    delete w;

    // unzip -t unpacks each entry in memory and checks its CRC.
    EXPECT_EQ(Run("unzip -t out.zip"), 0);
    // Entries are flat: only the base names are stored.
    EXPECT_EQ(Run("unzip -q out.zip -d x"), 0);
    EXPECT_EQ(ReadAll(Path("x/Hello.TXT")), text);
    EXPECT_EQ(ReadAll(Path("x/big.bin")), big);
    EXPECT_TRUE(fs::exists(Path("x/empty.dat")));
    EXPECT_EQ(fs::file_size(Path("x/empty.dat")), 0u);
    // Exactly three items: no folder was made for saves, slot1 or data.
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("x")), fs::directory_iterator()), 3);
}

TEST_F(ZipWriterTest, LocalHeaderIsDeflatedWithoutDateAndFlatName)
{
    ZipWriter* w = ZipWriter::Create(Path("h.zip").c_str());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->AddEntry("a/b/c.txt", "abc", 3));
    ASSERT_TRUE(w->Close());
    delete w;

    std::string const bytes = ReadAll(Path("h.zip"));
    // The fixed part of a local header is 30 bytes and the name takes 5, so the reads below stay
    // in range.
    ASSERT_GE(bytes.size(), 35u);
    // Plain char may be signed; the cast keeps bytes above 127 from comparing as negative.
    auto u8 = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // local file header signature "PK\3\4"
    EXPECT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
    // compression method 8 (deflate), little-endian at offset 8
    EXPECT_EQ(u8(8), 8);
    EXPECT_EQ(u8(9), 0);
    // modification time and date are zero: no file information given
    for (size_t i = 10; i < 14; ++i)
        EXPECT_EQ(u8(i), 0) << "byte " << i;
    // name length 5 at offset 26, the name itself at 30
    EXPECT_EQ(u8(26), 5);
    EXPECT_EQ(u8(27), 0);
    EXPECT_EQ(bytes.substr(30, 5), "c.txt");
}

struct NameCase {
    char const* name;
    bool accepted;
};

class ZipWriterNames : public ZipWriterTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ZipWriterNames, RefusesNamesThatEscapeOrAreEmpty)
{
    ZipWriter* w = ZipWriter::Create(Path("n.zip").c_str());
    ASSERT_NE(w, nullptr);
    // The expected result depends on the part after the last slash or backslash. "a/.." leaves
    // ".." and is refused, while the leading dots of "../../etc/passwd" are cut off.
    EXPECT_EQ(w->AddEntry(GetParam().name, "x", 1), GetParam().accepted) << GetParam().name;
    // A refused name does not spoil the archive.
    EXPECT_TRUE(w->AddEntry("ok.txt", "y", 1));
    EXPECT_TRUE(w->Close());
    delete w;
    EXPECT_EQ(Run("unzip -t n.zip"), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, ZipWriterNames, ::testing::Values(
    NameCase{"plain.txt", true},
    NameCase{"../../etc/passwd", true}, // stored as passwd
    NameCase{"folder/", false},         // nothing after the slash
    NameCase{"", false},
    NameCase{"a/..", false},
    NameCase{"a\\.", false},
    NameCase{"c:evil.txt", false},
    NameCase{nullptr, false}));

TEST(ZipWriterEntryName, TakesTextAfterLastSeparator)
{
    EXPECT_EQ(ZipWriter::EntryName("../data/saves/a.sav"), "a.sav");
    EXPECT_EQ(ZipWriter::EntryName("..\\Data\\b.sav"), "b.sav");
    EXPECT_EQ(ZipWriter::EntryName("c.sav"), "c.sav");
    // EntryName only cuts the path and may return an empty name; turning such a name down is left
    // to AddEntry.
    EXPECT_EQ(ZipWriter::EntryName("dir/"), "");
}

TEST_F(ZipWriterTest, AbandonedArchiveLeavesTheOldFileAndNoTemporary)
{
    { std::ofstream(Path("keep.zip"), std::ios::binary) << "old contents"; }
    // Opens a writer on a path that already holds a file; the old contents must survive until a
    // successful Close.
    ZipWriter* w = ZipWriter::Create(Path("keep.zip").c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->AddEntry("a.txt", "abc", 3));
    delete w; // never closed
    EXPECT_EQ(ReadAll(Path("keep.zip")), "old contents");
    // Only the old file is listed, so deleting the unclosed writer also removed its temporary.
    EXPECT_EQ(Listing(), std::vector<fs::path>{"keep.zip"});
}

TEST_F(ZipWriterTest, MissingFolderGivesNoWriter)
{
    // Failure to create is reported by a null pointer, for a folder that does not exist as well as
    // for an empty or null path.
    EXPECT_EQ(ZipWriter::Create(Path("no/such/folder/a.zip").c_str()), nullptr);
    EXPECT_EQ(ZipWriter::Create(""), nullptr);
    EXPECT_EQ(ZipWriter::Create(nullptr), nullptr);
}

TEST_F(ZipWriterTest, SecondCloseFailsAndAddAfterCloseIsRefused)
{
    ZipWriter* w = ZipWriter::Create(Path("c.zip").c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->Close());
    // Closing ends the writer's use: a second Close and a later AddEntry both return false, and
    // only delete remains.
    EXPECT_FALSE(w->Close());
    EXPECT_FALSE(w->AddEntry("a.txt", "a", 1));
    delete w;
    // An archive without entries is just the end-of-central-directory
    // record: its signature and 18 zero bytes.
    EXPECT_EQ(ReadAll(Path("c.zip")), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

// A full disk is simulated with a file size limit in a child process: the
// failed write must be reported and the good archive already in place kept.
TEST_F(ZipWriterTest, WriteFailureIsReportedAndKeepsTheOldArchive)
{
    ZipWriter* good = ZipWriter::Create(Path("g.zip").c_str());
    ASSERT_NE(good, nullptr);
    ASSERT_TRUE(good->AddEntry("a.txt", "abc", 3));
    ASSERT_TRUE(good->Close());
    delete good;
    std::string const before = ReadAll(Path("g.zip"));

    std::string const target = Path("g.zip");
    auto child = [&target] {
        // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails
        // with an error that the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{};
        lim.rlim_cur = lim.rlim_max = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &lim);
        // 1 MiB of random bytes hardly compresses, so the output runs far past the 64 KiB limit.
        std::string noise(1 << 20, '\0');
        std::mt19937 rng(3);
        for (char& c : noise)
            c = static_cast<char>(rng());
        ZipWriter* w = ZipWriter::Create(target.c_str());
        if (!w)
            std::_Exit(3);
        // The result is not checked here; what counts is that Close reports the failure.
        w->AddEntry("noise.bin", noise.data(), static_cast<int32_t>(noise.size()));
        bool const closed = w->Close();
        // Deleted explicitly because _Exit runs no destructors, and the final listing expects the
        // temporary to be gone.
        delete w;
        // Inverted on purpose: 0 means Close reported the failure, 1 that it claimed success, and
        // 3 above that no writer was made.
        std::_Exit(closed ? 1 : 0);
    };
    // EXPECT_EXIT runs the lambda in a child process, so the size limit and the ignored signal do
    // not reach the test program.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadAll(Path("g.zip")), before);
    EXPECT_EQ(Listing(), std::vector<fs::path>{"g.zip"});
}

} // namespace
