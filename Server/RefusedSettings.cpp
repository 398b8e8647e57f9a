#include "Server/RefusedSettings.h"

#include "Script/Script.h"

namespace
{
// The registry entry of the refused settings:
// key -> { user = value as loaded, used = value in use, swapped = flag }.
constexpr char kRefusedSettings[] = "GHServer.RefusedSettings";

// Puts the user's values of the refused settings into Cfg (toUser) or the
// values in use back; the way back only restores what the way there swapped.
// A setting that no longer holds its substitute drops out for good.
void SwapRefusedSettings(lua_State* L, bool toUser)
{
    lua_getfield(L, LUA_REGISTRYINDEX, kRefusedSettings);
    lua_getglobal(L, "Cfg");
    if (!lua_istable(L, -2) || !lua_istable(L, -1))
    {
        lua_pop(L, 2);
        return;
    }
    const int entries = lua_gettop(L) - 1, cfg = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, entries))
    {
        // The key at -2, its entry at -1.
        bool swap;
        if (toUser)
        {
            lua_pushvalue(L, -2);
            lua_rawget(L, cfg);
            lua_getfield(L, -2, "used");
            swap = lua_rawequal(L, -1, -2) != 0;
            lua_pop(L, 2);
        }
        else
        {
            lua_getfield(L, -1, "swapped");
            swap = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
        }
        if (swap)
        {
            lua_pushvalue(L, -2);
            lua_getfield(L, -2, toUser ? "user" : "used");
            lua_rawset(L, cfg);
        }
        lua_pushboolean(L, toUser && swap);
        lua_setfield(L, -2, "swapped");
        lua_pop(L, 1);
        if (toUser && !swap)
        {
            // Changed since: the user's new choice, kept from now on.
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, entries);
        }
    }
    lua_pop(L, 2);
}

int SaveWithTheUsersValues(lua_State* L)
{
    const int args = lua_gettop(L);
    SwapRefusedSettings(L, true);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    const int status = lua_pcall(L, args, LUA_MULTRET, 0);
    SwapRefusedSettings(L, false);
    if (status != 0)
        lua_error(L);
    return lua_gettop(L);
}

} // namespace

void UseForThisRun(char const* key)
{
    lua_State* L = GScript.GetState();
    const int value = lua_gettop(L);
    lua_getglobal(L, "Cfg");
    if (!lua_istable(L, -1))
    {
        lua_settop(L, value - 1);
        return;
    }
    const int cfg = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kRefusedSettings);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kRefusedSettings);
        // Wrapped once: the entries are read at each save.
        lua_getfield(L, cfg, "Save");
        if (lua_isfunction(L, -1))
        {
            lua_pushcclosure(L, SaveWithTheUsersValues, 1);
            lua_setfield(L, cfg, "Save");
        }
        else
            lua_pop(L, 1);
    }
    lua_newtable(L);
    lua_getfield(L, cfg, key);
    lua_setfield(L, -2, "user");
    lua_pushvalue(L, value);
    lua_setfield(L, -2, "used");
    lua_setfield(L, -2, key);
    lua_pushvalue(L, value);
    lua_setfield(L, cfg, key);
    lua_settop(L, value - 1);
}

