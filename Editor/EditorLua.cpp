#include "Editor/EditorLua.h"

#include <cctype>
#include <cstdlib>

#include "Script/LuaCompat.h"
#include "Script/Script.h"

extern "C" {
#include <lua.h>
}

namespace EditorLua
{
lua_State* State() { return GScript.GetState(); }

namespace
{
void PushArg(lua_State* L, Arg const& a)
{
    switch (a.kind)
    {
    case Arg::Number: lua_pushnumber(L, a.number); break;
    case Arg::Text: lua_pushlstring(L, a.text.data(), a.text.size()); break;
    case Arg::Flag: lua_pushboolean(L, a.flag); break;
    case Arg::Global: lua_getfield(L, LUA_GLOBALSINDEX, a.text.c_str()); break;
    default: lua_pushnil(L); break;
    }
}

std::string AsText(lua_State* L, int index)
{
    if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER)
        return {};
    size_t n = 0;
    char const* s = lua_tolstring(L, index, &n);
    return s ? std::string(s, n) : std::string();
}

// The function sits below `self` (0 or 1) values; runs it with the
// arguments and fills the result.
Result Run(lua_State* L, int top, int self, std::vector<Arg> const& args)
{
    Result r;
    if (!lua_isfunction(L, top + 1))
    {
        lua_settop(L, top);
        return r;
    }
    for (Arg const& a : args)
        PushArg(L, a);
    if (lua_pcall(L, self + static_cast<int>(args.size()), 2, 0) != 0)
    {
        lua_reporterror(L);
        lua_settop(L, top);
        return r;
    }
    r.ran = true;
    r.type = lua_type(L, top + 1);
    r.truthy = lua_toboolean(L, top + 1) != 0;
    r.text = AsText(L, top + 1);
    if (lua_type(L, top + 2) == LUA_TSTRING)
        r.second = AsText(L, top + 2);
    lua_settop(L, top);
    return r;
}
} // namespace

Result CallFunction(char const* function, std::vector<Arg> const& args)
{
    lua_State* L = State();
    if (!L)
        return {};
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, function);
    return Run(L, top, 0, args);
}

Result CallMethod(std::string const& object, char const* method, std::vector<Arg> const& args)
{
    lua_State* L = State();
    if (!L)
        return {};
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, object.c_str());
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return {};
    }
    lua_getfield(L, -1, method); // object, method
    lua_insert(L, -2);            // method, object
    return Run(L, top, 1, args);
}

Result CallMethodAt(std::vector<std::string> const& path, char const* method, std::vector<Arg> const& args)
{
    lua_State* L = State();
    if (!L)
        return {};
    const int top = lua_gettop(L);
    PushPath(L, path, false);
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return {};
    }
    lua_getfield(L, -1, method);
    lua_insert(L, -2);
    return Run(L, top, 1, args);
}

bool AssignCall(char const* global, char const* function, std::vector<Arg> const& args)
{
    lua_State* L = State();
    if (!L)
        return false;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, function);
    if (!lua_isfunction(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    for (Arg const& a : args)
        PushArg(L, a);
    if (lua_pcall(L, static_cast<int>(args.size()), 1, 0) != 0)
    {
        lua_reporterror(L);
        lua_settop(L, top);
        return false;
    }
    lua_setfield(L, LUA_GLOBALSINDEX, global);
    lua_settop(L, top);
    return true;
}

void PushPath(lua_State* L, std::vector<std::string> const& path, bool numericDigits)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    for (std::string const& step : path)
    {
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        if (numericDigits && !step.empty() && std::isdigit(static_cast<unsigned char>(step[0])))
            lua_pushnumber(L, std::atof(step.c_str()));
        else
            lua_pushlstring(L, step.data(), step.size());
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
}
} // namespace EditorLua
