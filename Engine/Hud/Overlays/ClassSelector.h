#pragma once

// The multiplayer class selector of the HUD.
class ClassSelector
{
public:
    virtual ~ClassSelector() = default;
    virtual void Activate(bool shown) { Shown = shown; }
    // Draws the selector; the scoreboard's selector screens are not
    // built yet, so nothing shows.
    virtual void Render() {}

    bool Shown = false;
};
