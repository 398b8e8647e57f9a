/*
 * Turns window messages into a window state and an activation flag. The result is 1 for the
 * messages dealt with here and 0 for the rest. The DX10 window shows a message to the render
 * device first and then takes the base path, so the device sees it while the state is still the
 * old one.
 */
#include "Render/Device/RenderWindow.h"

#include "System/VyxSystem.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"

std::int32_t RenderWindow::HandleMessages(WindowHandle, std::uint32_t message, std::uintptr_t wParam, std::intptr_t)
{
    switch (message)
    {
    case WindowMessageDestroy:
    case WindowMessageClose:
        // Only the engine's loop ends the program: the window stays.
        if (GEngine)
            GEngine->Close();
        state = StateDestroyed;
        return 1;
    case WindowMessageSize:
        // wParam tells the kind of size change: 0 restored and 2 maximised count as shown, 1
        // minimised and 4 covered by another maximised window as hidden. Another value leaves the
        // state alone.
        if (wParam == 0 || wParam == 2)
            state = StateShown;
        else if (wParam == 1 || wParam == 4)
            state = StateHidden;
        return 1;
    case WindowMessageActivateApp:
        ApplicationActive = static_cast<int32_t>(wParam);
        return 0;
    case MessageContextMenu:
        return 1;
    case MessageHitTest:
        // The whole window counts as client area.
        return 1;
    case WindowMessageSysCommand:
        switch (wParam)
        {
        case CommandSize:
        case CommandMove:
        case CommandMaximize:
        case CommandKeyMenu:
        case CommandScreenSave:
        case CommandMonitorPower:
            return 1;
        default:
            return 0;
        }
    case MessageEnterSizeMove:
        state = StateHidden;
        return 1;
    case MessageExitSizeMove:
        state = StateShown;
        return 1;
    default:
        return 0;
    }
}

std::int32_t RenderWindowDX10::HandleMessages(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                              std::intptr_t lParam)
{
    // A message can arrive before the engine, its graphics side or the device exists, so the whole
    // chain is checked.
    if (GEngine && GEngine->graphics && GEngine->graphics->device)
        GEngine->graphics->device->HandleWindowMessage(this, window, message, wParam, lParam);
    return RenderWindow::HandleMessages(window, message, wParam, lParam);
}
