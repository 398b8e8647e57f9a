// The script heap beside the C library's allocator doing the same work: a
// Lua state that builds and drops tables, strings and closures (what the
// game scripts do every frame), and the same fixed sequence of
// allocations, reallocations and frees of mixed sizes made directly.

#include "BenchPeers.h"
#include "Script/ScriptHeap.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
// The tables, the growing string and the closures give the allocator many small blocks of
// differing sizes. Every closure keeps its own i but shares the one s, so that string lives as
// long as any closure does. Clearing t and f before the collector step is what lets the step find
// their contents dead.
char const* const kChurn = "local t = {}\n"
                           "for i = 1, 200 do\n"
                           "  t[i] = { x = i, y = i * 2, name = 'entity' .. i }\n"
                           "end\n"
                           "local s = ''\n"
                           "for i = 1, 50 do s = s .. tostring(i) end\n"
                           "local f = {}\n"
                           "for i = 1, 50 do f[i] = function() return i + #s end end\n"
                           "t = nil f = nil\n"
                           "collectgarbage('step', 200)\n";

// Follows Lua's allocator contract: size 0 frees, and a null block makes realloc act as malloc.
// The old size is ignored, since the C library tracks it.
void* LibcAlloc(void*, void* block, std::size_t, std::size_t size)
{
    if (size == 0)
    {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void RunLua(benchmark::State& state, lua_Alloc alloc)
{
    lua_State* L = lua_newstate(alloc, nullptr);
    luaL_openlibs(L);
    luaL_loadstring(L, kChurn);
    // The reference keeps the compiled chunk from being collected and leaves compilation out of
    // the timing. lua_pcall consumes the function it runs, so the loop pushes it again each time.
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        lua_pcall(L, 0, 0, 0);
    }
    lua_close(L);
}

void BM_ScriptHeapLuaChurn(benchmark::State& state) { RunLua(state, ScriptLuaAlloc); }
BENCHMARK(BM_ScriptHeapLuaChurn);

void BM_LibcLuaChurn(benchmark::State& state) { RunLua(state, LibcAlloc); }
BENCHMARK(BM_LibcLuaChurn);

// One step of the fixed sequence: which slot, and its new size (0 frees).
struct Step
{
    std::uint32_t slot;
    std::uint32_t size;
};

// Built once, on the first call, from a fixed seed, so both allocators replay identical steps.
std::vector<Step> const& Sequence()
{
    static std::vector<Step> steps = [] {
        std::vector<Step> v;
        std::uint32_t seed = 2531011;
        auto next = [&seed] { return seed = seed * 214013u + 2531011u; };
        for (int i = 0; i < 20000; ++i)
        {
            const std::uint32_t r = next();
            // About 70 in 100 sizes fall in 16 to 135 bytes, the rest in 16 to 4015.
            std::uint32_t size = (r >> 4) % 100 < 70 ? 16 + (r >> 12) % 120 : 16 + (r >> 12) % 4000;
            // Two draws per step leave r even each time, so its low four bits are 0 in one step
            // out of eight. The large size below is tested later and overrides a free.
            if ((r & 15) == 0)
                size = 0;
            if ((r >> 20) % 1000 == 0)
                size = 300 * 1024;
            v.push_back({next() % 512, size});
        }
        return v;
    }();
    return steps;
}

// An empty slot holds null, so both functions must accept a null pointer.
template <void* (*Realloc)(void*, std::size_t), void (*Free)(void*)>
void RunMix(benchmark::State& state)
{
    std::vector<void*> slots(512, nullptr);
    for (auto _ : state)
    {
        for (const Step& s : Sequence())
        {
            void*& p = slots[s.slot];
            if (s.size == 0)
            {
                Free(p);
                p = nullptr;
                continue;
            }
            p = Realloc(p, s.size);
            static_cast<char*>(p)[0] = 1;
        }
        // Emptying the slots inside the timed loop starts every pass from the same state.
        for (void*& p : slots)
        {
            Free(p);
            p = nullptr;
        }
    }
}

void* LibcRealloc(void* p, std::size_t n) { return std::realloc(p, n); }
void LibcFree(void* p) { std::free(p); }

void BM_ScriptHeapMix(benchmark::State& state) { RunMix<ScriptHeapRealloc, ScriptHeapFree>(state); }
BENCHMARK(BM_ScriptHeapMix);

void BM_LibcMix(benchmark::State& state) { RunMix<LibcRealloc, LibcFree>(state); }
BENCHMARK(BM_LibcMix);
} // namespace

GH_BENCH_PEER(BM_ScriptHeapLuaChurn, BM_LibcLuaChurn);
GH_BENCH_PEER(BM_ScriptHeapMix, BM_LibcMix);
