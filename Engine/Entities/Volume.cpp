// Light and fog volumes: a world mesh drawn in two passes around the
// entities inside it.

#include "Entities/Volume.h"

#include "Render/Scene/OcclusionSystem.h"

#include <cmath>

#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "Entities/Models/Model.h"

namespace
{
// The vertex format of the volume's stream: the mesh vertex read for its
// position (the volume materials need nothing else).
constexpr int kVolumeVertexFormat = 518;
// Bytes from one mesh vertex to the next. The vertex array goes to CreateStream as it lies in
// memory, so this must change whenever the mesh vertex changes size.
constexpr int kVertexStride = 32;
}

Volume::Volume(const WorldMesh& mesh, int type)
{
    lightingMode = 0;
    CopyFrom(mesh);
    // The volume binds only textures it took itself: the source's blend
    // mask texture is not its own.
    blendMask.texture = nullptr;
    LocalBox = mesh.LocalBox;
    meshNumber = mesh.meshNumber;
    packageIndex = mesh.packageIndex;
    activeGroup = mesh.activeGroup;
    surfaceColor = mesh.surfaceColor;
    specular = mesh.specular;
    Flags |= FlagNoClip;
    volumeType = type;
    Kind = EntityKindVolume;
    RenderGroup = 5;
}

Volume::~Volume()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    if (g && (bufferDevice || backMaterial || frontMaterial || textureTaken.count || query))
        RenderCleanup(g->device, g->materials);
    staticMembers.Clear();
    frameMembers.Clear();
}

void Volume::GiveBackTextures(MaterialSystem* materials)
{
    // textureTaken runs parallel to submeshes and marks the references to give back. The default
    // texture is never marked, so it is only unhooked; releasing it would drop a reference this
    // volume does not count as its own.
    for (int s = 0; s < submeshes.count; ++s)
    {
        Texture*& t = submeshes.data[s].colorMap;
        if (materials && s < textureTaken.count && textureTaken.data[s] && t)
            materials->ReleaseTexture(t, false);
        t = nullptr;
    }
    textureTaken.Clear();
}

void Volume::RenderInitialize(RenderDevice* device, MaterialSystem* materials, char const* texturePath)
{
    // Raised first so that each early return below leaves a volume DrawPass refuses to draw. It is
    // lowered only once both streams exist.
    Flags |= FlagNoResources;
    LocalBox = WorldBox;
    if (!device)
        return;
    if (bufferDevice && bufferDevice != device)
        vertexStream = indexStream = -1; // they went with their device
    bufferDevice = device;
    if (vertexStream < 0)
    {
        // Indices are 16 bits wide, which caps the vertices one stream can address.
        if (vertices.count <= 0 || vertices.count > 65535)
            return;
        vertexStream = device->CreateStream(vertices.data, kVolumeVertexFormat, vertices.count, kVertexStride);
        if (vertexStream < 0)
            return;
    }
    if (indexStream < 0)
    {
        // Strip indices win over the plain list when there are any. primitiveKind is set from the
        // same choice, since reading one layout as the other would give wrong triangles. If this
        // stream fails, the vertex stream stays and the next call on the same device retries only
        // the indices.
        const bool strip = stripIndices.count > 0;
        DynamicArray<uint16_t> const& list = strip ? stripIndices : indices;
        if (list.count <= 0)
            return;
        indexStream = device->CreateStream(list.data, VertexFormatIndex16, list.count, 2);
        if (indexStream < 0)
            return;
        primitiveKind = strip ? PrimitiveTriangleStrip : PrimitiveTriangleList;
    }
    // What an earlier set-up took goes back before it is taken again.
    GiveBackTextures(materials);
    if (materials)
    {
        const String prefix(texturePath ? texturePath : "");
        textureTaken.Resize(submeshes.count);
        Texture* notex = materials->GetBuiltinTexture(MaterialSystem::BuiltinNoTex);
        for (int s = 0; s < submeshes.count; ++s)
        {
            String const& name = submeshes.data[s].textureName;
            Texture* t = notex;
            if (name.Len() > 0 && !name.EqualsNoCase("notex"))
            {
                t = materials->CreateTexture((prefix + name).AsChar(), 0, 0, false);
                // A missing file is answered with the default, untaken.
                textureTaken.data[s] = t && t != notex ? 1 : 0;
            }
            submeshes.data[s].colorMap = t;
        }
    }
    Flags &= ~FlagNoResources;
    if (materials)
    {
        if (backMaterial)
            materials->ReleaseMaterial(backMaterial);
        backMaterial = materials->CreateMaterial("volback");
        // Any other type asks for no front material; while frontMaterial is null, DrawPass returns
        // 0 for that pass.
        char const* front = volumeType == TypeLight ? "vollightfront" : volumeType == TypeFog ? "volfogfront" : nullptr;
        if (front)
        {
            if (frontMaterial)
                materials->ReleaseMaterial(frontMaterial);
            frontMaterial = materials->CreateMaterial(front);
        }
    }
    // A query counts the pixels of both passes and of what is drawn between
    // them.
    if (!query)
        if (OcclusionSystem* occlusion = OcclusionSystem::GetInstance())
            query = occlusion->CreateQuery(this);
}

void Volume::RenderCleanup(RenderDevice* device, MaterialSystem* materials)
{
    // Streams made before a failed set-up go back too (a vertex stream
    // whose index stream failed would leak otherwise).
    if (device && device == bufferDevice)
    {
        // Packs the valid ids together, so a volume with only a vertex stream passes a list of one
        // rather than a -1.
        StreamId list[2];
        int n = 0;
        for (StreamId id : {vertexStream, indexStream})
            if (id >= 0)
                list[n++] = id;
        if (n > 0)
            device->ReleaseResources(RenderResourceStreams, list, n);
    }
    // Forgotten even when the device is not the one that made them, so that a later
    // RenderInitialize builds new streams.
    vertexStream = vertexStream2 = indexStream = -1;
    bufferDevice = nullptr;
    GiveBackTextures(materials);
    if (materials)
    {
        if (backMaterial)
            materials->ReleaseMaterial(backMaterial);
        if (frontMaterial)
            materials->ReleaseMaterial(frontMaterial);
    }
    backMaterial = frontMaterial = nullptr;
    Flags |= FlagNoResources;
    ReleaseQuery();
}

int Volume::DrawPass(RenderDevice* device, Material* m)
{
    if (!device || (Flags & FlagNoResources) || device != bufferDevice || !m)
        return 0;
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    View* view = g ? g->GetActiveView() : nullptr;
    if (!view)
        return 0;
    Matrix const& vp = view->MainViewport.WorldToScreen;
    // Only a movable volume goes through WorldMatrix; the vertices of the others are taken to be
    // in world space already. The product is in row-vector order, so the transpose puts one column
    // in each of the four constants, ready for a dot product per output component.
    const Matrix t = ((Flags & FlagMovable) ? WorldMatrix * vp : vp).Transpose();
    device->SetVertexShaderConstantF(0, &t.m[0][0], 4);
    device->SetStreams(&vertexStream, 1, indexStream, 0);
    return Render(m);
}

void Volume::FillRenderInput(int s, MaterialInput& input, TextureTransform* transforms) const
{
    // A volume binds its textures as they are: no stand-ins of a world mesh.
    SimpleMesh::FillRenderInput(s, input, transforms);
}

int Volume::DrawBackPass(RenderDevice* device)
{
    // Begins even if the pass then draws nothing, because DrawFrontPass ends the query just as
    // unconditionally. The two must be called as a pair, in this order.
    if (query)
        query->Begin();
    return DrawPass(device, backMaterial);
}

int Volume::DrawFrontPass(RenderDevice* device)
{
    const int drawn = DrawPass(device, frontMaterial);
    if (query)
        query->End();
    return drawn;
}

void Volume::DrawOccluder()
{
    if (!query)
        return;
    query->Begin();
    query->DrawProxy();
    query->End();
}

bool Volume::BeyondClipPlane() const
{
    const Vector centre = (WorldBox.min + WorldBox.max) * 0.5f;
    const Vector half = (WorldBox.max - WorldBox.min) * 0.5f;
    // Half the box's extent along the plane normal. The nearest corner is this much closer than
    // the centre, so the whole box is beyond only when the centre's distance exceeds it. With
    // normal (0, 0, 1), z from 10 to 14 and the plane at z = 9, the reach is 2 and the distance 3,
    // so it is beyond; with the plane at 11 the distance is 1 and it is not.
    const float reach = std::fabs(clipPlane.a) * half.x + std::fabs(clipPlane.b) * half.y + std::fabs(clipPlane.c) * half.z;
    return clipPlane.Distance(centre) > reach;
}

float Volume::DepthParameter(float worldFarDistance) const { return std::fmin(fogDistance, worldFarDistance - 1.0f); }

bool Volume::BoxesTouch(const BoundingBox& a, const BoundingBox& b)
{
    // Strict comparisons make shared faces count: a box ending at x = 5 touches one starting at x
    // = 5.
    return !(a.min.x > b.max.x || b.min.x > a.max.x || a.min.y > b.max.y || b.min.y > a.max.y || a.min.z > b.max.z ||
             b.min.z > a.max.z);
}

void Volume::JoinVolumes(Entity& entity)
{
    World* w = entity.world;
    if (!w)
        return;
    for (int i = 0; i < w->volumes.count; ++i)
        if (Volume* v = Of(w->volumes.data[i]); v && v != &entity && BoxesTouch(v->WorldBox, entity.WorldBox))
            v->frameMembers.AddUnique(&entity);
}

void Volume::ForgetMember(World& world, Entity* entity)
{
    // The lists hold bare pointers, so an entity has to be taken out before it is destroyed.
    // Walking from the end keeps a removal from skipping an entry, as those after slot k have been
    // checked already.
    for (int i = 0; i < world.volumes.count; ++i)
        if (Volume* v = Of(world.volumes.data[i]))
            for (DynamicArray<Entity*>* list : {&v->staticMembers, &v->frameMembers})
                for (int k = list->count - 1; k >= 0; --k)
                    if (list->data[k] == entity)
                        list->FastRemove(k);
}

// Movable world meshes and models join the volumes they touch each frame
// (the view asks every entity it groups).
void WorldMesh::UpdateVolEntity()
{
    if (Flags & FlagMovable)
        Volume::JoinVolumes(*this);
}

void Model::UpdateVolEntity() { Volume::JoinVolumes(*this); }
