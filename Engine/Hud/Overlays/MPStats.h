#pragma once

// The multiplayer scoreboard of the HUD.
class MPStats
{
public:
    virtual ~MPStats() = default;
    virtual void Activate(bool active) { Active = active; }

    bool Active = false;
};
