#include "Script/ConstantTables.h"

namespace
{
char gFixedKey; // registry key of the anchor table

// Pushes the anchor table: fixed object -> true.
void PushFixed(lua_State* L)
{
    lua_pushlightuserdata(L, &gFixedKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, &gFixedKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// Whether the value at idx is fixed; fixed at `fixed` (absolute index).
bool IsFixed(lua_State* L, int fixed, int idx)
{
    lua_pushvalue(L, idx);
    lua_rawget(L, fixed);
    bool r = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return r;
}

void Fix(lua_State* L, int fixed, int idx)
{
    lua_pushvalue(L, idx);
    lua_pushboolean(L, 1);
    lua_rawset(L, fixed);
}

void MarkTable(lua_State* L, int fixed, int idx);

void MarkFunction(lua_State* L, int fixed, int idx)
{
    if (IsFixed(L, fixed, idx))
        return; // already walked: this also ends cycles through upvalues
    Fix(L, fixed, idx);
    // Upvalues of C and Lua functions alike; a Lua function's prototype
    // (its constants and nested functions) lives as long as the closure.
    for (int i = 1;; ++i)
    {
        if (!lua_getupvalue(L, idx, i))
            break;
        if (lua_istable(L, -1))
            MarkTable(L, fixed, lua_gettop(L));
        lua_pop(L, 1);
    }
}

// A value found in a table: strings are fixed, functions and tables marked.
void MarkValue(lua_State* L, int fixed, int idx)
{
    switch (lua_type(L, idx))
    {
    case LUA_TSTRING:
        Fix(L, fixed, idx);
        break;
    case LUA_TFUNCTION:
        MarkFunction(L, fixed, idx);
        break;
    case LUA_TTABLE:
        MarkTable(L, fixed, idx);
        break;
    default:
        break; // numbers, booleans, user data and threads are left alone
    }
}

void MarkTable(lua_State* L, int fixed, int idx)
{
    if (IsFixed(L, fixed, idx))
        return;
    Fix(L, fixed, idx);
    luaL_checkstack(L, 8, "constant table too deep");
    if (lua_getmetatable(L, idx))
    {
        MarkTable(L, fixed, lua_gettop(L));
        lua_pop(L, 1);
    }
    // Pairs whose value is nil are not visited by next, so their keys stay
    // unfixed.
    lua_pushnil(L);
    while (lua_next(L, idx) != 0)
    {
        int value = lua_gettop(L);
        MarkValue(L, fixed, value);
        MarkValue(L, fixed, value - 1);
        lua_pop(L, 1);
    }
}
} // namespace

void MarkTableConstant(lua_State* L)
{
    if (!lua_istable(L, -1))
        return;
    int idx = lua_gettop(L);
    PushFixed(L);
    MarkTable(L, idx + 1, idx);
    lua_settop(L, idx);
}

int IsTableConstant(lua_State* L)
{
    if (!lua_istable(L, -1))
        return 0;
    int idx = lua_gettop(L);
    PushFixed(L);
    bool r = IsFixed(L, idx + 1, idx);
    lua_settop(L, idx);
    return r ? 0x10 : 0;
}

namespace
{
int TableSetConstant(lua_State* L)
{
    lua_settop(L, 1);
    MarkTableConstant(L);
    return 0;
}

int TableIsConstant(lua_State* L)
{
    lua_settop(L, 1);
    lua_pushboolean(L, IsTableConstant(L) != 0);
    return 1;
}
} // namespace

void luaopen_constanttables(lua_State* L)
{
    lua_getglobal(L, "table");
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, TableSetConstant);
    lua_setfield(L, -2, "setconstant");
    lua_pushcfunction(L, TableIsConstant);
    lua_setfield(L, -2, "isconstant");
    lua_pop(L, 1);
}
