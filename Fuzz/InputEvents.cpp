// Streams of system events (keys, repeats, mouse motion, wheel, buttons,
// focus changes) through the window layer and the input system in both of
// its modes, frame by frame. After every frame: a key's status is 0 exactly
// when it is not in the active list, statuses are 0 to 3, at most 64
// events are queued. At the end every key and button is let go, and a few
// frames later nothing may be held: no release is lost.

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Core/System/MessageHandler.h"
#include "Input/DIInputSystem.h"
#include "Platform/Window/PlatformWindow.h"

namespace
{
void Require(bool ok, char const* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "input invariant broken: %s\n", what);
        std::abort();
    }
}

WindowHandle gWindow = nullptr;

struct FuzzInput : DIInputSystem
{
    FuzzInput() : DIInputSystem(nullptr) {}
    double clock = 1.0;
    WindowHandle TopmostWindow() const override { return gWindow; }
    double Now() const override { return clock; }
    using DIInputSystem::Reset;
};

bool Setup()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!WindowSystemAvailable())
        return false;
    RegisterWindowClass("FuzzInput", &MessageHandler::GWindowProc);
    gWindow = CreatePlatformWindow("FuzzInput", "fuzz", 0, 0, 64, 48, true);
    if (!gWindow)
        return false;
    ShowPlatformWindow(gWindow, true);
    SetForegroundPlatformWindow(gWindow);
    return true;
}

// System events carry ints: the stream's values are cut to their range.
int Clamp(int64_t v) { return int(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

Uint32 WindowId() { return SDL_GetWindowID(static_cast<SDL_Window*>(GetNativeWindow(gWindow))); }

void Push(SDL_Event& e) { SDL_PushEvent(&e); }

void Key(int scan, bool down, bool repeat)
{
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = WindowId();
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat;
    e.key.keysym.scancode = SDL_Scancode(scan);
    Push(e);
}

void MouseButton(int button, bool down)
{
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = WindowId();
    e.button.button = Uint8(button);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    Push(e);
}

void Focus(bool gained)
{
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = WindowId();
    e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
    Push(e);
}

void Frame(FuzzInput& in)
{
    while (PumpWindowMessage(nullptr))
    {
    }
    in.clock += 0.02;
    in.Tick();
    Require(in.GetEventQueSize() <= unsigned(InputSystem::MaxEventQueueSize), "at most 64 events");
    for (int k = 0; k < InputSystem::KeyCount; ++k)
    {
        const int status = in.KeyTable[k].status;
        Require(status >= 0 && status <= 3, "status 0 to 3");
        int found = 0;
        for (int i = 0; i < in.ActiveKeys.Size(); ++i)
            found += in.ActiveKeys[i] == k;
        Require(found == (status != 0 ? 1 : 0), "status 0 exactly when the key is not active");
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = Setup();
    if (!ready)
    {
        std::fprintf(stderr, "InputEvents: no offscreen video\n");
        std::abort();
    }
    FuzzInput in;
    in.SetWindow(gWindow);
    for (size_t i = 0; i + 4 <= size; i += 4)
    {
        const uint8_t kind = data[i] % 10, a = data[i + 1], b = data[i + 2], c = data[i + 3];
        const int scan = a | ((b & 1) << 8);
        switch (kind)
        {
        case 0: Key(scan, true, false); break;
        case 1: Key(scan, false, false); break;
        case 2: Key(scan, true, true); break;
        case 3:
        {
            SDL_Event e{};
            e.type = SDL_MOUSEMOTION;
            e.motion.windowID = WindowId();
            e.motion.xrel = Clamp(int64_t(int8_t(a)) * (int64_t(b) << (c & 15)));
            e.motion.yrel = Clamp(int64_t(int8_t(b)) * (int64_t(a) << (c >> 4)));
            Push(e);
            break;
        }
        case 4:
        {
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = WindowId();
            e.wheel.y = Clamp(int64_t(int8_t(a)) * (int64_t(b) << (c & 31)));
            Push(e);
            break;
        }
        case 5: MouseButton(1 + a % 5, true); break;
        case 6: MouseButton(1 + a % 5, false); break;
        case 7:
            for (int n = 0; n <= c % 4; ++n)
                Frame(in);
            break;
        case 8:
            if (a & 1)
                in.LockMouse(!in.IsMouseLocked());
            else
                in.SetUseDInput((b & 1) != 0);
            break;
        case 9:
            // The engine resets the input whenever its window's activity
            // changes.
            Focus((a & 1) != 0);
            Frame(in);
            if (a & 1)
                SetForegroundPlatformWindow(gWindow);
            in.Reset();
            break;
        }
    }
    Frame(in);

    // Let go of everything, with the window in front.
    Focus(true);
    SetForegroundPlatformWindow(gWindow);
    for (int scan = 0; scan < SDL_NUM_SCANCODES; ++scan)
        Key(scan, false, false);
    for (int button = 1; button <= 5; ++button)
        MouseButton(button, false);
    for (int n = 0; n < 16; ++n)
        Frame(in);
    if (in.GetActiveKeysQuantity() != 0)
    {
        std::fprintf(stderr, "held in %s mode:", in.InWindowMessageMode() ? "window-message" : "device");
        for (int i = 0; i < in.ActiveKeys.Size(); ++i)
            std::fprintf(stderr, " %d (status %d)", in.ActiveKeys[i], in.KeyTable[in.ActiveKeys[i]].status);
        std::fprintf(stderr, "\n");
    }
    Require(in.GetActiveKeysQuantity() == 0, "a key stayed down after its release");
    Require(in.MouseStatus == 0, "a mouse button stayed down");
    in.Release();
    while (PumpWindowMessage(nullptr))
    {
    }
    return 0;
}
