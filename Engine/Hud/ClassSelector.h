#pragma once

// The multiplayer class selector of the HUD.
class ClassSelector
{
public:
    virtual ~ClassSelector() = default;
    virtual void Activate(bool shown) { Shown = shown; }
    // Draws the selector.
    virtual void Render();

    bool Shown = false;
};
