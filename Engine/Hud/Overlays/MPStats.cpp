/*
 * Keeps the player records and team scores of a multiplayer game and draws them as a framed table
 * with a footer and, at the end of a game, a winner line. Update, AddPlayer and RemovePlayer
 * change the records and keep them sorted, and Draw relies on that order. Activate reads the game
 * mode first, because its flags decide the frames, the columns and the footer. The board can also
 * be written to a demo and read back through callbacks that reach one connected board. The display
 * texts are shared by all boards.
 */
#include <climits>
#include "Hud/Overlays/MPStats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Core/Files/GFile.h"
#include "Hud/HUD.h"
#include "Hud/Overlays/ClassSelector.h"
#include "Menu/MenuItemBorder.h"
#include "Net/DemoRecording2.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
// The display texts, read from the scripts' TXT table.
struct Texts
{
    String firstTeam, secondTeam, artifactTeam, wins;
    String player, frags, score, kills, deaths, ping, time, packetLoss, ready;
    String brk, specShort, fragLimit, timeLimit, timeLeft, captureLimit, lmsLives;
    // This one does not come from the script table; LoadTexts leaves it as it is.
    String readyCell = "OK";
    bool loaded = false;
} gTexts;

// Null until both the engine and its graphics exist, so each user tests the result.
HUD* Hud() { return GEngine && GEngine->graphics ? GEngine->graphics->hud : nullptr; }

// A missing or non-text entry becomes an empty string and not an error.
String TextOf(ScriptObject const& o) { return o.IsString() ? String(o.GetString()) : String(""); }

char const* C(String const& s) { return s.AsChar() ? s.AsChar() : ""; }

// MPCfg.GameMode, or null when it is not a text (or there are no scripts).
char const* GameMode()
{
    if (!GScript.Initialized())
        return nullptr;
    ScriptObject mode = GScript.Globals()["MPCfg"]["GameMode"];
    return mode.IsString() ? mode.GetString() : nullptr;
}

bool IsTeamGame(char const* mode)
{
    return mode && (std::strcmp(mode, "Team Deathmatch") == 0 || std::strcmp(mode, "Capture The Flag") == 0 ||
                    std::strcmp(mode, "Capture The Artifact") == 0);
}

bool CallTest(char const* function, char const* format, int a, int b)
{
    if (!GScript.Initialized())
        return false;
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    // A game without the function has no teams to tell apart: the test is
    // false, not a script error that ends the program.
    lua_getglobal(L, function);
    const bool defined = lua_isfunction(L, -1);
    lua_settop(L, top);
    if (!defined)
        return false;
    GScript.Call(function, 1, format, a, b);
    // Only a real boolean counts; a number or nil from the script is taken as false.
    const bool result = lua_isboolean(L, -1) && lua_toboolean(L, -1);
    lua_settop(L, top);
    return result;
}

// Little-endian readers over the chunk's bytes, failing on a short read.
struct ChunkReader
{
    // The first failed read clears ok, and from then on the readers return 0 or an empty text
    // without reading. A caller can therefore read a run of fields and test ok once at the end.
    GFile* f;
    bool ok = true;

    int64_t Left() const
    {
        const int64_t left = int64_t(f->GetSize()) - f->Tell();
        return left > 0 ? left : 0;
    }
    uint8_t U8()
    {
        uint8_t b = 0;
        if (ok && f->Read(&b, 1) != 1)
            ok = false;
        return b;
    }
    int32_t I32()
    {
        unsigned char b[4] = {};
        if (ok && f->Read(b, 4) != 4)
            ok = false;
        // Put together by shifts, so the result does not depend on the byte order of the machine.
        // The bytes 2, 1, 0, 0 give 258.
        return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    }
    // A text: count with the terminating zero, then that many bytes. A
    // count beyond the bytes left fails the chunk. `given` tells whether the
    // count was at least 1.
    String Text(bool* given = nullptr)
    {
        const int32_t n = I32();
        if (given)
            *given = ok && n >= 1;
        // A count of zero or less is an empty text, not a failure; given tells the two cases of
        // emptiness apart.
        if (!ok || n <= 0)
            return String("");
        // Tested before the buffer is made, so a damaged count cannot ask for up to 2 GB of
        // memory.
        if (int64_t(n) > Left())
        {
            ok = false;
            return String("");
        }
        std::string bytes(size_t(n), '\0');
        if (f->Read(bytes.data(), n) != n)
        {
            ok = false;
            return String("");
        }
        return String(bytes.c_str());
    }
};

// The counterpart of ChunkReader::I32, lowest byte first.
void PutI32(GFile* f, int32_t v)
{
    const uint32_t u = uint32_t(v);
    const unsigned char b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    f->Write(b, 4);
}

void PutU8(GFile* f, bool v)
{
    const uint8_t b = v ? 1 : 0;
    f->Write(&b, 1);
}

// Converting a double outside the range of int is undefined, so such values stop at the nearest
// limit. The first test is written with a negation so that NaN also takes it and gives INT32_MIN.
// Inside the range the fraction is dropped: -3.7 gives -3.
int Trunc(double v)
{
    if (!(v > -2147483648.0))
        return INT32_MIN;
    if (v >= 2147483647.0)
        return INT32_MAX;
    return int(v);
}

// The smallest record of a player: ten ints and an empty name's count.
constexpr int64_t MinPlayerRecord = 44;
} // namespace

// Does nothing useful when the scripts are not running yet; Activate then tries again.
MPStats::MPStats() { LoadTexts(); }

namespace
{
MPStats* gDemoStats = nullptr;
} // namespace

// Makes this the board that demos save and restore. The callbacks capture nothing and look at
// gDemoStats on every call, so connecting another board simply takes over. The destructor does not
// disconnect, so DisconnectDemo has to be called before a connected board is destroyed.
void MPStats::ConnectDemo(MPStats* stats)
{
    gDemoStats = stats;
    DemoRecording2::ScoreboardChunk chunk;
    chunk.shown = [] { return gDemoStats && gDemoStats->Active; };
    chunk.write = [](GFile* f) {
        if (!gDemoStats)
            return false;
        gDemoStats->SaveToDemo(f);
        return true;
    };
    chunk.read = [](GFile* f) { return gDemoStats && gDemoStats->LoadFromDemo(f); };
    chunk.hide = [] {
        if (gDemoStats)
            gDemoStats->Activate(false);
    };
    DemoRecording2::SetScoreboardChunk(std::move(chunk));
}

void MPStats::DisconnectDemo(MPStats* stats)
{
    // A board that is no longer the connected one must not cut off the one that replaced it.
    if (gDemoStats != stats)
        return;
    gDemoStats = nullptr;
    DemoRecording2::SetScoreboardChunk({});
}

MPStats::~MPStats() { Clear(); }

// Fills the shared texts. Without the scripts or their TXT table it returns early and loaded stays
// false, which makes the next showing try again.
void MPStats::LoadTexts()
{
    if (!GScript.Initialized())
        return;
    ScriptObject txt = GScript.Globals()["TXT"];
    if (!txt.IsTable())
        return;
    ScriptObject menu = txt["Menu"];
    ScriptObject mp = txt["MPStats"];
    const String team = TextOf(menu["TeamName"]);
    gTexts.firstTeam = String::Sprintf("%s %s", C(team), C(TextOf(menu["English"])));
    gTexts.secondTeam = String::Sprintf("%s %s", C(team), C(TextOf(menu["German"])));
    gTexts.artifactTeam = String::Sprintf("%s %s", C(team), C(TextOf(menu["Undead"])));
    gTexts.wins = TextOf(menu["Wins"]);
    gTexts.player = TextOf(mp["Player"]);
    gTexts.frags = TextOf(mp["Frags"]);
    gTexts.score = TextOf(mp["Score"]);
    gTexts.kills = TextOf(mp["Kills"]);
    gTexts.deaths = TextOf(mp["Deaths"]);
    gTexts.ping = TextOf(mp["Ping"]);
    gTexts.time = TextOf(mp["Time"]);
    gTexts.packetLoss = TextOf(mp["PacketLoss"]);
    gTexts.ready = TextOf(mp["Ready"]);
    gTexts.brk = TextOf(mp["Break"]);
    gTexts.specShort = TextOf(mp["SpecShort"]);
    gTexts.fragLimit = TextOf(mp["FragLimit"]);
    gTexts.timeLimit = TextOf(mp["TimeLimit"]);
    gTexts.timeLeft = TextOf(mp["TimeLeft"]);
    gTexts.captureLimit = TextOf(mp["CaptureLimit"]);
    gTexts.lmsLives = TextOf(mp["LMSLives"]);
    // A long packet-loss header goes on two lines, broken after its first
    // space.
    if (gTexts.packetLoss.Len() > 15)
    {
        std::string h(C(gTexts.packetLoss));
        const size_t space = h.find(' ');
        if (space != std::string::npos)
        {
            // "Verlorene Pakete", 16 characters long, becomes "Verlorene " and "Pakete" on two
            // lines. DrawRow looks for this newline and raises the cell.
            h.insert(space + 1, "\n");
            gTexts.packetLoss = String(h.c_str());
        }
    }
    gTexts.loaded = true;
}

namespace
{
double EngineClock() { return GEngine ? GEngine->driver.GetTickCount() : 0.0; }
} // namespace

double (*MPStats::Clock)() = EngineClock;

// Join times are kept on this same truncated clock, so the two can be subtracted.
int MPStats::Now() { return Trunc(Clock()); }

// An index outside 0 to 4 is moved to the nearest end: -1 gives the frag limit and 9 the lives.
// The order is the one the demo chunk uses.
String const& MPStats::Limit(int i) const
{
    String const* all[5] = {&fragLimit, &timeLimit, &timeLeft, &captureLimit, &lives};
    return *all[std::clamp(i, 0, 4)];
}

// The 0 just fills CallTest's last parameter; the format takes one number.
bool MPStats::IsTeamBlue(int team) { return CallTest("IsTeamBlue", "%d", team, 0); }

bool MPStats::AreTeamsEqual(int a, int b) { return CallTest("AreTeamsEqual", "%d,%d", a, b); }

// ---------------------------------------------------------------- showing

void MPStats::ReadMode()
{
    char const* mode = GameMode();
    // During playback the flags come from the demo chunk, and LoadFromDemo shows the board through
    // Activate, which leads here. Reading the live mode then would overwrite them.
    if (!mode || (gDemoRec && gDemoRec->Mode == DemoRecording2::ModePlaying))
        return;
    // Cleared first, so a mode that is not in the table ends up with no teams, no ready column and
    // no special limit.
    teamMode = readyColumn = captureMode = livesMode = gameOver = false;
    bool readsState = false;
    struct Row
    {
        char const* name;
        bool team, ready, capture, lives, state;
    };
    static constexpr Row rows[] = {
        {"Team Deathmatch", true, true, false, false, true},
        {"Capture The Flag", true, true, true, false, true},
        {"Capture The Artifact", true, true, true, false, true},
        {"Last Man Standing", false, true, false, true, true},
        {"Gas Attack", false, true, false, true, true},
        {"Skyvault", false, true, false, false, false},
        {"Duel", false, true, false, false, false},
    };
    for (Row const& r : rows)
        if (std::strcmp(mode, r.name) == 0)
        {
            teamMode = r.team;
            readyColumn = r.ready;
            captureMode = r.capture;
            livesMode = r.lives;
            readsState = r.state;
        }
    if (readsState)
    {
        ScriptObject state = GScript.Globals()["MPCfg"]["GameState"];
        // Reached only for modes whose row asks for the state; in the others gameOver stays false.
        gameOver = state.IsNumber() && state.GetInt() == 4;
    }
}

// Frame 0 holds the whole table or the first team, frame 1 the second team, and frame 2 the
// footer. Frames that exist are kept with the columns they were made with, and Clear is what lets
// them be built anew. ReadMode must have run before.
void MPStats::CreateFrames()
{
    // These seven columns add up to 824, the width of the board without a ready column.
    static constexpr int widths[7] = {225, 105, 90, 90, 90, 90, 134};
    const bool wide = teamMode || readyColumn;
    if (!frames[0])
    {
        MenuItemBorder* b = new MenuItemBorder;
        b->SetHeader(44);
        b->SetSize(wide ? 924 : 824, teamMode ? 274 : 508);
        b->SetColumnsCount(wide ? 8 : 7);
        for (int i = 0; i < 7; ++i)
            b->SetColumnWidth(i, widths[i]);
        if (wide)
            b->SetColumnWidth(7, 120);
        frames[0] = b;
    }
    if (!frames[1] && teamMode)
    {
        MenuItemBorder* b = new MenuItemBorder;
        b->SetSize(924, 244);
        b->SetColumnsCount(8);
        for (int i = 0; i < 7; ++i)
            b->SetColumnWidth(i, widths[i]);
        b->SetColumnWidth(7, 120);
        frames[1] = b;
    }
    if (!frames[2])
    {
        MenuItemBorder* b = new MenuItemBorder;
        b->SetSize(824, 60);
        if (teamMode)
        {
            b->SetColumnsCount(2);
            b->SetColumnWidth(0, 412);
            b->SetColumnWidth(1, 412);
        }
        frames[2] = b;
    }
}

void MPStats::PlaceBySize()
{
    if (teamMode || readyColumn)
    {
        // A finished game moves the top down by 15 and takes 15 off the height, so the bottom
        // stays at 608 (115 + 493 and 100 + 508).
        if (gameOver)
        {
            SetSize(924, 493);
            SetPosition(40, 115);
        }
        else
        {
            SetSize(924, 508);
            SetPosition(40, 100);
        }
    }
    else
    {
        SetSize(824, 508);
        SetPosition(100, 100);
    }
}

// Asking for the state the board is already in does nothing, so the mode is not read again.
// Otherwise the flags are read before the frames are made, since both the frames and the placing
// depend on them.
void MPStats::Activate(bool show)
{
    if (show == Active)
        return;
    ReadMode();
    CreateFrames();
    Active = show;
    if (show)
    {
        // The graphics device may be made before the scripts have run.
        if (!gTexts.loaded)
            LoadTexts();
        SetFont("timesbd", 22);
        PlaceBySize();
    }
}

void MPStats::SetFont(String const& name, int size)
{
    fontName = name;
    fontSize = size;
}

// Moves the frames as a group: the second team's table stands 266 below the first and the footer
// 508 below it. Frames that do not exist are passed over.
void MPStats::SetPosition(int px, int py)
{
    x = px;
    y = py;
    if (frames[0])
        frames[0]->SetPosition(x, y);
    if (frames[1])
        frames[1]->SetPosition(x, y + 266);
    if (frames[2])
        frames[2]->SetPosition(x, y + 508);
}

void MPStats::SetSize(int w, int h)
{
    width = w;
    height = h;
    // With teams the two tables have fixed heights, so the given height acts only on a board
    // without them.
    if (frames[0])
        frames[0]->SetSize(width, teamMode ? 274 : height);
    if (frames[1])
        frames[1]->SetSize(width, 244);
    if (frames[2])
        frames[2]->SetSize(width, 60);
}

// ---------------------------------------------------------------- players

int MPStats::FindPlayer(int id) const
{
    for (size_t i = 0; i < players.size(); ++i)
        if (players[i]->id == id)
            return int(i);
    return -1;
}

// When several players share a name, the first in sorted order is found.
int MPStats::FindPlayerByName(String const& name) const
{
    for (size_t i = 0; i < players.size(); ++i)
        if (players[i]->name == name)
            return int(i);
    return -1;
}

// Orders by higher team number, then more frags, more kills, fewer deaths and last the name. Of
// two players in a team with 10 frags each, the one with 8 kills stands before the one with 5.
// Draw numbers its rows in this order, and DrawWinner takes the first player who is not a
// spectator.
void MPStats::Sort()
{
    auto before = [](auto const& a, auto const& b) {
        if (a->team != b->team)
            return a->team > b->team;
        if (a->frags != b->frags)
            return a->frags > b->frags;
        if (a->kills != b->kills)
            return a->kills > b->kills;
        if (a->deaths != b->deaths)
            return a->deaths < b->deaths;
        // strcmp compares the bytes as unsigned values.
        return std::strcmp(C(a->name), C(b->name)) < 0;
    };
    // Most updates move no one (a ping, a ready flag): the order stands as
    // it is, without the sort's buffer.
    if (!std::is_sorted(players.begin(), players.end(), before))
        std::stable_sort(players.begin(), players.end(), before);
}

// Takes a full record for a player, known or new. An unknown id goes to AddPlayer, which stores it
// and calls back here; the id is found that second time, so the calls end there.
void MPStats::Update(MPStatsPlayer const& record)
{
    if (players.empty())
    {
        AddPlayer(record);
        return;
    }
    const int i = FindPlayer(record.id);
    if (i < 0)
    {
        AddPlayer(record);
        return;
    }
    MPStatsPlayer& p = *players[size_t(i)];
    // Must run before the record is copied, as it needs the old frags and team. The score moves by
    // the difference: going from 5 to 7 frags adds 2, and a drop takes away. A record that also
    // changes the player's team leaves both scores alone.
    if (teamMode && record.frags != p.frags && AreTeamsEqual(p.team, record.team))
        teamScore[IsTeamBlue(record.team) ? 0 : 1] += record.frags - p.frags;
    p.name = record.name;
    p.frags = record.frags;
    p.kills = record.kills;
    p.deaths = record.deaths;
    p.ping = record.ping;
    p.packetLoss = record.packetLoss;
    // Without teams everyone is put in team 0, so Sort does not group the players.
    p.team = teamMode ? record.team : 0;
    p.ready = record.ready;
    p.spectator = record.spectator;
    Sort();
}

void MPStats::AddPlayer(MPStatsPlayer const& record)
{
    // The first player on an empty board settles whether teams are used. This has to come before
    // the team is stored below.
    if (players.empty())
        teamMode = IsTeamGame(GameMode());
    auto p = std::make_unique<MPStatsPlayer>();
    p->id = record.id;
    p->name = record.name;
    p->team = teamMode ? record.team : 0;
    p->ready = record.ready;
    p->spectator = record.spectator;
    p->joinTime = Now();
    players.push_back(std::move(p));
    // The scores and network values are not set above; this call fills them in and adds the frags
    // to the team score as a change.
    Update(record);
    Sort();
    // The smaller font starts with the 18th player.
    SetFont("timesbd", players.size() < 18 ? 22 : 18);
}

// The player's frags go into departed, while teamScore is left as it stands. An unknown id changes
// no record.
void MPStats::RemovePlayer(int id)
{
    const int i = FindPlayer(id);
    if (i >= 0)
    {
        // Saturating: frags are whatever a script set, and a team's departed
        // sum must not wrap.
        int& sum = departed[players[size_t(i)]->team == 0 ? 0 : 1];
        const long long total = (long long)sum + players[size_t(i)]->frags;
        // The sum is made in 64 bits and then held to the range of int: 2147483640 plus 10 gives
        // 2147483647.
        sum = int(std::clamp<long long>(total, INT_MIN, INT_MAX));
        players.erase(players.begin() + i);
    }
    Sort();
}

void MPStats::Clear()
{
    players.clear();
    departed[0] = departed[1] = 0;
    teamScore[0] = teamScore[1] = 0;
    for (MenuItemBorder*& f : frames)
    {
        delete f;
        // Set to null because the other methods take a non-null pointer as a live frame, and
        // CreateFrames fills only empty places.
        f = nullptr;
    }
}

void MPStats::SetPlayerGameTime(int id, int seconds)
{
    const int i = FindPlayer(id);
    // Stores the moment the player would have joined: at clock 1000, 90 seconds of play give 910,
    // which Draw shows as 01:30. Working in doubles and truncating keeps a very large value from
    // overflowing.
    if (i >= 0)
        players[size_t(i)]->joinTime = Trunc(double(Now()) - double(seconds));
    Sort();
}

// Returns the join time on the board's clock, not the time played, and 0 for an unknown id.
int MPStats::GetPlayerTime(int id) const
{
    const int i = FindPlayer(id);
    return i >= 0 ? players[size_t(i)]->joinTime : 0;
}

// ---------------------------------------------------------------- the demo chunk

void MPStats::SaveToDemo(GFile* f) const
{
    if (!f)
        return;
    PutU8(f, teamMode);
    PutI32(f, departed[0]);
    PutI32(f, departed[1]);
    PutU8(f, readyColumn);
    PutU8(f, captureMode);
    PutU8(f, livesMode);
    *f << fragLimit << timeLimit << timeLeft << captureLimit << lives;
    PutI32(f, teamScore[0]);
    PutI32(f, teamScore[1]);
    PutI32(f, int32_t(players.size()));
    const int now = Now();
    for (auto const& p : players)
    {
        PutI32(f, p->deaths);
        PutI32(f, p->frags);
        PutI32(f, p->kills);
        *f << p->name;
        PutI32(f, p->id);
        PutI32(f, p->ping);
        PutI32(f, p->packetLoss);
        PutI32(f, p->ready);
        PutI32(f, p->spectator);
        PutI32(f, p->team);
        // The time played is saved instead of the join time, because the clock stands elsewhere at
        // playback. Joined at 380 and saved at 500 writes 120; loaded at clock 40 this gives a
        // join time of -80, again 120 seconds. The 64-bit difference avoids overflow before it is
        // cut to 32 bits.
        PutI32(f, int32_t(uint32_t(int64_t(now) - int64_t(p->joinTime))));
    }
}

// Reads the whole chunk into locals and changes the board only after the last read has succeeded,
// so a short or damaged chunk leaves it as it was.
bool MPStats::LoadFromDemo(GFile* f)
{
    if (!f)
        return false;
    ChunkReader r{f};
    const bool team = r.U8() != 0;
    // Variables in one declaration are initialised from left to right, so dep0 is read first. As
    // arguments of one function call the reads would have no fixed order.
    const int32_t dep0 = r.I32(), dep1 = r.I32();
    const bool ready = r.U8() != 0, capture = r.U8() != 0, livesFlag = r.U8() != 0;
    String texts[5];
    bool given[5] = {};
    for (int i = 0; i < 5; ++i)
        texts[i] = r.Text(&given[i]);
    const int32_t score0 = r.I32(), score1 = r.I32();
    const int32_t count = r.I32();
    // Each player takes at least 44 bytes, so a count of 100 needs 4400 bytes still to come.
    // Testing this first keeps a damaged count from reserving a huge list.
    if (!r.ok || count < 0 || int64_t(count) * MinPlayerRecord > r.Left())
        return false;
    std::vector<std::unique_ptr<MPStatsPlayer>> read;
    read.reserve(size_t(count));
    const int now = Now();
    for (int32_t i = 0; i < count && r.ok; ++i)
    {
        auto p = std::make_unique<MPStatsPlayer>();
        p->deaths = r.I32();
        p->frags = r.I32();
        p->kills = r.I32();
        p->name = r.Text();
        p->id = r.I32();
        p->ping = r.I32();
        p->packetLoss = r.I32();
        p->ready = r.I32();
        p->spectator = r.I32();
        p->team = r.I32();
        p->joinTime = Trunc(double(now) - double(r.I32()));
        read.push_back(std::move(p));
    }
    if (!r.ok)
        return false;

    teamMode = team;
    departed[0] = dep0;
    departed[1] = dep1;
    readyColumn = ready;
    captureMode = capture;
    livesMode = livesFlag;
    String* limits[5] = {&fragLimit, &timeLimit, &timeLeft, &captureLimit, &lives};
    for (int i = 0; i < 5; ++i)
        if (given[i])
            *limits[i] = texts[i];
    teamScore[0] = score0;
    teamScore[1] = score1;
    players = std::move(read);
    // Comes after the flags have been set, since Activate builds and places the frames by them.
    if (!Active)
        Activate(true);
    return true;
}

// ---------------------------------------------------------------- drawing

String MPStats::FormatTime(int e)
{
    const int minutes = int(std::floor(float(e) * 0.016666668f));
    return String::Sprintf("%02d:%02d", minutes, e % 60);
}

void MPStats::Print(int px, int py, char const* text, uint32_t colour)
{
    // Recorded in view pixels whether or not there is a HUD, along with the row being drawn, which
    // is -1 outside DrawRow.
    if (printLog)
        printLog->push_back({px, py, String(text), colour, printRow});
    if (HUD* hud = Hud())
        hud->Print(px, py, text, colour, false, 1.0f, 800, 600);
}

// Draws eight cells as one row; row 0 is the header and player rows count from 1 within their
// table. The upper table serves the first team, or everyone when there are no teams.
void MPStats::DrawRow(int row, int team, String const* cells, uint32_t colour)
{
    HUD* hud = Hud();
    if (!hud)
        return;
    hud->SetFont(C(fontName), fontSize);
    printRow = row;
    const bool blue = IsTeamBlue(team);
    const int th = hud->GetTextHeight();
    float sw, sh;
    HUD::ViewSize(sw, sh);
    const float sx = sw / 1024.0f, sy = sh / 768.0f;
    const bool upper = blue || !teamMode;
    int rowY;
    if (row > 0)
    {
        // The row step is in real pixels of the font, while the table's offset is scaled. In a
        // 768-high view with y at 100 and a text height of 22, row 1 lies at 160 in the upper
        // table and at 386 in the lower.
        rowY = int(float(row * th) + float(y + (upper ? 38 : 264)) * sy);
        Print(int(float(x + 14) * sx), rowY, C(cells[0]), colour);
    }
    else if (upper)
    {
        // The player header is centred in its 225-wide column, while the names under it start at
        // the left.
        rowY = int(float(y + 16) * sy);
        const int w = hud->GetTextWidth(C(cells[0]));
        Print(int((225.0f * sx - float(w)) * 0.5f + float(x) * sx), rowY, C(cells[0]), colour);
    }
    else
    {
        rowY = int(float(y + 264) * sy);
        Print(int(float(x + 14) * sx), rowY, C(cells[0]), colour);
    }
    // The middle cells are centred between their column edges: at scale 1, a text 30 pixels wide
    // in a 90-wide column starts 30 pixels in.
    for (int c = 1; c <= 6; ++c)
    {
        const int left = ColumnEdges[c], right = ColumnEdges[c + 1];
        const int w = hud->GetTextWidth(C(cells[c]));
        int cy = rowY;
        // A two-line header is raised a little, so that both its lines stay near the row.
        if (c == 6 && cells[c].Len() > 0 && std::strchr(C(cells[c]), '\n'))
            cy -= 6;
        Print(int((float(right - left) * sx - float(w)) * 0.5f + float(x + left) * sx), cy, C(cells[c]), colour);
    }
    if (teamMode || readyColumn)
    {
        const int w = hud->GetTextWidth(C(cells[7]));
        // The last cell ignores the row's colour: player rows of the first team get that team's
        // colour, and all other rows, the header among them, get the second one.
        Print(int((120.0f * sx - float(w)) * 0.5f + float(x + 814) * sx), rowY, C(cells[7]),
              blue && row > 0 ? FirstTeamColour : SecondTeamColour);
    }
    printRow = -1;
}

void MPStats::DrawFooter()
{
    HUD* hud = Hud();
    if (!hud || !frames[2])
        return;
    hud->SetFont(C(fontName), fontSize);
    const int th = hud->GetTextHeight();
    float sw, sh;
    HUD::ViewSize(sw, sh);
    const float sx = sw / 1024.0f, sy = sh / 768.0f;
    // Centres the text in a band 70 units high from the footer's top: at scale 1 a text height of
    // 22 starts 24 pixels down.
    const int ty = int((70.0f * sy - float(th)) * 0.5f + float(frames[2]->GetPositionY()) * sy);
    String limit;
    // One limit is shown, and captures come before lives, with the frag limit for the remaining
    // modes.
    if (captureMode)
        limit = String::Sprintf("%s: %s", C(gTexts.captureLimit), C(captureLimit));
    else if (livesMode)
        limit = String::Sprintf("%s: %s", C(gTexts.lmsLives), C(lives));
    else
        limit = String::Sprintf("%s: %s", C(gTexts.fragLimit), C(fragLimit));
    Print(int(sx * (teamMode ? 60.0f : 120.0f)), ty, C(limit), RowColour);
    Print(int(sx * (teamMode ? 240.0f : 320.0f)), ty,
          C(String::Sprintf("%s: %s", C(gTexts.timeLeft), C(timeLeft))), RowColour);
    if (teamMode)
    {
        Print(int(sx * 480.0f), ty, C(String::Sprintf("%s: %d", C(gTexts.firstTeam), teamScore[0])),
              FirstTeamColour);
        char const* mode = GameMode();
        String const& second =
            mode && std::strcmp(mode, "Capture The Artifact") == 0 ? gTexts.artifactTeam : gTexts.secondTeam;
        Print(int(sx * 700.0f), ty, C(String::Sprintf("%s: %d", C(second), teamScore[1])), SecondTeamColour);
    }
}

void MPStats::DrawWinner()
{
    HUD* hud = Hud();
    if (!hud)
        return;
    String name;
    uint32_t colour = 0xD20F0FDC;
    if (captureMode || teamMode)
    {
        if (teamScore[0] > teamScore[1])
            name = gTexts.firstTeam;
        else
        {
            name = captureMode ? gTexts.artifactTeam : gTexts.secondTeam;
            colour = 0xD2DC0F14;
        }
    }
    else if (livesMode)
    {
        name = "";
        // The list is sorted, so the first player who is not a spectator is the best placed. With
        // spectators alone the name stays empty.
        for (auto const& p : players)
            if (!p->spectator)
            {
                name = p->name;
                break;
            }
    }
    else
        return;
    const String text = String::Sprintf("%s %s", C(name), C(gTexts.wins));
    hud->SetFont("timesbd", 26);
    float sw, sh;
    HUD::ViewSize(sw, sh);
    const int w = hud->GetTextWidth(C(text));
    const int left = int(sw) / 2 - w / 2;
    // A dark copy one pixel down and right goes first, as a shadow.
    Print(left + 1, 66, C(text), 0xD20F0F1A);
    Print(left, 65, C(text), colour);
}

void MPStats::Draw()
{
    if (!Active || !Hud())
        return;
    if (OverlayMenuOpen())
        return;
    // Done on every drawing, so the layout follows the flags even if they changed while the board
    // was shown.
    PlaceBySize();
    float sw, sh;
    HUD::ViewSize(sw, sh);
    const float sy = sh / 768.0f;
    // The footer is raised by about five real pixels, turned into virtual units and rounded up: 5
    // units in a 768-high view, 3 in a 1536-high one and 10 in a 384-high one.
    const int placeY[3] = {y, y + 266, int(float(y + 508) - std::ceil(5.0f / sy))};
    for (int i = 0; i < 3; ++i)
        if (frames[i])
        {
            frames[i]->SetPosition(x, placeY[i]);
            // The position has just been changed, so it is worked out again before the frame is
            // drawn.
            frames[i]->CalcPosition();
            frames[i]->Render();
        }
    if (gameOver)
        DrawWinner();

    const String header[8] = {gTexts.player, captureMode ? gTexts.score : gTexts.frags, gTexts.kills,
                              gTexts.deaths, gTexts.ping, gTexts.time, gTexts.packetLoss, gTexts.ready};
    DrawRow(0, 0, header, HeaderColour);

    const int now = Now();
    // Each team counts its own rows because each has its own table; drawn counts the players of a
    // board without teams.
    int drawn = 0, firstTeamRows = 0, secondTeamRows = 0;
    bool skipped = false;
    for (auto const& p : players)
    {
        if (p->spectator)
        {
            skipped = true;
            continue;
        }
        String cells[8];
        cells[0] = p->name;
        cells[1] = String::Sprintf("%d", p->frags);
        cells[2] = String::Sprintf("%d", p->kills);
        cells[3] = String::Sprintf("%d", p->deaths);
        cells[4] = String::Sprintf("%d", p->ping);
        cells[5] = FormatTime(Trunc(double(now) - double(p->joinTime)));
        cells[6] = String::Sprintf("%d%%", p->packetLoss);
        cells[7] = p->ready == 1 ? gTexts.readyCell : p->ready == 2 ? gTexts.brk : String("-");
        int row;
        if (!teamMode)
            row = ++drawn;
        else if (IsTeamBlue(p->team))
            row = ++firstTeamRows;
        else
            row = ++secondTeamRows;
        DrawRow(row, p->team, cells, RowColour);
    }
    if (!teamMode)
    {
        // The dashed row separates players from spectators, so it is drawn only when both are
        // present.
        if (drawn > 0 && skipped)
        {
            String cells[8];
            cells[0] = String('-', 25);
            for (int c = 1; c < 8; ++c)
                cells[c] = "------";
            DrawRow(drawn + 1, 0, cells, RowColour);
        }
        // Leaves the dashed row free: with three players the dashes take row 4 and the first
        // spectator row 5. Spectators are listed only on a board without teams.
        int row = drawn + 2;
        for (auto const& p : players)
        {
            if (!p->spectator)
                continue;
            String cells[8];
            cells[0] = p->name;
            cells[1] = gTexts.specShort;
            cells[4] = String::Sprintf("%d", p->ping);
            for (int c : {2, 3, 5, 6, 7})
                cells[c] = "-";
            DrawRow(row++, 0, cells, RowColour);
        }
    }
    DrawFooter();
}
