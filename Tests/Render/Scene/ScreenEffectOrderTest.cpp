// The order of the screen effects: the view's RenderPP over the staged
// materials on a device that records, for every draw, which effect's pixel
// program is bound. Each effect is named by the first pass that only it
// draws; blurs and copies it shares with others are left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../Materials/MaterialTestSupport.h"
#include "Input/InputSystem.h"
#include "Platform/Files/PlatformFiles.h"
#include "Render/Deferred/DeferredRender.h"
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
    void Draw(int, int, int, int, int, int) override
    {
        if (!recording)
            return;
        ++draws;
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
} // namespace
