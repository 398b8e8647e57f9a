// 1,000 short texts a frame through the HUD's text printer, beside the same
// glyph quads written straight into the HUD's vertex ring (one lock, copy
// and draw for each draw the printer made: a text with a colour code is
// drawn in pieces). The ratio of the two is the printer's own cost: glyph
// lookups, colour codes, clip-space conversion and material setup. The
// device keeps the ring in memory, so only the engine side is measured.
// Run from build/release/Bench: the fonts come from ../Data/Fonts.

#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Hud/HUD.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "System/VyxSystem.h"
#include "HudRingDevice.h"

namespace
{
using bench::RingDevice;

struct Scene
{
    RingDevice device;
    HUD* hud = nullptr;
    std::vector<std::string> texts;
    // What the printer wrote for each text, a list of vertices for each of
    // its draws.
    std::vector<std::vector<std::vector<ScreenVertex>>> quads;

    Scene()
    {
        GEngine = new VyxSystem;
        GraphicsDevice* g = new GraphicsDevice;
        g->device = &device;
        g->DeviceType = 2;
        GEngine->graphics = g;
        g->materials = new MaterialSystem;
        g->materials->Init();
        ScreenVertex::FX = 1024;
        ScreenVertex::FY = 768;
        hud = g->hud->Init() ? g->hud : nullptr;
        if (!hud)
            return;
        hud->SetFont("arial", 16);
        for (int i = 0; i < 1000; ++i)
            texts.push_back(i % 3 == 0 ? "#2Score " + std::to_string(i * 37) : "Player " + std::to_string(i));
        std::vector<std::pair<int, int>> draws;
        device.draws = &draws;
        for (std::string const& t : texts)
        {
            draws.clear();
            hud->Print(10, 10, t.c_str(), 0xFFFFFFFF);
            std::vector<std::vector<ScreenVertex>>& pieces = quads.emplace_back();
            for (auto const& [start, primitives] : draws)
                pieces.emplace_back(device.ring.begin() + start, device.ring.begin() + start + primitives * 3);
        }
        device.draws = nullptr;
    }
    ~Scene()
    {
        if (GEngine && GEngine->graphics)
        {
            GEngine->graphics->hud->Destroy();
            GEngine->graphics->device = nullptr;
            delete GEngine->graphics;
            GEngine->graphics = nullptr;
        }
        delete GEngine;
        GEngine = nullptr;
    }
};

Scene& TheScene()
{
    static Scene scene;
    return scene;
}

void BM_HudPrint1000Texts(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.hud)
    {
        state.SkipWithError("no fonts in ../Data/Fonts");
        return;
    }
    for (auto _ : state)
        for (size_t i = 0; i < s.texts.size(); ++i)
            s.hud->Print(int(i % 40) * 25, int(i / 40) * 30, s.texts[i].c_str(), 0xFFFFFFFF);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.texts.size()));
}
BENCHMARK(BM_HudPrint1000Texts);

void BM_RingCopy1000Texts(benchmark::State& state)
{
    Scene& s = TheScene();
    if (!s.hud)
    {
        state.SkipWithError("no fonts in ../Data/Fonts");
        return;
    }
    RenderDevice* device = s.hud->GetDevice();
    for (auto _ : state)
        for (size_t i = 0; i < s.quads.size(); ++i)
            for (std::vector<ScreenVertex> const& q : s.quads[i])
            {
                int first = 0;
                ScreenVertex* v = s.hud->LockVertices(768, &first);
                std::memcpy(v, q.data(), q.size() * sizeof(ScreenVertex));
                s.hud->UnlockVertices();
                s.hud->BindRing();
                device->Draw(PrimitiveTriangleList, first, int(q.size() / 3), -1, -1, 0);
            }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.quads.size()));
}
BENCHMARK(BM_RingCopy1000Texts);
} // namespace

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(BM_HudPrint1000Texts, BM_RingCopy1000Texts);
