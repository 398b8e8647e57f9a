#pragma once

// The HUD's menu of voice messages.
class VoiceMessageMenu
{
public:
    virtual ~VoiceMessageMenu() = default;
    virtual void Activate(bool shown) { Shown = shown; }
    // A key event (MenuEvent); true when consumed. The list has no
    // messages to pick yet.
    virtual bool SendEvent(int, int, void*) { return false; }
    // Draws the menu; dt is the frame's time step.
    virtual void Render(float dt);

    bool Shown = false;
};
