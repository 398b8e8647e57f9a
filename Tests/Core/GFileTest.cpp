// Disk file streams: line and token reading, checksums, failure reporting.
#include "GFileTestSupport.h"

#include "Core/Files/GFile.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class GFileTest : public TempFolderTest
{
protected:
    // A stream of each kind over the same bytes.
    std::unique_ptr<GFile> OpenOver(std::string const& bytes, bool memory)
    {
        WriteBytes("input.bin", bytes);
        std::unique_ptr<GFile> f;
        if (memory)
            f = std::make_unique<GMemFile>();
        else
            f = std::make_unique<GFile>();
        EXPECT_TRUE(f->Open("input.bin", "rb"));
        return f;
    }
};

struct LineCase
{
    char const* bytes;
    int n;
    // Each call's result and the text before the terminator (or the n raw
    // bytes when the result is 0 with a full buffer).
    std::vector<std::pair<int, std::string>> calls;
};

TEST_F(GFileTest, GetSReadsLinesOnDiskAndInMemory)
{
    std::vector<LineCase> cases = {
        {"abc\n", 4, {{4, "abc\n"}, {0, ""}}},
        {"abcde", 4, {{0, "abcd"}}},
        {"a\r\nb", 4, {{2, "a\n"}, {1, "b"}, {0, ""}}},
        {"a\rb\n", 4, {{2, "a\n"}, {2, "b\n"}, {0, ""}}}, // the byte after a lone CR is kept
        {"one\ntwo", 8, {{4, "one\n"}, {3, "two"}, {0, ""}}},
        {"", 8, {{0, ""}}},
    };
    for (bool memory : {false, true}) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string(memory ? "memory: " : "disk: ") + c.bytes);
            auto f = OpenOver(c.bytes, memory);
            for (auto const& [result, text] : c.calls) {
                std::vector<char> buffer(size_t(c.n) + 1, '#');
                int got = f->GetS(buffer.data(), c.n);
                EXPECT_EQ(got, result);
                if (got > 0) {
                    EXPECT_EQ(std::string(buffer.data(), size_t(got)), text);
                    EXPECT_EQ(buffer[size_t(got)], 0);
                } else if (!text.empty()) {
                    // Line too long: n bytes, no terminator written.
                    EXPECT_EQ(std::string(buffer.data(), size_t(c.n)), text);
                    EXPECT_EQ(buffer[size_t(c.n)], '#');
                }
            }
        }
    }
}

TEST_F(GFileTest, GetSWithNoRoomReturnsZero)
{
    auto f = OpenOver("abc\n", false);
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(f->GetS(buffer, 0), 0);
    EXPECT_EQ(buffer[0], '#');
}

TEST_F(GFileTest, CrcIsThePosixChecksumAndKeepsThePosition)
{
    // Values from the cksum utility.
    struct { std::string bytes; std::uint32_t crc; } cases[] = {
        {"", 0xFFFFFFFFu},
        {"abc", 0x48AA78A2u},
        {"123456789", 930766865u},
        {std::string(3000, 'x'), 1370179171u}, // spans several 1024-byte blocks
    };
    for (bool memory : {false, true}) {
        for (auto const& c : cases) {
            auto f = OpenOver(c.bytes, memory);
            char first;
            f->Read(&first, 1);
            EXPECT_EQ(f->GetCRC(), c.crc) << c.bytes.size() << " bytes";
            EXPECT_EQ(f->Tell(), c.bytes.empty() ? 0 : 1);
        }
    }
}

TEST_F(GFileTest, TokensAreTwoLittleEndianBytes)
{
    GFile out;
    ASSERT_TRUE(out.Open("tokens.bin", "wb"));
    EXPECT_TRUE(out.PutToken(0x5E43));
    EXPECT_TRUE(out.PutToken(0x0102));
    EXPECT_TRUE(out.Close());
    EXPECT_EQ(ReadBytes("tokens.bin"), std::string("\x43\x5E\x02\x01", 4));

    GFile in;
    ASSERT_TRUE(in.Open("tokens.bin", "rb"));
    EXPECT_FALSE(in.TestToken(0x435E)); // wrong tag still consumes 2 bytes
    EXPECT_EQ(in.Tell(), 2);
    EXPECT_TRUE(in.TestToken(0x0102));
    EXPECT_FALSE(in.TestToken(0)); // nothing left: never matches
}

TEST_F(GFileTest, ClosedFileIsHarmless)
{
    GFile f;
    char buffer[8] = {};
    EXPECT_EQ(f.Read(buffer, 4), 0);
    EXPECT_EQ(f.Write("abc", 3), 0);
    EXPECT_EQ(f.Tell(), 0);
    EXPECT_EQ(f.Seek(0, 0), -1);
    EXPECT_EQ(f.GetC(), -1);
    EXPECT_EQ(f.GetS(buffer, 4), 0);
    f.Flush();
    EXPECT_TRUE(f.Close());
    EXPECT_FALSE(f.Open("missing.bin", "rb"));
    EXPECT_EQ(f.GetFILE(), nullptr);
}

TEST_F(GFileTest, SizeSeekAndReopen)
{
    WriteBytes("a.bin", "0123456789");
    WriteBytes("b.bin", "xy");
    GFile f;
    ASSERT_TRUE(f.Open("a.bin", "rb"));
    EXPECT_EQ(f.Seek(3, 0), 0);
    EXPECT_EQ(f.GetSize(), 10);
    EXPECT_EQ(f.Tell(), 3); // GetSize keeps the position
    EXPECT_EQ(f.GetC(), '3');
    EXPECT_EQ(f.Seek(-1, 2), 0);
    EXPECT_EQ(f.GetC(), '9');
    EXPECT_EQ(f.GetC(), -1);
    ASSERT_TRUE(f.Open("b.bin", "rb")); // reopening closes the first file
    EXPECT_STREQ(f.GetName(), "b.bin");
    EXPECT_EQ(f.GetSize(), 2);
}

TEST_F(GFileTest, DiskPathsIgnoreCaseAndSeparators)
{
    WriteBytes("Data/Textures/Wall.DDS", "wall");
    GMemFile f;
    ASSERT_TRUE(f.Open("data\\TEXTURES\\wall.dds", "rb"));
    EXPECT_EQ(f.GetSize(), 4);
    EXPECT_EQ(std::memcmp(f.GetPtr(), "wall", 4), 0);
    // Loading never empties the disk file, whatever the mode says.
    GMemFile g;
    ASSERT_TRUE(g.Open("Data/Textures/Wall.DDS", "wb"));
    EXPECT_EQ(g.GetSize(), 4);
    EXPECT_EQ(ReadBytes("Data/Textures/Wall.DDS"), "wall");
}

TEST_F(GFileTest, OverlongNamesAreRefused)
{
    std::string folder;
    for (int i = 0; i < 24; ++i)
        folder += "aaaaaaaaaa/";
    std::filesystem::create_directories(folder);
    std::string name = folder + "f"; // 265 characters: creatable, but past the limit
    GFile f;
    EXPECT_FALSE(f.Open(name.c_str(), "wb"));
    EXPECT_FALSE(std::filesystem::exists(name));
    GMemFile m;
    EXPECT_FALSE(m.Open(name.c_str(), "rb"));
}

TEST_F(GFileTest, FailedWritesAreReportedByClose)
{
    GFile f;
    ASSERT_TRUE(f.Open("/dev/full", "wb"));
    std::string block(1 << 16, 'z'); // more than the stream buffers
    EXPECT_EQ(f.Write(block.data(), int(block.size())), 0);
    EXPECT_FALSE(f.Close());

    GFile g;
    ASSERT_TRUE(g.Open("/dev/full", "wb"));
    EXPECT_EQ(g.Write("a", 1), 1); // buffered: the failure shows when flushed
    EXPECT_FALSE(g.Close());
}

} // namespace
