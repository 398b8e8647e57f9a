// 1,000 short texts a frame through the HUD's text printer, beside the same
// texts printed by a flat loop that does the printer's work and no more
// (the peer): each draw's glyphs looked up and turned into clip-space quads
// in the ring, then the atlas material set and the draw made, the same
// vertices to the bit. Beside both, the copy floor: the finished quads
// copied into the ring (one lock, copy and draw for each draw the printer
// made: a text with a colour code is drawn in pieces), which leaves out
// making the quads and the material. The device keeps the ring in memory,
// so only the engine side is measured. Run from build/release/Bench: the
// fonts come from ../Data/Fonts.

#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Hud/Fonts/FontManager.h"
#include "Hud/HUD.h"
#include "Hud/Text/TextPrinter.h"
#include "Render/Materials/Material.h"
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
    // Each draw the printer made, as the flat peer makes it: its text's
    // number, its characters, its pen from the text's start and colour.
    struct Piece
    {
        size_t at = 0;
        std::string text;
        int pen = 0;
        uint32_t colour = 0;
    };
    std::vector<Piece> pieces;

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
        // The sample texts' pieces, split as the printer splits them: a
        // code colours the run up to the next space.
        for (size_t i = 0; i < texts.size(); ++i)
        {
            std::string const& t = texts[i];
            if (t.rfind("#2", 0) != 0)
            {
                pieces.push_back({i, t, 0, 0xFFFFFFFFu});
                continue;
            }
            const size_t space = t.find(' ');
            const std::string run = t.substr(2, space - 2);
            pieces.push_back({i, run, 0, hud->GetUseMultiColor() ? ColorCodePalette[2] : 0xFFFFFFFFu});
            pieces.push_back({i, t.substr(space), hud->GetTextWidth(run.c_str()), 0xFFFFFFFFu});
        }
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

// The printer's work written flat: for each draw, its glyphs looked up in
// the atlas and turned into clip-space quads (HUD::ToClip, corner by
// corner), then the atlas material and the draw.
// Each text where the benchmark prints it; with `written`, at (10, 10) as
// the printer's were recorded, each draw's vertices kept there as well.
int FlatPrint(Scene& s, AtlasFont const& font, Material* material, MaterialInput& input,
              std::vector<std::vector<ScreenVertex>>* written = nullptr)
{
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    RenderDevice* device = s.hud->GetDevice();
    const float aw = float(font.AtlasWidth), ah = float(font.AtlasHeight);
    int total = 0;
    for (Scene::Piece const& p : s.pieces)
    {
        int first = 0;
        ScreenVertex* v = s.hud->LockVertices(768, &first);
        const int x = written ? 10 : int(p.at % 40) * 25, y = written ? 10 : int(p.at / 40) * 30;
        const float top = float(y + font.TextHeight - font.LineHeight);
        int pen = x + p.pen, quads = 0;
        for (char ch : p.text)
        {
            float const* g = font.Glyph(uint8_t(ch));
            const float advance = (g[2] - g[0]) * aw;
            if (ch != ' ')
            {
                float l, t, r, b;
                s.hud->ToClip(float(pen), top, l, t);
                s.hud->ToClip(float(pen) + advance, top + (g[3] - g[1]) * ah, r, b);
                auto corner = [&](float x, float y, float u, float tv) {
                    ScreenVertex c;
                    c.pos = Vector(x, y, 0.0f);
                    c.color = p.colour;
                    c.uv = TexCoord(u, tv);
                    return c;
                };
                const ScreenVertex lb = corner(l, b, g[0], g[3]), lt = corner(l, t, g[0], g[1]),
                                   rb = corner(r, b, g[2], g[3]), rt = corner(r, t, g[2], g[1]);
                ScreenVertex* q = v + quads * 6;
                q[0] = lb, q[1] = lt, q[2] = rb, q[3] = rt, q[4] = rb, q[5] = lt;
                ++quads;
            }
            pen += int(advance);
        }
        s.hud->UnlockVertices();
        s.hud->BindRing();
        device->SetVertexShaderConstantF(0, kIdentity, 4);
        input.Textures[0] = font.Atlas;
        material->SetTextures(&input);
        material->SetRenderState();
        device->Draw(PrimitiveTriangleList, first, quads * 2, -1, -1, 0);
        if (written)
            written->emplace_back(v, v + quads * 6);
        total += quads;
    }
    return total;
}

void BM_FlatPrint1000Texts(benchmark::State& state)
{
    Scene& s = TheScene();
    AtlasFont const* font = s.hud ? s.hud->GetFontManager()->Current() : nullptr;
    Material* material = s.hud ? s.hud->GetDefaultShader() : nullptr;
    if (!font || !material)
    {
        state.SkipWithError("no fonts in ../Data/Fonts");
        return;
    }
    MaterialInput input{};
    // It must write what the printer wrote, draw for draw, to the bit.
    std::vector<std::vector<ScreenVertex>> written;
    FlatPrint(s, *font, material, input, &written);
    size_t d = 0;
    for (auto const& text : s.quads)
        for (std::vector<ScreenVertex> const& q : text)
        {
            if (d >= written.size() || written[d].size() != q.size() ||
                std::memcmp(written[d].data(), q.data(), q.size() * sizeof(ScreenVertex)) != 0)
            {
                state.SkipWithError("the flat loop's vertices differ from the printer's");
                return;
            }
            ++d;
        }
    if (d != written.size())
    {
        state.SkipWithError("the flat loop made other draws than the printer's");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(FlatPrint(s, *font, material, input));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(s.texts.size()));
}
BENCHMARK(BM_FlatPrint1000Texts);
} // namespace

// The printer beside its flat peer (same arguments). The copy floor stays
// as its own row: it leaves out making the quads and the material.
GH_BENCH_PEER(BM_HudPrint1000Texts, BM_FlatPrint1000Texts);
