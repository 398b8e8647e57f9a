// The world's meshes in the geometry pass: every drawn WorldMesh of the
// normal-in-vertex layout, with its
// own vertex and index streams (made from its vertices and triangle list on
// first use, kept in the mesh's stream fields), each enabled submesh drawn
// with the world-mesh material and its colour map (a grey of 128 without one).
#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Text/String.h"
#include "Render/Deferred/DeferredRender.h"

class Material;
class MaterialSystem;
class Texture;
class World;
class WorldMesh;

class WorldMeshPass : public DeferredGeometry
{
public:
    WorldMeshPass() = default;
    ~WorldMeshPass() override;
    WorldMeshPass(WorldMeshPass const&) = delete;
    WorldMeshPass& operator=(WorldMeshPass const&) = delete;

    // The meshes to draw this frame: the world's drawn world meshes.
    void Collect(World const* world);
    void Add(WorldMesh* mesh) { meshes.Add(mesh); }
    void Clear() { meshes.Clear(0); }

    void DrawGPass(RenderDevice* device, Viewport const* viewport, uint32_t flags) override;

    // Gives back every stream this pass made (on the device that made
    // them); the meshes' stream fields are not touched, as the meshes may be
    // gone.
    void Release();

    int32_t drawnMeshes = 0;    // last geometry pass
    int32_t drawnSubmeshes = 0;

private:
    bool Upload(WorldMesh* mesh, RenderDevice* device);
    Texture* Fallback(RenderDevice* device, MaterialSystem* materials);

    DynamicArray<WorldMesh*> meshes;
    DynamicArray<int32_t> madeStreams;
    // Copies of package objects share their buffers through the world's
    // cache: the world and key of each acquisition, released with the pass.
    DynamicArray<World*> sharedWorlds;
    DynamicArray<String> sharedKeys;
    RenderDevice* streamDevice = nullptr;
    Material* material = nullptr;
    Texture* fallback = nullptr; // the grey albedo of submeshes without a colour map
    RenderDevice* fallbackDevice = nullptr;
};
