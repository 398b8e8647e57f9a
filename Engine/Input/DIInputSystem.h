#pragma once

#include "Input/InputSystem.h"
#include "Platform/Input/PlatformInput.h"

// The engine's input system over the keyboard, the mouse and a game pad.
//
// Two modes: window messages (the start, and the menus), where keys and
// buttons arrive through HandleMessages and the cursor is the system's; and
// the devices, entered when the mouse is locked for play, where keyboard and
// mouse are read as buffered device records each frame, the mouse in
// relative mode, and the pad is polled. Each frame's presses and releases
// are collected in two lists, the bindings are applied to the action bits,
// the events queued and handed out by ProcessEvents.
//
// Game-pad buttons 0 to 11 are key codes 0 to 11, its directions up, right,
// down and left key codes 12 to 15 (see Platform/Input for which button is
// which).
class DIInputSystem : public InputSystem
{
public:
    struct Point
    {
        int x = 0, y = 0;
    };

    // The engine passes a null window; SetWindow gives it one later. Reads
    // "SmoothMouse", "WheelSensitivity" and "MouseSensitivity" of Cfg, then
    // the key bindings.
    explicit DIInputSystem(WindowHandle window);
    ~DIInputSystem() override;

    std::int32_t HandleMessages(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;
    void Release() override;
    void SetWindow(WindowHandle window) override;
    void Reset() override;
    void Tick() override;
    void LockMouse(bool lock) override;
    void ShowMouse(bool show) override;
    bool IsMouseLocked() override { return MouseLocked; }
    bool IsMouseVisible() const override { return MouseVisible; }
    bool UsingGamePad() const override { return GamePadDevice != nullptr; }
    void SetMouseSensitivity(float s) override { MouseSensitivity = s; }
    float GetMouseSensitivity() const override { return MouseSensitivity; }
    void SetMouseSmooth(bool on) override { SmoothMouse = on; }
    bool GetMouseSmooth() const override { return SmoothMouse; }
    void SetWheelSensitivity(float s) override { WheelSensitivity = s; }
    float GetWheelSensitivity() const override { return WheelSensitivity; }
    Vector GetMouseDelta() override;
    void GetMousePosition(int& x, int& y) const override
    {
        x = MousePosition.x;
        y = MousePosition.y;
    }
    void SetMousePosition(int x, int y) override;
    void CenterMouse() override { SetMousePosition(ClientCentre.x, ClientCentre.y); }
    void UpdateMousePosition() override;
    Vector GetLookDelta() const override { return PadLook; }
    Vector GetMoveDelta() const override { return PadMove; }
    void SetUseDInput(bool use) override;
    bool GetUseDInput() override { return UseDInput; }
    void SetDIDeltaScale(float s) override { DIDeltaScale = s; }
    float GetDIDeltaScale() const override { return DIDeltaScale; }
    bool IsKeyPrintable(unsigned char key) override;
    unsigned char KeyToPrintable(unsigned char key) override;
    // Shows the active keyboard layout handle in a box captioned "Keyboard
    // layout" (its low and high 16 bits); 1.
    int GetKBType() override;
    // The same box without an input system (the scripts' call on a program
    // that has none).
    static int ShowKeyboardLayout();

    // Window messages capture the mouse while a button is down (or not).
    void CaptureMouse(bool capture);

    // The key code of a window message's scan code (wParam), or of a device
    // record's scan code; 0 none, -1 Print Screen.
    unsigned TranslateKeyCode(unsigned scanCode) const;

    bool InWindowMessageMode() const { return Win32Mode; }

    // ---------------------------------------------------------------- fields
    bool DevicesCreated = false; // the device layer was set up once
    bool MouseDevice = false;
    bool KeyboardDevice = false;
    PlatformGamePad* GamePadDevice = nullptr;
    Point MousePosition;
    Point ClientCentre;
    Vector MouseDelta{0, 0, 0};
    float MouseSensitivity = 25.0f;
    float WheelSensitivity = 1.0f;
    bool SmoothMouse = false;
    int WheelAccum = 0;
    float DIDeltaScale = 3.2f;
    Vector PadLook{0, 0, 0};
    Vector PadMove{0, 0, 0};
    Vector PrevPadLook{0, 0, 0};
    Vector PrevPadMove{0, 0, 0};
    bool MouseLocked = false;
    bool MouseVisible = true;
    int RepeatKey = 0;
    bool Win32Mode = true;
    bool UseDInput = true;
    DynamicArray<int32_t> PendingDowns;
    DynamicArray<int32_t> PendingUps;
    bool PadButtonDown[12] = {};
    bool PadDirDown[4] = {};

    // The focus watch and the repeat clocks.
    bool FocusLooked = false;
    WindowHandle LastFocus = nullptr;
    double RepeatStartTime = 0.0;
    double LastRepeatTime = 0.0;
    double PadRepeatTime = 0.0;

protected:
    void FillKeyNamesTable() override;
    // The engine clock in seconds.
    virtual double Now() const;
    // The active view's size in pixels (the window's client size without a
    // view); false when neither is known.
    virtual bool ViewSize(int& width, int& height) const;

    // What the screens of the graphics device show, and the demo player.
    virtual bool ConsoleOpen() const;
    virtual bool MenuActive() const;
    virtual bool MapSelectShown() const;
    virtual bool ClassSelectorShown() const;
    virtual bool VoiceMessagesShown() const;
    virtual bool DemoPlaying() const;

    bool BindUIKey(unsigned key);
    // Whether one of the menu keys BindUIKey tests is the key.
    bool IsUIKey(unsigned key) const;
    bool UnbindUIKey(unsigned key);
    bool CheckMessagesKeys(int key);

    bool SetupDInput();
    bool SetupMouse();
    bool SetupKeyboard();
    bool SetupGamePad();
    void SwitchToDInput();
    void SwitchToWin32();

    void MouseTick();
    void KeyboardTick();
    // A press from the devices or the window messages of this frame.
    void AddPress(int key);
    // A release's actions and its event for the next walk.
    void DeliverRelease(int key);
    void GamePadTick();
    // Turns the wheel movement gathered so far into notch keys.
    void WheelCheck();
    // Adds wheel units without leaving the int range.
    void AddWheel(int units);
    // Clears the weapon-slot bits and the scripts' switched-fire flags.
    void ClearWeaponSlots();
};
