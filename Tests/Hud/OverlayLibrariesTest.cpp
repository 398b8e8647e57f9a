// The scoreboard, card board and map-select libraries as the scripts see
// them: values in, values back, and what they answer on an engine without a
// graphics device (the dedicated server).

#include "OverlayTestSupport.h"
#include "Hud/HUD.h"
#include "Hud/Overlays/MPStats.h"

namespace
{
// Adds nothing to OverlayTest; the name groups these tests. Each one starts with a new engine,
// script host and overlay state.
class OverlayLibraries : public OverlayTest
{
};

TEST_F(OverlayLibraries, ScoreboardFunctions)
{
    // Both statements run in one chunk and leave globals, which LuaString then reads back as text.
    GScript.DoString("MPSTATS.SetTeamsScore(3, 7) a, b = MPSTATS.GetTeamsScore()");
    EXPECT_EQ("3", LuaString("a"));
    EXPECT_EQ("7", LuaString("b"));

    GScript.DoString("MPSTATS.Update(4, 'x')");
    MPStats& stats = GEngine->graphics->hud->mpStats;
    ASSERT_EQ(1, stats.PlayerCount());
    MPStatsPlayer const& p = stats.Player(0);
    EXPECT_EQ(4, p.id);
    EXPECT_STREQ("x", p.name.AsChar());
    // Only the id and name were passed, so the remaining numbers of the row must have come out as
    // zero.
    EXPECT_EQ(0, p.frags + p.kills + p.deaths + p.ping + p.packetLoss + p.team + p.ready + p.spectator);

    // The join time, not the time played: the same a second later.
    const std::string joined = LuaString("MPSTATS.GetPlayerTime(4)");
    // An id that is not on the board answers 0, not nil.
    EXPECT_EQ("0", LuaString("MPSTATS.GetPlayerTime(5)"));
    EXPECT_EQ(joined, LuaString("MPSTATS.GetPlayerTime(4)"));

    GScript.DoString("MPSTATS.SetFragLimit('30') MPSTATS.SetTimeLeft('12:00') MPSTATS.SetCaptureLimit('5') "
                     "MPSTATS.SetLMSLives('3') MPSTATS.SetTimeLimit('20')");
    // The index follows the board's own order, not the order of the calls above: frag limit, time
    // limit, time left, capture limit, LMS lives.
    EXPECT_STREQ("30", stats.Limit(0).AsChar());
    EXPECT_STREQ("20", stats.Limit(1).AsChar());
    EXPECT_STREQ("12:00", stats.Limit(2).AsChar());
    EXPECT_STREQ("5", stats.Limit(3).AsChar());
    EXPECT_STREQ("3", stats.Limit(4).AsChar());

    EXPECT_EQ("false", LuaString("MPSTATS.IsActive()"));
    GScript.DoString("MPSTATS.Show()");
    EXPECT_EQ("true", LuaString("MPSTATS.IsActive()"));
    // Draw is called while the board is active but the device was never started, so it has to cope
    // without fonts or pictures.
    GScript.DoString("MPSTATS.Draw() MPSTATS.Hide() MPSTATS.RemovePlayer(4)");
    EXPECT_EQ("false", LuaString("MPSTATS.IsActive()"));
    EXPECT_EQ(0, stats.PlayerCount());
    GScript.DoString("MPSTATS.Update(1, 'y') MPSTATS.ClearAll()");
    EXPECT_EQ(0, stats.PlayerCount());
}

TEST_F(OverlayLibraries, WithoutAGraphicsDeviceTheyAnswerNothing)
{
    // The pointer must be cleared too: TearDown deletes it again, which does nothing on null.
    delete GEngine->graphics;
    GEngine->graphics = nullptr;
    struct Case
    {
        char const* call;
        // The number of values the call returns, as text because LuaString gives text.
        char const* count;
    };
    const Case cases[] = {
        {"MPSTATS.IsActive()", "0"},
        {"MPSTATS.GetTeamsScore()", "0"},
        {"MPSTATS.GetPlayerTime(1)", "0"},
        {"MPSTATS.GetSelectedClass()", "0"},
        {"MBOARD.IsCardInSlot(0, 0)", "1"}, // false
        {"KMENU.MapGetCurrLevel()", "1"},   // 0
        {"KMENU.MapGetCurrLevelName()", "0"},
    };
    for (Case const& c : cases)
    {
        // select('#', ...) tells no value from nil: a call returning nothing counts 0, one
        // returning nil counts 1. Plain tostring would show nil for both.
        GScript.DoString("n = select('#', %s)", c.call);
        EXPECT_EQ(c.count, LuaString("n")) << c.call;
    }
    // Setters and drawing calls have no answer to check; here they only have to return without
    // touching the absent overlays.
    GScript.DoString("MPSTATS.Update(1, 'a') MPSTATS.Show() MPSTATS.Draw() MBOARD.SetCashCheat(5) "
                     "KMENU.AddLevelToMap(1, 'm') KMENU.MapNextLevel() KMENU.SwitchToMap()");
    EXPECT_EQ("false", LuaString("MBOARD.IsCardInSlot(0, 0)"));
    EXPECT_EQ("0", LuaString("KMENU.MapGetCurrLevel()"));
}

TEST_F(OverlayLibraries, CardBoardFunctions)
{
    MagicBoard& board = *GEngine->graphics->cardBoard;
    GScript.DoString("MBOARD.SetupSlots(0, 4, 100, 50, 80, 999, 300) MBOARD.SetSlotPosition(0, 1, 70) "
                     "MBOARD.AddCard(1, 'Fire', 'HUD/none', 'Burns', 300, true, false, 'HUD/zoom') "
                     "MBOARD.AddCard(1, 'Ice', '', '', 100, false) MBOARD.SetCashCheat(1000)");
    // From the SetupSlots call: the second argument is the slot count, the third the first row's y
    // and the last the second row's y.
    EXPECT_EQ(4, board.Group(0).count);
    EXPECT_EQ(100, board.Group(0).firstRowY);
    EXPECT_EQ(300, board.Group(0).secondRowY);
    EXPECT_EQ(70, board.Group(0).slotX[1]);
    EXPECT_EQ("true", LuaString("MBOARD.IsCardInSlot(0, 0)"));
    EXPECT_EQ("false", LuaString("MBOARD.IsCardInSlot(0, 1)")); // not owned
    EXPECT_EQ("false", LuaString("MBOARD.IsCardInSlot(0, 9)")); // beyond the list
    // The cheat sets the money and the displayed counter together, so the counter does not have to
    // run up to the new sum.
    EXPECT_EQ(1000u, board.GetCash());
    EXPECT_EQ(1000u, board.GetCounter());

    // Out of range: refused without effect.
    GScript.DoString("MBOARD.SetupSlots(5, 4, 1, 1, 1) MBOARD.SetupSlots(-1, 4) MBOARD.SetupSlots(0, 25, 7) "
                     "MBOARD.SetSlotPosition(0, 24, 5) MBOARD.SetSlotPosition(9, 0, 5) "
                     "MBOARD.IsCardInSlot(7, 0)");
    // SetupSlots(0, 25, 7) named this valid group with too many slots; the old count and row show
    // that the refusal came before anything was stored.
    EXPECT_EQ(4, board.Group(0).count);
    EXPECT_EQ(100, board.Group(0).firstRowY);
    EXPECT_EQ("false", LuaString("MBOARD.IsCardInSlot(-3, 0)"));

    // Money stays in 0 to 2147483647: no sign for "%06d".
    const std::pair<char const*, char const*> money[] = {
        {"3000000000", "214748"}, {"-5", "000000"}, {"1234567", "123456"}, {"42", "000042"}};
    // The counter shows the first six characters of the padded number. 3000000000 is held at
    // 2147483647 and shows 214748, -5 becomes 0 and shows 000000, and 42 is padded to 000042.
    for (auto const& [amount, shown] : money)
    {
        GScript.DoString("MBOARD.SetCashCheat(%s)", amount);
        EXPECT_STREQ(shown, board.CounterText().AsChar()) << amount;
    }
}

TEST_F(OverlayLibraries, MapFunctions)
{
    GScript.DoString("KMENU.AddLevelToMap(2, 'm1', 'One', '', 'kill 5', 4, 1) "
                     "KMENU.AddLevelToMap(2, 'm2', 'Two') KMENU.AddLevelToMap(0, 'no') KMENU.AddLevelToMap(6, 'no') "
                     "KMENU.MapSetCurrLevel(2, 2)");
    MapSelectScreen& screen = *GEngine->graphics->mapSelect;
    // Scripts count chapters from 1 and the screen from 0, so chapter 2 is found at index 1.
    // Chapters 0 and 6 are refused.
    EXPECT_EQ(2, screen.LevelCount(1));
    EXPECT_EQ(0, screen.LevelCount(0));
    // MapSetCurrLevel takes level, then chapter, both from 1, while the getters answer from 0: (2,
    // 2) reads back as 1 and 1, which is m2.
    EXPECT_EQ("1", LuaString("KMENU.MapGetCurrLevel()"));
    EXPECT_EQ("1", LuaString("KMENU.MapGetCurrChapter()"));
    EXPECT_EQ("m2", LuaString("KMENU.MapGetCurrLevelName()"));
    EXPECT_EQ("1", LuaString("KMENU.MapGetCurrLevelCardIndex()")); // the default number
    GScript.DoString("KMENU.MapSetCurrLevel(1, 2)");
    EXPECT_EQ("kill 5", LuaString("KMENU.MapGetCurrLevelCardCondition()"));
    EXPECT_EQ("4", LuaString("KMENU.MapGetCurrLevelCardIndex()"));
    EXPECT_EQ("", LuaString("KMENU.MapGetLevelCardCondition()"));

    GScript.DoString("KMENU.MapSetCurrLevel(3, 2)");
    // The position is stored even though the chapter has only two levels; just the name lookup
    // finds nothing and gives nil.
    EXPECT_EQ("2", LuaString("KMENU.MapGetCurrLevel()"));
    EXPECT_EQ("1", LuaString("KMENU.MapGetCurrChapter()"));
    EXPECT_EQ("nil", LuaString("KMENU.MapGetCurrLevelName()")); // no third level
    GScript.DoString("KMENU.MapReset()");
    EXPECT_EQ("0", LuaString("KMENU.MapGetCurrLevel()"));
    EXPECT_EQ("0", LuaString("KMENU.MapGetCurrChapter()"));
}
} // namespace
