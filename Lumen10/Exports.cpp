// The plug-in's exports: the engine loads Lumen10.so, calls CreateDevice
// once and gives the object back to DestroyDevice before it unloads the
// library.
#include <new>

#include "Lumen10/D3D10RenderDevice.h"
#include "Lumen10/Lumen10Log.h"

extern "C" __attribute__((visibility("default"))) RenderDevice* CreateDevice()
{
    Lumen10Log.Print("Creating DirectX 10 Renderer\n");
    return new (std::nothrow) Lumen10::D3D10RenderDevice();
}

extern "C" __attribute__((visibility("default"))) void DestroyDevice(RenderDevice* device)
{
    Lumen10Log.Print("Destroying DirectX 10 Renderer\n");
    delete device;
}
