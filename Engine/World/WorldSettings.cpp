/*
 * Gives a new water record its default slot values, and removes a mesh from the reflection lists
 * of the world, its environments and its water meshes. It also refreshes the device's statistics
 * on request.
 */
#include "World/WorldSettings.h"

#include "Render/Device/RenderDevice.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

TWater::TWater()
{
    for (float& v : value)
        v = 0.0f;
    value[3] = 1.0f;
    value[12] = 1.0f;
    const float from13[] = {2.6f, 1.0f, 1.0f, 0.0f};
    // Fills slots 13 to 16; the next run starts at 18 because slot 17, the flags, is kept in its
    // own field, as is slot 23.
    for (int i = 0; i < 4; ++i)
        value[13 + i] = from13[i];
    const float from18[] = {0.25f, 0.25f, 0.2f, 1024.0f, 256.0f};
    for (int i = 0; i < 5; ++i)
        value[18 + i] = from18[i];
    const float from24[] = {0.1f, 0.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        value[24 + i] = from24[i];
    for (int i = SecondWaveSlot; i < SecondWaveSlot + 8; ++i)
        value[i] = 1.0f;
}

void World::ShowMemoryStats(bool)
{
    if (!GEngine)
        return;
    if (RenderDevice* device = GEngine->GetRenderDevice())
        device->UpdateStats();
    (void)GEngine->driver.GetMemoryStatus();
}

namespace
{
void Forget(TWater& water, const WorldMesh* mesh)
{
    // Runs backwards so that a removal does not shift entries still to be checked.
    for (int i = water.reflectList.count - 1; i >= 0; --i)
        if (water.reflectList.data[i] == mesh)
            water.reflectList.Remove(i);
}
} // namespace

// The lists hold plain pointers, so this must run before the mesh is freed.
void World::ForgetReflectedMesh(const WorldMesh* mesh)
{
    Forget(settings.water, mesh);
    Forget(defaultEnvironment.water, mesh);
    for (int i = 0; i < environments.count; ++i)
        if (Environment* e = environments.data[i])
            Forget(e->water, mesh);
    for (int i = 0; i < meshes.count; ++i)
        if (WorldMesh* m = meshes.data[i])
            if (m->water)
                Forget(*m->water, mesh);
}
