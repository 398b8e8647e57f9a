#include "Core/System/Refusals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::vector<std::string> gSunk;
void Sink(char const* line) { gSunk.emplace_back(line); }

int CountLines(std::string const& text, std::string const& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(Refusals, EachIsOneLineOnStderrWithItsPrefixAndFile)
{
    struct Case
    {
        char const* scope; // file being read, or null
        char const* text;
        char const* line;
    };
    Case const cases[] = {
        {nullptr, "ERROR: mesh package a.miw: no package trailer\n", "ERROR: mesh package a.miw: no package trailer\n"},
        {nullptr, "WARNING movie intro.bik plays silent", "WARNING movie intro.bik plays silent\n"},
        // A line without a prefix is an error; a line break inside stays on
        // the one line.
        {nullptr, "Zone record: cut short", "ERROR: Zone record: cut short\n"},
        {nullptr, "ERROR: two\nlines\n\n", "ERROR: two lines\n"},
        // The file being read is named unless the line names it already.
        {"levels/x.miw", "ERROR: Mesh record: cut short\n", "ERROR: Mesh record: cut short (in levels/x.miw)\n"},
        {"levels/x.miw", "ERROR: levels/x.miw: record 3 dropped", "ERROR: levels/x.miw: record 3 dropped\n"},
    };
    for (Case const& c : cases)
    {
        testing::internal::CaptureStderr();
        {
            RefusalScope outer("outer.pak");
            RefusalScope scope(c.scope);
            ReportRefusal("%s", c.text);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.text;
    }
    // Outside every scope no file is added.
    testing::internal::CaptureStderr();
    ReportRefusal("ERROR: x");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: x\n");
}

TEST(Refusals, AHostSinkTakesTheLineInPlaceOfStderrAndQuietKeepsItFromBoth)
{
    gSunk.clear();
    const unsigned before = RefusalCount();
    RefusalSink old = SetRefusalSink(Sink);
    testing::internal::CaptureStderr();
    ReportRefusal("ERROR: config value %d refused\n", 7);
    SetRefusalsQuiet(true);
    ReportRefusal("ERROR: not shown");
    SetRefusalsQuiet(false);
    EXPECT_EQ(SetRefusalSink(old), &Sink);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(gSunk, std::vector<std::string>{"ERROR: config value 7 refused"});
    // Quiet ones still count: a caller's summary stays away either way.
    EXPECT_EQ(RefusalCount(), before + 2);
}

TEST(RefusalGate, LetsAFewThroughASecondThenCountsTheRest)
{
    RefusalGate gate(5);
    int admitted = 0;
    for (int i = 0; i < 100; ++i)
        admitted += gate.Admit(10.0 + i * 0.001) ? 1 : 0;
    EXPECT_EQ(admitted, 5);
    // The count comes out only once its second is over, and only once.
    EXPECT_EQ(gate.TakeSuppressed(10.5), 0);
    EXPECT_EQ(gate.TakeSuppressed(11.0), 95);
    EXPECT_EQ(gate.TakeSuppressed(11.5), 0);
    // A new second lets a few through again.
    EXPECT_TRUE(gate.Admit(11.2));
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(gate.Admit(11.3));
    EXPECT_FALSE(gate.Admit(11.4));
    // A clock that went back ends the second rather than blocking.
    EXPECT_EQ(gate.TakeSuppressed(3.0), 1);
    EXPECT_TRUE(gate.Admit(3.0));
}

TEST(Refusals, AFloodFromTheNetworkIsCutAndItsCountReported)
{
    testing::internal::CaptureStderr();
    for (int i = 0; i < 200; ++i)
        ReportNetworkRefusal("WARNING: a damaged datagram %d was refused", i);
    // The count comes once its second is over: wait for it, with a bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string all;
    for (;;)
    {
        FlushNetworkRefusals();
        all += testing::internal::GetCapturedStderr();
        if (all.find("were not shown") != std::string::npos || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        testing::internal::CaptureStderr();
    }
    const int shown = CountLines(all, "a damaged datagram");
    // Five within one second; a slow machine may have started a second one.
    EXPECT_GE(shown, NetworkRefusalsPerSecond);
    EXPECT_LE(shown, 2 * NetworkRefusalsPerSecond);
    EXPECT_EQ(CountLines(all, "were not shown"), 1) << all;
    EXPECT_NE(all.find("WARNING: " + std::to_string(200 - shown) + " more refusals of network data were not shown\n"),
              std::string::npos)
        << all;
}
} // namespace
