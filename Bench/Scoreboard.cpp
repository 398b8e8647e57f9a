// The scoreboard's frame: 32 players updated (MPStats::Update, ranked each
// time) and the table drawn (three frames, a header, 32 rows of eight cells
// and the footer), beside the same cells formatted and printed straight
// through HUD::Print with the same three frames drawn. The ratio of the two
// is the table's own cost: ranking, team tests in the scripts, the row and
// column arithmetic. Run from build/release/Bench: the fonts and frame
// pictures come from ../Data.

#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Hud/HUD.h"
#include "Hud/Overlays/MPStats.h"
#include "Menu/MenuItemBorder.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "Tests/Support/NullRenderDevice.h"

namespace
{
// Times a 32-player scoreboard frame against the same cells printed by hand, without a GPU: the
// device hands out plain memory for textures and vertices, and a draw only touches one vertex. A
// single scene, built on first use and shared by the three benchmarks, sets up the global engine,
// scripts and screen size, then the players and border frames. Each iteration hands it to the
// scoreboard path, the cell-printing path or both. A null HUD marks a failed start and must be
// checked before either path runs. Both paths raise the players' pings, so that state carries over
// between benchmarks.
struct RingDevice : NullRenderDevice
{
    std::vector<ScreenVertex> ring = std::vector<ScreenVertex>(HUD::RingVertices);
    // Starts with one empty buffer, so slot 0 is taken and the first texture created gets DeviceId
    // 1.
    std::vector<std::vector<uint8_t>> textures{1};

    void CreateTexture(Texture* t) override
    {
        t->DeviceId = int(textures.size());
        // Four bytes a texel: a 256 x 128 texture takes 131072 bytes. A side of zero or less
        // counts as 4, so the buffer is never empty.
        textures.emplace_back(size_t(t->Width > 0 ? t->Width : 4) * size_t(t->Height > 0 ? t->Height : 4) * 4);
    }
    void* LockTexture(Texture* t, int* pitch) override
    {
        *pitch = t->Width * 4;
        return textures[size_t(t->DeviceId)].data();
    }
    StreamId CreateStream(void const*, VertexFormat, int, int) override { return 1; }
    // The offset counts vertices, not bytes, and all streams share the one ring, so the caller
    // must keep its range within HUD::RingVertices.
    void* LockStream(StreamId, int first, int) override { return ring.data() + first; }
    void Draw(int, int start, int, int, int, int) override { benchmark::DoNotOptimize(ring[size_t(start)]); }
};

struct Scene
{
    RingDevice device;
    HUD* hud = nullptr;
    std::vector<MPStatsPlayer> players;
    MenuItemBorder* frames[3] = {};

    Scene()
    {
        GScript.Init();
        GScript.DoString("MPCfg = { GameMode = 'Duel' } function IsTeamBlue(t) return t == 1 end "
                         "function AreTeamsEqual(a, b) return a == b end "
                         "TXT = { MPStats = { Player = 'Player', Frags = 'Frags', Kills = 'Kills', Deaths = 'Deaths', "
                         "Ping = 'Ping', Time = 'Time', PacketLoss = 'Loss', Ready = 'Ready', FragLimit = 'Frags', "
                         "TimeLeft = 'Left' } }");
        GEngine = new VyxSystem;
        GraphicsDevice* g = new GraphicsDevice;
        g->device = &device;
        g->DeviceType = 2;
        GEngine->graphics = g;
        g->materials = new MaterialSystem;
        g->materials->Init();
        ScreenVertex::FX = 1024;
        ScreenVertex::FY = 768;
        // A failed Init leaves hud null and ends the setup early, with no players and null frames,
        // which the destructor can still delete.
        hud = g->hud->Init() ? g->hud : nullptr;
        if (!hud)
            return;
        MPStats::LoadTexts();
        for (int i = 0; i < 32; ++i)
        {
            MPStatsPlayer p;
            p.id = i + 1;
            p.name = String::Sprintf("Player %d", i + 1).AsChar();
            // 7 and 23 share no factor, so the first 23 players get distinct frags in mixed order
            // (0, 7, 14, 21, 5, ...) and the last nine repeat them, which gives the ranking ties.
            p.frags = (i * 7) % 23;
            p.kills = (i * 5) % 17;
            p.deaths = (i * 3) % 11;
            p.ping = 20 + i;
            p.packetLoss = i % 4;
            p.ready = 1;
            players.push_back(p);
        }
        hud->mpStats.Activate(true);
        for (int i = 0; i < 3; ++i)
        {
            frames[i] = new MenuItemBorder;
            frames[i]->SetSize(924, i == 0 ? 508 : i == 1 ? 244 : 60);
            frames[i]->SetColumnsCount(8);
        }
    }
    ~Scene()
    {
        for (MenuItemBorder* f : frames)
            delete f;
        if (GEngine && GEngine->graphics)
        {
            GEngine->graphics->hud->Destroy();
            // The device is a member of this scene, not a heap object, so it is detached before
            // graphics is deleted. The HUD is destroyed first, while the device is still attached.
            GEngine->graphics->device = nullptr;
            delete GEngine->graphics;
            GEngine->graphics = nullptr;
        }
        delete GEngine;
        GEngine = nullptr;
        GScript.Release();
    }
};

Scene& TheScene()
{
    // Built at the first call, which each benchmark makes ahead of its timed loop, so the setup is
    // not measured.
    static Scene scene;
    return scene;
}

// The scoreboard's frame: the 32 updates and the table drawn.
void UpdateAndDraw(Scene& s)
{
    MPStats& stats = s.hud->mpStats;
    for (MPStatsPlayer& p : s.players)
    {
        // Changes the data each frame, so no update repeats the previous one; the peer does the
        // same.
        ++p.ping;
        stats.Update(p);
    }
    stats.Draw();
}

// The peer's frame: the same cells formatted and printed.
void PrintCells(Scene& s)
{
    HUD* hud = s.hud;
    static constexpr int edges[9] = {0, 225, 330, 420, 510, 600, 690, 814, 934};
    char cells[8][64];
    for (int i = 0; i < 3; ++i)
    {
        s.frames[i]->SetPosition(40, 100 + (i == 1 ? 266 : i == 2 ? 503 : 0));
        s.frames[i]->CalcPosition();
        s.frames[i]->Render();
    }
    hud->SetFont("timesbd", 18);
    // Measured after SetFont, since the height belongs to the font in use.
    const int th = hud->GetTextHeight();
    for (size_t r = 0; r < s.players.size(); ++r)
    {
        MPStatsPlayer& p = s.players[r];
        ++p.ping;
        std::snprintf(cells[0], sizeof cells[0], "%s", p.name.AsChar());
        std::snprintf(cells[1], sizeof cells[1], "%d", p.frags);
        std::snprintf(cells[2], sizeof cells[2], "%d", p.kills);
        std::snprintf(cells[3], sizeof cells[3], "%d", p.deaths);
        std::snprintf(cells[4], sizeof cells[4], "%d", p.ping);
        std::snprintf(cells[5], sizeof cells[5], "%02d:%02d", 1, 5);
        std::snprintf(cells[6], sizeof cells[6], "%d%%", p.packetLoss);
        std::snprintf(cells[7], sizeof cells[7], "OK");
        // With a text height of 18 the first row lands at 156 and the last at 714.
        const int y = int(r + 1) * th + 138;
        hud->Print(54, y, cells[0], 0xFFFFBA7A, false, 1.0f, 800, 600);
        for (int c = 1; c < 8; ++c)
        {
            const int w = hud->GetTextWidth(cells[c]);
            // Centres the text in its column, 40 being the table's left edge: column 1 spans 225
            // to 330, so text 35 wide starts at (105 - 35) / 2 + 265 = 300.
            hud->Print(int((float(edges[c + 1] - edges[c]) - float(w)) * 0.5f + float(40 + edges[c])), y,
                       cells[c], 0xFFFFBA7A, false, 1.0f, 800, 600);
        }
    }
}

void BM_ScoreboardUpdate32AndDraw(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.hud)
    {
        state.SkipWithError("no fonts in ../Data/Fonts");
        return;
    }
    for (auto _ : state)
        UpdateAndDraw(s);
    // Counts players, not frames: 100 iterations report 3200 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * 32);
}
BENCHMARK(BM_ScoreboardUpdate32AndDraw);

void BM_PrintCells32(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.hud)
    {
        state.SkipWithError("no fonts in ../Data/Fonts");
        return;
    }
    for (auto _ : state)
        PrintCells(s);
    state.SetItemsProcessed(int64_t(state.iterations()) * 32);
}
BENCHMARK(BM_PrintCells32);

// The scoreboard's frame and its peer's in turn, each iteration (the
// steadiest figure on a busy machine: both see the same moment's load).
void BM_ScoreboardOverPrintCells(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.hud)
    {
        state.SkipWithError("no fonts in ../Data/Fonts");
        return;
    }
    // The peer's callback goes first and the engine's second; swapping them would turn the ratio
    // upside down.
    bench::TimeEngineOverPeer(
        state, [&] { PrintCells(s); }, [&] { UpdateAndDraw(s); });
}
BENCHMARK(BM_ScoreboardOverPrintCells);
} // namespace

GH_BENCH_PEER(BM_ScoreboardUpdate32AndDraw, BM_PrintCells32);
