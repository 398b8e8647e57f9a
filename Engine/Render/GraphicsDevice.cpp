/*
 * Loads a render device from a shared library and owns it together with the views, materials, HUD
 * and menus. Init finds the library beside the program and asks it for a device; UnloadDevice is
 * the one way back, used before a new Init, after a failed one and at destruction.
 */
#include "Render/GraphicsDevice.h"

#include <string>

#include "Hud/HUD.h"
#include "Hud/MapSelectScreen.h"
#include "Menu/KilnMenu.h"
#include "Platform/Module/PlatformModule.h"
#include "Render/MaterialSystem.h"
#include "Render/RenderDevice.h"
#include "Render/View.h"

namespace
{
typedef RenderDevice* (*CreateDeviceFn)();
typedef void (*DestroyDeviceFn)(RenderDevice*);

// "/opt/game/bin" gives "/opt/game"; a name without a slash gives ".", the current folder.
std::string ProgramFolder()
{
    const std::string exe = ModuleFileName(nullptr);
    const size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}
} // namespace

GraphicsDevice::GraphicsDevice()
    : materials(new MaterialSystem), hud(new HUD), menu(new KilnMenu), mapSelect(new MapSelectScreen)
{
}

GraphicsDevice::~GraphicsDevice()
{
    // From here device is null, so the destructors below cannot reach it through this object.
    UnloadDevice();
    // The views handed over with AddView belong to the device.
    for (int i = 0; i < views.count; ++i)
        delete views.data[i];
    delete mapSelect;
    delete menu;
    delete hud;
    delete materials;
}

int GraphicsDevice::Init(int kind, int, int, unsigned long)
{
    UnloadDevice();
    const std::string path = ProgramFolder() + (kind == 1 ? "/Lumen.so" : "/Lumen10.so");
    module = ModuleLoad(path.c_str());
    if (!module)
        return 0;
    auto create = reinterpret_cast<CreateDeviceFn>(ModuleSymbol(module, "CreateDevice"));
    // Both functions must be there before a device is made, or it could not be handed back.
    if (!create || !ModuleSymbol(module, "DestroyDevice"))
    {
        UnloadDevice();
        return 0;
    }
    device = create();
    if (!device)
    {
        UnloadDevice();
        return 0;
    }
    DeviceType = kind == 1 ? 1 : 2;
    return 1;
}

void GraphicsDevice::AddView(View* view)
{
    if (view)
        views.Add(view);
}

void GraphicsDevice::UnloadDevice()
{
    if (device && module)
    {
        // The device's code lives in the library, so the device must be destroyed before the
        // library is unloaded.
        auto destroy = reinterpret_cast<DestroyDeviceFn>(ModuleSymbol(module, "DestroyDevice"));
        if (destroy)
            destroy(device);
    }
    device = nullptr;
    if (module)
        ModuleUnload(module);
    module = nullptr;
}
