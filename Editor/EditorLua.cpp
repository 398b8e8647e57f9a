/*
 * Calls functions and reads values in the scripts' Lua state by working its stack directly. A call
 * notes the stack height, pushes the function and, for a method, the object as its first argument;
 * Run then adds the converted arguments, makes a protected call and copies what came back into a
 * Result. Each call puts the stack back to the noted height, whether it worked or failed, while
 * PushPath leaves one value for its caller. Without a state nothing is called, and a Result comes
 * back with ran false and no error text.
 */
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
    // The length is passed along, so a text with zero bytes inside arrives whole.
    case Arg::Text: lua_pushlstring(L, a.text.data(), a.text.size()); break;
    case Arg::Flag: lua_pushboolean(L, a.flag); break;
    case Arg::Global: lua_getfield(L, LUA_GLOBALSINDEX, a.text.c_str()); break;
    default: lua_pushnil(L); break;
    }
}

std::string AsText(lua_State* L, int index)
{
    // lua_tolstring turns a number on the stack into a string in place, so this is used on results
    // that are about to be dropped.
    if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER)
        return {};
    size_t n = 0;
    char const* s = lua_tolstring(L, index, &n);
    return s ? std::string(s, n) : std::string();
}

// The function sits below `self` (0 or 1) values; runs it with the
// arguments and fills the result.
Result Run(lua_State* L, int top, int self, std::vector<Arg> const& args, std::string const& name)
{
    Result r;
    // With top 3, one self value and two arguments, the function is at 4, the object at 5 and the
    // arguments at 6 and 7. The call takes all four away and leaves its two results at 4 and 5,
    // nil where the function returned fewer.
    if (!lua_isfunction(L, top + 1))
    {
        lua_settop(L, top);
        r.error = "no script function " + name;
        return r;
    }
    lua_checkstack(L, static_cast<int>(args.size()) + 2);
    for (Arg const& a : args)
        PushArg(L, a);
    if (lua_pcall(L, self + static_cast<int>(args.size()), 2, 0) != 0)
    {
        // The message is copied out before the stack is cut back, as Lua may free the string after
        // that.
        r.error = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)";
        lua_reporterror(L);
        lua_settop(L, top);
        return r;
    }
    r.ran = true;
    // The type must be read before AsText, which would make a number result look like a string.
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
    return Run(L, top, 0, args, function);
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
        Result r;
        r.error = "no script table " + object;
        return r;
    }
    lua_getfield(L, -1, method); // object, method
    // lua_pcall wants the function below its arguments, so the method moves under the object,
    // which becomes self.
    lua_insert(L, -2);            // method, object
    return Run(L, top, 1, args, object + ":" + method);
}

Result CallMethodAt(std::vector<std::string> const& path, char const* method, std::vector<Arg> const& args)
{
    lua_State* L = State();
    if (!L)
        return {};
    const int top = lua_gettop(L);
    PushPath(L, path, false);
    std::string name;
    for (std::string const& step : path)
        name += (name.empty() ? "" : ".") + step;
    // PushPath leaves exactly one value, nil for a broken path, so this one test covers a missing
    // step as well as a value that is no table.
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        Result r;
        r.error = "no script table " + name;
        return r;
    }
    lua_getfield(L, -1, method);
    lua_insert(L, -2);
    return Run(L, top, 1, args, name + ":" + method);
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
    // Reached only after a successful call. A function that returns nothing gives nil here, which
    // clears the global.
    lua_setfield(L, LUA_GLOBALSINDEX, global);
    lua_settop(L, top);
    return true;
}

void PushPath(lua_State* L, std::vector<std::string> const& path, bool numericDigits)
{
    // Starts from the globals table and swaps it for one field per step, so the stack grows by one
    // value however long the path is. An empty path yields the globals table itself.
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    for (std::string const& step : path)
    {
        if (!lua_istable(L, -1))
        {
            lua_pop(L, 1);
            lua_pushnil(L);
            return;
        }
        // Lua keeps 2 and "2" as different keys, so a step such as "2" must become a number to
        // reach an array element.
        if (numericDigits && !step.empty() && std::isdigit(static_cast<unsigned char>(step[0])))
            lua_pushnumber(L, std::atof(step.c_str()));
        else
            lua_pushlstring(L, step.data(), step.size());
        // A raw read runs no __index metamethod, so fields inherited through a metatable are not
        // found.
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
}

bool GlobalExists(std::string const& name)
{
    lua_State* L = State();
    if (!L || name.empty())
        return false;
    lua_pushlstring(L, name.data(), name.size());
    lua_rawget(L, LUA_GLOBALSINDEX);
    const bool exists = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return exists;
}

std::string GlobalField(std::string const& global, char const* field)
{
    lua_State* L = State();
    if (!L)
        return {};
    lua_pushlstring(L, global.data(), global.size());
    lua_rawget(L, LUA_GLOBALSINDEX);
    std::string out;
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, field);
        // Unlike AsText, a number counts as no text here. The string is copied before the pop that
        // could let Lua free it.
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
} // namespace EditorLua
