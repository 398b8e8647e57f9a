// One frame of a 60-item menu page (59 labels and a list of 200 rows in its
// frame) through MenuScreen::Render, beside the same texts and quads sent
// straight to HUD::Print and HUD::DrawQuad: the labels where the page put
// them, the list's shown rows, the frame's pieces as quads; its peer does
// that with the layout a page must do every frame (each label's font
// selected and its text measured). The ratio is the page's own cost beyond
// that: the hit test, the drawing passes and the descriptions. Run from build/release/Bench: fonts and pictures come from
// ../Data.

#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Hud/HUD.h"
#include "Menu/KilnMenu.h"
#include "Menu/MenuItemBorder.h"
#include "Menu/MenuItemList.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "System/VyxSystem.h"
#include "HudRingDevice.h"

namespace
{
using bench::RingDevice;

struct Text
{
    int x, y;
    std::string text;
    int layoutX = 0, layoutY = 0; // a label's place in 1024 x 768 menu units
};

struct Page
{
    RingDevice device;
    HUD* hud = nullptr;
    KilnMenu* menu = nullptr;
    std::vector<Text> texts;   // what the page prints, for the peer
    Texture* piece = nullptr;  // a frame picture for the peer's quads
    int quads = 0;

    Page()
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
        menu = g->menu;
        MenuScreen& screen = menu->screen;
        for (int i = 0; i < 59; ++i)
        {
            const std::string name = "Item" + std::to_string(i);
            MenuItem* item = screen.AddTextButton(name.c_str(), ("Option " + std::to_string(i)).c_str(), "");
            item->SetBigFont("arial", 20);
            item->SetColors(0xFFD2BE8C, 0xFF606060, 0xFFFFFF00, 0xFFFFFFFF);
            item->SetPosition(40 + (i % 3) * 320, 40 + (i / 3) * 34);
        }
        auto* list = static_cast<MenuItemList*>(screen.AddList("Rows", true));
        list->SetBigFont("arial", 16);
        list->SetMaxHeight(200);
        for (int i = 0; i < 200; ++i)
            list->AddItem(("Row " + std::to_string(i)).c_str(), nullptr);
        list->SetPosition(600, 520);
        screen.Render();
        for (int i = 0; i < 59; ++i)
        {
            MenuItem* item = screen.Item(i);
            texts.push_back({item->GetScreenX(), item->GetScreenY(), item->GetText().AsChar(), item->GetPositionX(),
                             item->GetPositionY()});
        }
        hud->SetFont("arial", "", 16);
        const int th = hud->GetTextHeight();
        texts.push_back({list->GetScreenX(), list->GetScreenY(), "Row 0"});
        for (int j = 0; j + 1 < list->GetRowsThatFit(); ++j)
            texts.push_back({list->GetScreenX(), list->GetScreenY() + (1 + j) * th, list->GetItem(j + 1)->text.AsChar()});
        piece = list->GetBorder()->GetPiece(MenuItemBorder::Stripes);
        // The frame: stripes, four edges, four corners, header and the
        // scroller's four pieces.
        quads = 14;
    }
    ~Page()
    {
        if (GEngine && GEngine->graphics)
        {
            GEngine->graphics->menu->Clear();
            GEngine->graphics->hud->Destroy();
            GEngine->graphics->device = nullptr;
            delete GEngine->graphics;
            GEngine->graphics = nullptr;
        }
        delete GEngine;
        GEngine = nullptr;
    }
};

Page& ThePage()
{
    static Page page;
    return page;
}

void BM_MenuScreenRender60Items(benchmark::State& state)
{
    Page& p = ThePage();
    if (!p.hud)
    {
        state.SkipWithError("no fonts in ../Data/Fonts");
        return;
    }
    for (auto _ : state)
        p.menu->screen.Render();
    state.SetItemsProcessed(int64_t(state.iterations()) * 60);
}
BENCHMARK(BM_MenuScreenRender60Items);

void BM_HudPrintAndQuadsOfThePage(benchmark::State& state)
{
    Page& p = ThePage();
    if (!p.hud)
    {
        state.SkipWithError("no fonts in ../Data/Fonts");
        return;
    }
    for (auto _ : state)
    {
        p.hud->SetFont("arial", "", 20);
        for (size_t i = 0; i < 59; ++i)
            p.hud->Print(p.texts[i].x, p.texts[i].y, p.texts[i].text.c_str(), 0xFFD2BE8C, false, 1.0f, 800, 600);
        p.hud->SetFont("arial", "", 16);
        for (size_t i = 59; i < p.texts.size(); ++i)
            p.hud->Print(p.texts[i].x, p.texts[i].y, p.texts[i].text.c_str(), 0xFFD2BE8C, false, 1.0f, 800, 600);
        for (int q = 0; q < p.quads; ++q)
            p.hud->DrawQuad(p.piece, 600, 520, 300, 240, 0xFFFFFFFF, 0, 0, 1, 1);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 60);
}
BENCHMARK(BM_HudPrintAndQuadsOfThePage);
// The page lays its items out every frame: each item's font is selected
// and its text measured before anything is drawn, and each item selects
// its font again to draw, as items may each have their own. The same work
// straight through the HUD: for each label its font selected, its width
// and height measured and its place scaled from the 1024 x 768 layout;
// then for each label its font selected and the label printed, the list's
// shown rows in their font and the frame's quads. Printing the texts alone
// (BM_HudPrintAndQuadsOfThePage) stays as a row of its own: it leaves out
// the layout a page must do each frame.
void LayoutAndPrint(Page& p, std::vector<int>& placed)
{
    const float sx = float(ScreenVertex::FX) / 1024.0f, sy = float(ScreenVertex::FY) / 768.0f;
    for (size_t i = 0; i < 59; ++i)
    {
        Text const& t = p.texts[i];
        p.hud->SetFont("arial", "", 20);
        placed[4 * i] = int(float(t.layoutX) * sx);
        placed[4 * i + 1] = int(float(t.layoutY) * sy);
        placed[4 * i + 2] = p.hud->GetTextWidth(t.text.c_str());
        placed[4 * i + 3] = p.hud->GetTextHeight(t.text.c_str());
    }
    benchmark::DoNotOptimize(placed.data());
    for (size_t i = 0; i < 59; ++i)
    {
        p.hud->SetFont("arial", "", 20);
        p.hud->Print(placed[4 * i], placed[4 * i + 1], p.texts[i].text.c_str(), 0xFFD2BE8C, false, 1.0f, 800, 600);
    }
    p.hud->SetFont("arial", "", 16);
    for (size_t i = 59; i < p.texts.size(); ++i)
        p.hud->Print(p.texts[i].x, p.texts[i].y, p.texts[i].text.c_str(), 0xFFD2BE8C, false, 1.0f, 800, 600);
    for (int q = 0; q < p.quads; ++q)
        p.hud->DrawQuad(p.piece, 600, 520, 300, 240, 0xFFFFFFFF, 0, 0, 1, 1);
}

void BM_HudLayoutAndPrintOfThePage(benchmark::State& state)
{
    Page& p = ThePage();
    if (!p.hud)
    {
        state.SkipWithError("no fonts in ../Data/Fonts");
        return;
    }
    std::vector<int> placed(59 * 4);
    for (auto _ : state)
        LayoutAndPrint(p, placed);
    state.SetItemsProcessed(int64_t(state.iterations()) * 60);
}
BENCHMARK(BM_HudLayoutAndPrintOfThePage);

// The page's frame and its peer's in turn, each iteration (the steadiest
// figure on a busy machine: both see the same moment's load).
void BM_MenuScreenOverLayoutPeer(benchmark::State& state)
{
    Page& p = ThePage();
    if (!p.hud)
    {
        state.SkipWithError("no fonts in ../Data/Fonts");
        return;
    }
    std::vector<int> placed(59 * 4);
    bench::TimeEngineOverPeer(
        state, [&] { LayoutAndPrint(p, placed); }, [&] { p.menu->screen.Render(); });
}
BENCHMARK(BM_MenuScreenOverLayoutPeer);
} // namespace

GH_BENCH_PEER(BM_MenuScreenRender60Items, BM_HudLayoutAndPrintOfThePage);
