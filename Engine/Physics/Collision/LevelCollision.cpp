// The level's static bodies, active meshes and dynamic level objects, made
// from the level's meshes.

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Entity.h"
#include "Physics/Collision/CollisionCodeCache.h"
#include "Physics/Events/ContactListeners.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "World/Glass.h"
#include "Platform/PhysicsKit/SceneFile.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Physics/World/HavokWorld.h"
#include "Platform/Files/PlatformFiles.h"
#include "Script/Script.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

#include <cmath>
#include <cstring>

namespace
{
// A case-sensitive substring test. AddMesh sorts meshes by words anywhere in their names, so
// "wall_barrier2" counts as a barrier.
bool Has(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }

kit::MeshArrays Arrays(const LevelMesh& m)
{
    return kit::MeshArrays{m.vertices, m.vertexStride, m.vertexCount, m.indices, m.indexCount / 3};
}

// The bounding box of the vertices; a mesh without vertices gives a zero box at the origin.
void Bounds(const LevelMesh& m, Vector& mn, Vector& mx)
{
    mn = Vector(0, 0, 0);
    mx = Vector(0, 0, 0);
    const auto* base = static_cast<const unsigned char*>(m.vertices);
    for (int i = 0; i < m.vertexCount; ++i)
    {
        float p[3];
        std::memcpy(p, base + size_t(i) * size_t(m.vertexStride), sizeof p);
        // The first vertex replaces the zero start; otherwise the box would always stretch to
        // include the origin.
        if (i == 0)
            mn = mx = Vector(p[0], p[1], p[2]);
        mn = Vector(std::fmin(mn.x, p[0]), std::fmin(mn.y, p[1]), std::fmin(mn.z, p[2]));
        mx = Vector(std::fmax(mx.x, p[0]), std::fmax(mx.y, p[1]), std::fmax(mx.z, p[2]));
    }
}
} // namespace

// Checks what the later code relies on when it walks the arrays: whole triangles, a stride with
// room for three floats, finite positions and no index past the last vertex. An empty mesh passes
// here and is turned away by CreateStaticMesh.
bool LevelMesh::Valid() const
{
    if (vertexCount < 0 || indexCount < 0 || indexCount % 3 != 0 || vertexStride < 12)
        return false;
    if ((vertexCount > 0 && !vertices) || (indexCount > 0 && !indices))
        return false;
    const auto* base = static_cast<const unsigned char*>(vertices);
    for (int i = 0; i < vertexCount; ++i)
    {
        float p[3];
        std::memcpy(p, base + size_t(i) * size_t(vertexStride), sizeof p);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            return false;
    }
    for (int i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount)
            return false;
    return true;
}

void PhysicsWorld::ReloadWorldFromSave()
{
    // As ReloadWorld, without making the cache folder and without touching
    // the start state.
    const bool wasPaused = paused, wasFirst = firstStart;
    // The overload that takes a list reads this flag and then leaves the cache folder alone.
    reloadingFromSave = true;
    ReloadWorld();
    reloadingFromSave = false;
    // The rebuild has set both to true, so the values from before it are put back.
    paused = wasPaused;
    firstStart = wasFirst;
}

void PhysicsWorld::ReloadWorld(const std::vector<LevelMesh>& meshes)
{
    ReleaseStaticMeshes();
    // The active meshes of an earlier build name bodies that are gone now
    // (and a new body may take the address of one): the rebuild lists its
    // own, and its pieces go to them.
    havokWorld->activeMeshes.clear();
    havokWorld->pendingFragments.clear();
    if (!reloadingFromSave)
        PlatformCreateDirectories(CollisionCodeCache::Folder().c_str());
    const bool network = engine && engine->HasNetworkDevice();
    for (const LevelMesh& m : meshes)
    {
        // A noclip mesh gets no body unless it is water, which still needs one to be found as
        // water.
        if (m.noclip && !m.water)
            continue;
        if (network && Has(m.name, "decal"))
            continue;
        AddMesh(m, levelMeshFriction, levelMeshRestitution);
    }
    // This has to wait until every mesh is added, because a piece may come before its active mesh
    // in the list.
    LinkActiveMeshFragments();
    firstStart = true;
    paused = true;
}

// Collects the world's meshes, skipping empty slots. Without a world the list stays empty and the
// reload only clears the old bodies.
void PhysicsWorld::ReloadWorld()
{
    std::vector<LevelMesh> list;
    if (world)
        for (int i = 0; i < world->meshes.count; ++i)
        {
            WorldMesh* m = world->meshes.data[i];
            if (!m)
                continue;
            LevelMesh l = LevelMeshOf(m);
            list.push_back(l);
        }
    ReloadWorld(list);
}

// Sorts a mesh into one kind, and the first match wins: dynamic objects, then breakable static
// meshes, then glass, then plain static geometry. The order matters for names and flags that fit
// several kinds; a glass mesh with "statdest" in its name, for instance, becomes an active mesh
// and gets no glass listener.
void PhysicsWorld::AddMesh(const LevelMesh& mesh, float friction, float restitution)
{
    HavokWorld& w = *havokWorld;
    if (!mesh.Valid())
        return;
    if (mesh.phys)
    {
        // A dynamic level object.
        const unsigned long kind = Has(mesh.name, "concave") ? 8 : 7;
        PhysicsObject* po = CreatePhysicsObjectFromMesh(mesh.owner ? mesh.owner->Position : Vector(0, 0, 0),
                                                        mesh.owner ? mesh.owner->Rotation : Quaternion(1, 0, 0, 0),
                                                        kind, mesh, 3, true);
        if (!po)
            return;
        po->SetFriction(friction);
        po->SetRestitution(restitution);
        float factor = defaultActiveMeshMass;
        // In engine state 5 the script is not asked, and the default mass factor stands.
        const bool client = engine && engine->GetEngineState() == 5;
        if (!client && GScript.Initialized())
        {
            lua_State* L = GScript.GetState();
            const int top = lua_gettop(L);
            lua_getglobal(L, "Level_GetActiveMeshesData");
            if (lua_isfunction(L, -1))
            {
                // Drops the function that was looked up only to see whether it exists; the call
                // below finds it again by name.
                lua_settop(L, top);
                GScript.Call("Level_GetActiveMeshesData", 1, "%s", mesh.name.c_str());
                const float r = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : 0.0f;
                // An answer of exactly 1 keeps defaultActiveMeshMass.
                if (r != 1.0f)
                    factor = r;
            }
            // Brings the Lua stack back to its height on entry, whether or not the function was
            // there.
            lua_settop(L, top);
        }
        po->ScaleMass(factor);
        w.activeMeshObjects.push_back(po);
        if (Has(mesh.name, "physdest"))
        {
            po->SetAngularDamping(1.8f);
            // The piece is not shown until its active mesh breaks (the
            // activation adds it to the world again).
            if (mesh.owner && mesh.owner->world)
                mesh.owner->world->RemoveEntity(mesh.owner);
            // The name is kept with the entity because LinkActiveMeshFragments matches pieces to
            // active meshes by name. The return below skips Enable, so the piece is not switched
            // on here.
            w.pendingFragments.emplace_back(mesh.owner, mesh.name);
            return;
        }
        if (Has(mesh.name, "pinned"))
        {
            // A pinned mesh gets two bodies: the dynamic object, which is not enabled here, and a
            // static one. The record holds both, and its set object also tells
            // LinkActiveMeshFragments to give it no pieces.
            Vector mn, mx;
            Bounds(mesh, mn, mx);
            ActiveMesh a;
            a.object = po;
            a.mesh = mesh.owner;
            a.staticBody = static_cast<kit::Body*>(CreateStaticMesh(mesh, friction, restitution, -1));
            a.center = (mn + mx) * 0.5f;
            // A quarter of the box's extent makes the radius half that of the enclosing sphere: a
            // box of 8 by 4 by 8 has a diagonal of 12 and gives 3.
            const Vector q = (mx - mn) * 0.25f;
            a.radius = q.Length();
            a.name = mesh.name;
            w.activeMeshes.push_back(std::move(a));
            return;
        }
        po->Enable(true);
        if (Has(mesh.name, "autodelete") && po->havokObject->body)
            kit::SetActivationListener(po->havokObject->body, w.autoDeleteListener);
        return;
    }
    if (Has(mesh.name, "statdest"))
    {
        // Unlike a pinned mesh, this one has no dynamic object of its own. The empty object field
        // marks it as one that takes "physdest" pieces.
        Vector mn, mx;
        Bounds(mesh, mn, mx);
        ActiveMesh a;
        a.mesh = mesh.owner;
        a.staticBody = static_cast<kit::Body*>(CreateStaticMesh(mesh, friction, restitution, -1));
        a.center = (mn + mx) * 0.5f;
        a.radius = ((mx - mn) * 0.25f).Length();
        a.name = mesh.name;
        w.activeMeshes.push_back(std::move(a));
        return;
    }
    if (mesh.glass)
    {
        // Every contact of the pane's body is looked at; heavy, fast ones
        // break it.
        kit::Body* b = static_cast<kit::Body*>(CreateStaticMesh(mesh, friction, restitution, -1));
        if (b && mesh.glassPane)
        {
            // Body and pane point at each other; CheckStartGlass reads property 3 to get from a
            // body to its pane.
            kit::SetProperty(b, 3, mesh.glassPane);
            mesh.glassPane->staticMesh = b;
            const float speed = engine ? engine->Glass.MinimalGlassBreakSpeed : 10.0f;
            const float mass = engine ? engine->Glass.MinimalGlassBreakMass : 20.0f;
            auto* l = new CollisionEventListener(b, 0.0f, speed, mass);
            l->world = &w;
            // The list owns the listener, and ReleaseStaticMeshes deletes it.
            w.glassListeners.push_back(l);
        }
        return;
    }
    // Picks the collision group by name. "barrier" is tested first, so "water_barrier" gets 22 and
    // no water mark, while "barrier_monster" gets 27. Names that fit none of the tests stay in
    // group 1.
    int group = 1;
    bool excluded = Has(mesh.name, "notrace"), water = false;
    if (Has(mesh.name, "barrier"))
    {
        group = Has(mesh.name, "monster") ? 27 : 22;
        excluded = true;
    }
    else if (Has(mesh.name, "water"))
    {
        group = 7;
        water = true;
    }
    else if (Has(mesh.name, "groundmesh"))
        group = 24;
    if (kit::Body* b = static_cast<kit::Body*>(CreateStaticMesh(mesh, friction, restitution, group)))
    {
        if (excluded)
            kit::SetProperty(b, 2, reinterpret_cast<void*>(1));
        if (water)
            kit::SetProperty(b, 7, reinterpret_cast<void*>(1));
    }
}

// Makes a fixed body from the mesh, with its tree taken from the cache or built. Returns null for
// an empty or invalid mesh, or when the shape or the body cannot be made. A group of -1 stands for
// the default filter, 1.
void* PhysicsWorld::CreateStaticMesh(const LevelMesh& mesh, float friction, float restitution, int group)
{
    if (mesh.vertexCount <= 0 || mesh.indexCount < 3 || !mesh.Valid())
        return nullptr;
    HavokWorld& w = *havokWorld;
    const kit::MeshArrays arrays = Arrays(mesh);
    const std::string path = CollisionCodeCache::PathFor(mesh.packageName, mesh.name, mesh.vertexCount);
    // Must come before Read, or a tree from an older map file could be loaded.
    CollisionCodeCache::CheckFreshness(mesh.packageName);
    kit::MeshCode* code = CollisionCodeCache::Read(path, arrays);
    if (!code)
    {
        code = kit::BuildMeshCode(arrays);
        // The result is ignored on purpose of speed only: a failed write just means that the tree
        // is built again next time.
        CollisionCodeCache::Write(path, code);
    }
    kit::Shape* shape = kit::CreateTriangleMesh(arrays, code, kit::Vec3{1, 1, 1}, 0.05f);
    if (!shape)
        return nullptr;
    kit::BodyDesc d;
    d.shape = shape;
    d.motion = kit::Motion::Fixed;
    d.mass = 10.0f;
    d.filter = uint32_t(group == -1 ? 1 : group);
    d.friction = friction;
    d.restitution = restitution;
    kit::Body* b = NewKitBody(d);
    // Released before the check of b, so that the shape is let go even when no body was made.
    kit::Release(shape);
    if (!b)
        return nullptr;
    if (mesh.owner)
    {
        // FindStaticMesh finds the body of an entity through this property.
        kit::SetProperty(b, 1, mesh.owner);
        mesh.owner->Flags |= 0x10;
    }
    kit::AddBody(w.kitWorld, b);
    w.staticMeshes.push_back(b);
    return b;
}

// Turns the name of a breakable mesh into the text its pieces carry: "wall_statdest_03Shape" loses
// all before "statdest", swaps "stat" for "phys" and drops "Shape", which leaves "physdest_03". A
// name without "statdest" gives an empty key.
std::string PhysicsWorld::FragmentKey(const std::string& name)
{
    const size_t at = name.find("statdest");
    if (at == std::string::npos)
        return std::string();
    std::string key = "phys" + name.substr(at + 4);
    size_t s = key.find("Shape");
    if (s == std::string::npos)
        s = key.find("shape");
    if (s != std::string::npos)
        key.erase(s, 5);
    return key;
}

void PhysicsWorld::LinkActiveMeshFragments()
{
    HavokWorld& w = *havokWorld;
    // Runs parallel to activeMeshes; an empty key means that the mesh takes no pieces.
    std::vector<std::string> keys(w.activeMeshes.size());
    for (size_t i = 0; i < w.activeMeshes.size(); ++i)
    {
        w.activeMeshes[i].index = int32_t(i);
        if (!w.activeMeshes[i].object)
            keys[i] = FragmentKey(w.activeMeshes[i].name);
    }
    while (!w.pendingFragments.empty())
    {
        const auto& piece = w.pendingFragments.front();
        // The first active mesh whose key occurs in the piece's name takes it; a piece that
        // matches none is dropped from the list.
        for (size_t i = 0; i < keys.size(); ++i)
            if (!keys[i].empty() && piece.second.find(keys[i]) != std::string::npos)
            {
                w.activeMeshes[i].fragments.push_back(piece.first);
                break;
            }
        // Overwriting the front with the last entry avoids shifting the rest. It also changes what
        // piece refers to, so piece must not be used after this.
        w.pendingFragments.front() = w.pendingFragments.back();
        w.pendingFragments.pop_back();
    }
    w.initialActiveMeshCount = int32_t(w.activeMeshes.size());
}

// Empties all that a level build made. Listeners go before the bodies they were made for, and the
// scene arrays go after the bodies whose shapes were built from them.
void PhysicsWorld::ReleaseStaticMeshes()
{
    HavokWorld& w = *havokWorld;
    for (CollisionEventListener* l : w.glassListeners)
        delete l;
    w.glassListeners.clear();
    w.staticMeshesToRemove.clear();
    for (kit::Body* b : w.staticMeshes)
        DeleteKitBody(b);
    w.staticMeshes.clear();
    w.sceneVertices.clear();
    w.sceneTriangles.clear();
    w.activeMeshObjects.clear();
}

// Builds the static bodies from a scene file instead of the world's meshes. A null path, or a file
// that cannot be opened or read, leaves the scene empty without a report; the old bodies are gone
// in either case.
void PhysicsWorld::GetFromHKE(const char* path)
{
    ReleaseStaticMeshes();
    HavokWorld& w = *havokWorld;
    // As in ReloadWorld: active meshes of an earlier build name bodies that
    // are gone.
    w.activeMeshes.clear();
    w.pendingFragments.clear();
    w.initialActiveMeshCount = 0;
    kit::Scene scene;
    if (GFile* f = path ? GFileMan.CreateFileReader(path, "rb") : nullptr)
    {
        const int32_t size = f->GetSize();
        std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
        const bool read = size > 0 && f->Read(bytes.data(), size) == size;
        GFileMan.Close(f);
        if (read && !kit::ReadScene(bytes.data(), bytes.size(), scene))
            ReportRefusal("ERROR: Physics scene \"%s\" refused: it is damaged\n", path);
    }
    std::string base = path ? path : "";
    // Only the file name is kept, so "Maps/a.hke" caches its trees in a folder named "a.hke".
    if (const size_t slash = base.find_last_of("/\\"); slash != std::string::npos)
        base = base.substr(slash + 1);
    const std::string folder = CollisionCodeCache::Folder() + "/" + base;
    if (!scene.bodies.empty())
        PlatformCreateDirectories(folder.c_str());
    const float scale = world ? world->WorldScale : 1.0f;
    for (const kit::SceneBody& sb : scene.bodies)
    {
        if (sb.vertices.empty() || sb.triangles.empty())
            continue;
        std::vector<kit::Vec3> vertices = sb.vertices;
        // The scale is worked into the vertices themselves, which is why the shape below is made
        // with a scale of 1.
        for (kit::Vec3& v : vertices)
            v = kit::Vec3{v.x * scale, v.y * scale, v.z * scale};
        w.sceneVertices.push_back(std::move(vertices));
        w.sceneTriangles.push_back(sb.triangles);
        // The arrays must point at the stored copies, since the local vector has been moved from
        // and ends with this pass.
        const kit::MeshArrays arrays{w.sceneVertices.back().data(), int(sizeof(kit::Vec3)),
                                     int(w.sceneVertices.back().size()), w.sceneTriangles.back().data(),
                                     int(w.sceneTriangles.back().size() / 3)};
        const std::string cache = folder + "/" + sb.name + std::to_string(arrays.vertexCount) + ".mopp";
        kit::MeshCode* code = CollisionCodeCache::Read(cache, arrays);
        if (!code)
        {
            code = kit::BuildMeshCode(arrays);
            CollisionCodeCache::Write(cache, code);
        }
        kit::Shape* shape = kit::CreateTriangleMesh(arrays, code, kit::Vec3{1, 1, 1}, 0.05f);
        if (!shape)
            continue;
        kit::BodyDesc d;
        d.shape = shape;
        d.motion = kit::Motion::Fixed;
        d.mass = 10.0f;
        d.filter = 1;
        d.friction = 0.5f;
        d.restitution = 0.5f;
        kit::Body* b = NewKitBody(d);
        kit::Release(shape);
        if (!b)
            continue;
        // The position needs the same scale as the vertices, or the bodies would keep their old
        // spacing.
        kit::SetPosition(b, kit::Vec3{sb.position.x * scale, sb.position.y * scale, sb.position.z * scale});
        kit::AddBody(w.kitWorld, b);
        w.staticMeshes.push_back(b);
    }
    firstStart = true;
    paused = true;
}

// Searches the static bodies in order and returns the first whose property 1 is the entity. With
// inWorldOnly, bodies taken out of the world are passed over.
kit::Body* PhysicsWorld::FindStaticMesh(Entity* entity, bool inWorldOnly)
{
    for (kit::Body* b : havokWorld->staticMeshes)
    {
        if (inWorldOnly && !kit::GetWorld(b))
            continue;
        if (kit::GetProperty(b, 1) == entity)
            return b;
    }
    return nullptr;
}

void* PhysicsWorld::GetStaticMesh(Entity* entity) { return FindStaticMesh(entity, true); }

void PhysicsWorld::StaticMeshEnable(Entity* entity, bool on)
{
    // Searches outside the world too; otherwise a body that was switched off could not be found to
    // switch it on again.
    kit::Body* b = FindStaticMesh(entity, false);
    if (!b)
        return;
    // Both branches check where the body is now, so repeating a call changes nothing.
    if (on && !kit::GetWorld(b))
        kit::AddBody(havokWorld->kitWorld, b);
    else if (!on && kit::GetWorld(b))
        kit::RemoveBody(kit::GetWorld(b), b);
}

// Takes the body out of the world without deleting it. It stays in staticMeshes, which
// ReleaseStaticMeshes later deletes.
void PhysicsWorld::RemoveStaticMesh(void* body)
{
    kit::Body* b = static_cast<kit::Body*>(body);
    if (b && kit::GetWorld(b))
        kit::RemoveBody(kit::GetWorld(b), b);
}

// Breaks the pane that belongs to the body and returns false when the body has none. A pane on a
// body that is not fixed is also told of the hit, with a null first argument.
bool PhysicsWorld::CheckStartGlass(void* body, const Vector& point, float value, const Vector& direction)
{
    kit::Body* b = ResolveBodyHandle(body);
    Glass* glass = b ? static_cast<Glass*>(kit::GetProperty(b, 3)) : nullptr;
    if (!glass)
        return false;
    glass->Break(point, value, direction);
    if (kit::GetMotion(b) != kit::Motion::Fixed)
        glass->OnHit(nullptr, point, direction);
    return true;
}

bool PhysicsWorld::SetEntityCollisionGroup(Entity* entity, bool inWorldOnly, int group)
{
    kit::Body* b = FindStaticMesh(entity, inWorldOnly);
    if (!b)
        return false;
    // The filter is set even on a body outside the world; the result tells only whether the body
    // is in one.
    kit::SetFilter(b, uint32_t(group));
    return kit::GetWorld(b) != nullptr;
}

// Counts bodies that are switched off as well, since they stay in the list.
int PhysicsWorld::GetStaticMeshCount() const { return int(havokWorld->staticMeshes.size()); }
int PhysicsWorld::GetActiveMeshCount() const { return int(havokWorld->activeMeshes.size()); }
