// The plug-in's two C exports, which the engine's device loader looks up.
#include <new>

#include "Lumen/D3D9RenderDevice.h"
#include "Lumen/LumenLog.h"

extern "C" __attribute__((visibility("default"))) RenderDevice* CreateDevice()
{
    LumenLog.Print("Creating DirectX 9.0 Renderer\n");
    return new (std::nothrow) D3D9RenderDevice();
}

extern "C" __attribute__((visibility("default"))) void DestroyDevice(RenderDevice* device)
{
    LumenLog.Print("Destroying DirectX 9.0 Renderer\n");
    delete device;
}

// For tests: how many state-changing GL calls the device has made so far.
extern "C" __attribute__((visibility("default"))) unsigned LumenStateCallCount()
{
    return GLumenStateCalls;
}
