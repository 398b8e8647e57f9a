#pragma once

#include "Menu/LoadingScreen.h"
#include "Menu/MenuScreen.h"

// What a key event is to the menus and the HUD's screens.
enum MenuEvent : int
{
    MenuEventPressed = 1,
    MenuEventReleased = 2,
    MenuEventRepeated = 5,
};

// The script-driven front-end menus.
class KilnMenu
{
public:
    virtual ~KilnMenu() = default;
    // A key event for the open menu; true when it consumed it. False while
    // the menu is closed, and while open until its screens take keys.
    virtual bool SendEvent(int event, int key, void* data);
    // Opens or closes the menu and stores the flag; closing it shows the
    // game again (clears the active view's game-hidden flag).
    virtual void Activate(bool active);
    // Empties the menu.
    virtual void Clear();
    // Draws the menu over the frame.
    virtual void Render();
    // Pauses the sounds that are playing; an earlier menu pause is resumed
    // first, so only one is held.
    virtual void PauseSounds();
    // Resumes the menu pause, when there is one.
    virtual void ResumeSounds();

    bool Active = false;
    // Set while the view draws the menu (before Render, cleared after).
    bool Drawing = false;
    bool DrawingOverlay = false;
    int PauseId = -1; // the sound engine's pause handle, -1 for none
    MenuScreen screen;
    LoadingScreen loadingScreen;
};
