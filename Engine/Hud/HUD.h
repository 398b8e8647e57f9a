#pragma once

#include <cstdint>

#include "Core/Text/String.h"
#include "Hud/ClassSelector.h"
#include "Hud/Console.h"
#include "Hud/MPStats.h"
#include "Hud/VoiceMessageMenu.h"

// The HUD of the graphics device, with the console, the class selector, the
// voice-message menu and the multiplayer scoreboard it holds.
class HUD
{
public:
    virtual ~HUD() = default;

    // The transparency the HUD is drawn with, 255 (opaque) at first.
    uint8_t GetTransparency() const { return transparency; }
    void SetTransparency(uint8_t value) { transparency = value; }

    // The text without its colour codes: every "#" goes together with the
    // character after it.
    static String StripColorInfo(String const& text);

    Console console;
    ClassSelector classSelector;
    VoiceMessageMenu voiceMessageMenu;
    MPStats mpStats; // Active: the scoreboard is visible

private:
    uint8_t transparency = 255;
};
