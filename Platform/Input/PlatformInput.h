#pragma once

#include <cstdint>

#include "Platform/Window/PlatformWindow.h"

// Keyboard, mouse and game pad over SDL2.
//
// Keys are named by the engine's key codes, the Windows virtual-key
// numbers: a key's code follows its position on a US keyboard, not the
// active layout, so that bindings stay where the player's fingers are.
// Two ways of reading exist, as the engine's input system has two modes:
//  - window messages: the window layer posts key messages whose wParam is
//    the SDL scan code (KeyCodeOfScanCode turns it into a key code);
//  - the devices: while acquired for a window, keyboard and mouse events of
//    that window are buffered as device records (presses and releases
//    without the system's key repeat, relative mouse motion, wheel and
//    button records) and read in the frame, the mouse in relative mode.
// The game pad is read by polling SDL's game-controller interface; its
// buttons 0 to 11 are: 0 guide, 1 left shoulder, 2 right shoulder, 3 right
// stick press, 4 left trigger, 5 right trigger, 6 Y (top), 7 A (bottom),
// 8 Back, 9 Start, 10 X (left), 11 B (right); the direction pad is the hat.
// Everything runs on the thread that pumps the window messages.

// Key codes the layer gives for the keys that have no Windows code.
constexpr int KeyCodeNone = 0;
constexpr int KeyCodePrintScreen = -1; // dropped before it reaches the game
constexpr int KeyCodeConsole = 223;    // the key left of 1
constexpr int KeyCodePadEnter = 252;

// The key code at the position of an SDL scan code; 0 for a position
// without one (and for codes outside SDL's range), -1 for Print Screen.
// Window-message mode also knows the system keys (91, 92 and 93); the
// device table leaves them out, as the keyboard device does.
int KeyCodeOfScanCode(int scanCode, bool windowMessages);
// The first SDL scan code whose key code (device table) is the code; 0 for
// none.
int ScanCodeOfKeyCode(int keyCode);

// ---------------------------------------------------------------- devices

struct KeyboardRecord
{
    int scanCode;
    bool pressed;
};

enum MouseRecordKind : int
{
    MouseRecordX = 0,      // relative motion, counts
    MouseRecordY = 1,
    MouseRecordWheel = 2,  // 120 a notch, forward positive
    MouseRecordButton0 = 3, // left; value 0x80 pressed, 0 released
    MouseRecordButton1 = 4, // right
    MouseRecordButton2 = 5, // middle
};

struct MouseRecord
{
    int kind;
    int value;
};

// What a read of buffered records reports.
enum DeviceRead : int
{
    DeviceReadOk = 0,       // records (maybe none) were taken
    DeviceReadOverflow = 1, // the buffer overflowed: what was taken is all
                            // that was kept, the rest is lost
    DeviceReadLost = 2,     // the device is not acquired (never, or the
                            // window lost the focus): nothing was taken
};

constexpr int KeyboardBufferSize = 512;
constexpr int MouseBufferSize = 1024;

// Acquires keyboard and mouse for the window: records of its events are
// buffered from now on and the mouse goes into relative mode (where the
// video driver has one; the system cursor is hidden there). False for a
// handle that is not a window or one without the keyboard focus.
bool AcquireInputDevices(WindowHandle window);
// Stops buffering, empties the buffers and leaves relative mode.
void UnacquireInputDevices();
// True while acquired and the window still has the focus.
bool InputDevicesAcquired();
// Collects pending system events into the buffers (the window layer keeps
// them in its own queue too).
void PollInputDevices();
// Takes up to `max` keyboard records, oldest first; count gets their number.
DeviceRead ReadKeyboardRecords(KeyboardRecord* records, int max, int& count);
// Takes the oldest mouse record; false in `taken` when none is left.
DeviceRead ReadMouseRecord(MouseRecord& record, bool& taken);

// ---------------------------------------------------------------- game pad

// A frame of the pad in the numbers the input system reads: axes from -1000
// to 1000 (left stick x and y, right stick x and y), twelve buttons (bit 7
// set while down) and the direction pad as a hat in hundredths of a degree
// clockwise from up, -1 when centred.
struct GamePadState
{
    int32_t axisX = 0, axisY = 0; // left stick, y positive down
    int32_t axisZ = 0, rotZ = 0;  // right stick x, y
    uint8_t buttons[12] = {};
    int32_t pov = -1;
};

struct PlatformGamePad;
// The first attached game controller, null when none (or the controller
// interface cannot start).
PlatformGamePad* OpenFirstGamePad();
void CloseGamePad(PlatformGamePad* pad);
// Reads the pad now; false when it is no longer attached.
bool PollGamePad(PlatformGamePad* pad, GamePadState& state);

// ---------------------------------------------------------------- state

// Whether the key is down now (mouse buttons 1, 2 and 4 included), by the
// system's own key state.
bool IsPlatformKeyDown(int keyCode);
// The character the key types in the active layout, with Shift and Control
// as given; 0 when it types none.
int KeyCodeToCharacter(int keyCode, bool shift, bool control);
// Shift and Control as the system has them now.
bool PlatformShiftDown();
bool PlatformControlDown();
// A text naming the active keyboard layout (for diagnostics).
char const* PlatformKeyboardLayoutName();
// The active keyboard layout as a 32-bit layout handle: the language in the
// low 16 bits, the layout in the high 16, both the identifier of the layout
// the letter keys show (0x409 qwerty, 0x40c azerty, 0x407 qwertz).
uint32_t PlatformKeyboardLayoutHandle();

// The cursor in client coordinates of the window (0, 0 when unknown).
void GetPlatformCursorPosition(WindowHandle window, int& x, int& y);
// Puts the cursor at a client point of the window.
void SetPlatformCursorPosition(WindowHandle window, int x, int y);
// Keeps mouse events coming to our windows while a button is held outside
// them (true) or not.
void CapturePlatformMouse(bool capture);
