/*
 * Collects keyboard, mouse and game pad input and turns it into game actions, UI events and script
 * commands. Win32Mode picks the source: window messages arriving in HandleMessages, or device
 * reads made by Tick. Both sources fill the queues PendingDowns and PendingUps with key codes.
 * Once a frame Tick delivers the presses, derives the fire actions from the keys held, processes
 * events and then delivers the releases. Switching between the sources resets the state, so that
 * no key stays held because its release went to the other one.
 */
#include "Input/DIInputSystem.h"

#include "Hud/HUD.h"
#include "Hud/Overlays/MapSelectScreen.h"
#include "Menu/KilnMenu.h"
#include "Net/DemoRecording2.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
// Null until the engine exists. The state queries below build on this and answer false for
// whatever is not there yet.
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

HUD* Hud()
{
    GraphicsDevice* g = Graphics();
    return g ? g->hud : nullptr;
}

// The pad's codes for its directions up, right, down and left.
constexpr int kPadDirectionKeys[4] = {12, 13, 14, 15};

// A pad axis in -1 to 1: a tenth of the range around the middle is 0.
float PadAxisValue(int32_t raw) { return raw > -100 && raw < 100 ? 0.0f : float(raw) * 0.001f; }
} // namespace

DIInputSystem::DIInputSystem(WindowHandle window) : InputSystem(window)
{
    // The object stays nil when scripts are not running, which leads to the same defaults as a
    // missing Cfg table.
    const ScriptObject cfg = GScript.Initialized() ? GScript.Globals()["Cfg"] : ScriptObject();
    if (cfg.IsNil())
    {
        WheelSensitivity = 1.0f;
        SmoothMouse = false;
    }
    else
    {
        const ScriptObject smooth = cfg["SmoothMouse"];
        // Follows the script language's idea of truth: nil and false switch smoothing off, and
        // anything else, even the number 0, switches it on.
        SmoothMouse = !smooth.IsNil() && !(smooth.IsBool() && !smooth.GetBool());
        // The configuration's slider runs the other way round; without the
        // slider a notch is one key, as without any configuration.
        const ScriptObject wheel = cfg["WheelSensitivity"];
        // A slider at 3 gives a sensitivity of 1, and one at 1 gives 3.
        WheelSensitivity = wheel.IsNumber() ? 4.0f - wheel.GetFloat() : 1.0f;
    }
    FillKeyNamesTable();
    // The launcher's keys (pause, console) work before the scripts ask for
    // the bindings themselves.
    LoadBindings();
}

DIInputSystem::~DIInputSystem() { Release(); }

// ---------------------------------------------------------------- engine state

double DIInputSystem::Now() const { return GEngine ? GEngine->driver.GetTickCount() : 0.0; }

bool DIInputSystem::ConsoleOpen() const
{
    HUD* h = Hud();
    return h && h->console.Active;
}

bool DIInputSystem::MenuActive() const
{
    GraphicsDevice* g = Graphics();
    return g && g->menu && g->menu->Active;
}

bool DIInputSystem::MapSelectShown() const
{
    GraphicsDevice* g = Graphics();
    return g && g->mapSelect && g->mapSelect->Active;
}

bool DIInputSystem::ClassSelectorShown() const
{
    HUD* h = Hud();
    return h && h->classSelector.Shown;
}

bool DIInputSystem::VoiceMessagesShown() const
{
    HUD* h = Hud();
    return h && h->voiceMessageMenu.Shown;
}

bool DIInputSystem::DemoPlaying() const { return gDemoRec && gDemoRec->Mode == DemoRecording2::ModePlaying; }

// ---------------------------------------------------------------- life

void DIInputSystem::Release()
{
    // The flag makes a second call harmless, which matters because the destructor calls Release
    // again after an explicit one.
    if (DevicesCreated)
    {
        UnacquireInputDevices();
        MouseDevice = KeyboardDevice = false;
        CloseGamePad(GamePadDevice);
        GamePadDevice = nullptr;
        DevicesCreated = false;
    }
    // Gives the system its pointer back if it was hidden while window messages were in use.
    if (Win32Mode && !MouseVisible)
    {
        ShowPlatformCursor(true);
        MouseVisible = true;
    }
}

// Queued presses and releases are discarded, not delivered, and the repeating key is forgotten, so
// nothing from before the reset reaches the game later.
void DIInputSystem::Reset()
{
    InputSystem::Reset();
    MouseDelta = Vector(0, 0, 0);
    WheelAccum = 0;
    RepeatKey = 0;
    PendingDowns.Clear();
    PendingUps.Clear();
}

// In device mode the devices are tied to the topmost window, not to the one passed in. If there is
// none, or it refuses, input falls back to window messages.
void DIInputSystem::SetWindow(WindowHandle window)
{
    handle = window;
    if (Win32Mode)
        return;
    WindowHandle top = TopmostWindow();
    if (!top)
    {
        SwitchToWin32();
        return;
    }
    if (!AcquireInputDevices(top))
        SwitchToWin32();
}

// ---------------------------------------------------------------- modes

bool DIInputSystem::SetupMouse()
{
    MouseDevice = true;
    WindowHandle top = TopmostWindow();
    if (!top)
        return false;
    // A refused acquisition is tried again by the frame's read.
    if (!AcquireInputDevices(top))
    {
        SetForegroundPlatformWindow(top);
        AcquireInputDevices(top);
    }
    return true;
}

// Stricter than SetupMouse: a refused acquisition counts as failure here, which makes SetupDInput
// fail and keeps window messages in use.
bool DIInputSystem::SetupKeyboard()
{
    KeyboardDevice = true;
    WindowHandle top = TopmostWindow();
    return top && AcquireInputDevices(top);
}

bool DIInputSystem::SetupGamePad()
{
    // A pad opened earlier is kept, so repeated setups do not open it twice.
    if (!GamePadDevice)
        GamePadDevice = OpenFirstGamePad();
    if (!GamePadDevice)
        return false;
    // The pad's buttons share codes with the mouse buttons (1, 2 and 4):
    // those keep what the configuration bound to them.
    struct PadBinding
    {
        int key;
        int action;
    };
    constexpr PadBinding kPadBindings[] = {{1, 9}, {2, 8}, {4, 7}, {5, 6}, {6, 8}, {7, 5}};
    for (PadBinding const& b : kPadBindings)
    {
        const bool mouseButton = b.key == 1 || b.key == 2 || b.key == 4;
        // Either an action or a script command counts as a binding worth keeping. Codes 5, 6 and 7
        // are overwritten each time.
        if (mouseButton && (Bindings[b.key].action != 0 || Bindings[b.key].command.Len() > 0))
            continue;
        BindKey(b.action, b.key, String());
    }
    return true;
}

bool DIInputSystem::SetupDInput()
{
    // Set before anything can fail, so that Release also undoes a setup that stopped halfway.
    DevicesCreated = true;
    if (!SetupMouse() || !SetupKeyboard())
        return false;
    if (GScript.Initialized())
    {
        const ScriptObject pad = GScript.Globals()["Cfg"]["UseGamepad"];
        // A boolean is taken at its value and any other non-nil value means yes. A pad that cannot
        // be opened does not fail the setup.
        if (pad.IsBool() ? pad.GetBool() : !pad.IsNil())
            SetupGamePad();
    }
    return true;
}

void DIInputSystem::SwitchToDInput()
{
    if (!UseDInput)
        return;
    if (WindowHandle top = TopmostWindow())
        SetForegroundPlatformWindow(top);
    // The mode flag is tested first, so devices already in use are not set up again. On failure
    // the flag stays and window messages go on supplying input.
    if (Win32Mode && SetupDInput())
    {
        Win32Mode = false;
        // What was held was seen through the window messages; its release
        // may never come as a device record.
        Reset();
    }
}

void DIInputSystem::SwitchToWin32()
{
    if (Win32Mode)
        return;
    if (WindowHandle top = TopmostWindow())
        SetForegroundPlatformWindow(top);
    UnacquireInputDevices();
    if (MenuActive() || MapSelectShown())
    {
        LockMouse(false);
        ShowMouse(false);
    }
    Win32Mode = true;
    // Device records not read yet went with the devices.
    Reset();
}

void DIInputSystem::SetUseDInput(bool use)
{
    // Remembered before the lock is released. The mouse is unlocked under the old mode and locked
    // again under the new one, unless a menu or the map selection needs it free.
    const bool wasLocked = MouseLocked;
    UseDInput = use;
    if (wasLocked)
        LockMouse(false);
    if (use)
        SwitchToDInput();
    else
    {
        SwitchToWin32();
        if (wasLocked)
            ShowMouse(false);
    }
    if (wasLocked && !MenuActive() && !MapSelectShown())
        LockMouse(true);
}

// ---------------------------------------------------------------- window messages

std::int32_t DIInputSystem::HandleMessages(WindowHandle, std::uint32_t message, std::uintptr_t wParam,
                                           std::intptr_t)
{
    // In device mode the same keys come from the device records, so taking them from the messages
    // too would deliver each press twice.
    if (!Win32Mode || !EngineInForeground())
        return 0;
    switch (message)
    {
    case WindowMessageKeyDown:
    case WindowMessageKeyUp:
    {
        const int key = int(TranslateKeyCode(unsigned(wParam)));
        if (key != 0)
        {
            if (message == WindowMessageKeyDown)
                AddPress(key);
            else
                PendingUps.Add(key);
        }
        return 1;
    }
    case WindowMessageLeftButtonDown:
    case WindowMessageRightButtonDown:
    case WindowMessageMiddleButtonDown:
        // The capture spans the time from press to release.
        CaptureMouse(true);
        // Mouse buttons use key codes 1, 2 and 4, the same ones Tick and DeliverRelease test for
        // MouseStatus.
        AddPress(message == WindowMessageLeftButtonDown ? 1 : message == WindowMessageRightButtonDown ? 2 : 4);
        return 1;
    case WindowMessageLeftButtonUp:
    case WindowMessageRightButtonUp:
    case WindowMessageMiddleButtonUp:
        CaptureMouse(false);
        PendingUps.Add(message == WindowMessageLeftButtonUp ? 1 : message == WindowMessageRightButtonUp ? 2 : 4);
        return 1;
    case WindowMessageMouseWheel:
        // The wheel's turn is the signed high word: 0xFF88 must become -120, and without the
        // 16-bit cast it would be 65416.
        AddWheel(int(std::int16_t(std::uint16_t(wParam >> 16))));
        WheelCheck();
        return 1;
    default: return 0;
    }
}

// ---------------------------------------------------------------- the frame

void DIInputSystem::ClearWeaponSlots()
{
    // Covers both ranges, the plain slots 10 to 16 and their switched-fire forms 17 to 23, so that
    // choosing a slot leaves no other one set.
    for (int a = 10; a <= 23; ++a)
        SetAction(a, false);
    for (int n = 1; n <= 7; ++n)
        GScript.DoString("Game.SwitchFire[%d] = false", n);
}

// The order of the steps matters: read the devices, end the last frame's one-frame actions,
// deliver presses, rebuild fire, process events, deliver releases.
void DIInputSystem::Tick()
{
    if (!EngineInForeground())
        return;

    // A change of the focus window drops what was held.
    WindowHandle focus = GetForegroundPlatformWindow();
    // The first call just records the focus window; with nothing to compare against, it must not
    // count as a change.
    if (!FocusLooked)
    {
        FocusLooked = true;
        LastFocus = focus;
    }
    else if (LastFocus && focus != LastFocus)
    {
        Reset();
        LastFocus = focus;
    }

    if (!Win32Mode)
    {
        if (!MouseDevice || !KeyboardDevice)
            return;
        // The devices are polled once before the three ticks that use their data.
        PollInputDevices();
        MouseTick();
        KeyboardTick();
        GamePadTick();
    }

    // One-frame actions end.
    UIActionStatus &= UIScoreboard;
    SetAction(8, false);
    SetAction(9, false);

    for (int i = 0; i < PendingDowns.Size(); ++i)
    {
        int key = PendingDowns[i];
        // Zero marks an entry already used up by the Right Alt merge below.
        if (key <= 0)
            continue;
        // Right Alt comes as left Control and left Alt from some systems.
        if (Win32Mode && key == 162 && i + 1 < PendingDowns.Size() && PendingDowns[i + 1] == 164)
        {
            // The pair 162, 164 becomes 165, 0, so a single key is delivered.
            key = 165;
            PendingDowns[i + 1] = 0;
        }
        if (!ValidKey(key))
            continue;
        // Button state is kept up to date even while a menu, the console or a demo takes the
        // input.
        if (key == 1 || key == 2 || key == 4)
            MouseStatus |= key == 1 ? MouseLeft : key == 2 ? MouseRight : MouseMiddle;
        if (DemoPlaying())
        {
            SendEvent({EventKeyDown, key});
            continue;
        }
        // BindUIKey stands last because it is a call with a result, not a plain query: it is made
        // just when no overlay has the input, and true means the key went to the UI. The event at
        // the end of the loop body is sent either way.
        if (!ConsoleOpen() && !MenuActive() && !MapSelectShown() && !BindUIKey(unsigned(key)))
        {
            const int action = Bindings[key].action;
            if (action == 6 || action == 7)
            {
                // Set below while the key is down.
            }
            else if (action >= 17 && action <= 23)
            {
                // While the voice messages are shown, slot keys leave the weapon alone but still
                // go out as events.
                if (!VoiceMessagesShown())
                {
                    ClearWeaponSlots();
                    // Action 19 selects slot action 12 and sets Game.SwitchFire[3].
                    // ClearWeaponSlots has to run first, or it would wipe both.
                    SetAction(action - 7, true);
                    GScript.DoString("Game.SwitchFire[%d] = true", action - 16);
                }
            }
            else if (action >= 10 && action <= 16)
            {
                if (!VoiceMessagesShown())
                {
                    ClearWeaponSlots();
                    SetAction(action, true);
                }
            }
            else if (action != 0)
                SetAction(action, true);
            else if (Bindings[key].command.Len() > 0)
                LuaToDo += String(" ") + Bindings[key].command;
        }
        SendEvent({EventKeyDown, key});
    }
    PendingDowns.Clear();
    // Fire is cleared and worked out afresh from the held keys each frame, which is why
    // DeliverRelease leaves actions 6 and 7 alone.
    SetAction(6, false);
    SetAction(7, false);

    // Fire keys fire while they are down.
    if (!ConsoleOpen() && !MenuActive() && !MapSelectShown())
        for (int i = 0; i < ActiveKeys.Size(); ++i)
        {
            const int key = ActiveKeys[i];
            if (!ValidKey(key) || (KeyTable[key].status != 1 && KeyTable[key].status != 2))
                continue;
            // A menu key does not fire, whatever else it is bound to.
            if (IsUIKey(unsigned(key)))
                continue;
            const int action = Bindings[key].action;
            // FireSwitched swaps the two fire actions here, at the point of use, so the bindings
            // themselves stay unchanged.
            if (action == 6)
                SetAction(FireSwitched ? 7 : 6, true);
            else if (action == 7)
                SetAction(FireSwitched ? 6 : 7, true);
        }

    // Runs before the releases, so a key tapped within one frame still has its action set when the
    // events are processed.
    ProcessEvents();
    UpdateMousePosition();

    for (int i = 0; i < PendingUps.Size(); ++i)
    {
        int key = PendingUps[i];
        if (key <= 0)
            continue;
        // The same merge as for presses, so Right Alt is released under the code it was pressed
        // with.
        if (Win32Mode && key == 162 && i + 1 < PendingUps.Size() && PendingUps[i + 1] == 164)
        {
            key = 165;
            PendingUps[i + 1] = 0;
        }
        DeliverRelease(key);
    }
    PendingUps.Clear();

    // Puts the pointer back in the centre after UpdateMousePosition has had its turn; moving it
    // earlier would lose the frame's movement.
    if (Win32Mode && MouseLocked && handle)
        SetPlatformCursorPosition(handle, ClientCentre.x, ClientCentre.y);
}

// Undoes what a press set. Tick calls it for queued releases, and AddPress calls it directly when
// a release must not wait.
void DIInputSystem::DeliverRelease(int key)
{
    if (!ValidKey(key))
        return;
    if (key == 1 || key == 2 || key == 4)
        MouseStatus &= ~(key == 1 ? MouseLeft : key == 2 ? MouseRight : MouseMiddle);
    if (DemoPlaying())
    {
        SendEvent({EventKeyUp, key});
        return;
    }
    // The last two calls run just when the tests before them let the key through; a true result
    // from either keeps the game action untouched.
    if (!ConsoleOpen() && !MenuActive() && !MapSelectShown() && !UnbindUIKey(unsigned(key)) &&
        !CheckMessagesKeys(key))
    {
        const int action = Bindings[key].action;
        if (action != 6 && action != 7)
        {
            SetAction(action, false);
            // A press of action 19 turned on action 12 in its place, so the release has to turn
            // off 12 as well.
            if (action >= 17 && action <= 23)
                SetAction(action - 7, false);
        }
    }
    SendEvent({EventKeyUp, key});
}

void DIInputSystem::AddPress(int key)
{
    // Presses go out before the frame's walk and releases after it; a key
    // let go and pressed again within one frame's input would come out as
    // press, release and read up while it is held. Its release goes first.
    const int up = PendingUps.Find(key);
    // With a release of key 65 queued and a new press of 65 arriving, the release is delivered at
    // once, outside Tick's walk, and the press is queued.
    if (up >= 0)
    {
        PendingUps.Remove(up);
        DeliverRelease(key);
    }
    PendingDowns.Add(key);
}

void DIInputSystem::KeyboardTick()
{
    KeyboardRecord records[KeyboardBufferSize];
    int count = 0;
    // After a failed read some releases may be missing, so everything held is dropped. The devices
    // are acquired again just when they were lost.
    const DeviceRead read = ReadKeyboardRecords(records, KeyboardBufferSize, count);
    if (read != DeviceReadOk)
    {
        if (read == DeviceReadLost)
            if (WindowHandle top = TopmostWindow())
                AcquireInputDevices(top);
        Reset();
        return;
    }
    for (int i = 0; i < count; ++i)
    {
        // Keys without a code, and Print Screen, never reach the game.
        const int key = KeyCodeOfScanCode(records[i].scanCode, false);
        if (key <= 0)
            continue;
        if (records[i].pressed)
        {
            AddPress(key);
            // The latest key pressed is the one that repeats, replacing any earlier one still
            // held.
            RepeatKey = key;
            // 0.0 means the clock has not started; it is set further down, after all records are
            // read.
            RepeatStartTime = LastRepeatTime = 0.0;
        }
        else
        {
            PendingUps.Add(key);
            // Letting go of another key does not stop the repeat.
            if (key == RepeatKey)
            {
                RepeatKey = 0;
                RepeatStartTime = LastRepeatTime = 0.0;
            }
        }
    }
    if (RepeatKey == 0)
        return;
    const double now = Now();
    if (LastRepeatTime == 0.0)
        LastRepeatTime = RepeatStartTime = now;
    // For a key whose clock started at 10.0, a read at 10.32 repeats it, one at 10.35 is too soon,
    // and one at 10.38 repeats it again.
    if (now - RepeatStartTime > 0.3 && now - LastRepeatTime > 0.05 && ValidKey(RepeatKey))
    {
        if (!ConsoleOpen() && Bindings[RepeatKey].action != 0)
            SetAction(Bindings[RepeatKey].action, true);
        SendEvent({EventKeyDown, RepeatKey});
        LastRepeatTime = now;
    }
}

void DIInputSystem::GamePadTick()
{
    if (!GamePadDevice)
        return;
    GamePadState state;
    // On a failed poll the remembered buttons and directions stay, so no false releases are
    // queued.
    if (!PollGamePad(GamePadDevice, state))
        return;
    PadLook = Vector(PadAxisValue(state.axisZ), PadAxisValue(state.rotZ), 0);
    PadMove = Vector(PadAxisValue(state.axisX), PadAxisValue(state.axisY), 0);
    MouseDelta = PadLook * (0.75f * MouseSensitivity * 0.1f);
    PrevPadLook = PadLook;
    PrevPadMove = PadMove;

    for (int b = 0; b < 12; ++b)
    {
        // The high bit marks a button as down. Comparing with PadButtonDown queues just the
        // changes, and the button's index serves as its key code, below the direction codes 12 to
        // 15.
        const bool down = (state.buttons[b] & 0x80) != 0;
        if (down && !PadButtonDown[b])
        {
            PadButtonDown[b] = true;
            PendingDowns.Add(b);
        }
        else if (!down && PadButtonDown[b])
        {
            PadButtonDown[b] = false;
            PendingUps.Add(b);
        }
    }

    bool given[4] = {}; // up, right, down, left
    // The hat reports hundredths of a degree clockwise from up, so 4500 is up and right together.
    // Other values, including the centred one, give no direction.
    switch (state.pov)
    {
    case 0: given[0] = true; break;
    case 4500: given[0] = given[1] = true; break;
    case 9000: given[1] = true; break;
    case 13500: given[1] = given[2] = true; break;
    case 18000: given[2] = true; break;
    case 22500: given[2] = given[3] = true; break;
    case 27000: given[3] = true; break;
    case 31500: given[3] = given[0] = true; break;
    default: break;
    }
    // The stick's vertical axis adds to the hat, with positive y meaning down; its horizontal axis
    // gives no direction keys.
    if (PadMove.y > 0)
        given[2] = true;
    else if (PadMove.y < 0)
        given[0] = true;
    const double now = Now();
    for (int d = 0; d < 4; ++d)
    {
        if (given[d] && !PadDirDown[d])
        {
            PadDirDown[d] = true;
            PendingDowns.Add(kPadDirectionKeys[d]);
            // One timer serves all four directions, so a newly pressed one also delays the repeat
            // of those already held. Pressed at 5.0, a direction is queued again after 5.2.
            PadRepeatTime = now;
        }
        else if (given[d] && now - PadRepeatTime > 0.2)
        {
            PendingDowns.Add(kPadDirectionKeys[d]);
            PadRepeatTime = now;
        }
        else if (!given[d] && PadDirDown[d])
        {
            PadDirDown[d] = false;
            PendingUps.Add(kPadDirectionKeys[d]);
        }
    }

    // Movement is rebuilt from the stick each time, so letting it return to the middle ends the
    // action.
    for (int a = 1; a <= 4; ++a)
        SetAction(a, false);
    // This threshold lies above the dead zone: a raw value of 120 becomes 0.12, enough for the
    // direction key above but not for movement.
    if (PadMove.y > 0.15f)
        SetAction(2, true);
    else if (PadMove.y < -0.15f)
        SetAction(1, true);
    if (PadMove.x > 0.15f)
        SetAction(4, true);
    else if (PadMove.x < -0.15f)
        SetAction(3, true);
}
