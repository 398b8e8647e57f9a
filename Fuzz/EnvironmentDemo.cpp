// Reads arbitrary bytes as an environment's demo full record, then as its
// update record, with lights in the world for the light ids to name.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Entities/Environment.h"
#include "FuzzWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    World* world = fuzzworld::MakeKeptEngineWorld();
    Entity* lamp = world->CreateEntity(EntityKindLight, nullptr, "lamp", 1, false, 0);
    world->AddEntity(lamp);
    Entity* plain = world->CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
    world->AddEntity(plain);
    Environment* env = static_cast<Environment*>(world->CreateEntity(EntityKindEnvironment, nullptr, "env", 1, false, 0));
    world->AddEntity(env);
    if (env->DemoReadFull(&file))
    {
        if (env->volume.count > ConvexVolume::MaxPlanes)
            std::abort();
        env->DemoReadEntity(&file);
    }
    for (int i = 0; i < env->lightList.count; ++i)
        if (env->lightList.data[i] != lamp)
            std::abort(); // only lights are listed
    fuzzworld::ReleaseKeptEngineWorld();
    return 0;
}
