#pragma once

// What the level editor's parts share: the engine hosting of the
// application, the routing of output text, message boxes and the process
// launcher. Kept free of toolkit headers so that every part can include it.

#include <string>
#include <vector>

class CMainFrame;
class View;
class CDedicatedServerDlg;
class COutputDlg;

// Creates and initialises the engine with the command line (" -game
// editorgame" is appended); false when it did not start.
bool StartEngine(void* instance, char const* commandLine);
// Saves the configuration and destroys the engine.
void StopEngine();
// Runs R3D.ApplyVideoSettings with Cfg.Resolution ("640X480" when nil).
void ApplyVideoSettingsFromCfg(bool fullScreen);
// Tweak.lua, Cfg.lua and Definitions.lua, then the configuration file.
void RunConfigurationScripts();
// Registers the game packs (once per process: a second call mounts nothing).
void RegisterGamePacks();

class GFileManager;
struct FIdx;
// One folder of a file manager's directory index: the folder as the index
// keys it (lower case, after the path of the entries' pack) and its entries
// in the index's order.
struct FolderChain
{
    std::string name;
    std::vector<FIdx*> entries;
};
// Every folder of the file manager's directory index that holds an entry,
// in the order its first entry was registered (the File System Monitor's
// tree).
std::vector<FolderChain> FolderChains(GFileManager const& files);

// The editor's script functions and its EDITOR library on GScript.
void RegisterEditorScriptFunctions();

// The panes that EDITOR.OnMsg notifies register a handler with an order
// number; handlers run in rising order: the game-object tree (10), the
// property inspector (20), the surface editor (30), the layer tree (40).
enum class EditorNotice
{
    SelectObject,
    DeselectObject,
    AddedObject,
};
using EditorNoticeHandler = void (*)(EditorNotice notice, std::string const& name);
void AddEditorNoticeHandler(int order, EditorNoticeHandler handler);
// Runs the handlers for a notice (what EDITOR.OnMsg does once it has
// recognised the message).
void NotifyEditorPanes(EditorNotice notice, std::string const& name);

// Where a line of editor output goes: the server's output window in
// dedicated mode, else the main frame's Output pane.
void RouteLogText(char const* text);

// A message box: "caption: text" on stderr, then a real dialog when a
// display is there. KILNEDITOR_BOX_ANSWERS (a comma-separated list of
// ok, cancel, abort, retry, ignore, yes, no) answers boxes in order
// without showing them; tests use it. Flags and answers as in
// Platform/Window/MessageBox.h.
int EditorMessageBox(char const* text, char const* caption, unsigned flags);

// Starts a program with the argument vector (never through a shell), not
// waiting for it; false when it could not be started.
bool LaunchProcess(std::vector<std::string> const& arguments, char const* workingFolder);

// The engine's current view (the graphics device's active view); null
// before the engine has one.
View* CurrentView();

// The application's state that the parts read.
struct EditorState
{
    bool dedicated = false;
    std::string configFile = "config.ini";
    CMainFrame* frame = nullptr;
    CDedicatedServerDlg* server = nullptr;
    COutputDlg* serverOutput = nullptr;
    void* instance = nullptr;
};
EditorState& Editor();

// Posts a close request to the application's main window.
void CloseMainWindow();
// Counts a script error (the "-script" run ends with failure after one).
void CountScriptError();
// Posts window message 35323 with its two parameters to the main window.
void PostEditorMessage(long first, long second);
