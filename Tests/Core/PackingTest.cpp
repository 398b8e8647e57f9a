/*
 * Pins the exact bits of two packing functions through tables of inputs and whole 32-bit results.
 * Both scale a component and drop the fraction, so a change to rounding or field order fails here.
 */
#include "Core/Math/Packing.h"

#include "Core/Math/Plane.h"
#include "Core/Math/Vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(PackNormal, FieldsAreTenBitTwosComplement)
{
    struct Case
    {
        Vector n;
        std::uint32_t packed;
    };
    // A component is multiplied by 511 and cut toward zero, x in the lowest bits. -1 gives -511,
    // stored as 1024 - 511 = 513; -255.5 becomes -255, stored as 769.
    Case const cases[] = {
        {Vector(1, 0, -1), 511u | (0u << 10) | (513u << 20)},
        {Vector(0, 0, 0), 0u},
        {Vector(-1, -1, -1), 513u | (513u << 10) | (513u << 20)},
        {Vector(0.5f, -0.5f, 0.25f), 255u | (769u << 10) | (127u << 20)}, // 255.5, -255.5, 127.75
        {Vector(0, 1, 0), 511u << 10},
        // Out-of-range input keeps only the low ten bits: 2 * 511 = 1022.
        {Vector(2, 0, 0), 1022u},
    };
    for (auto const& c : cases)
    {
        std::uint32_t const v = PackNormal(c.n);
        EXPECT_EQ(v, c.packed) << c.n.x << " " << c.n.y << " " << c.n.z;
        EXPECT_EQ(v >> 30, 0u);
    }
}

TEST(PackPlaneToColor, BytesInMemoryAreWZYX)
{
    std::uint32_t const v = PackPlaneToColor(Plane(-1, 0, 1, 1));
    EXPECT_EQ(v, 0x007FFFFFu);
    unsigned char bytes[4];
    // Copying the bytes out shows the memory order, which is w first on a little-endian machine.
    std::memcpy(bytes, &v, 4);
    unsigned char const expected[4] = {0xFF, 0xFF, 0x7F, 0x00}; // w, z, y, x
    EXPECT_EQ(0, std::memcmp(bytes, expected, 4));
}

TEST(PackPlaneToColor, TruncatesEachComponent)
{
    struct Case
    {
        Plane p;
        std::uint32_t packed;
    };
    // The formula is (v + 1) * 127.5 without rounding: 0.5 gives 191.25, stored as 191, and -0.1
    // gives 114.75, stored as 114.
    Case const cases[] = {
        {Plane(0, 0, 0, 0), 0x7F7F7F7Fu},
        {Plane(1, 1, 1, 1), 0xFFFFFFFFu},
        {Plane(-1, -1, -1, -1), 0u},
        {Plane(0.5f, -0.5f, 0.1f, -0.1f), (191u << 24) | (63u << 16) | (140u << 8) | 114u},
    };
    for (auto const& c : cases)
        EXPECT_EQ(PackPlaneToColor(c.p), c.packed);
}
