/*
 * Pins down the driver's timing, path, processor-clock and text results. The timing tests replace
 * the clock behind the driver with one moved by hand; its readings are static fields because a
 * clock source is a table of plain function pointers. They outlive each test, so the fixture sets
 * them again before a driver is constructed and takes the fake out afterwards. The other tests use
 * the real machine, through /proc/self/exe, the host name and files in /tmp, so they need Linux.
 */
#include "Core/System/SystemDriver.h"

#include "Platform/Clock/PlatformClock.h"
#include "Platform/Module/PlatformModule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

// A clock the test moves by hand.
struct FakeClock
{
    // When false, Read fails, and a driver constructed afterwards counts in milliseconds instead.
    static inline bool hasCounter = true;
    static inline std::int64_t counter = 0;
    // Ticks per second: at 1000000 a tick is one microsecond, so 16000 ticks are a step of 0.016
    // s.
    static inline std::int64_t frequency = 1000000;
    static inline std::uint32_t milliseconds = 0;
    static inline std::uint32_t slept = 0;

    static bool Read(std::int64_t* v)
    {
        if (!hasCounter)
            return false;
        *v = counter;
        return true;
    }
    static std::int64_t Frequency() { return frequency; }
    static std::uint32_t Ms() { return milliseconds; }
    static void Sleep(std::uint32_t ms) { slept += ms; }
};

ClockSource const g_fake{FakeClock::Read, FakeClock::Frequency, FakeClock::Ms, FakeClock::Sleep};

class SystemDriverClock : public testing::Test
{
protected:
    void SetUp() override
    {
        FakeClock::hasCounter = true;
        // Not zero, so a step measured from zero instead of from construction would come out 5 s
        // too long.
        FakeClock::counter = 5000000;
        FakeClock::frequency = 1000000;
        FakeClock::milliseconds = 0;
        FakeClock::slept = 0;
        SetClockSource(&g_fake);
    }
    void TearDown() override { SetClockSource(nullptr); }
};

TEST_F(SystemDriverClock, CounterStepsCountFromThePreviousStepOrReset)
{
    SystemDriver d;
    ASSERT_TRUE(d.HasPerformanceCounter());
    FakeClock::counter += 16000;
    EXPECT_DOUBLE_EQ(d.GetTimeStep(), 0.016);
    FakeClock::counter += 4000;
    EXPECT_DOUBLE_EQ(d.GetTimeStep(), 0.004);
    EXPECT_DOUBLE_EQ(d.GetLastTimeStep(), 0.004);
    EXPECT_DOUBLE_EQ(d.GetLastTimeStep(), 0.004);
    EXPECT_DOUBLE_EQ(d.GetTimeFromTimerReset(), 0.020);

    // These ticks pass before the reset, so neither the next step nor the time since reset
    // includes them.
    FakeClock::counter += 100000;
    d.ResetTimer();
    EXPECT_DOUBLE_EQ(d.GetLastTimeStep(), 0.0);
    FakeClock::counter += 1000;
    EXPECT_DOUBLE_EQ(d.GetTimeStep(), 0.001);
    EXPECT_DOUBLE_EQ(d.GetTimeFromTimerReset(), 0.001);
    // The tick count ignores the reset: it is the whole counter in seconds, here 5121000 / 1e6 =
    // 5.121.
    EXPECT_DOUBLE_EQ(d.GetTickCount(), double(FakeClock::counter) / 1e6);
}

TEST_F(SystemDriverClock, CurrentTimeIsWholeMillisecondsReducedTo32Bits)
{
    SystemDriver d;
    FakeClock::counter = 123456789;
    EXPECT_EQ(d.GetCurrentTimeMS(), 123456u);
    // 2^32 ms and a bit: the top is cut off.
    FakeClock::counter = (std::int64_t(1) << 32) * 1000 + 7999;
    EXPECT_EQ(d.GetCurrentTimeMS(), 7u);
}

TEST_F(SystemDriverClock, FallbackClockWrapsAndKeepsLastStepOnReset)
{
    FakeClock::hasCounter = false;
    FakeClock::milliseconds = 0xFFFFFFF0u;
    SystemDriver d;
    ASSERT_FALSE(d.HasPerformanceCounter());
    FakeClock::milliseconds = 0x10u; // wrapped
    // Unsigned subtraction carries over the wrap: 0x10 - 0xFFFFFFF0 is 0x20, or 32 ms.
    EXPECT_DOUBLE_EQ(d.GetTimeStep(), 0.032);
    EXPECT_DOUBLE_EQ(d.GetTimeFromTimerReset(), 0.032);
    EXPECT_EQ(d.GetCurrentTimeMS(), 0x10u);
    d.ResetTimer();
    // Without a counter the last step survives the reset, whereas the counter clock sets it to 0.
    EXPECT_DOUBLE_EQ(d.GetLastTimeStep(), 0.032);
    FakeClock::milliseconds += 5;
    EXPECT_DOUBLE_EQ(d.GetTimeStep(), 0.005);
}

TEST_F(SystemDriverClock, ExactSleepSleepsThroughTheClock)
{
    SystemDriver d;
    d.ExactSleep(3);
    d.ExactSleep(1);
    EXPECT_EQ(FakeClock::slept, 4u);
}

TEST_F(SystemDriverClock, TscLowDwordUsesLow32BitsAndSecondsPerCycle)
{
    SystemDriver d;
    FakeClock::counter = (std::int64_t(1) << 32) + 10;
    // The low 32 bits of 2^32 + 10 are 10, and 1.0 is the seconds per cycle until a processor
    // clock has been read.
    EXPECT_DOUBLE_EQ(d.GetTSCLowDword(), 10.0 * 1.0 * 16.0);
}

TEST(SystemDriverRealClock, TwoStepsInARowAreSmallAndPositive)
{
    SystemDriver d;
    ClockSleep(1);
    double a = d.GetTimeStep();
    double b = d.GetTimeStep();
    EXPECT_GT(a, 0.0);
    // The clock may not have ticked between two adjacent calls, so zero is allowed here.
    EXPECT_GE(b, 0.0);
    EXPECT_LT(b, 1.0);
}

TEST(SystemDriverPaths, ProgramPathSplitsIntoFolderAndFileName)
{
    struct Case
    {
        char const* path;
        char const* folder;
    };
    // The folder keeps its trailing separator, slash or backslash; a bare file name gives an empty
    // string, not null.
    Case const cases[] = {
        {"/games/Bin/Grimhold", "/games/Bin/"},
        {"C:\\Games\\Bin\\Game.exe", "C:\\Games\\Bin\\"},
        {"Grimhold", ""},
    };
    for (auto const& c : cases)
    {
        SystemDriver d;
        d.SetProgramPath(c.path);
        EXPECT_STREQ(d.GetBaseDir(), c.folder) << c.path;
        EXPECT_STREQ(d.GetExePath().AsChar(), c.path);
    }
}

TEST(SystemDriverPaths, InitializeFindsTheRunningProgramAndMachine)
{
    SystemDriver d;
    EXPECT_EQ(d.GetBaseDir(), nullptr);
    d.Initialize(nullptr);
    std::string exe = fs::canonical("/proc/self/exe").string();
    EXPECT_EQ(std::string(d.GetExePath().AsChar()), exe);
    EXPECT_EQ(std::string(d.GetBaseDir()), fs::path(exe).parent_path().string() + "/");
    char host[256] = {};
    // One byte less than the buffer, because gethostname need not terminate a name it cuts off.
    gethostname(host, sizeof(host) - 1);
    EXPECT_STREQ(d.GetComputerName().AsChar(), host);
    EXPECT_GT(d.GetOSName().Len(), 0);
    EXPECT_EQ(d.GetOSKind(), 7);
}

TEST(SystemDriverPaths, ModuleFileNameOfALoadedLibrary)
{
    std::string lib = std::string(GH_TEST_BINARY_DIR) + "/Bin/libEngine.so";
    ModuleHandle m = ModuleLoad(lib.c_str());
    ASSERT_NE(m, nullptr) << ModuleLastError();
    EXPECT_EQ(ModuleFileName(m), fs::canonical(lib).string());
    EXPECT_EQ(ModuleSymbol(m, "no_such_symbol_here"), nullptr);
    EXPECT_FALSE(ModuleLastError().empty());
    ModuleUnload(m);
    EXPECT_EQ(ModuleLoad("/nonexistent/lib.so"), nullptr);
}

class SystemDriverCpu : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/cpuinfo-XXXXXX";
        // Fills in the X's of the pattern in place and creates the file; the tests need just its
        // name, so the descriptor is closed.
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        m_path = pattern;
    }
    void TearDown() override { fs::remove(m_path); }
    std::string m_path;
};

TEST_F(SystemDriverCpu, ProcessorClockSetsSecondsPerCycleOnlyWhenFound)
{
    struct Case
    {
        char const* text;
        double secondsPerCycle;
    };
    // The MHz figure loses its fraction before it is scaled to Hz: 4294.967 becomes 4294 *
    // 1000000, which still fits 32 bits. A file without the line, or 0.5 MHz, which truncates to
    // 0, leaves the default of 1.0.
    Case const cases[] = {
        {"processor\t: 0\ncpu MHz\t\t: 2400.000\n", 1.0 / 2400000000.0},
        {"processor\t: 0\nmodel name\t: x\n", 1.0},
        {"cpu MHz\t\t: 0.5\n", 1.0},
        {"cpu MHz\t\t: 4294.967\n", 1.0 / double(std::uint32_t(4294u * 1000000u))},
    };
    for (auto const& c : cases)
    {
        // The temporary stream truncates the previous case and is closed at the end of the
        // statement, so the text is on disk before the driver reads it.
        std::ofstream(m_path) << c.text;
        SystemDriver d;
        d.ReadProcessorClock(m_path.c_str());
        EXPECT_DOUBLE_EQ(d.GetSecondsPerCycle(), c.secondsPerCycle) << c.text;
    }
    SystemDriver d;
    d.ReadProcessorClock("/nonexistent/cpuinfo");
    EXPECT_DOUBLE_EQ(d.GetSecondsPerCycle(), 1.0);
}

TEST(SystemDriverText, MemoryStatusHasTheReportLayout)
{
    SystemDriver d;
    String s = d.GetMemoryStatus();
    int load = 0, pt = 0, pf = 0, st = 0, sf = 0, vt = 0, vf = 0;
    char tail = 0;
    // Eight conversions mean that every label up to the final newline matched. %d skips leading
    // blanks, so the padding needs its own check below.
    int n = std::sscanf(s.AsChar(),
                        "PHYSICAL MEMORY: \n  - %d %% is in use.\n  - %d MB total.\n  - %d MB free.\n"
                        "PAGING FILE(SWAP): \n  - %d MB total.\n  - %d MB free.\n"
                        "VIRTUAL MEMORY: \n  - %d MB total.\n  - %d MB free.%c",
                        &load, &pt, &pf, &st, &sf, &vt, &vf, &tail);
    EXPECT_EQ(n, 8) << s.AsChar();
    EXPECT_EQ(tail, '\n');
    EXPECT_GE(load, 0);
    EXPECT_LE(load, 100);
    EXPECT_GT(pt, 0);
    EXPECT_LE(pf, pt);
    EXPECT_LE(vf, vt);
    // Megabyte figures are right-aligned in 7 characters.
    EXPECT_NE(std::string(s.AsChar()).find(std::string("  - ") + std::string(7 - std::to_string(pt).size(), ' ') +
                                           std::to_string(pt) + " MB total."),
              std::string::npos);
}

TEST(SystemDriverText, TimeAsStringIsOneSharedBuffer)
{
    SystemDriver d;
    char const* a = d.GetTimeAsString();
    char const* b = d.GetTimeAsString();
    // A caller that wants to keep the text must copy it before the next call.
    EXPECT_EQ(a, b);
    EXPECT_LT(std::string(a).size(), 64u);
    EXPECT_NE(std::string(a).find(", "), std::string::npos) << a;
}
} // namespace
