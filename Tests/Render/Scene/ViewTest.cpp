// The order of a frame: what View::Render asks of the render device, the
// script hooks and the menu, against a device that records its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "System/EngineGame.h"
#include "System/VyxSystem.h"
#include "Core/System/Window.h"
#include "Hud/HUD.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Device/RenderWindow.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "Support/NullRenderDevice.h"
#include "World/World.h"
#include "Entities/Environment.h"
#include "Entities/Volume.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/Texture.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Particles/Sprites.h"
#include "../../World/WorldTestSupport.h"

namespace
{
// One list shared by the device, the menu and the Lua hooks, so the entries show how calls from
// these different sources interleave. Being static it outlives a test, and SetUp empties it.
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// Called from the test script as Record. A value that Lua cannot turn into a string is logged as
// an empty entry, and 0 tells Lua that nothing is returned.
int LuaRecord(lua_State* L)
{
    char const* s = lua_tostring(L, 1);
    Log().push_back(s ? s : "");
    return 0;
}

// Turns device calls into log entries and answers most of them with success, so a frame runs to
// its end. Calls that are not overridden here fall through to NullRenderDevice and leave no trace
// in the log.
struct RecordingDevice : NullRenderDevice
{
    void SetDrawDebugMode(bool on) override { Log().push_back(on ? "SetDrawDebugMode 1" : "SetDrawDebugMode 0"); }
    bool RestoreDefaultTargets() override
    {
        Log().push_back("RestoreDefaultTargets");
        return true;
    }
    bool Lock(Viewport const* viewport) override
    {
        Log().push_back("Lock");
        lockedViewport = viewport;
        // Copied at the time of the call, because the viewport belongs to the view and may change
        // before the test looks. A null viewport gives -1.
        clearFlagsAtLock = viewport ? viewport->ClearFlags : -1;
        return lockResult;
    }
    bool Clear(uint32_t argb, float depth, bool stencil) override
    {
        // std::to_string writes floats with six decimals, which is why a depth of 1 appears as
        // 1.000000 in the expected lists.
        Log().push_back("Clear " + std::to_string(argb) + " " + std::to_string(depth) + " " + std::to_string(stencil));
        return true;
    }
    void EnableFog(bool on) override { Log().push_back(on ? "EnableFog 1" : "EnableFog 0"); }
    void SetFog(FogParams const* fog) override
    {
        // A null pointer is accepted but leaves no entry.
        if (fog)
            Log().push_back("SetFog " + std::to_string(fog->Mode) + " " + std::to_string(fog->Start) + " " +
                            std::to_string(fog->End) + " " + std::to_string(fog->Color));
    }
    // Render target 0 by the name the test gave it.
    bool SetRenderTarget(int index, Texture* t, int face) override
    {
        // Binds of the other target slots succeed silently. A texture that the test has not named
        // shows up as a question mark, and null can be named like any other key.
        if (index == 0)
        {
            auto found = targetNames.find(t);
            Log().push_back("Target " + (found != targetNames.end() ? found->second : std::string("?")));
            faces.push_back(face);
        }
        return true;
    }
    std::vector<int> faces;
    bool ClearColor(uint32_t argb) override
    {
        Log().push_back("ClearColor");
        clearColours.push_back(argb);
        return true;
    }
    void SetRenderTargetAndDepth(Texture* color, Texture* depth, int) override
    {
        // Looks up both textures in the same map that SetRenderTarget uses.
        auto name = [this](Texture* t) {
            auto found = targetNames.find(t);
            return found != targetNames.end() ? found->second : std::string("?");
        };
        Log().push_back("TargetAndDepth " + name(color) + " " + name(depth));
    }
    bool ClearDepthStencil(float) override
    {
        Log().push_back("ClearDepthStencil");
        return true;
    }
    std::vector<uint32_t> clearColours;
    std::map<Texture const*, std::string> targetNames;
    // The fog-volume step's calls, recorded once a test asks for them.
    bool recordVolumeCalls = false;
    bool ClearStencil() override
    {
        Log().push_back("ClearStencil");
        return true;
    }
    // Without volume recording the answer is -1; with it the ids count up from 1. The flag must
    // therefore be set before the objects whose streams matter are initialised.
    StreamId CreateStream(void const*, VertexFormat, int, int) override { return recordVolumeCalls ? ++streams : -1; }
    int32_t SetVertexShaderConstantF(int reg, float const* v, int) override
    {
        // Of all shader constants only registers 9 and 10 are logged, each by its fourth
        // component. Register 9 is also copied whole, since the caller's array may be gone when
        // the test reads it.
        if (recordVolumeCalls && (reg == 9 || reg == 10))
            Log().push_back("VS " + std::to_string(reg) + " " + std::to_string(v[3]));
        if (recordVolumeCalls && reg == 9)
            lastVS9.assign(v, v + 4);
        return 0;
    }
    void Draw(int, int, int, int, int, int) override
    {
        if (recordVolumeCalls)
            Log().push_back("Draw");
    }
    StreamId streams = 0;
    std::vector<float> lastVS9;
    void SetWorldMatrix(Matrix const* m) override
    {
        // Compares the bytes of the matrix, so only an exact identity counts, not one that is
        // merely close.
        Log().push_back(std::memcmp(m, &GIdentityMatrix, sizeof(Matrix)) == 0 ? "SetWorldMatrix identity"
                                                                                : "SetWorldMatrix other");
    }
    // Compares addresses, not contents: the view has to pass the matrix of its own viewport, and
    // an equal copy elsewhere would be logged with a question mark.
    void SetViewMatrix(Matrix const* m) override { Log().push_back(m == viewMatrix ? "SetViewMatrix" : "SetViewMatrix ?"); }
    void SetProjectionMatrix(Matrix const* m) override
    {
        Log().push_back(m == projectionMatrix ? "SetProjectionMatrix" : "SetProjectionMatrix ?");
    }
    int32_t Unlock() override
    {
        Log().push_back("Unlock");
        return 0;
    }
    int32_t Present(WindowHandle window) override
    {
        // A null window is logged as a mismatch whatever was expected.
        Log().push_back(window && window == expectedWindow ? "Present" : "Present ?");
        return 0;
    }

    // Set to false by a test to make Lock fail; the call is logged all the same.
    bool lockResult = true;
    Viewport const* lockedViewport = nullptr;
    int clearFlagsAtLock = -1;
    Matrix const* viewMatrix = nullptr;
    Matrix const* projectionMatrix = nullptr;
    WindowHandle expectedWindow = nullptr;
};

// Logs whether Drawing was set during the call itself, which cannot be seen afterwards because the
// view clears the mark again.
struct RecordingMenu : KilnMenu
{
    void Render() override { Log().push_back(Drawing ? "menu.Render drawing" : "menu.Render"); }
};

// The least game that a frame needs: input and video settings do nothing, and the script hooks are
// switched on so that the Lua functions of the test script can be reached.
struct TestGame : EngineGame
{
    TestGame() { scriptHooks = true; }
    void HandleInput() override {}
    void ApplyVideoSettings(bool) override {}
    bool QueryFlag() override { return false; }
};

// Empty overrides; the test that uses it reads only the window handle kept by the base class.
struct TestInput : InputSystem
{
    void Release() override {}
    void Tick() override {}
    bool IsMouseLocked() override { return false; }
    void LockMouse(bool) override {}
    bool GetUseDInput() override { return false; }
    void SetUseDInput(bool) override {}
};

// The Lua side of the recording: each hook logs its own name, and the frame hooks add their time
// argument with three decimals, so 0.25 becomes 0.250.
constexpr char kScript[] = R"(
Game = {}
function Game:OnSwitchToState() end
function Game_Render(dt) Record(string.format("Game_Render %.3f", dt)) end
function Game_PostRender(dt) Record(string.format("Game_PostRender %.3f", dt)) end
KilnMenu = {}
function KilnMenu:Draw() Record("KilnMenu:Draw") end
Hud = {}
function Hud._mpStatsDrawFunc() Record("Hud._mpStatsDrawFunc") end
)";

// Builds a small engine by hand around the global GEngine, with a recording device and menu in
// place of the real ones. Tests change flags on the view, the game or the graphics device, run a
// frame or a single pass, and compare the log with the expected calls.
class ViewTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The last argument, 0, keeps a video driver that is already set in the environment;
        // offscreen is only the default.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        Log().clear();
        View::MenuDrawScriptRun = true; // the run-once text has its own test
        ASSERT_TRUE(GScript.Init());
        GScript.RegisterFunction("Record", LuaRecord);
        // The script goes in as an argument, not as the format, because it contains percent signs
        // of its own that would otherwise be read as conversions.
        GScript.DoString("%s", kScript);
        GEngine = new VyxSystem;
        // Differs on purpose from the 0.5 that Frame passes to Render, so the log shows which of
        // the two times reaches the hooks.
        GEngine->cappedFrameTime = 0.25f;
        GEngine->graphics = new GraphicsDevice;
        graphics = GEngine->graphics;
        // The menu that came with the graphics device is deleted before its pointer is
        // overwritten, otherwise it would leak.
        delete graphics->menu;
        graphics->menu = new RecordingMenu;
        device = new RecordingDevice;
        graphics->device = device;
        game = new TestGame;
        game->initialised = true;
        GEngine->game = game;
        GEngine->world = new World;
        // Without a video driver the fixture goes on with no window, and the test of the client
        // area skips itself.
        if (WindowSystemAvailable())
        {
            graphics->window = new RenderWindow;
            graphics->window->Initialize(this, Window::Resources{}, "GHRender3D");
            graphics->window->Create("GrimholdGame FullScreen", 0, 0, 320, 240, 0);
        }
        view = new View;
        view->Init();
        view->world = GEngine->world;
        graphics->AddView(view);
        graphics->SetViewAsActive(view);
        // These are addresses inside the view and the window it reports, so they can be taken only
        // once both exist.
        device->viewMatrix = &view->MainViewport.ViewMatrix;
        device->projectionMatrix = &view->MainViewport.ProjectionMatrix;
        device->expectedWindow = view->GetActiveWindow();
    }

    void TearDown() override
    {
        // The fixture deletes the device itself. The pointer is cleared first so that the graphics
        // device, deleted further down, does not hold a dangling one.
        graphics->device = nullptr;
        delete device;
        delete GEngine->game;
        GEngine->game = nullptr;
        // Null except in a test that installs an input system; deleting null does nothing.
        delete GEngine->input;
        GEngine->input = nullptr;
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine;
        GEngine = nullptr;
        GScript.Release();
    }

    // Runs one frame on an empty log and returns a copy, so the result stays valid when a later
    // frame clears the log.
    std::vector<std::string> Frame()
    {
        Log().clear();
        view->Render(0.5f);
        return Log();
    }

    GraphicsDevice* graphics = nullptr;
    RecordingDevice* device = nullptr;
    TestGame* game = nullptr;
    View* view = nullptr;
};

using Calls = std::vector<std::string>;

TEST_F(ViewTest, ConstructionAndInitSetTheirFlags)
{
    View fresh;
    EXPECT_EQ(fresh.Flags, 0x36011u);
    EXPECT_EQ(fresh.DisplayFlags, 1u);
    EXPECT_FLOAT_EQ(fresh.camera.FieldOfView, 90.0f);
    auto* input = new TestInput;
    // The input system has to be in place before Init, which hands it the window handle checked
    // below.
    GEngine->input = input;
    fresh.Init();
    // Init adds bits 0x1000 and 0x20 to the constructor's 0x36011, giving 0x37031, and clears the
    // display flag.
    EXPECT_EQ(fresh.Flags, 0x37031u);
    EXPECT_EQ(fresh.DisplayFlags, 0u);
    EXPECT_EQ(input->GetHandle(), graphics->FullScreenHWND()) << "the input system reads the active window";
}

TEST_F(ViewTest, FrameRunsItsStepsInOrder)
{
    view->Flags |= View::FlagDebugAndHooks;
    // The menu and the statistics appear in the log only while they are active, so both are
    // switched on to see their place in the order.
    graphics->menu->Active = true;
    graphics->hud->mpStats.Active = true;
    // Both hooks receive 0.250, the capped frame time, and not the 0.5 given to Render. The menu
    // and the statistics come after the post-render hook but before Unlock, so they are still part
    // of the presented picture.
    const Calls expected = {
        "SetDrawDebugMode 0", "RestoreDefaultTargets", "Lock",
        "EnableFog 0",        "SetWorldMatrix identity", "SetViewMatrix",
        "SetProjectionMatrix", "EnableFog 0",            "Game_Render 0.250",
        "Game_PostRender 0.250", "menu.Render drawing",  "Hud._mpStatsDrawFunc",
        "Unlock",             "Present",
    };
    EXPECT_EQ(Frame(), expected);
    EXPECT_EQ(device->lockedViewport, &view->MainViewport);
    EXPECT_EQ(device->clearFlagsAtLock, 1) << "the frame clears colour only";
    EXPECT_FALSE(graphics->menu->Drawing) << "the drawing marks are cleared after drawing";
    EXPECT_FALSE(graphics->menu->DrawingOverlay);
}

TEST_F(ViewTest, ClearOnlyFrameStillRunsThePostRenderHookMenusAndHudThenPresents)
{
    view->Flags |= View::FlagDebugAndHooks | View::FlagSceneHidden;
    graphics->menu->Active = true;
    graphics->hud->mpStats.Active = true;
    // Compared with a full frame, the matrices, the fog calls and Game_Render are gone. In their
    // place the default targets are bound again and cleared explicitly: colour 0, depth 1 and the
    // stencil.
    const Calls expected = {
        "SetDrawDebugMode 0", "RestoreDefaultTargets", "Lock", "RestoreDefaultTargets",
        "Clear 0 1.000000 1", "Game_PostRender 0.250", "menu.Render drawing", "Hud._mpStatsDrawFunc",
        "Unlock",             "Present",
    };
    EXPECT_EQ(Frame(), expected);
}

TEST_F(ViewTest, HooksNeedTheDebugFlagAndAnInitialisedGame)
{
    struct Case
    {
        bool flag, initialised, gameExists, hooks;
    };
    // The first case has all three conditions, and each of the others takes away exactly one, so a
    // condition that is ignored shows up by itself.
    const Case cases[] = {
        {true, true, true, true}, {false, true, true, false}, {true, false, true, false}, {true, true, false, false}};
    for (Case const& c : cases)
    {
        // Init's flags have the hook bit set.
        view->Flags = c.flag ? View::InitFlags : (View::InitFlags & ~uint32_t(View::FlagDebugAndHooks));
        game->initialised = c.initialised;
        // Hides the game from the view without deleting it. It must be put back after the loop,
        // because TearDown deletes the game through GEngine.
        GEngine->game = c.gameExists ? game : nullptr;
        int hooks = 0;
        // A match at position 0 means the entry starts with the prefix; Game_Render and
        // Game_PostRender together give 2.
        for (std::string const& call : Frame())
            hooks += call.rfind("Game_", 0) == 0;
        EXPECT_EQ(hooks, c.hooks ? 2 : 0) << c.flag << c.initialised << c.gameExists;
    }
    GEngine->game = game;
}

TEST_F(ViewTest, WithoutWorldOrWhenLockFailsNothingIsDrawnOrPresented)
{
    view->Flags |= View::FlagDebugAndHooks;
    graphics->menu->Active = true;
    view->world = nullptr;
    // The missing world ends the frame before Lock, so there is nothing to unlock or present.
    EXPECT_EQ(Frame(), (Calls{"SetDrawDebugMode 0", "RestoreDefaultTargets"}));
    view->world = GEngine->world;
    device->lockResult = false;
    // After a failed Lock neither Unlock nor Present may follow: they belong to a Lock that
    // succeeded.
    EXPECT_EQ(Frame(), (Calls{"SetDrawDebugMode 0", "RestoreDefaultTargets", "Lock"}));
}

TEST_F(ViewTest, FrozenVisibilityLeavesOutTheWalkAndBatchDebugReachesTheDevice)
{
    // Taking out the hook bit leaves only device calls in the log, since the menu and the
    // statistics are inactive here.
    view->Flags = (View::InitFlags & ~uint32_t(View::FlagDebugAndHooks)) | View::FlagFreezeVisibility |
                  View::FlagBatchDebug;
    // One EnableFog 0 fewer than in the full frame: the one between Lock and the world matrix goes
    // away with the walk.
    const Calls expected = {
        "SetDrawDebugMode 1", "RestoreDefaultTargets", "Lock", "SetWorldMatrix identity", "SetViewMatrix",
        "SetProjectionMatrix", "EnableFog 0", "Unlock", "Present",
    };
    EXPECT_EQ(Frame(), expected);
}

TEST_F(ViewTest, MenuDrawScriptRunsOnceInTheProgramsLife)
{
    // SetUp marks the script as already run to keep it out of the other tests; here it has to be
    // pending again.
    View::MenuDrawScriptRun = false;
    Frame();
    EXPECT_TRUE(Log().empty() || Log()[0] != "KilnMenu:Draw") << "not while the menu is closed";
    graphics->menu->Active = true;
    int runs = 0;
    // Counts over three frames with the menu open and then one frame of a second view. The total
    // of 1 shows that the mark is shared by all views and not kept in each.
    for (int i = 0; i < 3; ++i)
        for (std::string const& call : Frame())
            runs += call == "KilnMenu:Draw";
    View second;
    // A view without a world stops before it reaches the menu, and the second view would then
    // prove nothing.
    second.world = GEngine->world;
    Log().clear();
    second.Render(0.1f);
    for (std::string const& call : Log())
        runs += call == "KilnMenu:Draw";
    EXPECT_EQ(runs, 1);
}

TEST_F(ViewTest, ViewportCoversTheWindowsClientArea)
{
    if (!graphics->window)
        GTEST_SKIP() << "no video driver";
    GEngine->world->FarClipDistance = 300.0f;
    Frame();
    EXPECT_EQ(view->MainViewport.Width, 320);
    EXPECT_EQ(view->MainViewport.Height, 240);
    EXPECT_FLOAT_EQ(view->MainViewport.NearPlane, 0.1f);
    EXPECT_FLOAT_EQ(view->MainViewport.FarPlane, 300.0f) << "the world's far distance";
    // The viewport is set up even in a frame that draws nothing for want of a world, with 1024 as
    // the far distance instead of the world's 300.
    view->world = nullptr;
    Frame();
    EXPECT_FLOAT_EQ(view->MainViewport.FarPlane, 1024.0f) << "without a world";
}

TEST_F(ViewTest, DestroyedViewLeavesTheGraphicsDevice)
{
    auto* other = new View;
    graphics->AddView(other);
    graphics->SetViewAsActive(other);
    // The destructor has to take the view out of the list and clear the active pointer, or the
    // device would keep a dangling one. No other view becomes active in its place, and the
    // fixture's view stays at index 0.
    delete other;
    EXPECT_EQ(graphics->views.Find(other), -1);
    EXPECT_EQ(graphics->GetActiveView(), nullptr);
    EXPECT_EQ(graphics->views.Find(view), 0);
}

TEST_F(ViewTest, ActiveWindowFollowsEditorModeAndFullScreen)
{
    // Not added to the graphics device: the choice of window depends on the editor mode and the
    // full-screen switch.
    View own;
    GEngine->SetEditorMode(true);
    EXPECT_EQ(own.GetActiveWindow(), nullptr) << "the editor's view has its own window, here none";
    // Full screen outweighs editor mode, so the same view now answers with the main window.
    graphics->RenderSwitches |= GraphicsDevice::SwitchFullScreen;
    EXPECT_EQ(own.GetActiveWindow(), graphics->FullScreenHWND());
    GEngine->SetEditorMode(false);
    // Outside the editor the main window is used even without the full-screen switch.
    graphics->RenderSwitches = 0;
    EXPECT_EQ(own.GetActiveWindow(), graphics->FullScreenHWND());
    EXPECT_EQ(own.GetTopmostWindow(), graphics->FullScreenHWND());
}
} // namespace

// The visible list sorted into the render groups: each entity in its own
// group in list order, hidden entities left out, glass-warp entities with
// the translucent ones outside the mirror pass and not at all inside it
// when they reflect.
TEST_F(ViewTest, VisibleEntitiesGoIntoTheirRenderGroups)
{
    // The visible list is filled by hand, so no scene walk is involved and the order of the
    // entries is known.
    SceneRender scene(&view->MainViewport);
    Entity entities[6];
    // Entities 0 and 3 share group 1 and entity 2 is the glass-warp one in group 8. Entity 3 is
    // then hidden, which leaves a single entry in group 1.
    const int groupsOf[6] = {1, 4, 8, 1, 6, 7};
    for (int i = 0; i < 6; ++i)
    {
        entities[i].RenderGroup = groupsOf[i];
        scene.visible[scene.visibleCount++] = {&entities[i], float(i)};
    }
    entities[3].Flags |= EntityFlagNoDraw;
    entities[2].reflect = 1;
    view->BuildEntityGroups(&scene, 0);
    EXPECT_EQ(1, view->groups[1].count);
    EXPECT_EQ(&entities[0], view->groups[1][0]);
    ASSERT_EQ(2, view->groups[4].count);
    EXPECT_EQ(&entities[1], view->groups[4][0]);
    EXPECT_EQ(&entities[2], view->groups[4][1]) << "a glass-warp entity is drawn as translucent";
    EXPECT_EQ(0, view->groups[8].count);
    EXPECT_EQ(1, view->groups[6].count);
    EXPECT_EQ(1, view->groups[7].count);

    // The second call starts from empty groups: if entries piled up, group 4 would hold three here
    // and not one.
    view->BuildEntityGroups(&scene, View::WorldReflectionPass);
    EXPECT_EQ(1, view->groups[4].count) << "reflecting entities stay out of the mirror pass";
    EXPECT_EQ(0, view->groups[8].count);
}

// The walk runs each frame with the view's flags and takes the world's
// switch zones along.
TEST_F(ViewTest, EachFrameWalksTheSceneUnlessVisibilityIsFrozen)
{
    ASSERT_NE(nullptr, view->scene);
    Frame();
    // The walk stamps the scene with a new frame number, so the stamp tells whether a walk took
    // place.
    const uint32_t stamp = view->scene->frameStamp;
    EXPECT_GT(stamp, 0u);
    EXPECT_EQ(GEngine->world, view->scene->world);
    view->Flags |= View::FlagFreezeVisibility;
    Frame();
    EXPECT_EQ(stamp, view->scene->frameStamp) << "a frozen frame keeps the last walk";
}

// The world pass binds its targets in the order of its steps: the G-buffer,
// the colour target cleared (sky), lit, and bound for the fog volumes, the
// scratch target of the fog, then the frame in the specular target, the
// translucent step with the device fog on, and the frame again after the
// quarter-size copy (no material draws on this device, so the copy's own
// targets do not show; the pixel tests see its result). Super-fast mode
// stops after the G-buffer.
TEST_F(ViewTest, TheWorldPassRunsItsStepsInOrder)
{
    // The shared primitives are created before the deferred renderer and destroyed after it.
    RenderPrimitives::Create();
    auto* deferred = new DeferredRender;
    graphics->deferred = deferred;
    graphics->ScreenWidth = 320;
    graphics->ScreenHeight = 240;
    ASSERT_EQ(1, deferred->Init());
    // The map is keyed by texture pointers, so it is filled only after Init has set up the
    // renderer's targets. Null is named too, since clearing a slot is also a step worth seeing.
    device->targetNames = {{nullptr, "none"},
                           {deferred->normalTarget, "normal"},
                           {deferred->colorTarget, "colour"},
                           {deferred->scratchTarget, "scratch"},
                           {deferred->specularTarget, "specular"},
                           {deferred->aoTargets[0], "ao0"},
                           {deferred->aoTargets[1], "ao1"}};
    // Reduces the log to target binds, colour clears and fog switches; matrices and other calls
    // would only clutter the comparison.
    auto pass = [&] {
        Log().clear();
        view->RenderWorld(view->scene, 0);
        Calls steps;
        for (std::string const& call : Log())
            if (call.rfind("Target", 0) == 0 || call == "ClearColor" || call.rfind("EnableFog", 0) == 0)
                steps.push_back(call);
        return steps;
    };
    // The first four entries end with target 0 set to null after the G-buffer. Every later bind
    // belongs to a step that super-fast mode leaves out, so the shorter list below is exactly this
    // beginning.
    const Calls whole = {"EnableFog 0",     "EnableFog 0",     "Target normal",   "Target none",
                         "Target colour",   "ClearColor",      "Target colour",   "Target colour",
                         "EnableFog 0",     "Target scratch",  "EnableFog 0",     "Target specular",
                         "EnableFog 1",     "EnableFog 0",     "Target specular"};
    EXPECT_EQ(whole, pass());
    graphics->RenderSwitches |= GraphicsDevice::SwitchSuperFast;
    const Calls fast = {"EnableFog 0", "EnableFog 0", "Target normal", "Target none"};
    EXPECT_EQ(fast, pass());
    graphics->RenderSwitches &= ~uint32_t(GraphicsDevice::SwitchSuperFast);
    // Unhooked before deletion, so TearDown does not meet a deleted renderer through the graphics
    // device.
    graphics->deferred = nullptr;
    delete deferred;
    RenderPrimitives::Destroy();
}

namespace
{
// An entity inside a volume that records the flags it is drawn with.
struct Member : Entity
{
    void Draw(RenderDevice*, int flags) override
    {
        // Only the top four bits name the pass and are compared; the lower bits may hold anything.
        Log().push_back((unsigned(flags) & 0xF0000000u) == 0x20000000u ? "Member volume pass" : "Member ?");
    }
};
} // namespace

// Step 9 in place: after the light pass and the colour target's bind, the
// volumes far to near, each with its constants, back faces, the entities
// inside visible this frame (pass bit 0x20000000), front faces; then the
// fog. Without the fog-volume switch, or when the volume lies beyond its
// clip plane, the step does nothing; the frame lists are emptied either way.
TEST_F(ViewTest, TheFogVolumeStepRunsBetweenTheLightPassAndTheFog)
{
    RenderPrimitives::Create();
    auto* deferred = new DeferredRender;
    graphics->deferred = deferred;
    graphics->ScreenWidth = 320;
    graphics->ScreenHeight = 240;
    ASSERT_EQ(1, deferred->Init());
    device->targetNames = {{nullptr, "none"},
                           {deferred->normalTarget, "normal"},
                           {deferred->colorTarget, "colour"},
                           {deferred->scratchTarget, "scratch"},
                           {deferred->specularTarget, "specular"},
                           {deferred->aoTargets[0], "ao0"},
                           {deferred->aoTargets[1], "ao1"}};
    // Has to come before the volumes are initialised: until then CreateStream answers -1 and they
    // would get no usable stream.
    device->recordVolumeCalls = true;
    World* world = GEngine->world;
    // Two volumes in front of the camera (at the origin, looking along +z):
    // the nearer 5 deep with depth parameter 10, the farther 20 deep with 40.
    auto volume = [&](float z, float depth) {
        // A box two units on each side around the given depth, so z = 5 spans 4 to 6. The mesh is
        // needed only to construct the volume and is deleted right after.
        WorldMesh* box = worldtest::MakeBox("fog_volfog", Vector(-1, -1, z - 1), Vector(1, 1, z + 1));
        auto* v = new Volume(*box, Volume::TypeFog);
        delete box;
        v->fogDistance = depth;
        world->AddEntity(v);
        world->volumes.Add(v);
        v->RenderInitialize(device, nullptr, "");
        // One pass per material gives one Draw for the back faces and one for the front faces, so
        // the entries can be matched to faces by counting.
        v->backMaterial = new Material;
        v->frontMaterial = new Material;
        v->backMaterial->PassCount = v->frontMaterial->PassCount = 1;
        return v;
    };
    Volume* near = volume(5.0f, 10.0f);
    Volume* far = volume(20.0f, 40.0f);
    Member inside, hidden;
    // One member comes from the list that stays and one from the list kept for a single frame, so
    // both ways into a volume are covered.
    near->staticMembers.Add(&inside);
    near->frameMembers.Add(&hidden);
    view->MainViewport.ViewMatrix.SetLookAt(Vector(0, 0, 0), Vector(0, 0, 1), Vector(0, 1, 0));
    SceneRender* sc = view->scene;
    // RenderWorld makes no walk of its own here, so the stamps are set by hand: inside carries the
    // current 7 and counts as visible, hidden still has 6 from the frame before and must not be
    // drawn.
    sc->frameStamp = 7;
    inside.visibleFrame = 7;
    hidden.visibleFrame = 6;
    // The nearer volume is listed first although the farther one must be drawn first, so a pass
    // that merely followed the list would fail.
    sc->visibleCount = 2;
    sc->visible[0].entity = near;
    sc->visible[1].entity = far;

    // Cuts the step out of the whole pass. Recording starts after the third bind of the colour
    // target and stops at the scratch target, so the fog set-up that follows the volumes is also
    // included at the end.
    auto step9 = [&] {
        Log().clear();
        view->RenderWorld(sc, 0);
        Calls steps;
        bool on = false;
        int colourBinds = 0;
        for (std::string const& call : Log())
        {
            if (call == "Target colour" && ++colourBinds == 3)
                on = true; // the bind of step 8
            else if (call == "Target scratch")
                on = false; // the fog pass of step 11
            else if (on)
                steps.push_back(call);
        }
        return steps;
    };
    graphics->RenderSwitches |= GraphicsDevice::SwitchFogVolumes;
    // Register 9 carries one over the depth parameter: 1 / 40 = 0.025 for the farther volume, then
    // 1 / 10 = 0.1 for the nearer. The member is drawn between the nearer volume's two Draw calls.
    // The closing EnableFog 0 and 0.02 come from the fog set-up.
    const Calls both = {"EnableFog 0", "ClearStencil", "VS 9 0.025000", "VS 10 0.000000", "Draw", "Draw",
                        "VS 9 0.100000", "VS 10 0.000000", "Draw", "Member volume pass", "Draw", "EnableFog 0",
                        "VS 9 0.020000"};
    EXPECT_EQ(both, step9());
    // Entities in the frame list must be added anew in each frame, whereas the static members
    // stay.
    EXPECT_EQ(0, near->frameMembers.count) << "emptied after the step";
    EXPECT_EQ(1, near->staticMembers.count);

    // With a depth parameter of 3 the nearer volume (4 to 6 deep) lies
    // wholly beyond 1.15 x 3 = 3.45 and is left out.
    near->fogDistance = 3.0f;
    // Added again because the last run emptied the list; it has to be emptied even when the volume
    // itself is skipped.
    near->frameMembers.Add(&hidden);
    const Calls farOnly = {"EnableFog 0", "ClearStencil", "VS 9 0.025000", "VS 10 0.000000", "Draw", "Draw",
                           "EnableFog 0", "VS 9 0.020000"};
    EXPECT_EQ(farOnly, step9());
    EXPECT_EQ(0, near->frameMembers.count);

    // The volumes' linear fog term is the world's own fog, not the
    // environments' blend: 10 to 30 gives s = -0.05 and -end * s = 1.5.
    world->defaultEnvironment.fog.Start = 10.0f;
    world->defaultEnvironment.fog.End = 30.0f;
    world->blender.fog.Start = 1.0f;
    world->blender.fog.End = 2.0f;
    near->frameMembers.Add(&hidden);
    Log().clear();
    // Emptied first, so a size of 4 proves that the step wrote the register in this call and the
    // values are not left over.
    device->lastVS9.clear();
    {
        // Only the volume step's own register 9 is looked at: the fog set-up
        // of step 10 writes it again afterwards.
        view->BuildEntityGroups(sc, 0);
        // Called directly, without RenderWorld, so the entity groups have to be built beforehand.
        view->RenderVolumes(sc);
        ASSERT_EQ(4u, device->lastVS9.size());
        EXPECT_FLOAT_EQ(1.5f, device->lastVS9[0]);
        EXPECT_FLOAT_EQ(-0.05f, device->lastVS9[1]);
    }
    near->frameMembers.Clear();

    // Without the switch the step does nothing.
    graphics->RenderSwitches &= ~uint32_t(GraphicsDevice::SwitchFogVolumes);
    // What remains is the fog set-up alone, the same two entries that close the longer lists.
    const Calls none = {"EnableFog 0", "VS 9 0.020000"};
    EXPECT_EQ(none, step9());

    // The volumes stay with the world until TearDown, but the member entities live on this test's
    // stack and the materials were made here. Both are taken out of the volumes before the test
    // ends, so no pointer to them is left.
    for (Volume* v : {near, far})
    {
        v->staticMembers.Clear();
        delete v->backMaterial;
        delete v->frontMaterial;
        v->backMaterial = v->frontMaterial = nullptr;
    }
    graphics->deferred = nullptr;
    delete deferred;
    RenderPrimitives::Destroy();
}

// The fog set-up's device fog: the world's own fog values in the mode
// blended from the environments (here the camera's environment's own
// fog); none while the world's fog is off.
TEST_F(ViewTest, TheDeviceFogIsTheWorldsFogInTheBlendedMode)
{
    World* world = GEngine->world;
    // A reference, so the lines below change the world's fog in place. Its mode and range all
    // differ from the environment's, which makes the source of each value visible.
    FogParams& own = world->defaultEnvironment.fog;
    own.Mode = 3;
    own.Start = 2.0f;
    own.End = 18.0f;
    own.Color = 0xFF000060u;
    auto* env = static_cast<Environment*>(world->CreateEntity(EntityKindEnvironment, "", "fog_env", 1.0f, false, -1));
    ASSERT_NE(nullptr, env);
    world->AddEntity(env);
    env->envFlags |= Environment::FlagOwnFog;
    env->fog.Mode = 1;
    env->fog.Start = 5.0f;
    env->fog.End = 40.0f;
    env->fog.Color = 0xFF600000u;
    // After the reset the blend has only a target and no source, so its result should come from
    // the one environment alone.
    world->blender.Reset();
    world->blender.from[EnvironmentBlender::ChannelFog] = nullptr;
    world->blender.to[EnvironmentBlender::ChannelFog] = env;

    // Keeps only the fog calls; SetFog is logged with all its values, which lets one string check
    // the whole mixture.
    auto fogCalls = [&] {
        Log().clear();
        view->SetupFog(0);
        Calls calls;
        for (std::string const& call : Log())
            if (call.rfind("SetFog", 0) == 0 || call.rfind("EnableFog", 0) == 0)
                calls.push_back(call);
        return calls;
    };
    world->fogEnabled = true;
    // Mode 1 is the environment's, not the world's 3, while 2 to 18 and the colour are the world's
    // own; 4278190176 is 0xFF000060 in decimal.
    EXPECT_EQ(Calls({"EnableFog 1", "SetFog 1 2.000000 18.000000 4278190176"}), fogCalls());
    // Shows that the blender really took over the environment's fog, so the world's range above
    // was a choice and not the result of a blend that did not run.
    EXPECT_EQ(1, world->blender.fog.Mode) << "the environment's fog was blended";
    EXPECT_FLOAT_EQ(40.0f, world->blender.fog.End);
    world->fogEnabled = false;
    // With the world's fog off, the blended mode no longer matters: the device fog is switched off
    // and no parameters are sent.
    EXPECT_EQ(Calls({"EnableFog 0"}), fogCalls());
}

namespace
{
// Streams that can be locked, and the draws made from the stream bound
// last.
struct BatcherDevice : RecordingDevice
{
    StreamId CreateStream(void const*, VertexFormat, int count, int stride) override
    {
        // Ids are indexes into storage, so they start at 0 and stay valid, as nothing is removed.
        // Growing the outer vector moves the inner ones without moving their bytes, so a pointer
        // from an earlier lock still holds.
        storage.emplace_back(size_t(count) * size_t(stride));
        return StreamId(storage.size() - 1);
    }
    void* LockStream(StreamId id, int first, int) override
    {
        ++locks[id];
        // The first index counts vertices and is scaled by the size of SimpleVertex, not by the
        // stride given at creation, so a non-zero start is right only for streams of that vertex
        // type.
        return storage[size_t(id)].data() + size_t(first) * sizeof(SimpleVertex);
    }
    void UnlockStream(StreamId id) override { ++unlocks[id]; }
    // Remembers only the first stream; Draw then books its call under that id.
    void SetStreams(StreamId const* ids, int, StreamId, int) override { bound = ids[0]; }
    void Draw(int kind, int, int primitives, int, int, int) override
    {
        draws.push_back({bound, kind, primitives});
    }
    struct DrawCall
    {
        StreamId stream;
        int kind, primitives;
        // Lets whole lists of draws be compared in one expectation.
        bool operator==(DrawCall const&) const = default;
    };
    std::vector<std::vector<char>> storage;
    std::map<StreamId, int> locks, unlocks;
    StreamId bound = -1;
    std::vector<DrawCall> draws;
};

// A translucent entity that writes one triangle into a batcher each time
// it is drawn, while the batcher is open.
struct BatcherWriter : Entity
{
    void Draw(RenderDevice*, int) override
    {
        // Counted before the early return, so it tells how often the entity was drawn even when
        // nothing could be written.
        ++drawn;
        // A null write pointer means that the batcher is closed. The second part keeps three more
        // vertices within the capacity, so a full batcher is left as it is and not overrun.
        if (!batcher || !batcher->write || batcher->count + 3 > batcher->capacity)
            return;
        // The write pointer marks the start of the locked vertices and count says how many are in
        // use, so new ones go behind those already there.
        auto* v = static_cast<SimpleVertex*>(batcher->write) + batcher->count;
        for (int i = 0; i < 3; ++i)
            v[i] = SimpleVertex{};
        batcher->count += 3;
    }
    ParticleBatcher* batcher = nullptr;
    int drawn = 0;
};
} // namespace

// The world pass opens the particle batchers before the translucent
// entities and draws what they wrote once, after them, every frame; an
// empty batcher is opened and closed but draws nothing.
TEST_F(ViewTest, TheWorldPassDrawsWhatTheParticleBatchersHoldOncePerFrame)
{
    // Replaces the fixture's device for this test only, and does so before anything creates a
    // stream on it.
    BatcherDevice batcherDevice;
    graphics->device = &batcherDevice;
    RenderPrimitives::Create();
    auto* deferred = new DeferredRender;
    graphics->deferred = deferred;
    graphics->ScreenWidth = 320;
    graphics->ScreenHeight = 240;
    ASSERT_EQ(1, deferred->Init());
    ParticleSystem* particles = graphics->particles;
    ASSERT_NE(nullptr, particles);
    ASSERT_EQ(1, particles->Init(&batcherDevice));
    // The emitters serve just as keys; two different ones give two separate batchers.
    ParticleEmitter keyA, keyB;
    ParticleBatcher* full = particles->AddBatcher(&keyA, 30);
    ParticleBatcher* empty = particles->AddBatcher(&keyB, 30);
    ASSERT_NE(nullptr, full);
    ASSERT_NE(nullptr, empty);

    SceneRender scene(&view->MainViewport);
    BatcherWriter writer;
    // Group 4 holds the translucent entities, which are drawn while the batchers are open.
    writer.RenderGroup = 4;
    writer.batcher = full;
    scene.visible[scene.visibleCount++] = {&writer, 1.0f};
    // Without this flag the translucent step would not run, and the counts below would fail for a
    // misleading reason.
    ASSERT_TRUE(view->Flags & View::FlagTranslucent);

    for (int frame = 1; frame <= 2; ++frame)
    {
        SCOPED_TRACE(frame);
        // The draws are cleared in each round, while the writer's and the locks' counters run on;
        // that is why those are compared with the frame number.
        batcherDevice.draws.clear();
        view->RenderWorld(&scene, 0);
        EXPECT_EQ(frame, writer.drawn);
        std::vector<BatcherDevice::DrawCall> fromBatchers;
        // The world pass may draw other things as well, so only draws from the two batcher streams
        // are kept.
        for (auto const& d : batcherDevice.draws)
            if (d.stream == full->stream || d.stream == empty->stream)
                fromBatchers.push_back(d);
        // Three vertices make one triangle. A second entry would mean that the batcher was drawn
        // twice or that the empty one was drawn.
        const std::vector<BatcherDevice::DrawCall> once = {{full->stream, PrimitiveTriangleList, 1}};
        EXPECT_EQ(once, fromBatchers);
        EXPECT_EQ(frame, batcherDevice.locks[full->stream]);
        EXPECT_EQ(frame, batcherDevice.unlocks[full->stream]);
        EXPECT_EQ(frame, batcherDevice.locks[empty->stream]);
        EXPECT_EQ(frame, batcherDevice.unlocks[empty->stream]);
        EXPECT_EQ(nullptr, full->write) << "closed after the frame";
        // The count is back at zero, so the next frame writes from the beginning again; otherwise
        // the second round would draw two triangles.
        EXPECT_EQ(0, full->count);
    }

    // The particle system is released while the device it was initialised with still exists.
    particles->RenderCleanup();
    graphics->deferred = nullptr;
    delete deferred;
    RenderPrimitives::Destroy();
    // The local device ends with the test, so the graphics device must not keep pointing at it.
    graphics->device = device;
}

// The cube-map pass runs only for a world's request with its cube texture
// and the models' view flag; it walks the six faces in turn, each cleared
// to opaque black, draws nothing, and ends with the request answered, the
// faces' flag cleared and the camera as it was.
TEST_F(ViewTest, TheCubeMapPassWalksSixFacesOnlyWhenTheWorldAsks)
{
    World& world = *GEngine->world;
    Texture cube;
    cube.Width = cube.Height = 64;
    device->targetNames[&cube] = "cube";
    view->camera.Position = Vector(1, 2, 3);
    world.cubeMapHeight = 5.0f;
    // A copy, to compare byte for byte after the pass has turned the camera towards six
    // directions.
    const Matrix before = view->camera.ViewMatrix;
    // Runs the pass on fresh records and returns how many times the cube texture was bound, which
    // is the number of faces started.
    auto run = [&] {
        Log().clear();
        device->faces.clear();
        device->clearColours.clear();
        view->RenderCubemap();
        return std::count(Log().begin(), Log().end(), std::string("Target cube"));
    };
    // The conditions are supplied one after another, each staying in force for the next call, so
    // every zero has a single cause.
    EXPECT_EQ(0, run()) << "no request";
    world.cubeMapRequest = true;
    EXPECT_EQ(0, run()) << "no cube texture";
    world.renderedCubeMap = &cube;
    view->Flags &= ~uint32_t(View::FlagModels);
    EXPECT_EQ(0, run()) << "without the models' flag";
    EXPECT_TRUE(world.cubeMapRequest) << "a request not answered stays";
    view->Flags |= View::FlagModels;
    EXPECT_EQ(6, run());
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5}), device->faces);
    EXPECT_EQ(std::vector<uint32_t>(6, 0xff000000u), device->clearColours);
    // Each face is locked on its own; one Lock around the whole pass would give 1.
    EXPECT_EQ(6, std::count(Log().begin(), Log().end(), std::string("Lock")));
    // The default targets are bound last, so later drawing does not go into the cube.
    EXPECT_EQ("RestoreDefaultTargets", Log().back());
    EXPECT_FALSE(world.cubeMapRequest);
    EXPECT_EQ(0u, view->Flags & View::FlagCubeMapFaces);
    EXPECT_EQ(0, std::memcmp(&before, &view->camera.ViewMatrix, sizeof(Matrix)));
    EXPECT_EQ(0, run()) << "answered once";
    // The texture lives on this test's stack and the world outlasts it, so the pointer is taken
    // back.
    world.renderedCubeMap = nullptr;
}

// The stand-in reflection: the reflection target, with its depth, cleared
// to white.
TEST_F(ViewTest, TheFakeReflectionClearsTheReflectionTargetToWhite)
{
    Log().clear();
    view->RenderFakeReflection();
    EXPECT_TRUE(device->clearColours.empty()) << "nothing without the deferred renderer's target";
    auto* deferred = new DeferredRender;
    graphics->deferred = deferred;
    // Init is not called: the two reflection textures are all that this pass needs from the
    // renderer.
    deferred->reflectionTarget = new Texture;
    deferred->reflectionDepthTarget = new Texture;
    deferred->reflectionTarget->Width = deferred->reflectionTarget->Height = 32;
    device->targetNames[deferred->reflectionTarget] = "reflection";
    device->targetNames[deferred->reflectionDepthTarget] = "reflection depth";
    view->RenderFakeReflection();
    // The log was not emptied between the two calls, so the exact match also shows that the first
    // call reached the device with nothing.
    EXPECT_EQ((Calls{"TargetAndDepth reflection reflection depth", "ClearColor"}), Log());
    EXPECT_EQ(std::vector<uint32_t>{0xffffffffu}, device->clearColours);
}
