/*
 * Gives scripts Lua 5.0 behaviour by replacing or wrapping entries of the standard libraries. The
 * table functions agree on a table's size because they go through luaL_getn and luaL_setn, which
 * keep it in the table's own "n" field or in a weak registry table. The collector's threshold is
 * likewise a number in the registry. Chunks run through lua_dobuffer, which passes failures to
 * lua_reporterror. The standard libraries must be open before luaopen_compat50 runs, since it
 * looks up their tables and functions by name.
 */
#include "Script/LuaCompat.h"
#include "Script/ScriptHeap.h"

#include "Core/Math/Random.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace
{
// Registry keys: the addresses of these statics.
char gSizesKey;
char gThresholdKey;

int AbsIndex(lua_State* L, int i)
{
    // Positive and pseudo-indices pass through. A relative one is fixed against the present top
    // (with 5 values, -1 becomes 5), because callers push more values before they use it.
    return (i > 0 || i <= LUA_REGISTRYINDEX) ? i : lua_gettop(L) + i + 1;
}

// Pushes the weak-keyed table of the sizes set by luaL_setn.
void PushSizes(lua_State* L)
{
    // Weak keys keep a recorded size from holding its table alive.
    PushWeakRegistryTable(L, &gSizesKey, "k");
}

// The number on the top of the stack as a size, or -1; pops it.
int PopSize(lua_State* L)
{
    int n = -1;
    // lua_isnumber also accepts numeric strings, so "3" counts as size 3.
    if (lua_isnumber(L, -1))
        n = LuaNumberToInt32(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return n;
}

int CheckInt50(lua_State* L, int narg)
{
    lua_Number d = lua_tonumber(L, narg);
    // lua_tonumber gives 0 for anything that is not a number, so only a 0 needs the second test.
    if (d == 0 && !lua_isnumber(L, narg))
        luaL50_typeerror(L, narg, lua_typename(L, LUA_TNUMBER));
    return LuaNumberToInt32(d);
}

int OptInt50(lua_State* L, int narg, int def) { return lua_isnoneornil(L, narg) ? def : CheckInt50(L, narg); }

void CheckType50(lua_State* L, int narg, int type)
{
    if (lua_type(L, narg) != type)
        luaL50_typeerror(L, narg, lua_typename(L, type));
}

int AuxGetn(lua_State* L)
{
    CheckType50(L, 1, LUA_TTABLE);
    return luaL_getn(L, 1);
}

int TableGetn(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(AuxGetn(L)));
    return 1;
}

int TableSetn(lua_State* L)
{
    CheckType50(L, 1, LUA_TTABLE);
    luaL_setn(L, 1, CheckInt50(L, 2));
    return 0;
}

int TableInsert(lua_State* L)
{
    // v is the stack index of the value to insert: the top one for (table, value), else 3.
    int v = lua_gettop(L);
    int size = AuxGetn(L);
    if (size == INT_MAX)
        return luaL_error(L, "table overflow");
    int n = size + 1;
    int pos;
    if (v == 2)
        pos = n;
    else
    {
        pos = CheckInt50(L, 2);
        // A position past the end stretches the size: with size 3 and position 6 the new size is
        // 6, nothing is moved, and items 4 and 5 are left as they are.
        if (pos > n)
            n = pos;
        v = 3;
    }
    luaL_setn(L, 1, n);
    // Moves items from the end downwards so that none is overwritten before it is copied. With
    // size 3 and position 2, item 3 goes to 4, then 2 to 3.
    while (--n >= pos)
    {
        lua_rawgeti(L, 1, n);
        lua_rawseti(L, 1, n + 1);
    }
    lua_pushvalue(L, v);
    lua_rawseti(L, 1, pos);
    return 0;
}

int TableRemove(lua_State* L)
{
    int n = AuxGetn(L);
    int pos = OptInt50(L, 2, n);
    if (n <= 0)
        return 0;
    luaL_setn(L, 1, n - 1);
    // The removed value stays on the stack beneath the loop's temporaries and becomes the result.
    lua_rawgeti(L, 1, pos);
    // Closes the gap from below: with n = 4 and pos = 2, item 3 goes to 2 and 4 to 3, then the
    // leftover item 4 is cleared.
    for (; pos < n; pos++)
    {
        lua_rawgeti(L, 1, pos + 1);
        lua_rawseti(L, 1, pos);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, n);
    return 1;
}

int TableForeachi(lua_State* L)
{
    // The size is read once, so a callback that changes it does not move the loop's end. The first
    // non-nil result stops the loop and is returned.
    int n = AuxGetn(L);
    CheckType50(L, 2, LUA_TFUNCTION);
    for (int i = 1; i <= n; i++)
    {
        lua_pushvalue(L, 2);
        lua_pushnumber(L, static_cast<lua_Number>(i));
        lua_rawgeti(L, 1, i);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1))
            return 1;
        lua_pop(L, 1);
    }
    return 0;
}

// table.concat and unpack of the runtime take their default end from the
// length operator; 5.0 takes it from getn. The runtime's function is the
// closure's upvalue.
int WithGetnEnd(lua_State* L, int endArg)
{
    // An explicit end, or a first argument that is not a table, goes to the runtime's function
    // unchanged.
    if (lua_isnoneornil(L, endArg) && lua_istable(L, 1))
    {
        int n = luaL_getn(L, 1);
        lua_settop(L, endArg); // missing separators and starts stay nil: defaults
        lua_pushnumber(L, static_cast<lua_Number>(n));
        lua_replace(L, endArg);
    }
    int args = lua_gettop(L);
    // The wrapped function goes below its arguments, as lua_call expects; afterwards the stack
    // holds just its results.
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, args, LUA_MULTRET);
    return lua_gettop(L);
}

int TableConcat(lua_State* L) { return WithGetnEnd(L, 4); }
int BaseUnpack(lua_State* L) { return WithGetnEnd(L, 3); }

// 5.0's collectgarbage([limit]): a number (or nothing, meaning 0) sets the
// collector's threshold in kilobytes, collecting at once when it is below
// the use. The runtime's own option strings still work.
int BaseCollectGarbage(lua_State* L)
{
    // The exact type is tested because lua_isstring would also accept a number, which must reach
    // the threshold below.
    if (lua_type(L, 1) == LUA_TSTRING)
    {
        int args = lua_gettop(L);
        lua_pushvalue(L, lua_upvalueindex(1));
        lua_insert(L, 1);
        lua_call(L, args, LUA_MULTRET);
        return lua_gettop(L);
    }
    lua_setgcthreshold(L, OptInt50(L, 1, 0));
    return 0;
}

// 5.0's gcinfo: kilobytes in use and the threshold.
int BaseGcinfo(lua_State* L)
{
    lua_pushnumber(L, lua_gc(L, LUA_GCCOUNT, 0));
    lua_pushnumber(L, lua_getgcthreshold(L));
    return 2;
}

// The engine's math.random: draws from the engine generator, then scales as
// Lua 5.0 does.
int MathRandom(lua_State* L)
{
    // The divisor is one more than the largest draw asked for, which keeps r below 1 and the
    // results inside their interval. A draw of 16384 with u = 6 gives floor(3.0001) + 1 = 4.
    lua_Number r = static_cast<lua_Number>(RandomInt(0, 32766)) / static_cast<lua_Number>(32767);
    switch (lua_gettop(L))
    {
    case 0:
        lua_pushnumber(L, r);
        break;
    case 1:
    {
        int u = CheckInt50(L, 1);
        if (!(1 <= u))
            luaL50_argerror(L, 1, "interval is empty");
        lua_pushnumber(L, std::floor(r * u) + 1);
        break;
    }
    case 2:
    {
        int l = CheckInt50(L, 1);
        int u = CheckInt50(L, 2);
        if (!(l <= u))
            luaL50_argerror(L, 2, "interval is empty");
        // Widening u before the subtraction avoids integer overflow on wide intervals. For 5 to 8,
        // a draw of 16384 gives floor(2.00006) + 5 = 7.
        lua_pushnumber(L, std::floor(r * (static_cast<lua_Number>(u) - l + 1)) + l);
        break;
    }
    default:
        return luaL_error(L, "wrong number of arguments");
    }
    return 1;
}

void SetFunction(lua_State* L, char const* table, char const* name, lua_CFunction f)
{
    lua_getglobal(L, table);
    // Without the library table nothing is installed and no error is raised.
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, f);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void WrapFunction(lua_State* L, char const* table, char const* name, lua_CFunction f)
{
    if (table)
        lua_getglobal(L, table);
    else
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, name);
    if (lua_isfunction(L, -1))
    {
        // The existing function becomes upvalue 1 of the wrapper, which calls it from there. A
        // name that holds no function is left alone, so a wrapper has something to call.
        lua_pushcclosure(L, f, 1);
        lua_setfield(L, -2, name);
    }
    else
        lua_pop(L, 1);
    lua_pop(L, 1);
}
} // namespace

int LuaNumberToInt32(lua_Number n)
{
    // The negated test also catches NaN, for which both comparisons are false. The open bounds
    // admit fractions that truncate into range, such as 2147483647.5.
    if (!(n > -2147483649.0 && n < 2147483648.0))
        return INT32_MIN;
    return static_cast<int>(n);
}

float LuaNumberToFloat(lua_Number n)
{
    // Converting an out-of-range double to float is undefined in C++, so infinities are chosen by
    // hand. NaN fails both tests and reaches the cast.
    if (n > FLT_MAX)
        return HUGE_VALF;
    if (n < -FLT_MAX)
        return -HUGE_VALF;
    return static_cast<float>(n);
}

void lua_reporterror(lua_State* L)
{
    lua_getglobal(L, "_ALERT");
    if (lua_isfunction(L, -1))
    {
        // Moves the function below the message, so that the call consumes both.
        lua_insert(L, -2);
        if (lua_pcall(L, 1, 0, 0) != 0)
        {
            // The reporter itself failed: nothing is left but stderr.
            char const* m = lua_tostring(L, -1);
            std::fprintf(stderr, "%s\n", m ? m : "(error in _ALERT)");
            lua_pop(L, 1);
        }
        return;
    }
    lua_pop(L, 1);
    // The text belongs to the value on the stack, so it is popped only after printing.
    char const* m = lua_tostring(L, -1);
    std::fprintf(stderr, "%s\n", m ? m : "(error object is not a string)");
    lua_pop(L, 1);
}

char const* ScriptMemoryErrorMessage()
{
    return ScriptHeapLastRefusalWasTooBig() ? kScriptBlockTooBigText : kScriptMemoryErrorText;
}

void lua_pushmemoryerror(lua_State* L)
{
    // Chosen before the collection, whose finalizers may allocate and so change what the heap last
    // refused.
    char const* message = ScriptMemoryErrorMessage();
    // What the failed call built is garbage now: collected first, so that
    // the report of the error finds room. The message itself is interned
    // for good (luaopen_compat50), so pushing it asks for no memory even
    // when the collection frees none.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_pushstring(L, message);
}

int lua_dobuffer(lua_State* L, char const* buffer, std::size_t size, char const* chunkName)
{
    // A failed load leaves one message on the stack just as a failed call does, so both share the
    // path below.
    int status = luaL_loadbuffer(L, buffer, size, chunkName);
    if (status == 0)
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status != 0)
    {
        if (status == LUA_ERRMEM)
        {
            lua_pop(L, 1);
            lua_pushmemoryerror(L);
        }
        lua_reporterror(L);
    }
    return status;
}

int lua_dostring(lua_State* L, char const* text) { return lua_dobuffer(L, text, std::strlen(text), text); }

int lua_getgcthreshold(lua_State* L)
{
    lua_pushlightuserdata(L, &gThresholdKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    int kb = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) : -1;
    lua_pop(L, 1);
    if (kb < 0)
        kb = 2 * lua_gc(L, LUA_GCCOUNT, 0); // the runtime's own pacing: about twice the use
    return kb;
}

void lua_setgcthreshold(lua_State* L, int kilobytes)
{
    // As in 5.0, a collection leaves the threshold at twice the use.
    if (kilobytes <= lua_gc(L, LUA_GCCOUNT, 0))
    {
        // Collecting comes before measuring: if 300 KB in use shrink to 200, the stored threshold
        // is 400.
        lua_gc(L, LUA_GCCOLLECT, 0);
        kilobytes = 2 * lua_gc(L, LUA_GCCOUNT, 0);
    }
    lua_pushlightuserdata(L, &gThresholdKey);
    lua_pushinteger(L, kilobytes);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

int luaL_getn(lua_State* L, int t)
{
    // Made absolute before the pushes below shift relative indices.
    t = AbsIndex(L, t);
    lua_pushliteral(L, "n");
    lua_rawget(L, t);
    int n = PopSize(L);
    if (n >= 0)
        return n;
    PushSizes(L);
    lua_pushvalue(L, t);
    lua_rawget(L, -2);
    n = PopSize(L);
    lua_pop(L, 1);
    if (n >= 0)
        return n;
    // Counts up to the first nil, so items 1, 2 and 4 give 2 and an empty table gives 0. The time
    // grows with the length.
    for (n = 1;; n++)
    {
        lua_rawgeti(L, t, n);
        bool end = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (end)
            break;
    }
    return n - 1;
}

void luaL_setn(lua_State* L, int t, int n)
{
    t = AbsIndex(L, t);
    lua_pushliteral(L, "n");
    lua_rawget(L, t);
    // Only a table that already has a usable "n" gets it updated; for others the size goes to the
    // registry, so no extra field appears when a script walks the table. A recorded size then
    // takes the place of counting, and plain assignments to the table do not change it.
    if (PopSize(L) >= 0)
    {
        lua_pushliteral(L, "n");
        lua_pushnumber(L, static_cast<lua_Number>(n));
        lua_rawset(L, t);
        return;
    }
    PushSizes(L);
    lua_pushvalue(L, t);
    lua_pushnumber(L, static_cast<lua_Number>(n));
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

int luaL50_argerror(lua_State* L, int narg, char const* extraMessage)
{
    lua_Debug ar;
    // Cleared so that the name fields read as null when there is no stack level to ask.
    std::memset(&ar, 0, sizeof ar);
    if (lua_getstack(L, 0, &ar))
        lua_getinfo(L, "n", &ar);
    if (ar.namewhat && std::strcmp(ar.namewhat, "method") == 0)
    {
        // In a method call self is argument 1 but is not counted: argument 2 is reported as #1,
        // and a bad argument 1 as a bad self.
        narg--;
        if (narg == 0)
            return luaL_error(L, "calling `%s' on bad self (%s)", ar.name ? ar.name : "?", extraMessage);
    }
    return luaL_error(L, "bad argument #%d to `%s' (%s)", narg, ar.name ? ar.name : "?", extraMessage);
}

int luaL50_typeerror(lua_State* L, int narg, char const* typeName)
{
    // The text stays on the stack, which keeps the pointer valid while the error is built.
    char const* msg = lua_pushfstring(L, "%s expected, got %s", typeName, luaL_typename(L, narg));
    return luaL50_argerror(L, narg, msg);
}

void luaopen_compat50(lua_State* L)
{
    // The memory errors' messages, kept referenced so that they stay
    // interned: pushing one later finds it and allocates nothing.
    for (char const* message : {+kScriptMemoryErrorText, +kScriptBlockTooBigText})
    {
        lua_pushstring(L, message);
        luaL_ref(L, LUA_REGISTRYINDEX);
    }
    SetFunction(L, "table", "getn", TableGetn);
    SetFunction(L, "table", "setn", TableSetn);
    SetFunction(L, "table", "insert", TableInsert);
    SetFunction(L, "table", "remove", TableRemove);
    SetFunction(L, "table", "foreachi", TableForeachi);
    WrapFunction(L, "table", "concat", TableConcat);
    WrapFunction(L, nullptr, "unpack", BaseUnpack);
    WrapFunction(L, nullptr, "collectgarbage", BaseCollectGarbage);
    lua_pushcfunction(L, BaseGcinfo);
    lua_setglobal(L, "gcinfo");
    SetFunction(L, "math", "random", MathRandom);
}

void PushWeakRegistryTable(lua_State* L, void* key, char const* mode)
{
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    // `mode` matters only when the table is made; a later call with the same key gets the existing
    // table whatever it passes.
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, mode);
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, key);
    // A copy is stored, so the table itself remains on top for the caller.
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
}
