#pragma once

#include "Hud/ClassSelector.h"
#include "Hud/Console.h"
#include "Hud/MPStats.h"

// The HUD of the graphics device, with the console, the class selector and
// the multiplayer scoreboard it holds.
class HUD
{
public:
    virtual ~HUD() = default;

    Console console;
    ClassSelector classSelector;
    MPStats mpStats;
};
