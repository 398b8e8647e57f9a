#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Containers/HashMap.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Plane.h"
#include "Core/Text/String.h"
#include "Entities/Models/AnimatedMeshManager.h"
#include "Entities/Environment.h"
#include "Navigation/Pathfinder.h"
#include "Navigation/Pathfinder2.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Scene/FocusTracker.h"
#include "Render/Scene/Sky.h"
#include "World/Meshes/MeshBufferCache.h"
#include "World/EnvironmentBlender.h"
#include "World/WorldSettings.h"

class AntiPortal;
class Camera;
class Entity;
class LoadingScreen;
class Model;
class ParticleEffect;
class PhysicsObject;
class GFile;
class Glass;
class ObjectPackage;
class PhysicsWorld;
class Portal;
class Viewport;
class Texture;
class RenderDevice;
class WorldMesh;
class Zone;

// The slab test of a ray (origin, direction; the direction need not be a
// unit vector) against an axis-aligned box: true when the origin is inside or
// the ray meets the box ahead of the origin.
bool RayHitsBox(const Vector& origin, const Vector& direction, const Vector& min, const Vector& max);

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
class World : public RenderDeviceObserver
{
public:
    static constexpr int MaxPackages = 16;
    // The entities' zone links limit the plain zones.
    static constexpr int MaxZones = 64;
    // A ".miw" package holds at most this many meshes.
    static constexpr int MaxPackageMeshes = 4096;
    static constexpr uint32_t PackageMagic = 0xDEADBEEF;

    World();
    ~World() override;

    // Told by the render device it observes: once a display mode is set
    // (event 2) the graphics device's active view is marked as having
    // changed mode; other events are ignored.
    void ProcessEvent(int event) override;

    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Per-frame world update: ticks the entities (flag 0x08 skips one),
    // counts down limited lives, ends the entities whose life ran out,
    // reports entities that fell into a death zone ("IN_DEATH_ZONE", once
    // per entity until its test is set again) and advances the environment
    // blender.
    virtual void Tick(float dt);
    // Ticks the particle effects the current Tick collected.
    void UpdateParticles();
    // Re-derives every entity's transform and environment, then the
    // environments' entity boxes.
    void UpdateAllEntities();
    // Assigns a world mesh or model to the environment whose centre is
    // nearest its box centre and initialises its ambient colour once.
    void UpdateEntityEnv(Entity* entity);
    // Re-renders the shadow maps of the environments still registered.
    void OnSettingsChanged();

    // ------------------------------------------------------------ switch zones
    // While the point is inside a switch zone, the anti-portals named after
    // it ("antypswitch" and the zone's switch name) are enabled; leaving it
    // disables them again.
    void TestSwitchZones(const Vector& point);
    void UseSwitchZones(bool on);

    // ------------------------------------------------------------ queries
    // The index of the first zone that holds the point, -1 for none.
    int FindZone(const Vector& point) const;
    // The name of the first enabled death zone holding the point, or null.
    char const* InDeathZone(const Vector& point) const;
    bool NearLadder(const Vector& point) const;
    // Ice zones answer whether enabled or not.
    bool OnIce(const Vector& point) const;
    // The entity under a screen position. Mode 0 picks by local boxes and
    // returns the first entity of the list whose box the ray meets; other
    // modes trace the physics world (flag set: the hit entity; clear: the
    // selection toggles to it).
    Entity* PickEntity(const Viewport& viewport, int x, int y, int mode, bool flag);
    // Ladders, portals and anti-portals by name (case-sensitive). Queries of
    // a name nothing has answer enabled.
    void UpdateLadder(char const* name, const BoundingBox& box);
    void DeleteLadder(char const* name);
    void EnableLadder(char const* name, bool on);
    bool IsLadderEnabled(char const* name) const;
    void EnablePortal(char const* name, bool on);
    bool IsPortalEnabled(char const* name) const;
    void EnableAntiPortal(char const* name, bool on);
    bool IsAntiPortalEnabled(char const* name) const;
    void DeleteAntiPortal(char const* name);
    // An enabled anti-portal from the hull of a closed convex mesh, in the
    // anti-portal list and in every zone its box touches; null (nothing
    // added) when the mesh's triangles do not close.
    AntiPortal* CreateAntiPortalFromMesh(const WorldMesh& mesh);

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

    // Breaking things. ExplodeItem makes the pieces of the package (none
    // named "proxy"; "pinned" ones stay) with the item's motion and pushes
    // them apart; the id of the wanted piece, or 0 (also for an item without
    // a physics object). DamageItem swaps the mesh for the named one; null
    // when it cannot be made. GibModel replaces a model by a gib with a
    // ragdoll; null when the gib has none (it is then deleted at the end of
    // the frame).
    int ExplodeItem(Entity* item, char const* package, float strength, float radius, float lifetime,
                    float scaleFactor, bool firstFlag, char const* wantedPiece, const Vector& centreOffset,
                    bool secondFlag);
    WorldMesh* DamageItem(WorldMesh* item, char const* package, char const* meshName);
    Model* GibModel(Model* model, char const* gibName, float, float, Entity*, int, int ragdollArgument,
                    char const* jointName);
    // The level's meshes by active group, and default maps for them all.
    void MeshesActiveGroupEnableDraw(uint8_t group, bool on);
    void MeshesActiveGroupSetCollisionGroup(uint8_t group, int collisionGroup);
    void MeshesActiveGroupSetTimeToRemove(uint8_t group, float time, float spread);
    void MeshesActiveGroupRemove(uint8_t group);
    void MeshesSetDefaultCubeMaps(const String& texture);
    void MeshesSetDefaultNormalMaps(const String& texture);
    void MeshesSetDefaultDetailMaps(const String&, float, float) {}
    // Ids of the pieces of the last explosion.
    DynamicArray<int32_t> lastExploded;
    void DeleteDyingEntities();
    // The entity of that id; null for 0, an empty slot or beyond the table.
    Entity* GetEntityByIndex(int index, int = 0) const;
    // The entity last registered under the name (null when it was deleted).
    Entity* GetEntityByName(char const* name) const;
    int GetEntities(int kind, const BoundingBox& box, Entity** out, int max) const;
    // Re-places the entity into the zones that hold its box.
    void UpdateEntity(Entity* entity);
    void SelectEntity(Entity* entity);
    // The editor's highlighted part: submesh `submesh` of a world mesh or
    // shape `submesh` of a model, drawn filled over the frame with the
    // debug overlays. A null entity or a negative number clears it; it goes
    // with its entity.
    void HighlightSubmesh(Entity* entity, int submesh);
    void MeshesTableToSlotAdd(WorldMesh* mesh);
    String GetFirstPackageName() const;
    // True for a world mesh with a body that came from a mesh package and
    // whose body's active mesh index has bit 0x8000 clear.
    static bool IsPhysEntityFromMIW(Entity* entity);
    // The entity's index in its kind list, -1 when it has none.
    int GetKindSlot(const Entity* entity) const;

    // ------------------------------------------------------------ zones
    // The index of the plane through the three points in the plane table,
    // snapped to an axis and a whole distance when within tolerance, shared
    // with an equal plane already there.
    int CreatePlane(const Vector& p1, const Vector& p2, const Vector& p3);
    void AddLadder(char const* name, const BoundingBox& box);
    // Orders the environment list by name, case ignored: unnamed
    // environments first, empty slots stay where they are; the moved
    // environments' kind slots follow them.
    void SortEnvironmentByNames();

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
    // The build of a level loaded again for a save game: the same as Init
    // with the stored world scale, without the loading screen, and the
    // physics world rebuilt without a new start.
    void FastWorldInitFromSave();
    // Cuts every breakable pane of the level into its pieces (WORLD.Init).
    // The level's panes are its meshes whose names hold "breakglass"; the
    // level build makes their records.
    void BuildGlasses();
    // Breaks the panes that a body hit during the last step.
    void TickGlasses();
    // Releases the loaded level; nextMap names the map that comes next.
    virtual void Release(char const* nextMap);
    void ReleaseWithoutMapForSave();
    // Keeps the level and deletes what the game made at run time.
    void ReleaseWithoutMap();

    // The world's sections of a save game. Every reader checks its counts
    // against the loaded world and the bytes left, and a reader that fails
    // leaves the world as it was before it started.
    static constexpr uint16_t EntityBlockMagic = 0x5E45;
    // True for an entity that the entity block carries.
    bool IsSavedEntity(const Entity* entity) const;
    // True for a piece of one of the level's panes (saved with its pane).
    bool IsGlassPiece(const Entity* entity) const;
    virtual bool SaveGlasses(GFile* file);
    virtual bool LoadGlasses(GFile* file);
    virtual bool SaveEntities(GFile* file);
    virtual bool LoadEntities(GFile* file);
    virtual bool SavePortalState(GFile* file);
    virtual bool LoadPortalState(GFile* file);
    virtual bool SaveZoneState(GFile* file);
    virtual bool LoadZoneState(GFile* file);

    // Walk maps, handed to the first-generation pathfinder as they are;
    // each returns its result (nonzero on success).
    int LoadWaypoints(char const* fileName, float scale, bool flag)
    {
        return pathfinder.LoadContents(fileName, scale, flag);
    }
    int LoadFloors(char const* fileName, float scale) { return pathfinder.LoadFloors(fileName, scale); }
    int SaveWaypoints(char const* fileName, float scale) { return pathfinder.SaveContents(fileName, scale); }
    int SaveFloors(char const* fileName, float scale) { return pathfinder.SaveFloors(fileName, scale); }

    // The camera pin: a model entity, a joint (-1 none) and an offset in
    // the camera's axes. While a model is pinned with a joint, the world's
    // tick places the active view's camera there (MovePinnedCamera). A
    // deleted entity unpins itself.
    void PinCamera2Model(Entity* model, int joint, float x, float y, float z)
    {
        pinnedModel = model;
        pinnedJoint = joint;
        pinOffset[0] = x;
        pinOffset[1] = y;
        pinOffset[2] = z;
    }
    bool IsCameraPinned() const { return pinnedModel && pinnedJoint != -1; }
    // Places the camera at the pinned joint plus the offset along the
    // camera's axes, its position displacement and the view's offset, or
    // where a trace from there to the model's centre meets fixed geometry;
    // false (camera untouched) unless a model is pinned with a joint.
    bool MovePinnedCamera(Camera& camera, const Vector& viewOffset);
    Entity* pinnedModel = nullptr;
    int32_t pinnedJoint = -1;
    float pinOffset[3] = {0, 0, 0};


    // Environments (kind list of kind 9; slots may be empty), the default
    // environment used by entities outside every environment, the dynamic
    // lights (slots may be empty) and the blender of the camera's
    // environment settings.
    DynamicArray<Environment*> environments; // kind list of kind 9
    DynamicArray<Light*> lights;             // kind list of kind 2
    DynamicArray<ParticleEffect*> particleEffects; // kind list of kind 3
    DynamicArray<Model*> models;                   // kind list of kind 4
    Environment defaultEnvironment;
    DynamicArray<Light*> dynamicLights;
    EnvironmentBlender blender;
    Sky sky; // the level's sky: ticked with the world, drawn by the view
    MeshBufferCache meshBuffers; // device buffers shared by copies of one package object
    // While lateVBs is set, meshes set up for drawing wait in lateVBMeshes
    // for their device buffers; ProcessLateVBs makes them (for the meshes
    // still in the world) and empties the list.
    bool lateVBs = false;
    DynamicArray<WorldMesh*> lateVBMeshes;
    void ProcessLateVBs();
    float tickStep = 0.0f;
    // The scene settings of the default environment's fog and ambient.
    float ambientIntensity = 1.0f;
    // What skinned models read when they draw besides the scene settings
    // (the scene cube map and the skin back light are there): the cube map
    // the view renders. The back light of a model outside a world is the
    // settings' default.
    static constexpr float DefaultSkinBackLight[2] = {1.0f, 2.0f};
    Texture* renderedCubeMap = nullptr;
    // The screen effects that the entity block carries.
    bool demonFX = false, superDemonFX = false, ghostsFX = false;
    bool fogEnabled = false;
    // The level's look as the scripts set it, for the renderer.
    WorldRenderSettings settings;
    // With a graphics device, has the render device update its statistics;
    // the flag is not read.
    void ShowMemoryStats(bool);
    // Takes a mesh out of every water's reflection list (the world's, the
    // environments' and the meshes').
    void ForgetReflectedMesh(const WorldMesh* mesh);

    int32_t FrameCounter = 0;
    // The five render targets of settings.renderTargets, made (or made
    // again after a device or size change) the size of the deferred
    // renderer's frame and cleared to black; false, with a log line, while
    // they cannot all be made. The texture objects stay while the world
    // holds them, so what points at them stays valid.
    bool PrepareRenderTargets();
    // Clears those that exist to black.
    void ClearRenderTargets();
    // Gives the targets back and deletes them; every view forgets them.
    void ReleaseRenderTargets();
    // Draws the weighted sum of up to three textures into the target (the
    // "compose" material). A source that is the target itself, or null,
    // adds nothing; count is clamped to 0..3. False when nothing was drawn.
    bool ComposeTextures(Texture* target, Texture* const* textures, float const* weights, int count);
    RenderDevice* renderTargetDevice = nullptr; // the device that made the targets
    // What glass and water see through: the frame before the translucent
    // entities, a quarter of its size and blurred (refractionTexture), and
    // the work texture of its blur. Made like the render targets, by
    // PrepareRefractionTargets, and released with them.
    bool PrepareRefractionTargets();
    Texture* refractionTexture = nullptr;
    Texture* refractionWork = nullptr;
    RenderDevice* refractionDevice = nullptr;
    // Keeps depth of field on one model; the world's tick drives it.
    FocusTracker focusTracker;
    FocusTracker& getEntityTracer() { return focusTracker; }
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
    DynamicArray<Glass*> glasses;      // the level's breakable panes (owned)
    DynamicArray<Entity*> volumes;     // kind list of kind 7
    DynamicArray<Entity*> entities;    // by id; slot 0 unused
    HashMapPtr<String, int, 16> nameTable;
    HashMapPtr<intptr_t, int, 256> entityToSlot;
    Entity* firstEntity = nullptr;     // live entities
    Entity* selectedEntity = nullptr;
    int highlightEntityId = 0; // 0: nothing highlighted
    int highlightSubmesh = -1;
    PhysicsWorld* physicsWorld = nullptr; // owned
    // The physics scene (".hke") the level's static collision comes from;
    // empty when it comes from the level's meshes (WORLD.LoadMap finds it
    // beside the map).
    String physicsSceneName;
    Viewport* viewport = nullptr; // the active view's main viewport
    // The world's viewport, also given to the first-generation pathfinder:
    // its camera picks the zone whose waypoint set the editing works on.
    void SetViewport(Viewport* v)
    {
        viewport = v;
        pathfinder.SetViewport(v);
    }
    Pathfinder pathfinder;
    Pathfinder2 pathfinder2;
    // Which pathfinder holds the level's waypoints (true: the second
    // generation); WPT.Load sets it.
    bool secondGenerationWaypoints = false;
    float FarClipDistance = 4096.0f;
    // The level of the water effects (0 off): from 1 the mirrors also show
    // the particle effects, models and marked meshes near the eye.
    int32_t WaterFX = 0;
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
    // The render device this world registered with (the engine's when the
    // world was made), so that it leaves that device's list again.
    RenderDevice* observedDevice = nullptr;
    void GiveId(Entity* entity);
    void SetKindSlot(const Entity* entity, int slot);
    void LoadingScreenStep();
    void BuildLevel(float scale, bool fromSave);
    void CollectGlassPanes();
    void BuildZones();
    void BuildVolumetrics();
    void PlaceZone(Zone* zone, bool fromMiw);
    void ReleaseCore();
    void FlushStaticMeshPool();
    void EndLife(Entity* entity);
    Vector DeathZoneTestPoint(const Entity* entity) const;
    void TestDeathZones();
};
