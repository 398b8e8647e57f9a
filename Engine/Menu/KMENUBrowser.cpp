// KMENU, the multiplayer rows: the server browser (making it, searching,
// reading the choice), starting a listen server, joining a server, and
// opening a web link, and the credits roll. Without a graphics device the browser rows do
// nothing and answer "" or 0; the game starts need the engine's network
// device.
//
// Ports given by the scripts (StartServer's and JoinServer's) are refused
// outside 0 to 65535, where the network device's 16-bit port would take
// another port; 0 leaves the choice to the device.

#include "Menu/KMENU.h"

#include "Menu/KilnMenu.h"
#include "Menu/LoadingScreen.h"
#include "Menu/MenuItemServerList.h"
#include "Menu/MenuScreen.h"
#include "Net/NetworkDevice2.h"
#include "Platform/Window/WebLink.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "Script/Libraries/ScriptArgs.h"
#include "System/VyxSystem.h"

namespace
{
// Null when there is no engine, no graphics device or no menu on it, so callers test one pointer
// instead of three.
KilnMenu* Menu() { return GEngine && GEngine->graphics ? GEngine->graphics->menu : nullptr; }
MenuScreen* Screen()
{
    KilnMenu* m = Menu();
    return m ? &m->screen : nullptr;
}
// The result points into the String passed in and is valid only while that lives. The getters call
// it inside the PushArgs expression, where even a temporary String lasts until the push is done;
// keeping the pointer in a variable first could leave it dangling.
char const* Text(String const& s) { return s.AsChar() ? s.AsChar() : ""; }

// Returns null unless the item is exactly a server list, which is what makes the cast valid. Other
// kinds built on the list are refused.
MenuItemServerList* Browser(char const* name)
{
    MenuScreen* s = Screen();
    MenuItem* item = s && name ? s->FindItem(name) : nullptr;
    return item && item->GetType() == MenuItemTypeServerList ? static_cast<MenuItemServerList*>(item) : nullptr;
}

int AddServerList(lua_State* L)
{
    auto [name, text, desc, lan, favourites] = ReadArgs<Arg::Text, Arg::Text, Arg::Text, Arg::Bool<false>, Arg::Bool<false>>(L);
    MenuScreen* screen = Screen();
    // The name is tested before the lookup, so an unnamed browser is never made, and a second one
    // of the same name is ignored.
    if (!screen || !name || screen->FindItem(name))
        return 0;
    screen->AddServerList(name, text ? text : "", desc ? desc : "", lan, favourites);
    return 0;
}

int RefreshServerList(lua_State* L)
{
    auto [name] = ReadArgs<Arg::Text>(L);
    if (MenuItemServerList* b = Browser(name))
        b->Refresh();
    return 0;
}

int StopServerList(lua_State* L)
{
    auto [name] = ReadArgs<Arg::Text>(L);
    if (MenuItemServerList* b = Browser(name))
        b->Stop(true);
    return 0;
}

int AddServerToList(lua_State* L)
{
    auto [address, port] = ReadArgs<Arg::Text, Arg::Int<0>>(L);
    // This function and the three getters below work on the browser named "ServerList" and take no
    // name from the script. A browser made under another name can be refreshed and stopped, but
    // not read through them.
    if (MenuItemServerList* b = Browser("ServerList"))
        b->AddServer(address, port);
    return 0;
}

int GetSelectedServerIP(lua_State* L)
{
    MenuItemServerList* b = Browser("ServerList");
    return PushArgs(L, b ? Text(b->GetSelectedIP()) : "");
}

int GetSelectedServerPort(lua_State* L)
{
    MenuItemServerList* b = Browser("ServerList");
    return PushArgs(L, b ? int(b->GetSelectedPort()) : 0);
}

int GetSelectedServerMap(lua_State* L)
{
    MenuItemServerList* b = Browser("ServerList");
    return PushArgs(L, b ? Text(b->GetSelectedMap()) : "");
}

// The scripts leave the current level and the world is released.
void LeaveLevel() { GScript.DoString("Game:NewLevel('NoName','','',0.3); WORLD.Release()"); }

void HideWorld()
{
    // The flag is added with OR, so the view's other flags stay as they are.
    if (GEngine && GEngine->graphics)
        if (View* view = GEngine->graphics->GetActiveView())
            view->Flags |= View::FlagSceneHidden;
}

void ShowLoading(String const& map)
{
    if (KilnMenu* m = Menu())
        m->loadingScreen.Activate(true, 0, map, false);
}

int StartServer(lua_State* L)
{
    auto [text, password, map, skipped, port, iface, isPublic] =
        ReadArgs<Arg::Name, Arg::Name, Arg::Name, Arg::Name, Arg::Int<0>, Arg::Name, Arg::Bool<false>>(L);
    (void)text;
    (void)skipped;
    // The port is checked before anything changes, so a refusal leaves the current level running.
    // Cut to 16 bits, 70000 would become 4464.
    if (!GEngine || port < 0 || port > 65535)
        return PushArgs(L, false);
    // An interface given by the script wins; an empty one falls back to the engine's own setting,
    // and if that is empty too, the address stays empty.
    String address(iface);
    if (address.Len() == 0 && GEngine->interfaceAddress.Len() > 0)
        address = GEngine->interfaceAddress;
    const String mapName(map);
    ShowLoading(mapName);
    HideWorld();
    LeaveLevel();
    GEngine->SwitchToState(EngineStateListenServer);
    // The device is read only after the switch, since a pointer taken earlier need not be the one
    // in place now. The level has already been left, so false from here on does not mean that
    // nothing changed.
    NetworkDevice2* net = GEngine ? GEngine->network : nullptr;
    if (!net)
        return PushArgs(L, false);
    // Set before NetworkServer is called, so the listing choice is in place when the server
    // starts.
    net->PublicListing = isPublic;
    return PushArgs(L, net->NetworkServer(mapName, String(password), address, uint16_t(port)));
}

int JoinServer(lua_State* L)
{
    auto [text, password, skipped, host, port, isPublic, spectator] =
        ReadArgs<Arg::Name, Arg::Name, Arg::Name, Arg::Name, Arg::Int<0>, Arg::Bool<false>, Arg::Bool<false>>(L);
    (void)text;
    (void)skipped;
    // The port is checked even when a server is selected on the screen, in which case the argument
    // is not used: a port of 70000 fails either way.
    if (!GEngine || port < 0 || port > 65535)
        return PushArgs(L, false);
    MenuScreen* screen = Screen();
    // The record and map name are copied out before LeaveLevel and the state switch, so the later
    // steps do not depend on the screen's selection.
    const ServerRecord server = screen ? screen->GetSelectedServer() : ServerRecord();
    const String map = screen ? screen->GetSelectedMapName() : String("");
    // The map name is a value of the scripts' table, never statement text.
    if (GScript.Initialized())
    {
        // The state is the script host's own and need not be the calling L, which can be a
        // coroutine. The name is stored before LeaveLevel, so it is already in the Game table when
        // Game:NewLevel runs.
        lua_State* S = GScript.GetState();
        lua_getglobal(S, "Game");
        if (lua_istable(S, -1))
        {
            lua_pushstring(S, "_levelNameBeforeLoad");
            lua_pushstring(S, Text(map));
            // The key and value lie above the table, which puts it at -3; settable removes both.
            // The pop below then takes Game off whether or not it was a table, so the stack ends
            // as it began.
            lua_settable(S, -3);
        }
        lua_pop(S, 1);
    }
    ShowLoading(map);
    LeaveLevel();
    ShowLoading(map);
    GEngine->SwitchToState(EngineStateClient);
    ShowLoading(map);
    NetworkDevice2* net = GEngine ? GEngine->network : nullptr;
    if (!net)
        return PushArgs(L, false);
    net->PublicListing = isPublic;
    ShowLoading(map);
    // A valid selected record takes precedence, and the script's host and port are used only
    // without one. The result is held so that the loading screen and hidden world are set on
    // failure as well as success.
    const bool ok = server.valid ? net->NetworkClientAndConnect(server, String(password), spectator)
                                 : net->NetworkClientAndConnect(host, String(password), uint16_t(port), spectator);
    ShowLoading(map);
    HideWorld();
    return PushArgs(L, ok);
}

int LaunchURL(lua_State* L)
{
    // The first character is read without a null test, so this relies on Arg::Name giving a string
    // even when the argument is absent.
    auto [url] = ReadArgs<Arg::Name>(L);
    // Only web links, started without a shell; anything else is ignored.
    if (*url)
        OpenWebLink(url);
    return 0;
}

int ShowCredits(lua_State* L)
{
    auto [flag] = ReadArgs<Arg::Bool<false>>(L);
    if (KilnMenu* m = Menu())
        m->ShowCredits(flag);
    return 0;
}

luaL_Reg const kKMENUBrowser[] = {
    {"AddServerList", AddServerList},
    {"RefreshServerList", RefreshServerList},
    {"StopServerList", StopServerList},
    {"AddServerToList", AddServerToList},
    {"GetSelectedServerIP", GetSelectedServerIP},
    {"GetSelectedServerPort", GetSelectedServerPort},
    {"GetSelectedServerMap", GetSelectedServerMap},
    {"StartServer", StartServer},
    {"JoinServer", JoinServer},
    {"LaunchURL", LaunchURL},
    {"ShowCredits", ShowCredits},
    {nullptr, nullptr},
};
} // namespace

// Uses the same library name as RegisterMenuLibrary, so scripts call these rows as KMENU functions
// too. The table is static and already ends in a null pair, so it is passed directly.
void RegisterMenuBrowserFunctions() { GScript.RegisterLibrary("KMENU", kKMENUBrowser, true); }
