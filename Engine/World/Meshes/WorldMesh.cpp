/*
 * Keeps the state of a world mesh outside drawing: its three kinds of record, the flags derived
 * from its name, its boxes and the values that shading and fading read. LoadMesh, Load and
 * CopyFrom fill the name, the vertices and the submeshes. SetupFlags works from the name and the
 * blend mask, so it gives the right flags only after one of them has run, and SetupTangents then
 * builds tangent data if there is none yet. The geometry helpers change the shared vertex array in
 * place, and the boxes have to be brought up to date with it. The destructor undoes the links
 * other objects hold to the mesh.
 */
#include "World/Meshes/WorldMesh.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Core/Math/Color.h"
#include "Core/Math/Random.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/RecordIO.h"
#include "Physics/PhysicsObject.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/SphereTree.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/Glass.h"
#include "World/World.h"

namespace
{
// Finds the token anywhere in the name and minds its case, so "transom" counts as "trans" while
// "Trans" does not. An empty name matches nothing.
bool NameHas(const String& name, char const* token)
{
    return name.Len() > 0 && std::strstr(name.AsChar(), token) != nullptr;
}

// Stops at the first field that fails and leaves the later ones as they were, so a caller must
// drop the layer on false.
bool ReadLayer(GFile* file, MeshNamedEntry& layer)
{
    return Record::ReadString(file, layer.name) && Record::Read(file, layer.a) && Record::Read(file, layer.b) &&
           Record::Read(file, layer.tile.u) && Record::Read(file, layer.tile.v);
}

// The field order has to stay the same as in ReadLayer, because the record carries no field marks.
bool WriteLayer(GFile* file, const MeshNamedEntry& layer)
{
    return Record::WriteString(file, layer.name) && Record::Write(file, layer.a) && Record::Write(file, layer.b) &&
           Record::Write(file, layer.tile.u) && Record::Write(file, layer.tile.v);
}

// The smallest layer entry: a 4-byte name count and four floats.
constexpr int64_t kMinLayerBytes = 4 + 16;
} // namespace

// Weights of 1 and 1 pack to 0.90234375, the same value the member starts with.
WorldMesh::WorldMesh() : Entity(EntityKindWorldMesh)
{
    Flags |= EntityFlagRunTime;
    SetupLightWeights(true, 1.0f, 1.0f);
}

WorldMesh::~WorldMesh()
{
    ReleaseWaterSurface();
    // What the mesh holds of the renderer goes back while the renderer is
    // there (without it, nothing of it is left to give back).
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    // Any one sign of a held device resource is enough to run the full cleanup. Without a renderer
    // only the late-buffer entry matters: the mesh takes itself off the world's list, which would
    // otherwise keep a pointer to a deleted mesh.
    if (g && (bufferDevice || sharedBuffers || material || lodMaterial || detailMaterial || volumeMaterial ||
              meshTaken || blendMaskTaken || lateBuffers || submeshTaken.count || query))
        RenderCleanup(g->device, g->materials);
    else if (lateBuffers && world)
        if (const int i = world->lateVBMeshes.Find(this); i >= 0)
            world->lateVBMeshes.Remove(i);
    // A piece leaves its pane's list, whoever deletes it and whether or not
    // it has a body.
    if (glassPane)
        glassPane->ForgetPiece(this);
    // The pane's pointer is cleared only while it still names this mesh, so a pane that has since
    // been given another mesh keeps that one.
    if (paneOf && paneOf->pane == this)
        paneOf->pane = nullptr;
}

// Copies data, not device resources: buffers, materials and the marks for taken textures stay as
// they are in this mesh. Tangent arrays are not copied either, so on a new mesh SetupTangents
// builds them from the copied geometry.
void WorldMesh::CopyFrom(const WorldMesh& source)
{
    m_name = source.m_name;
    WorldMatrix = source.WorldMatrix;
    Flags = source.Flags;
    vertices = source.vertices;
    normals = source.normals;
    WorldBox = source.WorldBox;
    lightMapName = source.lightMapName;
    blendMask = source.blendMask;
    ownWater = source.ownWater;
    // The water record has a single owner, so the copy gets a record of its own and later changes
    // to one mesh do not reach the other.
    water = source.water ? std::make_unique<TWater>(*source.water) : nullptr;
    fadeNear = source.fadeNear;
    fadeFar = source.fadeFar;
    indices = source.indices;
    stripIndices = source.stripIndices;
    submeshes.Resize(source.submeshes.count);
    for (int i = 0; i < source.submeshes.count; ++i)
    {
        const Submesh& from = source.submeshes[i];
        Submesh& to = submeshes[i];
        to.firstIndex = from.firstIndex;
        to.primitiveCount = from.primitiveCount;
        to.textureName = from.textureName;
        to.colorLayer = from.colorLayer;
        to.blendLayer = from.blendLayer;
        // The layers were copied whole, texture pointers included. This mesh has taken no
        // reference to those textures, so the pointers are cleared and it has to take its own.
        to.colorLayer.texture = to.blendLayer.texture = nullptr;
        to.lowestVertex = from.lowestVertex;
        to.vertexSpan = from.vertexSpan;
        to.specular = from.specular;
    }
    specularLights[0] = source.specularLights[0];
    specularLights[1] = source.specularLights[1];
    // Packs the weights again from the source's level and spread, and switches them on whatever
    // the source's own switch says.
    SetupLightWeights(true, source.lightWeightLevel, source.lightWeightSpread);
}

// ---------------------------------------------------------------- object record

bool WorldMesh::Save(GFile* file)
{
    return Entity::Save(file) && SimpleMesh::Save(file);
}

bool WorldMesh::Load(GFile* file)
{
    // The two parts are read in the order Save writes them, and the mesh block is not tried when
    // the entity part fails.
    const bool ok = Entity::Load(file) && SimpleMesh::Load(file);
    WorldMatrix = GIdentityMatrix;
    // With the identity matrix the stored box is the mesh's own box; kept as
    // the local box, it survives the transform updates that follow.
    LocalBox = WorldBox;
    return ok;
}

// ---------------------------------------------------------------- mesh record

int WorldMesh::SaveMesh(GFile* file)
{
    // The format number tells LoadMesh which per-vertex arrays follow: 1 means normals and
    // tangents, 2 means tangent bases.
    const int32_t format = (Flags & FlagNTU) ? 1 : 2;
    Record::Write(file, MeshMagic);
    Record::WriteString(file, m_name);
    Record::Write(file, WorldMatrix);
    Record::Write(file, format);
    Record::WriteArray(file, vertices);
    if (format == 1)
    {
        Record::WriteArray(file, normals);
        Record::WriteArray(file, tangents);
    }
    else
        Record::WriteArray(file, tangentBases);
    Record::Write(file, WorldBox.min);
    Record::Write(file, WorldBox.max);
    Record::WriteArray(file, indices);
    Record::Write(file, static_cast<uint32_t>(submeshes.count));
    // The light map and the blend mask belong to the whole mesh, but the record has room for them
    // only inside submesh entries, so both are repeated in each one. A mesh without submeshes
    // stores neither.
    MeshNamedEntry lightMap;
    lightMap.name = lightMapName;
    for (int i = 0; i < submeshes.count; ++i)
    {
        const Submesh& sub = submeshes[i];
        // Both numbers are stored in 16 bits, so they must not exceed 65535 if they are to come
        // back unchanged.
        Record::Write(file, static_cast<uint16_t>(sub.firstIndex));
        Record::Write(file, static_cast<uint16_t>(sub.primitiveCount));
        WriteLayer(file, sub.colorLayer);
        WriteLayer(file, lightMap);
        WriteLayer(file, sub.blendLayer);
        WriteLayer(file, blendMask);
    }
    Init();
    return 1;
}

int WorldMesh::LoadMesh(GFile* file)
{
    uint32_t magic = 0;
    if (!Record::Read(file, magic) || (magic != MeshMagic && magic != OldMeshMagic))
    {
        ReportRefusal("ERROR: Mesh record: wrong magic 0x%08X\n", magic);
        return 0;
    }
    // The record is read into a scratch mesh and taken over only when it is
    // whole and its counts agree.
    SimpleMesh m;
    String name = m_name;
    Matrix stored;
    int32_t format = 0;
    BoundingBox box;
    DynamicArray<Vector> normalsRead, tangentsRead;
    DynamicArray<MeshTangentBasis> basesRead;
    bool ok = Record::ReadString(file, name) && Record::Read(file, stored) && Record::Read(file, format) &&
              Record::ReadArray(file, m.vertices);
    if (ok && m.vertices.count > MaxVertices)
    {
        ReportRefusal("ERROR: Mesh record: %d vertices (at most %d)\n", m.vertices.count, MaxVertices);
        return 0;
    }
    if (ok)
    {
        // An old record holds normals only, whatever its format number says. The branch must match
        // the file exactly, or the box and the indices would be read from the wrong place.
        if (magic == OldMeshMagic)
            ok = Record::ReadArray(file, normalsRead);
        else if (format == 1)
            ok = Record::ReadArray(file, normalsRead) && Record::ReadArray(file, tangentsRead);
        else
            ok = Record::ReadArray(file, basesRead);
    }
    ok = ok && Record::Read(file, box.min) && Record::Read(file, box.max) && Record::ReadArray(file, m.indices);
    uint32_t s = 0;
    // The smallest submesh entry is 84 bytes: two 16-bit numbers and four layers of at least 20
    // bytes each. ReadCount is given that size to judge the count by, before the array is sized
    // from it.
    ok = ok && Record::ReadCount(file, s, 4 + 4 * kMinLayerBytes);
    const bool tu2 = format != 1;
    String lightMap;
    MeshNamedEntry mask;
    if (ok && s > 0)
        m.submeshes.Resize(static_cast<int>(s));
    for (uint32_t i = 0; ok && i < s; ++i)
    {
        Submesh& sub = m.submeshes[static_cast<int>(i)];
        uint16_t first = 0, count = 0;
        MeshNamedEntry entries[4];
        ok = Record::Read(file, first) && Record::Read(file, count) && ReadLayer(file, entries[0]) &&
             ReadLayer(file, entries[1]) && ReadLayer(file, entries[2]) && ReadLayer(file, entries[3]);
        if (!ok)
            break;
        sub.firstIndex = first;
        sub.primitiveCount = count;
        sub.textureName = entries[0].name;
        sub.colorLayer = entries[0];
        // The first submesh settles the light map, since even an empty name there becomes "black"
        // and ends the search. The blend mask below is overwritten on each pass, so the last
        // submesh settles that one.
        if (tu2 && lightMap.Len() == 0)
            lightMap = entries[1].name.Len() > 0 ? entries[1].name : String("black");
        sub.blendLayer = entries[2];
        mask = entries[3];
        // These two values replace what the record holds. They must come after the whole-layer
        // assignments above, which would put the stored tile numbers back.
        sub.colorLayer.tile.u = 1000.0f;
        sub.blendLayer.tile.v = 500.0f;
    }
    if (!ok)
    {
        ReportRefusal("ERROR: Mesh record: cut short\n");
        return 0;
    }
    const int v = m.vertices.count;
    // A per-vertex array is either absent or complete: with 8 vertices, 0 or 8 normals pass and 7
    // are refused.
    auto perVertex = [v](int n) { return n == 0 || n == v; };
    if (!perVertex(normalsRead.count) || !perVertex(tangentsRead.count) || !perVertex(basesRead.count))
    {
        ReportRefusal("ERROR: Mesh record \"%s\": per-vertex arrays do not match %d vertices\n", name.Len() ? name.AsChar() : "",
                   v);
        return 0;
    }
    if (m.indices.count % 3 != 0)
    {
        ReportRefusal("ERROR: Mesh record \"%s\": %d indices are no triangle list\n", name.Len() ? name.AsChar() : "",
                   m.indices.count);
        return 0;
    }
    if (!m.ValidateGeometry("Mesh record"))
        return 0;

    // Up to here only local variables were filled, so each refusal above leaves the mesh as it
    // was. No return lies between here and the end, so the new state is taken over whole.
    m_name = name;
    // The stored matrix was read only to get past it in the file.
    WorldMatrix = GIdentityMatrix;
    // The flag has to follow the format, because SaveMesh and SetupTangents choose their arrays by
    // it. An old record of format 1 arrives without tangents, and SetupTangents can build them
    // later.
    if (format == 1)
        Flags |= FlagNTU;
    else
        Flags &= ~FlagNTU;
    // A two-coordinate-set vertex keeps its fourth word as the whole number
    // of the real stored there (the vertex buffer puts 1.0 in its place);
    // a package written again carries that number.
    if (format != 1)
        for (int i = 0; i < m.vertices.count; ++i)
            m.vertices[i].col.color = SimpleMesh::TruncatedVertexWord(m.vertices[i].col.color);
    // The scratch arrays are whole: they are taken over, not copied.
    vertices = std::move(m.vertices);
    normals = std::move(normalsRead);
    tangents = std::move(tangentsRead);
    tangentBases = std::move(basesRead);
    WorldBox = box;
    indices = std::move(m.indices);
    submeshes = std::move(m.submeshes);
    lightMapName = lightMap;
    blendMask = mask;
    Init();
    return 1;
}

// ---------------------------------------------------------------- entity record

bool WorldMesh::SaveEntity(GFile* file)
{
    // LoadEntity begins at the magic number, so its caller must already have read this header.
    WriteCreationHeader(file, *this, Scale, static_cast<uint8_t>(Flags & EntityFlagCentred));
    if (!Record::Write(file, EntityMagic))
        return false;
    Entity::SaveEntity(file);
    Record::Write(file, Position);
    Record::Write(file, Rotation.x);
    Record::Write(file, Rotation.y);
    Record::Write(file, Rotation.z);
    Record::Write(file, Rotation.w);
    PhysicsObject* po = GetPO();
    const uint8_t physics = po ? 1 : 0;
    Record::Write(file, physics);
    // A fixed string that keeps its place in the record; LoadEntity reads it and drops it.
    Record::WriteString(file, String("none"));
    Record::WriteString(file, normalMapName);
    Record::WriteString(file, cubeMapName);
    return po ? po->SavePO(file) : true;
}

bool WorldMesh::LoadEntity(GFile* file)
{
    if (!file->TestToken(EntityMagic))
        return false;
    if (!Entity::LoadEntity(file))
        return false;
    Vector p;
    Quaternion q;
    uint8_t physics = 0;
    String ignored;
    if (!(Record::Read(file, p) && Record::Read(file, q.x) && Record::Read(file, q.y) && Record::Read(file, q.z) &&
          Record::Read(file, q.w) && Record::Read(file, physics) && Record::ReadString(file, ignored) &&
          Record::ReadString(file, normalMapName) && Record::ReadString(file, cubeMapName)))
        return false;
    // The transform is applied only after the whole fixed part has been read, so a record that
    // ends early does not move the mesh.
    SetPositionAndRotation(p, q);
    if (!physics)
        return true;
    // The body is made outside the world; its record decides the rest.
    uint32_t type = 0;
    // Type and size are read here and not by the body, because they are needed to create the body
    // that then reads the rest.
    float size = 0;
    if (!Record::Read(file, type) || !Record::Read(file, size))
        return false;
    PhysicsObject* po = CreatePhysicsObject(int(type), size, -1, true);
    if (!po)
    {
        ReportRefusal("ERROR: World mesh record \"%s\": its physics body cannot be made\n", m_name.Len() ? m_name.AsChar() : "");
        return false;
    }
    return po->LoadPO(file);
}

// ---------------------------------------------------------------- behaviour

void WorldMesh::Tick(float dt)
{
    Entity::Tick(dt);
    // The clock wraps at 256, so 255.75 plus 0.5 becomes 0.25. Staying small keeps enough float
    // precision for short time steps to count.
    time = std::fmod(time + dt, 256.0f);
    // A mesh that casts a shadow joins the shadow casters' tree, the ones
    // that never move too: the point lights find their casters there.
    if (castShadow && !shadowHandle && GEngine && GEngine->graphics)
        if (View* view = GEngine->graphics->GetActiveView(); view && view->sphereTree)
            shadowHandle = view->sphereTree->CreateHandle(this);
}

void WorldMesh::Reset()
{
    Entity::Reset();
    SetupFlags();
}

// The order of the tests matters. "nodraw" replaces the whole flag word, so it comes first and
// later tokens add to it. "vtfwater" contains "water", so it is tested before it. A later render
// group wins: a name with both "trans" and "decal" keeps the translucent flag but ends in group 2.
void WorldMesh::SetupFlags()
{
    const String& n = m_name;
    RenderGroup = 1;
    if (NameHas(n, "nodraw"))
        Flags = FlagNoDrawWord;
    if (NameHas(n, "trans"))
        Flags |= FlagTranslucent, RenderGroup = 4;
    if (NameHas(n, "phys"))
        Flags |= FlagPhysics | FlagMovable;
    // Water surfaces: the flags and the bounds, and the simulated surface
    // only with a graphics device (the dedicated server makes none).
    if (NameHas(n, "vtfwater"))
        Flags |= FlagVtfWater, RenderGroup = 4;
    else if (NameHas(n, "water"))
    {
        Flags |= FlagWater, RenderGroup = 4;
        CalculateXZBounds();
    }
    CreateWaterSurface();
    if (NameHas(n, "tele"))
        Flags |= FlagTeleporter;
    if (NameHas(n, "noclip"))
        Flags |= FlagNoClip;
    if (NameHas(n, "2sided"))
        Flags |= FlagTwoSided;
    if (NameHas(n, "atest"))
        Flags |= FlagAlphaTest;
    if (NameHas(n, "decal"))
        RenderGroup = 2;
    if (NameHas(n, "nolight"))
        Flags |= FlagNoLight;
    if (blendMask.name.Len() > 0)
        Flags |= FlagBlendMask;
}

// Tangent data that is already there is kept, whichever of the two kinds it is; otherwise the flag
// picks the kind to build.
void WorldMesh::SetupTangents()
{
    if (tangents.count || tangentBases.count)
        return;
    if (Flags & FlagNTU)
        MakeTangents();
    else
        MakeTangentsTU2();
}

// The world matrix is not applied, so both boxes come out in the space of the vertices. The shadow
// tree's sphere is refreshed last, once the boxes are final.
void WorldMesh::RecomputeBox()
{
    WorldBox.Reset();
    for (int i = 0; i < vertices.count; ++i)
        WorldBox += vertices[i].pos;
    LocalBox = WorldBox;
    if (shadowHandle)
        shadowHandle->UpdateSphere();
}

// Expects positions in world space, and moves them so that applying WorldMatrix gives the old
// places again: with a matrix that shifts x by 10, a vertex at x 12 ends at 2. A second call would
// apply the inverse once more.
void WorldMesh::TransformToObjectSpace()
{
    const Matrix inverse = WorldMatrix.Inverse();
    WorldBox.Reset();
    for (int i = 0; i < vertices.count; ++i)
    {
        vertices[i].pos = vertices[i].pos * inverse;
        WorldBox += vertices[i].pos;
    }
}

void WorldMesh::PreScale(float s)
{
    if (s == 1.0f)
        return;
    for (int i = 0; i < vertices.count; ++i)
        vertices[i].pos *= s;
    RecomputeBox();
}

// Moves the middle of the box to the origin and returns the old middle, so the caller can place
// the mesh there. With x from 2 to 10 the middle is 10 - 4 = 6, and the vertices then run from -4
// to 4. SaveEntity passes the centred flag on in the creation header.
Vector WorldMesh::CenterGeometry()
{
    RecomputeBox();
    const Vector c = WorldBox.max - (WorldBox.max - WorldBox.min) * 0.5f;
    for (int i = 0; i < vertices.count; ++i)
        vertices[i].pos = vertices[i].pos - c;
    RecomputeBox();
    Flags |= EntityFlagCentred;
    return c;
}

// The array holds lowest x, lowest z, highest x, highest z. It is not reset here, so a repeated
// call can only widen the bounds.
void WorldMesh::CalculateXZBounds()
{
    for (int i = 0; i < vertices.count; ++i)
    {
        const Vector& p = vertices[i].pos;
        if (p.x < xzBounds[0]) xzBounds[0] = p.x;
        if (p.z < xzBounds[1]) xzBounds[1] = p.z;
        if (p.x > xzBounds[2]) xzBounds[2] = p.x;
        if (p.z > xzBounds[3]) xzBounds[3] = p.z;
    }
}

// Finds the nearest vertex, not the nearest point on a triangle. The search runs in mesh space and
// only the result is taken back to the world, so the distance equals the world distance only when
// the matrix does not scale.
void WorldMesh::GetClosestPoint(const Vector& point, float& distance, Vector& closest) const
{
    if (vertices.count == 0)
    {
        distance = FLT_MAX;
        closest = point;
        return;
    }
    const Vector local = point * WorldMatrix.Inverse();
    int best = 0;
    float bestSq = (vertices[0].pos - local).LengthSquared();
    for (int i = 1; i < vertices.count; ++i)
    {
        const float d = (vertices[i].pos - local).LengthSquared();
        if (d < bestSq)
            bestSq = d, best = i;
    }
    closest = vertices[best].pos * WorldMatrix;
    distance = std::sqrt(bestSq);
}

// Picks a vertex and applies the scale alone, so the result is relative to the mesh's origin,
// without its rotation or position. The empty check also prevents a remainder by zero.
Vector WorldMesh::GetRandomPoint() const
{
    if (vertices.count == 0)
        return Vector(0, 0, 0);
    return vertices[GRand() % vertices.count].pos * Scale;
}

// Takes the first triangle for the whole surface, so it suits flat meshes, and the result is in
// the space of the vertices. For a = (1,2,0), b = (0,2,1), c = (0,2,0) the normal is (0,1,0) and
// the distance 2; the opposite winding flips both.
Plane WorldMesh::GetReflectionPlane() const
{
    if (indices.count < 3)
        return Plane(0, 1, 0, 0);
    const Vector a = vertices[indices[0]].pos, b = vertices[indices[1]].pos, c = vertices[indices[2]].pos;
    Vector n = Cross(b - c, a - c);
    n.Normalize();
    return Plane(n, Dot(n, c));
}

float WorldMesh::FadeFarObjects() const
{
    const World* w = world ? world : (GEngine ? GEngine->world : nullptr);
    // With a clip distance of 4096 and the default fractions, f is 3276.8, fading starts at about
    // 983 and stops at about 2949.
    const float f = (w ? w->FarClipDistance : 4096.0f) * 0.8f;
    const float s = fadeNear * f, e = fadeFar * f, d = viewDepth;
    if (d <= s)
        return 1.0f;
    if (d < e)
    {
        // The opacity falls in a straight line that would reach zero at f: at depth 2000 it is
        // 1276.8 / 2293.76, about 0.56. The clamp matters only when fadeFar is above 1, since only
        // then can d pass f here.
        const float rest = f - d;
        return (rest < 0.0f ? 0.0f : rest) / (f - s);
    }
    // Past the end of the fade the value stays where the line left off, 1/7 with the default
    // fractions, so the mesh does not vanish.
    return (f - e) / (f - s);
}

// ---------------------------------------------------------------- setters

void WorldMesh::SetSurface(int index, const Color& color, float value)
{
    if (index < 0 || index >= submeshes.count)
        return;
    submeshes[index].surfaceColor = Vector(color.R() / 255.0f, color.G() / 255.0f, color.B() / 255.0f);
    submeshes[index].surfaceValue = value;
}

void WorldMesh::SetSpecular(int index, float value)
{
    if (index >= submeshes.count)
        return;
    // A negative index means the mesh-wide value, unlike in SetSurface and SetVisible, which
    // ignore it.
    if (index < 0)
        specular = value;
    else
        submeshes[index].specular = value;
}

void WorldMesh::SetVisible(int index, bool on)
{
    if (index >= 0 && index < submeshes.count)
        submeshes[index].enabled = on ? 1 : 0;
}

void WorldMesh::SetFarClipBlending(bool on)
{
    if (on)
        Flags |= FlagFarClipBlending;
    else
        Flags &= ~FlagFarClipBlending;
}

// Replaces both tile numbers, including the 500 that LoadMesh puts in v.
void WorldMesh::SetBlendMapTile(const TexCoord& tile)
{
    for (int i = 0; i < submeshes.count; ++i)
        submeshes[i].blendLayer.tile = tile;
}

void WorldMesh::SetColorMapTile(const TexCoord& tile)
{
    for (int i = 0; i < submeshes.count; ++i)
        submeshes[i].colorLayer.tile = tile;
}

// Fills the first free of two slots; a further light is dropped without notice. The same light
// added twice takes both slots. The destructor does not release these lights.
void WorldMesh::AddSpecularLight(Light* light)
{
    if ((Flags & FlagNoLight) || !light)
        return;
    for (Light*& slot : specularLights)
        if (!slot)
        {
            slot = light;
            return;
        }
}

void WorldMesh::SetupLightWeights(bool on, float level, float spread)
{
    lightWeights = on;
    lightWeightLevel = level;
    lightWeightSpread = spread;
    int l = static_cast<int>(level * 7.0f);
    l = l < 0 ? 0 : (l > 7 ? 7 : l);
    int s = static_cast<int>((spread * 0.8f + 0.2f) * 7.75f);
    s = s < 0 ? 0 : (s > 31 ? 31 : s);
    // Puts two small numbers into one float below 1: the level in steps of 1/8 and the spread in
    // steps of 1/256. The spread stops at 31, and 31/256 is less than 1/8, so it never runs into
    // the level. Level 0.5 and spread 0 give l = 3 and s = 1, which pack to 0.37890625.
    packedLightWeights = static_cast<float>(s) / 256.0f + static_cast<float>(l) * 0.125f;
}
