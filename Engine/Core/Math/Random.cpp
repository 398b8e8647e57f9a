#include "Core/Math/Random.h"

#include <atomic>
#include <cmath>

#include "Platform/Clock/PlatformClock.h"

namespace
{
constexpr int kN = RandomGenerator::kStateWords;
constexpr int kM = 175;
constexpr std::uint32_t kLowerMask = (1u << 19) - 1; // the low R = 19 bits
constexpr std::uint32_t kUpperMask = ~kLowerMask;
constexpr std::uint32_t kMatrixA = 0xEABD75F5u;

std::atomic<std::uint32_t> gRandState{1};
} // namespace

// Seeded while the library loads with the millisecond timer. The system's
// clock source is constant-initialised, so it can be read this early.
RandomGenerator GRandomSeed(SystemClockSource().Milliseconds());

void RandomGenerator::Seed(std::uint32_t s)
{
    std::uint32_t x = s;
    for (int i = 0; i < kN; ++i)
    {
        x = x * 29943829u - 1u;
        m_state[i] = x;
    }
    m_index = kN;
}

void RandomGenerator::Regenerate()
{
    // In place and in ascending order: the last words already see the
    // updated first ones through the (i + 1) and (i + M) wrap-around.
    for (int i = 0; i < kN; ++i)
    {
        std::uint32_t const next = m_state[(i + 1) % kN];
        std::uint32_t const y = (m_state[i] & kUpperMask) | (next & kLowerMask);
        m_state[i] = m_state[(i + kM) % kN] ^ (y >> 1) ^ ((next & 1u) ? kMatrixA : 0u);
    }
    m_index = 0;
}

std::uint32_t RandomGenerator::Next()
{
    if (m_index > kN - 1 || m_index < 0)
        Regenerate();
    std::uint32_t y = m_state[m_index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x655E5280u;
    y ^= (y << 15) & 0xFFD58000u;
    y ^= y >> 17;
    return y;
}

double RandomGenerator::NextFloat()
{
    return static_cast<double>(Next()) * (1.0 / 4294967296.0);
}

int RandomGenerator::NextInt(int min, int max)
{
    // Worked in double so that the widest ranges cannot overflow; the draw
    // happens in every case so the sequence does not depend on the bounds.
    double const span = static_cast<double>(max) - static_cast<double>(min) + 1.0;
    double const r = std::trunc(NextFloat() * span) + static_cast<double>(min);
    if (r > static_cast<double>(max))
        return max;
    return static_cast<int>(r);
}

int RandomInt(int min, int max)
{
    return GRandomSeed.NextInt(min, max);
}

int GRand()
{
    std::uint32_t old = gRandState.load(std::memory_order_relaxed);
    std::uint32_t next;
    do
        next = old * 214013u + 2531011u;
    while (!gRandState.compare_exchange_weak(old, next, std::memory_order_relaxed));
    return static_cast<int>((next >> 16) & 0x7FFFu);
}

void GSRand(std::uint32_t seed)
{
    gRandState.store(seed, std::memory_order_relaxed);
}
