/*
 * Maps SDL2 windows and events onto numbered messages for registered window classes.
 * PumpWindowMessage polls SDL only while the message queue is empty; Translate turns events into
 * queue entries, which leave one at a time through SendWindowMessage to the procedure of the
 * window's class. The set of live handles is the shared guard: a handle passed in is looked up
 * there before it is read. Behind a window stands either an SDL window or a foreign host, and
 * calls branch on which. A class must be registered before windows of it are made.
 */
#include "Platform/Window/PlatformWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <unordered_set>

// Allocated by CreatePlatformWindow and deleted, together with its SDL window, by
// DestroyPlatformWindow. The host is borrowed: it is not deleted here and must stay valid while
// the window is used.
struct PlatformWindow
{
    SDL_Window* sdl = nullptr;
    std::string className;
    bool framed = false;
    // Kept here as well as by the system: drivers without a window manager
    // never minimise.
    bool minimized = false;
    // Set for a window drawn by a host program's toolkit; sdl is null then.
    ForeignWindowHost* host = nullptr;
};

namespace
{
// A null window is allowed, as in the quit message; the handle is checked on delivery, not here.
struct Posted
{
    WindowHandle window;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

std::map<std::string, WindowProc>& Classes()
{
    static std::map<std::string, WindowProc> classes;
    return classes;
}

std::unordered_set<WindowHandle>& Windows()
{
    static std::unordered_set<WindowHandle> windows;
    return windows;
}

// Translated events and posted messages share this one queue, so they are delivered in the order
// they entered it.
std::deque<Posted>& Queue()
{
    static std::deque<Posted> queue;
    return queue;
}

std::map<std::string, ForeignWindowHost*>& Hosts()
{
    static std::map<std::string, ForeignWindowHost*> hosts;
    return hosts;
}

WindowHandle g_foreground = nullptr;
int g_cursorCount = 0;

bool g_videoStarted = false;
// A failed start is remembered, so StartVideo does not try again in this process.
bool g_videoFailed = false;

// True when SDL, unable to open the display the desktop names (DISPLAY,
// WAYLAND_DISPLAY), went on with a driver of its own that shows nothing
// although no driver was asked for: its windows would stand off screen,
// never seen and never given the keyboard.
bool FellBackOffScreen()
{
    // SDL_GetHint also reads the environment variable of the same name, so a driver chosen either
    // way counts as asked for.
    char const* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked && *asked)
        return false;
    char const* x11 = std::getenv("DISPLAY");
    char const* wayland = std::getenv("WAYLAND_DISPLAY");
    // With no display named at all, an off-screen driver is accepted and not treated as a failure.
    if (!(x11 && *x11) && !(wayland && *wayland))
        return false;
    char const* driver = SDL_GetCurrentVideoDriver();
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool StartVideo()
{
    if (g_videoStarted)
        return true;
    if (g_videoFailed)
        return false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        g_videoFailed = true;
        return false;
    }
    // Checked after the start because SDL has a current driver to name only then.
    if (FellBackOffScreen())
    {
        char const* x11 = std::getenv("DISPLAY");
        std::fprintf(stderr, "ERROR: the display %s could not be opened\n",
                     x11 && *x11 ? x11 : std::getenv("WAYLAND_DISPLAY"));
        std::fflush(stderr);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_videoFailed = true;
        return false;
    }
    // Keep the OpenGL library loaded for the life of the process. Otherwise
    // the driver is unloaded with the last window and loaded again with the
    // next one, which is slow and loses the driver's own bookkeeping.
    SDL_GL_LoadLibrary(nullptr);
    g_videoStarted = true;
    return true;
}

// Packs x into the low and y into the high 16 bits. The cast to 16 bits keeps the sign bits of a
// negative x out of y: (-5, 10) gives 0x000AFFFB. A reader must take each half as a signed 16-bit
// value to get -5 back.
std::intptr_t PackPoint(int x, int y)
{
    return std::intptr_t(std::uint32_t(std::uint16_t(x)) | (std::uint32_t(std::uint16_t(y)) << 16));
}

// Finds our handle through the pointer CreatePlatformWindow stored under "gh". An event for a
// window already destroyed gives null, and Post then drops it.
WindowHandle WindowOfEvent(std::uint32_t windowId)
{
    SDL_Window* sdl = SDL_GetWindowFromID(windowId);
    return sdl ? static_cast<WindowHandle>(SDL_GetWindowData(sdl, "gh")) : nullptr;
}

void Post(WindowHandle w, std::uint32_t m, std::uintptr_t wp = 0, std::intptr_t lp = 0)
{
    if (w)
        Queue().push_back({w, m, wp, lp});
}

// Turns one system event into our messages (queued).
void Translate(SDL_Event const& e, bool* quit)
{
    switch (e.type)
    {
    // A system quit is reported through the flag and not queued, so Translate adds no message for
    // it.
    case SDL_QUIT:
        if (quit)
            *quit = true;
        break;
    case SDL_WINDOWEVENT:
    {
        WindowHandle w = WindowOfEvent(e.window.windowID);
        switch (e.window.event)
        {
        case SDL_WINDOWEVENT_CLOSE: Post(w, WindowMessageClose); break;
        case SDL_WINDOWEVENT_SHOWN: Post(w, WindowMessageShow, 1); break;
        case SDL_WINDOWEVENT_HIDDEN: Post(w, WindowMessageShow, 0); break;
        case SDL_WINDOWEVENT_EXPOSED: Post(w, WindowMessagePaint); break;
        case SDL_WINDOWEVENT_MOVED: Post(w, WindowMessageMove, 0, PackPoint(e.window.data1, e.window.data2)); break;
        // SDL sends this for size changes made by the user and by SDL_SetWindowSize alike, so both
        // reach the procedure.
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            Post(w, WindowMessageSize, 0, PackPoint(e.window.data1, e.window.data2));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            if (w)
                w->minimized = true;
            Post(w, WindowMessageSize, 1, 0);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            if (w)
                w->minimized = false;
            break;
        case SDL_WINDOWEVENT_MAXIMIZED: Post(w, WindowMessageSize, 2, 0); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            if (w)
                g_foreground = w;
            Post(w, WindowMessageActivateApp, 1);
            Post(w, WindowMessageActivate, 1);
            Post(w, WindowMessageSetFocus);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Cleared only if it is still this window: when focus moves between two of ours, the
            // other's gain may already have been recorded.
            if (w && g_foreground == w)
                g_foreground = nullptr;
            Post(w, WindowMessageKillFocus);
            Post(w, WindowMessageActivate, 0);
            Post(w, WindowMessageActivateApp, 0);
            break;
        default: break;
        }
        break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    {
        // wParam carries the SDL scan code; the input layer maps it.
        std::intptr_t lp = std::intptr_t(std::uint32_t(e.key.keysym.scancode & 0xFF) << 16);
        if (e.key.repeat)
            lp |= std::intptr_t(1) << 30;
        Post(WindowOfEvent(e.key.windowID), e.type == SDL_KEYDOWN ? WindowMessageKeyDown : WindowMessageKeyUp,
             std::uintptr_t(e.key.keysym.scancode), lp);
        break;
    }
    case SDL_TEXTINPUT:
    {
        // One message per character, decoded from UTF-8.
        WindowHandle w = WindowOfEvent(e.text.windowID);
        // Read as unsigned, since bytes from 0x80 up would compare as negative in a signed char
        // and miss the tests below.
        unsigned char const* p = reinterpret_cast<unsigned char const*>(e.text.text);
        while (*p)
        {
            std::uint32_t c = *p++;
            // The lead byte tells how many continuation bytes follow. For the bytes C3 A9, extra
            // is 1, the mask leaves 3, and 3 << 6 | 0x29 gives 0xE9.
            int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
            c &= extra == 3 ? 0x07 : extra == 2 ? 0x0F : extra == 1 ? 0x1F : 0x7F;
            // The terminating zero is not a continuation byte, so a sequence cut short ends the
            // loop before the end of the text is passed.
            for (int i = 0; i < extra && (*p & 0xC0) == 0x80; ++i)
                c = (c << 6) | (*p++ & 0x3F);
            Post(w, WindowMessageChar, c);
        }
        break;
    }
    case SDL_MOUSEMOTION:
        Post(WindowOfEvent(e.motion.windowID), WindowMessageMouseMove, 0, PackPoint(e.motion.x, e.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        bool down = e.type == SDL_MOUSEBUTTONDOWN;
        // Stays 0 for buttons other than these three, and then nothing is posted.
        std::uint32_t m = 0;
        switch (e.button.button)
        {
        case SDL_BUTTON_LEFT: m = down ? WindowMessageLeftButtonDown : WindowMessageLeftButtonUp; break;
        case SDL_BUTTON_RIGHT: m = down ? WindowMessageRightButtonDown : WindowMessageRightButtonUp; break;
        case SDL_BUTTON_MIDDLE: m = down ? WindowMessageMiddleButtonDown : WindowMessageMiddleButtonUp; break;
        default: break;
        }
        if (m)
            Post(WindowOfEvent(e.button.windowID), m, 0, PackPoint(e.button.x, e.button.y));
        break;
    }
    case SDL_MOUSEWHEEL:
    {
        // The delta is a signed 16-bit word: a burst of notches beyond it
        // is cut to the most it can hold rather than wrapping round.
        const int notches = e.wheel.y > 273 ? 273 : e.wheel.y < -273 ? -273 : e.wheel.y;
        // 273 notches make 32760, the last multiple of 120 that fits the word; 274 would make
        // 32880. A flipped wheel has its sign turned back.
        const int delta = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -notches * 120 : notches * 120;
        // One notch down is -120, which is 0xFF88 as a 16-bit word and 0xFF880000 in wParam.
        Post(WindowOfEvent(e.wheel.windowID), WindowMessageMouseWheel,
             std::uintptr_t(std::uint32_t(std::uint16_t(std::int16_t(delta))) << 16), 0);
        break;
    }
    default: break;
    }
}
} // namespace

std::int32_t DefaultWindowProc(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

bool RegisterWindowClass(char const* className, WindowProc proc)
{
    if (!className || !*className || !proc)
        return false;
    // emplace leaves an existing entry alone, so a second registration fails and the first
    // procedure stays.
    return Classes().emplace(className, proc).second;
}

bool UnregisterWindowClass(char const* className)
{
    if (!className)
        return false;
    auto it = Classes().find(className);
    if (it == Classes().end())
        return false;
    // Windows find their procedure by class name at each message, so removing a class in use would
    // leave them with DefaultWindowProc.
    for (WindowHandle w : Windows())
        if (w->className == className)
            return false;
    Classes().erase(it);
    return true;
}

bool WindowSystemAvailable() { return StartVideo(); }

WindowHandle CreatePlatformWindow(char const* className, char const* title, int x, int y, int width, int height,
                                  bool framed)
{
    if (!className || !Classes().count(className))
        return nullptr;
    // Looked up before StartVideo, so a hosted window can be made where SDL has no display.
    auto hosted = Hosts().find(className);
    if (hosted != Hosts().end())
    {
        auto* w = new PlatformWindow{nullptr, className, framed, false, hosted->second};
        Windows().insert(w);
        // The handle must be in the set by now, because SendWindowMessage ignores handles it does
        // not find there. The procedure's result is not looked at.
        SendWindowMessage(w, WindowMessageCreate, 0, 0);
        return w;
    }
    if (!StartVideo())
        return nullptr;
    // Every window can carry an OpenGL context: the render devices draw into
    // the window they are given.
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL | (framed ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_BORDERLESS);
    // A width or height of zero or less becomes 1.
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", x, y, width > 0 ? width : 1, height > 0 ? height : 1, flags);
    if (!sdl)
        return nullptr;
    auto* w = new PlatformWindow{sdl, className, framed};
    // Ties the SDL window to the handle; without it WindowOfEvent would find nothing and the
    // window's events would be dropped.
    SDL_SetWindowData(sdl, "gh", w);
    Windows().insert(w);
    SendWindowMessage(w, WindowMessageCreate, 0, 0);
    return w;
}

// Compares the pointer value and never reads through it, so it can be asked about a handle already
// deleted.
bool IsPlatformWindow(WindowHandle window) { return window && Windows().count(window); }

void DestroyPlatformWindow(WindowHandle window)
{
    if (!IsPlatformWindow(window))
        return;
    // Sent while the handle is still in the set, so the procedure gets the message and can still
    // use the window.
    SendWindowMessage(window, WindowMessageDestroy, 0, 0);
    Windows().erase(window);
    if (g_foreground == window)
        g_foreground = nullptr;
    // Messages still queued for it are dropped.
    auto& q = Queue();
    // A later window may be allocated at the same address and would otherwise receive these
    // messages. erase returns the next valid position, so the iterator advances only when nothing
    // is removed.
    for (auto it = q.begin(); it != q.end();)
        it = it->window == window ? q.erase(it) : it + 1;
    if (window->sdl)
        SDL_DestroyWindow(window->sdl);
    delete window;
}

// Does nothing for a hosted window, whose visibility is the host's to decide.
void ShowPlatformWindow(WindowHandle window, bool show)
{
    if (!IsPlatformWindow(window) || window->host)
        return;
    if (show)
        SDL_ShowWindow(window->sdl);
    else
        SDL_HideWindow(window->sdl);
}

bool IsPlatformWindowShown(WindowHandle window)
{
    if (IsPlatformWindow(window) && window->host)
        return window->host->IsHostShown();
    return IsPlatformWindow(window) && (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_SHOWN);
}

void FocusPlatformWindow(WindowHandle window)
{
    if (!IsPlatformWindow(window))
        return;
    if (window->host)
        window->host->FocusHost();
    else
    {
        SDL_RaiseWindow(window->sdl);
        SDL_SetWindowInputFocus(window->sdl);
    }
    // Recorded at once, without waiting for SDL's focus event.
    g_foreground = window;
}

WindowHandle GetForegroundPlatformWindow() { return IsPlatformWindow(g_foreground) ? g_foreground : nullptr; }

bool SetForegroundPlatformWindow(WindowHandle window)
{
    // Only our record is cleared; SDL is not asked to move the focus.
    if (!window)
    {
        g_foreground = nullptr;
        return true;
    }
    if (!IsPlatformWindow(window))
        return false;
    // Only recorded: the host reports its foreground through this call, so it is not asked for the
    // focus in return, as FocusPlatformWindow does.
    if (window->host)
    {
        g_foreground = window;
        return true;
    }
    SDL_RaiseWindow(window->sdl);
    SDL_SetWindowInputFocus(window->sdl);
    // Video drivers without a window manager (offscreen) send no focus
    // events, so the request itself decides.
    g_foreground = window;
    return true;
}

bool IsPlatformWindowMinimized(WindowHandle window)
{
    if (IsPlatformWindow(window) && window->host)
        return window->host->IsHostMinimized();
    return IsPlatformWindow(window) && (window->minimized || (SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_MINIMIZED));
}

void MinimizePlatformWindow(WindowHandle window)
{
    if (!IsPlatformWindow(window) || window->host)
        return;
    SDL_MinimizeWindow(window->sdl);
    window->minimized = true;
    // The foreground is given up here as well, since a focus-lost event may not come.
    // RestorePlatformWindow does not give it back.
    if (g_foreground == window)
        g_foreground = nullptr;
}

void RestorePlatformWindow(WindowHandle window)
{
    if (!IsPlatformWindow(window) || window->host)
        return;
    SDL_RestoreWindow(window->sdl);
    window->minimized = false;
}

// Two hides take the count to -2, so one show leaves the pointer hidden at -1 and a second brings
// it back at 0. Before the video system has started only the count changes.
int ShowPlatformCursor(bool show)
{
    g_cursorCount += show ? 1 : -1;
    if (g_videoStarted)
        SDL_ShowCursor(g_cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return g_cursorCount;
}

void SetPlatformWindowPosition(WindowHandle window, int x, int y)
{
    if (IsPlatformWindow(window) && !window->host)
        SDL_SetWindowPosition(window->sdl, x, y);
}

void GetPlatformWindowPosition(WindowHandle window, int& x, int& y)
{
    // Set first, so an unknown or hosted window reports 0, 0.
    x = y = 0;
    if (IsPlatformWindow(window) && !window->host)
        SDL_GetWindowPosition(window->sdl, &x, &y);
}

void SetPlatformWindowSize(WindowHandle window, int width, int height)
{
    if (!IsPlatformWindow(window) || window->host)
        return;
    // SDL sizes the client area; the frame (when the system draws one) is
    // taken off so that the outer size is what was asked.
    int top = 0, left = 0, bottom = 0, right = 0;
    // When SDL cannot tell the borders they count as zero, and the size asked for goes to the
    // client area.
    if (SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    // With borders of 1 left, 1 right, 30 top and 1 bottom, 800 x 600 gives a client area of 798 x
    // 569.
    int w = width - left - right;
    int h = height - top - bottom;
    SDL_SetWindowSize(window->sdl, w > 0 ? w : 1, h > 0 ? h : 1);
}

void GetPlatformWindowClientSize(WindowHandle window, int& width, int& height)
{
    width = height = 0;
    if (IsPlatformWindow(window) && window->host)
        window->host->GetHostClientSize(width, height);
    else if (IsPlatformWindow(window))
        SDL_GetWindowSize(window->sdl, &width, &height);
}

// The reverse of the sum in SetPlatformWindowSize: with those same borders 798 x 569 becomes 800 x
// 600. The sizes stay as passed in when the borders are unknown or the window is hosted.
void AdjustPlatformWindowSize(WindowHandle window, int& width, int& height)
{
    if (!IsPlatformWindow(window) || window->host)
        return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) != 0)
        return;
    width += left + right;
    height += top + bottom;
}

bool IsPlatformWindowFramed(WindowHandle window) { return IsPlatformWindow(window) && window->framed; }

void SetPlatformWindowTitle(WindowHandle window, char const* title)
{
    if (IsPlatformWindow(window) && !window->host)
        SDL_SetWindowTitle(window->sdl, title ? title : "");
}

void* GetNativeWindow(WindowHandle window) { return IsPlatformWindow(window) ? window->sdl : nullptr; }

bool PlatformWindowHasKeyboard(WindowHandle window)
{
    // The test of sdl matters: SDL returns null when no window has the keyboard, which would equal
    // the null of a hosted window.
    return IsPlatformWindow(window) && window->sdl && SDL_GetKeyboardFocus() == window->sdl;
}

unsigned long PlatformWindowSystemId(WindowHandle window)
{
    if (!IsPlatformWindow(window) || !window->sdl)
        return 0;
    SDL_SysWMinfo info;
    // SDL reads the version from the structure to know its layout, so it must be filled in before
    // the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window->sdl, &info))
        return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11)
        return static_cast<unsigned long>(info.info.x11.window);
#endif
    return 0;
}

WindowHandle FindWindowByNative(void* nativeWindow)
{
    // Hosted windows have a null sdl, so a null argument would match one of them.
    if (!nativeWindow)
        return nullptr;
    for (WindowHandle w : Windows())
        if (w->sdl == nativeWindow)
            return w;
    return nullptr;
}

std::int32_t SendWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                               std::intptr_t lParam)
{
    if (!IsPlatformWindow(window))
        return 0;
    auto it = Classes().find(window->className);
    if (it == Classes().end())
        return DefaultWindowProc(window, message, wParam, lParam);
    return it->second(window, message, wParam, lParam);
}

void PostWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // The handle is not checked here; if it is no longer a window on delivery, SendWindowMessage
    // returns 0 without calling a procedure.
    Queue().push_back({window, message, wParam, lParam});
}

// Joins the end of the queue, so messages posted earlier are delivered before the quit.
void PostQuitMessage() { Queue().push_back({nullptr, WindowMessageQuit, 0, 0}); }

bool PumpWindowMessage(bool* quit)
{
    if (Queue().empty() && g_videoStarted)
    {
        SDL_Event e;
        // One event can give several messages, as a focus gain gives three, or none at all, so
        // polling goes on until something is queued or SDL has no more.
        while (Queue().empty() && SDL_PollEvent(&e))
        {
            bool sawQuit = false;
            Translate(e, &sawQuit);
            if (sawQuit)
            {
                if (quit)
                    *quit = true;
                return true;
            }
        }
    }
    if (Queue().empty())
        return false;
    // Copied and removed before the dispatch, because the procedure may post, pump or destroy
    // windows and so change the queue.
    Posted p = Queue().front();
    Queue().pop_front();
    if (p.message == WindowMessageQuit)
    {
        if (quit)
            *quit = true;
        return true;
    }
    SendWindowMessage(p.window, p.message, p.wParam, p.lParam);
    return true;
}

// The limit keeps a procedure that posts a new message for each one it gets from holding the loop.
// The quit message is included in the count.
int PumpPendingWindowMessages(bool* quit, int max)
{
    bool sawQuit = false;
    int taken = 0;
    while (taken < max && !sawQuit && PumpWindowMessage(&sawQuit))
        ++taken;
    // The flag is only ever set, never cleared, so the caller starts it at false.
    if (sawQuit && quit)
        *quit = true;
    return taken;
}

void SetForeignWindowHost(char const* className, ForeignWindowHost* host)
{
    if (!className)
        return;
    if (host)
        Hosts()[className] = host;
    else
        Hosts().erase(className);
}

ForeignWindowHost* GetForeignWindowHost(WindowHandle window)
{
    return IsPlatformWindow(window) ? window->host : nullptr;
}

// With several hosts set, this is the one whose class name sorts first.
ForeignWindowHost* AnyForeignWindowHost() { return Hosts().empty() ? nullptr : Hosts().begin()->second; }
