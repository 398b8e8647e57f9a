#include "Hud/ClassSelector.h"
#include "Hud/Console.h"
#include "Hud/VoiceMessageMenu.h"

// No line can be typed until the console's input arrives.
void Console::ExecuteLine() {}

void Console::Activate(bool active, int) { Active = active; }

bool Console::SendEvent(int code, int key, void*)
{
    if (!Active || code == 3)
        return false;
    if (key == 223 && code == 1)
        Activate(false, 0);
    return true;
}

// The HUD's screens draw text and quads through the HUD's fonts and quad
// ring; until those exist there is nothing on them to draw.
void Console::Render() {}

void ClassSelector::Render() {}

void VoiceMessageMenu::Render(float) {}
