// Reads arbitrary bytes as a saved entity: the creation header, then the
// world-mesh record or the common record (by the header's kind) into a
// world, then as a demo update record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Entities/Entity.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    World world;
    Entity* holder = world.CreateEntity(EntityKindPlain, nullptr, nullptr, 1, false, 0);
    world.AddEntity(holder);
    EntityCreationHeader header;
    if (header.Read(&file))
    {
        // The world treats an entity by its kind (a light's kind as a
        // Light): a plain entity stands for every kind without a class here.
        Entity* entity = header.kind == EntityKindWorldMesh ? new WorldMesh : new Entity(EntityKindPlain);
        entity->world = &world;
        const bool loaded = entity->LoadEntity(&file);
        entity->world = nullptr;
        if (world.GetEntityByIndex(1) != holder)
            std::abort(); // a record replaced a live entity
        if (world.entities.count > Entity::MaxLoadedId + 1)
            std::abort();
        if (loaded && entity->Id > 0)
            world.AddEntity(entity); // the world owns it now
        else
        {
            for (int i = 1; i < world.entities.count; ++i)
                if (world.entities.data[i] == entity)
                    world.entities.data[i] = nullptr;
            delete entity;
        }
    }
    file.Seek(0, 0);
    Entity demo;
    demo.DemoReadEntity(&file);
    return 0;
}
