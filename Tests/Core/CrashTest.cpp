/*
 * Runs three kinds of crash in forked child processes and checks the files the crash handler
 * leaves behind. The child moves into a temporary directory, records two trace names, installs the
 * handler and then faults; the parent waits for it and reads the directory. The parent recognises
 * the dump by a name check that takes the child's pid, and that name check has a test of its own.
 */
#include "Core/System/StackTracer.h"

#include "Platform/Crash/PlatformCrash.h"

#include <gtest/gtest.h>

#include "ConfigHomeTest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
namespace fs = std::filesystem;

enum class Fault
{
    BadWrite,
    StackOverflow,
    Abort,
};

// Volatile, so the compiler must read it on every call and cannot treat the recursion as endless.
volatile bool g_keepRecursing = true;

[[gnu::noinline]] int Recurse(int depth)
{
    // Volatile padding gives every frame at least 512 bytes, and adding pad[0] after the call
    // returns keeps the call from becoming a loop.
    volatile char pad[512];
    pad[0] = char(depth);
    if (!g_keepRecursing)
        return pad[0];
    return Recurse(depth + 1) + pad[0];
}

// "<product>-" 8 digits "-" 6 digits "-<pid>-" digits ".dmp"
bool IsDumpName(std::string const& name, pid_t pid)
{
    std::string const head = "Grimhold-";
    std::string const tail = ".dmp";
    if (name.size() < head.size() + 16 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    std::string rest = name.substr(head.size(), name.size() - head.size() - tail.size());
    auto digits = [](std::string const& s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
    };
    std::string const pidPart = "-" + std::to_string(pid) + "-";
    // With pid 4321, rest is "20260307-090501-4321-4322": the pid part "-4321-" starts at 15 and
    // the closing digits at 21. The length test comes first, so the indexing and substr calls stay
    // in range.
    if (rest.size() < 15 + pidPart.size() || !digits(rest.substr(0, 8)) || rest[8] != '-' ||
        !digits(rest.substr(9, 6)) || rest.compare(15, pidPart.size(), pidPart) != 0)
        return false;
    return digits(rest.substr(15 + pidPart.size()));
}

TEST(CrashDumpName, FollowsPattern)
{
    EXPECT_TRUE(IsDumpName("Grimhold-20260307-090501-4321-4322.dmp", 4321));
    EXPECT_FALSE(IsDumpName("Grimhold-20260307-090501-4320-4322.dmp", 4321));
    char name[128];
    CrashFormatDumpName(name, sizeof(name), "Grimhold", 2026, 3, 7, 9, 5, 1, 4321, 4322);
    EXPECT_STREQ(name, "Grimhold-20260307-090501-4321-4322.dmp");
}

void FaultNow(Fault fault)
{
    switch (fault)
    {
    case Fault::BadWrite:
    {
        // A page mapped without access rights makes the write below raise SIGSEGV.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
        break;
    }
    case Fault::StackOverflow: Recurse(0); break;
    case Fault::Abort: std::abort();
    }
}

struct CrashCase
{
    char const* label;
    Fault fault;
    char const* signalLine;
};

class CrashInChild : public testing::TestWithParam<CrashCase>
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/crash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_P(CrashInChild, LeavesCrashLogAndDumpAndFails)
{
    CrashCase const& c = GetParam();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        // Keep the child's own reports quiet; the parent reads the files.
        if (chdir(m_dir.c_str()) != 0 || !freopen("/dev/null", "w", stderr))
            _exit(3);
        // The child inherits the parent's trace, so the count is reset for exactly two names to
        // remain.
        StackTracer::Count = 0;
        StackTracer::Push("Outer");
        StackTracer::Push("Inner");
        if (!CrashInstallExceptionFilter("Grimhold"))
            _exit(4);
        FaultNow(c.fault);
        // Reached only when the fault did not end the process; the parent treats status 0 as a
        // failure.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    if (WIFEXITED(status))
    {
        EXPECT_NE(WEXITSTATUS(status), 3);
        EXPECT_NE(WEXITSTATUS(status), 4);
    }

    // Names come out innermost first, the reverse of the pushes.
    EXPECT_EQ(ReadWholeFile(m_dir / "crash.log"), "SHIT HIT THE FAN\n\nInner: Outer: \n");

    std::vector<fs::path> dumps;
    for (auto const& entry : fs::directory_iterator(m_dir))
        if (IsDumpName(entry.path().filename().string(), child))
            dumps.push_back(entry.path());
    ASSERT_EQ(dumps.size(), 1u);
    std::string dump = ReadWholeFile(dumps[0]);
    EXPECT_EQ(dump.rfind("crash dump of Grimhold\n", 0), 0u) << dump.substr(0, 200);
    EXPECT_NE(dump.find(c.signalLine), std::string::npos) << dump.substr(0, 200);
    EXPECT_NE(dump.find("names\n  Inner\n  Outer\nbacktrace\n"), std::string::npos);
    EXPECT_NE(dump.find("\nmaps\n"), std::string::npos);
}

// A stack overflow also arrives as SIGSEGV, so two cases share a signal line.
INSTANTIATE_TEST_SUITE_P(Faults, CrashInChild,
                         testing::Values(CrashCase{"BadWrite", Fault::BadWrite, "\nsignal 11 SIGSEGV"},
                                         CrashCase{"StackOverflow", Fault::StackOverflow, "\nsignal 11 SIGSEGV"},
                                         CrashCase{"Abort", Fault::Abort, "\nsignal 6 SIGABRT"}),
                         [](auto const& info) { return std::string(info.param.label); });
} // namespace
