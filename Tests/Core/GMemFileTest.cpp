// Memory file streams: bounds of reads, seeks and writes, owned and borrowed
// blocks.
#include <gtest/gtest.h>

#include "Core/Files/GFile.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

TEST(GMemFileTest, ReadsStopAtTheEnd)
{
    char data[] = "hello";
    GMemFile f;
    ASSERT_TRUE(f.Open(data, 5, false));
    char out[16] = {};
    EXPECT_EQ(f.Read(out, 3), 3);
    EXPECT_EQ(f.Read(out, 10), 2); // only what remains
    EXPECT_EQ(std::string(out, 2), "lo");
    EXPECT_EQ(f.Read(out, 1), 0);
    EXPECT_EQ(f.GetC(), -1);
    EXPECT_EQ(f.Tell(), 5); // GetC at the end does not move
    EXPECT_EQ(f.GetCurPtr(), data + 5);
}

TEST(GMemFileTest, OpenOnNullFails)
{
    GMemFile f;
    EXPECT_FALSE(f.Open(nullptr, 10, false));
    EXPECT_EQ(f.GetPtr(), nullptr);
    EXPECT_EQ(f.GetCurPtr(), nullptr);
    EXPECT_EQ(f.Seek(0, 0), -1);
    EXPECT_EQ(f.Tell(), 0);
}

TEST(GMemFileTest, SeekPastTheEndThenWriteExtends)
{
    char block[32];
    std::memset(block, '#', sizeof(block));
    GMemFile f;
    ASSERT_TRUE(f.OpenBlock(block, 4, sizeof(block), false));
    EXPECT_EQ(f.Seek(10, 0), 0);
    char out[4];
    EXPECT_EQ(f.Read(out, 4), 0);
    EXPECT_EQ(f.GetC(), -1);
    EXPECT_EQ(f.Write("xy", 2), 2);
    EXPECT_EQ(f.GetSize(), 12);
    // The gap between the old end and the write holds zeros, not stale bytes.
    EXPECT_EQ(std::string(block + 4, 6), std::string(6, '\0'));
    EXPECT_EQ(std::string(block + 10, 2), "xy");
    EXPECT_EQ(f.Seek(-2, 2), 0);
    EXPECT_EQ(f.GetC(), 'x');
}

TEST(GMemFileTest, NegativePositionsNeverReachTheBlock)
{
    char block[8] = "abcdefg";
    GMemFile f;
    ASSERT_TRUE(f.Open(block, 7, false));
    EXPECT_EQ(f.Seek(-100, 1), 0);
    char out[4];
    EXPECT_EQ(f.Read(out, 4), 0);
    EXPECT_EQ(f.GetC(), -1);
    EXPECT_EQ(f.Write("z", 1), 0);
    EXPECT_STREQ(block, "abcdefg");
}

TEST(GMemFileTest, BorrowedBlockBoundsWrites)
{
    char block[8] = {};
    GMemFile f;
    ASSERT_TRUE(f.OpenBlock(block, 0, 6, false));
    EXPECT_EQ(f.Write("1234", 4), 4);
    EXPECT_EQ(f.Write("567", 3), 0); // would pass the block: nothing written
    EXPECT_EQ(f.GetSize(), 4);
    EXPECT_EQ(block[4], 0);
    EXPECT_EQ(block[6], 0);
    EXPECT_FALSE(f.Close()); // the lost write is reported
}

TEST(GMemFileTest, OwnedBlockGrowsAndIsFreed)
{
    void* block = std::malloc(2);
    GMemFile f;
    ASSERT_TRUE(f.Open(block, 0, true));
    std::string text(1000, 'q');
    EXPECT_EQ(f.Write(text.data(), 1000), 1000);
    EXPECT_EQ(f.GetSize(), 1000);
    EXPECT_EQ(std::memcmp(f.GetPtr(), text.data(), 1000), 0);
    EXPECT_TRUE(f.Close()); // frees the (grown) block; ASan reports a leak otherwise
    EXPECT_EQ(f.GetPtr(), nullptr);
}

TEST(GMemFileTest, SeekUsesTheLow32Bits)
{
    char block[16] = "0123456789";
    GMemFile f;
    ASSERT_TRUE(f.Open(block, 10, false));
    EXPECT_EQ(f.Seek((std::int64_t(1) << 32) + 3, 0), 0);
    EXPECT_EQ(f.Tell(), 3);
    EXPECT_EQ(f.Seek(2, 1), 0);
    EXPECT_EQ(f.GetC(), '5');
    EXPECT_EQ(f.Seek(5, 7), 0); // unknown origin leaves the position
    EXPECT_EQ(f.Tell(), 6);
}

// Fields of every size up to past the inline copies go in and come out
// byte for byte, at every offset against the block's start.
TEST(GMemFileTest, FieldsOfEverySizeCopyExactly)
{
    for (int offset = 0; offset < 3; ++offset)
        for (int n = 1; n <= 40; ++n)
        {
            SCOPED_TRACE(testing::Message() << "offset " << offset << ", " << n << " bytes");
            unsigned char field[40];
            for (int i = 0; i < n; ++i)
                field[i] = static_cast<unsigned char>(i * 37 + n + 1);
            unsigned char block[48];
            std::memset(block, 0xEE, sizeof block);
            GMemFile f;
            ASSERT_TRUE(f.OpenBlock(block, 0, sizeof block, false));
            const unsigned char lead[3] = {1, 2, 3};
            ASSERT_EQ(f.Write(lead, offset) > 0, offset > 0);
            ASSERT_EQ(f.Write(field, n), n);
            EXPECT_EQ(f.GetSize(), offset + n);
            EXPECT_EQ(std::memcmp(block + offset, field, size_t(n)), 0);
            EXPECT_EQ(block[offset + n], 0xEE); // nothing beyond the field
            ASSERT_EQ(f.Seek(offset, 0), 0);
            unsigned char back[41];
            std::memset(back, 0xEE, sizeof back);
            EXPECT_EQ(f.Read(back, n), n);
            EXPECT_EQ(std::memcmp(back, field, size_t(n)), 0);
            EXPECT_EQ(back[n], 0xEE);
        }
}

// An emptied file writes from the start of the block it had, which it
// still owns and grows.
TEST(GMemFileTest, EmptyKeepsTheBlockForTheNextWrites)
{
    GMemFile closed;
    EXPECT_FALSE(closed.Empty());

    GMemFile f;
    ASSERT_TRUE(f.OpenBlock(std::malloc(8), 0, 8, true));
    EXPECT_EQ(f.Write("0123456", 7), 7);
    void* block = f.GetPtr();
    ASSERT_TRUE(f.Empty());
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(f.Tell(), 0);
    EXPECT_EQ(f.GetPtr(), block);
    char out[4];
    EXPECT_EQ(f.Read(out, 4), 0); // nothing of the old content is left to read
    EXPECT_EQ(f.Write("ab", 2), 2);
    EXPECT_EQ(f.GetSize(), 2);
    EXPECT_EQ(std::memcmp(f.GetPtr(), "ab", 2), 0);
    std::string text(100, 'z'); // past the block: it grows, as before
    EXPECT_EQ(f.Write(text.data(), 100), 100);
    EXPECT_EQ(f.GetSize(), 102);
    EXPECT_TRUE(f.Close()); // ASan reports a leak of the block otherwise
}

TEST(FileSizeObjectTest, CountsWithoutStoring)
{
    FileSizeObject s;
    s.Write("abcd", 4);
    s.Write("efgh", 4);
    EXPECT_EQ(s.Write(nullptr, 10), 1);
    EXPECT_EQ(s.GetSize(), 18);
    EXPECT_EQ(s.Tell(), 0);
    EXPECT_EQ(s.Seek(5, 0), 1);
    GFile& asFile = s;
    EXPECT_EQ(asFile.GetSize(), 0); // the base's size goes through a stream it lacks
    EXPECT_EQ(asFile.Seek(0, 0), -1);
    EXPECT_TRUE(asFile.PutToken(7));
    EXPECT_EQ(s.GetSize(), 20);
    s.Reset();
    EXPECT_EQ(s.GetSize(), 0);
}

} // namespace
