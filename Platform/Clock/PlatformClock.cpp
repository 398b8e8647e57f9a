/*
 * Supplies time and sleep through a replaceable table of four functions. The shorthands load the
 * current table on each call, so a replacement takes effect from the next call on.
 * ClockTimerPeriods is the exception: it asks the system directly, whatever source is set.
 */
#include "Platform/Clock/PlatformClock.h"

#include <atomic>
#include <cerrno>
#include <ctime>

namespace
{
bool SystemReadCounter(std::int64_t* value)
{
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *value = std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return true;
}

std::int64_t SystemCounterFrequency() { return 1000000000; }

std::uint32_t SystemMilliseconds()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::uint32_t(std::uint64_t(ts.tv_sec) * 1000 + std::uint64_t(ts.tv_nsec) / 1000000);
}

void SystemSleep(std::uint32_t milliseconds)
{
    // tv_nsec must stay below one second, so 1500 ms is split into 1 s and 500000000 ns.
    timespec request{time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000};
    timespec remaining;
    // Resume after signals so that the sleep lasts as long as asked.
    while (nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

ClockSource const g_systemSource{SystemReadCounter, SystemCounterFrequency, SystemMilliseconds, SystemSleep};
// Only the pointer is atomic. Counter and frequency are fetched by separate calls, so replacing
// the source between them mixes two sources.
std::atomic<ClockSource const*> g_source{&g_systemSource};
} // namespace

ClockSource const& SystemClockSource() { return g_systemSource; }
ClockSource const& GetClockSource() { return *g_source.load(); }
void SetClockSource(ClockSource const* source) { g_source = source ? source : &g_systemSource; }

bool ClockReadCounter(std::int64_t* value) { return GetClockSource().ReadCounter(value); }
std::int64_t ClockCounterFrequency() { return GetClockSource().CounterFrequency(); }
std::uint32_t ClockMilliseconds() { return GetClockSource().Milliseconds(); }
void ClockSleep(std::uint32_t milliseconds) { GetClockSource().Sleep(milliseconds); }

bool ClockTimerPeriods(std::uint32_t* minimum, std::uint32_t* maximum)
{
    timespec res;
    // The resolution is rounded up to whole milliseconds: 1 ns gives (1 + 999999) / 1000000 = 1.
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0)
        return false;
    // The sleep granularity is below a millisecond on every kernel we run on;
    // report whole milliseconds as the callers expect.
    std::uint64_t ms = (std::uint64_t(res.tv_sec) * 1000000000 + res.tv_nsec + 999999) / 1000000;
    *minimum = ms ? std::uint32_t(ms) : 1;
    *maximum = 1000000;
    return true;
}
