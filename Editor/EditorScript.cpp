// The editor's script functions and its EDITOR library. Script text never
// reaches here as Lua source: every value comes and goes as an argument.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Editor/DedicatedServerDlg.h"
#include "Editor/Editor.h"
#include "Editor/EditorText.h"
#include "Editor/ObjectFile.h"
#include "Hud/HUD.h"
#include "Platform/Window/MessageBox.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
// Gives a pointer that is never null, so callers can build a std::string from it directly.
char const* Text(Script& s, int position)
{
    char const* t = s.GetString(position, "");
    return t ? t : "";
}

// Does nothing without an engine or graphics device, or when the lowest bit of RenderSwitches is
// clear. The message functions call it before they open their box.
void LeaveFullScreen()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    if (!g || !(g->RenderSwitches & 1u))
        return;
    MinimizePlatformWindow(g->FullScreenHWND());
    SetForegroundPlatformWindow(nullptr);
}

// A folder or device does not count, only a regular file. luaAlert hands this to the search for
// the script location as its test.
bool FileExists(std::string const& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reports a script error in a fixed order: count it, write it to the log, then ask the user. The
// log is closed before the box opens, so the entry is kept even if the process ends while the box
// is up. Ignore, and Retry once it has tried the script editor, return to the script; Abort does
// not return.
int luaAlert(lua_State* L)
{
    Script s(L, 0);
    const std::string message = Text(s, 1);
    CountScriptError();
    LeaveFullScreen();
    if (std::FILE* log = std::fopen("script_error.log", "a"))
    {
        // Without an engine the time is left blank, so the message "x" is logged as a line with
        // only a colon, then "x" and an empty line.
        char const* when = GEngine ? GEngine->driver.GetTimeAsString() : "";
        std::fprintf(log, "%s:\n%s\n\n", when ? when : "", message.c_str());
        std::fclose(log);
    }
    const std::string shown = message + "\n\n Press \"Retry\" to Debug.";
    const int answer = EditorMessageBox(shown.c_str(), "Script Error",
                                        MessageBoxAbortRetryIgnore | MessageBoxTopmost | MessageBoxForeground);
    if (answer == MessageBoxAnswerRetry)
    {
        // Retry needs a file and place taken from the message text. When none is found the reason
        // goes to stderr and the script carries on as with Ignore.
        const EditorText::ScriptLocation at = EditorText::LocateScriptError(message, FileExists);
        if (at.found)
            LaunchProcess(EditorText::ScriptEditorArguments(at), nullptr);
        else
            std::fprintf(stderr, "ERROR: the script editor is not started: %s\n", at.why.c_str());
    }
    // The box blocks until it is answered, so the engine's timer is reset before control goes
    // back.
    if (GEngine)
        GEngine->ResetTimer();
    if (answer == MessageBoxAnswerAbort)
    {
        // Abort is a failure: the process ends at once, saying so in its
        // exit code.
        std::fflush(nullptr);
        // _Exit runs no destructors or atexit handlers and need not flush streams, which is why
        // all output is flushed just before it.
        std::_Exit(1);
    }
    return 0;
}

int luaMsgBox(lua_State* L)
{
    Script s(L, 0);
    LeaveFullScreen();
    EditorMessageBox(Text(s, 1), "Script Message", MessageBoxOk | MessageBoxTopmost | MessageBoxForeground);
    if (GEngine)
        GEngine->ResetTimer();
    return 0;
}

int luaExit(lua_State*)
{
    CloseMainWindow();
    return 0;
}

int luaDoFile(lua_State* L)
{
    Script s(L, 0);
    // A missing name is told apart from an empty one by the null default, and then no file is run.
    // Errors are reported unless the second argument says otherwise.
    char const* name = s.GetString(1, nullptr);
    const bool report = s.GetBool(2, true);
    if (name)
        GScript.DoFile(name, report);
    return 0;
}

int luaVersion(lua_State* L)
{
    lua_pushstring(L, "1.4");
    // The returned number tells Lua how many values on the stack are results, here the one string.
    return 1;
}

int luaAddMessage(lua_State* L)
{
    Script s(L, 0);
    // Without a dedicated server and its dialog the text is dropped without an error, so scripts
    // may call this in any mode.
    if (!Editor().dedicated || !Editor().server)
        return 0;
    Editor().server->AddConsoleMessage(HUD::StripColorInfo(String(Text(s, 1))).AsChar());
    return 0;
}

int luaSetCurrText(lua_State* L)
{
    Script s(L, 0);
    if (Editor().dedicated && Editor().server)
        Editor().server->SetConsoleInput(Text(s, 1));
    return 0;
}

int luaOnMsg(lua_State* L)
{
    Script s(L, 0);
    // Notices are dropped without an engine or while the game state is 3. Otherwise the message
    // must match one of the three names exactly, including case; others are ignored.
    if (!GEngine || GEngine->GetGameState() == 3)
        return 0;
    const std::string message = Text(s, 1);
    const std::string name = Text(s, 2);
    if (message == "SelectObject")
        NotifyEditorPanes(EditorNotice::SelectObject, name);
    if (message == "DeselectObject")
        NotifyEditorPanes(EditorNotice::DeselectObject, name);
    if (message == "AddedObject")
        NotifyEditorPanes(EditorNotice::AddedObject, name);
    return 0;
}

int luaAddObjectTemplate(lua_State*) { return 0; }

int luaOutputText(lua_State* L)
{
    Script s(L, 0);
    RouteLogText(Text(s, 1));
    RouteLogText("\n");
    return 0;
}

int luaPostMessage(lua_State* L)
{
    Script s(L, 0);
    PostEditorMessage(s.GetInt(1, 0), s.GetInt(2, 0));
    return 0;
}

// The pair of null pointers marks the end of the list, so new functions go above it.
const luaL_Reg kEditorLibrary[] = {
    {"OnMsg", luaOnMsg},
    {"AddObjectTemplate", luaAddObjectTemplate},
    {"OutputText", luaOutputText},
    {"PostMessage", luaPostMessage},
    {nullptr, nullptr},
};
} // namespace

namespace
{
// The list is created on first use, so a handler can be added even while other files' static
// objects are still being set up.
std::vector<std::pair<int, EditorNoticeHandler>>& NoticeHandlers()
{
    static std::vector<std::pair<int, EditorNoticeHandler>> handlers;
    return handlers;
}
} // namespace

void AddEditorNoticeHandler(int order, EditorNoticeHandler handler)
{
    auto& handlers = NoticeHandlers();
    // Keeps the list sorted by order, and equal orders in the sequence they were added. With 10,
    // 20, 20 present, a new 10 goes in at index 1 and a new 20 at the end.
    auto at = std::upper_bound(handlers.begin(), handlers.end(), order,
                               [](int o, auto const& entry) { return o < entry.first; });
    handlers.insert(at, {order, handler});
}

void NotifyEditorPanes(EditorNotice notice, std::string const& name)
{
    // A handler may register another; run over a copy.
    const auto handlers = NoticeHandlers();
    // Runs the lowest order first. A handler added during this loop gets its first call with the
    // next notice.
    for (auto const& entry : handlers)
        entry.second(notice, name);
}

void RegisterEditorScriptFunctions()
{
    GScript.RegisterFunction("_ALERT", luaAlert);
    GScript.RegisterFunction("MsgBox", luaMsgBox);
    GScript.RegisterFunction("Exit", luaExit);
    GScript.RegisterFunction("DoFile", luaDoFile);
    GScript.RegisterFunction("GetIronwakeVersionString", luaVersion);
    GScript.RegisterLibrary("EDITOR", kEditorLibrary, true);
    GScript.RegisterFunction("DSConsole_AddMessage", luaAddMessage);
    GScript.RegisterFunction("DSConsole_SetCurrText", luaSetCurrText);
    // This library is given the state GScript holds at this moment, so the state has to exist
    // before this function is called.
    ObjectFile::RegisterLibrary(GScript.GetState());
}
