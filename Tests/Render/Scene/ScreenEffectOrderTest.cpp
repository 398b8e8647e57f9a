// The order of the screen effects: the view's RenderPP over the staged
// materials on a device that records, for every draw, which effect's pixel
// program is bound. Each effect is named by the first pass that only it
// draws; blurs and copies it shares with others are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../Materials/MaterialTestSupport.h"
#include "Input/InputSystem.h"
#include "Platform/Files/PlatformFiles.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Deferred/PostProcess.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/View.h"

namespace
{
// The passes that name the effects, in no particular order.
const std::set<std::string> kNamed = {"mblur7",      "coc_fx",       "coc_ws_fx",        "dof_fx_nopoisson_coc",
                                      "radial_blur", "hit_fx",     "filmgrain_fx",     "chsat_fx",
                                      "sepia",       "vignette",     "bright_pass_glow", "colorize_fx"};

struct OrderDevice : MaterialDevice
{
    std::map<std::string, std::string> techniqueOf; // pixel code -> technique
    std::map<ShaderId, std::string> pixelNames;
    std::vector<std::string> bound;
    bool recording = false;
    int draws = 0;

    RenderEffect* CreateEffect(int kind, void const* text, int size) override
    {
        auto* e = static_cast<RecordingEffect*>(MaterialDevice::CreateEffect(kind, text, size));
        if (e)
            for (EffectSourceTechnique const& t : e->source.Techniques)
                for (auto const& p : t.Passes)
                    if (p.HasPixel)
                        techniqueOf.emplace(p.PixelCode, t.Name);
        return e;
    }
    ShaderId CreateShader(int kind, char const* code, int const* formats, int count, char const* name) override
    {
        const ShaderId id = MaterialDevice::CreateShader(kind, code, formats, count, name);
        if (kind == ShaderKindPixel && code && id >= 0 && !pixelNames.count(id))
        {
            auto found = techniqueOf.find(code);
            pixelNames[id] = found != techniqueOf.end() ? found->second : std::string("(shader file)");
        }
        return id;
    }
    int32_t SetShader(ShaderId id, int kind) override
    {
        if (recording && kind == ShaderKindPixel && id >= 0)
            current = pixelNames[id];
        return 0;
    }
    int32_t SetPixelShaderConstantF(int first, float const* data, int count) override
    {
        if (first <= 0 && first + count > 0)
            pc0 = data[-first * 4];
        return 0;
    }
    int32_t SetVertexShaderConstantF(int first, float const* data, int count) override
    {
        for (int i = 0; i < count; ++i)
            if (first + i == 11)
                vc11 = Vector(data[4 * i], data[4 * i + 1], data[4 * i + 2]);
        return MaterialDevice::SetVertexShaderConstantF(first, data, count);
    }
    void SetStreams(StreamId const* ids, int count, StreamId, int) override
    {
        boundStride = count > 0 && ids[0] >= 0 && size_t(ids[0]) < strides.size() ? strides[size_t(ids[0])] : 0;
    }
    void Draw(int, int, int, int, int, int) override
    {
        if (!recording)
            return;
        ++draws;
        every.push_back(current);
        pc0AtDraw.push_back(pc0);
        vc11AtDraw.push_back(vc11);
        strideAtDraw.push_back(boundStride);
        if (kNamed.count(current) && (bound.empty() || bound.back() != current))
            bound.push_back(current);
        last = current;
    }
    // Streams the primitives can fill.
    StreamId CreateStream(void const*, VertexFormat, int count, int stride) override
    {
        streams.emplace_back(size_t(count) * size_t(stride));
        strides.push_back(stride);
        return StreamId(streams.size() - 1);
    }
    void* LockStream(StreamId id, int first, int) override
    {
        if (id < 0 || size_t(id) >= streams.size())
            return nullptr;
        return streams[size_t(id)].data() + size_t(first) * size_t(strides[size_t(id)]);
    }
    std::vector<std::vector<uint8_t>> streams;
    std::vector<int> strides;
    void GetBackBufferSize(int* w, int* h) override
    {
        *w = 800;
        *h = 600;
    }
    std::string current, last;
    std::vector<std::string> every; // the pixel program of every draw
    std::vector<float> pc0AtDraw;   // PS c0.x at every draw
    float pc0 = 0.0f;
    std::vector<Vector> vc11AtDraw; // VS c11 (the first blur tap) at every draw
    std::vector<int> strideAtDraw;  // the vertex size of the stream drawn
    Vector vc11{0, 0, 0};
    int boundStride = 0;
};

// A mouse that moves, so that motion blur draws.
struct MovingMouse : InputSystem
{
    void Tick() override {}
    void LockMouse(bool) override {}
    bool IsMouseLocked() override { return false; }
    void SetUseDInput(bool) override {}
    bool GetUseDInput() override { return false; }
    Vector GetMouseDelta() override { return Vector(10, 0, 0); }
};

class ScreenEffectOrder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = std::filesystem::current_path();
        std::filesystem::current_path(GH_TEST_BINARY_DIR "/Bin");
        PlatformFlushListingCache();
        ASSERT_TRUE(GScript.Init());
        GScript.DoString("Cfg = {}");
        GEngine = &engine;
        engine.graphics = &graphics;
        engine.input = &mouse;
        graphics.device = &device;
        graphics.materials = new MaterialSystem;
        ASSERT_EQ(1, graphics.materials->Init());
        RenderPrimitives::Create();
        graphics.deferred = new DeferredRender;
        ASSERT_EQ(1, graphics.deferred->Init());
        view = new View;
        view->Init();
        graphics.AddView(view);
        graphics.SetViewAsActive(view);
        view->MainViewport.Width = view->MainViewport.FullWidth = 800;
        view->MainViewport.Height = view->MainViewport.FullHeight = 600;
        Texture* white = graphics.materials->GetBuiltinTexture(MaterialSystem::BuiltinWhite);
        ScreenEffects& e = view->effects;
        e.sepiaTexture = e.boxTexture = e.colorizeTexture = white;
        e.radialCentre = Vector(0, 0, 10);
    }
    void TearDown() override
    {
        delete view;
        delete graphics.deferred;
        graphics.deferred = nullptr;
        RenderPrimitives::Destroy();
        delete graphics.materials;
        graphics.materials = nullptr;
        graphics.device = nullptr;
        engine.graphics = nullptr;
        engine.input = nullptr;
        GEngine = nullptr;
        GScript.Release();
        std::filesystem::current_path(saved);
        PlatformFlushListingCache();
    }

    std::vector<std::string> Run(uint32_t switches)
    {
        graphics.RenderSwitches = switches;
        device.bound.clear();
        device.last.clear();
        device.recording = true;
        view->worldDrawn = true;
        view->RenderPP(0.0f);
        device.recording = false;
        return device.bound;
    }

    std::filesystem::path saved;
    OrderDevice device;
    VyxSystem engine;
    GraphicsDevice graphics;
    MovingMouse mouse;
    View* view = nullptr;
};

using G = GraphicsDevice;
using Names = std::vector<std::string>;

TEST_F(ScreenEffectOrder, TheEffectsRunInTheirFixedOrderWhateverIsSwitchedOn)
{
    const uint32_t all = G::SwitchMotionBlur | G::SwitchRadialBlur | G::SwitchBoxBlur | G::SwitchColorize |
                         G::SwitchFilmGrain | G::SwitchSaturation | G::SwitchGlow | G::SwitchSimpleDOF |
                         G::SwitchSepia | G::SwitchVignette;
    struct Case
    {
        char const* name;
        uint32_t switches;
        bool stack; // one depth-of-field entry
        Names want;
    };
    const Case cases[] = {
        {"everything",
         all,
         true,
         {"mblur7", "coc_fx", "dof_fx_nopoisson_coc", "radial_blur", "hit_fx", "filmgrain_fx", "chsat_fx", "sepia",
          "vignette", "bright_pass_glow", "colorize_fx"}},
        {"the weapon's clamp takes the depth of field", G::SwitchWeaponDOF | G::SwitchSepia, true,
         {"coc_ws_fx", "sepia"}},
        {"glow before colorize, after vignette", G::SwitchColorize | G::SwitchGlow | G::SwitchVignette, false,
         {"vignette", "bright_pass_glow", "colorize_fx"}},
        {"film grain before saturation", G::SwitchSaturation | G::SwitchFilmGrain, false,
         {"filmgrain_fx", "chsat_fx"}},
        {"the stack alone", 0, true, {"coc_fx"}},
        {"nothing", 0, false, {}},
        {"super-fast mode draws none of them", all | G::SwitchSuperFast, true, {}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        view->effects.dof.Clear();
        if (c.stack)
            view->effects.dof.Add(0, 10, 2, 5, 20, 1, 1, 0, 0, 0);
        EXPECT_EQ(c.want, Run(c.switches));
        // The frame is presented last, through no effect's pass.
        EXPECT_GT(device.draws, 0);
        EXPECT_EQ(0u, kNamed.count(device.last)) << device.last;
    }
}

// The final pass: with bloom the frame's luminance is measured, adapted and
// tone-mapped with the bright pass of the adapted frame, and only an
// anti-aliasing level of 1 or more adds the edge pass (toon or
// anti-aliasing, its edge value from the level's row, 3 x 50 past level 8);
// without bloom the toon flag alone brings the edge pass, at the level-1
// value.
TEST_F(ScreenEffectOrder, TheFinalPassWithAndWithoutBloomAndItsEdgePass)
{
    const Names measure = {"down_lum_x4", "avg_lum", "avg_lum", "avg_lum", "avg_lum", "avg_lum", "adaptation"};
    // The two blurs of the bloom share one pixel program (their taps come
    // from the vertex offsets), which the device knows by the first name.
    const Names hdrBloom = {"down_x4", "bright_pass_hdr", "gauss_fb1", "gauss_fb1", "tone_map_frame"};
    const Names plainBloom = {"down_x4", "bright_pass", "gauss_fb1", "gauss_fb1", "compose_hdr"};
    auto join = [](Names a, Names const& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        char const* name;
        bool bloom, toon;
        int level;
        Names want;
        float edge; // PS c0.x of the edge pass
    };
    const Case cases[] = {
        {"bloom, level 0: the toon flag does nothing", true, true, 0, join(measure, hdrBloom), 0},
        {"bloom, level 2, toon", true, true, 2, join(join(measure, hdrBloom), {"def_toon_pp"}), 3 * 170},
        {"bloom, level 9", true, false, 9, join(join(measure, hdrBloom), {"def_antialias_pp"}), 3 * 50},
        {"no bloom, level 0", false, false, 0, plainBloom, 0},
        {"no bloom, toon at level 0", false, true, 0, join({"def_toon_pp"}, plainBloom), 3 * 200},
        {"no bloom, level 5", false, false, 5, join({"def_antialias_pp"}, plainBloom), 3 * 120},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        GScript.DoString(c.bloom ? "Cfg.Bloom = 1" : "Cfg.Bloom = 0");
        DeferredRender& d = *graphics.deferred;
        ASSERT_EQ(1, d.Init());
        d.toon = c.toon;
        d.antialiasLevel = c.level;
        Texture* adapted = d.adaptCurrent;
        device.every.clear();
        device.pc0AtDraw.clear();
        device.recording = true;
        d.RenderPostProcessPass(view->postProcess, d.scratchTarget, d.aoDisplayTarget);
        device.recording = false;
        EXPECT_EQ(c.want, device.every);
        if (c.bloom)
        {
            EXPECT_NE(adapted, d.adaptCurrent) << "the adaptation targets swap every frame";
        }
        const auto edge = std::find_if(device.every.begin(), device.every.end(),
                                       [](std::string const& n) { return n == "def_toon_pp" || n == "def_antialias_pp"; });
        if (c.edge > 0 && edge != device.every.end())
        {
            EXPECT_FLOAT_EQ(c.edge, device.pc0AtDraw[size_t(edge - device.every.begin())]);
        }
    }
}

// Depth of field (also in its weapon form) and glow blur the quarter-size
// copy with taps set from the source's size, not the copy's; the circle of
// confusion is drawn on the view's frustum quad (whose corners carry the
// view rays), the other passes on plain full-screen quads.
TEST_F(ScreenEffectOrder, DepthOfFieldAndGlowTakeTheirTapsFromTheSource)
{
    DeferredRender& d = *graphics.deferred;
    Texture* source = d.scratchTarget;
    Texture* target = d.aoDisplayTarget;
    ASSERT_EQ(800, source->Width);
    ASSERT_EQ(200, d.frameCopies[0]->Width);
    const float p[6] = {10, 2, 30, 1, 1, 1};
    const float w[6] = {1, 0.5f, 2, 1, 1, 1};
    const float glow[4] = {1, 1, 1, 1};
    struct Case
    {
        char const* name;
        std::function<void(FPostProcess&)> run;
        char const* coc; // the circle-of-confusion pass, or null
    };
    const Case cases[] = {
        {"depth of field", [&](FPostProcess& f) { f.DepthOfField(p, 1.0f, source, target); }, "coc_fx"},
        {"weapon", [&](FPostProcess& f) { f.DepthOfFieldWeapon(p, 1.0f, w, 1.0f, source, target, d.weaponMaskTarget); },
         "coc_ws_fx"},
        {"glow", [&](FPostProcess& f) { f.Glow(0.5f, 1.0f, glow, source, target); }, nullptr},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        device.every.clear();
        device.vc11AtDraw.clear();
        device.strideAtDraw.clear();
        device.recording = true;
        c.run(*view->postProcess);
        device.recording = false;
        // gauss_ss1 and gauss_ss2 share a pixel program: the first two
        // draws under that name are the x and the y blur.
        std::vector<size_t> blurs;
        for (size_t i = 0; i < device.every.size(); ++i)
            if (device.every[i] == "gauss_ss1")
                blurs.push_back(i);
        ASSERT_EQ(2u, blurs.size());
        EXPECT_FLOAT_EQ(1.25f / 800.0f, device.vc11AtDraw[blurs[0]].x);
        EXPECT_FLOAT_EQ(0.0f, device.vc11AtDraw[blurs[0]].y);
        EXPECT_FLOAT_EQ(1.25f / 600.0f, device.vc11AtDraw[blurs[1]].y);
        for (size_t i = 0; i < device.every.size(); ++i)
        {
            const bool coc = c.coc && device.every[i] == c.coc;
            EXPECT_EQ(coc ? int(sizeof(PrimitiveVertex)) : int(sizeof(PrimitiveScreenVertex)), device.strideAtDraw[i])
                << device.every[i];
        }
        if (c.coc)
        {
            EXPECT_NE(device.every.end(), std::find(device.every.begin(), device.every.end(), c.coc));
        }
    }
}

// The helpers no pass uses: a normalised kernel sums to the amplitude over
// its 2 n - 1 taps, the 2-D Gaussian, and the down-sampling offsets.
TEST_F(ScreenEffectOrder, TheUnusedKernelHelpers)
{
    FPostProcess& f = *view->postProcess;
    f.SetGauss(2.0f, 1.5f);
    f.ComputeNormalizedGauss(1.5f, 7);
    float sum = f.weights[0];
    for (int i = 1; i < 7; ++i)
        sum += 2.0f * f.weights[i];
    EXPECT_NEAR(2.0f, sum, 1e-5f);
    EXPECT_GT(f.weights[0], f.weights[1]);
    EXPECT_NEAR(std::exp(-1.0f / (2 * 2.25f)), f.weights[1] / f.weights[0], 1e-5f);
    EXPECT_NEAR(1.0f / std::sqrt(2.0f * 3.14159265f * 4.0f), FPostProcess::Gauss2D(0, 0, 2.0f), 1e-6f);
    EXPECT_NEAR(std::exp(-25.0f / 8.0f) / std::sqrt(2.0f * 3.14159265f * 4.0f), FPostProcess::Gauss2D(3, 4, 2.0f),
                1e-6f);

    struct Recorder : OrderDevice
    {
        std::map<int, std::pair<float, float>> ps;
        int32_t SetPixelShaderConstantF(int first, float const* data, int count) override
        {
            for (int i = 0; i < count; ++i)
                ps[first + i] = {data[4 * i], data[4 * i + 1]};
            return 0;
        }
    } recorder;
    graphics.device = &recorder;
    FPostProcess::SetDown2Offsets(4, 100.0f, 50.0f);
    FPostProcess::SetDown4Offsets(10, 100.0f, 50.0f);
    graphics.device = &device;
    ASSERT_EQ(20u, recorder.ps.size());
    EXPECT_FLOAT_EQ(-0.5f / 100.0f, recorder.ps[4].first);
    EXPECT_FLOAT_EQ(-0.5f / 50.0f, recorder.ps[4].second);
    EXPECT_FLOAT_EQ(0.5f / 100.0f, recorder.ps[5].first) << "j runs fastest";
    EXPECT_FLOAT_EQ(0.5f / 50.0f, recorder.ps[7].second);
    EXPECT_FLOAT_EQ(-1.5f / 100.0f, recorder.ps[10].first);
    EXPECT_FLOAT_EQ(1.5f / 100.0f, recorder.ps[13].first);
    EXPECT_FLOAT_EQ(-0.5f / 50.0f, recorder.ps[14].second);
    EXPECT_FLOAT_EQ(1.5f / 50.0f, recorder.ps[25].second);
}
} // namespace
