/*
 * Runs single engine passes on a hand-driven clock and checks how elapsed time becomes the game's
 * time step, what a pass does around the game tick and when it is held back. A test enters a
 * state, moves ManualClock forward, calls TickEngine and reads the log, the sleep count or the
 * engine's time fields. Time that is held back gathers until a later pass, except while a local
 * game is paused, when it is dropped. The last tests run the whole loop and cover its two ways
 * out.
 */
#include "VyxSystemTestHost.h"

#include <cstdio>

#include "Net/DemoRecording2.h"
#include "Platform/Window/PlatformWindow.h"

namespace
{
using host::Log;
using host::ManualClock;
using Lines = std::vector<std::string>;

// Shares the way into a state and the text of the expected game tick. Enter clears the log and the
// sleep count last, so that neither the switch nor the warm-up pass shows up in a test's counts.
class FrameTick : public host::EngineHost
{
protected:
    // Enters the state and runs one pass with no time gone, which takes the
    // first-pass timer reset out of the way.
    void Enter(int state)
    {
        GEngine->SwitchToState(state);
        GEngine->TickEngine(false);
        Log().clear();
        ManualClock::Sleeps() = 0;
    }

    static std::string GameTick(double dt)
    {
        char text[64];
        // The detour through float matters: 1.0 / 29 prints as 0.034482759 as a double but as
        // 0.034482758 once rounded to float, and the log line must match to the last digit.
        std::snprintf(text, sizeof text, "Game_Tick %.9f", double(float(dt)));
        return text;
    }
};

TEST_F(FrameTick, TimeStepClampsAndSpeedFactor)
{
    struct Case
    {
        char const* name;
        int state;
        bool protection;
        double multiplier;
        double seconds; // a multiple of 1/1024
        double dt;      // handed to the game, 0 for none
        float capped;
    };
    const double hitch = 512.0 / 1024; // 0.5 s
    // The speed factor comes before the clamp: 20/1024 s doubled is 0.039 s, above 1/29 (0.0345),
    // while undoubled it passes unchanged. Protection limits the local game to 1/29 and leaves the
    // client alone; without it both stop at 1/11. The capped time is a separate value: it follows
    // the 1/29 clamp but not the 1/11 one, and stops at 1 s, as the two-second server hitch shows.
    const Case cases[] = {
        {"local game x2 clamped to 1/29", 2, true, 2.0, 20.0 / 1024, 1.0 / 29, float(1.0 / 29)},
        {"local game below the clamp", 2, true, 1.0, 20.0 / 1024, 20.0 / 1024, float(20.0 / 1024)},
        {"local game hitch, protection on", 2, true, 1.0, hitch, 1.0 / 29, float(1.0 / 29)},
        {"local game hitch, protection off", 2, false, 1.0, hitch, 1.0 / 11, 0.5f},
        {"client hitch, protection on", 5, true, 1.0, hitch, 0.5, 0.5f},
        {"client hitch, protection off", 5, false, 1.0, hitch, 1.0 / 11, 0.5f},
        {"server long hitch", 3, true, 1.0, 2.0, 2.0, 1.0f},
        {"listen server speed factor", 4, true, 0.5, hitch, 0.25, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Enter(c.state);
        // Takes the frame limit out, so that no case is held back by the wait.
        GEngine->minFrameTime = 0.0;
        GEngine->SetSlowdownProtection(c.protection);
        GEngine->SetTimeMultiplier(c.multiplier);
        ManualClock::Advance(c.seconds);
        GEngine->TickEngine(false);
        EXPECT_EQ(1, host::Count(GameTick(c.dt)));
        EXPECT_FLOAT_EQ(float(c.dt), GEngine->frameTime);
        EXPECT_FLOAT_EQ(c.capped, GEngine->cappedFrameTime);
        // Several cases in a row use the same state. Leaving it makes the next Enter a real
        // switch.
        GEngine->SwitchToState(0);
    }
}

TEST_F(FrameTick, ZeroSpeedFactorRunsNoGameTickButTheRestOfThePass)
{
    Enter(4);
    GEngine->SetTimeMultiplier(0.0);
    ManualClock::Advance(10.0 / 1024);
    GEngine->TickEngine(false);
    EXPECT_TRUE(host::Filter("Game_Tick").empty());
    // The whole log is compared: a factor of 0 stops the game's time but must not stall the
    // network, the sound clean-up or the delayed deletions.
    EXPECT_EQ((Lines{"network.PreTick", "sound.StopFinished", "network.PostTick", "world.DeleteDelayed", "Game_GC"}),
              Log());
}

TEST_F(FrameTick, PassOrderAroundTheGameTick)
{
    Enter(4);
    ManualClock::Advance(10.0 / 1024);
    GEngine->TickEngine(false);
    const Lines& log = Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ("network.PreTick", log.front());
    EXPECT_EQ("Game_GC", log.back());
    const Lines tail(log.end() - 4, log.end());
    EXPECT_EQ((Lines{"sound.StopFinished", "network.PostTick", "world.DeleteDelayed", "Game_GC"}), tail);
    // The tick is neither the first line nor one of the last four, so together with the checks
    // above this places it between them.
    EXPECT_EQ(1, host::Count(GameTick(10.0 / 1024)));
}

TEST_F(FrameTick, ClientWaitsForItsMinimumFrameTime)
{
    Enter(5); // 1/125 s: 8.192 ticks of the clock
    ASSERT_DOUBLE_EQ(1.0 / 125, GEngine->minFrameTime);
    int passes = 0;
    // The limit of 20 passes ends the loop if the tick never comes. The space after the name keeps
    // Game_Tick3 from matching.
    while (host::Filter("Game_Tick ").empty() && passes < 20)
    {
        ManualClock::AdvanceTicks(1);
        GEngine->TickEngine(false);
        ++passes;
        if (host::Filter("Game_Tick ").empty())
        {
            EXPECT_TRUE(host::Filter("Game_GC").empty()) << "a held-back pass runs nothing";
        }
    }
    // Eight ticks are less than 8.192 and nine are more, so the ninth pass is the first to run. It
    // hands over all nine ticks, not just the last one.
    EXPECT_EQ(9, passes);
    EXPECT_EQ(1, host::Count("Game_GC"));
    EXPECT_EQ(1, host::Count(GameTick(9.0 / 1024)));
    EXPECT_EQ(0, ManualClock::Sleeps()) << "only the dedicated server sleeps while held back";
}

TEST_F(FrameTick, TimeEqualToTheMinimumPassesTheWaitButRunsNoFrame)
{
    Enter(4); // no clamp on the listen server
    // The wait holds a pass back while the time is below the minimum, but the game tick needs more
    // than the minimum. At exactly 0.5 s the pass therefore runs its other work, skips the game
    // and keeps the time.
    GEngine->minFrameTime = 0.5;
    ManualClock::Advance(0.5);
    GEngine->TickEngine(false);
    EXPECT_TRUE(host::Filter("Game_Tick").empty());
    EXPECT_EQ(1, host::Count("Game_GC"));

    Log().clear();
    GEngine->minFrameTime = 0.0;
    // Adds no time: the 0.5 s kept from the pass before is above the new minimum of 0 and runs
    // now.
    ManualClock::Advance(0.0);
    GEngine->TickEngine(false);
    EXPECT_EQ(1, host::Count(GameTick(0.5))) << "the gathered half second runs at the next pass";
}

TEST_F(FrameTick, NoElapsedTimeRunsNoFrame)
{
    Enter(2);
    GEngine->TickEngine(false);
    EXPECT_TRUE(host::Filter("Game_Tick").empty());
    EXPECT_EQ(1, host::Count("Game_GC"));
}

TEST_F(FrameTick, DedicatedServerSleepsWhileHeldBack)
{
    Enter(3);
    GEngine->minFrameTime = 0.5;
    ManualClock::AdvanceTicks(1);
    // One tick is far below 0.5 s, so the pass sleeps once and returns without logging anything.
    GEngine->TickEngine(false);
    EXPECT_EQ(1, ManualClock::Sleeps());
    EXPECT_TRUE(Log().empty());
}

TEST_F(FrameTick, InactiveLocalGamePausesAndDropsTheBackgroundTime)
{
    host::Config().mouseLocked = true;
    Enter(2);
    for (int i = 0; i < 3; ++i)
    {
        // Three seconds pass in the background. Pausing the sound and resetting the input happen
        // on the change to inactive, while the sleep and Game_GC come with each of the three
        // passes.
        ManualClock::Advance(1.0);
        GEngine->TickEngine(true);
    }
    EXPECT_TRUE(host::Filter("Game_Tick").empty());
    EXPECT_EQ(1, host::Count("sound.Pause"));
    EXPECT_EQ(0, host::Count("sound.Resume 7"));
    EXPECT_EQ(3, ManualClock::Sleeps());
    EXPECT_EQ(3, host::Count("Game_GC"));
    EXPECT_EQ(1, host::Count("input.Reset")) << "the timer and input reset once when the window goes";

    Log().clear();
    ManualClock::Advance(10.0 / 1024);
    GEngine->TickEngine(false);
    EXPECT_EQ(1, host::Count("sound.Resume 7"));
    EXPECT_EQ(1, host::Count("input.UseDInput on"));
    EXPECT_EQ(1, host::Count("input.Reset"));
    EXPECT_EQ(1, host::Count(GameTick(10.0 / 1024))) << "only the time since the last paused pass";

    // A second active pass shows that resuming belongs to the change back, not to every active
    // pass.
    Log().clear();
    ManualClock::Advance(10.0 / 1024);
    GEngine->TickEngine(false);
    EXPECT_EQ(0, host::Count("sound.Resume 7"));
    EXPECT_EQ(0, host::Count("input.Reset"));
}

TEST_F(FrameTick, InactiveClientKeepsTicking)
{
    Enter(5);
    ManualClock::Advance(20.0 / 1024);
    // A network client can't be paused: the game step runs in full, while input and drawing are
    // left out.
    GEngine->TickEngine(true);
    EXPECT_EQ(1, host::Count(GameTick(20.0 / 1024)));
    EXPECT_EQ(0, host::Count("sound.Pause"));
    EXPECT_EQ(0, host::Count("input.Tick")) << "the inactive flag reaches the game tick";
    EXPECT_EQ(0, host::Count("view.Render"));
    EXPECT_EQ(1, host::Count("Game_Tick3"));
}

TEST_F(FrameTick, FramesPerSecondAfterTheFirstWholeSecond)
{
    Enter(2);
    EXPECT_EQ(0, GEngine->framesPerSecond);
    for (int i = 0; i < 9; ++i)
    {
        // The clock has 1024 ticks a second, so nine steps of 100 make about 879 ms and the count
        // is not published yet. The step of 200 brings it to 1100 ticks, about 1074 ms.
        ManualClock::AdvanceTicks(100);
        GEngine->TickEngine(false);
    }
    EXPECT_EQ(0, GEngine->framesPerSecond) << "900 ms: not yet a second";
    ManualClock::AdvanceTicks(200); // 1171 ms since the first pass
    GEngine->TickEngine(false);
    // The value is the number of passes counted, 1 + 9 + 1, and is not divided by the 1.074 s they
    // took, which would give 10.
    EXPECT_EQ(11, GEngine->framesPerSecond); // the warm-up pass and ten more
}

TEST_F(FrameTick, NetworkCanSendTheEngineBackToTheLocalGame)
{
    Enter(5);
    host::Config().switchToDefault = true;
    ManualClock::Advance(20.0 / 1024);
    // The switch happens inside this call, so a pointer to the network part taken before it is
    // dead afterwards.
    GEngine->TickEngine(false);
    EXPECT_EQ(2, GEngine->GetGameState());
    EXPECT_EQ(nullptr, GEngine->network);
}

TEST_F(FrameTick, DemoRecorderStepsBeforeTheGame)
{
    struct Recorder : DemoRecording2
    {
        void Update() override { host::Record("demo.Update"); }
    };
    Enter(2);
    // Plain new without a delete, because ownership passes to the engine.
    gDemoRec = new Recorder;
    ManualClock::Advance(10.0 / 1024);
    GEngine->TickEngine(false);
    ASSERT_FALSE(Log().empty());
    EXPECT_EQ("demo.Update", Log().front());
    // The engine object deletes the recorder.
}
TEST_F(FrameTick, RunLoopEndsOnTheCloseRequest)
{
    Enter(2);
    GScript.RegisterFunction("CloseEngine", [](lua_State*) {
        GEngine->Close();
        return 0;
    });
    // Replaces the Game_GC hook, which runs at the end of a pass, so the close request comes from
    // inside the third pass. The loop must finish that pass and start no fourth.
    Lua("passes = 0 function Game_GC() passes = passes + 1 if passes == 3 then CloseEngine() end end");
    GEngine->RunLoop();
    EXPECT_EQ(3, GScript.Globals()["passes"].GetInt());
    EXPECT_TRUE(GEngine->CloseRequested());
}

TEST_F(FrameTick, RunLoopEndsOnTheQuitMessage)
{
    Enter(2);
    // Posted before the loop starts, so the loop has to look at its messages ahead of the first
    // pass. This way out leaves the close request unset.
    PostQuitMessage();
    GEngine->RunLoop();
    EXPECT_TRUE(host::Filter("Game_GC").empty()) << "no pass after the quit message";
    EXPECT_FALSE(GEngine->CloseRequested());
}
} // namespace
