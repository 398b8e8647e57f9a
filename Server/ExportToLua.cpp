/*
 * Gives scripts their way into the server: C functions, entered into the script host under global
 * names, that write to the console, run files or end the process. Each reads its arguments from
 * the Lua stack and returns its number of results. Both ending functions go through ServerExit,
 * which never returns into the script host it has released.
 */
#include "Server/ExportToLua.h"

#include <cstdio>
#include <cstdlib>

#include "Core/System/Refusals.h"
#include "System/VyxSystem.h"
#include "Script/Script.h"
#include "Server/Console.h"

void ServerExit(int code)
{
    GCursConsole.Shutdown();
    std::fflush(stdout);
    GScript.Release();
    delete GEngine;
    GEngine = nullptr;
    // The console goes with the process's static objects.
    SetRefusalSink(nullptr);
    std::exit(code);
}

namespace
{
// A script error: the report goes to the restored terminal, and the
// process ends with a failure code.
int luaErrorMsgBox(lua_State* L)
{
    Script s(L, 0);
    const char* text = s.GetString(1, "");
    // The terminal is restored before printing, or curses would still own the screen. ServerExit's
    // own Shutdown then does nothing.
    GCursConsole.Shutdown();
    std::printf("Script Error: %s\n", text ? text : "");
    ServerExit(1);
}

int luaMsgBox(lua_State* L)
{
    Script s(L, 0);
    const char* text = s.GetString(1, "");
    const String line = String::Sprintf("Script Message: %s", text ? text : "");
    if (GCursConsole.IsCursesMode())
        GCursConsole.AddLine(line);
    else
        std::printf("%s\n", line.AsChar());
    return 0;
}

int luaExit(lua_State*) { ServerExit(0); }

int luaDoFile(lua_State* L)
{
    Script s(L, 0);
    const char* name = s.GetString(1, nullptr);
    // Quiet unless told otherwise: with the second argument left out, DoFile receives false.
    // Without a name nothing is run.
    const bool quiet = s.GetBool(2, true);
    if (name)
        GScript.DoFile(name, !quiet);
    return 0;
}

int luaGetVersionString(lua_State* L)
{
    lua_pushstring(L, "1.4");
    return 1;
}

int luaAddMessage(lua_State* L)
{
    // lua_isstring also accepts numbers, so 42 arrives as "42"; nil or a table becomes an empty
    // text.
    const char* text = lua_isstring(L, 1) ? lua_tostring(L, 1) : "";
    GCursConsole.AddLine(StripColorCodes(text));
    return 0;
}

int luaSetCurrText(lua_State* L)
{
    const char* text = lua_isstring(L, 1) ? lua_tostring(L, 1) : "";
    GCursConsole.SetCurrText(String(text));
    return 0;
}

int luaEditorNothing(lua_State*) { return 0; }

// The null pair ends the list for the registration.
const luaL_Reg kEditorLibrary[] = {
    {"OnMsg", luaEditorNothing},
    {"AddObjectTemplate", luaEditorNothing},
    {"OutputText", luaEditorNothing},
    {"PostMessage", luaEditorNothing},
    {nullptr, nullptr},
};
} // namespace

void RegisterHostFunctions()
{
    GScript.RegisterFunction("_ALERT", luaErrorMsgBox);
    GScript.RegisterFunction("MsgBox", luaMsgBox);
    GScript.RegisterFunction("Exit", luaExit);
    GScript.RegisterFunction("DoFile", luaDoFile);
    GScript.RegisterFunction("GetIronwakeVersionString", luaGetVersionString);
    GScript.RegisterLibrary("EDITOR", kEditorLibrary, true);
    GScript.RegisterFunction("DSConsole_AddMessage", luaAddMessage);
    GScript.RegisterFunction("DSConsole_SetCurrText", luaSetCurrText);
}
