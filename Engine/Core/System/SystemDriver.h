#pragma once

#include <cstdint>

#include "Core/Text/String.h"

class LogBuffer;

// The engine's clock and its view of the machine: a high-resolution timer
// with the frame loop's time step, an exact sleep, the program's own path and
// folder, the computer and operating-system names, a memory report and the
// current time as text. One instance is embedded in the engine object.
//
// The clock source is the high-resolution counter when it can be read at
// construction, else the 32-bit millisecond timer (Platform/Clock).
class SystemDriver
{
public:
    // The timer's capabilities: finest and coarsest sleep periods, in ms.
    struct TimerCaps
    {
        std::uint32_t minimumPeriod = 0;
        std::uint32_t maximumPeriod = 0;
    };

    SystemDriver();
    ~SystemDriver();
    SystemDriver(SystemDriver const&) = default;
    SystemDriver& operator=(SystemDriver const&) = default;

    // Program paths (of the module given, the running program for null),
    // computer name, processor clock, operating-system name, runtime time
    // zone and random seed, then a timer reset.
    void Initialize(void* instance);

    void ResetTimer();
    // Seconds since the previous step (or the reset); kept as the last step.
    double GetTimeStep();
    double GetLastTimeStep() const { return lastTimeStep; }
    // The raw clock in seconds, not relative to the reset.
    double GetTickCount() const;
    double GetTimeFromTimerReset() const;
    // Milliseconds, reduced to 32 bits.
    std::uint32_t GetCurrentTimeMS() const;
    // Low 32 bits of the counter x seconds per cycle x 16.
    double GetTSCLowDword() const;
    double GetSecondsPerCycle() const { return secondsPerCycle; }
    void ExactSleep(std::uint32_t milliseconds);

    // The local date and time in long form, in one buffer that each call
    // overwrites.
    char const* GetTimeAsString() const;
    String GetExePath() const;
    // The program's folder with its trailing separator; null before
    // Initialize.
    char const* GetBaseDir() const { return baseFolder.AsChar(); }
    String GetOSName() const { return osName; }
    String GetComputerName() const { return computerName; }
    int GetOSKind() const { return osKind; }
    String GetMemoryStatus() const;

    void Dump(LogBuffer&) {}
    bool Test() { return false; }

    bool HasPerformanceCounter() const { return hasPerformanceCounter != 0; }
    bool CapabilitiesValid() const { return capabilitiesValid; }

    // Sets the program file name and base folder from a full path: the
    // folder keeps its trailing separator.
    void SetProgramPath(String const& fullPath);
    // Reads the processor clock in MHz from a cpuinfo-style file ("cpu MHz"
    // lines); seconds per cycle changes only when one is found.
    void ReadProcessorClock(char const* cpuinfoPath);

private:
    double lastTimeStep = 0.0;
    TimerCaps timerCaps;
    bool capabilitiesValid = false;
    String programFileName;
    String baseFolder;
    String computerName;
    String osName;
    int osKind = 7;
    double secondsPerCycle = 1.0;
    std::int64_t lastCount = 0;
    std::int64_t countAtReset = 0;
    std::int64_t frequency = 0;
    std::int32_t hasPerformanceCounter = 0;
    double secondsPerTick = 0.0;

    std::int64_t ReadClock() const;
};
