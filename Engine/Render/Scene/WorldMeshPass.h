// The world's meshes in the geometry pass: each listed WorldMesh that the
// geometry pass draws (not fading, render group 1) draws itself
// (WorldMesh::DrawDeferred) with the pass's view; the mesh owns its device
// buffers, textures and materials.
#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Render/Deferred/DeferredRender.h"

class RenderDevice;
class World;
class WorldMesh;

class WorldMeshPass : public DeferredGeometry
{
public:
    WorldMeshPass() = default;
    ~WorldMeshPass() override = default;
    WorldMeshPass(WorldMeshPass const&) = delete;
    WorldMeshPass& operator=(WorldMeshPass const&) = delete;

    // The meshes to draw this frame: the world's drawn world meshes.
    void Collect(World const* world);
    void Add(WorldMesh* mesh) { meshes.Add(mesh); }
    void Clear() { meshes.Clear(0); }

    // On a device other than the last one, the buffers the world's meshes
    // share went with the old device: the world's cache is emptied and each
    // mesh makes its buffers again on its next draw.
    void DrawGPass(RenderDevice* device, Viewport const* viewport, uint32_t flags) override;

    // The device the world's meshes draw on this frame: on another one than
    // the last, the world's shared buffers went with the old device and its
    // cache is emptied (each mesh makes its buffers again when it draws).
    void NoteDevice(RenderDevice* device);

    // Forgets the listed meshes (what they hold is theirs).
    void Release();

    int32_t drawnMeshes = 0;    // last geometry pass
    int32_t drawnSubmeshes = 0;

private:
    DynamicArray<WorldMesh*> meshes;
    RenderDevice* lastDevice = nullptr;
};
