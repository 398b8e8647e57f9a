#pragma once

// The map-select screen shown over a game.
class MapSelectScreen
{
public:
    virtual ~MapSelectScreen() = default;
    virtual void Activate(bool active) { Active = active; }

    bool Active = false; // the screen is shown
};
