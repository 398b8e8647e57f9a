#pragma once

// Runs an effect file chunk in a bare Lua state (no libraries) and checks
// that it did nothing but build the table for the given slots: ParticleFX
// is the only global, its Emitters hold exactly the slots with their file
// names byte for byte and their numbers as written with two decimals, and
// FixedTransform is the flag. Returns "" when it holds, else what differed.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <lua.hpp>

#include "Editor/EffectFile.h"

namespace EffectChunk
{
inline double TwoDecimals(float v)
{
    char b[512];
    std::snprintf(b, sizeof b, "%.2f", double(v));
    return std::strtod(b, nullptr);
}

inline std::string Check(std::string const& chunk, std::vector<EffectFile::Slot> const& slots, bool fixed)
{
    lua_State* L = luaL_newstate();
    if (!L)
        return "no Lua state";
    std::string why;
    auto number = [&](char const* key, double want) {
        lua_getfield(L, -1, key);
        const bool same = lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) == want;
        lua_pop(L, 1);
        if (!same && why.empty())
            why = std::string("field ") + key + " differs";
    };
    auto triple = [&](char const* key, float const (&v)[3]) {
        lua_getfield(L, -1, key);
        if (lua_type(L, -1) != LUA_TTABLE || lua_objlen(L, -1) != 3)
            why = why.empty() ? std::string("field ") + key + " is no triple" : why;
        else
            for (int i = 0; i < 3; ++i)
            {
                lua_rawgeti(L, -1, i + 1);
                if (lua_type(L, -1) != LUA_TNUMBER || lua_tonumber(L, -1) != TwoDecimals(v[i]))
                    why = why.empty() ? std::string("field ") + key + " differs" : why;
                lua_pop(L, 1);
            }
        lua_pop(L, 1);
    };
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "=effect") != 0 || lua_pcall(L, 0, 0, 0) != 0)
        why = std::string("the chunk fails: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    else
    {
        int globals = 0;
        lua_pushnil(L);
        while (lua_next(L, LUA_GLOBALSINDEX))
        {
            ++globals;
            lua_pop(L, 1);
        }
        lua_getglobal(L, "ParticleFX");
        if (globals != 1 || lua_type(L, -1) != LUA_TTABLE)
            why = "the chunk sets other globals than ParticleFX";
        else
        {
            lua_getfield(L, -1, "FixedTransform");
            if (lua_type(L, -1) != LUA_TBOOLEAN || bool(lua_toboolean(L, -1)) != fixed)
                why = "FixedTransform differs";
            lua_pop(L, 1);
            lua_getfield(L, -1, "Emitters");
            if (lua_type(L, -1) != LUA_TTABLE || lua_objlen(L, -1) != slots.size())
                why = why.empty() ? "the emitter count differs" : why;
            else
                for (size_t i = 0; i < slots.size() && why.empty(); ++i)
                {
                    lua_rawgeti(L, -1, int(i + 1));
                    lua_getfield(L, -1, "File");
                    size_t n = 0;
                    char const* s = lua_tolstring(L, -1, &n);
                    if (!s || std::string(s, n) != slots[i].file)
                        why = "a file name differs";
                    lua_pop(L, 1);
                    number("Scale", TwoDecimals(slots[i].scale));
                    number("StartTime", TwoDecimals(slots[i].startTime));
                    triple("Position", slots[i].position);
                    triple("Rotation", slots[i].rotation);
                    lua_pop(L, 1);
                }
        }
    }
    lua_close(L);
    return why;
}
} // namespace EffectChunk
