#pragma once

// The map-select screen shown over a game.
class MapSelectScreen
{
public:
    virtual ~MapSelectScreen() = default;
    virtual void Activate(bool active) { Active = active; }
    // A key event (MenuEvent); true when consumed, and only while shown.
    // The screen has no items to take keys yet.
    virtual bool SendEvent(int, int, void*) { return false; }

    bool Active = false; // the screen is shown
};
