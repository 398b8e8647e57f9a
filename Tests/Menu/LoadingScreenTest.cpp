#include <gtest/gtest.h>

#include "Menu/LoadingScreen.h"

TEST(LoadingScreenProgress, StepsCountOnlyWhileShownAndExpected)
{
    LoadingScreen screen;
    screen.OverallSteps = 10;
    screen.PercentPerStep = 30.0f;
    screen.Progress(1, true);
    EXPECT_EQ(0, screen.DoneSteps); // not shown
    screen.Active = true;
    screen.OverallSteps = 0;
    screen.Progress(1, true);
    EXPECT_EQ(0, screen.DoneSteps); // no steps expected
    screen.OverallSteps = 10;
    screen.Progress(2, false);
    EXPECT_EQ(2, screen.DoneSteps);
    EXPECT_EQ(60.0f, screen.Percent);
    EXPECT_EQ(1, screen.Draws); // moved by more than 0.09
    screen.Progress(3, false);
    EXPECT_EQ(100.0f, screen.Percent);
    screen.SetLoadingText("Building zones", false);
    EXPECT_STREQ("Building zones", screen.Text.AsChar());
    const int draws = screen.Draws;
    screen.SetLoadingText("World init done", true);
    EXPECT_EQ(draws + 1, screen.Draws);
    EXPECT_EQ(5, screen.DoneSteps);
}
