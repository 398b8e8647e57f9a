// Reads arbitrary bytes as a ".miw" mesh package: as a plain list of meshes,
// written again and read back (the writer's package must read whole), as a
// sky's layers, and as a level package loaded into a world that is built and
// released.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "Render/Scene/Sky.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string const input = fuzz::WriteInput("input.miw", data, size);
    if (input.empty())
        return 0;
    std::string const output = fuzz::WorkFolder() + "/output.miw";
    {
        DynamicArray<WorldMesh*> meshes = World::LoadMeshPakArray(input.c_str());
        const int n = meshes.count;
        if (World::SaveMeshPakArray(output.c_str(), meshes) == 1)
        {
            int stored = 0;
            DynamicArray<WorldMesh*> back = World::LoadMeshPakArray(output.c_str(), &stored);
            if (back.count != n || stored != n)
                std::abort(); // a written package that does not read whole
            for (int i = 0; i < back.count; ++i)
                delete back[i];
        }
        for (int i = 0; i < meshes.count; ++i)
            delete meshes[i];
    }
    {
        Sky sky;
        const int layers = sky.Load(input.c_str());
        if (layers != sky.GetLayerNum() || layers > 100)
            std::abort();
        for (int i = 0; i < layers; ++i)
            if (!sky.GetLayer(i)->mesh)
                std::abort();
        sky.Tick(0.1f);
        sky.FlashTexture(0.2f, 1);
        Sky copy(sky);
        if (copy.GetLayerNum() != layers)
            std::abort();
    }
    {
        World world;
        world.LoadMeshPakFile(input.c_str());
        world.Init(1.5f);
        world.Release(nullptr);
    }
    std::remove(output.c_str());
    return 0;
}
