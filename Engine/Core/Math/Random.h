#pragma once

#include <cstdint>

// The engine's random-number generator: a Mersenne-Twister of 351 words
// (M = 175, R = 19). One global instance, GRandomSeed, is seeded from the
// millisecond clock when the engine library loads; the script host's
// math.random draws from it through RandomInt.
class RandomGenerator
{
public:
    static constexpr int kStateWords = 351;

    // An unseeded generator: all state words zero, regeneration pending.
    RandomGenerator() = default;
    explicit RandomGenerator(std::uint32_t seed) { Seed(seed); }

    // x = seed; for each word: x = x * 29943829 - 1, word = x.
    void Seed(std::uint32_t s);

    std::uint32_t Next();
    // Next() * 2^-32: a double in [0, 1).
    double NextFloat();
    // A number in [min, max]; when max < min the result is max.
    int NextInt(int min, int max);

    std::uint32_t const* State() const { return m_state; }
    std::int32_t Index() const { return m_index; }

private:
    void Regenerate();

    std::uint32_t m_state[kStateWords] = {};
    std::int32_t m_index = kStateWords;
};

extern RandomGenerator GRandomSeed;

// GRandomSeed.NextInt(min, max).
int RandomInt(int min, int max);

// The process-wide 15-bit generator that stands wherever the engine wants the
// classic runtime rand(): a linear congruential generator (state * 214013 +
// 2531011) whose results are the bits 16 to 30 of the state, 0 to 32767.
// The C library's rand() is never used. The state starts at 1.
constexpr int GRAND_MAX = 0x7FFF;
int GRand();
void GSRand(std::uint32_t seed);
