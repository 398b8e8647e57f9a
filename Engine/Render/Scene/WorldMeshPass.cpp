/*
 * Lists the world's drawable meshes and has them draw into the geometry pass. Collect fills a list
 * of borrowed pointers that DrawGPass walks, so the meshes must stay alive until the list is
 * refilled or emptied.
 */
#include "Render/Scene/WorldMeshPass.h"

#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

void WorldMeshPass::Collect(World const* world)
{
    meshes.Clear(0);
    if (!world)
        return;
    for (int i = 0; i < world->entities.count; ++i)
    {
        Entity* e = world->entities.data[i];
        if (!e || e->Kind != EntityKindWorldMesh || (e->Flags & EntityFlagNoDraw) ||
            (e->Flags & (WorldMesh::FlagSky | WorldMesh::FlagNoDrawWord)))
            continue;
        meshes.Add(static_cast<WorldMesh*>(e));
    }
}

void WorldMeshPass::DrawGPass(RenderDevice* device, Viewport const* viewport, uint32_t flags)
{
    drawnMeshes = drawnSubmeshes = 0;
    if (!device || !viewport)
        return;
    // Comes before the draws, since it may empty the buffer cache that the meshes share.
    NoteDevice(device);
    for (int i = 0; i < meshes.count; ++i)
    {
        WorldMesh* mesh = meshes.data[i];
        if (!mesh->DrawsDeferred())
            continue;
        const int n = mesh->DrawDeferred(viewport->ViewMatrix, viewport->WorldToScreen, int(flags));
        drawnSubmeshes += n;
        drawnMeshes += n > 0 ? 1 : 0;
    }
}

void WorldMeshPass::NoteDevice(RenderDevice* device)
{
    // The first device noted has no predecessor, so it leaves the cache as it is.
    if (lastDevice && lastDevice != device)
        if (World* w = GEngine ? GEngine->world : nullptr)
            w->meshBuffers.Clear();
    lastDevice = device;
}

void WorldMeshPass::Release()
{
    meshes.Clear(0);
    lastDevice = nullptr;
}
