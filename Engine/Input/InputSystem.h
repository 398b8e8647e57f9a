#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Vector.h"
#include "Core/System/MessageHandler.h"
#include "Core/Text/String.h"

// The abstract input interface: key states, action bits and the mouse.
// Key codes follow the Windows virtual-key numbers (1, 2 and 4 are the
// mouse buttons); a key status is 0 up, 1 pressed this frame, 2 held,
// 3 released this frame.
//
// The active-key list holds the code of every key that is pressed, held or
// released this frame, in the order the keys went down; the game's key
// handling walks it each frame and reads each key's status.
class InputSystem : public MessageHandler
{
public:
    // Joins the window-message handler chain for the window.
    explicit InputSystem(WindowHandle window = nullptr) : MessageHandler(window) {}
    ~InputSystem() override = default;

    // Called before the input system is deleted.
    virtual void Release() = 0;
    // The window whose messages the input system takes.
    virtual void SetWindow(WindowHandle window) { handle = window; }
    // Clears key states, the active-key list, the event queue, action bits
    // and mouse deltas.
    virtual void Reset();
    // Once per game tick: reads the devices and hands out the events.
    virtual void Tick() = 0;
    virtual bool IsMouseLocked() = 0;
    virtual void LockMouse(bool locked) = 0;
    virtual bool GetUseDInput() = 0;
    // True reads the devices directly, false the window messages.
    virtual void SetUseDInput(bool use) = 0;
    // The mouse movement of this frame (x and y used).
    virtual Vector GetMouseDelta() { return MouseDelta; }
    // Its place in the window-message handler chain; handles nothing.
    std::int32_t HandleMessages(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;

    int32_t GetKeyStatus(int key) const { return key >= 0 && key < 256 ? KeyStatus[key] : 0; }
    uint32_t GetActionStatus() const { return ActionStatus[0]; }
    uint32_t GetActionStatusEx() const { return ActionStatus[1]; }

    DynamicArray<int32_t>& GetActiveKeyList() { return ActiveKeys; }
    unsigned GetActiveKeysQuantity() const { return unsigned(ActiveKeys.Size()); }

    // The keys bound to the pause action; 0 when unbound.
    unsigned GetPauseKey() const { return KeyPrimaryPause; }
    unsigned GetAltPauseKey() const { return KeyAlternativePause; }

    // The configuration names keys by their English names ("Cursor Up",
    // "Numpad +"); these are those names, "None" for a key without one.
    static String GetKeyNameEng(int key);
    // The first key code, from 0, whose English name equals the name
    // ignoring case; 0 when none does.
    static int GetKeyByName(String const& name);

    // Reads the key bindings of the Cfg table. Of the menu keys, the pause
    // pair is read so far ("KeyPrimaryPause", "KeyAlternativePause"); a key
    // that is nil keeps its value. Always 1.
    int LoadBindings();

    int32_t KeyStatus[256] = {};
    DynamicArray<int32_t> ActiveKeys;
    uint32_t ActionStatus[2] = {};
    uint32_t UIActionStatus = 0;
    bool FireSwitched = false;
    bool InvertMouse = false;
    Vector MouseDelta{0, 0, 0};
    unsigned KeyPrimaryPause = 0;
    unsigned KeyAlternativePause = 0;
};
