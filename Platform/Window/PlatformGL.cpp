/*
 * Provides OpenGL contexts, buffer swaps, display modes and gamma ramps over SDL, with a second
 * route for windows that belong to a foreign host. For those, context calls, swapping and the
 * drawable size go to the host, and SDL serves the other windows. A caller creates a context on a
 * window, makes it current when needed, draws, swaps the window and destroys the context before
 * the window. The last gamma ramp set is shared by the whole process, not kept per window.
 */
#include "Platform/Window/PlatformGL.h"

#include <SDL.h>

#include <cstring>

// Holds one of two kinds: an SDL context with host null, or a host's context in hosted with
// context null. host is the test between them and is not owned, so it must outlive this object.
struct PlatformGLContext
{
    WindowHandle window;
    SDL_GLContext context;
    // A context on a host's surface (PlatformWindow.h): made, made current
    // and released by the host.
    ForeignWindowHost* host = nullptr;
    void* hosted = nullptr;
};

namespace
{
SDL_Window* Native(WindowHandle window)
{
    // A null handle, or one that IsPlatformWindow rejects, gives null, which callers treat as
    // failure instead of passing it to SDL.
    return window && IsPlatformWindow(window) ? static_cast<SDL_Window*>(GetNativeWindow(window)) : nullptr;
}

// The last ramp set, and whether one was.
struct GammaState
{
    bool set = false;
    uint16_t ramp[3][256];
};

GammaState& Gamma()
{
    static GammaState state;
    return state;
}
} // namespace

GLContextHandle CreatePlatformGLContext(WindowHandle window, GLProfile profile, char const** error)
{
    if (ForeignWindowHost* host = GetForeignWindowHost(window))
    {
        void* hosted = host->CreateGLContext(profile == GLProfile::Core);
        if (!hosted)
        {
            if (error)
                *error = "the host window gives no 4.5 context of that profile";
            return nullptr;
        }
        return new PlatformGLContext{window, nullptr, host, hosted};
    }
    SDL_Window* sdl = Native(window);
    if (!sdl)
    {
        if (error)
            *error = "not a window";
        return nullptr;
    }
    // SDL keeps these attributes globally and reads them when the context is created, so they are
    // reset first to drop values left by an earlier caller.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, profile == GLProfile::Core ? SDL_GL_CONTEXT_PROFILE_CORE
                                                                                : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GLContext context = SDL_GL_CreateContext(sdl);
    if (!context)
    {
        // Points into SDL's own error buffer, which a later SDL error may overwrite; copy the text
        // to keep it.
        if (error)
            *error = SDL_GetError();
        return nullptr;
    }
    return new PlatformGLContext{window, context};
}

bool MakePlatformGLContextCurrent(GLContextHandle context)
{
    if (!context)
        return false;
    // The window test runs first, so the host is not called for a handle that no longer names a
    // window.
    if (context->host)
        return IsPlatformWindow(context->window) && context->host->MakeGLContextCurrent(context->hosted);
    SDL_Window* sdl = Native(context->window);
    return sdl && SDL_GL_MakeCurrent(sdl, context->context) == 0;
}

WindowHandle GetPlatformGLContextWindow(GLContextHandle context)
{
    return context ? context->window : nullptr;
}

void DestroyPlatformGLContext(GLContextHandle context)
{
    if (!context)
        return;
    if (context->host)
    {
        context->host->DestroyGLContext(context->hosted);
        delete context;
        return;
    }
    // SDL tracks the current context per thread: this detaches it only if it is current on the
    // calling thread, and must come before the delete.
    if (SDL_GL_GetCurrentContext() == context->context)
        SDL_GL_MakeCurrent(Native(context->window), nullptr);
    SDL_GL_DeleteContext(context->context);
    delete context;
}

void SwapPlatformGLWindow(WindowHandle window)
{
    if (ForeignWindowHost* host = GetForeignWindowHost(window))
        host->SwapGL();
    else if (SDL_Window* sdl = Native(window))
        SDL_GL_SwapWindow(sdl);
}

bool SetPlatformGLSwapInterval(int interval)
{
    // Acts on the context SDL has current on the calling thread, and fails when there is none.
    return SDL_GL_SetSwapInterval(interval) == 0;
}

void GetPlatformGLDrawableSize(WindowHandle window, int& width, int& height)
{
    width = height = 0;
    if (ForeignWindowHost* host = GetForeignWindowHost(window))
        host->GetHostClientSize(width, height);
    else if (SDL_Window* sdl = Native(window))
        SDL_GL_GetDrawableSize(sdl, &width, &height);
}

void* GetPlatformGLProcAddress(char const* name)
{
    if (!name)
        return nullptr;
    // Without a system window SDL's video side may be closed: a host's
    // GL library answers then.
    if (ForeignWindowHost* host = AnyForeignWindowHost(); host && !SDL_WasInit(SDL_INIT_VIDEO))
        return host->GetGLProcAddress(name);
    return SDL_GL_GetProcAddress(name);
}

int GetPlatformDisplayModes(PlatformDisplayMode* modes, int max)
{
    if (!modes || max <= 0 || !WindowSystemAvailable())
        return 0;
    const int n = SDL_GetNumDisplayModes(0);
    int written = 0;
    for (int i = 0; i < n && written < max; ++i)
    {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0)
            continue;
        // written moves apart from i so that an unreadable mode leaves no gap: if mode 0 fails,
        // mode 1 goes to slot 0.
        modes[written++] = PlatformDisplayMode{m.w, m.h, m.refresh_rate, int32_t(SDL_BITSPERPIXEL(m.format))};
    }
    return written;
}

bool GetPlatformDesktopMode(PlatformDisplayMode& mode)
{
    if (!WindowSystemAvailable())
        return false;
    SDL_DisplayMode m;
    if (SDL_GetDesktopDisplayMode(0, &m) != 0)
        return false;
    mode = PlatformDisplayMode{m.w, m.h, m.refresh_rate, int32_t(SDL_BITSPERPIXEL(m.format))};
    return true;
}

bool SetPlatformWindowFullscreen(WindowHandle window, bool fullscreen, int width, int height)
{
    SDL_Window* sdl = Native(window);
    if (!sdl)
        return false;
    if (!fullscreen)
        return SDL_SetWindowFullscreen(sdl, 0) == 0;
    // The zeroed refresh rate and format let SDL prefer the desktop's. SDL picks a mode at least
    // as large as asked and returns null when the display has none; the window then goes full
    // screen with the mode it already had.
    SDL_DisplayMode want{};
    want.w = width;
    want.h = height;
    SDL_DisplayMode closest;
    if (SDL_GetClosestDisplayMode(0, &want, &closest))
    {
        SDL_SetWindowDisplayMode(sdl, &closest);
        // A hidden window keeps the size it was last given when it goes
        // full screen (shown later it would cover only that much of a
        // display that cannot switch modes): it takes the mode's size first.
        SDL_SetWindowSize(sdl, closest.w, closest.h);
    }
    return SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN) == 0;
}

bool IsPlatformWindowFullscreen(WindowHandle window)
{
    SDL_Window* sdl = Native(window);
    return sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool SetPlatformGammaRamp(WindowHandle window, uint16_t const red[256], uint16_t const green[256],
                          uint16_t const blue[256])
{
    // Kept before the window is looked up, so the ramp can be read back even when this returns
    // false.
    GammaState& g = Gamma();
    std::memcpy(g.ramp[0], red, sizeof g.ramp[0]);
    std::memcpy(g.ramp[1], green, sizeof g.ramp[1]);
    std::memcpy(g.ramp[2], blue, sizeof g.ramp[2]);
    g.set = true;
    SDL_Window* sdl = Native(window);
    return sdl && SDL_SetWindowGammaRamp(sdl, red, green, blue) == 0;
}

void GetPlatformGammaRamp(WindowHandle window, uint16_t red[256], uint16_t green[256], uint16_t blue[256])
{
    // A stored ramp wins whichever window is given; the display is asked only while none has been
    // set.
    GammaState& g = Gamma();
    if (g.set)
    {
        std::memcpy(red, g.ramp[0], sizeof g.ramp[0]);
        std::memcpy(green, g.ramp[1], sizeof g.ramp[1]);
        std::memcpy(blue, g.ramp[2], sizeof g.ramp[2]);
        return;
    }
    SDL_Window* sdl = Native(window);
    if (sdl && SDL_GetWindowGammaRamp(sdl, red, green, blue) == 0)
        return;
    // Multiplying by 257 spreads 0 to 255 over the full 16 bits: 1 gives 257, 128 gives 32896 and
    // 255 gives 65535.
    for (int i = 0; i < 256; ++i)
        red[i] = green[i] = blue[i] = uint16_t(i * 257);
}

unsigned PlatformGLVendorId(char const* vendorName)
{
    if (!vendorName)
        return 0;
    if (std::strstr(vendorName, "NVIDIA"))
        return 0x10DE;
    // The search is case-sensitive, which matters here: "Intel Corporation" contains "ati" in
    // small letters and must fall through to the Intel test.
    if (std::strstr(vendorName, "ATI") || std::strstr(vendorName, "AMD"))
        return 0x1002;
    if (std::strstr(vendorName, "Intel"))
        return 0x8086;
    return 0;
}
