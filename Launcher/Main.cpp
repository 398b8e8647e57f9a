// Grimhold: the game launcher. Guards against a second instance, mounts the
// packs, runs the configuration scripts, creates the engine with its own
// game and view classes and drives it from the window-message loop. The
// normal way out is the script function "Exit".

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "System/EngineGame.h"
#include "System/VyxSystem.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Launcher/LauncherGame.h"
#include "Platform/Audio/PlatformAudio.h"
#include "Platform/Module/PlatformModule.h"
#include "Platform/Window/MessageBox.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "World/World.h"

namespace
{
void RegisterHostFunctions();
void LauncherClose();

bool ScriptTableExists(char const* name) { return GScript.Initialized() && GScript.Globals()[name].IsTable(); }

// ---------------------------------------------------------------- start-up

// The single-instance guard: an exclusive lock on a file in the user's
// runtime folder, held for the life of the process.
bool AcquireInstanceLock()
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    std::string path;
    if (dir && *dir)
        path = std::string(dir) + "/Grimhold.lock";
    else
        path = "/tmp/Grimhold-" + std::to_string(getuid()) + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no place for a lock: do not stop the player
    return flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void Mount(GFileManager& files, char const* pack, char const* folder)
{
    files.RegisterPack(new GPack, pack, folder, false);
}

bool LauncherInit(void* instance, char const* commandLine)
{
    if (GScript.Initialized() && ScriptTableExists("Game") && GEngine && GEngine->world)
        GScript.DoString("Game:Close()");
    GScript.Release();
    GScript.Init();
    RegisterHostFunctions();

    Mount(GFileMan, "../data/lscripts.pak", "../data/lscripts/");
    Mount(GFileMan, "../data/levels.pak", "../data/levels/");
    Mount(GFileMan, "../data/scripts.pak", "../data/scripts/");
    Mount(GFileMan, "../data/textures.pak", "../data/textures/");
    Mount(GFileMan, "../data/textures1.pak", "../data/textures/");
    Mount(GFileMan, "../data/textures2.pak", "../data/textures/");
    Mount(GFileMan, "../data/materials.pak", "../data/materials/");
    Mount(GFileMan, "../data/maps.pak", "../data/maps/");
    Mount(GFileMan, "../data/items.pak", "../data/items/");
    Mount(GFileMan, "../data/models.pak", "../data/models/");
    Mount(GFileMan, "../data/fonts.pak", "../data/fonts/");
    Mount(GFileMan, "../data/subtitles.pak", "../data/movies/");
    static char const* const kSoundPacks[] = {
        "../data/sounds.pak",
        "../data/voiceovers_english.pak",
        "../data/voiceovers_italian.pak",
        "../data/voiceovers_german.pak",
        "../data/voiceovers_czech.pak",
        "../data/voiceovers_russian.pak",
        "../data/voiceovers_polish.pak",
        "../data/voiceovers_french.pak",
        "../data/voiceovers_spanish.pak",
        "../data/voiceovers_hungarian.pak",
        "../data/voiceovers_chinese.pak",
    };
    for (char const* pack : kSoundPacks)
        Mount(GFileManAudio, pack, "../data/sounds/");
    Mount(GFileManAudio, "../data/music.pak", "../data/music/");

    GScript.DoFile("../Data/LScripts/Main/Tweak.lua", false);
    GScript.DoFile("../Data/LScripts/Main/Cfg.lua", false);
    GScript.DoFile("../Data/LScripts/Main/Definitions.lua", false);
    GScript.DoFile("../Data/LScripts/Loader.lua", false);
    GScript.SetGlobalString("CfgFile", "config.ini");
    GScript.DoString("Cfg:Load();Tweak:Load()");

    OurGame = MakeLauncherGame;
    OurView = MakeLauncherView;
    GEngine = new VyxSystem;
    GEngine->SetEditorMode(false);
    if (!GEngine->Initialize(instance, commandLine))
        return false;
    if (GEngine->game)
        GEngine->game->ApplyVideoSettings(true);
    return true;
}

void LauncherClose()
{
    if (GEngine && GScript.Initialized() && ScriptTableExists("Game") && GEngine->world)
        GScript.DoString("Game:Close()");
    GScript.Release();
    delete GEngine;
    GEngine = nullptr;
}

// ---------------------------------------------------------------- script functions

// In full screen the render window would cover a message box: it goes to
// the task bar and the desktop takes the foreground.
void MinimizeFullScreenWindow()
{
    GraphicsDevice* graphics = GEngine ? GEngine->graphics : nullptr;
    if (!graphics || !(graphics->RenderSwitches & 1u))
        return;
    MinimizePlatformWindow(graphics->FullScreenHWND());
    SetForegroundPlatformWindow(nullptr);
}

int luaErrorMsgBox(lua_State* L)
{
    MinimizeFullScreenWindow();
    Script s(L, 0);
    const char* text = s.GetString(1, "");
    if (!text)
        text = "";
    if (std::FILE* log = std::fopen("script_error.log", "a"))
    {
        const char* when = GEngine ? GEngine->driver.GetTimeAsString() : "";
        std::fprintf(log, "%s:\n%s\n\n", when ? when : "", text);
        std::fclose(log);
    }
    const std::string message = std::string(text) + "\n\n Press \"Retry\" to Debug.";
    ShowMessageBox(message.c_str(), "Script Error",
                   MessageBoxAbortRetryIgnore | MessageBoxTopmost | MessageBoxForeground);
    std::fflush(nullptr);
    // A script error is a failure: the exit code says so.
    std::_Exit(1);
}

int luaMsgBox(lua_State* L)
{
    MinimizeFullScreenWindow();
    Script s(L, 0);
    const char* text = s.GetString(1, "");
    ShowMessageBox(text ? text : "", "Script Message", MessageBoxOk | MessageBoxTopmost | MessageBoxForeground);
    if (GEngine)
        GEngine->ResetTimer();
    return 0;
}

int luaExit(lua_State*)
{
    LauncherClose();
    std::fflush(nullptr);
    std::exit(0);
}

int luaDoFile(lua_State* L)
{
    Script s(L, 0);
    const char* name = s.GetString(1, nullptr);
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

int luaNothing(lua_State*) { return 0; }

void RegisterHostFunctions()
{
    GScript.RegisterFunction("_ALERT", luaErrorMsgBox);
    GScript.RegisterFunction("MsgBox", luaMsgBox);
    GScript.RegisterFunction("Exit", luaExit);
    GScript.RegisterFunction("DoFile", luaDoFile);
    GScript.RegisterFunction("GetIronwakeVersionString", luaGetVersionString);
    GScript.RegisterFunction("DSConsole_AddMessage", luaNothing);
    GScript.RegisterFunction("DSConsole_SetCurrText", luaNothing);
}

// The window report for tests that drive the launcher from outside: with
// GRIMHOLD_WINDOW_REPORT set (not empty, not "0"), a line on standard output
// each time the game window's state for input changes: "WINDOW <id>
// FOCUSED" once it is shown, is the foreground window, has the keyboard and
// a frame has been run and drawn so (keys sent from then on reach the
// game), "WINDOW <id> UNFOCUSED" when it loses one of these. The id is the
// window system's number for the window (the X window id, in hex).
class WindowReport
{
public:
    WindowReport()
    {
        const char* on = std::getenv("GRIMHOLD_WINDOW_REPORT");
        enabled = on && *on && std::strcmp(on, "0") != 0;
    }
    // After each frame.
    void Frame()
    {
        if (!enabled)
            return;
        WindowHandle window = GEngine ? LauncherGameWindow() : nullptr;
        const bool ready = window && IsPlatformWindowShown(window) && !IsPlatformWindowMinimized(window) &&
                           GetForegroundPlatformWindow() == window && PlatformWindowHasKeyboard(window);
        // Ready counts once a whole frame has run so.
        const bool wholeFrame = ready && window == readyWindow;
        readyWindow = ready ? window : nullptr;
        if (wholeFrame && reportedWindow != window)
            Print(window, "FOCUSED");
        else if (!ready && reportedWindow)
            Print(nullptr, "UNFOCUSED");
    }

private:
    void Print(WindowHandle window, char const* what)
    {
        std::printf("WINDOW 0x%lx %s\n", reportedId = window ? PlatformWindowSystemId(window) : reportedId, what);
        std::fflush(stdout);
        reportedWindow = window;
    }

    bool enabled = false;
    WindowHandle readyWindow = nullptr;
    // The window last reported focused (null after UNFOCUSED) and its id.
    WindowHandle reportedWindow = nullptr;
    unsigned long reportedId = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (!ChangeToProgramFolder())
        std::perror("Grimhold: cannot enter the program folder");
    // With no display the engine renders off screen rather than failing to
    // open its window; a driver chosen by the user stays.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland))
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // Without a desktop there is no sound server either: the sound
        // library mixes into its null output.
        setenv("ALSOFT_DRIVERS", "null", 0);
    }
    // GH_SOUND_MIX_FILE names a WAV file that takes the sound mix in place
    // of a sound device, rendered on the game's time (for recording a run
    // the same way however busy the machine is).
    const char* mixFile = std::getenv("GH_SOUND_MIX_FILE");
    if (mixFile && *mixFile)
    {
        AudioSetOutput(AudioOutput::MixFile);
        AudioSetMixFile(mixFile);
    }
    if (!AcquireInstanceLock())
    {
        ShowMessageBox("Already running!", "ERROR", MessageBoxOk);
        return 0;
    }
    const std::string commandLine = LauncherCommandLine(argc, argv);
    // The instance handle stands for the program's own module.
    void* instance = dlopen(nullptr, RTLD_LAZY);
    if (!LauncherInit(instance, commandLine.c_str()))
        return 0;
    // Every message waiting is handled before each frame: taking one a
    // pass let a standing queue (the locked mouse is put back in the
    // middle every frame) hold a key's message back for frames.
    constexpr int kMessagesPerFrame = 256;
    LauncherSettlePhysics();
    bool quit = false;
    WindowReport report;
    while (!quit)
    {
        PumpPendingWindowMessages(&quit, kMessagesPerFrame);
        if (quit)
            break;
        LauncherFrame();
        report.Frame();
    }
    return 0;
}
