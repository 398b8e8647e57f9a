#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Lines/LineRender.h"

class BatchSystem;
class DecalLibrary;
class DeferredRender;
class InstanceBatcher;
class ParticleSystem;
class TrailSystem;
class HUD;
class KilnMenu;
class MagicBoard;
class MapSelectScreen;
class MaterialSystem;
class RenderDevice;
class RenderWindow;
class ShadowSystem;
class EntityShadowRenderer;
class ShadowTargetPool;
class View;

// The render-device plug-in binding. Exactly one plug-in is loaded at a
// time: kind 1 is "Lumen.so", any other kind "Lumen10.so", both taken from
// the folder of the running program. Each exports, with C linkage,
// CreateDevice (no arguments, returns the RenderDevice) and DestroyDevice
// (takes it back).
//
// LoadRenderDevice: null for kind 0 (nothing is loaded); otherwise loads the
// library (kept as the loaded library even when it lacks CreateDevice, until
// the next FreeRenderDevice) and returns what its CreateDevice makes, or
// null. FreeRenderDevice: hands the device to DestroyDevice when the library
// has it, then unloads the library; nothing when no library is loaded.
RenderDevice* LoadRenderDevice(int deviceType);
void FreeRenderDevice(RenderDevice* device);
// Whether a plug-in library is loaded now.
bool RenderDeviceLibraryLoaded();
// The folder the plug-ins are loaded from; empty (the default) means the
// running program's folder. Test programs that live apart from the plug-ins
// point it elsewhere.
void SetRenderDeviceFolder(char const* folder);

// The renderer's root: the render device of the loaded plug-in, the device's
// own window, the render subsystems, the 2D layers (HUD, menu, map-select
// screen), the views and the active view, and the settings the script
// library and the render code share (device type, mode, shadow level,
// multisample count, feature flags).
//
// Feature flags (RenderSwitches): 0x1 full screen (written only by SetRes),
// 0x2 fog volumes / warp effects, 0x4 bloom, 0x8 toon mode, 0x10 motion
// blur, 0x20 radial blur, 0x40 box blur, 0x80 colorize, 0x100 ambient
// occlusion, 0x200 super-fast mode, 0x400 film grain, 0x800 saturation,
// 0x1000 glow, 0x2000 simple depth of field, 0x4000 sepia, 0x8000 vignette,
// 0x10000 weapon depth of field.
//
// Init and the destructor are virtual only so that engine tests can stand
// in for the whole renderer.
class GraphicsDevice
{
public:
    static constexpr int MAX_QUERIES = 1024;

    enum : uint32_t
    {
        SwitchFullScreen = 0x1,
        SwitchWarpEffects = 0x2,
        SwitchFogVolumes = 0x2, // the same bit: the world pass's fog volumes
        SwitchBloom = 0x4,
        SwitchToon = 0x8,
        SwitchMotionBlur = 0x10,
        SwitchRadialBlur = 0x20,
        SwitchBoxBlur = 0x40,
        SwitchColorize = 0x80,
        SwitchSSAO = 0x100,
        SwitchSuperFast = 0x200,
        SwitchFilmGrain = 0x400,
        SwitchSaturation = 0x800,
        SwitchGlow = 0x1000,
        SwitchSimpleDOF = 0x2000,
        SwitchSepia = 0x4000,
        SwitchVignette = 0x8000,
        SwitchWeaponDOF = 0x10000,
    };

    GraphicsDevice();
    virtual ~GraphicsDevice();

    GraphicsDevice(const GraphicsDevice&) = delete;
    GraphicsDevice& operator=(const GraphicsDevice&) = delete;

    // Makes the render window (once), sets the first mode through SetRes and
    // brings the render subsystems up in their fixed order. Width or height
    // 0 means 800 x 600; either above 3000 is refused before anything is
    // made. Window mode 1 is full screen. 1 on success, 0 at the first step
    // that fails (what was made stays, the destructor releases it).
    virtual int Init(int deviceType, int width, int height, unsigned long windowMode);

    // Sets a mode on the current device, or with another device type closes
    // it, swaps the plug-in and brings the new device up: Init (render
    // window), shadow level from Cfg.Shadows, SetMode (falling back to
    // 800 x 600 full screen without multisampling), SetGamma (0.5, 1, 0.5).
    // On success records the requested type, size, full-screen bit and
    // multisample count and returns 1; on failure records nothing and
    // returns 0.
    int SetRes(int deviceType, int width, int height, int fullscreen, int multisample);

    // Appends the view unless it is listed already.
    void AddView(View* view);
    // Makes the view active and gives it the Tweak.Gfx level-of-detail
    // distances.
    void SetViewAsActive(View* view);
    View* GetActiveView() const { return activeView; }
    // Takes the view out of the list (the last one moves into its place);
    // nothing when it is not listed.
    void RemoveView(View* view);
    // RemoveView, then deletes the view.
    void DeleteView(View* view);
    // A new plain View, appended without the duplicate test.
    View* CreateView();

    // The render window's handle, in windowed and full-screen mode alike.
    WindowHandle FullScreenHWND() const;
    // False below 800 x 600; the device plug-ins filter their modes with it.
    static bool IsResolutionAcceptable(unsigned width, unsigned height);
    // 0 without a device; else a level from the adapter's PCI vendor and
    // device id: 1 to 3 for vendor 4098, 1 to 4 for vendor 4318, 4 for a
    // device either table lacks, 0 for any other vendor.
    int GetGraphicsDetailLevel() const;

    RenderDevice* device = nullptr;
    RenderWindow* window = nullptr;
    MaterialSystem* materials = nullptr;
    // The deferred renderer, made after the first mode set. The shadow
    // system, entity shadow renderer, shadow target pool, batch system and
    // instance batcher take their places here as they are built.
    DeferredRender* deferred = nullptr;
    ShadowSystem* shadowSystem = nullptr;       // the sun's shadow map, made after the deferred renderer
    EntityShadowRenderer* entityShadows = nullptr; // the point lights' cube, made after the shadow system
    ShadowTargetPool* shadowPool = nullptr;     // the environments' shadow maps
    InstanceBatcher* instanceBatcher = nullptr; // made last by Init
    BatchSystem* batches = nullptr;             // the dynamic indexed buffer, made by Init
    DecalLibrary* decals = nullptr;             // made with the device, Init brings it up
    ParticleSystem* particles = nullptr;        // made with the device, Init brings it up
    TrailSystem* trails = nullptr;              // made with the device, Init brings it up
    LineRender lineRender; // debug and editor lines
    HUD* hud = nullptr;
    KilnMenu* menu = nullptr;
    MagicBoard* cardBoard = nullptr;
    MapSelectScreen* mapSelect = nullptr;

    int32_t DeviceType = 0;         // 0 none, 1 first plug-in, other values the second
    int32_t MultisampleCount = 0;   // the last SetRes request
    int32_t ShadowLevel = 1;        // Cfg.Shadows when a plug-in was loaded, or R3D.EnableShadows
    int32_t ScreenWidth = 0;        // the mode of the last successful SetRes
    int32_t ScreenHeight = 0;
    uint32_t RenderSwitches = 0;    // the feature flags above
    uint8_t Coronas = 0;            // Cfg.Coronas, taken by R3D.SetResolution
    uint8_t MeshTextureFlag = 1;
    // Gloss masks on: materials get their gloss maps (else the built-in
    // grey); the editor's "GlossMasks" toggles it.
    uint8_t GlossMasks = 1;
    int32_t RenderingQuality = 100; // 25 to 100
    // The particle detail level is the particle system's own (0 no
    // spawning, 1 half the limits, else full).
    void SetParticlesDetail(int32_t level);
    int32_t GetParticlesDetail() const;
    float DecalsStayTime = 0.0f;    // seconds
    bool KeepDecals = false;

    DynamicArray<View*> views;
    View* activeView = nullptr;
};
