#pragma once

#include <cstdint>

#include "Platform/Window/PlatformWindow.h"

// OpenGL contexts on our windows, over SDL2, for the render devices.
//
// A context is made for one window with the 4.5 compatibility or the 4.5
// core profile and is current on the calling thread after creation. Each
// device keeps one context and uses it on the main thread only. Headless
// runs use SDL's offscreen video driver, which gives real contexts on
// Mesa's software rasteriser.
//
// The display side (modes, full screen, gamma) speaks of display 0, the
// display the windows open on.

struct PlatformGLContext;
using GLContextHandle = PlatformGLContext*;

enum class GLProfile
{
    Compatibility,
    Core,
};

// A 4.5 context of the profile on the window, made current; null when the
// window is not ours or the driver gives no such context (the reason goes
// to *error when given: SDL's text).
GLContextHandle CreatePlatformGLContext(WindowHandle window, GLProfile profile, char const** error = nullptr);
// Makes the context current on its window; false when it cannot be.
bool MakePlatformGLContextCurrent(GLContextHandle context);
// The window the context was made on (null after that window was destroyed
// with the context still alive is not possible: destroy contexts first).
WindowHandle GetPlatformGLContextWindow(GLContextHandle context);
// Releases the context (it stops being current). Null is ignored.
void DestroyPlatformGLContext(GLContextHandle context);

// Shows what was drawn into the window's default framebuffer.
void SwapPlatformGLWindow(WindowHandle window);
// 0 immediate, 1 wait for the retrace; false when the driver refuses.
bool SetPlatformGLSwapInterval(int interval);
// Size in pixels of the window's default framebuffer.
void GetPlatformGLDrawableSize(WindowHandle window, int& width, int& height);
// Address of a GL entry point by name, null when unknown.
void* GetPlatformGLProcAddress(char const* name);
// The PCI vendor id of the adapter by the vendor name the driver gives
// (GL_VENDOR); 0 when the name is unknown. GL gives no PCI ids of its own.
unsigned PlatformGLVendorId(char const* vendorName);

struct PlatformDisplayMode
{
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t RefreshRate = 0; // Hz; 0 when the display does not say
    int32_t BitsPerPixel = 0;
};

// The modes of display 0 in the system's order, at most max of them;
// returns how many were written.
int GetPlatformDisplayModes(PlatformDisplayMode* modes, int max);
// The desktop mode of display 0; false when the video system has none.
bool GetPlatformDesktopMode(PlatformDisplayMode& mode);

// Full screen at width x height (the closest mode of display 0) or back to
// a window; false when the system refuses.
bool SetPlatformWindowFullscreen(WindowHandle window, bool fullscreen, int width, int height);
bool IsPlatformWindowFullscreen(WindowHandle window);

// The gamma ramp of the window's display: 256 entries each for red, green
// and blue. The last ramp set is kept here too, so Get gives it back even
// where the display cannot apply ramps (the offscreen driver); Set returns
// whether the display applied it. Get without a ramp set reads the
// display's own, or the identity ramp i * 257 when it has none.
bool SetPlatformGammaRamp(WindowHandle window, uint16_t const red[256], uint16_t const green[256],
                          uint16_t const blue[256]);
void GetPlatformGammaRamp(WindowHandle window, uint16_t red[256], uint16_t green[256], uint16_t blue[256]);
