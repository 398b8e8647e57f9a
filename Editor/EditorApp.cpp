// KilnEditor: the level editor. The application object starts the script
// host, mounts the packs, runs the configuration scripts and either opens
// the main frame with the engine in it or, with "-dedicated", the
// dedicated-server front end. The engine ticks once each idle pass.

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <wx/app.h>
#include <wx/config.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/StackTracer.h"
#include "Core/Text/String.h"
#include "Editor/DedicatedServerDlg.h"
#include "Editor/Editor.h"
#include "Editor/EditorText.h"
#include "Editor/MainFrame.h"
#include "Editor/ObjectTrees.h"
#include "Editor/ParticlePanes.h"
#include "Editor/WindowReport.h"
#include "Hud/HUD.h"
#include "Hud/Overlays/MapSelectScreen.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Net/DemoRecording2.h"
#include "Platform/Module/PlatformModule.h"
#include "Platform/Window/MessageBox.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "System/EngineGame.h"
#include "System/VyxSystem.h"

extern char** environ;

// A function-local static, built on first use, so the state is ready for any caller regardless of
// the order in which globals are initialised.
EditorState& Editor()
{
    static EditorState state;
    return state;
}

// ---------------------------------------------------------------- message boxes

namespace
{
// Expects a word already trimmed and in lower case. The 0 for an unknown or empty word is not an
// answer; ScriptedAnswer turns it into the default of the box in question.
int AnswerOfWord(std::string const& w)
{
    if (w == "ok")
        return MessageBoxAnswerOk;
    if (w == "cancel")
        return MessageBoxAnswerCancel;
    if (w == "abort")
        return MessageBoxAnswerAbort;
    if (w == "retry")
        return MessageBoxAnswerRetry;
    if (w == "ignore")
        return MessageBoxAnswerIgnore;
    if (w == "yes")
        return MessageBoxAnswerYes;
    if (w == "no")
        return MessageBoxAnswerNo;
    return 0;
}

// The next scripted answer, or 0 when the boxes are for a person.
bool gAnswersRead = false;
std::vector<int> gAnswers;
// Index of the answer for the next box. It goes on counting past the end of the list, where each
// further box gets its default.
std::size_t gNextAnswer = 0;
// Returns false when the variable is not set, which sends the caller on to a real dialog. With
// "yes,,no" the first box gets Yes, the second its default, the third No, and a fourth its default
// again.
bool ScriptedAnswer(int& answer, unsigned flags)
{
    if (!gAnswersRead)
    {
        // The list is parsed once, on the first box, so that a later call continues in it instead
        // of starting over.
        gAnswersRead = true;
        if (char const* list = std::getenv("KILNEDITOR_BOX_ANSWERS"))
        {
            std::string all(list), word;
            // Runs one step past the last character so that the final word is stored without
            // needing a comma after it.
            for (std::size_t i = 0; i <= all.size(); ++i)
            {
                if (i == all.size() || all[i] == ',')
                {
                    gAnswers.push_back(AnswerOfWord(EditorText::Trim(word)));
                    word.clear();
                }
                else
                    word += char(std::tolower(static_cast<unsigned char>(all[i])));
            }
        }
        else
            return false;
    }
    // Needed on later calls: gAnswersRead says that the variable was looked for, not that it was
    // found.
    if (!std::getenv("KILNEDITOR_BOX_ANSWERS"))
        return false;
    answer = gNextAnswer < gAnswers.size() && gAnswers[gNextAnswer] ? gAnswers[gNextAnswer] : 0;
    ++gNextAnswer;
    if (!answer)
        answer = MessageBoxDefaultAnswer(flags);
    return true;
}
} // namespace

// Tries the ways to answer in a fixed order: the text goes to stderr first, then a scripted answer
// is used, then the default when no dialog can be shown, and last a real dialog. The log line
// therefore appears in every case.
int EditorMessageBox(char const* text, char const* caption, unsigned flags)
{
    if (!text)
        text = "";
    if (!caption)
        caption = "";
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);
    int answer = 0;
    if (ScriptedAnswer(answer, flags))
        return answer;
    // Without a display name or an application object no dialog can be opened, so the box answers
    // itself with the default for its flags instead of blocking.
    char const* display = std::getenv("DISPLAY");
    if (!display || !*display || !wxTheApp)
        return MessageBoxDefaultAnswer(flags);
    long style = wxCENTRE | wxSTAY_ON_TOP;
    switch (flags & MessageBoxIconMask)
    {
    case MessageBoxIconError: style |= wxICON_ERROR; break;
    case MessageBoxIconQuestion: style |= wxICON_QUESTION; break;
    case MessageBoxIconWarning: style |= wxICON_WARNING; break;
    case MessageBoxIconInformation: style |= wxICON_INFORMATION; break;
    default: break;
    }
    const unsigned set = flags & MessageBoxButtonMask;
    if (set == MessageBoxAbortRetryIgnore)
    {
        // Three buttons relabelled: Yes is Abort, No is Retry, Cancel is Ignore.
        wxMessageDialog box(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(caption),
                            style | wxYES_NO | wxCANCEL);
        box.SetYesNoCancelLabels("&Abort", "&Retry", "&Ignore");
        const int r = box.ShowModal();
        // The relabelled buttons are mapped back here. Ignore is also the result for anything
        // other than Yes or No.
        return r == wxID_YES ? MessageBoxAnswerAbort : r == wxID_NO ? MessageBoxAnswerRetry : MessageBoxAnswerIgnore;
    }
    if (set == MessageBoxOkCancel)
        style |= wxOK | wxCANCEL;
    else if (set == MessageBoxYesNo)
        style |= wxYES_NO;
    else if (set == MessageBoxYesNoCancel)
        style |= wxYES_NO | wxCANCEL;
    else
        style |= wxOK;
    wxMessageDialog box(nullptr, wxString::FromUTF8(text), wxString::FromUTF8(caption), style);
    // OK is the answer for every result not listed, which covers boxes that have just an OK
    // button.
    switch (box.ShowModal())
    {
    case wxID_CANCEL: return MessageBoxAnswerCancel;
    case wxID_YES: return MessageBoxAnswerYes;
    case wxID_NO: return MessageBoxAnswerNo;
    default: return MessageBoxAnswerOk;
    }
}

// ---------------------------------------------------------------- process launcher

bool LaunchProcess(std::vector<std::string> const& arguments, char const* workingFolder)
{
    // The first argument names the program, so an empty vector cannot be started.
    if (arguments.empty())
        return false;
    std::vector<char*> argv;
    // The pointers refer to the caller's strings, which outlive the call. The cast is needed for
    // the parameter type of posix_spawnp, which does not change the strings.
    for (std::string const& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The argument vector must end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder change takes place in the child; the editor's own working folder, on which its
    // relative data paths rest, stays as it is.
    if (workingFolder && *workingFolder)
        posix_spawn_file_actions_addchdir_np(&actions, workingFolder);
    pid_t pid = 0;
    // A program name without a slash is looked up in PATH. The error number comes back as the
    // result and not through errno, which is why strerror gets that value below.
    const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
    {
        std::fprintf(stderr, "ERROR: %s could not be started: %s\n", argv[0], std::strerror(failed));
        return false;
    }
    // The editor never waits for it: the programs it started earlier are
    // reaped here once they have ended.
    static std::vector<pid_t> started;
    started.push_back(pid);
    // With WNOHANG, waitpid gives 0 for a child that is still running, and that entry stays. Any
    // other result, the child's id once it has ended or -1 when there is nothing to wait for,
    // removes the entry. The new child is already in the list, so one that ends at once can be
    // reaped in the same pass.
    for (auto it = started.begin(); it != started.end();)
        it = waitpid(*it, nullptr, WNOHANG) != 0 ? started.erase(it) : it + 1;
    return true;
}

// ---------------------------------------------------------------- engine hosting

namespace
{
// The game object that StartEngine has the engine create through OurGame. It adds the editor's
// keys and takes the video settings from the Lua configuration.
class CEditorGame : public EngineGame
{
public:
    // The game's per-frame script hooks run from the start; "Disable
    // Scripts" turns them off and on.
    CEditorGame() { scriptHooks = true; }
    void HandleInput() override;
    void ApplyVideoSettings(bool fullScreen) override { ApplyVideoSettingsFromCfg(fullScreen); }
    bool QueryFlag() override { return true; }
};

class CEditorView : public View
{
public:
    // Bit 0 of RenderSwitches means full screen, where the window is valid without any child
    // frame. In windowed mode the result is null until the main frame has an active child.
    WindowHandle GetActiveWindow() override
    {
        GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
        if (!g)
            return nullptr;
        if (g->RenderSwitches & 1u)
            return g->FullScreenHWND();
        // The engine's render window lives on the active child frame's
        // canvas: without an active child there is none.
        CMainFrame* frame = Editor().frame;
        return frame && frame->HasActiveChild() ? g->FullScreenHWND() : nullptr;
    }
    // Differs from GetActiveWindow in that it does not ask for an active child frame.
    WindowHandle GetTopmostWindow() override
    {
        GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
        return g ? g->FullScreenHWND() : nullptr;
    }
};

EngineGame* MakeEditorGame() { return new CEditorGame; }
View* MakeEditorView() { return new CEditorView; }

void Mount(GFileManager& files, char const* pack, char const* folder)
{
    files.RegisterPack(new GPack, pack, folder, false);
}

// Null text stands for an error that StackTracer reports with its own box; other text is shown in
// the editor's message box.
void ShowException(char const* text)
{
    if (!text)
    {
        StackTracer::ErrorMessageBox();
        return;
    }
    EditorMessageBox(text, "Exception Error:", MessageBoxOk | MessageBoxTopmost);
}

// True while either the main menu or the map selection is up. HandleInput uses it to keep the
// pause key and key 27 from acting underneath them.
bool MenusActive()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    if (!g)
        return false;
    return (g->menu && g->menu->IsActive()) || (g->mapSelect && g->mapSelect->Active);
}

// Does nothing unless a demo is playing.
void DemoSpeed(bool up)
{
    if (!gDemoRec || !gDemoRec->IsPlaying())
        return;
    const float speed = EditorText::StepDemoSpeed(gDemoRec->GetSpeed(), up);
    gDemoRec->SetSpeed(speed);
    // The speed is read back from the recorder, so the message shows what is in force. Adding 0.5
    // rounds to the nearest percent: 1.25 becomes 125.5 and is cut to 125. The doubled %% leaves a
    // single percent sign in the script text.
    GScript.DoString("CONSOLE.AddMessage( 'Play speed is now %d%% of normal' )",
                     int(gDemoRec->GetSpeed() * 100.0f + 0.5f));
}
} // namespace

View* CurrentView()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g ? g->activeView : nullptr;
}

// Walks the active keys and acts by status: 1 runs the single commands, 2 changes the HUD
// transparency, 3 handles key 27. A branch that returns, instead of breaking, also drops the keys
// that follow in the list for this call.
void CEditorGame::HandleInput()
{
    InputSystem* input = GEngine ? GEngine->input : nullptr;
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    if (!input)
        return;
    DynamicArray<int32_t>& keys = input->GetActiveKeyList();
    for (int i = 0; i < keys.Size(); ++i)
    {
        const int key = keys[i];
        const int status = input->GetKeyStatus(key);
        if (status == 1)
        {
            const bool consoleOpen = g && g->hud && g->hud->console.Active;
            // Pausing is refused while a menu or the console is open. The game's flag is flipped
            // first and the script is then told the new state. The key still goes on to the switch
            // below.
            if ((unsigned(key) == input->GetPauseKey() || unsigned(key) == input->GetAltPauseKey()) &&
                !MenusActive() && !consoleOpen)
            {
                paused = !paused;
                GScript.DoString(paused ? "Game:Pause(true)" : "Game:Pause(false)");
            }
            View* view = CurrentView();
            switch (key)
            {
            case 71:
                if (view)
                    view->FakeStuff();
                break;
            case 72:
                if (view)
                    view->DisplayFlags = (view->DisplayFlags & ~0xFFu) |
                                         EditorText::NextOverlayByte(std::uint8_t(view->DisplayFlags & 0xFFu));
                break;
            case 78: SwitchMenu(true); return;
            case 79:
                if (view)
                    view->Flags ^= 1u << 20;
                break;
            case 107: DemoSpeed(true); break;
            case 109: DemoSpeed(false); break;
            case 116:
                if (Editor().frame)
                    Editor().frame->StartLevel();
                GScript.DoString("Game:SwitchPlayerToPhysics(true)");
                return;
            case 117:
                if (Editor().frame)
                    Editor().frame->PauseLevel();
                break;
            // Asks for the opposite of the present mode, read from bit 0 of RenderSwitches.
            case 121: ApplyVideoSettingsFromCfg(!(g && (g->RenderSwitches & 1u))); return;
            case 223: SwitchConsole(); break;
            default: break;
            }
        }
        else if (status == 2 && g && g->hud)
        {
            // Keys 107 and 109 also change the demo speed under status 1; here they move the
            // transparency by one per call. The limits stop the value at 0 and 255, since the cast
            // to eight bits would otherwise turn 256 into 0.
            const int t = g->hud->GetTransparency();
            if (key == 107 && t < 255)
                g->hud->SetTransparency(std::uint8_t(t + 1));
            else if (key == 109 && t > 0)
                g->hud->SetTransparency(std::uint8_t(t - 1));
        }
        else if (status == 3 && key == 27)
        {
            lua_State* L = GScript.GetState();
            bool cinematic = false;
            if (L)
            {
                lua_getglobal(L, "Game_IsInCinematic");
                if (lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) == 0)
                    cinematic = lua_toboolean(L, -1) != 0;
                // One pop fits every path: the stack holds either the global that was not a
                // function, the function's result, or the error message.
                lua_pop(L, 1);
            }
            // During a cinematic the key asks the script to skip it and does not open the menu.
            if (cinematic)
            {
                GScript.Call("Game_SkipActionRequest", 0, "");
                return;
            }
            if (MenusActive())
                return;
            const ScriptObject name = GScript.Globals()["Lev"]["_Name"];
            // The menu stays closed for a level named "NoName". A name that is not a string does
            // not count as that, so the menu opens.
            const bool noName = name.IsString() && std::strcmp(name.GetString(), "NoName") == 0;
            if (!noName && g)
            {
                ShowMenu(false);
                if (g->menu)
                    g->menu->PauseSounds();
            }
            return;
        }
    }
}

// Reached from the game's ApplyVideoSettings, from the mode key in HandleInput and from OnInit. It
// needs the script host, and returns quietly when that is not running.
void ApplyVideoSettingsFromCfg(bool fullScreen)
{
    if (!GScript.Initialized())
        return;
    const ScriptObject resolution = GScript.Globals()["Cfg"]["Resolution"];
    const std::string text = resolution.IsString() ? resolution.GetString() : "640X480";
    // The setting is passed as a value, never pasted into the script text.
    lua_State* L = GScript.GetState();
    lua_getglobal(L, "R3D");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "ApplyVideoSettings");
        if (lua_isfunction(L, -1))
        {
            lua_pushstring(L, text.c_str());
            lua_pushboolean(L, fullScreen);
            // The call takes the function and both arguments off the stack. A failure leaves one
            // message, popped after printing, so that just the R3D value remains for the last pop.
            if (lua_pcall(L, 2, 0, 0) != 0)
            {
                std::fprintf(stderr, "ERROR: R3D.ApplyVideoSettings: %s\n", lua_tostring(L, -1));
                lua_pop(L, 1);
            }
        }
        else
            lua_pop(L, 1);
    }
    lua_pop(L, 1);
}

void RunConfigurationScripts()
{
    GScript.DoFile("../Data/LScripts/Main/Tweak.lua", true);
    GScript.DoFile("../Data/LScripts/Main/Cfg.lua", true);
    GScript.DoFile("../Data/LScripts/Main/Definitions.lua", true);
    // The file name must be in the CfgFile global before Cfg:Load runs, and the scripts above must
    // have run before their tables are used.
    GScript.SetGlobalString("CfgFile", Editor().configFile.c_str());
    GScript.DoString("Cfg:Load();Tweak:Load()");
}

// Prepares packs, scripts and factories before Initialize is called. On failure GEngine may
// already be set, so the caller has to call StopEngine to clear up, as OnInit does.
bool StartEngine(void* instance, char const* commandLine)
{
    try
    {
        RegisterGamePacks();
        GScript.DoFile("../Data/LScripts/Loader.lua", true);
        // Set and loaded again after Loader.lua, in addition to the earlier pass in
        // RunConfigurationScripts.
        GScript.SetGlobalString("CfgFile", Editor().configFile.c_str());
        GScript.DoString("Cfg:Load();Tweak:Load()");
        // The factories are in place before the engine object is made. A dedicated server gets no
        // view factory.
        OurGame = MakeEditorGame;
        OurView = Editor().dedicated ? nullptr : MakeEditorView;
        GEngine = new VyxSystem;
        GEngine->SetEditorMode(true);
        // The leading space keeps the added option apart from the caller's last argument; a null
        // command line counts as empty.
        const std::string line = std::string(commandLine ? commandLine : "") + " -game editorgame";
        return GEngine->Initialize(instance, line.c_str()) != 0;
    }
    catch (char const* text)
    {
        // The log is closed before the box, which waits for the user.
        GLog.Close();
        ShowException(text);
        return false;
    }
}

// Can be called after a failed start as well as at exit, since every step copes with a missing
// engine or script host. The order matters: the configuration is saved and the game closed by
// script, so both come before the script host is released, and the engine is deleted last.
void StopEngine()
{
    try
    {
        if (GScript.Initialized())
            GScript.DoString("Cfg:Save()");
        // Detaches the log from the editor's output pane, so messages written during shutdown are
        // no longer sent to it.
        GLog.SetCallbackFunc(nullptr);
        // The game is closed only when the engine, the script host, the Game table and a world all
        // exist.
        if (GEngine && GScript.Initialized() && !GScript.Globals()["Game"].IsNil() && GEngine->world)
            GScript.DoString("Game:Close()");
        GScript.Release();
        delete GEngine;
        GEngine = nullptr;
    }
    catch (char const* text)
    {
        GLog.Close();
        ShowException(text);
    }
}

// ---------------------------------------------------------------- the application

namespace
{
// The single-instance guard: an exclusive lock on a file in the user's
// runtime folder, held for the life of the process.
bool AcquireInstanceLock()
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string path;
    if (dir && *dir)
        path = std::string(dir) + "/VyxKilnEditor.lock";
    else
        path = "/tmp/VyxKilnEditor-" + std::to_string(getuid()) + ".lock";
    // O_CLOEXEC matters here: a flock belongs to the open file, so a program started by
    // LaunchProcess that inherited the descriptor would keep the lock after the editor had ended.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    // LOCK_NB makes a second instance fail at once instead of waiting. The descriptor is left open
    // on purpose, as closing it would drop the lock.
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// A program kept in an "editor" folder works on the data of the folder
// above it.
void EnterWorkingFolder()
{
    if (!ChangeToProgramFolder())
        std::perror("KilnEditor: cannot enter the program folder");
    char here[4096];
    if (!getcwd(here, sizeof here))
        return;
    std::string path(here);
    std::string lower = path;
    // The search is done on a lower-case copy so that "Editor" matches too. The copy has the same
    // length, so a position found in it holds for the real path.
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lower.find("/editor/");
    if (at != std::string::npos)
    {
        // Keeps the path up to and including the slash before the folder: "/opt/Kiln/Editor/bin"
        // matches at 9, and the first 10 characters are "/opt/Kiln/".
        const std::string parent = path.substr(0, at + 1);
        if (chdir(parent.c_str()) != 0)
            std::perror("KilnEditor: cannot enter the folder above the editor folder");
    }
    else if (lower.size() >= 7 && lower.compare(lower.size() - 7, 7, "/editor") == 0)
    {
        // Here the folder ends the path, so there is no closing slash to find. Cutting the six
        // letters of "editor" from "/opt/Kiln/Editor" leaves "/opt/Kiln/".
        const std::string parent = path.substr(0, path.size() - 6);
        if (chdir(parent.c_str()) != 0)
            std::perror("KilnEditor: cannot enter the folder above the editor folder");
    }
}

// Raised through CountScriptError and read once, after a "-script" run, to choose the exit code.
int gScriptErrors = 0;
int gExitCode = 0;
} // namespace

class CEditorApp : public wxApp
{
public:
    bool OnInit() override;
    int OnExit() override;
    int OnRun() override
    {
        const int code = wxApp::OnRun();
        // A non-zero gExitCode takes precedence over the result of the event loop.
        return gExitCode ? gExitCode : code;
    }

private:
    void OnIdle(wxIdleEvent& event);
    // State of Ctrl+S at the last foreground pass; OnIdle compares against it to find the moment
    // of pressing.
    bool saveKeysWereDown = false;
};

void CountScriptError() { ++gScriptErrors; }

void CloseMainWindow()
{
    // Posted: a script calls this from inside the script host, which the
    // close then releases.
    if (wxWindow* top = wxTheApp ? wxTheApp->GetTopWindow() : nullptr)
        top->CallAfter([top] { top->Close(); });
}

// Brings the editor up in a fixed order: working folder, options, instance lock, settings, script
// host, packs, configuration, and then either the server dialog or the main frame with the engine.
// The early ends call std::exit and so do not pass through OnExit, which is why they release the
// script host or stop the engine themselves where these are already running.
bool CEditorApp::OnInit()
{
    EditorState& state = Editor();
    state.configFile = "config.ini";
    // Must come before any file access, because the data paths below are relative to this folder.
    EnterWorkingFolder();
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i].ToStdString());
    std::vector<char const*> raw;
    // These pointers refer into args, which therefore must not change or go away while raw is in
    // use.
    for (auto const& a : args)
        raw.push_back(a.c_str());
    const std::string commandLine = EditorText::JoinArguments(int(raw.size()), raw.data());
    const EditorText::EditorOptions options = EditorText::ReadEditorOptions(commandLine);
    state.dedicated = options.dedicated;
    // A null name gives the handle of the running program itself; it is handed to the engine as
    // its instance.
    state.instance = dlopen(nullptr, RTLD_LAZY);
    // The engine's own boxes are the editor's dialogs too.
    SetMessageBoxHandler(EditorMessageBox);

    // A dedicated server does not take the lock, so it can run next to an open editor.
    if (!state.dedicated && !AcquireInstanceLock())
    {
        EditorMessageBox("Already running!", "ERROR", MessageBoxOk);
        std::exit(1);
    }
    // The profile: the editor's settings under the maker's name.
    SetVendorName("Tarnworks");
    SetAppName("KilnEditor");
    {
        const char* home = std::getenv("XDG_CONFIG_HOME");
        // Uses XDG_CONFIG_HOME when it is set and not empty, else .config under HOME, else .config
        // under the current folder.
        std::string folder = home && *home ? home : std::string(std::getenv("HOME") ? std::getenv("HOME") : ".") + "/.config";
        folder += "/Tarnworks";
        wxFileName::Mkdir(wxString::FromUTF8(folder.c_str()), 0700, wxPATH_MKDIR_FULL);
        // Installed as the global configuration object, which other parts reach through
        // wxConfigBase. OnExit takes it back and deletes it.
        wxConfigBase::Set(new wxFileConfig("KilnEditor", "Tarnworks",
                                           wxString::FromUTF8((folder + "/KilnEditor.conf").c_str()), wxEmptyString,
                                           wxCONFIG_USE_LOCAL_FILE));
    }

    GScript.Init();
    // Needs the script host that Init has just set up. It also comes before the "-script" branch,
    // so such a script can use the editor's functions.
    RegisterEditorScriptFunctions();
    Mount(GFileMan, ("../data/" + options.scriptsPack).c_str(), "../data/lscripts/");
    Mount(GFileMan, "../data/levels.pak", "../data/levels/");
    Mount(GFileMan, "../data/scripts.pak", "../data/scripts/");

    if (!state.dedicated)
    {
        // X reports 24 bits for a true-colour screen.
        if (wxDisplayDepth() < 24)
        {
            EditorMessageBox("Please change desktop mode to TrueColor (32 bit)", "Warning Message", MessageBoxOk);
            GScript.Release();
            std::exit(1);
        }
    }

    if (options.hasScript)
    {
        // Runs the text and ends: exit code 0 only when it ran cleanly.
        GScript.DoString("%s", options.script.c_str());
        // Flushes every open output stream, so the script's output is out before the process ends.
        std::fflush(nullptr);
        gExitCode = gScriptErrors ? 1 : 0;
        GScript.Release();
        std::exit(gExitCode);
    }
    // Taken over after the "-script" branch, and before RunConfigurationScripts, which passes the
    // name to Lua.
    state.configFile = options.configFile;

    DynamicArray<String> levels;
    GFileMan.FindFiles("../Data/*.iwm", levels, 2);
    // Every .iwm file found in the data folder is mounted as a further pack on that same folder.
    for (int i = 0; i < levels.Size(); ++i)
        Mount(GFileMan, (String("../data/") + levels[i]).AsChar(), "../data/");
    GFileManager::ClearFiles(levels);

    RunConfigurationScripts();

    // Idle passes that arrive before the engine exists return at once from OnIdle.
    Bind(wxEVT_IDLE, &CEditorApp::OnIdle, this);
    StartWindowReport();

    if (state.dedicated)
    {
        state.server = new CDedicatedServerDlg();
        state.server->Show();
        SetTopWindow(state.server);
        // With the start option the server begins without waiting for the button.
        if (options.start)
            state.server->StartStop();
        return true;
    }

    CMainFrame* frame = new CMainFrame();
    state.frame = frame;
    SetTopWindow(frame);
    // Set after state.frame, since outside dedicated mode the log text is routed to the frame's
    // output pane.
    GLog.SetCallbackFunc(RouteLogText);
    // The frame is shown before the engine starts: its view must exist on
    // the screen before a GL context can be made on it.
    frame->RestorePlacement();
    frame->Show();
    frame->PrepareEngineView();
    if (!StartEngine(state.instance, commandLine.c_str()))
    {
        std::fprintf(stderr, "ERROR: the engine did not start\n");
        // Also saves the configuration and releases the script host, which std::exit would leave
        // undone.
        StopEngine();
        std::exit(1);
    }
    GScript.DoString("Editor.Enabled = true");
    // Starts in windowed mode, whatever the resolution setting says. The calls after it need the
    // running engine and the loaded configuration.
    ApplyVideoSettingsFromCfg(false);
    frame->Refresh();
    frame->SelectResolutionFromCfg();
    frame->PauseLevel();
    frame->LoadStoredSwitches();
    RefreshObjectTrees();
    return true;
}

// The engine goes first, while the editor's state is still filled in; the pointers are cleared
// afterwards.
int CEditorApp::OnExit()
{
    StopEngine();
    Editor().frame = nullptr;
    Editor().server = nullptr;
    // Set returns the object installed before. Deleting a wxFileConfig writes its unsaved changes
    // to the file.
    delete wxConfigBase::Set(nullptr);
    return gExitCode;
}

// Drives the engine: one tick for each idle event, with RequestMore asking for the next one at
// once. Without that request the engine would advance only when some other event arrived.
void CEditorApp::OnIdle(wxIdleEvent& event)
{
    if (!GEngine)
        return;
    if (Editor().dedicated)
    {
        GEngine->TickEngine(false);
        event.RequestMore();
        return;
    }
    CMainFrame* frame = Editor().frame;
    // With no active child frame the engine still ticks, but with the argument that a background
    // pass also gets.
    if (!frame || !frame->HasActiveChild())
    {
        GEngine->TickEngine(true);
        event.RequestMore();
        return;
    }
    const bool foreground = frame->IsActive() && !frame->IsIconized();
    // wxGetKeyState reads the keyboard whichever program has the focus, so the keys are looked at
    // only while the frame is active and not minimised.
    if (foreground)
    {
        RestartPreviewsOnSpace(wxGetKeyState(WXK_SPACE));
        // One save per press: a held Ctrl+S would otherwise save (or ask
        // for a level) on every idle pass.
        const bool save = wxGetKeyState(WXK_CONTROL) && wxGetKeyState(wxKeyCode('S'));
        // Acts on the change from up to down: holding Ctrl+S for fifty passes saves once, on the
        // first.
        if (save && !saveKeysWereDown)
            frame->SaveSelectedObject();
        saveKeysWereDown = save;
    }
    GEngine->TickEngine(!foreground);
    // Tested again because a tick can run script and input code, and the engine may be gone when
    // it returns.
    if (GEngine)
        event.RequestMore();
}

wxIMPLEMENT_APP(CEditorApp);
