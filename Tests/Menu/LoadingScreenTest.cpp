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

#include "MenuFixture.h"

namespace
{
class LoadingRows : public menutest::MenuFixture
{
protected:
    LoadingScreen& screen() { return menu->loadingScreen; }
    double Number(char const* expression)
    {
        GScript.DoString("probe = (%s)", expression);
        ScriptObject v = GScript.Globals()["probe"];
        return v.IsNumber() ? double(v.GetFloat()) : -12345.0;
    }
};

TEST_F(LoadingRows, OverallTargetsSplitTheirPercentOverTheirSteps)
{
    Run("KMENU.ActivateLoadingScreen(true, 0, 'DM_Sacred')");
    ASSERT_TRUE(screen().Active);
    Run("KMENU.SetLoadingScreenOverall(100, 50)");
    EXPECT_FLOAT_EQ(0.5f, screen().PercentPerStep);
    // The same target again would divide by nothing: it is ignored.
    Run("KMENU.SetLoadingScreenOverall(100, 50)");
    EXPECT_FLOAT_EQ(0.5f, screen().PercentPerStep);
    EXPECT_EQ(100, Number("KMENU.GetLoadingScreenOverall()"));
    Run("for i = 1, 250 do KMENU.LoadingProgress() end");
    EXPECT_EQ(250, Number("KMENU.GetLoadingProgress()"));
    EXPECT_FLOAT_EQ(100.0f, screen().Percent);
    Run("KMENU.SetLoadingScreenOverall(300, 10)");
    EXPECT_FLOAT_EQ(0.05f, screen().PercentPerStep);

    // Off, everything starts again.
    Run("KMENU.ActivateLoadingScreen(false)");
    EXPECT_FALSE(screen().Active);
    EXPECT_EQ(0, Number("KMENU.GetLoadingScreenOverall()"));
    EXPECT_EQ(0, Number("KMENU.GetLoadingProgress()"));
    Run("KMENU.LoadingProgress(5)");
    EXPECT_EQ(0, screen().DoneSteps) << "nothing counts while the screen is off";
}

TEST_F(LoadingRows, IconAndTipTablesStopAtThirtyRecords)
{
    struct Case
    {
        char const* calls;
        int icons, tips;
    } const cases[] = {
        {"for i = 0, 29 do KMENU.SetProgressIcon(i, 0, 0, 'HUD/x') end", 30, 0},
        // The 31st record between two restarts is refused, not counted.
        {"for i = 0, 29 do KMENU.SetProgressIcon(i, 0, 0, 'HUD/x') end KMENU.SetProgressIcon(5, 0, 0, 'HUD/x')", 30,
         0},
        {"KMENU.SetProgressIcon(0, 0, 0, 'HUD/x') KMENU.SetProgressIcon(30, 0, 0, 'HUD/x') "
         "KMENU.SetProgressIcon(-1, 0, 0, 'HUD/x')",
         1, 0},
        {"for i = 0, 29 do KMENU.SetProgressLoadingTip(i, 1, 2, 'tip') end KMENU.SetProgressLoadingTip(3, 1, 2, 'x')", 0,
         30},
        {"KMENU.SetProgressLoadingTip(0, 0, 0, 'a') KMENU.SetProgressLoadingTip(30, 0, 0, 'b')", 0, 1},
        // A negative index empties the tips without storing.
        {"KMENU.SetProgressLoadingTip(0, 0, 0, 'a') KMENU.SetProgressLoadingTip(-1, 0, 0, 'b')", 0, 0},
        // Index 0 starts the count again.
        {"for i = 0, 29 do KMENU.SetProgressLoadingTip(i, 0, 0, 't') end KMENU.SetProgressLoadingTip(0, 0, 0, 't')", 0,
         1},
    };
    for (Case const& c : cases)
    {
        Run("KMENU.ActivateLoadingScreen(true)");
        Run(c.calls);
        EXPECT_EQ(c.icons, screen().IconCount()) << c.calls;
        EXPECT_EQ(c.tips, screen().TipCount()) << c.calls;
        Run("KMENU.ActivateLoadingScreen(false)");
    }
}

TEST_F(LoadingRows, WithoutAGraphicsDeviceTheRowsDoNothing)
{
    GraphicsDevice* g = GEngine->graphics;
    GEngine->graphics = nullptr;
    Run("KMENU.ActivateLoadingScreen(true) KMENU.SetLoadingScreenOverall(10, 100) KMENU.LoadingProgress(3)");
    const double overall = Number("KMENU.GetLoadingScreenOverall()");
    const double progress = Number("KMENU.GetLoadingProgress()");
    GEngine->graphics = g;
    EXPECT_EQ(0, overall);
    EXPECT_EQ(-1, progress);
    EXPECT_FALSE(screen().Active);
}
} // namespace
