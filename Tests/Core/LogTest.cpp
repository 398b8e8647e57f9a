/*
 * Pins down a log and a profiler that take calls without acting on them. The log objects share one
 * counting callback, whose counter must still be zero after opening, printing, flushing and
 * closing. The profiler must answer with constants, whatever state was set or frame advanced
 * beforehand.
 */
#include "Core/System/LogBuffer.h"

#include <gtest/gtest.h>

namespace
{
int gCallbackCalls = 0;
void CountingCallback(char const*)
{
    ++gCallbackCalls;
}
} // namespace

TEST(LogBuffer, InstalledCallbackReceivesNoLines)
{
    gCallbackCalls = 0;
    LogBuffer log("test");
    log.SetCallbackFunc(&CountingCallback);
    GLog.SetCallbackFunc(&CountingCallback);
    log.Open("test.log");
    log.Print("ERROR: %s %d\n", "text", 5);
    GLog.Print("WARNING %s\n", "x");
    TLog.Print("INFO %f\n", 1.5);
    log.Flush();
    log.Close();
    EXPECT_EQ(gCallbackCalls, 0);
}

TEST(LogBuffer, AssignmentReturnsTarget)
{
    LogBuffer a("a"), b("b");
    EXPECT_EQ(&(a = b), &a);
}

TEST(SimpleProfiler, QueriesReturnFixedValues)
{
    SimpleProfiler profiler(true, 30);
    profiler.SetState(7);
    profiler.AdvanceFrame();
    profiler.ViewUpdate();
    EXPECT_EQ(profiler.GetState(), 0);
    EXPECT_EQ(profiler.GiveNumberOfFrames(), 0);
    EXPECT_EQ(profiler.GiveNumberOfStates(), 100);
    EXPECT_EQ(profiler.GiveAvgTimeForState(3), 1.0);
    EXPECT_EQ(profiler.GiveLastFramesTimeForState(3), 1.0);
    EXPECT_EQ(profiler.GiveMaxTimeForState(3), 1.0);
    EXPECT_EQ(profiler.GiveLastFramesAverageForState(3), 0.0);
    EXPECT_EQ(profiler.GiveSummarizedAverageOfLastFrames(), 1.0);
    EXPECT_EQ(profiler.GiveSummarizedTimeOfLastFrames(), 1.0);
    EXPECT_EQ(profiler.GiveTimeSinceViewUpdate(), 1.0);
    String const info = profiler.GetTextInfo();
    // An empty text still has a count of 1, with the terminator at index 0.
    EXPECT_EQ(info.count, 1);
    ASSERT_NE(info.AsChar(), nullptr);
    EXPECT_EQ(info.AsChar()[0], '\0');
}

TEST(SimpleProfiler, StateNameIsEmptyForAnyIndex)
{
    // The indices lie on both sides of 100, the number of states reported above, and below zero,
    // so a name lookup must not depend on the index being in range.
    for (int state : {0, 1, 99, 100, 1000, -1, -100000})
    {
        char const* name = GProfiler.GetStateName(state);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name[0], '\0') << state;
    }
}
