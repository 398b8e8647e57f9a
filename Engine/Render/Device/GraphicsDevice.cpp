#include "Render/Device/GraphicsDevice.h"

#include "Render/Batches/InstanceBatcher.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Particles/TrailSystem.h"

#include <string>

#include "System/VyxSystem.h"
#include "Hud/HUD.h"
#include "Hud/Overlays/MagicBoard.h"
#include "Hud/Overlays/MapSelectScreen.h"
#include "Menu/KilnMenu.h"
#include "Platform/Clock/PlatformClock.h"
#include "Platform/Module/PlatformModule.h"
#include "Render/Decals/DecalLibrary.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Device/RenderWindow.h"
#include "Render/Scene/OcclusionSystem.h"
#include "Render/Batches/BatchSystem.h"
#include "Render/Scene/View.h"
#include "World/Meshes/WorldMesh.h"
#include "Render/Shadows/EntityShadowRenderer.h"
#include "Render/Shadows/LSPSMSystem.h"
#include "Render/Shadows/ShadowTargetPool.h"
#include "Script/CfgValues.h"
#include "Script/Script.h"

namespace
{
typedef RenderDevice* (*CreateDeviceFn)();
typedef void (*DestroyDeviceFn)(RenderDevice*);

// The one loaded plug-in library.
ModuleHandle GRenderLibrary = nullptr;
std::string GRenderFolder;

// The folder with its trailing separator.
std::string PluginFolder()
{
    if (!GRenderFolder.empty())
        return GRenderFolder.back() == '/' ? GRenderFolder : GRenderFolder + "/";
    const std::string exe = ModuleFileName(nullptr);
    const size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
}

// Detail levels of known adapters by PCI device id. Only the ids whose
// level matters to the detail choice are listed; the others count as the
// newest class (level 4).
struct DetailRow
{
    uint16_t deviceId;
    uint8_t level;
};

constexpr DetailRow kVendor4098Levels[] = {
    {0x9400, 3}, {0x9401, 3}, {0x9402, 3}, {0x9403, 3}, {0x9405, 3}, {0x9580, 3},
};

constexpr DetailRow kVendor4318Levels[] = {
    {0x290, 2}, {0x400, 2}, {0x402, 2}, {0x193, 3}, {0x295, 3}, {0x191, 4}, {0x194, 4}, {0x611, 4},
};

template <size_t N>
int LookUpLevel(const DetailRow (&table)[N], unsigned deviceId)
{
    for (const DetailRow& row : table)
        if (row.deviceId == deviceId)
            return row.level;
    return 4;
}
} // namespace

RenderDevice* LoadRenderDevice(int deviceType)
{
    if (deviceType == 0)
        return nullptr;
    // A library that is still loaded (a device whose Init failed, or a
    // library without CreateDevice) goes first, so that only one is loaded.
    if (GRenderLibrary)
    {
        ModuleUnload(GRenderLibrary);
        GRenderLibrary = nullptr;
    }
    const std::string path = PluginFolder() + (deviceType == 1 ? "Lumen.so" : "Lumen10.so");
    GRenderLibrary = ModuleLoad(path.c_str());
    if (!GRenderLibrary)
        return nullptr;
    auto create = reinterpret_cast<CreateDeviceFn>(ModuleSymbol(GRenderLibrary, "CreateDevice"));
    if (!create)
        return nullptr;
    return create();
}

void FreeRenderDevice(RenderDevice* device)
{
    if (!GRenderLibrary)
        return;
    auto destroy = reinterpret_cast<DestroyDeviceFn>(ModuleSymbol(GRenderLibrary, "DestroyDevice"));
    if (destroy)
        destroy(device);
    ModuleUnload(GRenderLibrary);
    GRenderLibrary = nullptr;
}

bool RenderDeviceLibraryLoaded() { return GRenderLibrary != nullptr; }

void SetRenderDeviceFolder(char const* folder) { GRenderFolder = folder ? folder : ""; }

GraphicsDevice::GraphicsDevice()
{
    // The particle system, decal library, trail system and line renderer
    // are made here, before the 2D layers, as they arrive.
    decals = new DecalLibrary;
    particles = new ParticleSystem;
    trails = new TrailSystem;
    hud = new HUD;
    mapSelect = new MapSelectScreen;
    // The card board lives in its slot for the whole life of the device;
    // the game object shows and hides it.
    cardBoard = new MagicBoard;
    menu = new KilnMenu;
}

GraphicsDevice::~GraphicsDevice()
{
    // Each view's destructor may take itself out of the list; taking it out
    // here first makes the loop end either way.
    while (views.count > 0)
    {
        View* first = views.data[0];
        RemoveView(first);
        if (activeView == first)
            activeView = nullptr;
        delete first;
    }
    activeView = nullptr;

    delete menu;
    menu = nullptr;
    delete mapSelect;
    mapSelect = nullptr;
    delete cardBoard;
    cardBoard = nullptr;

    // The HUD's ring and pictures go while the device and the material
    // system still exist.
    if (hud)
        hud->Destroy();
    lineRender.RenderCleanup();
    // Device resources of the particle system, HUD, line renderer, trail
    // system and decal library; the occlusion system; the shadow system,
    // entity shadow renderer, shadow target pool, deferred renderer and
    // instance batcher are released here, in that order, as they arrive.
    // (The decal library's streams are given back only on the device that
    // made them.)
    if (particles && particles->GetDevice() == device)
        particles->RenderCleanup();
    if (trails && trails->device == device)
        trails->RenderCleanup();
    // The trail effects give their textures back to the material system.
    delete trails;
    trails = nullptr;
    if (decals && decals->device == device)
        decals->Release();
    OcclusionSystem::Release();
    if (shadowSystem)
        shadowSystem->RenderCleanup();
    delete shadowSystem;
    shadowSystem = nullptr;
    if (entityShadows)
        entityShadows->RenderCleanup();
    delete entityShadows;
    entityShadows = nullptr;
    delete shadowPool; // gives its targets back
    shadowPool = nullptr;
    if (deferred)
        deferred->RenderCleanup();
    delete deferred;
    deferred = nullptr;
    if (instanceBatcher)
        instanceBatcher->Release();
    delete instanceBatcher;
    instanceBatcher = nullptr;
    // The render primitives, then the batch system.
    RenderPrimitives::Destroy();
    if (batches && batches->buffer.device == device)
        batches->RenderCleanup();
    delete batches;
    batches = nullptr;
    delete materials;
    materials = nullptr;
    WorldMesh::ForgetSharedShaders();

    if (device)
    {
        // Let the device finish what it still draws before it closes.
        ClockSleep(500);
        device->Close();
        FreeRenderDevice(device);
        device = nullptr;
        DeviceType = 0;
    }
    else if (GRenderLibrary)
    {
        FreeRenderDevice(nullptr);
    }

    if (window)
    {
        window->Destroy();
        delete window;
        window = nullptr;
    }

    delete hud;
    hud = nullptr;
    delete decals;
    decals = nullptr;
    delete particles;
    particles = nullptr;
}

int GraphicsDevice::Init(int deviceType, int width, int height, unsigned long windowMode)
{
    if (width == 0 || height == 0)
    {
        width = 800;
        height = 600;
    }
    else if (width > 3000 || height > 3000)
    {
        return 0;
    }

    if (!window)
    {
        window = deviceType == 1 ? new RenderWindow : new RenderWindowDX10;
        Window::Resources resources;
        window->Initialize(GEngine ? GEngine->GetInstance() : nullptr, resources, "GHRender3D");
        window->Create("GrimholdGame FullScreen", 0, 0, 800, 600, 0);
        if (windowMode != 1)
            window->AdjustSize(width, height);
    }

    if (!SetRes(deviceType, width, height, windowMode == 1 ? 1 : 0, 0))
        return 0;

    // The deferred renderer; the shadow system and the entity shadow
    // renderer (its second-device variant when the device type is 2) take
    // their places after it as they arrive; then the render primitives.
    if (!deferred)
        deferred = new DeferredRender;
    if (!deferred->Init())
        return 0;
    if (!shadowSystem)
        shadowSystem = new LSPSMSystem;
    if (!shadowSystem->Init())
        return 0;
    if (!entityShadows)
        entityShadows = DeviceType == 2 ? new EntityShadowRendererDX10 : new EntityShadowRenderer;
    if (!entityShadows->Init())
        return 0;
    RenderPrimitives::Create();

    if (!materials)
        materials = new MaterialSystem;
    if (!materials->Init())
        return 0;
    if (!hud || !hud->Init())
        return 0;
    if (!lineRender.Init())
        return 0;
    // The particle system initialises here, before the decal library; the
    // trail system after it, each stopping Init with 0 when it fails; then
    // the occlusion system, the batch system, the shadow target pool and the
    // instance batcher.
    if (!particles || !particles->Init(device))
        return 0;
    if (!decals || !decals->Init(device, materials))
        return 0;
    if (!trails || !trails->Init(device, materials))
        return 0;
    OcclusionSystem::Create(device);
    // The batch system keeps the streams it made on an earlier Init.
    if (!batches)
        batches = new BatchSystem;
    if (batches->buffer.indexStream == -1 && !batches->Init(device))
        return 0;
    if (!shadowPool)
        shadowPool = new ShadowTargetPool;
    if (!shadowPool->Init())
        return 0;
    if (!instanceBatcher)
        instanceBatcher = new InstanceBatcher;
    if (!instanceBatcher->Init())
        return 0;
    return 1;
}

int GraphicsDevice::SetRes(int deviceType, int width, int height, int fullscreen, int multisample)
{
    int result = 0;
    if (device && deviceType == DeviceType)
    {
        result = device->SetMode(width, height, fullscreen != 0, multisample) ? 1 : 0;
    }
    else
    {
        if (device)
        {
            // The particle and trail streams go back while their device lives.
            if (particles && particles->GetDevice() == device)
                particles->RenderCleanup();
            if (trails && trails->device == device)
                trails->RenderCleanup();
            if (batches && batches->buffer.device == device)
                batches->RenderCleanup();
            device->Close();
            FreeRenderDevice(device);
            DeviceType = 0;
            device = nullptr;
        }
        device = LoadRenderDevice(deviceType);
        if (!device)
            return 0;
        // A device whose Init fails stays stored with no recorded type: the
        // next SetRes with a device type closes and unloads it.
        if (!device->Init(FullScreenHWND()))
            return 0;
        if (GEngine)
            GEngine->ComputeLevelOfDetail();
        ShadowLevel = CfgInt("Shadows");
        if (!device->SetMode(width, height, fullscreen != 0, multisample) && !device->SetMode(800, 600, true, 0))
            return 0;
        device->SetGamma(0.5f, 1.0f, 0.5f);
        result = 1;
    }

    if (result == 1)
    {
        RenderSwitches = (RenderSwitches & ~SwitchFullScreen) | (static_cast<uint32_t>(fullscreen) & 1u);
        DeviceType = deviceType;
        MultisampleCount = multisample;
        ScreenWidth = width;
        ScreenHeight = height;
    }
    return result;
}

void GraphicsDevice::AddView(View* view)
{
    if (views.Find(view) < 0)
        views.Add(view);
}

void GraphicsDevice::SetViewAsActive(View* view)
{
    activeView = view;
    // The view takes its two level-of-detail distances from Tweak.Gfx; a
    // missing or non-number key leaves the view's own.
    if (!view || !GScript.Initialized())
        return;
    ScriptObject gfx = GScript.Globals()["Tweak"]["Gfx"];
    ScriptObject detail = gfx["DetailTextureDistance"];
    if (detail.IsNumber())
        view->LodDistance = detail.GetFloat();
    ScriptObject skin = gfx["SkinShaderLODDistance"];
    if (skin.IsNumber())
        view->SkinLodDistance = skin.GetFloat();
}

void GraphicsDevice::RemoveView(View* view)
{
    const int at = views.Find(view);
    if (at >= 0)
        views.FastRemove(at);
}

void GraphicsDevice::DeleteView(View* view)
{
    RemoveView(view);
    if (activeView == view)
        activeView = nullptr;
    delete view;
}

View* GraphicsDevice::CreateView()
{
    View* view = new View;
    views.Add(view);
    return view;
}

WindowHandle GraphicsDevice::FullScreenHWND() const { return window ? window->GetHandle() : nullptr; }

bool GraphicsDevice::IsResolutionAcceptable(unsigned width, unsigned height) { return width >= 800 && height >= 600; }

int GraphicsDevice::GetGraphicsDetailLevel() const
{
    if (!device)
        return 0;
    const unsigned vendor = device->GetVendorId();
    const unsigned id = device->GetDeviceId();
    if (vendor == 4098)
        return LookUpLevel(kVendor4098Levels, id);
    if (vendor == 4318)
        return LookUpLevel(kVendor4318Levels, id);
    return 0;
}

void GraphicsDevice::SetParticlesDetail(int32_t level)
{
    if (particles)
        particles->SetDetailLevel(level);
}

int32_t GraphicsDevice::GetParticlesDetail() const { return particles ? particles->GetDetailLevel() : 0; }
