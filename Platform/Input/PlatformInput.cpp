/*
 * Turns what SDL reports about the keyboard, mouse and game pad into key codes, buffered device
 * records and polled states. A scan code table gives each key a Windows-style code by its
 * position. For buffered input, AcquireInputDevices ties one shared state to the foreground
 * window; from then on an event watch fills two queues while PollInputDevices pumps SDL, and the
 * read functions empty them. Each read first checks that the window still has the focus and
 * otherwise drops the acquisition, so the caller has to acquire again. The game pad, the key-down
 * queries, the character conversion and the cursor functions ask SDL directly and need no
 * acquisition.
 */
#include "Platform/Input/PlatformInput.h"

#include <SDL.h>

#include <array>
#include <cstring>
#include <deque>

namespace
{
// ---------------------------------------------------------------- key table

// By position on a US keyboard; the right-hand names are the Windows codes.
struct ScanKey
{
    int scanCode;
    int keyCode;
};

constexpr ScanKey kDeviceKeys[] = {
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_1, 49}, {SDL_SCANCODE_2, 50}, {SDL_SCANCODE_3, 51}, {SDL_SCANCODE_4, 52},
    {SDL_SCANCODE_5, 53}, {SDL_SCANCODE_6, 54}, {SDL_SCANCODE_7, 55}, {SDL_SCANCODE_8, 56},
    {SDL_SCANCODE_9, 57}, {SDL_SCANCODE_0, 48},
    {SDL_SCANCODE_MINUS, 189}, {SDL_SCANCODE_EQUALS, 187}, {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_LCTRL, 162},
    {SDL_SCANCODE_SEMICOLON, 186}, {SDL_SCANCODE_APOSTROPHE, 222},
    // The key left of 1 is the console key in both modes.
    {SDL_SCANCODE_GRAVE, KeyCodeConsole},
    {SDL_SCANCODE_LSHIFT, 160}, {SDL_SCANCODE_BACKSLASH, 220},
    // ISO keyboards have the backslash key beside Enter.
    {SDL_SCANCODE_NONUSHASH, 220},
    {SDL_SCANCODE_COMMA, 188}, {SDL_SCANCODE_PERIOD, 190}, {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_RSHIFT, 161}, {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_LALT, 164},
    {SDL_SCANCODE_SPACE, 32}, {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_F1, 112}, {SDL_SCANCODE_F2, 113}, {SDL_SCANCODE_F3, 114}, {SDL_SCANCODE_F4, 115},
    {SDL_SCANCODE_F5, 116}, {SDL_SCANCODE_F6, 117}, {SDL_SCANCODE_F7, 118}, {SDL_SCANCODE_F8, 119},
    {SDL_SCANCODE_F9, 120}, {SDL_SCANCODE_F10, 121}, {SDL_SCANCODE_F11, 122}, {SDL_SCANCODE_F12, 123},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_SCROLLLOCK, 145},
    // The numeric pad gives the same codes with Num Lock on or off.
    {SDL_SCANCODE_KP_7, 103}, {SDL_SCANCODE_KP_8, 104}, {SDL_SCANCODE_KP_9, 105}, {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_4, 100}, {SDL_SCANCODE_KP_5, 101}, {SDL_SCANCODE_KP_6, 102}, {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_1, 97}, {SDL_SCANCODE_KP_2, 98}, {SDL_SCANCODE_KP_3, 99}, {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_KP_ENTER, KeyCodePadEnter}, {SDL_SCANCODE_RCTRL, 163},
    {SDL_SCANCODE_KP_DIVIDE, 111}, {SDL_SCANCODE_PRINTSCREEN, KeyCodePrintScreen}, {SDL_SCANCODE_RALT, 165},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_HOME, 36}, {SDL_SCANCODE_UP, 38}, {SDL_SCANCODE_PAGEUP, 33}, {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_RIGHT, 39}, {SDL_SCANCODE_END, 35}, {SDL_SCANCODE_DOWN, 40}, {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_INSERT, 45}, {SDL_SCANCODE_DELETE, 46},
};

// Keys only the window messages report.
constexpr ScanKey kMessageOnlyKeys[] = {
    {SDL_SCANCODE_LGUI, 91},
    {SDL_SCANCODE_RGUI, 92},
    {SDL_SCANCODE_APPLICATION, 93},
};

// Letters follow their position: SDL's scan codes of A to Z are in order.
static_assert(SDL_SCANCODE_Z - SDL_SCANCODE_A == 25);

// Two lookup arrays indexed by scan code, one for the device records and one for window messages.
// A scan code that no table lists stays 0, which no key uses as its code.
struct KeyTables
{
    std::array<int16_t, SDL_NUM_SCANCODES> device{};
    std::array<int16_t, SDL_NUM_SCANCODES> messages{};
    KeyTables()
    {
        // Letters get their upper-case ASCII code by offset: the scan code two after
        // SDL_SCANCODE_A gives 'A' + 2, which is 67 or 'C'.
        for (int s = SDL_SCANCODE_A; s <= SDL_SCANCODE_Z; ++s)
            device[s] = int16_t('A' + (s - SDL_SCANCODE_A));
        for (ScanKey const& k : kDeviceKeys)
            device[k.scanCode] = int16_t(k.keyCode);
        // The copy has to come after the device table is complete and before the message-only keys
        // are added: earlier it would lose keys, later it would let the device table report them
        // too.
        messages = device;
        for (ScanKey const& k : kMessageOnlyKeys)
            messages[k.scanCode] = int16_t(k.keyCode);
    }
};

// Built on the first call and constant from then on, so lookups need no set-up call.
KeyTables const& Tables()
{
    static const KeyTables tables;
    return tables;
}

// ---------------------------------------------------------------- devices

struct Devices
{
    // Set when the event watch is registered and not cleared by UnacquireInputDevices, so
    // acquiring again does not register a second watch that would record every event twice.
    bool watching = false;
    WindowHandle window = nullptr;
    // SDL's number for the acquired window. Events carry this number rather than a window handle,
    // so Watch compares against it to leave out input meant for other windows.
    Uint32 windowId = 0;
    bool acquired = false;
    std::deque<KeyboardRecord> keys;
    std::deque<MouseRecord> mouse;
    // Set when a record had to be dropped because the queue was full. It stays set until a read
    // reports it or the devices are acquired or released.
    bool keysOverflowed = false;
    bool mouseOverflowed = false;
    bool focusLost = false; // the window lost the focus since the last read
};

// The one instance shared by the watch and the read functions; Watch is registered with a null
// user pointer and finds its state here.
Devices& State()
{
    static Devices devices;
    return devices;
}

// A full queue keeps its oldest records and drops the new one. The flag tells the reader that the
// sequence has a gap, for example a key release that was not stored.
void AddKey(Devices& d, KeyboardRecord const& r)
{
    if (int(d.keys.size()) >= KeyboardBufferSize)
    {
        d.keysOverflowed = true;
        return;
    }
    d.keys.push_back(r);
}

void AddMouse(Devices& d, MouseRecord const& r)
{
    if (int(d.mouse.size()) >= MouseBufferSize)
    {
        d.mouseOverflowed = true;
        return;
    }
    d.mouse.push_back(r);
}

// SDL calls this for each event as it is added to its queue, so records are collected whether or
// not the main loop handles that event. SDL ignores the result of an event watch, so returning 0
// does not filter the event out.
int SDLCALL Watch(void*, SDL_Event* e)
{
    Devices& d = State();
    if (!d.acquired)
        return 0;
    switch (e->type)
    {
    case SDL_WINDOWEVENT:
        // Exclusive and foreground: the devices are lost with the focus,
        // even when no frame reads them while the window is behind.
        if (e->window.windowID == d.windowId && e->window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            d.focusLost = true;
        break;
    // The record holds the scan code, not a key code; KeyCodeOfScanCode does the translation.
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // The keyboard device reports no repeats: the input system makes
        // its own.
        if (e->key.windowID == d.windowId && !e->key.repeat)
            AddKey(d, {int(e->key.keysym.scancode), e->type == SDL_KEYDOWN});
        break;
    // One motion event becomes up to two records, one for each axis that moved, so a diagonal move
    // takes two places in the queue.
    case SDL_MOUSEMOTION:
        if (e->motion.windowID == d.windowId)
        {
            if (e->motion.xrel)
                AddMouse(d, {MouseRecordX, e->motion.xrel});
            if (e->motion.yrel)
                AddMouse(d, {MouseRecordY, e->motion.yrel});
        }
        break;
    // A notch counts as 120, the Windows wheel unit: two notches up give 240. SDL negates the
    // values of a flipped wheel, so the sign is turned back here. With the limit of 1000 notches
    // the largest record is 120000.
    case SDL_MOUSEWHEEL:
        if (e->wheel.windowID == d.windowId && e->wheel.y)
        {
            // Keep a burst of notches inside an int.
            const int notches = e->wheel.y > 1000 ? 1000 : e->wheel.y < -1000 ? -1000 : e->wheel.y;
            AddMouse(d, {MouseRecordWheel,
                         e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -notches * 120 : notches * 120});
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (e->button.windowID == d.windowId)
        {
            // Buttons other than these three get -1 and leave no record. The value of a button
            // record is 0x80 for pressed and 0 for released.
            int kind = e->button.button == SDL_BUTTON_LEFT     ? MouseRecordButton0
                       : e->button.button == SDL_BUTTON_RIGHT  ? MouseRecordButton1
                       : e->button.button == SDL_BUTTON_MIDDLE ? MouseRecordButton2
                                                                : -1;
            if (kind >= 0)
                AddMouse(d, {kind, e->type == SDL_MOUSEBUTTONDOWN ? 0x80 : 0});
        }
        break;
    default: break;
    }
    return 0;
}

// Not a plain query: when the focus is gone it releases the devices, which also discards the
// records still waiting. The focusLost flag catches a window that lost the focus and regained it
// between two reads, which the foreground test alone would not notice.
bool StillAcquired(Devices& d)
{
    if (!d.acquired)
        return false;
    // Exclusive and foreground: the devices are lost with the focus.
    if (d.focusLost || !IsPlatformWindow(d.window) || GetForegroundPlatformWindow() != d.window)
    {
        UnacquireInputDevices();
        return false;
    }
    return true;
}

SDL_Window* Native(WindowHandle window) { return static_cast<SDL_Window*>(GetNativeWindow(window)); }
} // namespace

// The result is KeyCodeNone for a scan code outside the table, so a raw value from an event can be
// passed without a check.
int KeyCodeOfScanCode(int scanCode, bool windowMessages)
{
    if (scanCode < 0 || scanCode >= SDL_NUM_SCANCODES)
        return KeyCodeNone;
    return windowMessages ? Tables().messages[scanCode] : Tables().device[scanCode];
}

// Searches the device table only, so the keys known just to window messages (91 to 93) give 0,
// SDL's unknown scan code. Where two keys share a code the lower scan code wins: 220 gives
// SDL_SCANCODE_BACKSLASH, not SDL_SCANCODE_NONUSHASH.
int ScanCodeOfKeyCode(int keyCode)
{
    if (keyCode <= 0)
        return 0;
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
        if (Tables().device[s] == keyCode)
            return s;
    return 0;
}

// Fails unless the window exists and is in the foreground; the next read would otherwise release
// the devices at once.
bool AcquireInputDevices(WindowHandle window)
{
    SDL_Window* native = Native(window);
    if (!native || GetForegroundPlatformWindow() != window)
        return false;
    Devices& d = State();
    if (!d.watching)
    {
        SDL_AddEventWatch(Watch, nullptr);
        d.watching = true;
    }
    // Acquiring the same window again keeps the waiting records. A focus loss not yet reported is
    // kept as well, so the next read still returns DeviceReadLost.
    if (d.acquired && d.window == window)
        return true;
    // Records and flags of an earlier acquisition are cleared before acquired is set, so the first
    // read starts with input that arrived after this point.
    d.keys.clear();
    d.mouse.clear();
    d.keysOverflowed = d.mouseOverflowed = false;
    d.focusLost = false;
    d.window = window;
    d.windowId = SDL_GetWindowID(native);
    d.acquired = true;
    // Not every video driver has a relative mode; motion records then come
    // from the absolute motion.
    SDL_SetRelativeMouseMode(SDL_TRUE);
    return true;
}

// Can be called when nothing is acquired; relative mouse mode is switched off only if an
// acquisition had switched it on. Unread records are lost. focusLost is left as it is, since it is
// not looked at until AcquireInputDevices has reset it.
void UnacquireInputDevices()
{
    Devices& d = State();
    if (d.acquired)
        SDL_SetRelativeMouseMode(SDL_FALSE);
    d.acquired = false;
    d.window = nullptr;
    d.windowId = 0;
    d.keys.clear();
    d.mouse.clear();
    d.keysOverflowed = d.mouseOverflowed = false;
}

bool InputDevicesAcquired() { return StillAcquired(State()); }

// Pumping is what makes SDL gather system input and run Watch, so call this before reading or the
// queues may hold nothing new. The events also stay in SDL's own queue for the code that handles
// window messages.
void PollInputDevices()
{
    if (SDL_WasInit(SDL_INIT_EVENTS))
        SDL_PumpEvents();
}

// Hands out up to max of the oldest records and leaves the rest for the next call. On overflow,
// count can be above 0 together with DeviceReadOverflow: the records copied are valid, but
// everything after them is discarded, so key states tracked from records may be out of date.
DeviceRead ReadKeyboardRecords(KeyboardRecord* records, int max, int& count)
{
    count = 0;
    Devices& d = State();
    if (!StillAcquired(d))
        return DeviceReadLost;
    while (count < max && !d.keys.empty())
    {
        records[count++] = d.keys.front();
        d.keys.pop_front();
    }
    if (d.keysOverflowed)
    {
        d.keysOverflowed = false;
        d.keys.clear();
        return DeviceReadOverflow;
    }
    return DeviceReadOk;
}

// Takes one record per call; DeviceReadOk with taken false means that the queue is empty. Unlike
// the keyboard read, an overflow is reported before anything is handed out, and all waiting mouse
// records are discarded with it.
DeviceRead ReadMouseRecord(MouseRecord& record, bool& taken)
{
    taken = false;
    Devices& d = State();
    if (!StillAcquired(d))
        return DeviceReadLost;
    if (d.mouseOverflowed)
    {
        d.mouseOverflowed = false;
        d.mouse.clear();
        return DeviceReadOverflow;
    }
    if (d.mouse.empty())
        return DeviceReadOk;
    record = d.mouse.front();
    d.mouse.pop_front();
    taken = true;
    return DeviceReadOk;
}

// ---------------------------------------------------------------- game pad

struct PlatformGamePad
{
    SDL_GameController* controller = nullptr;
};

namespace
{
// The pad's twelve buttons in the numbering the engine binds. Button i is
// key code i, and the engine binds 1 previous weapon, 2 next weapon, 3 zoom,
// 4 alternative fire, 5 fire, 6 next weapon and 7 jump; code 0 is "no key"
// and never reaches the game, so the guide button, which the system often
// keeps for itself, has that place. The left stick press has none. The
// direction pad is the hat.
constexpr SDL_GameControllerButton kPadButtons[12] = {
    SDL_CONTROLLER_BUTTON_GUIDE,         // 0
    SDL_CONTROLLER_BUTTON_LEFTSHOULDER,  // 1  previous weapon
    SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, // 2  next weapon
    SDL_CONTROLLER_BUTTON_RIGHTSTICK,    // 3  zoom
    SDL_CONTROLLER_BUTTON_INVALID,       // 4  left trigger (an axis): alternative fire
    SDL_CONTROLLER_BUTTON_INVALID,       // 5  right trigger (an axis): fire
    SDL_CONTROLLER_BUTTON_Y,             // 6  next weapon
    SDL_CONTROLLER_BUTTON_A,             // 7  jump
    SDL_CONTROLLER_BUTTON_BACK,          // 8
    SDL_CONTROLLER_BUTTON_START,         // 9
    SDL_CONTROLLER_BUTTON_X,             // 10
    SDL_CONTROLLER_BUTTON_B,             // 11
};
// These two must match the INVALID places in kPadButtons: PollGamePad reads the trigger axes for
// them and does not ask SDL for a button.
constexpr int kLeftTriggerButton = 4;
constexpr int kRightTriggerButton = 5;

// Scales SDL's -32768 to 32767 to -1000 to 1000. Half way, 16384 gives 16384000 / 32767, cut to
// 500; the lowest value, -32768, also comes out as -1000.
int32_t PadAxis(SDL_GameController* c, SDL_GameControllerAxis axis)
{
    const int raw = SDL_GameControllerGetAxis(c, axis);
    const int v = raw * 1000 / 32767;
    return v > 1000 ? 1000 : v < -1000 ? -1000 : v;
}
} // namespace

// Starts SDL's game controller part if needed, then takes the first device that SDL has a
// controller mapping for and that opens; one that fails to open is passed over. The caller owns
// the result and gives it back through CloseGamePad. Null means that none was found.
PlatformGamePad* OpenFirstGamePad()
{
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
    {
        if (!SDL_IsGameController(i))
            continue;
        if (SDL_GameController* c = SDL_GameControllerOpen(i))
        {
            PlatformGamePad* pad = new PlatformGamePad;
            pad->controller = c;
            return pad;
        }
    }
    return nullptr;
}

void CloseGamePad(PlatformGamePad* pad)
{
    if (!pad)
        return;
    if (pad->controller)
        SDL_GameControllerClose(pad->controller);
    delete pad;
}

// Reads the state at the time of the call, with no queue, so a press and release between two polls
// goes unseen. On false, for a null or unplugged pad, state is left unchanged.
bool PollGamePad(PlatformGamePad* pad, GamePadState& state)
{
    if (!pad || !pad->controller)
        return false;
    SDL_GameControllerUpdate();
    SDL_GameController* c = pad->controller;
    if (!SDL_GameControllerGetAttached(c))
        return false;
    state.axisX = PadAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    state.axisY = PadAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    state.axisZ = PadAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    state.rotZ = PadAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    // Triggers are axes from 0 to 32767 and count as pressed beyond the half-way point, 16383.
    // Buttons use the same 0x80 and 0 values as the mouse records.
    for (int i = 0; i < 12; ++i)
    {
        bool down = false;
        if (i == kLeftTriggerButton)
            down = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > 16383;
        else if (i == kRightTriggerButton)
            down = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > 16383;
        else
            down = SDL_GameControllerGetButton(c, kPadButtons[i]) != 0;
        state.buttons[i] = down ? 0x80 : 0;
    }
    const bool up = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_UP);
    const bool down = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    const bool left = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    const bool right = SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    // Opposite directions held together cancel out. Up with right gives dy -1 and dx 1, so
    // kHat[0][2], which is 4500; nothing held gives kHat[1][1], the -1 for centred.
    const int dy = (down ? 1 : 0) - (up ? 1 : 0);
    const int dx = (right ? 1 : 0) - (left ? 1 : 0);
    // Hat positions clockwise from up, in hundredths of a degree.
    static constexpr int32_t kHat[3][3] = {
        {31500, 0, 4500},      // dy -1: left-up, up, up-right
        {27000, -1, 9000},     // dy 0: left, centred, right
        {22500, 18000, 13500}, // dy 1: down-left, down, right-down
    };
    state.pov = kHat[dy + 1][dx + 1];
    return true;
}

// ---------------------------------------------------------------- state

bool IsPlatformKeyDown(int keyCode)
{
    // Codes 1, 2 and 4 are the Windows codes of the left, right and middle mouse buttons, which
    // are not in the keyboard tables.
    if (keyCode == 1 || keyCode == 2 || keyCode == 4)
    {
        const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
        const int button = keyCode == 1 ? SDL_BUTTON_LEFT : keyCode == 2 ? SDL_BUTTON_RIGHT : SDL_BUTTON_MIDDLE;
        return (buttons & SDL_BUTTON(button)) != 0;
    }
    int numKeys = 0;
    Uint8 const* keys = SDL_GetKeyboardState(&numKeys);
    if (!keys)
        return false;
    // Looks through every scan code instead of using ScanCodeOfKeyCode, because two keys can share
    // a code (220) and either may be the one held. The message table is used so that 91 to 93 are
    // found too.
    auto down = [&](int code) {
        for (int s = 0; s < numKeys && s < SDL_NUM_SCANCODES; ++s)
            if (keys[s] && (Tables().messages[s] == code))
                return true;
        return false;
    };
    // The codes 16, 17 and 18 stand for Shift, Control and Alt on either side, while the tables
    // hold only the sided codes 160 to 165. In the same way 13 accepts both Enter keys.
    switch (keyCode)
    {
    case 16: return down(160) || down(161);
    case 17: return down(162) || down(163);
    case 18: return down(164) || down(165);
    case 13: return down(13) || down(KeyCodePadEnter);
    default: return keyCode > 0 && down(keyCode);
    }
}

bool PlatformShiftDown() { return IsPlatformKeyDown(16); }
bool PlatformControlDown() { return IsPlatformKeyDown(17); }

// Gives the character a key types, or 0 for none. Editing and numeric pad keys are fixed and
// ignore shift and control; the rest go from key code to position and then through the current
// layout. On a French layout code 81 is the position of Q, so it gives 'a', or 'A' with shift.
int KeyCodeToCharacter(int keyCode, bool shift, bool control)
{
    switch (keyCode)
    {
    case 8: return 8;
    case 9: return '\t';
    case 13:
    case KeyCodePadEnter: return '\r';
    case 27: return 27;
    case 32: return ' ';
    case 106: return '*';
    case 107: return '+';
    case 109: return '-';
    case 110: return '.';
    case 111: return '/';
    default: break;
    }
    if (keyCode >= 96 && keyCode <= 105)
        return '0' + (keyCode - 96);
    const int scanCode = ScanCodeOfKeyCode(keyCode);
    if (!scanCode)
        return 0;
    const SDL_Keycode k = SDL_GetKeyFromScancode(SDL_Scancode(scanCode));
    // Characters of the layout beyond Latin-1 have no place in the
    // engine's one-byte texts.
    if (k < 32 || k == 127 || k > 255)
        return 0;
    int c = int(k);
    if (c >= 'a' && c <= 'z')
    {
        // Control with a letter gives the ASCII control character: 'c' is 0x63, and its low five
        // bits are 3.
        if (control)
            return c & 0x1F;
        return shift ? c - 'a' + 'A' : c;
    }
    if (control)
        return 0;
    if (shift)
    {
        // The two strings pair up by index and must stay the same length: '7' is at index 7, where
        // kShifted has '&'. The pairs are those of a US keyboard, applied to the character the
        // layout gives.
        static constexpr char kPlain[] = "`1234567890-=[]\\;',./";
        static constexpr char kShifted[] = "~!@#$%^&*()_+{}|:\"<>?";
        if (char const* p = c < 128 ? std::strchr(kPlain, c) : nullptr)
            return kShifted[p - kPlain];
        // Latin-1 small letters lie 0x20 above their capitals, so 0xE9 becomes 0xC9. 0xF7 is the
        // division sign and 0xFF has no capital in Latin-1, so both stay unchanged.
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
            return c - 0x20;
    }
    return c;
}

// Tells the layouts apart by what the Q and Y positions type; any layout that matches neither test
// counts as "qwerty". The result is a string constant, which the caller must not free.
char const* PlatformKeyboardLayoutName()
{
    const SDL_Keycode q = SDL_GetKeyFromScancode(SDL_SCANCODE_Q);
    const SDL_Keycode y = SDL_GetKeyFromScancode(SDL_SCANCODE_Y);
    if (q == 'a')
        return "azerty";
    if (y == 'z')
        return "qwertz";
    return "qwerty";
}

// Puts the same language number in both halves, in the form of a Windows layout handle: "qwerty"
// gives 0x04090409.
uint32_t PlatformKeyboardLayoutHandle()
{
    const char* name = PlatformKeyboardLayoutName();
    const uint32_t id = std::strcmp(name, "azerty") == 0 ? 0x040C : std::strcmp(name, "qwertz") == 0 ? 0x0407 : 0x0409;
    return id << 16 | id;
}

// The position is relative to the window, and 0, 0 if there is no window. When the mouse is over
// another window it is worked out from desktop coordinates and can lie outside: a cursor at x 500
// and a window at x 600 give -100.
void GetPlatformCursorPosition(WindowHandle window, int& x, int& y)
{
    x = y = 0;
    SDL_Window* native = Native(window);
    if (!native)
        return;
    if (SDL_GetMouseFocus() == native)
    {
        SDL_GetMouseState(&x, &y);
        return;
    }
    int gx = 0, gy = 0, wx = 0, wy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_GetWindowPosition(native, &wx, &wy);
    x = gx - wx;
    y = gy - wy;
}

void SetPlatformCursorPosition(WindowHandle window, int x, int y)
{
    if (SDL_Window* native = Native(window))
        SDL_WarpMouseInWindow(native, x, y);
}

void CapturePlatformMouse(bool capture) { SDL_CaptureMouse(capture ? SDL_TRUE : SDL_FALSE); }
