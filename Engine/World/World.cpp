// The world as a registry of entities: creation by kind, ids, kind lists,
// the name table, zone placement and deletion.
#include "World/World.h"
#include "Entities/Environment.h"
#include "World/Water/WaterSurface.h"

#include "Entities/Models/Model.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/Object/ObjectPackage.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/SaveGame.h"
#include "Entities/Decal.h"
#include "Entities/ParticleEffect.h"
#include "Entities/Trail.h"
#include "Entities/Billboard.h"
#include "Entities/Sound.h"
#include "Render/Particles/TrailSystem.h"
#include "Entities/Entity.h"
#include "Entities/WorldRegion.h"
#include "Entities/Volume.h"
#include "Menu/KilnMenu.h"
#include "Menu/LoadingScreen.h"
#include "Render/Decals/DecalLibrary.h"
#include "Render/Device/GraphicsDevice.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/Meshes/MeshPackageCache.h"
#include "World/Meshes/WorldMesh.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

// Keeps the world's entities from creation to deletion. An entity is built by kind, entered in a
// kind list where its kind has one, and given an id that is its index in the entity table.
// AddEntity links it into the world's list and has UpdateEntity place it in the zones its box
// touches, and GetEntities searches through those zones. Deletion undoes these steps in turn,
// except that named meshes go to a pool that CreateEntity searches first. Two smaller services
// stand beside this: a check on file names and a table of shared planes.
bool IsDataTreeName(char const* name)
{
    if (!name || !*name)
        return false;
    char const* rest = name;
    // One leading "../data/" is dropped, with either slash and any case of "data", so
    // "../Data/maps/a.bin" goes on as "maps/a.bin". The chain of && stops at the first mismatch,
    // so a short name is not read past its terminator.
    if ((rest[0] == '.' && rest[1] == '.' && (rest[2] == '/' || rest[2] == '\\')) &&
        (std::tolower(static_cast<unsigned char>(rest[3])) == 'd') &&
        (std::tolower(static_cast<unsigned char>(rest[4])) == 'a') &&
        (std::tolower(static_cast<unsigned char>(rest[5])) == 't') &&
        (std::tolower(static_cast<unsigned char>(rest[6])) == 'a') && (rest[7] == '/' || rest[7] == '\\'))
        rest += 8;
    // Tested after the prefix is dropped, so "../data//x" fails as an absolute path just as "/x"
    // does.
    if (rest[0] == '/' || rest[0] == '\\' || (rest[0] && rest[1] == ':'))
        return false;
    // Two dots in a row fail wherever they stand, so "a/../b" is refused and so is "a..b".
    return std::strstr(rest, "..") == nullptr && std::strchr(rest, ':') == nullptr;
}

namespace
{
bool HasDevice() { return GEngine && GEngine->graphics; }
// More decals than this are not made.
constexpr int MaxDecals = 768;

// The key is the address itself, which is why an entity's entry must leave the map before its
// memory is freed: a later entity at the same address would inherit the slot.
intptr_t KeyOf(const Entity* e) { return reinterpret_cast<intptr_t>(e); }

// Fills the first null hole, or appends if there is none, and returns the index for SetKindSlot to
// record. Items never shift, so slots already recorded stay right, and the lists may hold nulls
// that readers must skip.
template <class T>
int AddToFreeSlot(DynamicArray<T*>& list, T* item)
{
    for (int i = 0; i < list.count; ++i)
        if (!list.data[i])
        {
            list.data[i] = item;
            return i;
        }
    return list.Add(item);
}
} // namespace

World::World()
{
    // The null at index 0 lets 0 mean "no id", as AddEntity and the highlight code assume.
    entities.Add(nullptr); // ids start at 1
    worldBox.Reset();
    pathfinder.Init(this);
    defaultEnvironment.ambient = Color(0xFF333333u);
    defaultEnvironment.envFlags = Environment::FlagOwnLights | Environment::FlagOwnAmbient | Environment::FlagOwnFog;
    blender.world = this;
    blender.Reset();
    focusTracker.Clear();
    if (GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr; g && g->device)
    {
        g->device->AddObserver(this);
        // Remembered so that the destructor can tell whether the engine still has the same device
        // before it touches its observer list.
        observedDevice = g->device;
    }
}

World::~World()
{
    focusTracker.Clear();
    Release(nullptr);
    // Deleted entities leave null in the table, as does index 0, and delete accepts null.
    for (int i = 0; i < entities.count; ++i)
        delete entities.data[i];
    WaterSurfaceManager::DestroyInstance();
    // A device the engine has already replaced or freed took its list with it.
    if (GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr; observedDevice && g && g->device == observedDevice)
        observedDevice->RemoveObserver(this);
}

void World::ProcessEvent(int event)
{
    if (event != 2)
        return;
    if (GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr; g && g->activeView)
        g->activeView->ModeChanged = true;
    // The world observes the device for its environments: each one still
    // in the entity table renders its shadow grids again on the restored
    // device (their maps' contents were lost with the old one).
    for (int i = 0; i < environments.count; ++i)
    {
        Environment* env = environments.data[i];
        if (env && GetEntityByIndex(env->Id) == env)
            env->ProcessEvent(event);
    }
}

// True for a mesh with a physics object and a package index other than -1, when bit 15 of the
// active mesh index is clear. Index 0x0012 passes, while 0x8003 fails, and so does -1, whose low
// 16 bits are 0xFFFF. A null or non-mesh entity gives false.
bool World::IsPhysEntityFromMIW(Entity* entity)
{
    WorldMesh* mesh = entity ? entity->AsMesh() : nullptr;
    PhysicsObject* po = mesh ? mesh->GetPO() : nullptr;
    return po && mesh->packageIndex != -1 && (uint16_t(po->GetActiveMeshIndex()) & 0x8000u) == 0;
}

// ---------------------------------------------------------------- ids, slots

void World::GiveId(Entity* entity)
{
    // The index that Add returns is the id, so GetEntityByIndex needs no search.
    entity->Id = entities.Add(entity);
    // A name stands for its newest entity. Pairs never leave the table, so
    // only the newest pair of a name can ever be found: it takes the new id
    // in place, and the table grows by names rather than by every entity
    // ever made.
    if (entity->GetName().Size() > 0)
    {
        // The name is read at this moment, which is why CreateEntity sets names before it gives
        // the id.
        if (int* id = nameTable.Find(entity->GetName()))
            *id = entity->Id;
        else
            *nameTable.Insert(entity->GetName()) = entity->Id;
    }
}

void World::SetKindSlot(const Entity* entity, int slot)
{
    // An entity that leaves its kind list leaves the map: the key of every
    // entity ever deleted would otherwise stay, and each lookup walks them.
    // A key not in the map reads as -1 all the same.
    if (slot == -1)
    {
        entityToSlot.Remove(KeyOf(entity));
        return;
    }
    // The newest entry of a key shadows older ones; updating in place keeps
    // the map from growing with every move.
    if (int* found = entityToSlot.Find(KeyOf(entity)))
        *found = slot;
    else
        *entityToSlot.Insert(KeyOf(entity)) = slot;
}

// Returns -1 for an entity in no kind list. The slot is only a hint about position, so callers
// compare the list entry with the entity before they clear it.
int World::GetKindSlot(const Entity* entity) const
{
    const int* found = entityToSlot.Find(KeyOf(entity));
    return found ? *found : -1;
}

// ---------------------------------------------------------------- creation

Entity* World::CreateEntity(int kind, char const* data, char const* buf, float scale, bool flag, int arg)
{
    // Zero stands for the default scale, so a caller may pass 0 for "unscaled". It must be
    // replaced before the pool search, which compares scales exactly.
    if (scale == 0.0f)
        scale = 1.0f;
    Entity* entity = nullptr;
    bool pooled = false;

    // A pooled mesh is reused only if scale, resource and name all match, and if it is already
    // centred when flag asks for that. A mesh pooled at scale 2 does not serve a request at scale
    // 1, which builds a new one.
    if (kind == EntityKindWorldMesh && data && buf && initialised)
        for (int i = 0; i < staticMeshPool.count; ++i)
        {
            Entity* e = staticMeshPool.data[i];
            if (e->Kind == EntityKindWorldMesh && e->Scale == scale && e->ResourceName == String(data) &&
                e->GetName() == String(buf) && ((e->Flags & EntityFlagCentred) || !flag))
            {
                // Removing an element inside the loop is harmless here because the loop ends right
                // after it.
                staticMeshPool.FastRemove(i);
                e->EnableDraw(true);
                entity = e;
                pooled = true;
                break;
            }
        }

    // Set when the device, library or sound system a kind needs is absent, or when there are too
    // many decals. Such a request does not advance the loading screen, whereas a mesh or model
    // that fails to load still does.
    bool preconditionFailed = false;
    if (!pooled)
    {
        switch (kind)
        {
        case EntityKindPlain:
            entity = new Entity(EntityKindPlain);
            break;
        case EntityKindWorldMesh:
        {
            if (!data || !buf)
                break;
            if (!GEngine || !GEngine->meshPackageCache)
                break;
            ObjectPackage* package = GEngine->meshPackageCache->Get(data);
            if (!package)
                break;
            package->SetOwnsObjects(true);
            WorldMesh* source = static_cast<WorldMesh*>(package->GetInstance("WorldMesh", buf, "WorldMesh"));
            if (!source)
                break;
            // The package's instance serves as a source for further requests, so the entity is a
            // mesh object of its own and the scale and flags below are set on that.
            WorldMesh* mesh = new WorldMesh;
            mesh->CopyFrom(*source);
            mesh->Flags |= WorldMesh::FlagPhysics | WorldMesh::FlagMovable;
            mesh->TransformToObjectSpace();
            mesh->SetIdentity();
            // The scale comes after the identity reset, which would otherwise discard it, and
            // before the box is recomputed, so that the box fits the scaled mesh.
            mesh->SetScale(scale);
            mesh->RecomputeBox();
            mesh->normalMapName = String("");
            // With the name, this is what makes the mesh poolable: DeleteEntity keeps meshes that
            // have both, and the pool search above compares both.
            mesh->ResourceName = String(data);
            if (flag)
                mesh->CenterGeometry();
            // Without a graphics device (the dedicated server) only the
            // flags are derived.
            if (GraphicsDevice* g = GEngine->graphics)
                mesh->RenderInitialize(g->device, g->materials, "");
            else
                mesh->SetupFlags();
            SetKindSlot(mesh, AddToFreeSlot(meshes, mesh));
            mesh->Flags |= EntityFlagRunTime;
            entity = mesh;
            break;
        }
        case EntityKindModel:
        {
            if (!data)
                break;
            Model* model = new Model;
            // A failed load deletes the model before it takes a slot in the list, so there is
            // nothing else to undo and the caller gets null.
            if (!model->Load(data, scale, modelCache, arg))
            {
                delete model;
                break;
            }
            model->ResourceName = String(data);
            model->SetName(String(buf ? buf : ""));
            SetKindSlot(model, AddToFreeSlot(models, model));
            entity = model;
            break;
        }
        case EntityKindRegion:
            entity = new WorldRegion;
            entity->Flags |= EntityFlagRunTime;
            break;
        case EntityKindLight:
        case EntityKindEnvironment:
        {
            // Lights and environments are not made without a graphics device, so on a dedicated
            // server the result is null.
            if (!HasDevice())
            {
                preconditionFailed = true;
                break;
            }
            if (kind == EntityKindLight)
            {
                Light* light = new Light;
                SetKindSlot(light, AddToFreeSlot(lights, light));
                entity = light;
            }
            else
            {
                Environment* env = new Environment;
                SetKindSlot(env, AddToFreeSlot(environments, env));
                entity = env;
            }
            entity->Flags |= EntityFlagRunTime;
            entity->ResourceName = String(data ? data : "");
            entity->SetName(String(buf ? buf : ""));
            break;
        }
        case EntityKindDecal:
        {
            // No decal without a graphics device, nor while more than
            // MaxDecals exist.
            DecalLibrary* library = HasDevice() ? GEngine->graphics->decals : nullptr;
            if (!library || Decal::GetDecalCount() > MaxDecals)
            {
                preconditionFailed = true;
                break;
            }
            entity = library->CreateDecal(buf, data);
            entity->Flags |= EntityFlagRunTime;
            break;
        }
        case EntityKindParticleEffect:
        {
            if (!HasDevice())
            {
                preconditionFailed = true;
                break;
            }
            ParticleEffect* effect = new ParticleEffect;
            effect->SetName(String(buf ? buf : ""));
            effect->ResourceName = String(data ? data : "");
            effect->Flags |= EntityFlagRunTime;
            SetKindSlot(effect, AddToFreeSlot(particleEffects, effect));
            entity = effect;
            break;
        }
        case EntityKindTrail:
        {
            TrailSystem* trails = HasDevice() ? GEngine->graphics->trails : nullptr;
            if (!trails)
            {
                preconditionFailed = true;
                break;
            }
            entity = trails->CreateTrail(buf, data);
            entity->Flags |= EntityFlagRunTime;
            entity->ResourceName = String(data ? data : "");
            break;
        }
        case EntityKindBillboard:
        {
            if (!HasDevice())
            {
                preconditionFailed = true;
                break;
            }
            // Billboards, like regions and sounds, get no slot in a kind list here; the id given
            // at the end is how they are found.
            entity = new Billboard;
            entity->Flags |= EntityFlagRunTime;
            entity->SetName(String(buf ? buf : ""));
            entity->ResourceName = String(data ? data : "");
            break;
        }
        case EntityKindSound:
        {
            // Sounds depend on the sound system and not on the graphics device.
            if (!(GEngine && GEngine->sound))
            {
                preconditionFailed = true;
                break;
            }
            entity = new Sound;
            entity->Flags |= EntityFlagRunTime;
            entity->ResourceName = String(data ? data : "");
            entity->SetName(String(buf ? buf : ""));
            break;
        }
        default: // kind 7 and unknown kinds
            break;
        }
    }

    if (entity)
    {
        if (scale != 1.0f)
            entity->SetScale(scale);
        // While entities are being loaded the id is left out here; AddEntity gives one to an
        // entity that still has none. A pooled mesh also takes a new id, since its old table entry
        // was emptied on deletion.
        if (!loadingEntities)
            GiveId(entity);
    }
    // Waits until the environment has its name and its slot, since the order depends on the names.
    if (entity && !pooled && kind == EntityKindEnvironment)
        SortEnvironmentByNames();
    if (InLoadingScreen && !preconditionFailed)
        LoadingScreenStep();
    return entity;
}

LoadingScreen* World::ActiveLoadingScreen()
{
    if (!GEngine || !GEngine->graphics || !GEngine->graphics->menu)
        return nullptr;
    LoadingScreen* screen = &GEngine->graphics->menu->loadingScreen;
    return screen->Active ? screen : nullptr;
}

// The counter lives in the script and is raised before the draw, so a count of 4 is drawn as 5.
void World::LoadingScreenStep()
{
    GScript.DoString("MenuLocalLoadingScreenObjectsCounter = MenuLocalLoadingScreenObjectsCounter + 1");
    GScript.DoString("Menu_RenderLoadingScreen(MenuLocalLoadingScreenObjectsCounter)");
}

// ---------------------------------------------------------------- the list

void World::AddEntity(Entity* entity)
{
    if (!entity)
        return;
    // An entity already in this world skips the linking, so a repeated call only refreshes its
    // zones and, for a light, joins again. One from another world leaves that world first, because
    // it has a single pair of links.
    if (entity->world != this)
    {
        if (entity->world)
            entity->world->RemoveEntity(entity);
        entity->Next = firstEntity;
        if (firstEntity)
            firstEntity->PrevLink = &entity->Next;
        // PrevLink holds the address of the pointer that leads to this entity: firstEntity for the
        // head, the previous entity's Next for the others.
        entity->PrevLink = &firstEntity;
        firstEntity = entity;
        entity->world = this;
    }
    // Must come before UpdateEntity only in the sense of order: an entity created during loading
    // gets its table entry and name here.
    if (entity->Id <= 0)
        GiveId(entity);
    if (entity->Kind == EntityKindLight)
        static_cast<Light*>(entity)->JoinWorld();
    UpdateEntity(entity);
}

// Takes the entity out of the list, its zones, the selection and the highlight, but leaves its id,
// its kind slot and its memory alone. It can therefore be added again, here or to another world.
void World::RemoveEntity(Entity* entity)
{
    if (!entity)
        return;
    if (static_cast<Entity*>(focusTracker.model) == entity)
        focusTracker.Stop();
    if (entity->world == this)
    {
        if (entity->Next)
            entity->Next->PrevLink = entity->PrevLink;
        // Writing through PrevLink unlinks the head and a middle entity alike, with no special
        // case for firstEntity.
        if (entity->PrevLink)
            *entity->PrevLink = entity->Next;
        entity->Next = nullptr;
        entity->PrevLink = nullptr;
        entity->world = nullptr;
    }
    // Link i of an entity belongs to zone i, so one index serves both arrays and the loop stops at
    // the shorter.
    for (int i = 0; i < Entity::MaxZoneLinks && i < zones.count; ++i)
        if (entity->zoneLinks[i].zone == zones.data[i])
            zones.data[i]->RemoveEntity(entity);
    if (selectedEntity == entity)
        selectedEntity = nullptr;
    // Id 0 means that nothing is highlighted, so without the first test an entity with no id would
    // seem to match.
    if (highlightEntityId != 0 && entity->Id == highlightEntityId)
        HighlightSubmesh(nullptr, -1);
}

void World::DeleteEntity(Entity* entity)
{
    if (!entity)
        return;
    // A queued entity is left to DeleteDelayedEntities, so that it is not freed while the queue
    // still points at it.
    if (delayedDeletes.Find(entity) >= 0)
        return;
    if (entity->Id > 0 && entity->Id < entities.count && entities.data[entity->Id] == entity)
        entities.data[entity->Id] = nullptr;
    RemoveEntity(entity);
    if (pinnedModel == entity)
        PinCamera2Model(nullptr, -1, 0, 0, 0);
    if (entity->Kind == EntityKindWorldMesh)
        ForgetReflectedMesh(static_cast<WorldMesh*>(entity));
    // No volume keeps drawing a deleted (or pooled) entity inside it.
    Volume::ForgetMember(*this, entity);
    // Once the world is initialised, a mesh with a resource and a name is reset and kept for
    // CreateEntity. The return comes before the slot code, so the mesh keeps its place in the mesh
    // list, and reuse need not assign one.
    if (initialised && entity->Kind == EntityKindWorldMesh && entity->ResourceName.Len() > 0 &&
        entity->GetName().Len() > 0)
    {
        entity->Reset();
        staticMeshPool.AddUnique(entity);
        return;
    }
    const int slot = GetKindSlot(entity);
    if (slot >= 0)
    {
        // The list entry is compared with the entity first, so that a stale slot cannot clear
        // another entity's place.
        if (entity->Kind == EntityKindWorldMesh && slot < meshes.count && meshes.data[slot] == entity)
            meshes.data[slot] = nullptr;
        else if (entity->Kind == EntityKindVolume && slot < volumes.count && volumes.data[slot] == entity)
            volumes.data[slot] = nullptr;
        else if (entity->Kind == EntityKindLight && slot < lights.count && lights.data[slot] == entity)
            lights.data[slot] = nullptr;
        else if (entity->Kind == EntityKindEnvironment && slot < environments.count &&
                 environments.data[slot] == entity)
            environments.data[slot] = nullptr;
        else if (entity->Kind == EntityKindParticleEffect && slot < particleEffects.count &&
                 static_cast<Entity*>(particleEffects.data[slot]) == entity)
            particleEffects.data[slot] = nullptr;
        else if (entity->Kind == EntityKindModel && slot < models.count &&
                 static_cast<Entity*>(models.data[slot]) == entity)
            models.data[slot] = nullptr;
        SetKindSlot(entity, -1);
    }
    // Anything else still pointing at it: a level list that kept it.
    for (int i = 0; i < meshes.count; ++i)
        if (meshes.data[i] == entity)
            meshes.data[i] = nullptr;
    for (int i = 0; i < environments.count; ++i)
        if (environments.data[i] == entity)
            environments.data[i] = nullptr;
    for (int i = 0; i < lights.count; ++i)
        if (lights.data[i] == entity)
            lights.data[i] = nullptr;
    if (entity->Kind == EntityKindLight)
    {
        // No environment may keep listing a deleted light.
        Light* light = static_cast<Light*>(entity);
        // The inner loop repeats because an environment may list the same light more than once.
        for (int i = 0; i < environments.count; ++i)
            if (Environment* env = environments.data[i])
                while (env->lightList.Find(light) >= 0)
                    env->RemoveLight(light);
        for (int i = 0; i < dynamicLights.count; ++i)
            if (dynamicLights.data[i] == light)
                dynamicLights.data[i] = nullptr;
        light->dynamicIndex = -1;
    }
    // Read before the delete, as the entity's memory is gone when the value is needed.
    const bool environment = entity->Kind == EntityKindEnvironment;
    delete entity;
    if (environment)
        UpdateAllEntities();
}

// The entity stays in the world until DeleteDelayedEntities runs, though its shadow goes at once.
// Queueing it twice has the effect of queueing it once.
void World::DeleteEntityDelayed(Entity* entity)
{
    if (!entity)
        return;
    entity->EnableShadow(false, false);
    delayedDeletes.AddUnique(entity);
}

void World::DeleteDelayedEntities()
{
    // Entries queued while this runs are deleted in the same pass.
    for (int i = 0; i < delayedDeletes.count; ++i)
    {
        Entity* e = delayedDeletes.data[i];
        // The entry must be emptied before the call, because DeleteEntity returns early for an
        // entity it finds in this queue. The null left behind is ignored.
        delayedDeletes.data[i] = nullptr;
        DeleteEntity(e);
    }
    delayedDeletes.Clear();
}

// A negative timeToDie means the entity is not dying; 0 or more queues it unless it is flagged to
// be kept. Queueing instead of deleting keeps e->Next valid for the walk.
void World::DeleteDyingEntities()
{
    for (Entity* e = firstEntity; e; e = e->Next)
        if (e->timeToDie >= 0.0f && !(e->Flags & EntityFlagKeepOnDeath))
            DeleteEntityDelayed(e);
}

// Returns null for id 0, for negative ids, for ids past the end and for entities already deleted.
Entity* World::GetEntityByIndex(int index, int) const
{
    return index > 0 && index < entities.count ? entities.data[index] : nullptr;
}

// Finds the newest holder of the name. If "door" was given to id 5 and then to id 9, the result is
// 9, and null once 9 is deleted, even if 5 still exists.
Entity* World::GetEntityByName(char const* name) const
{
    const int* id = nameTable.Find(String(name));
    return id ? GetEntityByIndex(*id) : nullptr;
}

// Writes at most max entities of one kind to out and returns how many. It goes through the zones,
// so an entity linked to no zone, such as one flagged not to draw, is not found.
int World::GetEntities(int kind, const BoundingBox& box, Entity** out, int max) const
{
    int n = 0;
    for (int z = 0; z < zones.count && n < max; ++z)
    {
        Zone* zone = zones.data[z];
        if (!zone->BoxTestExact(box))
            continue;
        for (Entity* e = zone->FirstEntity; e && n < max; e = zone->NextEntity(e))
        {
            if (e->Kind != kind)
                continue;
            // The comparisons are strict, so boxes that merely touch count as overlapping: 0..10
            // meets 10..20.
            const BoundingBox& b = e->WorldBox;
            if (box.min.x > b.max.x || box.min.y > b.max.y || box.min.z > b.max.z || b.min.x > box.max.x ||
                b.min.y > box.max.y || b.min.z > box.max.z)
                continue;
            // An entity can be linked to several zones, so the results so far are searched to
            // report it once.
            bool seen = false;
            for (int i = 0; i < n && !seen; ++i)
                seen = out[i] == e;
            if (!seen)
                out[n++] = e;
        }
    }
    return n;
}

// Takes the entity out of its zones and links it again by its present box, so it must be called
// after a move or a change of visibility. A dedicated server skips this.
void World::UpdateEntity(Entity* entity)
{
    if (!entity || entity->world != this)
        return;
    if (GEngine && GEngine->state == EngineStateDedicatedServer)
        return;
    int last = -1;
    for (int i = 0; i < Entity::MaxZoneLinks && i < zones.count; ++i)
        if (entity->zoneLinks[i].zone == zones.data[i])
        {
            zones.data[i]->RemoveEntity(entity);
            last = i;
        }
    const BoundingBox& box = entity->WorldBox;
    // The entity has already left its zones, so a hidden one, or one whose box is still empty with
    // its minimum at FLT_MAX, stays out of them. The negated form also catches NaN.
    if ((entity->Flags & EntityFlagNoDraw) || !(box.min.x < FLT_MAX) || !(box.min.y < FLT_MAX) ||
        !(box.min.z < FLT_MAX))
        return;
    // Most of the search is spared if the last zone it was in still gives 2, the result for which
    // one zone is enough.
    if (last >= 0 && zones.data[last]->BoxTestExact(box) == 2)
    {
        zones.data[last]->AddEntity(entity);
        return;
    }
    for (int i = 0; i < zones.count; ++i)
    {
        if (i == 0)
        {
            const int r = zones.data[0]->BoxTestExact(box);
            if (r)
                zones.data[0]->AddEntity(entity);
            // A result of 2 from zone 0 ends the search. Any other result goes on to the remaining
            // zones, and the entity joins each one its box touches.
            if (r == 2)
                return;
        }
        else if (zones.data[i]->BoxTest(box))
            zones.data[i]->AddEntity(entity);
    }
}

// Selecting the selected entity again clears the selection.
void World::SelectEntity(Entity* entity)
{
    selectedEntity = selectedEntity == entity ? nullptr : entity;
}

// Stores an id and not a pointer. A null entity or a negative submesh resets both fields, to 0 and
// -1, which is how RemoveEntity switches the highlight off.
void World::HighlightSubmesh(Entity* entity, int submesh)
{
    const bool on = entity && submesh >= 0;
    highlightEntityId = on ? entity->Id : 0;
    highlightSubmesh = on ? submesh : -1;
}

// The old slot is freed before a new one is sought, so the mesh moves to the lowest hole. From
// slot 7 it goes to slot 2 if that is free, and back to 7 if there is no lower hole.
void World::MeshesTableToSlotAdd(WorldMesh* mesh)
{
    if (!mesh)
        return;
    const int old = GetKindSlot(mesh);
    if (old >= 0 && old < meshes.count && meshes.data[old] == mesh)
    {
        meshes.data[old] = nullptr;
        SetKindSlot(mesh, -1);
    }
    SetKindSlot(mesh, AddToFreeSlot(meshes, mesh));
}

String World::GetFirstPackageName() const
{
    if (packageCount < 1 || !packages[0])
        return String("");
    return String::BaseName(packages[0]->GetFileName());
}

// ---------------------------------------------------------------- planes

int World::CreatePlane(const Vector& p1, const Vector& p2, const Vector& p3)
{
    // The order of the points sets the side the normal faces. (0,0,5), (1,0,5), (0,1,5) give
    // normal (0,0,1) and distance 5. Points on one line give a normal near zero, which is not
    // normalised, to avoid dividing by that length.
    Vector n = Cross(p2 - p1, p3 - p1);
    if (n.Length() > 1e-7f)
        n.Normalize();
    float d = Dot(n, p1);
    float* c[3] = {&n.x, &n.y, &n.z};
    for (int axis = 0; axis < 3; ++axis)
    {
        const float v = *c[axis];
        // A normal almost along an axis is made exactly so: (0.01, 0, 0.99995) becomes (0, 0, 1),
        // as 0.99995 is within 0.0001 of 1.
        if (std::fabs(v - 1.0f) <= 0.0001f || std::fabs(v + 1.0f) <= 0.0001f)
        {
            const float sign = v > 0.0f ? 1.0f : -1.0f;
            n = Vector(0, 0, 0);
            *c[axis] = sign;
            break;
        }
    }
    // Distances within 0.01 of a whole number are rounded to it: 127.995 becomes 128, while 127.98
    // stays.
    const float whole = std::floor(d + 0.5f);
    if (std::fabs(d - whole) <= 0.01f)
        d = whole;
    // Returns the index of an equal plane if there is one, so coplanar faces share an entry. The
    // same points in reverse order give the opposite normal and an entry of their own.
    for (int i = 0; i < planes.count; ++i)
    {
        const Plane& q = planes.data[i];
        if (std::fabs(q.a - n.x) <= 0.0001f && std::fabs(q.b - n.y) <= 0.0001f && std::fabs(q.c - n.z) <= 0.0001f &&
            std::fabs(q.d - d) <= 0.01f)
            return i;
    }
    return planes.Add(Plane(n, d));
}
