/*
 * Lets native code call methods of the script table Game, read script globals and set a field of
 * the Hud table, all through the Lua stack of GScript. Each function first checks that the script
 * host is initialised, then looks its names up afresh. Every path leaves the stack at the height
 * it found, so calls can be made in any number.
 */
#include "Net/Protocol/GameHooks.h"

#include "Script/Script.h"

bool CallGameMethod(const char* method, const char* a, const char* b, int argCount)
{
    if (!GScript.Initialized())
        return false;
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "Game");
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    lua_getfield(L, -1, method);
    if (!lua_isfunction(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    lua_pushvalue(L, -2); // self
    // An explicit argCount wins; otherwise the last non-null text decides, so a null a with a
    // given b still makes 2 arguments, the first sent as "".
    const int n = argCount >= 0 ? argCount : (b ? 2 : (a ? 1 : 0));
    if (n >= 1)
        lua_pushstring(L, a ? a : "");
    if (n >= 2)
        lua_pushstring(L, b ? b : "");
    // With n = 1 the stack is Game, function, self, a: Game sits at -4 and goes, leaving the
    // function directly under its n + 1 arguments.
    lua_remove(L, -(n + 3)); // the Game table under the function
    GScript.Call(n + 1, 1);
    const bool result = lua_toboolean(L, -1) != 0;
    lua_settop(L, top);
    return result;
}

String ScriptGlobalText(const char* name)
{
    if (!GScript.Initialized())
        return String("");
    lua_State* L = GScript.GetState();
    lua_getglobal(L, name);
    // lua_isstring also accepts numbers; lua_tostring then converts the stack's copy, not the
    // global. The text is taken before the pop, while the value is still held.
    const String text(lua_isstring(L, -1) ? lua_tostring(L, -1) : "");
    lua_pop(L, 1);
    return text;
}

bool ScriptHasFunction(const char* name)
{
    if (!GScript.Initialized())
        return false;
    lua_State* L = GScript.GetState();
    lua_getglobal(L, name);
    const bool yes = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return yes;
}

namespace
{
// Pushes Game.method and Game; false (stack as it was) when either is
// missing.
bool PushGameMethod(lua_State* L, const char* method)
{
    const int top = lua_gettop(L);
    lua_getglobal(L, "Game");
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    lua_getfield(L, -1, method);
    if (!lua_isfunction(L, -1))
    {
        lua_settop(L, top);
        return false;
    }
    lua_insert(L, -2); // function, Game
    return true;
}
} // namespace

void CallGameMethodInt(const char* method, int value)
{
    if (!GScript.Initialized())
        return;
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    if (!PushGameMethod(L, method))
        return;
    // Self and this value make the 2 arguments of the call.
    lua_pushinteger(L, value);
    GScript.Call(2, 0);
    lua_settop(L, top);
}

void CallGameMethodBool(const char* method, bool value)
{
    if (!GScript.Initialized())
        return;
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    if (!PushGameMethod(L, method))
        return;
    lua_pushboolean(L, value);
    GScript.Call(2, 0);
    lua_settop(L, top);
}

void SetHudPacketLoss(bool on)
{
    if (!GScript.Initialized())
        return;
    lua_State* L = GScript.GetState();
    lua_getglobal(L, "Hud");
    if (lua_istable(L, -1))
    {
        lua_pushboolean(L, on);
        // Takes the boolean off the stack, so one pop below suits both cases.
        lua_setfield(L, -2, "_showPacketLoss");
    }
    lua_pop(L, 1);
}
