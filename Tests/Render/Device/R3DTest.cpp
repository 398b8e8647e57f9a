/*
 * Runs the script functions of R3D, and some of WORLD and ENTITY, as Lua text and checks what
 * reaches the engine. A call goes from the script through the registered function to GEngine, and
 * from there to the graphics device, the active view or the world; a recording render device keeps
 * the calls that arrive, in order. Results come back through a Lua global that the helpers read.
 * Script errors are gathered by a replaced "_ALERT" and fail the test. WithDevice has to be called
 * before anything that needs a view or a render device, and several tests leave it out on purpose
 * to see the neutral answers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Input/InputSystem.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Device/GraphicsDeviceTestSupport.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "Script/Script.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"
#include <cstdio>

namespace
{

// GScript with the engine's libraries and a recorder for "_ALERT", GEngine
// with a graphics device whose render device records its calls, and one
// active view.
class R3DTest : public EngineFixture
{
protected:
    // A function-local static, because the Lua callback below is a plain function and has no
    // fixture to reach. It outlives a single test, so SetUp clears it.
    static std::vector<std::string>& Alerts()
    {
        static std::vector<std::string> alerts;
        return alerts;
    }

    static int RecordAlert(lua_State* L)
    {
        char const* s = lua_tostring(L, 1);
        // lua_tostring gives null for a value that is neither string nor number, and a std::string
        // must not be built from null.
        Alerts().push_back(s ? s : "<non-string>");
        return 0;
    }

    // The engine comes first, then the script system, then the alert recorder, so that errors from
    // the following Run are already caught. The empty Cfg table lets settings be read as nil
    // instead of raising an error on a missing table.
    void SetUp() override
    {
        EngineFixture::SetUp();
        Alerts().clear();
        ASSERT_TRUE(GScript.Init());
        GScript.RegisterFunction("_ALERT", RecordAlert);
        L = GScript.GetState();
        Run("Cfg = {}");
    }

    void TearDown() override
    {
        // A value left on the Lua stack by a helper or a registered function shows up here. This
        // is an EXPECT and not an ASSERT, so the script system and the engine are still released
        // after a failure.
        EXPECT_EQ(0, lua_gettop(L));
        GScript.Release();
        EngineFixture::TearDown();
    }

    // The render device is a member of the fixture, and the base class detaches it before deleting
    // the graphics device. The view is made with new and goes with the graphics device, so tests
    // do not delete it.
    GraphicsDevice* WithDevice()
    {
        GraphicsDevice* g = MakeGraphics(&device, 1);
        view = new View;
        g->AddView(view);
        g->SetViewAsActive(view);
        return g;
    }

    // An error in the text does not come back as a return value but as a new alert, so the count
    // before and after is compared. The ASSERT leaves this helper alone; the calling test goes on.
    void Run(char const* text)
    {
        const size_t before = Alerts().size();
        GScript.DoBuffer(text, "test");
        ASSERT_EQ(before, Alerts().size()) << "script failed: " << Alerts().back();
    }

    // The assignment keeps the first result of a call and drops the rest, so
    // Number("R3D.ScreenSize()") is the width; select(2, ...) fetches the height. A value that is
    // no number reads as 0.
    double Number(char const* expression)
    {
        Run((std::string("result_ = ") + expression).c_str());
        lua_getglobal(L, "result_");
        const double n = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return n;
    }

    // tostring makes nil and booleans comparable as text: an unset global gives "nil", a true flag
    // gives "true".
    std::string Text(char const* expression)
    {
        Run((std::string("result_ = tostring(") + expression + ")").c_str());
        lua_getglobal(L, "result_");
        char const* s = lua_tostring(L, -1);
        // The characters belong to Lua and may be collected once the value is popped, so they are
        // copied before that.
        const std::string r = s ? s : "<nil>";
        lua_pop(L, 1);
        return r;
    }

    RecordingDevice device;
    View* view = nullptr;
    lua_State* L = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(R3DTest, SetResolutionParsesTheTextNatively)
{
    // Each row pairs a script call with the one SetMode line it must cause. A text without two
    // usable numbers gives 800 x 600, and so does '1280x0', as one zero discards both. Extra
    // separators are skipped: 'x1280xx960' reads as 1280 and 960. In the last row everything after
    // the second number is ignored, so the "true" inside the text does not turn on full screen.
    struct Case
    {
        char const* call;
        char const* mode;
    } cases[] = {
        {"R3D.SetResolution('1024x768', true)", "SetMode 1024 768 1 0"},
        {"R3D.SetResolution('1024X768')", "SetMode 1024 768 0 0"},
        {"R3D.SetResolution('abc', true)", "SetMode 800 600 1 0"},
        {"R3D.SetResolution()", "SetMode 800 600 0 0"},
        {"R3D.SetResolution('1280x0')", "SetMode 800 600 0 0"},
        {"R3D.SetResolution('x1280xx960')", "SetMode 1280 960 0 0"},
        {"R3D.SetResolution('99999999999x1200')", "SetMode 2.14748e+09 1200 0 0"}, // saturates at the int range
        {"R3D.SetResolution('1600x1200\",true) Hacked = 1 --')", "SetMode 1600 1200 0 0"},
    };
    GraphicsDevice* g = WithDevice();
    for (const Case& c : cases)
    {
        device.calls.clear();
        Run(c.call);
        EXPECT_EQ((Calls{c.mode}), device.calls) << c.call;
    }
    // The text contained a Lua assignment; the global is still unset, so the text was parsed as
    // data and not run.
    EXPECT_EQ("nil", Text("Hacked"));
    EXPECT_EQ(1600, g->ScreenWidth) << "the last mode set stays recorded";
    EXPECT_EQ(1200, g->ScreenHeight);
}

TEST_F(R3DTest, SetResolutionReadsMultisampleAndCoronas)
{
    GraphicsDevice* g = WithDevice();
    // The sample count needs its leading x: 'x4' gives 4 but '4' gives 0. The rows depend on their
    // order, as the last one expects the coronas flag that the row before it left at 1.
    struct Case
    {
        char const* cfg;
        char const* mode;
        int coronas;
    } cases[] = {
        {"Cfg.Multisample = 'x4'; Cfg.Coronas = true", "SetMode 800 600 0 4", 1},
        {"Cfg.Multisample = '4'; Cfg.Coronas = false", "SetMode 800 600 0 0", 0},
        {"Cfg.Multisample = 'x2'; Cfg.Coronas = 1", "SetMode 800 600 0 2", 1},
        {"Cfg.Multisample = nil; Cfg.Coronas = nil", "SetMode 800 600 0 0", 1}, // nil keeps the flag
    };
    for (const Case& c : cases)
    {
        Run(c.cfg);
        // Cleared after the settings are written, so that the list holds nothing but the calls of
        // the next line.
        device.calls.clear();
        Run("R3D.SetResolution('800x600', false)");
        EXPECT_EQ((Calls{c.mode}), device.calls) << c.cfg;
        EXPECT_EQ(c.coronas, g->Coronas) << c.cfg;
    }
}

TEST_F(R3DTest, ApplyVideoSettingsCallsTheScriptsSetResolutionWithArguments)
{
    WithDevice();
    // A starting size other than 640 x 480 makes the raised minimum visible as a change.
    view->MainViewport.Resize(1024, 768);
    // The script's own function replaces the built-in one and stores what it is given.
    // ApplyVideoSettings has to look the function up in the table at call time for this to work.
    Run("Got = {} R3D.SetResolution = function(t, f) Got.text = t Got.full = f end");
    Run("R3D.ApplyVideoSettings('320x200', true)");
    EXPECT_EQ("320x200", Text("Got.text"));
    EXPECT_EQ("true", Text("Got.full"));
    EXPECT_EQ(640, view->MainViewport.Width) << "the viewport is at least 640 x 480";
    EXPECT_EQ(480, view->MainViewport.Height);

    // A text that is Lua source stays a text.
    Run("R3D.ApplyVideoSettings('1024x768\",true) Hacked = 1 --', false)");
    // The quote, bracket and comment marks arrive unchanged, so the text was passed as an argument
    // and not pasted into source. The size is still read from its front: 1024 x 768.
    EXPECT_EQ("1024x768\",true) Hacked = 1 --", Text("Got.text"));
    EXPECT_EQ("false", Text("Got.full"));
    EXPECT_EQ("nil", Text("Hacked"));
    EXPECT_EQ(1024, view->MainViewport.Width);
    EXPECT_EQ(768, view->MainViewport.Height);
}

// The input system after a mode change: it takes the window, forgets what
// was held, reads the mouse again and puts it in the new window's middle,
// in that order and after the mode was set.
class RecordingInput : public InputSystem
{
public:
    // Static, so that the capture-free function registered as NoteMode can write to the same list
    // as the input object, which puts the mode change and the input calls in one order.
    static std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }
    void Tick() override {}
    void LockMouse(bool) override {}
    bool IsMouseLocked() override { return false; }
    void SetUseDInput(bool) override {}
    bool GetUseDInput() override { return false; }
    void SetWindow(WindowHandle w) override
    {
        // The base class does its work first, so the real window and key state change as usual
        // while the call is noted.
        InputSystem::SetWindow(w);
        Log().push_back("SetWindow");
    }
    void Reset() override
    {
        InputSystem::Reset();
        Log().push_back("Reset");
    }
    void UpdateMousePosition() override { Log().push_back("UpdateMousePosition"); }
    void CenterMouse() override { Log().push_back("CenterMouse"); }
};

TEST_F(R3DTest, ApplyVideoSettingsReadsAndCentresTheMouseAfterTheModeChange)
{
    WithDevice();
    RecordingInput input;
    // The input object is a local of this test. The pointer is cleared at the end, before TearDown
    // deletes the engine.
    GEngine->input = &input;
    RecordingInput::Log().clear();
    // A lambda without captures converts to the plain function pointer that Lua needs.
    GScript.RegisterFunction("NoteMode", [](lua_State*) {
        RecordingInput::Log().push_back("SetResolution");
        return 0;
    });
    Run("R3D.SetResolution = function() NoteMode() end");
    for (char const* call : {"R3D.ApplyVideoSettings('1024x768', true)", "R3D.ApplyVideoSettings()"})
    {
        // Of the two calls, the one with a size is the one whose text contains an x.
        const bool mode = std::string(call).find('x') != std::string::npos;
        RecordingInput::Log().clear();
        Run(call);
        Calls want{"SetWindow", "Reset", "UpdateMousePosition", "CenterMouse"};
        // The four input steps are expected with and without a mode change; if there is one, it
        // has to come before them, as the mouse is centred in the window of the new mode.
        if (mode)
            want.insert(want.begin(), "SetResolution");
        EXPECT_EQ(want, RecordingInput::Log()) << call;
    }
    GEngine->input = nullptr;
}

TEST_F(R3DTest, ApplyVideoSettingsGoesOnAfterAnErrorInSetResolution)
{
    WithDevice();
    Run("R3D.SetResolution = function() error('no mode') end");
    // DoBuffer is called directly because Run would fail the test on the alert that is expected
    // here.
    GScript.DoBuffer("R3D.ApplyVideoSettings('1024x768', false)", "test");
    ASSERT_EQ(1u, Alerts().size());
    EXPECT_NE(std::string::npos, Alerts()[0].find("no mode"));
    // The error was reported once and did not stop the function: the viewport took the new size,
    // and the last device call of a full run, EnableFog, was still made.
    EXPECT_EQ(1024, view->MainViewport.Width);
    EXPECT_FALSE(device.calls.empty());
    EXPECT_EQ("EnableFog 0", device.calls.back());
}

TEST_F(R3DTest, ApplyVideoSettingsWithAShortTextKeepsTheModeAndSize)
{
    WithDevice();
    view->MainViewport.Resize(1024, 768);
    // An absent text, one of three characters holding a single number, and one of two characters.
    // None of them has two numbers, so none may resize the viewport.
    for (char const* call : {"R3D.ApplyVideoSettings()", "R3D.ApplyVideoSettings('800')",
                             "R3D.ApplyVideoSettings('8x', true)"})
    {
        device.calls.clear();
        Run(call);
        // '800' has more than two characters but one number: the mode is
        // asked for, the viewport keeps its size.
        const bool asks = std::string(call).find("'800'") != std::string::npos;
        // rfind with position 0 tests whether the first call starts with "SetMode". front() needs
        // a non-empty list, which holds as the other settings reach the device in all three cases.
        EXPECT_EQ(asks, device.calls.front().rfind("SetMode", 0) == 0) << call;
        EXPECT_EQ(1024, view->MainViewport.Width) << call;
        EXPECT_EQ(768, view->MainViewport.Height) << call;
    }
}

TEST_F(R3DTest, ApplyVideoSettingsAppliesTheOtherSettings)
{
    GraphicsDevice* g = WithDevice();
    view->MainViewport.Resize(800, 600);
    Run("Cfg.ParticlesDetail = 2 Cfg.DecalsStayTime = 12.5 Cfg.Bloom = true Cfg.WarpEffects = false "
        "Cfg.MotionBlur = 1");
    // The warp bit 0x2 is set beforehand so that WarpEffects = false has something to clear. Bloom
    // then adds 0x4 and MotionBlur 0x10, which gives the 0x14 checked below.
    g->RenderSwitches = 0x2;
    Run("R3D.ApplyVideoSettings('', false)");
    // An empty text sets no mode, so the list starts with the screen being cleared to black
    // between Lock and Unlock. Contrast, gamma and brightness are not in Cfg and fall back to 0.5,
    // 1 and 0.5. The shader constants follow, and fog is switched off last.
    EXPECT_EQ((Calls{"Lock", "ClearColor 0", "Unlock", "SetGamma 0.5 1 0.5", "SetVertexShaderConstantF 4 4",
                     "SetVertexShaderConstantF 8 1", "EnableFog 0"}),
              device.calls);
    EXPECT_EQ(2, g->GetParticlesDetail());
    EXPECT_FLOAT_EQ(12.5f, g->DecalsStayTime);
    EXPECT_EQ(0x4u | 0x10u, g->RenderSwitches);
    // Integer settings are read as integers, exact above 2^24.
    Run("Cfg.ParticlesDetail = 16777217");
    Run("R3D.ApplyVideoSettings('', false)");
    EXPECT_EQ(16777217, g->GetParticlesDetail());

    // Registers 4 to 7 hold the world-to-screen matrix transposed, 8 the
    // effects' fixed values.
    const Matrix& m = view->MainViewport.WorldToScreen;
    // Registers 0 to 8 at four floats each make 36 floats; the loop below may not read past them.
    ASSERT_GE(device.vertexConstants.size(), 36u);
    // Register 4 starts at float 16, so row r, column c sits at 16 + r * 4 + c. With r = 1 and c =
    // 2 that is float 22, which must equal m[2][1]: the indices are swapped because the matrix is
    // sent transposed.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(m.m[c][r], device.vertexConstants[size_t(16 + r * 4 + c)]);
    // Register 8 starts at float 32 and fills the last four.
    EXPECT_EQ((std::vector<float>{27.5f, 765.0f, 1.0f, 0.5f}),
              std::vector<float>(device.vertexConstants.begin() + 32, device.vertexConstants.begin() + 36));
    EXPECT_NEAR(1.0f, view->MainViewport.ProjectionMatrix.m[0][0], 1e-5f) << "camera-to-screen rebuilt";

    device.calls.clear();
    Run("Cfg.Contrast = 0.7 Cfg.Gamma = 1.3 Cfg.Brightness = 0.4 R3D.ApplyVideoSettings()");
    // Index 3 is the gamma call, after Lock, ClearColor and Unlock. The settings are read again on
    // each call, and an absent text does not keep them from being applied.
    EXPECT_EQ("SetGamma 0.7 1.3 0.4", device.calls[3]);
}

// The video settings reach what is already loaded: glass meshes move to
// the render group of the warp setting, and the world takes the water level
// when the device can draw it.
TEST_F(R3DTest, ApplyVideoSettingsReachesLoadedGlassAndTheWorldsWater)
{
    GraphicsDevice* g = WithDevice();
    view->MainViewport.Resize(800, 600);
    GEngine->world = new World;
    Material warp;
    warp.Flags = MaterialFlagWarp;
    WorldMesh* pane = worldtest::MakeQuad("pane", Vector(0, 0, 0), Vector(0, 1, 0), Vector(1, 1, 0), Vector(1, 0, 0));
    pane->material = &warp;
    GEngine->world->AddEntity(pane);
    GEngine->world->meshes.Add(pane);
    // Each row gives the settings, the device's capabilities, and the render group and water level
    // they lead to. Warp effects on puts the pane into group 8, off or nil into group 4. The third
    // row asks for water level 2 but gets 0, because the device lacks the capability, while the
    // warp setting still applies.
    struct Case
    {
        char const* settings;
        uint32_t caps;
        int group, waterFX;
    };
    const Case cases[] = {
        {"Cfg.WarpEffects = true Cfg.WaterFX = 2", CAPS_PROJECTED_BUMPENV, 8, 2},
        {"Cfg.WarpEffects = false Cfg.WaterFX = 1", CAPS_PROJECTED_BUMPENV, 4, 1},
        {"Cfg.WarpEffects = 1 Cfg.WaterFX = 2", 0, 8, 0}, // no projected bump: no water effects
        {"Cfg.WarpEffects = nil Cfg.WaterFX = nil", CAPS_PROJECTED_BUMPENV, 4, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.settings);
        // The capabilities have to be in place before the settings are applied, since the water
        // level is decided during that call.
        device.Caps = c.caps;
        Run(c.settings);
        Run("R3D.ApplyVideoSettings('', false)");
        EXPECT_EQ(c.group, pane->RenderGroup);
        // The mesh's group and the device's switch come from the same setting and must not
        // disagree.
        EXPECT_EQ(c.group == 8, (g->RenderSwitches & GraphicsDevice::SwitchWarpEffects) != 0);
        EXPECT_EQ(c.waterFX, GEngine->world->WaterFX);
    }
    // The material lives on the test's stack, so the mesh lets go of it before the world is
    // deleted.
    pane->material = nullptr;
    delete GEngine->world;
    GEngine->world = nullptr;
}

TEST_F(R3DTest, SmallSettersAndReaders)
{
    GraphicsDevice* g = WithDevice();
    device.ModeCount = 2;
    device.Modes[0].Width = 800;
    device.Modes[0].Height = 600;
    device.Modes[1].Width = 1024;
    device.Modes[1].Height = 768;
    device.HWClass = 6;
    GEngine->framesPerSecond = 57;
    view->MainViewport.Resize(1280, 720);

    // The Lua table counts from 1, so Modes[0] is M[1], and the entry after the last mode is nil.
    Run("M = R3D.GetAvailableResolutions()");
    EXPECT_EQ("800x600", Text("M[1]"));
    EXPECT_EQ("1024x768", Text("M[2]"));
    EXPECT_EQ("nil", Text("M[3]"));
    EXPECT_EQ(6, Number("R3D.GetHWClass()"));
    EXPECT_EQ(57, Number("R3D.GetFPS()"));
    EXPECT_EQ(1280, Number("R3D.ScreenSize()"));
    EXPECT_EQ(720, Number("select(2, R3D.ScreenSize())"));

    device.calls.clear();
    Run("R3D.SetContrastGammaAndBrightness() R3D.ClearZBuffer() R3D.ClearScreen() R3D.Flip()");
    // Called without arguments, this setter sends 1, 0.2 and 1. These differ from the 0.5, 1 and
    // 0.5 that ApplyVideoSettings uses for settings missing from Cfg.
    EXPECT_EQ((Calls{"SetGamma 1 0.2 1", "ClearDepthStencil 1", "ClearColor 0", "Present"}), device.calls);

    // The angle is held between 1 and 179 degrees: 0 becomes 1 and 200 becomes 179. A missing
    // argument means 90 and not the lower limit.
    struct Case
    {
        char const* call;
        char const* read;
        double value;
    } cases[] = {
        {"R3D.SetCameraFOV(0)", "R3D.GetCameraFOV()", 1},
        {"R3D.SetCameraFOV(200)", "R3D.GetCameraFOV()", 179},
        {"R3D.SetCameraFOV()", "R3D.GetCameraFOV()", 90},
        {"R3D.SetCameraFOV(65)", "R3D.GetCameraFOV()", 65},
    };
    for (const Case& c : cases)
    {
        Run(c.call);
        EXPECT_EQ(c.value, Number(c.read)) << c.call;
    }
    // The last row left 65; this confirms that the value is stored in the active view's camera and
    // not merely echoed by the reader.
    EXPECT_EQ(65.0f, view->camera.GetFOV());

    // The quality is held between 25 and 100, so 10 gives 25 and 150 gives 100. A missing argument
    // also ends at 25.
    Run("R3D.SetRenderingQuality(10)");
    EXPECT_EQ(25, g->RenderingQuality);
    Run("R3D.SetRenderingQuality(150)");
    EXPECT_EQ(100, g->RenderingQuality);
    Run("R3D.SetRenderingQuality()");
    EXPECT_EQ(25, g->RenderingQuality);

    Run("R3D.KeepDecals(true)");
    EXPECT_TRUE(g->KeepDecals);
    // A missing argument counts as false, so the call without one switches the flag off.
    Run("R3D.KeepDecals()");
    EXPECT_FALSE(g->KeepDecals);
    Run("R3D.SetParticlesDetail(2)");
    EXPECT_EQ(2, g->GetParticlesDetail());

    // The toggle changes two things: bit 0x200 and the particle detail. Detail was 2 before;
    // switching on makes it 1 and switching off makes it 0, so the earlier value does not come
    // back.
    g->RenderSwitches = 0;
    Run("R3D.ToggleSuperFast()");
    EXPECT_EQ(0x200u, g->RenderSwitches);
    EXPECT_EQ(1, g->GetParticlesDetail());
    Run("R3D.ToggleSuperFast()");
    EXPECT_EQ(0u, g->RenderSwitches);
    EXPECT_EQ(0, g->GetParticlesDetail());
    Run("R3D.ToggleToonMode()");
    EXPECT_EQ(0x8u, g->RenderSwitches);

    EXPECT_EQ("false", Text("R3D.IsFullscreen()"));
    // Setting bit 0 by hand shows that IsFullscreen reads the switches and asks no window or
    // device.
    g->RenderSwitches |= 1;
    EXPECT_EQ("true", Text("R3D.IsFullscreen()"));

    // Shadows need the entity shadow renderer, which this renderer lacks.
    const int level = g->ShadowLevel;
    device.calls.clear();
    Run("R3D.EnableShadows(3)");
    EXPECT_EQ(level, g->ShadowLevel);
    EXPECT_TRUE(device.calls.empty());
}

// The material system's message levels, the view's normal-map switch and
// the effect and filtering reloads, from a script.
TEST_F(R3DTest, MessageLevelsNormalMapsAndMaterialReloads)
{
    GraphicsDevice* g = WithDevice();
    // The material system is made here because MakeGraphics builds the object without running
    // Init, which otherwise creates it.
    g->materials = new MaterialSystem; // the graphics device's, gone with it
    // These two have no result to compare. Run fails on a script error, so the check is that they
    // go through on a new material system.
    Run("R3D.ReloadEffects() R3D.SetTexFiltering()");
    // The first argument switches, the second sets the level up to 3: "true, 5" gives 3. Without a
    // level, "true" also means 3. "false, 2" gives 0 because the switch wins, and "1, 2" gives 2
    // because 1 counts as true.
    struct Case
    {
        char const* args;
        int level;
    } const cases[] = {
        {"true, 5", 3}, {"true, 1", 1}, {"false, 2", 0}, {"true", 3}, {"true, 0", 0}, {"", 0}, {"1, 2", 2},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.args);
        Run((std::string("R3D.EnableMipMapMessages(") + c.args + ") R3D.EnableCacheMessages(" + c.args + ")").c_str());
        EXPECT_EQ(c.level, g->materials->GetMipMapTestingMode());
        EXPECT_EQ(c.level, g->materials->GetCacheTestingMode());
        const std::string on = c.level != 0 ? "true" : "false";
        EXPECT_EQ(on, Text("R3D.AreMipMapMessagesEnabled()"));
        EXPECT_EQ(on, Text("R3D.AreCacheMessagesEnabled()"));
    }
    // The two levels are set to different values to show that neither function writes the other's.
    Run("R3D.EnableMipMapMessages(true) R3D.EnableCacheMessages(false)");
    EXPECT_EQ("true", Text("R3D.AreMipMapMessagesEnabled()"));
    EXPECT_EQ("false", Text("R3D.AreCacheMessagesEnabled()"));

    Run("R3D.ShowNormalMaps(false)");
    EXPECT_FALSE(view->NormalMaps);
    // Here a missing argument means true, unlike KeepDecals and EnableBloom, where it means false.
    Run("R3D.ShowNormalMaps()");
    EXPECT_TRUE(view->NormalMaps);

    // Without the graphics device the readers give no result at all.
    GEngine->graphics = nullptr;
    // select('#', ...) counts results, which tells "no result" apart from a returned nil or false.
    // The other calls just have to pass without an error.
    Run("n_ = select('#', R3D.AreMipMapMessagesEnabled()) m_ = select('#', R3D.AreCacheMessagesEnabled()) "
        "R3D.EnableMipMapMessages(true) R3D.ShowNormalMaps(false) R3D.ReloadEffects() R3D.SetTexFiltering()");
    // Put back before the checks: Number needs no graphics device, but the clean-up finds the
    // object through this pointer.
    GEngine->graphics = g;
    EXPECT_EQ(0, Number("n_"));
    EXPECT_EQ(0, Number("m_"));
    EXPECT_EQ(3, g->materials->GetMipMapTestingMode()) << "kept from before";
}

// A view made active takes its two level-of-detail distances from
// Tweak.Gfx; without the keys it keeps its own (50).
TEST_F(R3DTest, TheActiveViewTakesTheLevelOfDetailDistancesOfTweak)
{
    // The view is made active inside WithDevice, before any Tweak table exists, so it keeps its
    // own distances.
    GraphicsDevice* g = WithDevice();
    EXPECT_EQ(50.0f, view->LodDistance);
    EXPECT_EQ(50.0f, view->SkinLodDistance);
    Run("Tweak = { Gfx = { DetailTextureDistance = 35, SkinShaderLODDistance = 12.5 } }");
    View* other = new View;
    g->AddView(other);
    // The distances are read at the moment a view becomes active. The first view, active since
    // before, is not looked at here.
    g->SetViewAsActive(other);
    EXPECT_EQ(35.0f, other->LodDistance);
    EXPECT_EQ(12.5f, other->SkinLodDistance);
    // One key holds a text that is no number and the other is gone; both count as absent, so the
    // view keeps 50 for each.
    Run("Tweak = { Gfx = { DetailTextureDistance = 'far' } }");
    g->SetViewAsActive(view);
    EXPECT_EQ(50.0f, view->LodDistance);
    EXPECT_EQ(50.0f, view->SkinLodDistance);
}

TEST_F(R3DTest, WithoutAGraphicsDeviceFunctionsAnswerNeutrally)
{
    // No WithDevice call here, so GEngine has no graphics device: the readers answer with fixed
    // values, such as 640 x 480 and 90 degrees.
    EXPECT_EQ(640, Number("R3D.ScreenSize()"));
    EXPECT_EQ(480, Number("select(2, R3D.ScreenSize())"));
    EXPECT_EQ(90, Number("R3D.GetCameraFOV()"));
    EXPECT_EQ("false", Text("R3D.IsFullscreen()"));
    EXPECT_EQ(0, Number("R3D.GetHWClass()"));
    EXPECT_EQ("nil", Text("R3D.GetAvailableResolutions()[1]"));
    // Setters have nothing to act on and must return without a script error, which is what Run
    // checks.
    Run("R3D.SetResolution('1024x768', true) R3D.ApplyVideoSettings('1024x768', true) R3D.SetCameraFOV(30) "
        "R3D.ToggleSuperFast() R3D.Flip() R3D.ClearScreen() R3D.SetContrastGammaAndBrightness() "
        "R3D.EnableShadows(2) R3D.SetRenderingQuality(50) R3D.KeepDecals(true) R3D.ToggleToonMode()");

    // A graphics device without a render device (its Init failed).
    GraphicsDevice* g = MakeGraphics(nullptr, 0);
    View* v = new View;
    g->AddView(v);
    g->SetViewAsActive(v);
    Run("R3D.ApplyVideoSettings('', false) R3D.Flip() R3D.ClearZBuffer() R3D.SetContrastGammaAndBrightness()");
    EXPECT_EQ(0, Number("R3D.GetHWClass()"));
}

} // namespace

namespace
{
// Bloom and the deferred renderer's occlusion switches.
TEST_F(R3DTest, BloomAndAmbientOcclusionSwitches)
{
    GraphicsDevice* g = WithDevice();
    Run("R3D.EnableBloom(true)");
    EXPECT_EQ(0x4u, g->RenderSwitches & 0x4u);
    // A missing argument means off.
    Run("R3D.EnableBloom()");
    EXPECT_EQ(0u, g->RenderSwitches & 0x4u);

    // Without the deferred renderer the occlusion functions do nothing.
    Run("R3D.EnableSSAO(true) R3D.ToggleDSSAO()");
    EXPECT_EQ(0u, g->RenderSwitches & 0x100u);

    // The occlusion settings are stored in this object, so the script functions take effect from
    // here on.
    g->deferred = new DeferredRender;
    Run("R3D.EnableSSAO(true, 11, 12, 13, 14, 15, 16, 17)");
    EXPECT_EQ(0x100u, g->RenderSwitches & 0x100u);
    EXPECT_TRUE(device.SSAOEnabled);
    // The script's order is not that of the array: the fourth number, 14, goes to index 1, and 12
    // and 13 move up to indices 2 and 3. The first and the last three keep their places.
    const float want[7] = {11, 14, 12, 13, 15, 16, 17};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(want[i], g->deferred->ssaoParams[i]) << i;
    // Without arguments the effect is switched off and the seven values return to their defaults,
    // so nothing of the earlier 11 to 17 remains.
    Run("R3D.EnableSSAO()");
    EXPECT_EQ(0u, g->RenderSwitches & 0x100u);
    EXPECT_FALSE(device.SSAOEnabled);
    const float defaults[7] = {10, 0.001f, 1.5f, 2, 4, 4, 4};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(defaults[i], g->deferred->ssaoParams[i]) << i;
    // Called twice to see the flag go on and off again; it changes this flag of the deferred
    // renderer.
    Run("R3D.ToggleDSSAO()");
    EXPECT_TRUE(g->deferred->showAO);
    Run("R3D.ToggleDSSAO()");
    EXPECT_FALSE(g->deferred->showAO);
}
} // namespace

// The sky from script: loading a package of layers switches the view's sky
// drawing on, the rotation is kept in radians, the layer values reach the
// layer and its mesh, and without a graphics device nothing is loaded.
TEST_F(R3DTest, TheWorldsSkyIsLoadedAndSetUpFromScript)
{
    const std::string path = std::string(GH_TEST_BINARY_DIR "/Tests/r3d_sky.miw");
    // The package holds two quads, so a successful load reports two layers. It is written to the
    // test's build folder and removed at the end.
    ASSERT_TRUE(worldtest::WritePackage(
        path.c_str(), {worldtest::MakeQuad("clouds_layer00", Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 0, 1),
                                           Vector(0, 0, 1)),
                       worldtest::MakeQuad("stars_layer01", Vector(0, 0, 0), Vector(1, 0, 0), Vector(1, 0, 1),
                                           Vector(0, 0, 1))}));
    GEngine->world = new World;
    // The arguments after the path are the height and the rotation in degrees.
    const std::string load = "result_ = WORLD.LoadSky('" + path + "', 5, 180)";
    Run(load.c_str());
    EXPECT_EQ(0, Number("result_")) << "no graphics device";
    EXPECT_EQ(0, GEngine->world->sky.GetLayerNum());

    WithDevice();
    // Cleared so that the flag found after loading can only have come from LoadSky.
    view->Flags = 0;
    Run(load.c_str());
    EXPECT_EQ(2, Number("result_"));
    EXPECT_TRUE(view->Flags & View::FlagSkyDrawn);
    EXPECT_FLOAT_EQ(5.0f, GEngine->world->sky.height);
    // 180 degrees must be stored as pi.
    EXPECT_NEAR(3.14159265f, GEngine->world->sky.rotation, 1e-5f);
    Run("WORLD.SetupSky(0)");
    EXPECT_FALSE(view->Flags & View::FlagSkyDrawn);
    Run("WORLD.SetupSky(1)");
    EXPECT_TRUE(view->Flags & View::FlagSkyDrawn);

    // Layer 1 gets its values by position. 'c' becomes the mesh's texture and 'd' its blend layer,
    // 0.5 is the first rotation, the two nils leave the first tiling at 1, and the closing 2 and 3
    // are the second tiling.
    Run("WORLD.SetupSkyLayer(1, 'a', 'b', 'c', 0.5, 0.1, 0.2, nil, nil, 'd', 1.5, 0.3, 0.4, 2, 3)");
    SkyLayer* layer = GEngine->world->sky.GetLayer(1);
    // An ASSERT, as the lines below read through this pointer.
    ASSERT_NE(nullptr, layer);
    EXPECT_FLOAT_EQ(0.5f, layer->rotation0);
    EXPECT_FLOAT_EQ(1.0f, layer->tileU0) << "tiles default to 1";
    EXPECT_FLOAT_EQ(3.0f, layer->tileV1);
    EXPECT_STREQ("c", layer->mesh->submeshes.data[0].textureName.AsChar());
    EXPECT_STREQ("d", layer->mesh->submeshes.data[0].blendLayer.name.AsChar());
    Run("WORLD.SetupSkyLayer(7, 'x')"); // no such layer: nothing happens

    Run("WORLD.FlashSkyTexture(0.5, 1)"); // a layer without a texture shows no flash
    // An end time of -1 means that no flash is running.
    EXPECT_FLOAT_EQ(-1.0f, GEngine->world->sky.flashEnd);

    // A missing package loads no layer and switches the sky off.
    Run("result_ = WORLD.LoadSky('no_such_sky.miw', 0, 0)");
    EXPECT_EQ(0, Number("result_"));
    EXPECT_FALSE(view->Flags & View::FlagSkyDrawn);
    std::remove(path.c_str());
    // The world is deleted here and its pointer cleared, so the fixture's clean-up does not meet
    // it.
    delete GEngine->world;
    GEngine->world = nullptr;
}

// The portal test from script: a handle that names nothing, or no active
// view, gives false; an entity of a level without zones is seen.
TEST_F(R3DTest, PortalVisibilityTestNeedsAnEntityAndAView)
{
    GEngine->world = new World;
    // The script names an entity by its Id, so the call text is built from the Id this entity
    // received.
    Entity* e = GEngine->world->CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
    GEngine->world->AddEntity(e);
    const std::string call = "result_ = ENTITY.PortalVisibilityTest(" + std::to_string(e->Id) + ")";
    Run(call.c_str());
    EXPECT_EQ("false", Text("result_")) << "no view";
    // The same call is repeated once a view is active, so the view is the one thing that turns
    // false into true.
    WithDevice();
    Run(call.c_str());
    EXPECT_EQ("true", Text("result_"));
    // The world holds a single entity and its handle is not this number, so the lookup finds
    // nothing and the answer is false and not an error.
    Run("result_ = ENTITY.PortalVisibilityTest(9999)");
    EXPECT_EQ("false", Text("result_"));
    delete GEngine->world;
    GEngine->world = nullptr;
}
