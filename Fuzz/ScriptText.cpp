// Arbitrary text for the script host. The first byte picks what gets it:
//   'r'  every global engine function and the argument readers, with the
//        rest as each argument, as text and as the number it converts to;
//   'b'  the object-description line reader of FS.GetBaseObjInfo;
//   's'  the rest as the text of Script::DoString;
//   else the rest runs as a script chunk of its own length.
// Lua errors are expected; a crash, a sanitizer report or a leak is a bug.
// The state is fresh for each input, without io, os, FS and DoFile, with a
// memory cap and an instruction budget.

#include "Script/LuaCompat.h"
#include "Script/Libraries/FS.h"
#include "Script/Script.h"
#include "Script/ScriptHeap.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
int gBudget = 0;

void CountHook(lua_State* L, lua_Debug*)
{
    if (--gBudget < 0)
        luaL_error(L, "instruction budget spent");
}

int Silent(lua_State*) { return 0; }

int ReadAll(lua_State* L)
{
    Script s(L, 0);
    s.GetInt(1, 0);
    s.GetFloat(1, 0);
    s.GetString(1, nullptr);
    s.GetBool(1, false);
    s.GetLightUD(1, nullptr);
    return 0;
}

char const* const kCalled[] = {
    "ReadAll", "ToLightUD", "ToNumber", "SetGCThreshold", "AddBitFlag", "RemoveBitFlag", "ReplaceBitFlag",
    "ExtractByte", "SetByte", "IsBitFlag", "TurnOnBitFlag", "DoString", "EulerToQuat", "NormalXToQuat",
    "NormalYToQuat", "NormalZToQuat", "QuatToEuler", "RotateQuatByAxisAngle", "VectorRotate", "VectorRotateByQuat",
    "VectorInverseRotateByQuat", "VectorAngle", "GetCallStackInfo",
};

void Prepare()
{
    GScript.Init();
    lua_State* L = GScript.GetState();
    for (char const* name : {"_ALERT", "MsgBox", "_PROMPT", "print"})
        GScript.RegisterFunction(name, Silent);
    GScript.RegisterFunction("ReadAll", ReadAll);
    for (char const* name : {"io", "os", "FS", "LANG", "DoFile", "dofile", "loadfile"})
    {
        lua_pushnil(L);
        lua_setglobal(L, name);
    }
    gBudget = 2000;
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1000);
}

void CallWith(lua_State* L, char const* name, std::string const& text, int args, bool asNumber)
{
    gBudget = 2000;
    lua_getglobal(L, name);
    for (int i = 0; i < args; ++i)
    {
        lua_pushlstring(L, text.data(), text.size());
        if (asNumber)
        {
            lua_Number n = lua_tonumber(L, -1);
            lua_pop(L, 1);
            lua_pushnumber(L, n);
        }
    }
    lua_pcall(L, args, 0, 0);
    lua_settop(L, 0);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    ScriptHeapSetFootprintLimit(ScriptHeapFootprint() + (32u << 20));
    Prepare();
    lua_State* L = GScript.GetState();
    std::string text(reinterpret_cast<char const*>(data) + 1, size - 1);
    switch (data[0])
    {
    case 'r':
        for (char const* name : kCalled)
            for (int args : {1, 8})
                for (bool asNumber : {false, true})
                    CallWith(L, name, text, args, asNumber);
        break;
    case 'b':
        AssignBaseObjLine(GScript, text.c_str());
        break;
    case 's':
        GScript.DoString("%s", text.c_str());
        break;
    default:
        GScript.DoBuffer(text.data(), text.size(), "=fuzz");
        break;
    }
    lua_settop(L, 0);
    GScript.Release();
    ScriptHeapSetFootprintLimit(0);
    return 0;
}
