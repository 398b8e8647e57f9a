// The multiplayer scoreboard's logic over the script host: ranking, team
// scores, the rows and columns it prints, its boxes by game mode, and its
// demo chunk. The HUD has no fonts here (every text is 0 wide and 0 high),
// so printed places are the table's own arithmetic at the 1024 x 768 scale.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/Files/GFile.h"
#include "Hud/HUD.h"
#include "Hud/Overlays/MPStats.h"
#include "Menu/MenuItemBorder.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
// TestClock reads this global because MPStats::Clock is a plain function pointer and can carry no
// state of its own. SetUp puts it back to 10000 before each test, so a test may move it forward
// freely.
double gNow = 10000.0;
double TestClock() { return gNow; }

// Builds a player from the values the table ranks and prints. The trailing arguments run frags,
// kills, deaths, team, spectator, ping, so P(3, "w", 0, 0, 0, 0, 1, 77) is a spectator with ping
// 77. Packet loss and the ready flag are not covered and are set by hand where a test needs them.
MPStatsPlayer P(int id, char const* name, int frags = 0, int kills = 0, int deaths = 0, int team = 0,
                int spectator = 0, int ping = 0)
{
    MPStatsPlayer p;
    p.id = id;
    p.name = name;
    p.frags = frags;
    p.kills = kills;
    p.deaths = deaths;
    p.team = team;
    p.spectator = spectator;
    p.ping = ping;
    return p;
}

// Fixture that gives each test a script host, an engine with a graphics device, a fixed clock and
// one table. Tests set the game mode through script globals, feed players in with Update, and then
// read either the ranking through Ids or the printed cells through Row. Chunk and Load pass a
// table through its demo form in memory.
class Scoreboard : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GScript.Init());
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        // The clock is a static member and outlives the test, so the old pointer is kept here and
        // put back in TearDown.
        savedClock = MPStats::Clock;
        MPStats::Clock = TestClock;
        gNow = 10000.0;
        // The adjacent literals join into one script, so the space that ends a piece keeps its
        // last word apart from the next. The script makes team 1 the blue side and calls two teams
        // equal when their numbers match; the team score tests rest on both.
        GScript.DoString("MPCfg = {} "
                         "TXT = { Menu = { TeamName = 'Team', English = 'Blue', German = 'Red', Undead = 'Dead', "
                         "Wins = 'wins' }, MPStats = { Player = 'Player', Frags = 'Frags', Score = 'Score', "
                         "Kills = 'Kills', Deaths = 'Deaths', Ping = 'Ping', Time = 'Time', PacketLoss = 'Loss', "
                         "Ready = 'Ready', Break = 'Break', SpecShort = 'Spec', FragLimit = 'FL', "
                         "TimeLeft = 'TL', CaptureLimit = 'CL', LMSLives = 'Lives' } } "
                         "function IsTeamBlue(t) return t == 1 end "
                         "function AreTeamsEqual(a, b) return a == b end");
        // The texts come from the TXT table, so this must follow the script above. A test that
        // changes TXT later has to call it again.
        MPStats::LoadTexts();
        // Draw adds its cells to this vector and does not empty it. A test that draws twice clears
        // it in between, or the rows of both drawings mix.
        stats.printLog = &printed;
    }
    void TearDown() override
    {
        MPStats::Clock = savedClock;
        // The device is reached through GEngine, so it goes first. The order is the reverse of
        // SetUp, with the script host last.
        delete GEngine->graphics;
        delete GEngine;
        GEngine = nullptr;
        GScript.Release();
    }
    // Writes the mode and state into the script's MPCfg table and calls nothing on the scoreboard.
    // The box, columns and frames follow only when a hidden table is shown again.
    void Mode(char const* mode, int state = 0)
    {
        GScript.SetGlobalString("MPCfg.GameMode", mode);
        GScript.DoString("MPCfg.GameState = %d", state);
    }
    std::vector<int> Ids() const
    {
        std::vector<int> ids;
        for (int i = 0; i < stats.PlayerCount(); ++i)
            ids.push_back(stats.Player(i).id);
        return ids;
    }
    // The texts printed in one row, in order.
    std::vector<std::string> Row(int row) const
    {
        std::vector<std::string> cells;
        for (auto const& c : printed)
            if (c.row == row)
                cells.push_back(c.text.AsChar() ? c.text.AsChar() : "");
        // A text may hold a null pointer, and building a std::string from null is undefined, so it
        // becomes an empty cell. The row keeps its cell count that way.
        return cells;
    }
    // Saves the table into a 64 KB block and cuts the block to the file position after the save.
    // The size of the result is therefore the exact size of the chunk, which the size tests and
    // the truncation loop depend on.
    std::vector<uint8_t> Chunk(MPStats const& s)
    {
        std::vector<uint8_t> buffer(1 << 16);
        GMemFile f;
        f.Open(buffer.data(), int32_t(buffer.size()), false);
        s.SaveToDemo(&f);
        buffer.resize(size_t(f.Tell()));
        return buffer;
    }
    bool Load(MPStats& s, std::vector<uint8_t> bytes)
    {
        GMemFile f;
        std::vector<uint8_t> copy = bytes;
        copy.push_back(0); // never a null block
        // The length given is that of the bytes asked for, without the padding byte. A chunk cut
        // to nothing is thus a file of length 0 over a valid pointer.
        f.Open(copy.data(), int32_t(bytes.size()), false);
        return s.LoadFromDemo(&f);
    }

    double (*savedClock)() = nullptr;
    MPStats stats;
    std::vector<MPStats::PrintedCell> printed;
};

// In each case player 1 is added first and expected last, so keeping the order of arrival would
// fail them all. Team mode is needed because other modes store every team as 0.
TEST_F(Scoreboard, RanksByTeamFragsKillsDeathsThenNameBytes)
{
    Mode("Team Deathmatch");
    struct Case
    {
        char const* what;
        std::vector<MPStatsPlayer> players;
        std::vector<int> order;
    };
    // Each row ties on the keys before the one it names. In the first, team 2 beats team 1 in
    // spite of 0 frags against 9. In the last, \xE9 is 233 as an unsigned byte and follows 'z' at
    // 122; as a signed byte it would be -23 and come first.
    const std::vector<Case> cases = {
        {"higher team first", {P(1, "a", 9, 0, 0, 1), P(2, "b", 0, 0, 0, 2)}, {2, 1}},
        {"more frags first", {P(1, "a", 1), P(2, "b", 3)}, {2, 1}},
        {"then more kills", {P(1, "a", 2, 1), P(2, "b", 2, 4)}, {2, 1}},
        {"then fewer deaths", {P(1, "a", 2, 1, 5), P(2, "b", 2, 1, 3)}, {2, 1}},
        {"then name bytes, capitals first", {P(1, "b"), P(2, "B"), P(3, "a")}, {2, 3, 1}},
        {"bytes are unsigned", {P(1, "\xE9t\xE9"), P(2, "z")}, {2, 1}},
    };
    for (Case const& c : cases)
    {
        stats.Clear();
        for (MPStatsPlayer const& p : c.players)
            stats.Update(p);
        EXPECT_EQ(c.order, Ids()) << c.what;
    }
}

// The names are equal and the ids differ, so only the number of players changes: 17 still get size
// 22, and the 18th brings size 18.
TEST_F(Scoreboard, FontShrinksFromTheEighteenthPlayer)
{
    for (int i = 1; i <= 17; ++i)
        stats.Update(P(i, "p"));
    EXPECT_EQ(22, stats.FontSize());
    EXPECT_STREQ("timesbd", stats.FontName().AsChar());
    stats.Update(P(18, "p"));
    EXPECT_EQ(18, stats.FontSize());
}

// The team score is a running sum of changes in frags, not a sum over the players present. A new
// player's first update adds all its frags, and a later one adds the difference: 5 to 7 adds 2,
// giving 7.
TEST_F(Scoreboard, TeamScoresFollowFragsOnTheBlueSideAndSurviveRemoval)
{
    Mode("Team Deathmatch");
    stats.Update(P(1, "blue", 5, 0, 0, 1));
    stats.Update(P(2, "red", 5, 0, 0, 2));
    int first, second;
    stats.GetTeamsScore(first, second);
    EXPECT_EQ(5, first);
    EXPECT_EQ(5, second);

    stats.Update(P(1, "blue", 7, 0, 0, 1));
    stats.GetTeamsScore(first, second);
    EXPECT_EQ(7, first);

    // A team switch while the frags change moves no points.
    stats.Update(P(1, "blue", 9, 0, 0, 2));
    stats.GetTeamsScore(first, second);
    EXPECT_EQ(7, first);
    EXPECT_EQ(5, second);

    // The removed player's 5 points stay in its team's score and are also kept as departed frags,
    // slot 1 for team 2. Slot 0 stays empty because player 1 is still listed.
    stats.RemovePlayer(2);
    stats.GetTeamsScore(first, second);
    EXPECT_EQ(7, first);
    EXPECT_EQ(5, second);
    EXPECT_EQ(0, stats.DepartedFrags(0));
    EXPECT_EQ(5, stats.DepartedFrags(1));
    EXPECT_EQ(std::vector<int>{1}, Ids());
}

// The player arrives with team 1 but is stored with team 0. Its departed frags go to slot 0.
TEST_F(Scoreboard, OutsideTeamModeTeamsAreZeroAndNoScoreMoves)
{
    Mode("Deathmatch");
    stats.Update(P(1, "a", 5, 0, 0, 1));
    int first, second;
    stats.GetTeamsScore(first, second);
    EXPECT_EQ(0, first + second);
    EXPECT_EQ(0, stats.Player(0).team);
    stats.RemovePlayer(1);
    EXPECT_EQ(5, stats.DepartedFrags(0));
}

TEST_F(Scoreboard, TeamTestsAreFalseWhenTheScriptsDefineNone)
{
    // Takes away the two functions that SetUp defined, so the table must cope with calls to script
    // functions that are nil.
    GScript.DoString("IsTeamBlue = nil AreTeamsEqual = nil");
    Mode("Team Deathmatch");
    stats.Update(P(1, "a", 5, 0, 0, 1));
    int first, second;
    stats.GetTeamsScore(first, second);
    EXPECT_EQ(0, first + second); // no equal teams: nothing moves
    EXPECT_FALSE(MPStats::IsTeamBlue(1));
}

// Two players fill rows 1 and 2, the dashes take row 3 and the spectator row 4. The spectator
// shows its ping and the Spec text in the frags column, with dashes in the other columns.
TEST_F(Scoreboard, RowsNumberPlayersThenADashRowThenSpectators)
{
    Mode("Deathmatch");
    stats.Update(P(1, "one", 3));
    stats.Update(P(2, "two", 1));
    stats.Update(P(3, "watcher", 0, 0, 0, 0, 1, 77));
    stats.Activate(true);
    stats.Draw();
    EXPECT_EQ((std::vector<std::string>{"Player", "Frags", "Kills", "Deaths", "Ping", "Time", "Loss"}), Row(0));
    EXPECT_EQ("one", Row(1).at(0));
    EXPECT_EQ("two", Row(2).at(0));
    EXPECT_EQ((std::vector<std::string>{std::string(25, '-'), "------", "------", "------", "------", "------",
                                        "------"}),
              Row(3));
    EXPECT_EQ((std::vector<std::string>{"watcher", "Spec", "-", "-", "77", "-", "-"}), Row(4));

    // In team mode the spectator is not listed, and each side counts its
    // own rows from 1.
    printed.clear();
    // Clear empties the players but the table stays shown, so Draw needs no new Activate here.
    stats.Clear();
    Mode("Team Deathmatch");
    stats.Update(P(1, "b1", 0, 0, 0, 1));
    stats.Update(P(2, "r1", 0, 0, 0, 2));
    stats.Update(P(3, "b2", 0, 0, 0, 1));
    stats.Update(P(4, "spec", 0, 0, 0, 1, 1));
    stats.Draw();
    std::vector<std::string> names;
    for (auto const& c : printed)
        if (c.row > 0 && c.x == int(float(stats.X() + 14)))
            names.push_back(std::to_string(c.row) + c.text.AsChar());
    // Each name carries its row number in front. Team 2 ranks first, and team 1 starts again at
    // row 1.
    EXPECT_EQ((std::vector<std::string>{"1r1", "1b1", "2b2"}), names);
}

TEST_F(Scoreboard, CellsAreCentredBetweenTheColumnEdges)
{
    struct Case
    {
        char const* mode;
        int x0;
        bool readyColumn;
    };
    for (Case const& c : {Case{"Deathmatch", 100, false}, Case{"Duel", 40, true}})
    {
        printed.clear();
        stats.Clear();
        Mode(c.mode);
        // Hiding first makes the next Activate read the mode. Without it a shown table would keep
        // the columns of the case before.
        stats.Activate(false);
        stats.Activate(true);
        MPStatsPlayer p = P(1, "a", 4, 3, 2, 0, 0, 50);
        p.packetLoss = 7;
        p.ready = 1;
        stats.Update(p);
        stats.Draw();
        std::vector<MPStats::PrintedCell> row;
        for (auto const& cell : printed)
            if (cell.row == 1)
                row.push_back(cell);
        ASSERT_EQ(c.readyColumn ? 8u : 7u, row.size()) << c.mode;
        EXPECT_EQ(c.x0 + 14, row[0].x);
        EXPECT_EQ(138, row[0].y); // trunc(1 x th + (100 + 38) x sy) with th 0
        // The name column is set from the left and was checked above, so the centred ones start at
        // 1. Texts are 0 wide, so the middle of the column is the printed x itself. The last
        // column also reads the edge after it, which is ColumnEdges[8] with the ready column.
        for (int col = 1; col < int(row.size()); ++col)
        {
            const int left = MPStats::ColumnEdges[col], right = MPStats::ColumnEdges[col + 1];
            EXPECT_EQ(int(float(right - left) * 0.5f + float(c.x0 + left)), row[size_t(col)].x)
                << c.mode << " column " << col;
        }
        EXPECT_STREQ("7%", row[6].text.AsChar());
        if (c.readyColumn)
        {
            EXPECT_STREQ("OK", row[7].text.AsChar());
        }
        // The header row sits at y0 + 16.
        EXPECT_EQ(116, printed.front().y);
        stats.Activate(false);
    }
}

// A finished game lowers the top by 15 and shortens the box by 15, so the lower edge stays put:
// 100 + 508 and 115 + 493 are both 608. Skyvault keeps the full box even in state 4. Team
// Deathmatch makes a third frame.
TEST_F(Scoreboard, BoxesBySizeAndModeAndTheWinnerBanner)
{
    struct Case
    {
        char const* mode;
        int state;
        int w, h, x, y;
        int frames;
    };
    const Case cases[] = {
        {"Deathmatch", 0, 824, 508, 100, 100, 2},
        {"Duel", 0, 924, 508, 40, 100, 2},
        {"Team Deathmatch", 0, 924, 508, 40, 100, 3},
        {"Team Deathmatch", 4, 924, 493, 40, 115, 3},
        {"Last Man Standing", 4, 924, 493, 40, 115, 2},
        {"Skyvault", 4, 924, 508, 40, 100, 2}, // reads no game state
    };
    for (Case const& c : cases)
    {
        // Frames keep the columns of the mode they were made in until the
        // table is cleared.
        stats.Activate(false);
        stats.Clear();
        Mode(c.mode, c.state);
        stats.Activate(true);
        EXPECT_EQ(c.w, stats.Width()) << c.mode << " " << c.state;
        EXPECT_EQ(c.h, stats.Height()) << c.mode << " " << c.state;
        EXPECT_EQ(c.x, stats.X()) << c.mode;
        EXPECT_EQ(c.y, stats.Y()) << c.mode;
        int made = 0;
        // A frame the mode does not use is null, so counting the others gives the number made.
        for (int i = 0; i < 3; ++i)
            made += stats.Frame(i) != nullptr;
        EXPECT_EQ(c.frames, made) << c.mode;
    }

    // Team Deathmatch, first team ahead, game over: the banner names it.
    stats.Activate(false);
    stats.Clear();
    Mode("Team Deathmatch", 4);
    stats.Activate(true);
    stats.SetTeamsScore(9, 2);
    printed.clear();
    stats.Draw();
    ASSERT_GE(printed.size(), 2u);
    // The banner is put together from the script texts TeamName, English and Wins. It is printed
    // twice before the rows, in two colours, and the second print is the one checked for text and
    // place.
    EXPECT_STREQ("Team Blue wins", printed[1].text.AsChar());
    EXPECT_EQ(0xD20F0FDCu, printed[1].colour);
    EXPECT_EQ(0xD20F0F1Au, printed[0].colour);
    EXPECT_EQ(65, printed[1].y);
    // The frames: main at y, second at y + 266, footer five pixels above
    // y + 508.
    EXPECT_EQ(115, stats.Frame(0)->GetPositionY());
    EXPECT_EQ(115 + 266, stats.Frame(1)->GetPositionY());
    // The footer is placed from the full height of 508, not from the shortened 493 that Height()
    // gives in this state: 115 + 508 - 5 = 618.
    EXPECT_EQ(115 + 508 - 5, stats.Frame(2)->GetPositionY());
}

// Activate(true) on a shown table returns to the Duel flags although the script now says Team
// Deathmatch. The same flags also survive a hide and show when the script has no mode to give.
TEST_F(Scoreboard, ShowingAShownTableRecomputesNothing)
{
    Mode("Duel");
    stats.Activate(true);
    Mode("Team Deathmatch");
    stats.Activate(true);
    EXPECT_TRUE(stats.ReadyColumn());
    EXPECT_FALSE(stats.TeamMode());
    // Without a game mode the flags stay as they were.
    stats.Activate(false);
    GScript.DoString("MPCfg.GameMode = nil");
    stats.Activate(true);
    EXPECT_TRUE(stats.ReadyColumn());
}

// Minutes are not carried into hours: 3725 seconds are 62 x 60 + 5, printed as 62:05.
TEST_F(Scoreboard, TimePlayedIsMinutesAndSeconds)
{
    const std::pair<int, char const*> cases[] = {{0, "00:00"}, {59, "00:59"}, {60, "01:00"}, {3725, "62:05"}};
    for (auto const& [seconds, text] : cases)
        EXPECT_STREQ(text, MPStats::FormatTime(seconds).AsChar()) << seconds;

    Mode("Deathmatch");
    stats.Update(P(1, "a"));
    // Takes the seconds played and stores the join time, now less those seconds: 10000 - 3725 =
    // 6275. GetPlayerTime returns that join time, and 0 for an id not in the table.
    stats.SetPlayerGameTime(1, 3725);
    EXPECT_EQ(10000 - 3725, stats.GetPlayerTime(1));
    gNow += 1.0; // the join time stays; the time played moves on
    EXPECT_EQ(10000 - 3725, stats.GetPlayerTime(1));
    EXPECT_EQ(0, stats.GetPlayerTime(99));
    stats.Activate(true);
    stats.Draw();
    // The clock stands at 10001 by now, so the row shows 10001 - 6275 = 3726 seconds.
    EXPECT_EQ("62:06", Row(1).at(5));
}

// The header breaks only when it is long and has a space to break at. The newline goes in after
// the space, which stays, and the two-line header starts 6 higher, at 110 instead of 116.
TEST_F(Scoreboard, ALongPacketLossHeaderBreaksAfterItsFirstSpace)
{
    struct Case
    {
        char const* header;
        bool broken;
    };
    for (Case const& c : {Case{"Packet loss (pct)", true}, Case{"Packetlossinpercent", false}, Case{"Loss", false}})
    {
        GScript.SetGlobalString("TXT.MPStats.PacketLoss", c.header);
        MPStats::LoadTexts();
        printed.clear();
        stats.Activate(false);
        Mode("Deathmatch");
        stats.Activate(true);
        stats.Draw();
        std::vector<MPStats::PrintedCell> header;
        for (auto const& cell : printed)
            if (cell.row == 0)
                header.push_back(cell);
        ASSERT_EQ(7u, header.size());
        const std::string text = header[6].text.AsChar();
        EXPECT_EQ(c.broken, text.find('\n') != std::string::npos) << c.header;
        EXPECT_EQ(c.broken ? 110 : 116, header[6].y) << c.header;
        if (c.broken)
        {
            EXPECT_EQ("Packet \nloss (pct)", text);
        }
    }
}

// An empty table takes 54 bytes while its texts are empty, and a player with a one-letter name
// adds 46. The damage test below counts its offsets from the same 54.
TEST_F(Scoreboard, DemoChunkSizesAndRoundTrip)
{
    EXPECT_EQ(54u, Chunk(stats).size());
    stats.Update(P(1, "x"));
    EXPECT_EQ(54u + 46u, Chunk(stats).size());

    Mode("Team Deathmatch");
    MPStats source;
    source.SetFragLimit("25");
    source.Update(P(7, "c", 1, 0, 0, 1));
    source.Update(P(8, "a", 9, 0, 0, 1));
    source.Update(P(9, "b", 5, 0, 0, 2));
    source.SetPlayerGameTime(8, 125);
    const std::vector<uint8_t> chunk = Chunk(source);

    // Holds more players than the chunk does, so the load has to replace the list. A merge would
    // leave old ids behind and a count above 3.
    MPStats target;
    for (int i = 1; i <= 5; ++i)
        target.Update(P(100 + i, "old", i));
    gNow += 3.0;
    ASSERT_TRUE(Load(target, chunk));
    ASSERT_EQ(3, target.PlayerCount());
    // Stored order, not re-sorted.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(source.Player(i).id, target.Player(i).id);
    EXPECT_TRUE(target.Active);
    EXPECT_TRUE(target.TeamMode());
    EXPECT_STREQ("25", target.Limit(0).AsChar());
    int first, second;
    target.GetTeamsScore(first, second);
    EXPECT_EQ(10, first);
    EXPECT_EQ(5, second);
    // The elapsed time travels, not the join time.
    EXPECT_EQ(int(gNow) - 125, target.GetPlayerTime(8));
}

// One target serves all the loads. A failed load that changed anything would show at once or in a
// later round, so loading must check the whole chunk before it touches the table.
TEST_F(Scoreboard, DamagedDemoChunksChangeNothing)
{
    MPStats source;
    source.Update(P(1, "alpha", 3));
    source.Update(P(2, "beta", 2));
    const std::vector<uint8_t> chunk = Chunk(source);

    MPStats target;
    target.Update(P(50, "kept", 4));
    target.SetFragLimit("9");
    // Every cut short of the whole chunk fails and leaves the table alone.
    for (size_t n = 0; n < chunk.size(); ++n)
    {
        EXPECT_FALSE(Load(target, std::vector<uint8_t>(chunk.begin(), chunk.begin() + long(n)))) << n;
        ASSERT_EQ(1, target.PlayerCount()) << n;
        EXPECT_EQ(50, target.Player(0).id);
        EXPECT_STREQ("9", target.Limit(0).AsChar());
    }
    // Counts that point past the end: a text, the player count, a name.
    struct Case
    {
        char const* what;
        size_t at;
        int32_t value;
    };
    // The offsets hold because the source has no limits set, which leaves the fixed part at 54
    // bytes with the player count in its last four. A count of 3 over two stored players makes the
    // loader look for a third past the end.
    const Case cases[] = {
        {"frag limit count", 12, 0x7FFFFFFF},
        {"player count", 54 - 4, 3},
        {"negative player count", 54 - 4, -1},
        {"name count", 54 + 12, 1 << 30},
    };
    for (Case const& c : cases)
    {
        std::vector<uint8_t> bad = chunk;
        // Writes the value lowest byte first, so 3 becomes 03 00 00 00. The cast to unsigned lets
        // -1 shift into four FF bytes.
        for (int b = 0; b < 4; ++b)
            bad[c.at + size_t(b)] = uint8_t(uint32_t(c.value) >> (8 * b));
        EXPECT_FALSE(Load(target, bad)) << c.what;
        EXPECT_EQ(1, target.PlayerCount()) << c.what;
    }
}
} // namespace
