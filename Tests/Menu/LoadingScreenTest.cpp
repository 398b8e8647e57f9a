/*
 * Checks how a loading screen turns counted steps into a percentage, when it draws a frame, and
 * how it turns its pictures, letters and voice-overs. The first tests use a LoadingScreen alone;
 * the fixtures work on the menu's own screen, by script calls or directly. Tests that depend on
 * time swap the static LoadingScreen::Clock for a global they move by hand, and put the saved
 * function back afterwards because it is shared by all screens. Pictures and fades advance through
 * repeated DrawProgress calls, so the order of clock changes and frames matters.
 */
#include <gtest/gtest.h>

#include "Menu/LoadingScreen.h"

TEST(LoadingScreenProgress, StepsCountOnlyWhileShownAndExpected)
{
    LoadingScreen screen;
    screen.OverallSteps = 10;
    // Two steps make 60 percent; three more would make 150, which is held at 100.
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
    // This is the total so far, so the two ignored calls above drew nothing although they passed
    // true.
    EXPECT_EQ(1, screen.Draws); // moved by more than 0.09
    screen.Progress(3, false);
    EXPECT_EQ(100.0f, screen.Percent);
    screen.SetLoadingText("Building zones", false);
    EXPECT_STREQ("Building zones", screen.Text.AsChar());
    // Taken after the first text, so the difference below belongs to the second call alone. That
    // call draws at once but counts no step, which leaves DoneSteps at 2 + 3 = 5.
    const int draws = screen.Draws;
    screen.SetLoadingText("World init done", true);
    EXPECT_EQ(draws + 1, screen.Draws);
    EXPECT_EQ(5, screen.DoneSteps);
}

namespace
{
// Globals because Clock is a plain function pointer, and a lambda converts to one only if it
// captures nothing.
double gSlowNow = 0.0;
double gFrameCost = 0.0;

// A screen whose every frame takes the clock on by the frame's cost.
class TimedFrames : public LoadingScreen
{
protected:
    // Does not touch Draws, which is counted outside Draw and so still works for this class.
    void Draw() override { gSlowNow += gFrameCost; }
};
} // namespace

// The time rule draws a frame once 0.02 s of loading have passed since the
// last frame was shown, however long the frames themselves take: frames
// slower than that drew on every call, and the load did little but draw.
TEST(LoadingScreenProgress, FramesOfAnyCostLeaveTheLoadItsTimeBetweenThem)
{
    double (*saved)() = LoadingScreen::Clock;
    LoadingScreen::Clock = [] { return gSlowNow; };
    for (const double cost : {0.001, 0.03, 0.3})
    {
        SCOPED_TRACE(cost);
        // Each cost starts from the same time with a new screen, so the three runs do not affect
        // each other.
        gSlowNow = 100.0;
        gFrameCost = cost;
        TimedFrames screen;
        screen.Active = true;
        screen.OverallSteps = 1000000;
        // A hundred steps add up to 0.0001 percent, far below the 0.09 that would draw a frame.
        // The large step total just has to be above zero for steps to count.
        screen.PercentPerStep = 1e-6f; // the percentage rule never fires
        // A hundred loader steps of 5 ms each: half a second of loading.
        for (int step = 0; step < 100; ++step)
        {
            gSlowNow += 0.005;
            screen.Progress(1, false);
        }
        // One frame in five steps gives 100 / 5 = 20, with one to spare on either side. If the
        // frame's own cost counted as loading time, costs of 0.03 and 0.3 would draw on all 100
        // steps.
        EXPECT_GE(screen.Draws, 19);
        EXPECT_LE(screen.Draws, 21);
    }
    LoadingScreen::Clock = saved;
}

#include "MenuFixture.h"

namespace
{
class LoadingRows : public menutest::MenuFixture
{
protected:
    LoadingScreen& screen() { return menu->loadingScreen; }
    // Evaluates a script expression through the script global probe. A result that is no number
    // becomes -12345, which no check expects, so it fails instead of passing as 0.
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
    // 50 percent spread over 100 steps.
    EXPECT_FLOAT_EQ(0.5f, screen().PercentPerStep);
    // The same target again would divide by nothing: it is ignored.
    Run("KMENU.SetLoadingScreenOverall(100, 50)");
    EXPECT_FLOAT_EQ(0.5f, screen().PercentPerStep);
    EXPECT_EQ(100, Number("KMENU.GetLoadingScreenOverall()"));
    // 250 steps of 0.5 would make 125 percent. The percentage stops at 100, but the step count
    // goes on to 250.
    Run("for i = 1, 250 do KMENU.LoadingProgress() end");
    EXPECT_EQ(250, Number("KMENU.GetLoadingProgress()"));
    EXPECT_FLOAT_EQ(100.0f, screen().Percent);
    // The share is spread over the steps added since the last target: 10 / (300 - 100) = 0.05.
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
    // Records are accepted for indices 0 to 29. The two tables treat a negative index differently:
    // an icon call with -1 leaves the count at 1, while a tip call with -1 brings it to 0.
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
        // Switched on and off around each row, so that a row's counts start from empty tables.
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
    // Both getters have to be read while the device is gone; the pointer goes back before the
    // checks.
    const double overall = Number("KMENU.GetLoadingScreenOverall()");
    const double progress = Number("KMENU.GetLoadingProgress()");
    GEngine->graphics = g;
    EXPECT_EQ(0, overall);
    EXPECT_EQ(-1, progress);
    EXPECT_FALSE(screen().Active);
}
} // namespace

#include <cstdio>
#include <unistd.h>

#include "Audio/MilesEngine.h"
#include "Platform/Audio/PlatformAudio.h"

namespace
{
double gLoadingNow = 100.0;

// The picture cycle and the letters, on a screen with no HUD: what the
// letter hook is given, frame by frame.
class LoadingCycle : public menutest::MenuFixture
{
protected:
    void SetUp() override
    {
        MenuFixture::SetUp();
        saved = LoadingScreen::Clock;
        LoadingScreen::Clock = [] { return gLoadingNow; };
        gLoadingNow = 100.0;
        Run("function Hud_ShowLetter(x, y, w, alpha, text) Record(text .. ' ' .. alpha) end");
    }
    void TearDown() override
    {
        // The clock is shared by all screens, so the real one must be back before another test
        // runs.
        LoadingScreen::Clock = saved;
        MenuFixture::TearDown();
    }
    LoadingScreen& screen() { return menu->loadingScreen; }
    // Icon 0 the bar, icons 1 and 2 pictures with letters "a" and "b".
    void Fill(float first, float second)
    {
        screen().SetIcon(0, 0, 700, String("HUD/bar"), String(""), String(""), 0, 0, 0, String(""), 0, 0);
        screen().SetIcon(1, 0, 0, String("HUD/one"), String(""), String("a"), first, 10, 20, String(""), 100, 50);
        screen().SetIcon(2, 0, 0, String("HUD/two"), String(""), String("b"), second, 10, 20, String(""), 100, 50);
    }
    double (*saved)() = nullptr;
};

TEST_F(LoadingCycle, PicturesTurnAfterTheirTimesAndTheNewestLetterFadesInAsTheOldestFadesOut)
{
    Fill(2.0f, 3.0f);
    // The first frame goes straight to icon 1, since icon 0 is the bar and takes no part in the
    // cycle.
    screen().DrawProgress();
    EXPECT_EQ(screen().CurrentIcon(), 1);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"a 0"})) << "the first letter starts from nothing";
    EXPECT_EQ(screen().LetterDirection(1), 1);
    // The fade moves by frames, not by time: the clock stands still here. The frame that started
    // the letter did not step it, so level 0 is drawn a second time, and 255 frames later the
    // level is 255.
    for (int i = 0; i < 255; ++i)
        screen().DrawProgress();
    const std::vector<std::string> in = Calls();
    ASSERT_EQ(in.size(), 255u);
    // Each frame draws the level before its own step.
    EXPECT_EQ(in[0], "a 0");
    EXPECT_EQ(in[254], "a 254");
    EXPECT_EQ(screen().LetterLevel(1), 255);
    EXPECT_EQ(screen().LetterDirection(1), 0) << "the fade ends at 255";

    // The picture has 2 seconds: 1.9 leaves it in place, and the 0.2 added below makes 2.1 and
    // turns it.
    gLoadingNow += 1.9;
    screen().DrawProgress();
    EXPECT_EQ(screen().CurrentIcon(), 1) << "not yet two seconds";
    Calls();
    gLoadingNow += 0.2;
    screen().DrawProgress();
    EXPECT_EQ(screen().CurrentIcon(), 2);
    EXPECT_EQ(screen().HighestIconShown(), 2);
    // The walk starts after the current icon: the older letter first, now
    // fading out, then the new one from nothing.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"a 255", "b 0"}));
    EXPECT_EQ(screen().LetterDirection(1), -1);
    EXPECT_EQ(screen().LetterDirection(2), 1);
    // Letter a went from 255 to 254 in the turning frame, but b was only started there, so it
    // shows 0 once more before it climbs.
    screen().DrawProgress();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"a 254", "b 0"}));
    screen().DrawProgress();
    EXPECT_EQ(Calls(), (std::vector<std::string>{"a 253", "b 1"}));

    // After the last picture the cycle wraps to icon 1.
    gLoadingNow += 3.1;
    screen().DrawProgress();
    EXPECT_EQ(screen().CurrentIcon(), 1);
    // Its fade-out was still above 250, so the 0 comes from a restart and not from a finished
    // fade.
    EXPECT_EQ(screen().LetterLevel(1), 0) << "a picture coming back starts its letter again";
    Calls();
}

TEST_F(LoadingCycle, OneIconOrAQuietScreenShowsNoLetters)
{
    // Icon 0 carries a letter here, to show that the letter alone does not start the cycle.
    screen().SetIcon(0, 0, 700, String("HUD/bar"), String(""), String("x"), 0, 0, 0, String(""), 0, 0);
    screen().DrawProgress();
    EXPECT_EQ(screen().CurrentIcon(), 0) << "the bar alone runs no cycle";
    EXPECT_TRUE(Calls().empty());

    // The fourth argument makes the screen quiet. It lasts for one activation: switching off and
    // on without it brings the letters back.
    Run("KMENU.ActivateLoadingScreen(true, 0, '', true)");
    EXPECT_FALSE(screen().VoiceAndLetters());
    Fill(2.0f, 3.0f);
    screen().DrawProgress();
    EXPECT_EQ(screen().CurrentIcon(), 1) << "the pictures still turn";
    EXPECT_TRUE(Calls().empty()) << "but no letter is drawn";
    Run("KMENU.ActivateLoadingScreen(false) KMENU.ActivateLoadingScreen(true)");
    EXPECT_TRUE(screen().VoiceAndLetters());
    Run("KMENU.ActivateLoadingScreen(false)");
}

// A mono 16-bit PCM file of the given length.
bool WriteSilence(std::string const& path, double seconds)
{
    // For 4.5 seconds this gives 99225 samples and 198450 bytes.
    const uint32_t rate = 22050, n = uint32_t(seconds * rate), bytes = n * 2;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // Writes the integers in the machine's own byte order, which matches the format on
    // little-endian machines.
    auto u32 = [f](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto u16 = [f](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own eight leading bytes: 4 for WAVE, 24 for the format chunk
    // and 8 for the data header make 36, plus the samples.
    u32(36 + bytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    // Format 1 is plain PCM, and the next 1 is the channel count.
    u16(1);
    u16(1);
    u32(rate);
    // Bytes per second: one channel of two-byte samples.
    u32(rate * 2);
    u16(2);
    u16(16);
    std::fwrite("data", 1, 4, f);
    u32(bytes);
    std::vector<char> zero(bytes, 0);
    std::fwrite(zero.data(), 1, zero.size(), f);
    // Buffered data may reach the disk only here, so a full disk shows up in this result.
    return std::fclose(f) == 0;
}

TEST_F(LoadingCycle, AVoiceOverSetsItsPicturesTimeAndAMissingOneIsReportedOnce)
{
    // The driver, output and speaker setup are settled before the engine is made below. The null
    // driver lets OpenAL Soft run without sound hardware.
    setenv("ALSOFT_DRIVERS", "null", 1);
    AudioSetOutput(AudioOutput::Loopback);
    Run("Cfg = { SpeakersSetup = 'Two Speakers' }");
    auto* sound = new MilesEngine;
    ASSERT_TRUE(sound->StartedOk());
    GEngine->sound = sound;
    // The process id keeps test processes running at the same time from sharing, and deleting, one
    // file.
    const std::string name = "loading-test-" + std::to_string(getpid());
    ASSERT_TRUE(WriteSilence("../Data/Sounds/" + name + ".wav", 4.5));

    screen().SetIcon(0, 0, 700, String("HUD/bar"), String(""), String(""), 0, 0, 0, String(""), 0, 0);
    // The 1 second given here gives way to the voice-over's length: 4.5 is cut to 4, plus 3 makes
    // 7.
    screen().SetIcon(1, 0, 0, String("HUD/one"), String(name.c_str()), String(""), 1.0f, 0, 0, String(""), 0, 0);
    screen().SetIcon(2, 0, 0, String("HUD/two"), String("no-such-voice"), String(""), 1.0f, 0, 0, String(""), 0, 0);
    screen().DrawProgress();
    const int voice = screen().VoiceSound();
    ASSERT_NE(voice, -1);
    EXPECT_TRUE(sound->Sound2D_IsPlaying(voice));
    EXPECT_FLOAT_EQ(screen().DisplayTime(1), 7.0f) << "4.5 seconds of voice-over, whole seconds + 3";

    // Past the 7 seconds of icon 1; the later waits of 1.5 and 7.5 pass icon 2's 1 second and icon
    // 1's 7 again.
    gLoadingNow += 7.5;
    // Capturing starts before icon 2 is first shown, so the text covers both of its visits and a
    // repeated report would be counted.
    testing::internal::CaptureStderr();
    screen().DrawProgress();
    gLoadingNow += 1.5;
    screen().DrawProgress(); // back to icon 1
    gLoadingNow += 7.5;
    screen().DrawProgress(); // icon 2 again
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(sound->Sound2D_IsPlaying(voice)) << "the next picture stops the voice-over";
    size_t lines = 0;
    for (size_t at = err.find("no-such-voice"); at != std::string::npos; at = err.find("no-such-voice", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err;
    // rfind from position 0 can match at the start alone, so the error has to be the first thing
    // printed.
    EXPECT_EQ(err.rfind("ERROR:", 0), 0u) << err;
    EXPECT_FLOAT_EQ(screen().DisplayTime(2), 1.0f) << "without its voice-over the picture keeps its time";

    Run("KMENU.ActivateLoadingScreen(true) KMENU.ActivateLoadingScreen(false)");
    EXPECT_EQ(screen().VoiceSound(), -1) << "switching off stops the voice-over";
    std::remove(("../Data/Sounds/" + name + ".wav").c_str());
    // Cleared before the engine is deleted, so the fixture's teardown does not find a dangling
    // pointer.
    GEngine->sound = nullptr;
    delete sound;
}
} // namespace
