/*
 * Checks the random generator against words computed outside the engine, then checks what is built
 * on them: reseeding, floats, bounded integers, the global instance and the separate GRand. Most
 * tests seed a local generator and compare exact values. Where no table is needed, two generators
 * with the same seed run side by side, so an extra or missing draw in one shows up as a mismatch.
 */
#include "Core/Math/Random.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace
{
// The draws must be listed in ascending order, because the test walks forward through one
// generator and cannot go back. Numbers 350 to 353 and 702 to 703 sit on both sides of a
// regeneration.
struct KnownSequence
{
    std::uint32_t seed;
    std::uint32_t firstState[3];
    std::uint32_t lastState;
    // (1-based draw number, expected word)
    std::vector<std::pair<int, std::uint32_t>> draws;
};

// Values computed independently of the engine code from the generator's
// definition (351 words, M 175, R 19, A 0xEABD75F5, tempering 11/7/15/17).
std::vector<KnownSequence> const kSequences = {
    {12345u,
     {0x113F9CACu, 0x2293BA1Bu, 0x36DEBC36u},
     0xE3478D32u,
     {{1, 0xEF63DFD6u}, {2, 0x9D61958Cu}, {3, 0x97DFDBAFu}, {350, 0x0B7E7200u},
      {351, 0x31FFDB13u}, {352, 0x15B01078u}, {353, 0x0668BD4Du}, {702, 0x51F7F3A6u},
      {703, 0x937282C5u}}},
    {0u,
     {0xFFFFFFFFu, 0xFE3717EAu, 0x61010631u},
     0x3AC4BE1Du,
     {{1, 0x0ACB5648u}, {2, 0x4ECDEDD8u}, {3, 0x42234EDBu}, {350, 0x37EF0CAEu},
      {351, 0xC1EB7B11u}, {352, 0xC2CEB11Fu}, {353, 0x95477B00u}, {702, 0x9D2F6CFAu},
      {703, 0x7A35A2CCu}}},
};
} // namespace

// Index 351 is one past the last state word, so seeding leaves the words as filled and the first
// draw has to regenerate them.
TEST(RandomGenerator, SeedFillsStateAndDefersRegeneration)
{
    for (auto const& seq : kSequences)
    {
        RandomGenerator gen;
        gen.Seed(seq.seed);
        EXPECT_EQ(gen.Index(), 351);
        EXPECT_EQ(gen.State()[0], seq.firstState[0]);
        EXPECT_EQ(gen.State()[1], seq.firstState[1]);
        EXPECT_EQ(gen.State()[2], seq.firstState[2]);
        EXPECT_EQ(gen.State()[350], seq.lastState);
    }
}

TEST(RandomGenerator, DeliversKnownSequenceAcrossRegenerations)
{
    for (auto const& seq : kSequences)
    {
        SCOPED_TRACE(seq.seed);
        RandomGenerator gen(seq.seed);
        int drawn = 0;
        for (auto const& [number, expected] : seq.draws)
        {
            // Stays 0 if a listed number is not above the previous one, since the loop below would
            // then draw nothing.
            std::uint32_t value = 0;
            while (drawn < number)
            {
                value = gen.Next();
                ++drawn;
                // Regeneration happens on the first draw and on every 351st after it.
                EXPECT_EQ(gen.Index(), (drawn - 1) % 351 + 1);
            }
            EXPECT_EQ(value, expected) << "draw " << number;
        }
    }
}

TEST(RandomGenerator, ReseedingRestartsTheSequence)
{
    RandomGenerator gen(7u);
    std::uint32_t const a = gen.Next();
    gen.Next();
    gen.Seed(7u);
    EXPECT_EQ(gen.Next(), a);
}

TEST(RandomGenerator, NextFloatIsWordScaledToUnitInterval)
{
    RandomGenerator a(12345u), b(12345u);
    for (int i = 0; i < 1000; ++i)
    {
        double const f = a.NextFloat();
        // Dividing by 2^32 in double is exact for any 32-bit word, so equality is a fair test. In
        // single precision the largest words would round up to 1.0 and break the upper bound.
        EXPECT_EQ(f, static_cast<double>(b.Next()) / 4294967296.0);
        EXPECT_GE(f, 0.0);
        EXPECT_LT(f, 1.0);
    }
}

TEST(RandomGenerator, NextIntMatchesKnownValues)
{
    RandomGenerator gen(12345u);
    int const scriptRange[] = {30641, 20144, 19439, 10815, 7671};
    for (int expected : scriptRange)
        EXPECT_EQ(gen.NextInt(0, 32766), expected);

    // The first word, 0xEF63DFD6, is about 0.9351 of 2^32. Over the 11 values of -5..5 that gives
    // 10.28, and 10 - 5 is the expected 5.
    RandomGenerator gen2(12345u);
    int const signedRange[] = {5, 1, 1, -2, -3};
    for (int expected : signedRange)
        EXPECT_EQ(gen2.NextInt(-5, 5), expected);
}

TEST(RandomGenerator, NextIntBounds)
{
    struct Case
    {
        int min, max;
    };
    // Reversed bounds must give max. The full int range holds 2^32 values, a count that does not
    // fit in 32 bits, and {0, -1} has a count of zero.
    Case const cases[] = {{5, 5}, {10, 3}, {0, -1}, {-3, 3}, {0, 1},
                          {INT32_MIN, INT32_MAX}, {INT32_MAX, INT32_MAX}, {INT32_MAX, INT32_MIN}};
    RandomGenerator gen(99u);
    for (auto const& c : cases)
    {
        for (int i = 0; i < 2000; ++i)
        {
            int const r = gen.NextInt(c.min, c.max);
            if (c.max < c.min)
                ASSERT_EQ(r, c.max) << c.min << ".." << c.max;
            else
            {
                ASSERT_GE(r, c.min);
                ASSERT_LE(r, c.max);
            }
        }
    }
}

// The result is fixed here, yet one word is still used up, so the sequence that follows does not
// depend on the bounds.
TEST(RandomGenerator, NextIntDrawsEvenWhenBoundsAreDegenerate)
{
    RandomGenerator a(3u), b(3u);
    a.NextInt(10, 3);
    b.Next();
    EXPECT_EQ(a.Next(), b.Next());
}

TEST(RandomGenerator, GlobalIsSeededAtLoad)
{
    // A seeded generator has a pending regeneration or has started drawing,
    // and its words are not the zero state of an unseeded one.
    std::uint32_t any = 0;
    for (int i = 0; i < RandomGenerator::kStateWords; ++i)
        any |= GRandomSeed.State()[i];
    EXPECT_NE(any, 0u);
    int const r = RandomInt(0, 32766);
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 32766);
}

TEST(GRand, IsTheFifteenBitLinearCongruentialGenerator)
{
    GSRand(1u);
    int const expected[] = {41, 18467, 6334, 26500, 19169};
    for (int e : expected)
        EXPECT_EQ(GRand(), e);

    // Seeding again restarts the sequence, so 41 comes back before the long range check.
    GSRand(1u);
    EXPECT_EQ(GRand(), 41);
    for (int i = 0; i < 100000; ++i)
    {
        int const r = GRand();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, GRAND_MAX);
    }
}
