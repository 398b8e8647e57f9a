#include "Core/Math/CRCTable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// Bit-at-a-time CRC step, for comparing the table against.
std::uint32_t ShiftByte(std::uint32_t crc, std::uint8_t b)
{
    crc ^= static_cast<std::uint32_t>(b) << 24;
    for (int i = 0; i < 8; ++i)
        crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    return crc;
}

// The POSIX cksum of a byte block through the table: the bytes, then the
// length least significant byte first, then the complement.
std::uint32_t Cksum(char const* text)
{
    std::uint32_t crc = 0;
    std::size_t const n = std::strlen(text);
    for (std::size_t i = 0; i < n; ++i)
        crc = CRCUpdateByte(crc, static_cast<std::uint8_t>(text[i]));
    for (std::size_t len = n; len != 0; len >>= 8)
        crc = CRCUpdateByte(crc, static_cast<std::uint8_t>(len & 0xFF));
    return ~crc;
}
} // namespace

TEST(CRCTable, KnownEntries)
{
    struct Entry
    {
        int index;
        std::uint32_t value;
    };
    Entry const entries[] = {{0, 0x00000000u},   {1, 0x04C11DB7u},   {2, 0x09823B6Eu},
                             {8, 0x2608EDB8u},   {128, 0x690CE0EEu},
                             {255, 0xB1F740B4u}, {16, 0x4C11DB70u}};
    for (auto const& e : entries)
        EXPECT_EQ(GCRCTable[e.index], e.value) << "entry " << e.index;
}

TEST(CRCTable, EveryEntryIsTheByteShiftedThroughEightSteps)
{
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(GCRCTable[i], ShiftByte(0, static_cast<std::uint8_t>(i))) << "entry " << i;
}

TEST(CRCTable, UpdateMatchesBitwiseShift)
{
    std::uint32_t a = 0x12345678u, b = a;
    for (int i = 0; i < 1000; ++i)
    {
        auto const byte = static_cast<std::uint8_t>(i * 37 + 11);
        a = CRCUpdateByte(a, byte);
        b = ShiftByte(b, byte);
        ASSERT_EQ(a, b);
    }
}

TEST(CRCTable, GivesPosixCksum)
{
    // Values from the cksum command (printf '%s' TEXT | cksum).
    struct Case
    {
        char const* text;
        std::uint32_t sum;
    };
    Case const cases[] = {
        {"", 4294967295u},
        {"a", 1220704766u},
        {"123456789", 930766865u},
    };
    for (auto const& c : cases)
        EXPECT_EQ(Cksum(c.text), c.sum) << c.text;
}
