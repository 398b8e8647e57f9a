// Reads arbitrary bytes as a saved light (creation header, then the light's
// record) into a world, then as a light's demo full record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Entities/Light.h"
#include "FuzzWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    World* world = fuzzworld::MakeKeptEngineWorld();
    EntityCreationHeader header;
    if (header.Read(&file))
    {
        Entity* made = world->CreateEntity(EntityKindLight, nullptr, nullptr, 1, false, 0);
        Light* light = static_cast<Light*>(made);
        if (light->LoadEntity(&file))
            world->AddEntity(light);
        else
            world->DeleteEntity(light); // a refused record leaves the light to its maker
    }
    file.Seek(0, 0);
    Light demo;
    demo.ReadLightPart(&file);
    fuzzworld::ReleaseKeptEngineWorld();
    return 0;
}
