#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Containers/HashMap.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Plane.h"
#include "Core/Text/String.h"
#include "Entities/Models/AnimatedMeshManager.h"
#include "Navigation/Pathfinder2.h"

class AntiPortal;
class Entity;
class LoadingScreen;
class GFile;
class ObjectPackage;
class PhysicsWorld;
class Portal;
class Viewport;
class WorldMesh;
class Zone;

// True for a resource name that stays inside the data tree: relative, with
// no drive letter and no "..", after an optional leading "../Data/" (the
// way the programs, which run in Bin/, reach the tree). Names read from
// files are checked with it before any file is opened for them.
bool IsDataTreeName(char const* name);

// The world of the loaded level: the entity registry (by id, by kind, by
// name), the level's zones, portals, anti-portals and planes built from its
// mesh packages, and its physics world (null before WORLD.Init).
//
// The entity table is indexed by entity id, which is also the entity's
// script handle: slot 0 is never used, new entities are appended (ids are
// not reused while a level is loaded), and a deleted entity leaves its slot
// empty. World::Release empties it, so every level starts again at id 1. The
// world owns its entities, zones, portals, anti-portals and packages.
class World
{
public:
    static constexpr int MaxPackages = 16;
    // The entities' zone links limit the plain zones.
    static constexpr int MaxZones = 64;
    // A ".miw" package holds at most this many meshes.
    static constexpr int MaxPackageMeshes = 4096;
    static constexpr uint32_t PackageMagic = 0xDEADBEEF;

    World();
    virtual ~World();

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Per-frame world update: ticks the entities that tick.
    virtual void Tick(float dt);

    // ------------------------------------------------------------ registry
    // A new entity of the kind with its id and name entry, not yet in the
    // entity list (AddEntity puts it there); null when the kind's
    // precondition fails, its package object cannot be found, or the kind
    // is 7 or unknown.
    virtual Entity* CreateEntity(int kind, char const* resourceName, char const* name, float scale, bool centre,
                                 int renderPass);
    // Links the entity into the entity list (once), gives it an id when it
    // has none and places it into zones.
    virtual void AddEntity(Entity* entity);
    // Takes the entity out of the entity list and the zones; it keeps its id.
    void RemoveEntity(Entity* entity);
    // Frees the id, removes the entity, and deletes it (or keeps a level
    // mesh in the static-mesh pool while the level is up).
    void DeleteEntity(Entity* entity);
    // Queues the entity for deletion at the end of the frame (once).
    void DeleteEntityDelayed(Entity* entity);
    // Deletes the entities queued with DeleteEntityDelayed.
    virtual void DeleteDelayedEntities();
    void DeleteDyingEntities();
    // The entity of that id; null for 0, an empty slot or beyond the table.
    Entity* GetEntityByIndex(int index, int = 0) const;
    // The entity last registered under the name (null when it was deleted).
    Entity* GetEntityByName(char const* name) const;
    int GetEntities(int kind, const BoundingBox& box, Entity** out, int max) const;
    // Re-places the entity into the zones that hold its box.
    void UpdateEntity(Entity* entity);
    void SelectEntity(Entity* entity);
    void MeshesTableToSlotAdd(WorldMesh* mesh);
    String GetFirstPackageName() const;
    // The entity's index in its kind list, -1 when it has none.
    int GetKindSlot(const Entity* entity) const;

    // ------------------------------------------------------------ zones
    // The index of the plane through the three points in the plane table,
    // snapped to an axis and a whole distance when within tolerance, shared
    // with an equal plane already there.
    int CreatePlane(const Vector& p1, const Vector& p2, const Vector& p3);
    void AddLadder(char const* name, const BoundingBox& box);

    // ------------------------------------------------------------ packages
    // Writes the meshes as one ".miw" package; 1, or 0 when the file cannot
    // be written or there are more than MaxPackageMeshes meshes.
    static int SaveMeshPakArray(char const* fileName, DynamicArray<WorldMesh*> meshes);
    // Every mesh of a ".miw" package, owned by the caller; empty for a
    // missing or damaged package. Records that cannot be read are dropped;
    // storedCount (when given) receives the number of records the package
    // holds.
    static DynamicArray<WorldMesh*> LoadMeshPakArray(char const* fileName, int* storedCount = nullptr);
    // Loads a level's ".miw" mesh package or object package into the world;
    // 1, or 0 when it cannot be read.
    int LoadMeshPak(char const* fileName);
    int LoadMeshPakFile(char const* fileName);

    // ------------------------------------------------------------ level
    // Builds the loaded level: scale, zones and portal graph, volumes, mesh
    // set-up and the physics world's static collision.
    void Init(float scale);
    // Releases the loaded level; nextMap names the map that comes next.
    virtual void Release(char const* nextMap);
    void ReleaseWithoutMapForSave();
    // Keeps the level and deletes what the game made at run time.
    void ReleaseWithoutMap();

    // The world's sections of a save game.
    virtual bool SaveGlasses(GFile* file);
    virtual bool LoadGlasses(GFile* file);
    virtual bool SaveEntities(GFile* file);
    virtual bool LoadEntities(GFile* file);
    virtual bool SavePortalState(GFile* file);
    virtual bool LoadPortalState(GFile* file);
    virtual bool SaveZoneState(GFile* file);
    virtual bool LoadZoneState(GFile* file);

    // The camera pin: a model entity, a joint (-1 none) and an offset in
    // the joint's frame. While a model is pinned with a joint, the world's
    // tick is to place the active camera there; that needs the models'
    // skeletons, so for now the pin is kept and reported and moves no
    // camera. A deleted entity unpins itself.
    void PinCamera2Model(Entity* model, int joint, float x, float y, float z)
    {
        pinnedModel = model;
        pinnedJoint = joint;
        pinOffset[0] = x;
        pinOffset[1] = y;
        pinOffset[2] = z;
    }
    bool IsCameraPinned() const { return pinnedModel && pinnedJoint != -1; }
    Entity* pinnedModel = nullptr;
    int32_t pinnedJoint = -1;
    float pinOffset[3] = {0, 0, 0};


    int32_t FrameCounter = 0;
    // The model cache: one animated mesh per model name and scale.
    AnimatedMeshManager modelCache;
    DynamicArray<Plane> planes;
    DynamicArray<Zone*> zones;
    DynamicArray<Zone*> deathZones;
    DynamicArray<Zone*> ladderZones;
    DynamicArray<Zone*> iceZones;
    DynamicArray<Zone*> switchZones;
    int32_t currentSwitchZone = -1;
    String currentSwitchZoneName{"(none)"};
    bool switchZonesOff = false;
    DynamicArray<Portal*> portals;
    DynamicArray<Portal*> portals2;
    DynamicArray<AntiPortal*> antiPortals;
    DynamicArray<WorldMesh*> meshes;   // kind list of kind 1
    DynamicArray<Entity*> volumes;     // kind list of kind 7
    DynamicArray<Entity*> entities;    // by id; slot 0 unused
    HashMapPtr<String, int, 16> nameTable;
    HashMapPtr<intptr_t, int, 256> entityToSlot;
    Entity* firstEntity = nullptr;     // live entities
    Entity* selectedEntity = nullptr;
    PhysicsWorld* physicsWorld = nullptr; // owned
    Viewport* viewport = nullptr; // the active view's main viewport
    Pathfinder2 pathfinder2;
    float FarClipDistance = 4096.0f;
    DynamicArray<String> packageNames; // base names of the ".miw" packages
    uint16_t meshCounter = 0;
    String MapFileName;
    String MapName;
    String LevelName;
    bool InLoadingScreen = false;
    bool loadingEntities = false;
    BoundingBox worldBox;
    ObjectPackage* packages[MaxPackages] = {};
    int32_t packageCount = 0;
    DynamicArray<Entity*> delayedDeletes;
    float WorldScale = 1.0f;
    // Between the end of Init and the start of a release: deleted level
    // meshes wait in the pool for reuse by CreateEntity.
    bool initialised = false;
    DynamicArray<Entity*> staticMeshPool;

    // The graphics device's loading screen while it is shown, else null.
    static LoadingScreen* ActiveLoadingScreen();

private:
    void GiveId(Entity* entity);
    void SetKindSlot(const Entity* entity, int slot);
    void LoadingScreenStep();
    void BuildZones();
    void BuildVolumetrics();
    void PlaceZone(Zone* zone, bool fromMiw);
    void ReleaseCore();
    void FlushStaticMeshPool();
};
