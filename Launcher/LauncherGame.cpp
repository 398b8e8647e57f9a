/*
 * Connects the engine to the launcher's game, its window and the Lua scripts. LauncherFrame ticks
 * the engine, telling it whether the game window is inactive, and starts the menu or a named level
 * when the world's frame counter is 1. HandleInput turns the active keys into pausing, the
 * console, HUD transparency and the Escape action, much of it by calling scripts through GScript.
 * The code reaches its objects through GEngine and tests for null on the way, so a missing engine,
 * device, HUD or menu mostly means that a step is skipped.
 */
#include "Launcher/LauncherGame.h"

#include <cstring>

#include "System/VyxSystem.h"
#include "Hud/HUD.h"
#include "Hud/Overlays/MapSelectScreen.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Physics/PhysicsEngine.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "World/World.h"

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

HUD* Hud()
{
    GraphicsDevice* g = Graphics();
    return g ? g->hud : nullptr;
}

KilnMenu* Menu()
{
    GraphicsDevice* g = Graphics();
    return g ? g->menu : nullptr;
}

bool MenuActive()
{
    KilnMenu* m = Menu();
    return m && m->Active;
}

bool MapSelectShown()
{
    GraphicsDevice* g = Graphics();
    return g && g->mapSelect && g->mapSelect->Active;
}

bool ConsoleOpen()
{
    HUD* h = Hud();
    return h && h->console.Active;
}

bool IsPauseKey(InputSystem& input, int key)
{
    // A key code of 0 stands for no binding, so it is ruled out before comparing; otherwise key 0
    // would match an unset pause key.
    const unsigned primary = input.GetPauseKey();
    const unsigned alternative = input.GetAltPauseKey();
    return (primary != 0 && unsigned(key) == primary) || (alternative != 0 && unsigned(key) == alternative);
}

// Game_IsInCinematic's answer; the stack is as it was afterwards.
bool InCinematic()
{
    const int top = GScript.GetTop();
    GScript.Call("Game_IsInCinematic", 1, "");
    // The height is compared first: if the call left no result, index -1 would be a value that was
    // there before. No result counts as false.
    const bool result = GScript.GetTop() > top && GScript.GetBool(-1, false);
    GScript.SetTop(top);
    return result;
}

// Escape released: skips a cinematic, or opens the menu over a level.
void OnEscape(LauncherGame& game)
{
    // Asked first, so Escape during a cinematic only requests the skip and does not open the menu.
    if (InCinematic())
    {
        GScript.Call("Game_SkipActionRequest", 0, "");
        return;
    }
    if (MenuActive() || MapSelectShown())
        return;
    const ScriptObject name = GScript.Globals()["Lev"]["_Name"];
    char const* text = name.IsString() ? name.GetString() : nullptr;
    // Only the exact name "NoName" keeps the menu closed; a level whose name is missing or is no
    // text still gets it.
    if ((!text || std::strcmp(text, "NoName") != 0) && Graphics())
    {
        game.ShowMenu(false);
        if (KilnMenu* menu = Menu())
            menu->PauseSounds();
    }
}
} // namespace

EngineGame* MakeLauncherGame() { return new LauncherGame; }
View* MakeLauncherView() { return new LauncherView; }

void LauncherGame::HandleInput()
{
    InputSystem* input = GEngine ? GEngine->input : nullptr;
    if (!input)
        return;
    DynamicArray<int32_t>& keys = input->GetActiveKeyList();
    // The script calls below may change the list; its length is read anew
    // for every entry.
    for (int i = 0; i < keys.Size(); ++i)
    {
        const int key = keys[i];
        const int state = input->GetKeyStatus(key);
        if (state == 1)
        {
            // The pause key does nothing while the map selection, console or menu is up, so
            // `paused` keeps its value there.
            if (IsPauseKey(*input, key) && !MapSelectShown() && !ConsoleOpen() && !MenuActive())
            {
                paused = !paused;
                // `paused` has already been flipped, so the script is told the new state.
                GScript.DoString(paused ? "Game:Pause(true)" : "Game:Pause(false)");
            }
            if (key == 223)
                SwitchConsole();
        }
        else if (state == 2)
        {
            HUD* hud = Hud();
            if (!hud)
                continue;
            // The limits keep the value from wrapping in uint8_t: 254 goes to 255 and stops, where
            // one more step would give 0. Each pass moves it by 1.
            const int t = hud->GetTransparency();
            if (key == 107 && t < 255)
                hud->SetTransparency(uint8_t(t + 1));
            else if (key == 109 && t > 0)
                hud->SetTransparency(uint8_t(t - 1));
        }
        else if (state == 3 && key == 27)
        {
            OnEscape(*this);
            // Ends the pass, so keys later in the list are not handled in this call.
            return;
        }
    }
}

void LauncherGame::ApplyVideoSettings(bool fullscreen)
{
    ShowPlatformCursor(false);
    // The resolution text comes from config.ini: it reaches the script
    // library as a call argument, never as script source.
    const ScriptObject res = GScript.Globals()["Cfg"]["Resolution"];
    // A resolution that is missing or is no text falls back to this default.
    char const* resolution = res.IsString() && res.GetString() ? res.GetString() : "800X600";
    if (lua_State* L = GScript.GetState())
    {
        // The height is restored at the end whichever test fails, so a missing R3D table or
        // function leaves nothing behind on the stack.
        const int top = lua_gettop(L);
        lua_getglobal(L, "R3D");
        if (lua_istable(L, -1))
        {
            lua_getfield(L, -1, "ApplyVideoSettings");
            if (lua_isfunction(L, -1))
            {
                lua_pushstring(L, resolution);
                lua_pushboolean(L, fullscreen);
                GScript.Call(2, 0);
            }
        }
        lua_settop(L, top);
    }
    // Asked for after the script call, so a handle from before the change of settings is not used.
    WindowHandle window = Graphics() ? Graphics()->FullScreenHWND() : nullptr;
    if (window)
    {
        if (IsPlatformWindowMinimized(window))
            RestorePlatformWindow(window);
        ShowPlatformWindow(window, true);
        SetForegroundPlatformWindow(window);
        FocusPlatformWindow(window);
    }
    InputSystem* input = GEngine ? GEngine->input : nullptr;
    if (!input)
        return;
    if (window)
        input->SetWindow(window);
    // Only ever switches this on: in a window with the mouse unlocked, the setting stays as it
    // was.
    if (fullscreen || input->IsMouseLocked())
        input->SetUseDInput(true);
}

void LauncherGame::StartMenuOrPlay(bool)
{
    // The intro is started at most once for each time the flag is set, as it is cleared right
    // after the call.
    if (introPending)
    {
        GScript.DoString("Game:PlayTarnIntro()");
        introPending = false;
    }
    GScript.DoString("Editor.Enabled = false");
    // The menu scene is loaded only if the menu is not already active; ShowMenu follows in both
    // cases.
    if (!MenuActive())
        GScript.DoString("Game:LoadMenuScene()");
    ShowMenu(true);
    // "+map NAME" on the launcher's command line skips the front end in a
    // local game: the scripts' Game_PlayMap starts that level at once. The
    // name reaches them as a call argument.
    if (GEngine && GEngine->state == EngineStateLocalGame && GEngine->mapName.Len() > 0)
        GScript.Call("Game_PlayMap", 0, "%s", GEngine->mapName.AsChar());
}

// ---------------------------------------------------------------- view

LauncherView::LauncherView()
{
    // No icons or menu; the standard arrow is the window layer's default.
    const Window::Resources resources{};
    renderWindow.Initialize(GEngine ? GEngine->GetInstance() : nullptr, resources, "GRender3D");
    renderWindow.Create("Grimhold", 0, 0, 800, 600, 1);
    // Outside editor mode the window is created but not shown here.
    if (GEngine && GEngine->IsEditorMode())
        renderWindow.Show();
}

LauncherView::~LauncherView()
{
    renderWindow.Hide();
    renderWindow.Destroy();
}

WindowHandle LauncherView::GetActiveWindow() { return Graphics() ? Graphics()->FullScreenHWND() : nullptr; }

WindowHandle LauncherView::GetTopmostWindow() { return Graphics() ? Graphics()->FullScreenHWND() : nullptr; }

// ---------------------------------------------------------------- frame

WindowHandle LauncherGameWindow()
{
    GraphicsDevice* g = Graphics();
    if (!g)
        return nullptr;
    // The lowest bit of RenderSwitches selects the device's full-screen window; without it the
    // active view is asked, and no view gives null.
    if (g->RenderSwitches & 1u)
        return g->FullScreenHWND();
    View* view = g->GetActiveView();
    return view ? view->GetActiveWindow() : nullptr;
}

bool LauncherEngineInactive()
{
    // Active needs all four: a handle, a real window, the foreground and not being minimized. No
    // window therefore counts as inactive.
    WindowHandle window = LauncherGameWindow();
    return !(window && IsPlatformWindow(window) && GetForegroundPlatformWindow() == window &&
             !IsPlatformWindowMinimized(window));
}

void LauncherSettlePhysics()
{
    if (GEngine && GEngine->physics)
        GEngine->physics->Tick(0.001f, false);
}

void LauncherFrame()
{
    if (!GEngine)
        return;
    GEngine->TickEngine(LauncherEngineInactive());
    // GEngine is tested again because the tick may have changed it. The counter is read after the
    // tick, and a game of another type is left alone.
    if (GEngine && GEngine->world && GEngine->world->FrameCounter == 1)
        if (auto* game = dynamic_cast<LauncherGame*>(GEngine->game))
            game->StartMenuOrPlay(true);
}

// Joins the arguments after the program name with spaces, quoting those that contain one: +map and
// My Level become +map "My Level". A null argument counts as empty.
std::string LauncherCommandLine(int argc, char const* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
            line += ' ';
        const std::string argument = argv[i] ? argv[i] : "";
        // Already quoted, or one word: as it is.
        const bool quoted = argument.size() >= 2 && argument.front() == '"' && argument.back() == '"';
        if (argument.find(' ') != std::string::npos && !quoted)
            line += '"' + argument + '"';
        else
            line += argument;
    }
    return line;
}
