// A ".mat" file's text, read by the surface editor's scripts into a material
// of its class: whatever the text, it is read as text (no script runs, no
// global is made), and the result is either a refusal with its reason or a
// material of a known class whose every field keeps its class's type, with
// finite numbers and colours of bytes.
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace
{
lua_State* Scripts()
{
    static lua_State* L = [] {
        lua_State* s = luaL_newstate();
        luaL_openlibs(s);
        if (luaL_dofile(s, GH_SOURCE_DIR "/Data/LScripts/Editor/Surface.lua"))
            __builtin_trap();
        luaL_dostring(s, "Before = {} for k in pairs(_G) do Before[k] = true end Before.Before = true");
        return s;
    }();
    return L;
}

// Run after SE_ParseMaterial(text, 'f') left (material, reason) on the stack
// as the globals M and Why.
constexpr char const* kCheck = R"(
for k in pairs(_G) do if not Before[k] and k ~= 'M' and k ~= 'Why' and k ~= 'Outcome' then error('new global ' .. tostring(k)) end end
if M == nil then
    if type(Why) ~= 'string' or string.sub(Why, 1, 1) ~= 'f' then error('a refusal without its reason') end
    return
end
local class = CMaterial.s_Editor[M._Class] and _G[M._Class]
if type(class) ~= 'table' then error('not a known class') end
for k, v in pairs(M) do
    if k ~= '_Class' then
        if type(v) ~= type(class[k]) then error('field ' .. tostring(k) .. ' changed its type') end
        if type(v) == 'number' and (v ~= v or v == math.huge or v == -math.huge) then error('not finite') end
        if type(v) == 'table' and v._Class == 'Color' then
            for _, c in ipairs({'R', 'G', 'B', 'A'}) do
                local n = v[c]
                if type(n) ~= 'number' or n < 0 or n > 255 or n ~= math.floor(n) then error('not a colour byte') end
            end
        end
    end
end
for k in pairs(class) do if M[k] == nil then error('field ' .. tostring(k) .. ' lost') end end
)";

// How the text ended: the reason with its numbers left out, or the class
// and which fields differ from the class's own.
constexpr char const* kOutcome = R"(
if M == nil then Outcome = string.gsub(Why, '%d+', 'N') return end
local keys = {}
for k, v in pairs(M) do
    local d = _G[M._Class][k]
    if type(v) == 'table' then v, d = v.R .. v.G .. v.B .. v.A, d.R .. d.G .. d.B .. d.A end
    if v ~= d then table.insert(keys, k) end
end
table.sort(keys)
Outcome = M._Class .. ':' .. table.concat(keys, ',')
)";

// The fuzzer sees none of the script's own paths: the outcome's bytes go
// through branches here, so that a text ending in a new way counts as new.
void Branches(std::string const& outcome)
{
    static volatile unsigned sink;
    for (unsigned char c : outcome)
    {
        if (c & 1) sink = sink + 1;
        if (c & 2) sink = sink + 2;
        if (c & 4) sink = sink + 3;
        if (c & 8) sink = sink + 4;
        if (c & 16) sink = sink + 5;
        if (c & 32) sink = sink + 6;
        if (c & 64) sink = sink + 7;
        if (c & 128) sink = sink + 8;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lua_State* L = Scripts();
    lua_getglobal(L, "SE_ParseMaterial");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    lua_pushstring(L, "f");
    if (lua_pcall(L, 2, 2, 0))
        __builtin_trap();
    lua_setglobal(L, "Why");
    lua_setglobal(L, "M");
    if (luaL_dostring(L, kCheck) || luaL_dostring(L, kOutcome))
        __builtin_trap();
    lua_getglobal(L, "Outcome");
    size_t n = 0;
    char const* outcome = lua_tolstring(L, -1, &n);
    Branches(outcome ? std::string(outcome, n) : std::string());
    lua_pop(L, 1);
    luaL_dostring(L, "M, Why, Outcome = nil, nil, nil collectgarbage()");
    return 0;
}
