// An engine for the launcher's tests: a script host with a recording Game
// table, a graphics device without a render device, a test input system
// whose active keys the test sets, and the launcher's game object.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Audio/MilesEngine.h"
#include "System/VyxSystem.h"
#include "Hud/HUD.h"
#include "Hud/Overlays/MapSelectScreen.h"
#include "Input/InputSystem.h"
#include "Launcher/LauncherGame.h"
#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"

namespace launcher_test
{
// One list shared by the script functions, the input and the sound, so it shows their calls in the
// order they happened. It outlives each test, which is why SetUp empties it.
inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

// Lua calls this as Record(text). An argument that is neither a string nor a number gives null and
// is logged as an empty entry; returning 0 tells Lua that there are no results.
inline int LuaRecord(lua_State* L)
{
    char const* s = lua_tostring(L, 1);
    Log().push_back(s ? s : "");
    return 0;
}

// Keys are set per frame: Set replaces the active list.
struct TestInput : InputSystem
{
    // The tests use state 1 for a press, 2 for a held key and 3 for a release; 0 is idle.
    struct Key
    {
        int code;
        int state;
    };
    void Set(std::vector<Key> const& keys)
    {
        // The old keys are reset while the list still names them. If it were cleared first, a key
        // from the last frame would keep its state in KeyTable. A code has one status there, so
        // the last state given for it counts.
        for (int i = 0; i < ActiveKeys.Size(); ++i)
            KeyTable[ActiveKeys[i]].status = 0;
        ActiveKeys.Clear();
        for (Key const& k : keys)
        {
            ActiveKeys.Add(k.code);
            KeyTable[k.code].status = k.state;
        }
    }
    void Release() override {}
    void Tick() override {}
    bool IsMouseLocked() override { return mouseLocked; }
    void LockMouse(bool on) override { mouseLocked = on; }
    bool GetUseDInput() override { return useDInput; }
    void SetUseDInput(bool on) override
    {
        useDInput = on;
        Log().push_back(on ? "UseDInput on" : "UseDInput off");
    }
    void SetWindow(WindowHandle window) override
    {
        // The base class must store the handle too, since tests read it back through GetHandle.
        InputSystem::SetWindow(window);
        Log().push_back("SetWindow");
    }
    bool mouseLocked = false;
    bool useDInput = false;
};

// Pausing returns a fixed handle, so a test can tell whether the menu kept what it was given.
struct TestSound : MilesEngine
{
    TestSound() : MilesEngine(false) {}
    int PauseCurrentlyPlayingSounds() override
    {
        Log().push_back("sound.Pause");
        return 7;
    }
    void ResumeSounds(int handle) override { Log().push_back("sound.Resume " + std::to_string(handle)); }
};

// The functions only record their calls; Game.Paused is not changed by them. The defaults mean no
// cinematic and no level, and a test overwrites what it needs.
constexpr char kGameScript[] = R"(
Game = { Paused = false }
function Game:Pause(p) Record("Game:Pause " .. tostring(p)) end
function Game:PlayTarnIntro() Record("Game:PlayTarnIntro") end
function Game:LoadMenuScene() Record("Game:LoadMenuScene") end
Editor = {}
cinematic = false
function Game_IsInCinematic() return cinematic end
function Game_SkipActionRequest() Record("Game_SkipActionRequest") end
Lev = { _Name = "NoName" }
Cfg = {}
)";

// Each test gets a fresh script host and engine. The pointers below only borrow: the objects are
// reached and deleted through GEngine.
class LauncherHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The final 0 keeps a driver already chosen in the environment. This must happen before
        // the window system starts, as the driver is picked then.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        Log().clear();
        ASSERT_TRUE(GScript.Init());
        GScript.RegisterFunction("Record", LuaRecord);
        GScript.DoString("%s", kGameScript);
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        input = new TestInput;
        GEngine->input = input;
        game = new LauncherGame;
        GEngine->game = game;
        // ShowMenu needs an active view.
        view = new View;
        GEngine->graphics->AddView(view);
        GEngine->graphics->SetViewAsActive(view);
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp stopped at a failed script host, and then there may be no
        // engine to take apart.
        if (GEngine)
        {
            // The parts go before the engine that points to them, and each pointer is cleared at
            // once, so a later destructor that looks there finds null and not a deleted object.
            // Without a sound engine the delete does nothing.
            delete GEngine->game;
            GEngine->game = nullptr;
            delete GEngine->input;
            GEngine->input = nullptr;
            delete GEngine->sound;
            GEngine->sound = nullptr;
            delete GEngine->graphics;
            GEngine->graphics = nullptr;
            delete GEngine;
            GEngine = nullptr;
        }
        GScript.Release();
    }

    // One frame of key handling with these keys.
    void Frame(std::vector<TestInput::Key> const& keys)
    {
        input->Set(keys);
        game->HandleInput();
    }

    HUD& Hud() { return *GEngine->graphics->hud; }
    KilnMenu& Menu() { return *GEngine->graphics->menu; }

    TestInput* input = nullptr;
    LauncherGame* game = nullptr;
    View* view = nullptr;
};
} // namespace launcher_test
