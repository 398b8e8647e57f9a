/*
 * Turns a platform clock into seconds and gathers facts about the machine: program path, host,
 * system name and memory. Steps and elapsed time come from ReadClock, whose unit depends on
 * hasPerformanceCounter, and are scaled by secondsPerTick, so that flag has to be settled before
 * ResetTimer picks the matching scale. GetTimeStep moves its own mark forward on each call, while
 * the mark behind GetTimeFromTimerReset moves only on a reset. Initialize fills in the names and
 * the processor clock and resets the timer last.
 */
#include "Core/System/SystemDriver.h"

#include "Core/Math/Random.h"
#include "Platform/Clock/PlatformClock.h"
#include "Platform/Module/PlatformModule.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

SystemDriver::SystemDriver()
{
    // Only the success of this read counts, not its value. It has to come before ResetTimer, which
    // chooses its branch by the flag.
    std::int64_t probe = 0;
    hasPerformanceCounter = ClockReadCounter(&probe) ? 1 : 0;
    ResetTimer();
    capabilitiesValid = ClockTimerPeriods(&timerCaps.minimumPeriod, &timerCaps.maximumPeriod);
}

SystemDriver::~SystemDriver() = default;

std::int64_t SystemDriver::ReadClock() const
{
    if (hasPerformanceCounter)
    {
        std::int64_t value = 0;
        ClockReadCounter(&value);
        return value;
    }
    // The value is widened without a sign and still wraps to 0 after 4294967295, so the methods
    // that subtract two readings do it in 32 bits.
    return std::int64_t(ClockMilliseconds());
}

void SystemDriver::ResetTimer()
{
    if (hasPerformanceCounter)
    {
        frequency = ClockCounterFrequency();
        // Guards the division below, which would otherwise give an infinite or negative tick
        // length.
        if (frequency <= 0)
            frequency = 1;
        secondsPerTick = 1.0 / double(frequency);
        countAtReset = ReadClock();
        // One reading serves both marks, so the first step and the time since the reset start from
        // the same instant.
        lastCount = countAtReset;
        lastTimeStep = 0.0;
    }
    else
    {
        // The last step is kept as it was with the millisecond timer.
        countAtReset = ReadClock();
        secondsPerTick = 0.001;
        frequency = 1000;
        lastCount = countAtReset;
    }
}

double SystemDriver::GetTimeStep()
{
    std::int64_t now = ReadClock();
    double step;
    // With the millisecond timer the subtraction is done in unsigned 32 bits, which survives a
    // wrap: from 4294967290 to 10 is 16 ticks, or 0.016 s.
    if (hasPerformanceCounter)
        step = double(now - lastCount) * secondsPerTick;
    else
        step = double(std::uint32_t(std::uint32_t(now) - std::uint32_t(lastCount))) * secondsPerTick;
    lastCount = now;
    lastTimeStep = step;
    return step;
}

double SystemDriver::GetTickCount() const { return double(ReadClock()) * secondsPerTick; }

double SystemDriver::GetTimeFromTimerReset() const
{
    std::int64_t now = ReadClock();
    if (hasPerformanceCounter)
        return double(now - countAtReset) * secondsPerTick;
    // The 32-bit difference is read as signed: it holds across a wrap and stays positive for spans
    // below 2^31 ms, about 24.8 days.
    return double(std::int32_t(std::uint32_t(now) - std::uint32_t(countAtReset))) * secondsPerTick;
}

std::uint32_t SystemDriver::GetCurrentTimeMS() const
{
    if (!hasPerformanceCounter)
        return ClockMilliseconds();
    // Going through a 64-bit integer keeps the low 32 bits, whereas converting so large a double
    // straight to 32 bits is undefined: 5000000000 ms comes out as 705032704.
    double ms = std::trunc(double(ReadClock()) * 1000.0 * secondsPerTick);
    // Reduced to 32 bits, as the millisecond timer wraps.
    return std::uint32_t(std::uint64_t(std::int64_t(ms)));
}

double SystemDriver::GetTSCLowDword() const
{
    std::int64_t value = 0;
    ClockReadCounter(&value);
    return double(std::uint32_t(value)) * secondsPerCycle * 16.0;
}

void SystemDriver::ExactSleep(std::uint32_t milliseconds)
{
    // The system's sleep is already exact to well under a millisecond, so no
    // timer resolution needs raising around it.
    ClockSleep(milliseconds);
}

char const* SystemDriver::GetTimeAsString() const
{
    static char buffer[64];
    std::time_t now = std::time(nullptr);
    std::tm local;
    if (!localtime_r(&now, &local))
    {
        buffer[0] = 0;
        return buffer;
    }
    // Long form: "Wednesday, December 16, 2026 20:35:12".
    char date[48];
    std::strftime(date, sizeof(date), "%A, %B ", &local);
    char tail[24];
    std::strftime(tail, sizeof(tail), "%Y %H:%M:%S", &local);
    char full[128];
    // The day is printed as a plain number because strftime's %d would pad it: the fifth appears
    // as "5", not "05".
    std::snprintf(full, sizeof(full), "%s%d, %s", date, local.tm_mday, tail);
    std::snprintf(buffer, sizeof(buffer), "%.63s", full);
    return buffer;
}

String SystemDriver::GetExePath() const { return baseFolder + programFileName; }

void SystemDriver::SetProgramPath(String const& fullPath)
{
    programFileName = String::BaseName(fullPath);
    // What is left after removing the file name is the folder with its separator: "/opt/game/run"
    // has 13 characters, "run" 3, so the first 10, "/opt/game/", are kept. A path without a
    // separator gives an empty folder.
    int folderLength = fullPath.Len() - programFileName.Len();
    baseFolder = folderLength > 0 ? fullPath.SubStr(folderLength, 0) : String("");
}

void SystemDriver::ReadProcessorClock(char const* cpuinfoPath)
{
    std::FILE* f = cpuinfoPath ? std::fopen(cpuinfoPath, "r") : nullptr;
    if (!f)
        return;
    char line[256];
    double mhz = 0.0;
    while (std::fgets(line, sizeof(line), f))
    {
        if (std::strncmp(line, "cpu MHz", 7) != 0)
            continue;
        char const* colon = std::strchr(line, ':');
        if (colon)
            mhz = std::strtod(colon + 1, nullptr);
        // The first matching line decides; the entries of further processors are not read.
        break;
    }
    std::fclose(f);
    // Whole megahertz, as the machine reports its clock; the product is taken
    // as an unsigned 32-bit number.
    std::uint32_t whole = mhz >= 1.0 && mhz < 1.0e6 ? std::uint32_t(mhz) : 0;
    // Zero stands for no usable figure and leaves secondsPerCycle as it was. A reading of 2400.5
    // MHz is cut to 2400, giving 1 / 2400000000 s per cycle.
    if (whole)
        secondsPerCycle = 1.0 / double(std::uint32_t(whole * 1000000u));
}

void SystemDriver::Initialize(void* instance)
{
    std::string path = ModuleFileName(instance);
    if (path.size() > 1024)
        path.resize(1024);
    SetProgramPath(String(path.c_str()));

    // The zeroed buffer is one byte longer than the size passed on, so a host name that fills it
    // is still terminated.
    char host[1025] = {};
    if (gethostname(host, sizeof(host) - 1) == 0)
        computerName = String(host);
    else
        computerName = String("");

    ReadProcessorClock("/proc/cpuinfo");

    // The system's name and version stand for the Windows edition and build.
    struct utsname u;
    if (uname(&u) == 0)
    {
        osName = String::Sprintf("%s %s (Build %s)", u.sysname, u.release, u.version);
        osKind = 7;
    }
    else
    {
        osName = String("UNKNOWN");
        osKind = 7;
    }

    // localtime_r need not load the time zone itself, so it is loaded here for GetTimeAsString.
    tzset();
    // The process-wide 15-bit generator differs between runs.
    GSRand(std::uint32_t(std::time(nullptr)));

    // Done last, so that the time spent above does not count towards the first step.
    ResetTimer();
}

String SystemDriver::GetMemoryStatus() const
{
    struct sysinfo si;
    // If sysinfo fails, the zeros remain and the report shows totals of 0 instead of stray memory.
    std::memset(&si, 0, sizeof(si));
    sysinfo(&si);
    std::uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    std::uint64_t physTotal = std::uint64_t(si.totalram) * unit;
    // This estimate stands only when /proc/meminfo cannot be opened or has no MemAvailable line.
    std::uint64_t physFree = (std::uint64_t(si.freeram) + std::uint64_t(si.bufferram)) * unit;
    // Available memory counts the page cache that can be dropped.
    if (std::FILE* f = std::fopen("/proc/meminfo", "r"))
    {
        char line[128];
        while (std::fgets(line, sizeof(line), f))
        {
            unsigned long long kb = 0;
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1)
            {
                physFree = std::uint64_t(kb) * 1024;
                break;
            }
        }
        std::fclose(f);
    }
    std::uint64_t swapTotal = std::uint64_t(si.totalswap) * unit;
    std::uint64_t swapFree = std::uint64_t(si.freeswap) * unit;

    // The process's address space: its limit (or the user half of a 48-bit
    // space), less what it maps now.
    std::uint64_t virtTotal = std::uint64_t(1) << 47;
    struct rlimit rl;
    if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < virtTotal)
        virtTotal = rl.rlim_cur;
    std::uint64_t virtUsed = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        unsigned long long pages = 0;
        // The first number in statm is the whole mapped size, counted in pages.
        if (std::fscanf(f, "%llu", &pages) == 1)
            virtUsed = std::uint64_t(pages) * std::uint64_t(sysconf(_SC_PAGESIZE));
        std::fclose(f);
    }
    // The values are unsigned, so a plain subtraction would wrap to a huge number once usage
    // passed the limit.
    std::uint64_t virtFree = virtUsed < virtTotal ? virtTotal - virtUsed : 0;

    std::int32_t load = physTotal ? std::int32_t((physTotal - physFree) * 100 / physTotal) : 0;
    auto mb = [](std::uint64_t bytes) { return std::int32_t(bytes >> 20); };
    // Each %*d takes its width as an extra int argument, hence w before every megabyte figure.
    int const w = 7;
    return String::Sprintf("PHYSICAL MEMORY: \n  - %d %% is in use.\n  - %*d MB total.\n  - %*d MB free.\n"
                           "PAGING FILE(SWAP): \n  - %*d MB total.\n  - %*d MB free.\n"
                           "VIRTUAL MEMORY: \n  - %*d MB total.\n  - %*d MB free.\n",
                           load, w, mb(physTotal), w, mb(physFree), w, mb(swapTotal), w, mb(swapFree), w,
                           mb(virtTotal), w, mb(virtFree));
}
