// The menu manager of a graphics device that was never brought up (no
// render device, no fonts: text measures 0 pixels), a mouse the test
// places, the script host with the KMENU library and a script side of the
// front end that records what the engine asks of it, and an engine clock
// the test moves.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "MenuTestInput.h"
#include "Menu/KilnMenu.h"
#include "Menu/MenuItem.h"
#include "Menu/MenuScreen.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace menutest
{
inline double& Clock()
{
    static double now = 1000.0;
    return now;
}

// What the front end's script side records: one string a call, in order.
constexpr char kFrontEnd[] = R"(
calls = {}
function Record(s) table.insert(calls, s) end
KilnMenu = {}
function KilnMenu:ActivateScreen(s) Record("ActivateScreen " .. tostring(s)) end
function KilnMenu:OpenMenu() Record("OpenMenu") end
function KilnMenu:CloseMenu() Record("CloseMenu paused=" .. tostring(Game.Paused)) end
function KilnMenu:EnableApplyButton() Record("EnableApplyButton") end
function KilnMenu:AfterControlChange(name) Record("AfterControlChange " .. name) end
function KilnMenu:SwapTextButtonEx(name, forward) Record("SwapTextButtonEx " .. name .. " " .. forward) end
function KilnMenu:RenderPlayerModel(name) Record("RenderPlayerModel " .. name) end
function KilnMenu:ReleasePlayerModel(name) Record("ReleasePlayerModel " .. name) end
function KilnMenu_PrintGameVersion() Record("PrintGameVersion") end
Game = { Paused = true }
function Game:ApplySettings() Record("ApplySettings") end
function Game:Print(t) Record("Print " .. t) end
MainMenu = "MainMenu"
MultiplayerGameMenu = "MultiplayerGameMenu"
)";

class MenuFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ScreenVertex::FX = 800.0f;
        ScreenVertex::FY = 600.0f;
        GEngine = new VyxSystem;
        GEngine->state = EngineStateLocalGame;
        input = new TestInput;
        GEngine->input = input;
        GEngine->graphics = new GraphicsDevice;
        menu = GEngine->graphics->menu;
        ASSERT_TRUE(GScript.Init());
        GScript.RegisterFunction("_ALERT", Alert);
        Errors().clear();
        Run(kFrontEnd);
        savedClock = MenuScreen::Clock;
        MenuScreen::Clock = [] { return Clock(); };
    }

    void TearDown() override
    {
        MenuScreen::Clock = savedClock;
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        GEngine->input = nullptr;
        delete input;
        GScript.Release();
        delete GEngine;
        GEngine = nullptr;
        ScreenVertex::FX = ScreenVertex::FY = 0;
        EXPECT_EQ(Errors(), "");
    }

    static std::string& Errors()
    {
        static std::string e;
        return e;
    }
    static int Alert(lua_State* L)
    {
        char const* s = lua_tostring(L, 1);
        Errors() += s ? s : "?";
        return 0;
    }

    void Run(char const* lua) { GScript.DoString("%s", lua); }

    // The recorded calls, and empties the record.
    std::vector<std::string> Calls()
    {
        std::vector<std::string> out;
        lua_State* L = GScript.GetState();
        lua_getglobal(L, "calls");
        for (int i = 1;; ++i)
        {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1))
            {
                lua_pop(L, 1);
                break;
            }
            out.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        Run("calls = {}");
        return out;
    }

    // The value of a Lua expression as text.
    std::string Eval(std::string const& expr)
    {
        Run(("__r = tostring((" + expr + "))").c_str());
        lua_State* L = GScript.GetState();
        lua_getglobal(L, "__r");
        std::string r = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return r;
    }

    MenuScreen& Screen() { return menu->screen; }
    // A left click: the item under the mouse, a press, a release.
    bool Click(MenuItem* item, int key = 1)
    {
        item->SetUnderMouse(true);
        Screen().SendEvent(MenuEventDown, key, nullptr);
        return Screen().SendEvent(MenuEventUp, key, nullptr);
    }

    TestInput* input = nullptr;
    KilnMenu* menu = nullptr;
    double (*savedClock)() = nullptr;
};
} // namespace menutest
