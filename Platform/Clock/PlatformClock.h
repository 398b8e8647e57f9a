#pragma once

#include <cstdint>

// The machine's clocks and sleeping. Two time sources stand where the engine
// wants a high-resolution counter and a millisecond timer: both read the
// monotonic clock. The counter ticks in nanoseconds; the millisecond timer is
// a 32-bit number that wraps about every 49.7 days, so its users take
// differences modulo 2^32.
//
// Tests replace the sources with a ClockSource of their own to drive the
// engine's time deterministically.
struct ClockSource
{
    // Reads the high-resolution counter; false when none is available.
    bool (*ReadCounter)(std::int64_t* value);
    // Ticks of the counter per second.
    std::int64_t (*CounterFrequency)();
    // The millisecond timer.
    std::uint32_t (*Milliseconds)();
    // Sleeps at least the given number of milliseconds.
    void (*Sleep)(std::uint32_t milliseconds);
};

// The source in use (the system's unless replaced).
ClockSource const& GetClockSource();
// Replaces the source; null puts the system's back. The source must outlive
// its use.
void SetClockSource(ClockSource const* source);
// The system's own source.
ClockSource const& SystemClockSource();

// Shorthands through the current source.
bool ClockReadCounter(std::int64_t* value);
std::int64_t ClockCounterFrequency();
std::uint32_t ClockMilliseconds();
void ClockSleep(std::uint32_t milliseconds);

// The finest and coarsest sleep periods the system offers, in milliseconds;
// false when they cannot be learnt.
bool ClockTimerPeriods(std::uint32_t* minimum, std::uint32_t* maximum);
