#include "Render/Scene/WorldMeshPass.h"

#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

void SetMatrix(RenderDevice* device, int first, Matrix const& m)
{
    const Matrix t = m.Transpose();
    device->SetVertexShaderConstantF(first, &t.m[0][0], 4);
}
} // namespace

WorldMeshPass::~WorldMeshPass() { Release(); }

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

bool WorldMeshPass::Upload(WorldMesh* mesh, RenderDevice* device)
{
    if (mesh->vertexStream >= 0 && mesh->indexStream >= 0)
        return true;
    // Only the normal-in-vertex layout (position, normal, coordinates) is
    // drawn here; the two-coordinate-set layout has no normals to light.
    if (mesh->vertices.count <= 0 || mesh->indices.count <= 0 || !(mesh->Flags & WorldMesh::FlagNTU))
        return false;
    // A copy of a package object takes the buffers of its object; when the
    // shared set cannot be made (no tangents, say) the mesh gets streams of
    // its own as below.
    if ((mesh->Flags & WorldMesh::FlagMovable) && mesh->world && mesh->stripIndices.count == 0 &&
        mesh->world->meshBuffers.Acquire(*mesh, device))
    {
        sharedWorlds.Add(mesh->world);
        sharedKeys.Add(MeshBufferCache::KeyOf(*mesh));
        return true;
    }
    mesh->vertexStream = device->CreateStream(mesh->vertices.data, 266, mesh->vertices.count, sizeof(MeshVertex));
    if (mesh->vertexStream < 0)
        return false;
    madeStreams.Add(mesh->vertexStream);
    mesh->indexStream = device->CreateStream(mesh->indices.data, VertexFormatIndex16, mesh->indices.count, 2);
    if (mesh->indexStream < 0)
        return false;
    madeStreams.Add(mesh->indexStream);
    return true;
}

Texture* WorldMeshPass::Fallback(RenderDevice* device, MaterialSystem* materials)
{
    // The data tree holds no texture files of its own, so the built-in
    // "special/gray" may be missing: the albedo of a submesh without a
    // colour map is a grey texture made here (128 in every channel).
    if (fallback && fallbackDevice == device)
        return fallback;
    fallbackDevice = device;
    fallback = materials->CreateEmptyTexture("special/deferred_gray", 4, 4, 32, 0);
    int pitch = 0;
    if (auto* p = fallback ? static_cast<uint8_t*>(device->LockTexture(fallback, &pitch)) : nullptr)
    {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 16; ++x)
                p[y * pitch + x] = (x % 4) == 3 ? 255 : 128;
        device->UnlockTexture(fallback);
    }
    return fallback;
}

void WorldMeshPass::DrawGPass(RenderDevice* device, Viewport const* viewport, uint32_t)
{
    drawnMeshes = drawnSubmeshes = 0;
    GraphicsDevice* g = Graphics();
    if (!device || !viewport || !g || !g->materials)
        return;
    if (streamDevice && streamDevice != device)
    {
        // Streams of another device went with it.
        madeStreams.Clear(0);
        sharedWorlds.Clear(0);
        sharedKeys.Clear(0);
        if (World* w = GEngine ? GEngine->world : nullptr)
            w->meshBuffers.Clear();
        for (int i = 0; i < meshes.count; ++i)
            meshes.data[i]->vertexStream = meshes.data[i]->indexStream = -1;
    }
    streamDevice = device;
    if (!material)
        material = g->materials->FindMaterial("def_gstatic_base");
    if (!material)
        return;
    Texture* fallback = Fallback(device, g->materials);
    material->SetRenderState();
    for (int i = 0; i < meshes.count; ++i)
    {
        WorldMesh* mesh = meshes.data[i];
        if (!Upload(mesh, device))
            continue;
        SetMatrix(device, 0, mesh->WorldMatrix * viewport->WorldToScreen);
        SetMatrix(device, 4, mesh->WorldMatrix * viewport->ViewMatrix);
        device->SetStreams(&mesh->vertexStream, 1, mesh->indexStream, 0);
        bool any = false;
        for (int s = 0; s < mesh->submeshes.count; ++s)
        {
            Submesh const& sub = mesh->submeshes.data[s];
            if (!sub.enabled || sub.primitiveCount <= 0)
                continue;
            MaterialInput input;
            input.Textures[0] = sub.colorMap ? sub.colorMap : fallback;
            material->SetTextures(&input);
            device->Draw(PrimitiveTriangleList, sub.firstIndex, sub.primitiveCount, sub.lowestVertex,
                         sub.vertexSpan > 0 ? sub.vertexSpan : mesh->vertices.count, 0);
            ++drawnSubmeshes;
            any = true;
        }
        drawnMeshes += any ? 1 : 0;
    }
    SetMatrix(device, 0, viewport->WorldToScreen);
    SetMatrix(device, 4, viewport->ViewMatrix);
}

void WorldMeshPass::Release()
{
    GraphicsDevice* g = Graphics();
    if (g && g->device && g->device == streamDevice && madeStreams.count > 0)
        g->device->ReleaseResources(RenderResourceStreams, madeStreams.data, madeStreams.count);
    madeStreams.Clear(0);
    // Only the engine's world is reached (a world that went is not touched;
    // its buffers went with the level or go with the device).
    World* world = GEngine ? GEngine->world : nullptr;
    for (int i = 0; i < sharedWorlds.count; ++i)
        if (world && sharedWorlds.data[i] == world)
            world->meshBuffers.Release(sharedKeys.data[i], g && g->device == streamDevice ? streamDevice : nullptr);
    sharedWorlds.Clear(0);
    sharedKeys.Clear(0);
    meshes.Clear(0);
    streamDevice = nullptr;
}
