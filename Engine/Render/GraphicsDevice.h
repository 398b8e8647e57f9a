#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"

class HUD;
class KilnMenu;
class MapSelectScreen;
class MaterialSystem;
class RenderDevice;
class View;

// The engine's render side (absent on the dedicated server): the render
// device loaded from a plug-in, the material system, the views, the HUD and
// the menus drawn over the game.
//
// Plug-ins live beside the running program: kind 1 loads "Lumen.so", any
// other kind "Lumen10.so". Each exports CreateDevice (no arguments, returns
// the RenderDevice) and DestroyDevice (takes it back), with C linkage.
class GraphicsDevice
{
public:
    GraphicsDevice();
    virtual ~GraphicsDevice();

    GraphicsDevice(const GraphicsDevice&) = delete;
    GraphicsDevice& operator=(const GraphicsDevice&) = delete;

    // Makes the render window and a render device of the kind ready;
    // nonzero on success. The engine passes (kind, 0, 0, 0).
    virtual int Init(int kind, int, int, unsigned long);

    // Takes the view over; the device deletes its views when it goes.
    void AddView(View* view);
    void SetViewAsActive(View* view) { activeView = view; }
    View* GetActiveView() const { return activeView; }

    RenderDevice* device = nullptr;
    MaterialSystem* materials = nullptr;
    View* activeView = nullptr;
    HUD* hud = nullptr;
    KilnMenu* menu = nullptr;
    MapSelectScreen* mapSelect = nullptr;
    DynamicArray<View*> views;

    int32_t DeviceType = 0;        // 1 first plug-in, 2 second
    uint32_t RenderSwitches = 0;   // bit 0 full screen, further bits the effects
    int32_t ScreenWidth = 0;
    int32_t ScreenHeight = 0;
    int32_t ShadowLevel = 0;
    int32_t RenderingQuality = 100;

private:
    void UnloadDevice();

    void* module = nullptr;
};
