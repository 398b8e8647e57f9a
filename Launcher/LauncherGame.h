#pragma once

#include <string>

#include "System/EngineGame.h"
#include "Render/Device/RenderWindow.h"
#include "Render/Scene/View.h"

// The launcher's own game and view classes, which the engine creates
// through OurGame and OurView, and the frame of its main loop.

// The player's global keys (pause, console, HUD transparency, leaving a
// level for the menu) and the switch of the video settings.
class LauncherGame : public EngineGame
{
public:
    // The game's per-frame script hooks run every frame.
    LauncherGame() { scriptHooks = true; }
    // Walks the input system's active keys: a press of a pause key flips
    // the pause (not over the map selection, the console or the menu), a
    // press of 223 toggles the console, holding numeric-pad plus or minus
    // (107, 109) raises or lowers the HUD's transparency by one a frame,
    // and releasing Escape skips a cinematic or opens the menu over a
    // level; Escape ends the walk.
    void HandleInput() override;
    // Hides the pointer, applies Cfg.Resolution and the window mode through
    // R3D.ApplyVideoSettings, brings the graphics device's window forward
    // and hands it to the input system.
    void ApplyVideoSettings(bool fullscreen) override;
    void OnClose() override {}
    bool QueryFlag() override { return false; }

    // Shows the start menu (the intro first, once per game object).
    void StartMenuOrPlay(bool show);

    bool introPending = true;
};

// The view the launcher renders: its window is always the graphics device's
// render window. Its own window, made hidden when the engine is not in
// editor mode, is never drawn into.
class LauncherView : public View
{
public:
    LauncherView();
    ~LauncherView() override;

    WindowHandle GetActiveWindow() override;
    WindowHandle GetTopmostWindow() override;

    RenderWindow renderWindow;
};

EngineGame* MakeLauncherGame();
View* MakeLauncherView();

// The window the engine runs in: the graphics device's render window in
// full screen, else the active view's window; null without one.
WindowHandle LauncherGameWindow();
// True unless the game window exists, is the foreground window and is not
// minimised.
bool LauncherEngineInactive();
// One short physics step (0.001 s, the entities following their bodies)
// before the first frame of play settles the bodies the start-up placed.
void LauncherSettlePhysics();
// One pass of the main loop after the window messages.
void LauncherFrame();
// The program's arguments as the one command-line text the engine parses:
// joined with blanks, an argument that holds a blank (one word of the
// user's shell, such as a player name "Big Bob") put in double quotes so
// that it stays one token of the engine's parser.
std::string LauncherCommandLine(int argc, char const* const* argv);
