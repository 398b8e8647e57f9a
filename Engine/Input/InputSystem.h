#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Vector.h"
#include "Core/System/MessageHandler.h"
#include "Core/Text/String.h"

// The abstract input interface and the input state that does not depend on
// the devices: key statuses, bindings, key names, action bits, menu-action
// bits, the key events of the frame and a piece of Lua to run after them.
//
// Key codes are 0 to 255, the Windows virtual-key numbers, with 1, 2 and 4
// the mouse buttons, 223 the key left of 1 (the console key), 252 the
// numeric-pad Enter, 253 and 254 one wheel notch forward and back, and 0 to
// 15 also the game-pad buttons (0 to 11) and directions (12 to 15). A key
// status is 0 up, 1 pressed this frame, 2 held, 3 released this frame.
//
// The device layer (DIInputSystem) queues key events every frame and then
// runs ProcessEvents, which offers them to the menus, the map selection,
// the HUD's class selector, voice-message list and console, in that order,
// and moves the key statuses on.
class InputSystem : public MessageHandler
{
public:
    struct KeyInfo
    {
        int32_t code;
        int32_t status;
    };

    enum : int32_t
    {
        EventKeyDown = 1, // a first press or a repeat
        EventKeyUp = 2,
    };

    struct InputEvent
    {
        int32_t type;
        int32_t key;
    };

    struct KeyBinding
    {
        int32_t action = 0; // 0: the key runs its command instead
        String command;
    };

    static constexpr int MaxEventQueueSize = 64;
    static constexpr int KeyCount = 256;
    static constexpr int MessageKeyCount = 18;
    static constexpr int ActionCount = 62;

    // Menu-action bits of the UI action status.
    enum : uint32_t
    {
        UIPause = 0x2,
        UIScreenshot = 0x4,
        UIMenu = 0x8,
        UIScoreboard = 0x10,
        UISayToAll = 0x20,
        UISayToTeam = 0x40,
        UIQuickLoad = 0x80,
        UIQuickSave = 0x100,
        UIFlashlight = 0x200,
        UIZoom = 0x400,
        UIVoiceChat = 0x800,
    };

    // Mouse-button bits of the mouse status.
    enum : uint32_t
    {
        MouseLeft = 0x2,
        MouseRight = 0x4,
        MouseMiddle = 0x8,
    };

    // Joins the window-message handler chain for the window.
    explicit InputSystem(WindowHandle window = nullptr);
    ~InputSystem() override = default;
    InputSystem(InputSystem const&) = delete;
    InputSystem& operator=(InputSystem const&) = delete;

    // ---------------------------------------------------------------- slots
    // Its place in the window-message chain; handles nothing.
    std::int32_t HandleMessages(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;
    // Called before the input system is deleted.
    virtual void Release() {}
    // The window whose messages the input system takes.
    virtual void SetWindow(WindowHandle window) { handle = window; }
    // Every active key up and out of the list, no queued events, no action,
    // menu-action or mouse-button bits, fire not switched. Bindings, menu
    // keys, message keys and the pending Lua stay.
    virtual void Reset();
    // Once a frame: reads the devices and hands out the events.
    virtual void Tick() = 0;
    virtual void LockMouse(bool locked) = 0;
    virtual void ShowMouse(bool) {}
    virtual bool IsMouseLocked() = 0;
    virtual bool IsMouseVisible() const { return true; }
    virtual bool UsingGamePad() const { return false; }
    virtual void SetMouseSensitivity(float) {}
    virtual float GetMouseSensitivity() const { return 0.0f; }
    virtual void SetMouseSmooth(bool) {}
    virtual bool GetMouseSmooth() const { return false; }
    virtual void SetWheelSensitivity(float) {}
    virtual float GetWheelSensitivity() const { return 0.0f; }
    // The look movement of this frame (x and y used).
    virtual Vector GetMouseDelta() { return Vector(0, 0, 0); }
    // The cursor in client pixels.
    virtual void GetMousePosition(int& x, int& y) const { x = y = 0; }
    virtual void SetMousePosition(int, int) {}
    virtual void CenterMouse() {}
    virtual void UpdateMousePosition() {}
    virtual Vector GetLookDelta() const { return Vector(0, 0, 0); }
    virtual Vector GetMoveDelta() const { return Vector(0, 0, 0); }
    // True reads the devices directly, false the window messages.
    virtual void SetUseDInput(bool use) = 0;
    virtual bool GetUseDInput() = 0;
    virtual void SetDIDeltaScale(float) {}
    virtual float GetDIDeltaScale() const { return 0.0f; }
    virtual bool IsKeyPrintable(unsigned char) { return false; }
    virtual unsigned char KeyToPrintable(unsigned char) { return 0; }
    virtual int GetKBType() { return 1; }

    // ---------------------------------------------------------------- state
    // Replaces the Lua text run after this frame's events.
    void SetLuaToDo(String const& text) { LuaToDo = text; }

    int GetKeyAction(int key) const { return ValidKey(key) ? Bindings[key].action : 0; }
    // 0 for codes outside 0 to 255.
    int32_t GetKeyStatus(int key) const { return ValidKey(key) ? KeyTable[key].status : 0; }
    KeyInfo* GetKeyTable() { return KeyTable; }
    DynamicArray<int32_t>& GetActiveKeyList() { return ActiveKeys; }
    unsigned GetActiveKeysQuantity() const { return unsigned(ActiveKeys.Size()); }
    unsigned GetEventQueSize() const { return unsigned(EventCount); }
    unsigned GetLuaToDoSize() const { return unsigned(LuaToDo.Len()); }
    uint32_t GetActionStatus() const { return Actions[0]; }
    void SetActionStatus(uint32_t bits) { Actions[0] = bits; }
    uint32_t GetActionStatusEx() const { return Actions[1]; }
    void SetActionStatusEx(uint32_t bits) { Actions[1] = bits & 0x3FFFFFFFu; }
    uint32_t GetUIActionStatus() const { return UIActionStatus; }
    void SetUIActionStatus(uint32_t bits) { UIActionStatus = bits; }
    uint32_t GetMouseStatus() const { return MouseStatus; }
    bool IsFireSwitched() const { return FireSwitched; }
    bool GetInvertMouse() const { return InvertMouse; }
    void SetInvertMouse(bool on) { InvertMouse = on; }
    // The keys bound to the pause action; 0 when unbound.
    unsigned GetPauseKey() const { return unsigned(KeyPrimaryPause); }
    unsigned GetAltPauseKey() const { return unsigned(KeyAlternativePause); }
    int GetMessageKey(int slot) const { return slot >= 0 && slot < MessageKeyCount ? MessageKeys[slot] : 0; }
    bool GetAction(int action) const;
    void SetAction(int action, bool on);

    // ---------------------------------------------------------------- names
    // Display name (from the scripts' text table), English name (what the
    // configuration stores) and short name (what scripts use).
    String GetKeyName(int key) const;
    String GetKeyNameEng(int key) const;
    // The first key code, from 0, whose English (short) name equals the
    // name ignoring case; 0 when none does. Key 0 is named "None".
    int GetKeyByName(String const& name) const;
    int GetKeyByShortName(String const& name) const;
    String GetKeyNameByEngName(String const& name) const { return GetKeyName(GetKeyByName(name)); }
    String GetShortNameByEngName(String const& name) const;

    // ---------------------------------------------------------------- bindings
    // Reads every binding from the Cfg table (see the .cpp); always 1.
    int LoadBindings();
    // The scripts save the configuration themselves: 1.
    int SaveBindings() { return 1; }
    // The key's binding becomes (action, command); the key leaves every
    // chat-message slot and the first menu key that hold it. Codes outside
    // 0 to 255 are ignored.
    void BindKey(int action, int key, String const& command);
    // Slot 0 to 17 holds the key, which leaves every other slot.
    void BindMessageKey(int index, int key);
    // The first menu key, in member order, holding the key becomes 0.
    void ClearUIBinding(unsigned key);
    // Every chat-message slot holding the key becomes 0.
    void ClearMessageBinding(int key);
    // Every key binding empty, the message keys and the four fire-switch
    // keys 0; the other menu keys stay.
    void ZeroBindings();

    // ---------------------------------------------------------------- fields
    bool InvertMouse = false;
    KeyBinding Bindings[KeyCount];
    String KeyNames[KeyCount];
    String EngKeyNames[KeyCount];
    String ShortKeyNames[KeyCount];
    int32_t MessageKeys[MessageKeyCount] = {};
    uint32_t Actions[2] = {};
    uint32_t UIActionStatus = 0;
    InputEvent EventQueue[MaxEventQueueSize] = {};
    int32_t EventCount = 0;
    uint32_t MouseStatus = 0;
    KeyInfo KeyTable[KeyCount];
    DynamicArray<int32_t> ActiveKeys;

    int32_t KeyPrimaryFireSwitch = 0;
    int32_t KeyPrimaryFireSwitchToggle = 0;
    int32_t KeyAlternativeFireSwitch = 0;
    int32_t KeyAlternativeFireSwitchToggle = 0;
    int32_t KeyPrimaryPause = 0;
    int32_t KeyPrimaryScreenshot = 0;
    int32_t KeyPrimaryMenu = 0;
    int32_t KeyAlternativePause = 0;
    int32_t KeyAlternativeScreenshot = 0;
    int32_t KeyAlternativeMenu = 0;
    int32_t KeyPrimaryScoreboard = 0;
    int32_t KeyAlternativeScoreboard = 0;
    int32_t KeyPrimarySayToAll = 0;
    int32_t KeyAlternativeSayToAll = 0;
    int32_t KeyPrimarySayToTeam = 0;
    int32_t KeyAlternativeSayToTeam = 0;
    int32_t KeyPrimaryQuickLoad = 0;
    int32_t KeyAlternativeQuickLoad = 0;
    int32_t KeyPrimaryQuickSave = 0;
    int32_t KeyAlternativeQuickSave = 0;
    int32_t KeyPrimaryFlashlight = 0;
    int32_t KeyAlternativeFlashlight = 0;
    int32_t KeyPrimaryZoom = 0;
    int32_t KeyAlternativeZoom = 0;
    int32_t KeyPrimaryVoiceChat = 0;
    int32_t KeyAlternativeVoiceChat = 0;

    bool FireSwitched = false;
    String LuaToDo;

    // Releases that found the queue full, delivered before anything else
    // on the next frame: a lost release would leave its key held for ever.
    // One per key at most.
    DynamicArray<int32_t> CarriedReleases;

    static bool ValidKey(int key) { return key >= 0 && key < KeyCount; }

protected:
    // Queues an event; the queue holds 64. A press that finds it full is
    // dropped; a release is carried to the next frame instead.
    void SendEvent(InputEvent const& event);
    // Hands the queued events out (see the .cpp).
    void ProcessEvents();
    // Every display and English name "NoName Key", no short names.
    virtual void FillKeyNamesTable();
    // The topmost window of the graphics device's active view; null
    // without one.
    virtual WindowHandle TopmostWindow() const;
    // Whether the engine's window is in front, which input needs: a
    // topmost window that is the foreground window.
    virtual bool EngineInForeground() const;
    // Offers an event to the user-interface chain; true when one of them
    // consumed it. menuEvent 1 pressed, 5 repeated, 2 released; the console
    // gets 1, 2 and 3 for the same.
    virtual bool OfferEvent(int menuEvent, int consoleCode, int key);

    // The 26 menu keys in member order.
    int32_t* MenuKey(int index);
    static constexpr int MenuKeyCount = 26;
    void RemoveActiveKey(int key);
};
