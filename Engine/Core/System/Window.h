#pragma once

#include "Core/System/MessageHandler.h"

// A plain top-level window on the message-handler chain. It goes:
// constructed (state 0, no window) -> initialised (class registered) ->
// created (window exists, hidden) -> shown (1) / hidden (0) -> destroyed
// (2, handle null). Operations on a window that does not exist do nothing.
class Window : public MessageHandler
{
public:
    // What the window class is registered with. The icons, the cursor and
    // the menu name are kept for the callers that pass them; the system
    // window layer draws neither icons nor menus.
    struct Resources
    {
        void* icon = nullptr;
        void* smallIcon = nullptr;
        int unused = 0;
        void* cursor = nullptr;
        char const* menuName = nullptr;
    };

    enum : int
    {
        StateHidden = 0,
        StateShown = 1,
        StateDestroyed = 2,
    };

    Window();
    ~Window() override;
    Window(Window const& other);
    Window& operator=(Window const& other);

    // 0 when instance is null; else registers the class (at most 63
    // characters of the name are kept) and returns 1 when that succeeds.
    int Initialize(void* instance, Resources const& resources, char const* className);
    // 0 when not initialised; 1 when a window of the class was made
    // (hidden), with a frame when framed is nonzero.
    int Create(char const* title, int x, int y, int width, int height, int framed);
    void Show();
    void Hide();
    void SetPosition(int x, int y);
    void SetSize(int width, int height);
    // Resizes so that the client area is width x height.
    void AdjustSize(int width, int height);
    void GetSizes(int& width, int& height) const;
    int IsActive() const { return state == StateShown ? 1 : 0; }
    void Destroy();

    std::int32_t HandleMessages(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }

    void* GetInstanceHandle() const { return instance; }
    int GetState() const { return state; }
    char const* GetClassName() const { return className; }

protected:
    void* instance = nullptr;
    int state = StateHidden;
    char className[64] = {};
    Resources resources;
};
