// The stored form of arrays, checked against literal bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFile.h"
#include "Core/Text/String.h"

namespace
{
// A record with a gap between its members; stored element-wise it takes 6
// bytes, member by member.
struct Rec
{
    // On usual platforms b is aligned to 4, so two padding bytes follow a and sizeof(Rec) is 8,
    // not 6.
    int16_t a;
    int32_t b;
    bool operator==(const Rec& o) const { return a == o.a && b == o.b; }
};
} // namespace

// Selects element-wise storage for Rec, through the operators below. The specialisation has to
// come before the first use of DynamicArray<Rec>.
template <>
struct DynamicArrayElementKind<Rec>
{
    static constexpr int value = 1;
};

namespace
{
GFile& operator<<(GFile& f, const Rec& r)
{
    f.Write(&r.a, 2);
    f.Write(&r.b, 4);
    return f;
}
GFile& operator>>(GFile& f, Rec& r)
{
    f.Read(&r.a, 2);
    f.Read(&r.b, 4);
    return f;
}

using Bytes = std::vector<uint8_t>;

// A memory file that grows as it is written.
struct WriteFile
{
    GMemFile file;
    WriteFile() { file.Open(std::malloc(16), 0, true); }
    // Copies the bytes out, so the result stays valid after the file is gone.
    Bytes Contents()
    {
        auto p = static_cast<const uint8_t*>(file.GetPtr());
        return Bytes(p, p + file.GetSize());
    }
};

// A memory file over the given bytes.
struct ReadFile
{
    // Declared before file because file points into it: members are built in this order and
    // destroyed in reverse.
    Bytes bytes;
    GMemFile file;
    explicit ReadFile(Bytes b) : bytes(std::move(b))
    {
        bytes.push_back(0);  // never an empty block
        // The length passed leaves out the extra zero, so Tell and the end of data match the bytes
        // given.
        file.Open(bytes.data(), static_cast<int32_t>(bytes.size() - 1), false);
    }
};
} // namespace

TEST(DynamicArrayStream, BitwiseLayout)
{
    DynamicArray<int32_t> a;
    a.Add(1);
    a.Add(-2);
    a.Add(0x01020304);
    WriteFile out;
    out.file << a;
    EXPECT_EQ(out.Contents(), (Bytes{0x03, 0, 0, 0, 0x01, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01}));

    ReadFile in(out.Contents());
    DynamicArray<int32_t> b;
    in.file >> b;
    EXPECT_EQ(b.Size(), 3);
    // Reading allocates exactly the stored count, while a, filled by Add, grew to 16.
    EXPECT_EQ(b.capacity, 3);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[1], -2);
    EXPECT_EQ(b[2], 0x01020304);
    // 4 bytes of count plus 3 elements of 4 bytes.
    EXPECT_EQ(in.file.Tell(), 16);
}

TEST(DynamicArrayStream, ElementWiseRecordsHaveNoGaps)
{
    DynamicArray<Rec> a;
    a.Add(Rec{0x0102, 0x03040506});
    a.Add(Rec{-1, 7});
    WriteFile out;
    out.file << a;
    // 4 + 2 · 6 = 16 bytes; copying the records whole would give 4 + 2 · 8 = 20 and include the
    // padding.
    EXPECT_EQ(out.Contents(), (Bytes{0x02, 0, 0, 0, 0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0xFF, 0xFF, 7, 0, 0, 0}));

    ReadFile in(out.Contents());
    DynamicArray<Rec> b;
    in.file >> b;
    ASSERT_EQ(b.Size(), 2);
    EXPECT_TRUE(b[0] == a[0]);
    EXPECT_TRUE(b[1] == a[1]);
}

TEST(DynamicArrayStream, StringArrays)
{
    DynamicArray<String> a;
    a.Add(String("ab"));
    a.Add(String());
    WriteFile out;
    out.file << a;
    // Count 2; "ab" as count 3 and its bytes with the zero; the count-0 String as count 0.
    EXPECT_EQ(out.Contents(), (Bytes{2, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 0}));

    ReadFile in(out.Contents());
    DynamicArray<String> b;
    in.file >> b;
    ASSERT_EQ(b.Size(), 2);
    EXPECT_TRUE(b[0] == String("ab"));
    EXPECT_EQ(b[1].Size(), 0);
}

TEST(DynamicArrayStream, EmptyAndNegativeCountsReadNothingMore)
{
    DynamicArray<int32_t> empty;
    WriteFile out;
    out.file << empty;
    EXPECT_EQ(out.Contents(), (Bytes{0, 0, 0, 0}));

    // Counts of 0, −1 and the lowest int32, each followed by bytes that must stay unread.
    const Bytes cases[] = {
        {0, 0, 0, 0, 9, 9, 9, 9},
        {0xFF, 0xFF, 0xFF, 0xFF, 9, 9, 9, 9},
        {0x00, 0x00, 0x00, 0x80, 9, 9, 9, 9},
    };
    for (const Bytes& bytes : cases)
    {
        ReadFile in(bytes);
        DynamicArray<int32_t> kept;
        // An element already present shows that such a count leaves the target as it was rather
        // than emptying it.
        kept.Add(5);
        in.file >> kept;
        EXPECT_EQ(kept.Size(), 1);
        EXPECT_EQ(kept[0], 5);
        EXPECT_EQ(in.file.Tell(), 4);  // only the count was read
    }
}

TEST(DynamicArrayStream, CountsBeyondTheDataAreRefused)
{
    // 0x7FFFFFFF elements cannot follow in 4 bytes: nothing is allocated or read.
    const Bytes cases[] = {
        {0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0},
        {0x02, 0x00, 0x00, 0x00, 1, 0, 0, 0},
    };
    // The second case claims 2 elements, 8 bytes, but 4 follow, so not even the first is kept.
    for (const Bytes& bytes : cases)
    {
        ReadFile in(bytes);
        DynamicArray<int32_t> a;
        in.file >> a;
        EXPECT_EQ(a.Size(), 0);
        EXPECT_EQ(a.Elements(), nullptr);
    }
    ReadFile strings(Bytes{0xFF, 0xFF, 0xFF, 0x7F, 0});
    DynamicArray<String> s;
    strings.file >> s;
    EXPECT_EQ(s.Size(), 0);

    // Here the count itself is cut short, with 2 of its 4 bytes present.
    ReadFile truncatedCount(Bytes{1, 0});
    DynamicArray<int32_t> a;
    truncatedCount.file >> a;
    EXPECT_EQ(a.Size(), 0);
}

TEST(DynamicArrayStream, BoolIsOneByte)
{
    WriteFile out;
    out.file << true << false;
    bool b = true;
    out.file << b;
    EXPECT_EQ(out.Contents(), (Bytes{1, 0, 1}));
}
