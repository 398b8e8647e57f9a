#include "Core/Text/Utf8Decoder.h"

#include "Core/Text/String.h"
#include "Script/Script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
int gLogCalls = 0;

int CountingLog(lua_State*)
{
    ++gLogCalls;
    return 0;
}

std::vector<std::uint32_t> Values(DynamicArray<std::uint32_t> const& a)
{
    return std::vector<std::uint32_t>(a.Elements(), a.Elements() + a.Size());
}

// Decodes the bytes with the script host running, counting the log lines
// the decoder asks the scripts for.
class Utf8Decoding : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ownsScript = !GScript.Initialized();
        if (ownsScript)
        {
            ASSERT_TRUE(GScript.Init());
        }
        GScript.RegisterFunction("Log", &CountingLog);
        gLogCalls = 0;
    }
    void TearDown() override
    {
        if (ownsScript)
            GScript.Release();
    }

    std::vector<std::uint32_t> Decode(std::vector<std::uint8_t> const& bytes)
    {
        DynamicArray<std::uint32_t> out;
        Utf8Decoder decoder;
        decoder.DecodeUtf8(reinterpret_cast<char const*>(bytes.data()), static_cast<int>(bytes.size()), out);
        return Values(out);
    }

    bool ownsScript = false;
};
} // namespace

TEST_F(Utf8Decoding, DecodesAndSkipsMalformedSequences)
{
    struct Case
    {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> points;
        int malformed; // sequences reported
    };
    std::vector<Case> const cases = {
        {{0x41, 0x00, 0x42}, {0x41, 0x42}, 0},
        {{0xC3, 0xA9}, {0xE9}, 0},
        {{0xE2, 0x82, 0xAC}, {0x20AC}, 0},
        {{0xF0, 0x9F, 0x98, 0x80}, {0x1F600}, 0},
        {{0xC3, 0x41}, {}, 1},                   // the 0x41 is lost with its lead
        {{0xC3, 0x41, 0x42}, {0x42}, 1},
        {{0xE2, 0x28, 0xA1}, {}, 2},             // lead and 0x28 dropped, then the stray 0xA1
        {{0xFF}, {}, 1},
        {{0x80, 0x61}, {0x61}, 1},
        {{0xF8, 0xFC, 0xFE}, {}, 3},
        {{'h', 'i', 0xC3, 0x00}, {'h', 'i'}, 1}, // lone lead before a String's terminator
        {{0xF0, 0x9F, 0x41, 0x42}, {0x42}, 1},   // fails at its second continuation
        // Cut off by the end of the buffer: nothing past the count is read.
        {{0x61, 0xC3}, {0x61}, 1},
        {{0xE2, 0x82}, {}, 1},
        {{0xF0, 0x9F, 0x98}, {}, 1},
        // No check for overlong forms or out-of-range values.
        {{0xC0, 0x80}, {0x00}, 0},
        {{0xED, 0xA0, 0x80}, {0xD800}, 0},
        {{0xF7, 0xBF, 0xBF, 0xBF}, {0x1FFFFF}, 0},
        {{}, {}, 0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        gLogCalls = 0;
        EXPECT_EQ(Decode(c.bytes), c.points);
        // Each malformed sequence logs the two calling scripts.
        EXPECT_EQ(gLogCalls, 2 * c.malformed);
    }
}

TEST_F(Utf8Decoding, ReaderNeverLooksPastCount)
{
    // The bytes after the count would complete the sequence; they must not be read.
    std::uint8_t const bytes[] = {0xE2, 0x82, 0xAC};
    for (int count = 1; count < 3; ++count)
    {
        std::vector<std::uint8_t> const exact(bytes, bytes + count); // ASan bounds the copy
        EXPECT_TRUE(Decode(exact).empty()) << count;
    }
    DynamicArray<std::uint32_t> out;
    Utf8Decoder decoder;
    decoder.DecodeUtf8(reinterpret_cast<char const*>(bytes), 2, out);
    EXPECT_EQ(out.Size(), 0);
}

TEST_F(Utf8Decoding, AppendsToOutputAndTakesStrings)
{
    DynamicArray<std::uint32_t> out;
    out.Add(7u);
    String const text("a\xC3\xA9");
    Utf8Decoder decoder;
    decoder.DecodeUtf8(text, out);
    EXPECT_EQ(Values(out), (std::vector<std::uint32_t>{7u, 0x61, 0xE9}));
    decoder.DecodeUtf8(String(), out);
    decoder.DecodeUtf8(nullptr, 5, out);
    EXPECT_EQ(out.Size(), 3);
    EXPECT_EQ(gLogCalls, 0);
}

TEST(Utf8Decoder, DecodesWithoutScriptHost)
{
    // Without a Lua state the report is skipped and decoding still goes on.
    if (GScript.Initialized())
        GTEST_SKIP() << "script host already running";
    DynamicArray<std::uint32_t> out;
    Utf8Decoder decoder;
    std::uint8_t const bytes[] = {0xFF, 0x41};
    decoder.DecodeUtf8(reinterpret_cast<char const*>(bytes), 2, out);
    EXPECT_EQ(Values(out), (std::vector<std::uint32_t>{0x41}));
}

TEST(Utf8Decoder, SequenceReadersMoveCursorAndThrow)
{
    std::uint8_t const euro[] = {0xE2, 0x82, 0xAC};
    int cursor = 0;
    EXPECT_EQ(Utf8Decoder::DecodeUtf8ThreeByte(euro, 3, cursor), 0x20ACu);
    EXPECT_EQ(cursor, 2);

    std::uint8_t const bad[] = {0xE2, 0x28, 0xA1};
    cursor = 0;
    EXPECT_THROW(Utf8Decoder::DecodeUtf8ThreeByte(bad, 3, cursor), InvalidFormatException);
    EXPECT_EQ(cursor, 1); // stands on the offending byte

    cursor = 0;
    EXPECT_THROW(Utf8Decoder::DecodeUtf8FourByte(euro, 3, cursor), InvalidFormatException);
    EXPECT_EQ(cursor, 2); // the last byte that exists

    EXPECT_EQ(Utf8Decoder::Utf8ContinuationBits(0xBF), 0x3Fu);
    EXPECT_THROW(Utf8Decoder::Utf8ContinuationBits(0xC0), InvalidFormatException);
    EXPECT_THROW(Utf8Decoder::Utf8ContinuationBits(0x7F), InvalidFormatException);
}

TEST(Utf8Decoder, ExceptionText)
{
    InvalidFormatException const e;
    InvalidFormatException const copy(e);
    EXPECT_STREQ(copy.what(), "Invalid UTF-8 format!!!!");
}

TEST(Utf8Decoder, ByteClasses)
{
    for (int b = 0; b < 256; ++b)
    {
        auto const byte = static_cast<std::uint8_t>(b);
        EXPECT_EQ(IsUtf8OneByte(byte), b < 0x80) << b;
        EXPECT_EQ(IsUtf8TwoByteLead(byte), b >= 0xC0 && b <= 0xDF) << b;
        EXPECT_EQ(IsUtf8ThreeByteLead(byte), b >= 0xE0 && b <= 0xEF) << b;
        EXPECT_EQ(IsUtf8FourByteLead(byte), b >= 0xF0 && b <= 0xF7) << b;
    }
}
