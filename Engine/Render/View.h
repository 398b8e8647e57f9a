#pragma once

#include <cstdint>

#include "Platform/Window/PlatformWindow.h"
#include "Render/Camera.h"
#include "Render/Viewport.h"

class World;

// A render-side view of the world; the windowed host programs subclass it
// and hand a factory to the engine through OurView.
class View
{
public:
    // Bits of Flags.
    enum : uint32_t
    {
        FlagOcclusionCulling = 1u << 0,
        FlagSkyDrawn = 1u << 15,
        FlagSecondGenerationWaypoints = 1u << 21,
        FlagAntiPortalOcclusionOff = 1u << 22,
        FlagSceneHidden = 1u << 24, // Render leaves out the 3D scene
    };

    virtual ~View() = default;

    // Prepares a new view.
    virtual void Init();
    // Renders the view's reflection map for the frame.
    virtual void RenderReflectionMap();
    // Renders the frame.
    virtual void Render(float dt);
    // The handle of the window the game is rendered into (null without one).
    virtual WindowHandle GetActiveWindow();

    World* world = nullptr;
    Viewport MainViewport;
    Camera camera;
    uint32_t Flags = 0;
    Vector EyePosition{0, 0, 0};
    uint32_t FrameCounter = 0;
};
