// Parses the input as a shader script into a material system over a device
// that makes nothing, with the sample scripts read. The sanitizers watch the
// parser; the built-in null material must survive whatever the script
// defines.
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
    // The sample scripts are parsed once, for the whole run; each input is
    // parsed on top of them, and what it made is then taken back.
    static MaterialSystem* materials = [] {
        auto* m = new MaterialSystem;
        host.graphics.materials = m;
        m->Init();
        return m;
    }();
    static const MaterialSystem::Checkpoint samples = materials->MakeCheckpoint();
    materials->ParseScript(reinterpret_cast<char const*>(data), int(size));
    Material* null = materials->LookupMaterial("null");
    if (!null || null->PassCount < 0 || null->PassCount > Material::PassMax)
        __builtin_trap();
    if (fuzz::Outcome::Wanted())
    {
        // What the input came to, for replays in two orders: the materials
        // it made, with their pass counts, and the textures.
        fuzz::Outcome outcome;
        int count = 0;
        materials->ForEachMaterial([&](Material const* m) {
            if (count++ >= samples.materialCount)
            {
                outcome.Add(m->Name.AsChar() ? m->Name.AsChar() : "", size_t(m->Name.Len()));
                outcome.Add(m->PassCount);
            }
        });
        outcome.Add(materials->GetTextureCache()->TextureCount());
        outcome.Print(data, size);
    }
    materials->RollBack(samples);
    return 0;
}
