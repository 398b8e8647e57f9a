// KMENU: the scripts' handle on the front-end menu. Without a graphics
// device (the dedicated server) every function does nothing and the readers
// answer false.

#include "Menu/KMENU.h"

#include <string_view>

#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/EngineGame.h"
#include "System/VyxSystem.h"

namespace
{
KilnMenu* Menu() { return GEngine && GEngine->graphics ? GEngine->graphics->menu : nullptr; }

// The game object's menu switches need the graphics device as well.
EngineGame* Game() { return Menu() ? GEngine->game : nullptr; }

int Activate(lua_State* L)
{
    Script s(L, 0);
    const bool active = s.GetBool(1, false);
    if (KilnMenu* menu = Menu())
        menu->Activate(active);
    return 0;
}

int Active(lua_State* L)
{
    Script s(L, 0);
    KilnMenu* menu = Menu();
    s.PushBool(menu && menu->Active);
    return 1;
}

int ShowMenu(lua_State* L)
{
    Script s(L, 0);
    if (EngineGame* game = Game())
        game->ShowMenu(false);
    return 0;
}

int ReturnToGame(lua_State* L)
{
    Script s(L, 0);
    if (EngineGame* game = Game())
        game->HideMenu();
    return 0;
}

int SwitchToMenu(lua_State* L)
{
    Script s(L, 0);
    if (EngineGame* game = Game())
        game->SwitchMenu(true);
    return 0;
}

// False only while the menu is open with no level loaded.
int RunningInGame(lua_State* L)
{
    Script s(L, 0);
    ScriptObject name = s.Globals()["Lev"]["_Name"];
    const char* level = name.IsString() ? name.GetString() : "NoName";
    KilnMenu* menu = Menu();
    s.PushBool(!(menu && menu->Active && std::string_view(level) == "NoName"));
    return 1;
}

int PauseSounds(lua_State* L)
{
    Script s(L, 0);
    if (KilnMenu* menu = Menu())
        menu->PauseSounds();
    return 0;
}

int ResumeSounds(lua_State* L)
{
    Script s(L, 0);
    if (KilnMenu* menu = Menu())
        menu->ResumeSounds();
    return 0;
}

luaL_Reg const kKMENU[] = {
    {"Activate", Activate},
    {"Active", Active},
    {"ShowMenu", ShowMenu},
    {"ReturnToGame", ReturnToGame},
    {"SwitchToMenu", SwitchToMenu},
    {"RunningInGame", RunningInGame},
    {"PauseSounds", PauseSounds},
    {"ResumeSounds", ResumeSounds},
    {nullptr, nullptr},
};
} // namespace

void RegisterMenuLibrary() { GScript.RegisterLibrary("KMENU", kKMENU, true); }
