#pragma once

#include <cstdint>

#include "Core/Text/String.h"
#include "Menu/LoadingScreen.h"
#include "Menu/MenuItem.h"
#include "Menu/MenuScreen.h"

class Texture;

// The front-end menu manager: one per graphics device. It opens and closes
// the front end over the game through the script-side KilnMenu table, takes
// the key-event chain first while open, draws the switch transition, the
// page and its own cursor, and plays the menu's sounds.
class KilnMenu
{
public:
    KilnMenu() = default;
    KilnMenu(KilnMenu const&) = delete;
    KilnMenu& operator=(KilnMenu const&) = delete;
    virtual ~KilnMenu();

    // A key event for the open menu; true when the page consumed it. False
    // while the menu is closed.
    virtual bool SendEvent(MenuEvent event, int key, void* data);
    // Opens or closes the front end (runs the script hooks).
    virtual void Activate(bool open);
    bool IsActive() const { return Active; }
    void ShowMouse(bool on) { showMouse = on; }
    bool MouseShown() const { return showMouse; }
    // Empties the page and releases the cursor and the switch pictures.
    virtual void Clear();
    // Draws the switch transition, the page and the cursor.
    virtual void Render();
    // Plays "../Data/Sounds/<name>.wav"; with loop the menu holds it as its
    // one looping sound.
    virtual void PlayMenuSound(char const* name, bool loop);
    // Stops the held looping sound.
    virtual void StopSound();
    // The credits roll over its movie, in a loop of its own until the movie
    // ends, the text has passed or a key is released.
    void ShowCredits(bool);
    int LoopingSound() const { return loopingSound; }
    // Pauses the sounds that are playing; an earlier menu pause is resumed
    // first, so only one is held.
    virtual void PauseSounds();
    // Resumes the menu pause, when there is one, and the saved room.
    virtual void ResumeSounds();
    void ResetRoomType();

    void SetSwitchMenuImage(char const* name);
    void ShowSwitchMenuImage(float revealDuration, bool start, float hideDuration);
    void RenderSwitchMenuImage();
    int SwitchImageIndex() const { return currentIndex; }
    float RevealElapsed() const { return revealElapsed; }
    float RevealDuration() const { return revealDuration; }
    void SetMouseTexture(int hotX, int hotY, String const& name, unsigned long flags);
    Texture* GetMouseTexture() const { return cursor; }

    bool Active = false;
    // Set while the view draws the menu (before Render, cleared after).
    bool Drawing = false;
    bool DrawingOverlay = false;
    int PauseId = -1; // the sound engine's pause handle, -1 for none
    MenuScreen screen;
    LoadingScreen loadingScreen;

private:
    int currentIndex = 0, previousIndex = 0;
    // A transition starts finished: nothing is revealed or hidden.
    float revealDuration = 0.0f, revealElapsed = 0.0f;
    float hideDuration = 0.0f, hideElapsed = 0.0f;
    Texture* previousImage = nullptr;
    Texture* currentImage = nullptr;
    Texture* previousMask = nullptr;
    Texture* currentMask = nullptr;
    bool showMouse = false;
    int hotX = 0, hotY = 0;
    Texture* cursor = nullptr;
    int savedRoomType = 0;
    float savedRoom2D = 0.0f, savedRoom3D = 0.0f;
    int loopingSound = -1;
};
