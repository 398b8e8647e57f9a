#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Text/String.h"

class GFile;
class MenuItemBorder;

// One listed player of the scoreboard. The id is the key of every lookup.
struct MPStatsPlayer
{
    int32_t id = 0;
    String name;
    int32_t frags = 0, kills = 0, deaths = 0, ping = 0;
    int32_t joinTime = 0; // whole engine-clock seconds at which it was added
    int32_t packetLoss = 0;
    int32_t team = 0;     // forced to 0 outside team mode
    int32_t ready = 0;    // 1 ready ("OK"), 2 on a break, else "-"
    int32_t spectator = 0;
};

// The multiplayer statistics table: players in ranking order, two team
// scores, the match limits as the scripts format them and the game-mode
// flags that pick its columns. Drawn in one to three framed boxes of the
// 1024 x 768 virtual screen when the scripts call Draw (from the frame hook
// "Hud._mpStatsDrawFunc()" while the table is shown).
//
// Demo chunk (each recorded step where the table is shown), little-endian,
// no header or length of its own:
//   u8 team mode, i32 departed frags (team 0), i32 departed frags (others),
//   u8 ready column, u8 capture mode, u8 lives mode,
//   five texts (frag limit, time limit, time left, capture limit, lives),
//   each i32 n (bytes with the terminating zero) then n bytes,
//   i32 first team score, i32 second team score, i32 player count P, then P
//   records: i32 deaths, frags, kills, text name, i32 id, ping, packet loss,
//   ready, spectator, team, elapsed seconds.
class MPStats
{
public:
    // Column edges: name column and columns 1 to 6; column 6 ends at 814,
    // column 7 spans 814 to 934.
    static constexpr int ColumnEdges[9] = {0, 225, 330, 420, 510, 600, 690, 814, 934};
    static constexpr uint32_t RowColour = 0xFFFFBA7A;
    static constexpr uint32_t HeaderColour = 0xFFFF0000;
    static constexpr uint32_t FirstTeamColour = 0xFF4646FF;
    static constexpr uint32_t SecondTeamColour = 0xFFFF0000;

    MPStats();
    virtual ~MPStats();
    MPStats(MPStats const&) = delete;
    MPStats& operator=(MPStats const&) = delete;

    virtual void Activate(bool show);
    void Draw();

    void Update(MPStatsPlayer const& record);
    void RemovePlayer(int id);
    void Clear();
    void SetPlayerGameTime(int id, int seconds);
    int GetPlayerTime(int id) const;
    int FindPlayer(int id) const;
    int FindPlayerByName(String const& name) const;

    void SetFont(String const& name, int size);
    void SetPosition(int x, int y);
    void SetSize(int width, int height);
    void SetFragLimit(String const& s) { fragLimit = s; }
    void SetTimeLimit(String const& s) { timeLimit = s; }
    void SetTimeLeft(String const& s) { timeLeft = s; }
    void SetCaptureLimit(String const& s) { captureLimit = s; }
    void SetLMSLives(String const& s) { lives = s; }
    void GetTeamsScore(int& first, int& second) const
    {
        first = teamScore[0];
        second = teamScore[1];
    }
    void SetTeamsScore(int first, int second)
    {
        teamScore[0] = first;
        teamScore[1] = second;
    }

    void SaveToDemo(GFile* f) const;
    // Reads one chunk. The whole chunk is read into a scratch table first:
    // a count that points past the bytes left (or a short read) leaves the
    // table as it was and returns false.
    bool LoadFromDemo(GFile* f);

    // Makes the table the one the demo recorder writes into each step (and
    // reads back and shows on playback); Disconnect lets go of it when it is
    // still that one.
    static void ConnectDemo(MPStats* stats);
    static void DisconnectDemo(MPStats* stats);

    // The scripts' team tests ("IsTeamBlue", "AreTeamsEqual"); false when
    // the function is not defined or answers no true bool.
    static bool IsTeamBlue(int team);
    static bool AreTeamsEqual(int a, int b);
    // Reads the display texts from TXT (empty where an entry is missing).
    static void LoadTexts();

    // The cells of a player row, columns 1 to 6 (time from the elapsed
    // seconds).
    static String FormatTime(int elapsed);

    // For tests and the library.
    int PlayerCount() const { return int(players.size()); }
    MPStatsPlayer const& Player(int i) const { return *players[size_t(i)]; }
    String const& FontName() const { return fontName; }
    int FontSize() const { return fontSize; }
    int X() const { return x; }
    int Y() const { return y; }
    int Width() const { return width; }
    int Height() const { return height; }
    bool TeamMode() const { return teamMode; }
    bool ReadyColumn() const { return readyColumn; }
    bool CaptureMode() const { return captureMode; }
    bool LivesMode() const { return livesMode; }
    bool GameOver() const { return gameOver; }
    int DepartedFrags(int side) const { return departed[side]; }
    String const& Limit(int i) const;
    MenuItemBorder* Frame(int i) const { return frames[i]; }

    // One drawn text, for tests: what Draw printed last, in order.
    struct PrintedCell
    {
        int x, y;
        String text;
        uint32_t colour;
        int row; // the table row (0 the header), -1 for the footer and banner
    };
    // The engine clock in seconds; tests may replace it.
    static double (*Clock)();

    // Set by tests: every text Draw prints is also appended here.
    std::vector<PrintedCell>* printLog = nullptr;

    bool Active = false; // the table is shown

private:
    void AddPlayer(MPStatsPlayer const& record);
    void Sort();
    void ReadMode();
    void PlaceBySize();
    void CreateFrames();
    void DrawRow(int row, int team, String const* cells, uint32_t colour);
    void DrawFooter();
    void DrawWinner();
    void Print(int px, int py, char const* text, uint32_t colour);
    static int Now();
    int printRow = -1;

    String fontName = "arial";
    int fontSize = 30;
    int x = 0, y = 0, width = 0, height = 0;
    bool teamMode = false;
    int32_t departed[2] = {0, 0};
    bool readyColumn = false, captureMode = false, livesMode = false, gameOver = false;
    String fragLimit = "0", timeLimit = "0", timeLeft = "0", captureLimit = "0", lives = "0";
    std::vector<std::unique_ptr<MPStatsPlayer>> players;
    int32_t teamScore[2] = {0, 0};
    MenuItemBorder* frames[3] = {nullptr, nullptr, nullptr};
};
