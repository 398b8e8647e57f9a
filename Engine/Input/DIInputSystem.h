#pragma once

#include "Input/InputSystem.h"

// The engine's input system over the keyboard, mouse and game pad.
class DIInputSystem : public InputSystem
{
public:
    // The engine passes a null window; the system joins the window-message
    // chain once it has one.
    explicit DIInputSystem(WindowHandle window);

    void Release() override;
    void Tick() override;
    bool IsMouseLocked() override { return MouseLocked; }
    void LockMouse(bool locked) override { MouseLocked = locked; }
    bool GetUseDInput() override { return UseDInput; }
    void SetUseDInput(bool use) override { UseDInput = use; }

    bool MouseLocked = false;
    bool UseDInput = true;
};
