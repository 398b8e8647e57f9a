/*
 * Takes one platform window through its life and keeps the handle and the state in step with it.
 * Initialize stores the instance and registers the class, Create needs that instance and stores
 * the handle, and Show, Hide and the sizing calls work on that handle. Destruction runs backwards:
 * the window goes first, then its class.
 */
#include "Core/System/Window.h"

#include <cstring>

Window::Window() : MessageHandler(nullptr) {}

Window::~Window()
{
    Destroy();
    if (instance)
    {
        UnregisterWindowClass(className);
        instance = nullptr;
    }
}

Window::Window(Window const& other)
    : MessageHandler(other), instance(other.instance), state(other.state), resources(other.resources)
{
    std::memcpy(className, other.className, sizeof(className));
    // MessageHandler's constructor did not run for the copy: it stays off the
    // list, as a copy should.
}

Window& Window::operator=(Window const& other)
{
    MessageHandler::operator=(other);
    instance = other.instance;
    state = other.state;
    resources = other.resources;
    std::memcpy(className, other.className, sizeof(className));
    return *this;
}

int Window::Initialize(void* inst, Resources const& res, char const* name)
{
    if (!inst)
        return 0;
    instance = inst;
    resources = res;
    // strncpy adds no terminator to a name that fills its limit; the cleared last byte provides
    // it.
    std::memset(className, 0, sizeof(className));
    if (name)
        std::strncpy(className, name, sizeof(className) - 1);
    return RegisterWindowClass(className, &MessageHandler::GWindowProc) ? 1 : 0;
}

int Window::Create(char const* title, int x, int y, int width, int height, int framed)
{
    if (!instance)
        return 0;
    WindowHandle made = CreatePlatformWindow(className, title, x, y, width, height, framed != 0);
    if (!made)
        return 0;
    handle = made;
    return 1;
}

void Window::Show()
{
    if (!handle)
        return;
    // Set before the platform calls, so code they run already sees IsActive return 1.
    state = StateShown;
    ShowPlatformWindow(handle, true);
    FocusPlatformWindow(handle);
}

void Window::Hide()
{
    if (!handle)
        return;
    ShowPlatformWindow(handle, false);
    state = StateHidden;
}

void Window::SetPosition(int x, int y)
{
    if (handle)
        SetPlatformWindowPosition(handle, x, y);
}

void Window::SetSize(int width, int height)
{
    if (handle)
        SetPlatformWindowSize(handle, width, height);
}

void Window::AdjustSize(int width, int height)
{
    if (!handle)
        return;
    AdjustPlatformWindowSize(handle, width, height);
    SetPlatformWindowSize(handle, width, height);
}

void Window::GetSizes(int& width, int& height) const { GetPlatformWindowClientSize(handle, width, height); }

void Window::Destroy()
{
    if (!handle || state == StateDestroyed)
        return;
    // Hide needs the handle, so it has to run before the handle is cleared.
    Hide();
    WindowHandle old = handle;
    // Cleared before the platform call, so a Destroy reached from within it returns at once.
    handle = nullptr;
    DestroyPlatformWindow(old);
    // Must follow Hide, which writes StateHidden.
    state = StateDestroyed;
}
