// The read-ahead disk file against the plain disk stream over the same
// bytes: every read, seek, tell, character and line must come out the same,
// across block boundaries and past the end; and the size of a disk stream
// as its readers and writers see it.
#include "GFileTestSupport.h"

#include "Core/Files/GFile.h"
#include "Core/Files/GReadAheadFile.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class GReadAheadFileTest : public TempFolderTest
{
protected:
    // Bytes that repeat nowhere near a block, with a line end now and then
    // for GetS.
    static std::string Content(std::size_t n)
    {
        std::string s(n, '\0');
        std::uint32_t x = 12345;
        for (std::size_t i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            s[i] = (x >> 24) % 61 == 0 ? '\n' : char(x >> 16);
        }
        return s;
    }
};

enum class Op { Read, Seek, GetC, GetS, Size };

struct Step
{
    Op op;
    std::int64_t a; // bytes to read, seek offset, GetS length
    int origin;     // for Seek
};

// Applies one step to a file and returns what it gave, bytes included, with
// the position after it.
std::string Apply(GFile& f, Step const& s)
{
    std::string out;
    switch (s.op) {
    case Op::Read: {
        std::vector<char> b(std::size_t(s.a > 0 ? s.a : 0) + 1, '#');
        const int got = f.Read(b.data(), int(s.a));
        out = "read " + std::to_string(got) + ":" + std::string(b.data(), std::size_t(got > 0 ? got : 0));
        break;
    }
    case Op::Seek: out = "seek " + std::to_string(f.Seek(s.a, s.origin)); break;
    case Op::GetC: out = "getc " + std::to_string(f.GetC()); break;
    case Op::GetS: {
        std::vector<char> b(std::size_t(s.a) + 1, '#');
        const int got = f.GetS(b.data(), int(s.a));
        out = "gets " + std::to_string(got) + ":" + std::string(b.data(), std::size_t(got > 0 ? got : s.a));
        break;
    }
    case Op::Size: out = "size " + std::to_string(f.GetSize()); break;
    }
    return out + " at " + std::to_string(f.Tell());
}

TEST_F(GReadAheadFileTest, ReadsSeeksAndLinesComeOutAsTheStreamsOwn)
{
    constexpr int B = GReadAheadFile::BlockBytes;
    const std::size_t size = std::size_t(3 * B + 777);
    WriteBytes("in.bin", Content(size));
    const std::int64_t end = std::int64_t(size);

    const std::vector<std::pair<char const*, std::vector<Step>>> cases = {
        {"small reads across the first block's end",
         {{Op::Read, 7, 0}, {Op::Seek, B - 5, 0}, {Op::Read, 11, 0}, {Op::Read, 4, 0}, {Op::GetC, 0, 0}}},
        {"a read larger than a block, then small ones",
         {{Op::Read, 3, 0}, {Op::Read, B + 100, 0}, {Op::Read, 9, 0}, {Op::GetC, 0, 0}}},
        {"seeking back inside the buffer and behind it",
         {{Op::Read, 500, 0}, {Op::Seek, -200, 1}, {Op::Read, 8, 0}, {Op::Seek, B + 10, 0}, {Op::Read, 4, 0},
          {Op::Seek, 5, 0}, {Op::Read, 4, 0}}},
        {"the end of the file",
         {{Op::Seek, -3, 2}, {Op::Read, 10, 0}, {Op::Read, 1, 0}, {Op::GetC, 0, 0}, {Op::Seek, 0, 2},
          {Op::GetC, 0, 0}, {Op::Seek, end + 50, 0}, {Op::Read, 4, 0}, {Op::Seek, -60, 1}, {Op::Read, 20, 0}}},
        {"refused seeks keep the position",
         {{Op::Read, 40, 0}, {Op::Seek, -41, 1}, {Op::Read, 2, 0}, {Op::Seek, -1, 0}, {Op::Seek, 0, 7},
          {Op::Seek, -end - 1, 2}, {Op::Read, 2, 0}}},
        {"lines, characters and the size between reads",
         {{Op::GetS, 300, 0}, {Op::GetS, 300, 0}, {Op::GetC, 0, 0}, {Op::Size, 0, 0}, {Op::Read, 3, 0},
          {Op::Seek, B - 40, 0}, {Op::GetS, 100, 0}, {Op::GetS, 100, 0}, {Op::Size, 0, 0}, {Op::GetS, 5, 0}}},
        {"zero and negative reads", {{Op::Read, 0, 0}, {Op::Read, -4, 0}, {Op::Read, 1, 0}}},
    };
    for (auto const& [name, steps] : cases) {
        SCOPED_TRACE(name);
        GFile plain;
        GReadAheadFile ahead;
        ASSERT_TRUE(plain.Open("in.bin", "rb"));
        ASSERT_TRUE(ahead.Open("in.bin", "rb"));
        for (std::size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(Apply(plain, steps[i]), Apply(ahead, steps[i])) << "step " << i;
    }

    // A long run of mixed operations from a fixed seed.
    GFile plain;
    GReadAheadFile ahead;
    ASSERT_TRUE(plain.Open("in.bin", "rb"));
    ASSERT_TRUE(ahead.Open("in.bin", "rb"));
    std::uint32_t x = 99;
    auto next = [&x](std::uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % n;
    };
    for (int i = 0; i < 4000; ++i) {
        Step s{Op::Read, 0, 0};
        switch (next(10)) {
        case 0: s = {Op::Seek, std::int64_t(next(std::uint32_t(end + 100))), 0}; break;
        case 1: s = {Op::Seek, std::int64_t(next(2 * B)) - B, 1}; break;
        case 2: s = {Op::Seek, -std::int64_t(next(std::uint32_t(end))), 2}; break;
        case 3: s = {Op::GetC, 0, 0}; break;
        case 4: s = {Op::GetS, std::int64_t(1 + next(200)), 0}; break;
        case 5: s = {Op::Read, std::int64_t(next(2 * B)), 0}; break;
        default: s = {Op::Read, std::int64_t(next(80)), 0}; break;
        }
        ASSERT_EQ(Apply(plain, s), Apply(ahead, s)) << "operation " << i;
    }
}

TEST_F(GReadAheadFileTest, WritesFailAndAClosedFileIsHarmless)
{
    WriteBytes("in.bin", "abc");
    GReadAheadFile f;
    EXPECT_FALSE(f.Open("missing.bin", "rb"));
    ASSERT_TRUE(f.Open("in.bin", "wb")); // read whatever the mode says
    EXPECT_EQ(ReadBytes("in.bin"), "abc");
    EXPECT_EQ(f.Write("x", 1), 0);
    EXPECT_EQ(f.GetC(), 'a') << "the failed write moved nothing";
    EXPECT_FALSE(f.Close()) << "the failed write is reported";
    char b[4] = {};
    EXPECT_EQ(f.Read(b, 4), 0);
    EXPECT_EQ(f.Tell(), 0);
    EXPECT_EQ(f.Seek(0, 0), -1);
    EXPECT_EQ(f.GetC(), -1);
    EXPECT_EQ(f.GetSize(), 0);
    ASSERT_TRUE(f.Open("in.bin", "rb")); // opened again: from the start
    EXPECT_EQ(f.Read(b, 4), 3);
    EXPECT_EQ(std::string(b, 3), "abc");
    EXPECT_TRUE(f.Close());
}

TEST_F(GReadAheadFileTest, TheSizeIsTheFilesNowWithTheWritersUnwrittenBytes)
{
    // A writer's size counts what its buffer still holds.
    GFile w;
    ASSERT_TRUE(w.Open("out.bin", "wb"));
    ASSERT_GT(w.Write("0123456789", 10), 0);
    EXPECT_EQ(w.GetSize(), 10);
    EXPECT_EQ(w.Tell(), 10);
    ASSERT_GT(w.Write("ab", 2), 0);
    EXPECT_EQ(w.GetSize(), 12);
    EXPECT_TRUE(w.Close());

    // Readers see the file as it is when they ask, and keep their place.
    GFile plain;
    GReadAheadFile ahead;
    ASSERT_TRUE(plain.Open("out.bin", "rb"));
    ASSERT_TRUE(ahead.Open("out.bin", "rb"));
    EXPECT_EQ(plain.GetC(), '0');
    EXPECT_EQ(ahead.GetC(), '0');
    WriteBytes("out.bin", std::string("0123456789ab") + "cdefgh");
    EXPECT_EQ(plain.GetSize(), 18);
    EXPECT_EQ(ahead.GetSize(), 18);
    EXPECT_EQ(plain.GetC(), '1');
    EXPECT_EQ(ahead.GetC(), '1');

    // Both read to the end, the file grows, a seek back: both read on.
    for (GFile* f : std::initializer_list<GFile*>{&plain, &ahead}) {
        char rest[32] = {};
        EXPECT_EQ(f->Read(rest, 32), 16);
        EXPECT_EQ(f->GetC(), -1);
    }
    WriteBytes("out.bin", std::string("0123456789ab") + "cdefgh" + "ij");
    for (GFile* f : std::initializer_list<GFile*>{&plain, &ahead}) {
        ASSERT_EQ(f->Seek(-1, 1), 0);
        char rest[4] = {};
        EXPECT_EQ(f->Read(rest, 4), 3);
        EXPECT_EQ(std::string(rest, 3), "hij");
    }

    // A stream open for update, after a write, counts its buffer too.
    GFile u;
    ASSERT_TRUE(u.Open("out.bin", "r+b"));
    ASSERT_EQ(u.Seek(0, 2), 0);
    ASSERT_GT(u.Write("XYZ", 3), 0);
    EXPECT_EQ(u.GetSize(), 23);
    EXPECT_TRUE(u.Close());
}

} // namespace
