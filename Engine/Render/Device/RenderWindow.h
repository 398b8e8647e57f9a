#pragma once

#include <cstdint>

#include "Core/System/Window.h"

// The graphics device's own window, used in windowed and full-screen mode
// alike (class "GHRender3D", title "GrimholdGame FullScreen"). On top of the
// engine's Window it tracks whether the window is usable (window state 0
// hidden, minimised or being moved or sized; 1 usable; 2 closed), swallows
// the system actions that would disturb a running game (moving, sizing,
// maximising, the system menu key, the screen saver, monitor power-off) and
// turns a close request into the engine's close flag without destroying the
// window or posting a quit message.
class RenderWindow : public Window
{
public:
    // Message ids beyond those the window layer names; the numbering is the
    // window layer's (Windows') own.
    enum : std::uint32_t
    {
        MessageContextMenu = 123,
        MessageHitTest = 132,
        MessageEnterSizeMove = 561,
        MessageExitSizeMove = 562,
    };

    // System commands that are swallowed, compared exactly.
    enum : std::uintptr_t
    {
        CommandSize = 0xF000,
        CommandMove = 0xF010,
        CommandMaximize = 0xF030,
        CommandKeyMenu = 0xF100,
        CommandScreenSave = 0xF140,
        CommandMonitorPower = 0xF170,
    };

    RenderWindow() = default;
    RenderWindow(RenderWindow const&) = default;
    RenderWindow& operator=(RenderWindow const&) = default;

    std::int32_t HandleMessages(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;

    // The flag of the last WM_ACTIVATEAPP message; 0 until one came.
    int32_t ApplicationActive = 0;
};

// The window of the second render device: every message first goes to the
// render device (which manages its swap chain on activation and size
// changes), then is handled as by RenderWindow.
class RenderWindowDX10 : public RenderWindow
{
public:
    RenderWindowDX10() = default;
    RenderWindowDX10(RenderWindowDX10 const&) = default;
    RenderWindowDX10& operator=(RenderWindowDX10 const&) = default;
    ~RenderWindowDX10() override = default;

    std::int32_t HandleMessages(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;
};
