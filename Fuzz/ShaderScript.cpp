// Parses the input as a shader script into a fresh material system over a
// device that makes nothing. The sanitizers watch the parser; the built-in
// null material must survive whatever the script defines.
#include <cstdint>

#include "System/VyxSystem.h"
#include "FuzzSupport.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Support/NullRenderDevice.h"

namespace
{
struct Host
{
    VyxSystem engine;
    GraphicsDevice graphics;
    NullRenderDevice device;
    Host()
    {
        fuzz::WorkFolder(); // quiet readers
        GEngine = &engine;
        engine.graphics = &graphics;
        graphics.device = &device;
        graphics.DeviceType = 2;
    }
    ~Host()
    {
        // The members go in reverse order: nothing may reach the device
        // or the graphics device once they are gone.
        graphics.device = nullptr;
        engine.graphics = nullptr;
        GEngine = nullptr;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    static Host host;
    auto* materials = new MaterialSystem;
    host.graphics.materials = materials;
    materials->Init();
    materials->ParseScript(reinterpret_cast<char const*>(data), int(size));
    Material* null = materials->FindMaterial("null");
    if (!null || null->PassCount < 0 || null->PassCount > Material::PassMax)
        __builtin_trap();
    host.graphics.materials = nullptr;
    delete materials;
    return 0;
}
