/*
 * Drives the engine object through its states 0 to 5 and checks which parts exist, in what order
 * they come and go and which settings are taken up on the way. Parts and hooks write lines to a
 * shared log; a test clears it, calls SwitchToState and compares the log or the part pointers of
 * GEngine. Settings are put into Cfg through Lua before the switch, because the switch is what
 * reads them. The state carries over from one switch to the next within a test, so the order of
 * table rows matters. A switch to the current state stops after its first hook, which is why the
 * loops pass through another state.
 */
#include "VyxSystemTestHost.h"

#include <cstring>

#include "Net/IWTVRelay.h"
#include "Net/Protocol/HandshakeAuth.h"
#include "Render/Device/RenderDevice.h"
#include "Script/Script.h"
#include "Support/RefusalLines.h"

namespace
{
using host::Log;
using Lines = std::vector<std::string>;

// Adds nothing to the host fixture; it gives these tests their suite name, and the alias further
// down reuses it for the tests in which the process ends.
class EngineStates : public host::EngineHost
{
};

// Every state in turn, from nothing to nothing: the hooks run around each
// change and the parts come and go in the order the states lay down.
TEST_F(EngineStates, EveryStateCreatesAndReleasesPartsInOrder)
{
    struct Step
    {
        int to;
        Lines expected;
    };
    // A row starts in the state the row above ended in, so rows can't be moved or removed alone.
    // What happens to the relay depends on the path as well as the target: from 4 to 2 it is
    // deleted and built anew although both states have one, while from 1 to 3 it is left alone and
    // goes at the switch to 0. The last row enters 3 from 0 and logs no relay at all.
    const Step steps[] = {
        {2,
         {"OnSwitchToState 2", "BeforeChangeGameType 2", "+graphics", "graphics.Init 0", "+physics", "+sound",
          "sound.obstruction off", "+input", "+relay 1", "+game", "+world", "view.Init", "Game:Init",
          "AfterChangeGameType"}},
        {4,
         {"OnSwitchToState 4", "BeforeChangeGameType 4", "sound.obstruction on", "+network",
          "AfterChangeGameType"}},
        {2,
         {"OnSwitchToState 2", "BeforeChangeGameType 2", "-relay 1", "-network", "sound.obstruction off",
          "+relay 1", "AfterChangeGameType"}},
        {5,
         {"OnSwitchToState 5", "BeforeChangeGameType 5", "sound.obstruction on", "-relay 1", "+network",
          "AfterChangeGameType"}},
        {2,
         {"OnSwitchToState 2", "BeforeChangeGameType 2", "-network", "sound.obstruction off", "+relay 1",
          "AfterChangeGameType"}},
        {1,
         {"OnSwitchToState 1", "BeforeChangeGameType 1", "-physics", "sound.obstruction on",
          "AfterChangeGameType"}},
        {3,
         {"OnSwitchToState 3", "BeforeChangeGameType 3", "-graphics", "-sound", "+physics", "+network",
          "input.Release", "-input", "AfterChangeGameType"}},
        {0,
         {"OnSwitchToState 0", "BeforeChangeGameType 0", "Cfg:Save", "game.OnClose", "world.Release", "-game",
          "-world", "-relay 1", "-network", "-physics", "AfterChangeGameType"}},
        {3,
         {"OnSwitchToState 3", "BeforeChangeGameType 3", "+physics", "+network", "+game", "+world", "Game:Init",
          "AfterChangeGameType"}},
    };
    for (const Step& step : steps)
    {
        // Without this the lines of earlier switches would pile up and no row after the first
        // could match.
        Log().clear();
        GEngine->SwitchToState(step.to);
        EXPECT_EQ(step.expected, Log()) << "switch to " << step.to;
        EXPECT_EQ(step.to, GEngine->GetGameState());
    }
}

TEST_F(EngineStates, PartsPresentAfterEachState)
{
    struct Presence
    {
        int state;
        bool graphics, physics, sound, input, game, world, network, relay;
        bool dedicated;
    };
    // The order of the rows counts here too. State 3 shows no relay because 5 has dropped it and 3
    // makes none while IWTV is unset; entered from 1, the relay already there would have stayed.
    const Presence table[] = {
        {2, true, true, true, true, true, true, false, true, false},
        {1, true, false, true, true, true, true, false, true, false},
        {4, true, true, true, true, true, true, true, true, false},
        {5, true, true, true, true, true, true, true, false, false},
        {3, false, true, false, false, true, true, true, false, true},
        {0, false, false, false, false, false, false, false, false, false},
    };
    for (const Presence& p : table)
    {
        GEngine->SwitchToState(p.state);
        SCOPED_TRACE(p.state);
        EXPECT_EQ(p.graphics, GEngine->graphics != nullptr);
        EXPECT_EQ(p.physics, GEngine->physics != nullptr);
        EXPECT_EQ(p.sound, GEngine->sound != nullptr);
        EXPECT_EQ(p.input, GEngine->input != nullptr);
        EXPECT_EQ(p.game, GEngine->game != nullptr);
        EXPECT_EQ(p.world, GEngine->world != nullptr);
        EXPECT_EQ(p.network, GEngine->network != nullptr);
        EXPECT_EQ(p.relay, GEngine->relay != nullptr);
        EXPECT_EQ(p.dedicated, GEngine->dedicatedServer);
        EXPECT_EQ(p.state == 3 || p.state == 4, GEngine->InServerMode());
    }
}

TEST_F(EngineStates, SwitchToTheSameStateRunsOnlyTheFirstHook)
{
    GEngine->SwitchToState(2);
    // A marker value: a switch that runs to its end sets the frame limit again, so finding 0.25
    // afterwards shows that the second call returned before that step.
    GEngine->minFrameTime = 0.25;
    Log().clear();
    GEngine->SwitchToState(2);
    EXPECT_EQ(Lines{"OnSwitchToState 2"}, Log());
    EXPECT_EQ(0.25, GEngine->minFrameTime);
}

TEST_F(EngineStates, UnknownStateShowsTheErrorBoxAndChangesNothing)
{
    // Starting from the dedicated server makes dedicatedServer true beforehand, so that the bad
    // switch can be seen to clear it. The first bad value shows the change; for the second the
    // flag is already false.
    GEngine->SwitchToState(3);
    ASSERT_TRUE(GEngine->dedicatedServer);
    for (int bad : {6, -1})
    {
        Log().clear();
        // Non-zero, so that the reset to 0.0 is visible although the state itself stays 3.
        GEngine->minFrameTime = 0.5;
        ::testing::internal::CaptureStderr();
        GEngine->SwitchToState(bad);
        // Ends the capture started before the switch. Googletest allows one capture of a stream at
        // a time, so start and end must stay paired within the loop body.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(std::string::npos, err.find("Vyx System Error: Tried to switch to a unknown system state!"));
        EXPECT_NE(std::string::npos, err.find("ERROR"));
        const std::string n = std::to_string(bad);
        EXPECT_EQ((Lines{"OnSwitchToState " + n, "BeforeChangeGameType " + n, "AfterChangeGameType"}), Log());
        EXPECT_EQ(3, GEngine->GetGameState());
        EXPECT_EQ(0.0, GEngine->minFrameTime);
        EXPECT_FALSE(GEngine->dedicatedServer); // the bad switch clears it
        EXPECT_NE(nullptr, GEngine->network);
        EXPECT_NE(nullptr, GEngine->physics);
    }
}

TEST_F(EngineStates, ClientFrameLimitComesFromMaxFpsMP)
{
    // The limit is one divided by the setting. Nil and 0 fall back to 125 frames per second, and
    // 300 is cut to 250. There is no lower bound: -10 gives 1 / -10 = -0.1.
    struct
    {
        char const* setting;
        double minFrameTime;
    } const cases[] = {
        {"Cfg.MaxFpsMP = nil", 1.0 / 125}, {"Cfg.MaxFpsMP = 0", 1.0 / 125}, {"Cfg.MaxFpsMP = 300", 1.0 / 250},
        {"Cfg.MaxFpsMP = 60", 1.0 / 60},   {"Cfg.MaxFpsMP = -10", -0.1},
    };
    for (const auto& c : cases)
    {
        Lua(c.setting);
        // After the first round the engine is already in 5, and a second switch to 5 would return
        // early without reading the new setting. Going through 2 makes it a real change.
        GEngine->SwitchToState(2);
        GEngine->SwitchToState(5);
        EXPECT_DOUBLE_EQ(c.minFrameTime, GEngine->minFrameTime) << c.setting;
    }
}

TEST_F(EngineStates, ListenServerRelayFollowsIWTV)
{
    GEngine->SwitchToState(2);
    ASSERT_NE(nullptr, GEngine->relay);
    // Kept to compare addresses: the relay must be the same object after the switch, not an equal
    // one built in its place.
    IWTVRelay* watcher = GEngine->relay;
    GEngine->SwitchToState(4);
    EXPECT_EQ(watcher, GEngine->relay) << "IWTV unset keeps the watcher relay";

    GEngine->SwitchToState(2);
    // Set while in state 2, where it has no effect on the relay that exists; the switch to 4 then
    // replaces that relay by a hosting one.
    Lua("Cfg.IWTV = true");
    Log().clear();
    GEngine->SwitchToState(4);
    // The switch logs other parts as well. Filtering keeps the order of the relay lines, so the
    // comparison proves one deletion followed by one creation, with nothing repeated.
    Lines relayEvents;
    for (const std::string& line : Log())
        if (line == "-relay 1" || line == "+relay 0" || line == "+relay 1" || line == "-relay 0")
            relayEvents.push_back(line);
    EXPECT_EQ((Lines{"-relay 1", "+relay 0"}), relayEvents);
    ASSERT_NE(nullptr, GEngine->relay);
    EXPECT_EQ(IWTVRelay::RoleHostedGame, GEngine->relay->Role);
}

TEST_F(EngineStates, RelaySettingsComeFromCfg)
{
    // With nothing set, the relay gets 20 frames, a delay of 30000 and no password. Fractions are
    // cut off, 12.9 to 12; numbers beyond the int range stop at its ends, so 1e300 gives
    // 2147483647 and -3e9 the lowest int; 0/0 is not a number and gives 0. The lowest int is
    // written as a subtraction because 2147483648 does not fit an int. The password holds a quote
    // and closing brackets, which would end a Lua string written with those delimiters.
    struct
    {
        char const* settings;
        int fps, delay;
        char const* password;
    } const cases[] = {
        {"", 20, 30000, ""},
        {"Cfg.IWTVFps = 12.9 Cfg.IWTVDelay = 5000 Cfg.IWTVPassword = 'se\"cr]]et'", 12, 5000, "se\"cr]]et"},
        {"Cfg.IWTVFps = 1e300", 2147483647, 30000, ""},
        // Integers are read as integers: a float would make 16777216 of it.
        {"Cfg.IWTVDelay = 16777217", 20, 16777217, ""},
        {"Cfg.IWTVDelay = 2147483647", 20, 2147483647, ""},
        {"Cfg.IWTVDelay = 1e300", 20, 2147483647, ""},
        {"Cfg.IWTVDelay = -3e9", 20, -2147483647 - 1, ""},
        {"Cfg.IWTVDelay = 0/0", 20, 0, ""},
    };
    for (const auto& c : cases)
    {
        // Cfg keeps its values across rounds, so whatever an earlier case set is removed before
        // this one applies its own.
        Lua("Cfg.IWTVFps = nil Cfg.IWTVDelay = nil Cfg.IWTVPassword = nil Cfg.IWTV = true");
        Lua(c.settings);
        // State 0 deletes the relay, so the switch to 3 has to build a new one from the current
        // settings.
        GEngine->SwitchToState(0);
        GEngine->SwitchToState(3);
        ASSERT_NE(nullptr, GEngine->relay) << c.settings;
        EXPECT_EQ(IWTVRelay::RoleHostedGame, GEngine->relay->Role);
        EXPECT_EQ(c.fps, GEngine->relay->FrameRate) << c.settings;
        EXPECT_EQ(c.delay, GEngine->relay->Delay) << c.settings;
        const char* held = GEngine->relay->Password.AsChar();
        if (!*c.password)
        {
            // No password stays an empty string and is not turned into a verifier, so there is
            // nothing to parse.
            EXPECT_STREQ("", held) << c.settings;
            continue;
        }
        // The serving relay holds the verifier of the password, and so does
        // the configuration from the start on: the clear password is gone.
        PasswordVerifier stored, again;
        ASSERT_TRUE(ParseVerifierText(held, stored)) << held;
        // A verifier contains a salt, so its text can't be compared with a fixed string. Deriving
        // it again from the clear password with the stored limits and salt must give the same
        // public key; a password cut short at the quote or brackets would not.
        ASSERT_TRUE(MakePasswordVerifier(c.password, stored.limits, stored.salt, again));
        EXPECT_EQ(0, std::memcmp(stored.publicKey, again.publicKey, sizeof(again.publicKey))) << c.settings;
        EXPECT_STREQ(held, GScript.Globals()["Cfg"]["IWTVPassword"].GetString()) << c.settings;
    }
}

TEST_F(EngineStates, ARelayWithAnUpstreamIsANode)
{
    struct
    {
        // An empty upstream counts as none. The port may be left out of the address.
        char const* settings;
        bool node;
    } const cases[] = {
        {"", false},
        {"Cfg.IWTVUpstream = ''", false},
        {"Cfg.IWTVUpstream = '127.0.0.1:4000'", true},
        {"Cfg.IWTVUpstream = '127.0.0.1'", true},
    };
    for (const auto& c : cases)
    {
        Lua("Cfg.IWTVUpstream = nil Cfg.IWTV = true");
        Lua(c.settings);
        GEngine->SwitchToState(0);
        GEngine->SwitchToState(3);
        ASSERT_NE(nullptr, GEngine->relay) << c.settings;
        EXPECT_EQ(c.node, GEngine->relay->IsNode()) << c.settings;
        // A node begins by joining its upstream, while a relay without one is relaying as soon as
        // the switch returns.
        EXPECT_EQ(c.node ? IWTVRelay::Joining : IWTVRelay::Relaying, GEngine->relay->state) << c.settings;
    }
    Lua("Cfg.IWTVUpstream = nil");
}

TEST_F(EngineStates, ANodesUpstreamPasswordIsKeptSealed)
{
    Lua("Cfg.IWTV = true Cfg.IWTVUpstream = '127.0.0.1' Cfg.IWTVUpstreamPassword = 'up secret'");
    GEngine->SwitchToState(0);
    GEngine->SwitchToState(3);
    ASSERT_NE(nullptr, GEngine->relay);
    // Unlike the verifier of IWTVPassword, a seal can be opened again: the relay holds the clear
    // text while Cfg holds the sealed one.
    EXPECT_STREQ("up secret", GEngine->relay->UpstreamPassword().AsChar());
    // Held in a string of its own, because Cfg is overwritten below and the damaged text is made
    // from this one.
    const std::string sealed = GScript.Globals()["Cfg"]["IWTVUpstreamPassword"].GetString();
    // Searching backwards from position 0 can match at the start alone, so this tests for the
    // prefix.
    EXPECT_EQ(0u, sealed.rfind("sealed:", 0)) << sealed;
    EXPECT_EQ(std::string::npos, sealed.find("up secret"));
    // The next start opens it, saying nothing; a damaged seal gives no
    // password, and the user is told (standard error, the server's
    // console), not the diagnostic log alone.
    RefusalLines refusals;
    GEngine->SwitchToState(0);
    GEngine->SwitchToState(3);
    EXPECT_STREQ("up secret", GEngine->relay->UpstreamPassword().AsChar());
    EXPECT_FALSE(refusals.Said("IWTVUpstreamPassword"));
    std::string damaged = sealed;
    // Swaps the last character for one that is sure to differ: '0' becomes '1', anything else
    // becomes '0'.
    damaged.back() = damaged.back() == '0' ? '1' : '0';
    Lua(("Cfg.IWTVUpstreamPassword = '" + damaged + "'").c_str());
    GEngine->SwitchToState(0);
    GEngine->SwitchToState(3);
    EXPECT_STREQ("", GEngine->relay->UpstreamPassword().AsChar());
    // A damaged seal is reported with the same words as one made with another key.
    EXPECT_TRUE(refusals.Said("ERROR: IWTVUpstreamPassword in config.ini was sealed by another user's key"));
    Lua("Cfg.IWTVUpstream = nil Cfg.IWTVUpstreamPassword = nil");
}

TEST_F(EngineStates, SoundThatDoesNotStartIsDropped)
{
    // The sound part is created first and then deleted when it fails to start, hence one line of
    // each kind. The switch goes on without it.
    host::Config().soundStarts = false;
    GEngine->SwitchToState(2);
    EXPECT_EQ(nullptr, GEngine->sound);
    EXPECT_EQ(1, host::Count("+sound"));
    EXPECT_EQ(1, host::Count("-sound"));
}

TEST_F(EngineStates, SoundWithoutA3DProviderIsDroppedByTheGame)
{
    host::Config().soundProvider = -1;
    GEngine->SwitchToState(2);
    EXPECT_EQ(nullptr, GEngine->sound);
    EXPECT_EQ(1, host::Count("-sound"));
}

TEST_F(EngineStates, KeptPhysicsGetsItsRateBack)
{
    GEngine->SwitchToState(2);
    // Physics stays alive from 2 to 4, so no constructor would restore the rate; the switch has to
    // set 45 itself. The value 90 makes that visible.
    GEngine->physics->stepsPerSecond = 90;
    GEngine->SwitchToState(4);
    EXPECT_EQ(45, GEngine->physics->stepsPerSecond);
}

TEST_F(EngineStates, DedicatedServerHasNoRenderDevice)
{
    GEngine->SwitchToState(2);
    GEngine->SwitchToState(3);
    EXPECT_EQ(nullptr, GEngine->GetRenderDevice());
    // The world outlives the graphics on this switch, so its viewport must be null and not point
    // to something that has gone.
    EXPECT_EQ(nullptr, GEngine->world->viewport);
}

TEST_F(EngineStates, RenderDeviceKindComesFromCfg)
{
    Lua("Cfg.RenderDevice = 1");
    GEngine->SwitchToState(2);
    EXPECT_EQ(1, host::Count("graphics.Init 1"));
}

using EngineStatesDeathTest = EngineStates;

// EXPECT_EXIT runs its statement in a child process, so the engine here never makes the switch and
// the second check starts from the same state as the first. Settings made in the parent do reach
// the next child: with RenderDevice at 1 the message names the other renderer.
TEST_F(EngineStatesDeathTest, VideoThatCannotStartEndsTheProcessWithCode1)
{
    host::Config().graphicsInitOk = false;
    EXPECT_EXIT(GEngine->SwitchToState(2), ::testing::ExitedWithCode(1),
                "ERROR: could not Initialize DirectX 10 Renderer");
    Lua("Cfg.RenderDevice = 1");
    EXPECT_EXIT(GEngine->SwitchToState(5), ::testing::ExitedWithCode(1),
                "ERROR: could not Initialize DirectX 9 Renderer");
}
} // namespace
