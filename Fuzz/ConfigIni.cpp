// The config.ini reader of the sample scripts (Cfg:Parse in
// Data/LScripts/Main/Cfg.lua) on arbitrary file text: it must never fail,
// never run the text, and what it reads must save and read back to the
// same file text.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Script/Script.h"

namespace
{
char const kChecker[] = R"(
local function Copy(t)
    local o = {}
    for k, v in pairs(t) do o[k] = v end
    return o
end
function FuzzCfgRoundTrip(text)
    local first = Cfg.Serialize(Copy(Cfg:Parse(text)))
    local second = Cfg.Serialize(Copy(Cfg:Parse(first)))
    if first ~= second then
        error("saved text reads back differently:\n" .. first .. "\n--\n" .. second)
    end
    if FuzzRan then error("a config.ini value ran as code") end
end
)";

bool Setup()
{
    if (!GScript.Init())
        return false;
    if (!GScript.DoFile("../Data/LScripts/Main/Cfg.lua", true))
        return false;
    GScript.DoBuffer(kChecker, "checker");
    return GScript.Globals()["FuzzCfgRoundTrip"].IsFunction();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    if (!ready)
    {
        std::fprintf(stderr, "ConfigIni: Cfg.lua not found beside the build's Data folder\n");
        std::abort();
    }
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "FuzzCfgRoundTrip");
    lua_pushlstring(L, reinterpret_cast<char const*>(data), size);
    if (lua_pcall(L, 1, 0, 0) != 0)
    {
        std::fprintf(stderr, "ConfigIni: %s\n", lua_tostring(L, -1));
        std::abort();
    }
    lua_settop(L, top);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
