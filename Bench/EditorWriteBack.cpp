// One Properties write-back through the Lua API (Clone, the assignment,
// Apply, all as calls) against running the same edit as generated script
// text with luaL_dostring: "old = Clone(Barrel1); Barrel1['Health']=50;
// Barrel1:Apply(old); old = nil".
#include <lua.hpp>

#include "Bench/BenchPeers.h"
#include "Editor/WriteBack.h"
#include "Script/LuaCompat.h"

namespace
{
char const kObject[] = R"(
function Clone(t)
    if type(t) ~= "table" then return t end
    local c = {}
    for k, v in pairs(t) do c[k] = Clone(v) end
    return c
end
Barrel1 = {_Name = "Barrel1", Health = 40, Sound = {Name = "creak", Volume = 0.8}, Points = {"x", "y"}}
function Barrel1:Apply(old) self.last = old.Health end
)";

lua_State* NewState()
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaopen_compat50(L);
    luaL_dostring(L, kObject);
    return L;
}

void WriteBackThroughApi(benchmark::State& state)
{
    lua_State* L = NewState();
    PropertyItems::EditTarget target;
    target.objectName = "Barrel1";
    target.keys = {PropertyItems::PropertyKey::Name("Health")};
    target.kind = PropertyItems::RowKind::Number;
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyItems::WriteBack(L, target, "50").outcome);
    lua_close(L);
}

void WriteBackAsScriptText(benchmark::State& state)
{
    lua_State* L = NewState();
    for (auto _ : state)
        benchmark::DoNotOptimize(luaL_dostring(L, "old = Clone(Barrel1); Barrel1['Health']=50; "
                                                  "Barrel1:Apply(old); old = nil"));
    lua_close(L);
}
} // namespace

BENCHMARK(WriteBackThroughApi);
BENCHMARK(WriteBackAsScriptText);
GH_BENCH_PEER(WriteBackThroughApi, WriteBackAsScriptText);
