#pragma once

#include <cstdint>

// Top-level windows and their messages, over SDL2.
//
// A WindowHandle is opaque; null means "no window". Windows belong to a
// registered window class, whose procedure receives every message of its
// windows: the message pump turns the system's events into our own message
// ids (below) and hands each to the procedure of the target window's class.
// All of this runs on the thread that made the windows.

struct PlatformWindow;
using WindowHandle = PlatformWindow*;

// A window procedure: nonzero means "handled" and is the result.
using WindowProc = std::int32_t (*)(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t lParam);

// Our message ids and what their parameters carry.
enum WindowMessage : std::uint32_t
{
    WindowMessageNone = 0,
    WindowMessageCreate = 1,     // the window was made
    WindowMessageDestroy = 2,    // the window is being destroyed
    WindowMessageMove = 3,       // lParam: x | y << 16 (client origin)
    WindowMessageSize = 5,       // wParam: 0 restored, 1 minimised, 2 maximised; lParam: width | height << 16
    WindowMessageActivate = 6,   // wParam: 1 active, 0 inactive
    WindowMessageSetFocus = 7,   // keyboard focus gained
    WindowMessageKillFocus = 8,  // keyboard focus lost
    WindowMessagePaint = 15,     // the window needs drawing
    WindowMessageClose = 16,     // the user asked to close the window
    WindowMessageQuit = 18,      // the application should end
    WindowMessageShow = 24,      // wParam: 1 shown, 0 hidden
    WindowMessageActivateApp = 28, // wParam: 1 the application is active, 0 not
    WindowMessageKeyDown = 256,  // wParam: virtual-key code; lParam: scan code << 16, bit 30 repeat
    WindowMessageKeyUp = 257,    // as KeyDown
    WindowMessageChar = 258,     // wParam: character (UTF-32)
    WindowMessageSysCommand = 274, // wParam: the command (WindowCommand*)
    WindowMessageMouseMove = 512,  // lParam: x | y << 16 (client coordinates, 16-bit each)
    WindowMessageLeftButtonDown = 513,
    WindowMessageLeftButtonUp = 514,
    WindowMessageRightButtonDown = 516,
    WindowMessageRightButtonUp = 517,
    WindowMessageMiddleButtonDown = 519,
    WindowMessageMiddleButtonUp = 520,
    WindowMessageMouseWheel = 522, // wParam: wheel delta (signed, 120 a notch) << 16
    WindowMessageUser = 1024,      // first id free for the program's own messages
};

// System commands carried by WindowMessageSysCommand.
enum WindowCommand : std::uint32_t
{
    WindowCommandSize = 0xF000,
    WindowCommandMove = 0xF010,
    WindowCommandMinimize = 0xF020,
    WindowCommandMaximize = 0xF030,
    WindowCommandClose = 0xF060,
    WindowCommandRestore = 0xF120,
};

// The system's own handling of a message nobody handled: returns 0.
std::int32_t DefaultWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam);

// Registers a class name with its procedure; false when the name is empty,
// the procedure null or the name already registered.
bool RegisterWindowClass(char const* className, WindowProc proc);
// False when the class is not registered or windows of it still exist.
bool UnregisterWindowClass(char const* className);

// Makes a hidden window of the class; framed windows have a title bar and
// sizing border, the others none. Null when the class is unknown or the
// video system cannot start.
WindowHandle CreatePlatformWindow(char const* className, char const* title, int x, int y, int width, int height,
                                  bool framed);
// Destroys the window (the procedure gets WindowMessageDestroy first). The
// handle is invalid afterwards; an unknown handle is ignored.
void DestroyPlatformWindow(WindowHandle window);
bool IsPlatformWindow(WindowHandle window);

void ShowPlatformWindow(WindowHandle window, bool show);
bool IsPlatformWindowShown(WindowHandle window);
// Raises the window and gives it the keyboard focus (and so the
// foreground).
void FocusPlatformWindow(WindowHandle window);
// The window that has the foreground: the one that last gained the focus
// or was made the foreground window, null when none of ours has it.
WindowHandle GetForegroundPlatformWindow();
// Raises the window, gives it the focus and makes it the foreground window;
// null hands the foreground away from our windows (to the desktop). False
// for a handle that is not a window.
bool SetForegroundPlatformWindow(WindowHandle window);
bool IsPlatformWindowMinimized(WindowHandle window);
void MinimizePlatformWindow(WindowHandle window);
// Brings a minimised window back to its normal size.
void RestorePlatformWindow(WindowHandle window);
// Shows (true) or hides the mouse pointer. Calls are counted as on the
// original platform: the pointer is visible while the count is 0 or more;
// the count starts at 0 and the new count is returned.
int ShowPlatformCursor(bool show);
void SetPlatformWindowPosition(WindowHandle window, int x, int y);
void GetPlatformWindowPosition(WindowHandle window, int& x, int& y);
void SetPlatformWindowSize(WindowHandle window, int width, int height);
void GetPlatformWindowClientSize(WindowHandle window, int& width, int& height);
// The outer size whose client area is width x height for a window of the
// given style.
void AdjustPlatformWindowSize(WindowHandle window, int& width, int& height);
bool IsPlatformWindowFramed(WindowHandle window);
void SetPlatformWindowTitle(WindowHandle window, char const* title);

// The SDL window behind a handle (for the renderer); null for none.
void* GetNativeWindow(WindowHandle window);
WindowHandle FindWindowByNative(void* nativeWindow);
// Whether the window takes the keyboard: the window system's keyboard focus
// is on it (its key events reach the message queue).
bool PlatformWindowHasKeyboard(WindowHandle window);
// The window system's own number for the window (the X window id), 0 when
// it has none.
unsigned long PlatformWindowSystemId(WindowHandle window);

// Hands a message straight to the window's class procedure; 0 for an
// unknown window.
std::int32_t SendWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam);
// Queues a message for the pump.
void PostWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
// Queues WindowMessageQuit.
void PostQuitMessage();

// Takes one pending message, if any, and dispatches it to its window's
// procedure. Returns false when nothing was pending. A quit message is not
// dispatched: it sets *quit (when given) and is taken.
bool PumpWindowMessage(bool* quit);

// Dispatches the messages that are pending, at most `max` of them, and
// stops at a quit message (which sets *quit). Returns how many it took.
// A frame loop calls it once a pass, so a key's message never waits
// behind others for frames.
int PumpPendingWindowMessages(bool* quit, int max);

// Whether a window can be made at all (the video system starts). A display
// the desktop names (DISPLAY, WAYLAND_DISPLAY) that cannot be opened is a
// failure, said on standard error, unless a video driver was asked for
// (SDL_VIDEODRIVER): the windows are not made off screen in its place.
bool WindowSystemAvailable();

// Windows drawn by a host program's own toolkit (the level editor's engine
// view). While a host is set for a window class, CreatePlatformWindow of
// that class makes a window over the host instead of a system window: its
// size, focus and GL context come from the host, and the host hands the
// window its messages (SendWindowMessage / PostWindowMessage) and tells
// the foreground (SetForegroundPlatformWindow). All on the host's thread.
class ForeignWindowHost
{
public:
    virtual ~ForeignWindowHost() = default;
    virtual void GetHostClientSize(int& width, int& height) = 0;
    virtual bool IsHostShown() = 0;
    virtual bool IsHostMinimized() = 0;
    virtual void FocusHost() = 0;
    // A 4.5 context of the core (true) or compatibility profile on the
    // host's surface, made current; null when the driver gives none.
    virtual void* CreateGLContext(bool core) = 0;
    virtual bool MakeGLContextCurrent(void* context) = 0;
    virtual void DestroyGLContext(void* context) = 0;
    virtual void SwapGL() = 0;
    virtual void* GetGLProcAddress(char const* name) = 0;
};
// Null removes the host of the class (windows already made keep theirs).
void SetForeignWindowHost(char const* className, ForeignWindowHost* host);
// The host of a window made over one, else null.
ForeignWindowHost* GetForeignWindowHost(WindowHandle window);
// Any host set (for GL entry points when no system window exists).
ForeignWindowHost* AnyForeignWindowHost();
