#pragma once

// The host of the engine's render window in the editor: it stands for the
// active engine view, so the one render window (and its GL context) draws
// into whichever view is active. All views are canvases of the same pixel
// format, so the context can be made current on any of them.

#include "Platform/Window/PlatformWindow.h"

class CEngineViewHost : public ForeignWindowHost
{
public:
    // The view that the engine draws into from the next frame on.
    void SetActive(ForeignWindowHost* view) { active = view; }
    ForeignWindowHost* Active() const { return active; }
    // A view that goes: nothing is active any more when it was.
    void Forget(ForeignWindowHost* view)
    {
        if (active == view)
            active = nullptr;
    }

    void GetHostClientSize(int& width, int& height) override
    {
        width = height = 0;
        if (active)
            active->GetHostClientSize(width, height);
    }
    bool IsHostShown() override { return active && active->IsHostShown(); }
    bool IsHostMinimized() override { return active && active->IsHostMinimized(); }
    void FocusHost() override
    {
        if (active)
            active->FocusHost();
    }
    void* CreateGLContext(bool core) override { return active ? active->CreateGLContext(core) : nullptr; }
    bool MakeGLContextCurrent(void* context) override { return active && active->MakeGLContextCurrent(context); }
    void DestroyGLContext(void* context) override
    {
        if (active)
            active->DestroyGLContext(context);
    }
    void SwapGL() override
    {
        if (active)
            active->SwapGL();
    }
    void* GetGLProcAddress(char const* name) override { return active ? active->GetGLProcAddress(name) : nullptr; }

private:
    ForeignWindowHost* active = nullptr;
};

inline CEngineViewHost& EngineViewHost()
{
    static CEngineViewHost host;
    return host;
}
