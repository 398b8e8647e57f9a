// The surroundings of the full-screen overlays' logic tests: a script host,
// an engine with a graphics device that is not started (no fonts, no
// pictures: every picture counts as missing), an input system whose mouse
// the test puts where it wants, a clock the test moves, and the menu sounds
// the overlays play, recorded by name.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Hud/Overlays/MagicBoard.h"
#include "Hud/Overlays/MapSelectScreen.h"
#include "Menu/KilnMenu.h"
#include "Input/InputSystem.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

struct OverlayInput : InputSystem
{
    int mouseX = 0, mouseY = 0;
    bool locked = true, shown = true;
    std::vector<std::string> calls;

    void Release() override {}
    void Tick() override {}
    bool IsMouseLocked() override { return locked; }
    void LockMouse(bool on) override
    {
        calls.push_back(on ? "lock" : "unlock");
        locked = on;
    }
    void ShowMouse(bool on) override
    {
        calls.push_back(on ? "show" : "hide");
        shown = on;
    }
    bool IsMouseVisible() const override { return shown; }
    void CenterMouse() override { calls.push_back("centre"); }
    void GetMousePosition(int& x, int& y) const override
    {
        x = mouseX;
        y = mouseY;
    }
    bool GetUseDInput() override { return true; }
    void SetUseDInput(bool) override {}
    String const& LuaLine() const { return LuaToDo; }
};

inline double gOverlayNow = 100.0;
inline std::vector<std::string> gOverlaySounds;

// The menu manager of the device, recording the sounds asked of it.
struct RecordingMenu : KilnMenu
{
    void PlayMenuSound(char const* name, bool loop) override
    {
        gOverlaySounds.push_back(std::string(loop ? "loop " : "") + (name ? name : ""));
    }
    void StopSound() override { gOverlaySounds.push_back("stop"); }
};

class OverlayTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GScript.Init());
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        GEngine->input = &input;
        gOverlayNow = 100.0;
        gOverlaySounds.clear();
        delete GEngine->graphics->menu;
        GEngine->graphics->menu = new RecordingMenu;
        MapSelectScreen::Clock = [] { return gOverlayNow; };
        MagicBoard::Clock = [] { return gOverlayNow; };
    }
    void TearDown() override
    {
        if (GEngine)
        {
            GEngine->input = nullptr;
            delete GEngine->graphics;
            delete GEngine;
            GEngine = nullptr;
        }
        GScript.Release();
    }
    // The sounds played so far, forgotten.
    std::vector<std::string> Sounds()
    {
        std::vector<std::string> s;
        s.swap(gOverlaySounds);
        return s;
    }
    std::string LuaString(char const* expression)
    {
        GScript.DoString("probe = tostring((%s))", expression);
        ScriptObject v = GScript.Globals()["probe"];
        return v.IsString() ? v.GetString() : "";
    }

    OverlayInput input;
};
