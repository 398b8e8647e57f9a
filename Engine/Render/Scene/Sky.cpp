/*
 * Loads, owns and draws the sky's layer meshes. Load moves them out of a package into SkyLayer
 * objects in number order; RenderInitialize or Rebuild then takes their textures, while a missing
 * stream can also be made by Draw. Layer settings reach the picture in two steps: CopyTransforms,
 * run by Load and Tick, writes them into the submesh records, and Draw reads those. FlashTexture
 * and Tick share skyTime and flashEnd: one switches the first layer's texture frame, the other
 * switches it back. Clear gives back textures and streams before it deletes the meshes they hang
 * on.
 */
#include "Render/Scene/Sky.h"

#include <cstdio>
#include <cstring>

#include "Core/System/Refusals.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "Entities/Environment.h"

namespace
{
// Null before the engine or its graphics device exists; callers test for that, so a sky can be
// loaded, copied and cleared without a device.
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

// A copy of a layer mesh: geometry and names, without device streams.
WorldMesh* CopyMesh(WorldMesh const* from)
{
    if (!from)
        return nullptr;
    WorldMesh* m = new WorldMesh;
    m->CopyFrom(*from);
    m->Flags = from->Flags;
    m->SetName(from->GetName());
    m->WorldMatrix = from->WorldMatrix;
    // A stream handle belongs to one mesh, and -1 means none. Were they shared, releasing one mesh
    // would take the streams from the other; the copy gets its own from InitializeMesh or Draw.
    m->vertexStream = m->indexStream = -1;
    return m;
}

// Without a device the handles stay as they are. A released handle becomes -1, so a second call
// skips it and Draw knows to make the stream again.
void ReleaseStreams(WorldMesh* m)
{
    GraphicsDevice* g = Graphics();
    if (!m || !g || !g->device)
        return;
    for (int32_t* s : {&m->vertexStream, &m->indexStream})
        if (*s >= 0)
        {
            g->device->ReleaseResources(RenderResourceStreams, s, 1);
            *s = -1;
        }
}

// The layer mesh's streams, and the textures its submeshes name, looked up
// under the sky texture folder.
void InitializeMesh(WorldMesh* mesh, RenderDevice* device, MaterialSystem* materials)
{
    if (!mesh)
        return;
    if (mesh->vertexStream < 0 && mesh->vertices.count > 0)
        mesh->vertexStream = device->CreateStream(mesh->vertices.data, 266, mesh->vertices.count, 32);
    if (mesh->indexStream < 0 && mesh->indices.count > 0)
        mesh->indexStream = device->CreateStream(mesh->indices.data, VertexFormatIndex16, mesh->indices.count, 2);
    for (int i = 0; i < mesh->submeshes.count; ++i)
    {
        Submesh& sub = mesh->submeshes.data[i];
        if (sub.textureName.Len() > 0)
        {
            // A submesh naming "clouds" is looked up as "Skies/clouds". If that is not on disk,
            // colorMap keeps the null that CleanupMesh left.
            const String name = String(Sky::TextureFolder) + sub.textureName;
            if (materials->IsTextureOnDisk(name, 0))
                sub.colorMap = materials->CreateTexture(name.AsChar(), 0x80000, 0, false);
            else
                ReportRefusal("WARNING: Sky layer %s: no texture %s; the layer is drawn grey\n",
                              mesh->GetName().AsChar(), name.AsChar());
        }
        // The second texture, drawn over the first through the layer's
        // second transform; without one the first draws alone.
        if (sub.blendLayer.name.Len() > 0)
        {
            const String name = String(Sky::TextureFolder) + sub.blendLayer.name;
            if (materials->IsTextureOnDisk(name, 0))
                sub.blendLayer.texture = materials->CreateTexture(name.AsChar(), 0x80000, 0, false);
            else
                ReportRefusal("WARNING: Sky layer %s: no second texture %s; the first draws alone\n",
                              mesh->GetName().AsChar(), name.AsChar());
        }
    }
}

// Geometry and names stay, so InitializeMesh can make everything again from them. Handles at -1
// and null pointers keep a repeated call from releasing anything twice.
void CleanupMesh(WorldMesh* mesh, MaterialSystem* materials)
{
    if (!mesh)
        return;
    ReleaseStreams(mesh);
    for (int i = 0; i < mesh->submeshes.count; ++i)
    {
        Submesh& sub = mesh->submeshes.data[i];
        // Only what was taken is given back, and the pointer goes.
        if (sub.colorMap && materials)
            materials->ReleaseTexture(sub.colorMap, false);
        sub.colorMap = nullptr;
        if (sub.blendLayer.texture && materials)
            materials->ReleaseTexture(sub.blendLayer.texture, false);
        sub.blendLayer.texture = nullptr;
    }
}
} // namespace

// The old textures and streams go first, because InitializeMesh overwrites the texture pointers
// and skips streams that exist. Without a device the names are still stored, and the textures wait
// for a later Rebuild or RenderInitialize.
void SkyLayer::Rebuild()
{
    if (!mesh)
        return;
    GraphicsDevice* g = Graphics();
    MaterialSystem* materials = g ? g->materials : nullptr;
    CleanupMesh(mesh, materials);
    mesh->lightMapName = textureA;
    mesh->normalMapName = textureB;
    for (int i = 0; i < mesh->submeshes.count; ++i)
    {
        mesh->submeshes.data[i].textureName = textureC;
        mesh->submeshes.data[i].blendLayer.name = textureD;
    }
    if (g && g->device && materials)
        InitializeMesh(mesh, g->device, materials);
}

Sky::~Sky() { Clear(); }

// The assignment clears its target first, which works here because the member initialisers have
// already left the layer list empty.
Sky::Sky(Sky const& other) { *this = other; }

Sky& Sky::operator=(Sky const& other)
{
    // Clear would otherwise delete the very layers that are to be copied.
    if (this == &other)
        return *this;
    Clear();
    height = other.height;
    rotation = other.rotation;
    flashEnd = other.flashEnd;
    skyTime = other.skyTime;
    for (int i = 0; i < other.layers.count; ++i)
    {
        // Copying a SkyLayer copies its mesh pointer, so for a moment two layers name one mesh.
        // The next line must replace it: each sky deletes its own meshes in Clear, and a shared
        // one would be deleted twice.
        SkyLayer* layer = new SkyLayer(*other.layers.data[i]);
        layer->mesh = CopyMesh(other.layers.data[i]->mesh);
        layers.Add(layer);
    }
    return *this;
}

void Sky::RenderInitialize(RenderDevice* device, MaterialSystem* materials)
{
    if (!device || !materials)
        return;
    // Textures held from an earlier call are given back before InitializeMesh overwrites their
    // pointers, so this can be called repeatedly.
    RenderCleanup(materials);
    for (int l = 0; l < layers.count; ++l)
        InitializeMesh(layers.data[l]->mesh, device, materials);
}

void Sky::RenderCleanup(MaterialSystem* materials)
{
    for (int l = 0; l < layers.count; ++l)
        CleanupMesh(layers.data[l]->mesh, materials);
}

void Sky::Clear()
{
    GraphicsDevice* g = Graphics();
    RenderCleanup(g ? g->materials : nullptr);
    for (int i = 0; i < layers.count; ++i)
    {
        SkyLayer* layer = layers.data[i];
        ReleaseStreams(layer->mesh);
        delete layer->mesh;
        delete layer;
    }
    layers.Clear(0);
}

void Sky::Unload()
{
    // Ends a running flash, whose texture goes with the layers. The height, rotation and skyTime
    // are kept.
    flashEnd = -1.0f;
    Clear();
}

int Sky::Load(char const* meshPackage)
{
    flashEnd = -1.0f;
    Clear();
    // Taken before the package is read: an unchanged count at the end means the reader reported
    // nothing, so an empty result needs its own message.
    const unsigned refusals = RefusalCount();
    DynamicArray<WorldMesh*> meshes = World::LoadMeshPakArray(meshPackage);
    for (int n = 0; n < 100; ++n)
    {
        char layerName[16];
        // At least two digits are written: 7 gives "layer07", which is also found inside a longer
        // name such as "storm_layer07".
        std::snprintf(layerName, sizeof(layerName), "layer%.2d", n);
        // The first match takes the number. With the numbers in the outer loop the layers end up
        // in number order, whatever the package's order, and gaps close: with layer00 and layer02
        // alone, GetLayer(1) is layer02.
        for (int i = 0; i < meshes.count; ++i)
        {
            WorldMesh* m = meshes.data[i];
            // An unnamed mesh (its name has no characters) names no layer.
            if (!m || m->GetName().Len() == 0 || !std::strstr(m->GetName().AsChar(), layerName))
                continue;
            m->Flags |= WorldMesh::FlagSky;
            layers.Add(new SkyLayer(m));
            meshes.data[i] = nullptr; // the layer owns it now
            break;
        }
    }
    // The layers' transforms (still their defaults) replace what the
    // package's records held, so that a draw before the first tick shows
    // the texture as the layer says.
    CopyTransforms();
    // What matches no layer is not used: it is released here.
    for (int i = 0; i < meshes.count; ++i)
        delete meshes.data[i];
    // A package that could not be read has said why; one that read but
    // named no layer is said here.
    if (layers.count == 0 && RefusalCount() == refusals)
        ReportRefusal("WARNING: Sky package %s holds no layer mesh (a name with layer00 to layer99); no sky is drawn\n",
                      meshPackage ? meshPackage : "");
    return layers.count;
}

SkyLayer* Sky::GetLayer(int index) { return index >= 0 && index < layers.count ? layers.data[index] : nullptr; }

void Sky::Tick(float dt)
{
    skyTime += dt;
    CopyTransforms();
    // -1 marks no flash. The comparison is strict: a flash of 0.25 begun at skyTime 10 has
    // flashEnd 10.25, so with ticks of 0.125 it still shows at 10.25 and ends at 10.375.
    if (flashEnd != -1.0f && flashEnd < skyTime)
    {
        if (SkyLayer* first = GetLayer(0); first && first->mesh && first->mesh->submeshes.count > 0)
            if (Texture* t = first->mesh->submeshes.data[0].colorMap; t && t->FrameCount > 0)
                t->DeviceId = t->FrameIds[0];
        flashEnd = -1.0f;
    }
}

// Every submesh of a layer gets the same values. Since Tick repeats this, a changed SkyLayer field
// shows after the next tick, and values written straight into the submesh records are lost.
void Sky::CopyTransforms()
{
    for (int l = 0; l < layers.count; ++l)
    {
        SkyLayer const& layer = *layers.data[l];
        if (!layer.mesh)
            continue;
        for (int s = 0; s < layer.mesh->submeshes.count; ++s)
        {
            Submesh& sub = layer.mesh->submeshes.data[s];
            // In both records a and b carry the pan, tile the tiling and last the rotation. Draw
            // reads them back by the same scheme, so the two places must change together.
            sub.colorLayer.a = layer.panU0;
            sub.colorLayer.b = layer.panV0;
            sub.colorLayer.tile = TexCoord(layer.tileU0, layer.tileV0);
            sub.colorLayer.last = layer.rotation0;
            sub.blendLayer.a = layer.panU1;
            sub.blendLayer.b = layer.panV1;
            sub.blendLayer.tile = TexCoord(layer.tileU1, layer.tileV1);
            sub.blendLayer.last = layer.rotation1;
        }
    }
}

void Sky::FlashTexture(float duration, int frame)
{
    SkyLayer* first = GetLayer(0);
    if (!first || !first->mesh || first->mesh->submeshes.count == 0)
        return;
    Texture* t = first->mesh->submeshes.data[0].colorMap;
    if (!t)
        return;
    // Frames run from 0 to FrameCount - 1. A flash started during another replaces its end time,
    // so the latest call decides.
    if (frame >= 0 && frame < t->FrameCount)
    {
        flashEnd = skyTime + duration;
        t->DeviceId = t->FrameIds[frame];
    }
    else
    {
        flashEnd = -1.0f;
    }
}

int Sky::FogModeAt(World const* world, Vector const& eye, int worldMode)
{
    if (!world)
        return worldMode;
    // The first environment holding the eye decides, when it has fog of
    // its own; otherwise the world's mode stands.
    for (int i = 0; i < world->environments.count; ++i)
    {
        Environment const* env = world->environments.data[i];
        // The return ends the search even without own fog, so where environments overlap their
        // order in the list matters.
        if (env && env->PointTest(eye))
            return (env->envFlags & Environment::FlagOwnFog) ? int(env->fog.Mode) : worldMode;
    }
    return worldMode;
}

void Sky::Draw(int fogMode)
{
    GraphicsDevice* g = Graphics();
    if (layers.count == 0 || !g || !g->device || !g->materials || !g->activeView)
        return;
    if (GEngine && GEngine->world)
    {
        View const* view = g->activeView;
        fogMode = FogModeAt(GEngine->world, view->camera.GetPosition() + view->CameraOffset, fogMode);
    }
    RenderDevice* device = g->device;
    Viewport const& vp = g->activeView->MainViewport;
    // Works on a copy, as the view's own matrix must stay. Replacing the translation row takes the
    // eye's position out, so the sky travels with the camera.
    Matrix v = vp.ViewMatrix;
    v.m[3][0] = 0.0f, v.m[3][1] = height, v.m[3][2] = 0.0f;
    Matrix spin;
    spin.SetRotationY(rotation);
    // Vectors are rows here, so the product applies from left to right: the sky's spin about y,
    // the camera's rotation with the height, then the projection.
    Matrix m = spin * v * vp.GetCameraToScreen();
    // Depth = w - 2^-16: just in front of the far plane.
    for (int r = 0; r < 4; ++r)
        m.m[r][2] = m.m[r][3];
    // With the z column equal to the w column, depth after the divide would be exactly 1, the far
    // limit itself. The subtraction leaves about 0.9999847 for a vertex with w = 1, and a value
    // nearer to 1 as w grows.
    m.m[3][2] -= 0.0000152587890625f;
    // Transposed so that each shader constant holds one matrix column. This matrix stays in
    // constants 0 to 3 for all layers; each layer's WorldMatrix goes into 4 to 7.
    const Matrix mt = m.Transpose();
    device->SetVertexShaderConstantF(0, &mt.m[0][0], 4);
    Texture* fallback = g->materials->GetBuiltinTexture(MaterialSystem::BuiltinGray);
    Texture* white = g->materials->GetBuiltinTexture(MaterialSystem::BuiltinWhite);
    for (int l = 0; l < layers.count; ++l)
    {
        WorldMesh* mesh = layers.data[l]->mesh;
        if (!mesh)
            continue;
        const Matrix world = mesh->WorldMatrix.Transpose();
        device->SetVertexShaderConstantF(4, &world.m[0][0], 4);
        // Streams made from the mesh on first use.
        if (mesh->vertexStream < 0 && mesh->vertices.count > 0)
            mesh->vertexStream = device->CreateStream(mesh->vertices.data, 266, mesh->vertices.count, 32);
        if (mesh->indexStream < 0 && mesh->indices.count > 0)
            mesh->indexStream = device->CreateStream(mesh->indices.data, VertexFormatIndex16, mesh->indices.count, 2);
        // A mesh without vertices or indices is skipped, as is one whose stream could not be made;
        // the next Draw tries again.
        if (mesh->vertexStream < 0 || mesh->indexStream < 0)
            continue;
        device->SetStreams(&mesh->vertexStream, 1, mesh->indexStream, 0);
        const bool trans = (mesh->Flags & WorldMesh::FlagTranslucent) != 0;
        // Mode 2 on a translucent mesh gives "skyexptrans", mode 3 on an opaque one "sky". A mode
        // outside 0 to 3 gives no name, and the layer is not drawn.
        char const* name = fogMode == 1 || fogMode == 2 ? (trans ? "skyexptrans" : "skyexp")
                           : fogMode == 0 || fogMode == 3 ? (trans ? "skytrans" : "sky")
                                                          : nullptr;
        Material* material = name ? g->materials->LookupMaterial(name) : nullptr;
        if (!material)
            continue;
        material->SetRenderState();
        for (int s = 0; s < mesh->submeshes.count; ++s)
        {
            Submesh const& sub = mesh->submeshes.data[s];
            if (!sub.enabled || sub.primitiveCount <= 0)
                continue;
            // The two texture transforms (pan and rotation rates, tiling)
            // that Tick copied into the submesh; the material's stages
            // animate them by the material clock.
            TextureTransform first, second;
            first.PanU = sub.colorLayer.a;
            first.PanV = sub.colorLayer.b;
            first.TileU = sub.colorLayer.tile.u;
            first.TileV = sub.colorLayer.tile.v;
            first.Rotation = sub.colorLayer.last;
            second.PanU = sub.blendLayer.a;
            second.PanV = sub.blendLayer.b;
            second.TileU = sub.blendLayer.tile.u;
            second.TileV = sub.blendLayer.tile.v;
            second.Rotation = sub.blendLayer.last;
            MaterialInput input;
            input.Textures[0] = sub.colorMap ? sub.colorMap : fallback;
            input.Textures[5] = sub.blendLayer.texture ? sub.blendLayer.texture : white;
            // The input holds the addresses of two locals that end with this pass of the loop, so
            // nothing may keep them beyond it.
            input.Transforms[0] = &first;
            input.Transforms[1] = &second;
            material->SetTextures(&input);
            device->Draw(PrimitiveTriangleList, sub.firstIndex, sub.primitiveCount, sub.lowestVertex,
                         sub.vertexSpan > 0 ? sub.vertexSpan : mesh->vertices.count, 0);
        }
    }
}
