/*
 * Calls script functions and reads script globals through the Lua C API. Call pushes the function
 * and, for a method, its table as self, adds each argument through Push and runs the lot in a
 * protected call; a raised error goes to Report. Each function leaves the Lua stack as high as it
 * found it.
 */
#include "Editor/ScriptCall.h"

#include <cstdio>

#include "Script/Script.h"

namespace ScriptCall
{
namespace
{
void Push(lua_State* L, Arg const& a)
{
    switch (a.kind)
    {
    case Arg::Global:
        lua_pushlstring(L, a.text.data(), a.text.size());
        // A raw read runs no metamethod, so an undefined name simply gives nil.
        lua_rawget(L, LUA_GLOBALSINDEX);
        break;
    case Arg::Text: lua_pushlstring(L, a.text.data(), a.text.size()); break;
    case Arg::Number: lua_pushnumber(L, a.number); break;
    case Arg::Flag: lua_pushboolean(L, a.flag); break;
    default: lua_pushnil(L); break;
    }
}

void Report(lua_State* L, std::string const& message)
{
    lua_getglobal(L, "_ALERT");
    if (lua_isfunction(L, -1))
    {
        lua_pushlstring(L, message.data(), message.size());
        if (lua_pcall(L, 1, 0, 0) != 0)
        {
            // The failed handler left its own error on the stack; it is popped and the first
            // message is printed instead.
            std::fprintf(stderr, "%s\n", message.c_str());
            lua_pop(L, 1);
        }
    }
    else
    {
        lua_pop(L, 1);
        std::fprintf(stderr, "%s\n", message.c_str());
    }
}
} // namespace

bool Call(char const* table, char const* method, std::initializer_list<Arg> args, std::string* error)
{
    lua_State* L = GScript.GetState();
    if (!L || !method)
        return false;
    const int top = lua_gettop(L);
    // Room for the arguments plus the table, the function and self.
    lua_checkstack(L, int(args.size()) + 4);
    int count = 0;
    if (table)
    {
        lua_getglobal(L, table);
        if (!lua_istable(L, -1))
        {
            lua_settop(L, top);
            if (error)
                *error = std::string("no script table ") + table;
            return false;
        }
        lua_getfield(L, -1, method);
        // The stack is now table, function, self. The function therefore sits at -2 here, but at
        // -1 for a plain global.
        lua_pushvalue(L, -2);
        count = 1;
    }
    else
        lua_getglobal(L, method);
    if (!lua_isfunction(L, table ? -2 : -1))
    {
        lua_settop(L, top);
        if (error)
            *error = std::string("no script function ") + (table ? std::string(table) + ":" : "") + method;
        return false;
    }
    for (Arg const& a : args)
    {
        Push(L, a);
        ++count;
    }
    if (lua_pcall(L, count, 0, 0) != 0)
    {
        // Copied before lua_settop, since the pointer is only good while the value is on the
        // stack. An error that is neither text nor number becomes "(error)".
        const std::string message = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error)";
        lua_settop(L, top);
        Report(L, message);
        if (error)
            *error = message;
        return false;
    }
    lua_settop(L, top);
    return true;
}

bool GlobalExists(std::string const& name)
{
    lua_State* L = GScript.GetState();
    if (!L || name.empty())
        return false;
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, LUA_GLOBALSINDEX);
    // A global holding false still exists; only nil counts as absent.
    const bool exists = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return exists;
}

std::string GlobalField(std::string const& global, char const* field)
{
    lua_State* L = GScript.GetState();
    if (!L)
        return {};
    lua_pushlstring(L, global.data(), global.size());
    lua_rawget(L, LUA_GLOBALSINDEX);
    std::string out;
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, field);
        // The type test keeps numbers out, which lua_tostring would otherwise convert.
        if (lua_type(L, -1) == LUA_TSTRING)
            out = lua_tostring(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
}

std::string LevelName()
{
    const std::string name = GlobalField("Lev", "_Name");
    return name.empty() ? "NoName" : name;
}
} // namespace ScriptCall
