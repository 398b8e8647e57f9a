#pragma once

#include <cstdint>

#include "Core/System/MessageHandler.h"

// The abstract input interface: key states, action bits and the mouse.
// Key codes follow the Windows virtual-key numbers (1, 2 and 4 are the
// mouse buttons); a key status is 0 up, 1 pressed this frame, 2 held,
// 3 released this frame.
class InputSystem : public MessageHandler
{
public:
    // Joins the window-message handler chain for the window.
    explicit InputSystem(WindowHandle window = nullptr) : MessageHandler(window) {}
    ~InputSystem() override = default;

    // Called before the input system is deleted.
    virtual void Release() = 0;
    // Clears key states, the event queue, action bits and mouse deltas.
    virtual void Reset();
    // Once per game tick: reads the devices and hands out the events.
    virtual void Tick() = 0;
    virtual bool IsMouseLocked() = 0;
    virtual void LockMouse(bool locked) = 0;
    virtual bool GetUseDInput() = 0;
    // True reads the devices directly, false the window messages.
    virtual void SetUseDInput(bool use) = 0;
    // Its place in the window-message handler chain; handles nothing.
    std::int32_t HandleMessages(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;

    int32_t GetKeyStatus(int key) const { return key >= 0 && key < 256 ? KeyStatus[key] : 0; }
    uint32_t GetActionStatus() const { return ActionStatus[0]; }
    uint32_t GetActionStatusEx() const { return ActionStatus[1]; }

    int32_t KeyStatus[256] = {};
    uint32_t ActionStatus[2] = {};
    uint32_t UIActionStatus = 0;
    bool FireSwitched = false;
    bool InvertMouse = false;
};
