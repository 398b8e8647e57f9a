// Script::Call of a Lua function with a few arguments, beside the raw Lua
// calls that do the same work: a global lookup, the pushes and lua_pcall
// with the message handler Script::Call puts below the function (so that an
// error's call stack can be reported). The plain lua_pcall without a handler
// stays as a row of its own: it does less work than Script::Call must.
// Goal: Script::Call takes at most 1.3 times the raw call's time.

#include "BenchPeers.h"
#include "Script/Script.h"

#include <benchmark/benchmark.h>

namespace
{
char const* const kScript = "Sum = 0 function Hook(a, b, c) Sum = Sum + a + b end";

struct Host
{
    Host()
    {
        GScript.Init();
        GScript.DoString("%s", kScript);
    }
    ~Host() { GScript.Release(); }
};

void BM_ScriptCall(benchmark::State& state)
{
    Host host;
    for (auto _ : state)
        GScript.Call("Hook", 0, "%d,%f,%s", 1, 0.5, "text");
    benchmark::DoNotOptimize(GScript.Globals()["Sum"].GetFloat());
}
BENCHMARK(BM_ScriptCall);

void BM_RawLuaCall(benchmark::State& state)
{
    Host host;
    lua_State* L = GScript.GetState();
    for (auto _ : state)
    {
        lua_getglobal(L, "Hook");
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 0.5);
        lua_pushstring(L, "text");
        lua_pcall(L, 3, 0, 0);
    }
    benchmark::DoNotOptimize(GScript.Globals()["Sum"].GetFloat());
}
BENCHMARK(BM_RawLuaCall);

void BM_QueueMessage(benchmark::State& state)
{
    Host host;
    GScript.DoString("function Game_GetMsg(name, e, x) end");
    for (auto _ : state)
        GScript.QueueMessage("PLAYER_HIT_GROUND", "%e,%f", static_cast<Entity*>(nullptr), 1.0);
}
BENCHMARK(BM_QueueMessage);
} // namespace

namespace
{
// The raw call with a message handler below the function, as Script::Call
// makes it so that an error's call stack can still be reported.
void BM_RawLuaCallWithHandler(benchmark::State& state)
{
    Host host;
    lua_State* L = GScript.GetState();
    lua_pushcfunction(L, [](lua_State* s) { return lua_gettop(s); });
    int handler = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, handler);
        lua_getglobal(L, "Hook");
        lua_pushnumber(L, 1);
        lua_pushnumber(L, 0.5);
        lua_pushstring(L, "text");
        lua_pcall(L, 3, 0, 1);
        lua_settop(L, 0);
    }
}
BENCHMARK(BM_RawLuaCallWithHandler);
} // namespace

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(BM_ScriptCall, BM_RawLuaCallWithHandler);
GH_BENCH_PEER(BM_QueueMessage, BM_RawLuaCallWithHandler);
