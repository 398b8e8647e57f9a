// The key bindings of a config.ini text: the sample scripts' reader
// (Cfg:Parse in Data/LScripts/Main/Cfg.lua) makes the Cfg table, and the
// input system binds its keys from it. Values of any type and lists of any
// length must be refused or taken entry by entry, never indexed past their
// end; a message key is in one slot at most.

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Input/DIInputSystem.h"
#include "Input/InputLog.h"
#include "Script/Script.h"

namespace
{
void Require(bool ok, char const* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "binding invariant broken: %s\n", what);
        std::abort();
    }
}

bool Setup()
{
    if (!GScript.Init())
        return false;
    if (!GScript.DoFile("../Data/LScripts/Main/Cfg.lua", true))
        return false;
    // The refusals are logged; a fuzz run would drown in them.
    SetInputWarningsQuiet(true);
    GScript.DoBuffer("local reader = Cfg function FuzzSetCfg(text) Cfg = reader:Parse(text) end", "fuzz");
    return GScript.Globals()["FuzzSetCfg"].IsFunction();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    if (!ready)
    {
        std::fprintf(stdout, "KeyBindings: Cfg.lua not found beside the build's Data folder\n");
        std::abort();
    }
    static DIInputSystem* input = new DIInputSystem(nullptr);
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "FuzzSetCfg");
    lua_pushlstring(L, reinterpret_cast<char const*>(data), size);
    Require(lua_pcall(L, 1, 0, 0) == 0, "the reader failed");
    lua_settop(L, top);

    Require(input->LoadBindings() == 1, "LoadBindings answers 1");
    for (int i = 0; i < InputSystem::MessageKeyCount; ++i)
    {
        const int k = input->GetMessageKey(i);
        Require(InputSystem::ValidKey(k), "message key in range");
        for (int j = i + 1; k != 0 && j < InputSystem::MessageKeyCount; ++j)
            Require(input->GetMessageKey(j) != k, "a message key in two slots");
    }
    for (int k = 0; k < InputSystem::KeyCount; ++k)
        Require(input->GetKeyAction(k) >= 0 && input->GetKeyAction(k) <= 33, "bound action");
    Require(input->GetPauseKey() < 256 && input->GetAltPauseKey() < 256, "pause keys in range");
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
