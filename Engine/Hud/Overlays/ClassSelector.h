#pragma once

// The multiplayer class selector of the HUD.
class ClassSelector
{
public:
    virtual ~ClassSelector() = default;
    virtual void Activate(bool shown) { Shown = shown; }
    // A key event (MenuEvent); true when consumed, and only while shown.
    // The selector has no classes to pick from yet.
    virtual bool SendEvent(int, int, void*) { return false; }
    // Draws the selector; the scoreboard's selector screens are not
    // built yet, so nothing shows.
    virtual void Render() {}

    bool Shown = false;
};
