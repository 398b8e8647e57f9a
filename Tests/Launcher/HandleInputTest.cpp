// The launcher's global keys: pause, console, HUD transparency and Escape.
#include "LauncherTestHost.h"

namespace launcher_test
{
namespace
{
using Keys = std::vector<TestInput::Key>;

// These codes index the test input's KeyTable. The two pause codes work only because SetUp binds
// them; the launcher has to know the other four by itself.
constexpr int kPause = 19, kAltPause = 80, kConsole = 223, kPadPlus = 107, kPadMinus = 109, kEscape = 27;

class HandleInputTest : public LauncherHost
{
protected:
    // The base SetUp comes first because it creates input; the bindings below would otherwise go
    // through a null pointer.
    void SetUp() override
    {
        LauncherHost::SetUp();
        input->KeyPrimaryPause = kPause;
        input->KeyAlternativePause = kAltPause;
    }
};

// Each frame with the key in state 2 moves the value by one, so 10 with the minus key ends at 7
// after three frames. From 200, 300 plus frames stop at 255; without the stop, the value would no
// longer fit its uint8_t.
TEST_F(HandleInputTest, TransparencyFollowsHeldPadKeysAndStopsAtItsEnds)
{
    struct Case
    {
        int start, key, frames, expected;
    };
    const Case cases[] = {
        {200, kPadPlus, 300, 255}, {0, kPadMinus, 5, 0}, {10, kPadMinus, 3, 7}, {254, kPadPlus, 1, 255},
        {255, kPadPlus, 1, 255},
    };
    for (Case const& c : cases)
    {
        Hud().SetTransparency(uint8_t(c.start));
        for (int i = 0; i < c.frames; ++i)
            Frame({{c.key, 2}});
        EXPECT_EQ(Hud().GetTransparency(), c.expected) << "from " << c.start << " key " << c.key;
    }
    // Only holding counts: a press or a release changes nothing.
    Hud().SetTransparency(100);
    Frame({{kPadPlus, 1}});
    Frame({{kPadPlus, 3}});
    EXPECT_EQ(Hud().GetTransparency(), 100);
}

// A pause key acts in state 1, its press, and both keys flip the same flag: the first press pauses
// and the other key resumes. The scripts get the new value with each flip.
TEST_F(HandleInputTest, EitherPauseKeyFlipsThePauseAndTellsTheScripts)
{
    Frame({{kPause, 1}});
    EXPECT_TRUE(game->paused);
    Frame({{kPause, 2}}); // held: no second flip
    Frame({{kAltPause, 1}});
    EXPECT_FALSE(game->paused);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Game:Pause true", "Game:Pause false"}));
}

TEST_F(HandleInputTest, PauseIsRefusedOverConsoleMenuAndMapSelection)
{
    struct Case
    {
        char const* what;
        bool console, menu, mapSelect;
    };
    const Case cases[] = {{"console", true, false, false}, {"menu", false, true, false}, {"map select", false, false, true}};
    // All three flags are written in each round, so a screen opened by one case is closed again
    // before the next one is tried.
    for (Case const& c : cases)
    {
        Hud().console.Active = c.console;
        Menu().Active = c.menu;
        GEngine->graphics->mapSelect->Active = c.mapSelect;
        Frame({{kPause, 1}});
        EXPECT_FALSE(game->paused) << c.what;
    }
    // A refused press must not reach Game:Pause either; a script that was told of a pause would
    // disagree with the flag.
    EXPECT_TRUE(Log().empty());
}

// The pause key comes first in the list, so the console is still open when it is looked at and the
// pause is refused. That refusal must not end the walk: the console key behind it still closes the
// console.
TEST_F(HandleInputTest, PauseWithOpenConsoleStillTogglesTheConsoleInTheSameFrame)
{
    Hud().console.Active = true;
    Frame({{kPause, 1}, {kConsole, 1}});
    EXPECT_FALSE(game->paused);
    EXPECT_FALSE(Hud().console.Active);
    Frame({{kConsole, 1}});
    EXPECT_TRUE(Hud().console.Active);
}

// An unbound key is stored as 0. With code 0 in the active list, a plain comparison would find it
// equal to the binding and pause the game. Code 19 is also pressed, to show that the old binding
// is gone.
TEST_F(HandleInputTest, UnboundPauseKeysMatchNothing)
{
    input->KeyPrimaryPause = 0;
    input->KeyAlternativePause = 0;
    Frame({{0, 1}, {kPause, 1}});
    EXPECT_FALSE(game->paused);
}

TEST_F(HandleInputTest, EscapeInACinematicOnlyRequestsTheSkip)
{
    // The level name would let Escape open the menu, so a closed menu below is due to the
    // cinematic alone.
    GScript.DoString("cinematic = true; Lev._Name = 'Castle'");
    // Asking the script about the cinematic puts a result on the Lua stack; if it were left there,
    // the stack would grow with every such key.
    const int top = GScript.GetTop();
    Frame({{kEscape, 3}});
    EXPECT_EQ(Log(), (std::vector<std::string>{"Game_SkipActionRequest"}));
    EXPECT_FALSE(Menu().Active);
    EXPECT_EQ(GScript.GetTop(), top) << "the stack is restored";
}

// The name is compared exactly and with case: only "NoName" keeps the menu shut, while "noname"
// and even an empty name count as a level.
TEST_F(HandleInputTest, EscapeOpensTheMenuOnlyOverALevel)
{
    GEngine->sound = new TestSound;
    struct Case
    {
        char const* name;
        bool opens;
    };
    const Case cases[] = {{"NoName", false}, {"noname", true}, {"", true}, {"Castle", true}};
    for (Case const& c : cases)
    {
        // Everything an earlier case may have changed is put back, PauseId to -1, so that the 7
        // checked below can only come from this round.
        Log().clear();
        Menu().Active = false;
        game->paused = false;
        Menu().PauseId = -1;
        view->Flags = 0;
        lua_State* L = GScript.GetState();
        // The table is pushed first and the name second, which puts the table at -2. Setting the
        // field takes the name off and the last pop removes the table, so the stack ends as it
        // began.
        lua_getglobal(L, "Lev");
        lua_pushstring(L, c.name);
        lua_setfield(L, -2, "_Name");
        lua_pop(L, 1);
        Frame({{kEscape, 3}});
        EXPECT_EQ(Menu().Active, c.opens) << '"' << c.name << '"';
        if (c.opens)
        {
            EXPECT_TRUE(game->paused) << "the menu over a level pauses the game";
            EXPECT_TRUE(view->Flags & View::FlagSceneHidden);
            // The menu sets the paused flag itself: the sounds are paused, but no "Game:Pause
            // true" is recorded.
            EXPECT_EQ(Log(), (std::vector<std::string>{"sound.Pause"}));
            // 7 is the handle TestSound returns; the menu has to keep it so that the same sounds
            // can be resumed.
            EXPECT_EQ(Menu().PauseId, 7);
        }
        else
            EXPECT_TRUE(Log().empty());
    }
}

TEST_F(HandleInputTest, EscapeDoesNothingOverMenuOrMapSelectionAndEndsTheWalk)
{
    GScript.DoString("Lev._Name = 'Castle'");
    GEngine->graphics->mapSelect->Active = true;
    Frame({{kEscape, 3}, {kConsole, 1}});
    EXPECT_FALSE(Menu().Active);
    EXPECT_FALSE(Hud().console.Active) << "keys after Escape are not looked at";

    GEngine->graphics->mapSelect->Active = false;
    // If the pause key behind Escape were still handled, it would flip the pause set by the menu
    // back to false.
    Frame({{kEscape, 3}, {kPause, 1}});
    EXPECT_TRUE(Menu().Active);
    EXPECT_TRUE(game->paused) << "set by the menu, not flipped by the pause key after Escape";
    EXPECT_TRUE(Log().empty());
}

TEST_F(HandleInputTest, EscapePressedOrHeldDoesNothing)
{
    GScript.DoString("Lev._Name = 'Castle'");
    Frame({{kEscape, 1}, {kEscape, 2}});
    EXPECT_FALSE(Menu().Active);
}

TEST_F(HandleInputTest, StartMenuPlaysTheIntroOnceAndLoadsTheSceneUnlessTheMenuIsOpen)
{
    game->StartMenuOrPlay(true);
    EXPECT_TRUE(Menu().Active);
    // With the menu already open, the second call adds neither the intro nor the scene to the log.
    game->StartMenuOrPlay(true);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Game:PlayTarnIntro", "Game:LoadMenuScene"}));
    ScriptObject enabled = GScript.Globals()["Editor"]["Enabled"];
    // A missing field would be nil, so the type is checked as well: the value must be a real
    // false.
    EXPECT_TRUE(enabled.IsBool() && !enabled.GetBool());
    EXPECT_FALSE(game->paused) << "the start menu does not pause";
}
} // namespace
} // namespace launcher_test
