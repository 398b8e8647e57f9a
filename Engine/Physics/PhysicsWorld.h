#pragma once

#include <cstdint>
#include <vector>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Physics/Collision/LevelMesh.h"
#include "Physics/HitData.h"

namespace kit
{
class Body;
}

class Entity;
class GFile;
class Model;
class HavokWorld;
class PhysicsEngine;
class PhysicsObject;
class World;
class WorldMesh;
class Zone;
struct RaySegment;

// The physics of one loaded level: a facade over its internal world.
// Created paused by PhysicsEngine::MakePhysicsWorld; Start lets it step.
class PhysicsWorld
{
public:
    PhysicsWorld(PhysicsEngine* engine, float lowPeriod, float moveSqLimit);
    virtual ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // ---------------------------------------------------------------- stepping
    void Start(bool keepAwake);
    void Pause() { paused = true; }
    bool IsPaused() const { return paused; }
    // One frame: the variable step in the local game, whole fixed steps
    // elsewhere. False while paused (and for a fixed frame without a step).
    bool Tick(float dt);
    void WarmUp(float seconds);
    bool TickWillMovePhysics(float dt) const;
    float GetTickPart() const;
    unsigned long GetPhysicsFrame() const;
    void AdvancePhysicsFrame();
    void SetPhysicsFrame(unsigned long frame);
    // Prediction of a network game: a step of the kit world without the
    // bookkeeping of a real step (no frame counter, no missiles), moving
    // ragdoll bodies saved and put back, and every other moving body taken
    // out of the world in a batch and put back.
    void UpdatePredictionTick(float dt);
    void MPPredSaveRagdolls();
    void MPPredRestore();
    void MPPredRemoveAllFromWorld();
    void MPPredAddRestToWorld();
    Vector GetGravity() const;
    // Places every object's entity from its body.
    virtual void UpdateEntities(unsigned long flags);
    bool IsUnderwaterWorld() const;
    // Underwater: a weak gravity, raised dampings and pawns without their
    // gravity action; off restores them. A call that changes nothing does
    // nothing.
    void EnableUnderwaterWorld(bool on);
    // Collision events switched on the objects (and active meshes) of the
    // group (-1 all) whose mass lies strictly between the two, by a draw
    // weighted by the chance; the number switched.
    int SetCollisionToAll(bool enable, float interval, float minSpeed, float minMass, float maxMass,
                          float chancePercent, int group);
    // The first object whose entity, else the first active mesh, has the
    // name; false when there is none.
    bool EnableCollisionToMesh(bool enable, const char* name, float interval, float minSpeed);
    // One impulse at a world point on a moving body (a script's body
    // handle) in a world (not fixed, keyframed or a tank chassis).
    void HitEntity(void* body, const Vector& point, const Vector& impulse);

    // ---------------------------------------------------------------- explosions
    // Pushes what lies within the radius away from the centre, wakes the
    // active meshes and glass panes it reaches, hands it to the ragdolls and
    // queues "EXPLOSION" for every entity hit (valueB 67 leaves level-mesh
    // objects alone). A non-finite argument or a radius of 0 or less does
    // nothing.
    void Explosion(Vector center, float strength, float radius, int valueA, int valueB, float intensityScale);
    // The same with the multiplayer falloff, a visibility test of player
    // pawns and a factor on upward pushes.
    void MultiplayerExplosion(Vector center, float strength, float radius, int valueA, int valueB,
                              float intensityScale, float upScale);
    // Throws the loose bodies at rest within the radius upwards.
    void ExplosionUp(Vector center, float speed, float radius, float maxSpeed, float spread);
    // Sends them on a ballistic arc to the target in the flight time (a
    // flight time of 0 or less does nothing).
    void ExplosionParabolic(Vector center, float flightTime, float radius, Vector target);
    // Pushes the listed objects only; no event.
    static void SelfExplosion(Vector center, float strength, float radius, const DynamicArray<PhysicsObject*>& objects);

    // The physics block of a save game (the level rebuilt from its files
    // first on loading).
    bool SavePhysicsWorld(GFile* file);
    bool LoadPhysicsWorld(GFile* file);

    // ---------------------------------------------------------------- bodies
    // A new object of the kind for the entity (not attached to it); null
    // when no body can be made. size <= 0 derives it from the entity.
    PhysicsObject* CreatePhysicsObject(const Vector& position, const Quaternion& rotation, unsigned long kind,
                                       Entity* entity, float size, int group, bool outsideWorld);
    // A box of that size for the entity, stored in its active slot.
    PhysicsObject* CreateBoxPhysicsObject(Entity* entity, const Vector& size, int group);
    // A body made from a mesh (kinds 4 to 8 and 11 to 13), stored in the
    // mesh entity's active slot.
    PhysicsObject* CreatePhysicsObjectFromMesh(const Vector& position, const Quaternion& rotation,
                                               unsigned long kind, const LevelMesh& mesh, int group,
                                               bool outsideWorld);

    // The same for a world mesh: its own geometry at its scale, or, for the
    // hull and triangle kinds, that of its package's "proxy_" mesh.
    PhysicsObject* CreatePhysicsObjectFromWorldMesh(const Vector& position, const Quaternion& rotation,
                                                    unsigned long kind, WorldMesh* mesh, int group, bool outsideWorld);
    // A world mesh's arrays, names and flags as the level collision reads them.
    LevelMesh LevelMeshOf(WorldMesh* mesh) const;

    // ---------------------------------------------------------------- level collision
    // Rebuilds the level's collision from its meshes; leaves the world
    // paused for a first start.
    void ReloadWorld(const std::vector<LevelMesh>& meshes);
    // The same from the meshes of the level this physics belongs to.
    void ReloadWorld();
    // The same for a level restored from a save: no cache folder is made
    // and the start state stays.
    void ReloadWorldFromSave();
    // Rebuilds the level's static collision from a physics scene file
    // (".hke") instead of the level's meshes; no bodies when the file
    // cannot be read. Leaves the world paused for a first start.
    void GetFromHKE(const char* path);
    void ReleaseStaticMeshes();
    void* GetStaticMesh(Entity* entity);
    void StaticMeshEnable(Entity* entity, bool on);
    void RemoveStaticMesh(void* body);
    bool SetEntityCollisionGroup(Entity* entity, bool inWorldOnly, int group);
    int GetStaticMeshCount() const;
    int GetActiveMeshCount() const;
    // The fragment key of an active mesh name: "physdest..." without its
    // first "Shape" (or "shape").
    static std::string FragmentKey(const std::string& meshName);

    // ---------------------------------------------------------------- regions
    // A trigger volume, the hull of the points, that tells the region
    // entity (a RegionEvents) of the bodies that enter and leave it; its
    // handle, or null for fewer than 4 points, points spanning no volume
    // or an entity that takes no region events.
    void* CreateRegionFromPoints(const DynamicArray<Vector>& points, Entity* region, float mass);
    void DestroyRegion(void* handle);
    void SetRegionPos(void* handle, const Vector& p);
    Vector GetRegionPos(void* handle);

    // ---------------------------------------------------------------- active-mesh groups
    // The group is the number after "actgrp" in a mesh's name (a byte).
    void ActiveMeshGroupEnable(uint8_t group, bool on);
    void ActiveMeshGroupStaticMeshEnable(uint8_t group, bool on);
    void ActiveMeshGroupRecurrentActivationEnable(uint8_t group, bool on);
    // Breaks the whole group and every enabled mesh its boxes touch, and
    // on from those.
    void ActiveMeshGroupActivate(uint8_t group);
    // time 0 removes the group now; otherwise each mesh goes after
    // time +- a random part of random seconds.
    void ActiveMeshGroupSetTimeToRemove(uint8_t group, float time, float random);
    void ActiveMeshGroupSetActivationSettings(uint8_t group, bool callbacks, float interval, float minSpeed,
                                              float minMass, float maxMass, float chancePercent, float removeTime,
                                              float removeTimeRandom);
    void ActiveMeshGroupSetCollisionGroup(uint8_t group, int collisionGroup);
    void SetActiveMeshMaxRecursiveActivationDistance(float d);
    // The level's static bodies of the group's meshes join (and show) or
    // leave (and hide).
    void StaticMeshesEnableByGroup(uint8_t group, bool on);
    // The entity of a level object by its active-mesh index; null for an
    // index outside the list or a slot whose object is gone.
    Entity* GetEntityByActiveMeshIndex(short index) const;

    // A body of a glass pane breaks the pane at the point (once) and gives
    // true; any other body, false.
    bool CheckStartGlass(void* body, const Vector& point, float value, const Vector& direction);

    // ---------------------------------------------------------------- ragdolls
    // Reads and keeps the ragdoll description of (model, scene file) when
    // the world does not hold it yet.
    void PrecacheRagdoll(Model* model, const char* fileName);
    // The model of the first ragdoll of the world that owns the kit
    // constraint; null for none.
    Model* GetModelByConstraint(void* constraint);

    // ---------------------------------------------------------------- traces
    int LineTrace(const Vector& start, const Vector& end, HitData& hit);
    int LineTraceWithoutWater(const Vector& start, const Vector& end, HitData& hit);
    int LineTraceHitPlayer(const Vector& start, const Vector& end, HitData& hit);
    int LineTraceFixedGeom(const Vector& start, const Vector& end, HitData& hit);
    int LineTraceFirstHit(const Vector& start, const Vector& end);
    bool LineTraceStaticMesh(Entity* mesh, const Vector& start, const Vector& end, HitData& hit);
    // True when the mesh is part of the level's static collision (it has a
    // static collision index: a fixed mesh).
    bool HasStaticMesh(Entity* mesh) { return FindStaticMesh(mesh, false) != nullptr; }
    float ClosestPointsDistanceBetween(PhysicsObject* a, PhysicsObject* b);
    void GetIntersectingEntities(const Vector& boxMin, const Vector& boxMax, DynamicArray<Entity*>& list,
                                 int group);

    // ---------------------------------------------------------------- visibility
    bool CalculatePawnToPointVisibility(PhysicsObject* pawn, const Vector& point);
    bool CalculatePawnToEntityVisibility(PhysicsObject* viewer, PhysicsObject* target);

    // ---------------------------------------------------------------- bare bodies (script handles)
    Vector GetHavokBodyPosition(void* body);
    void SetHavokBodyPosition(void* body, const Vector& p);
    Quaternion GetHavokBodyRotation(void* body);
    void SetHavokBodyRotation(void* body, const Quaternion& q);
    Vector GetHavokBodyVelocity(void* body);
    void SetHavokBodyVelocity(void* body, const Vector& v);
    void PinHavokBody(void* body, bool on);
    bool IsHavokBodyPinned(void* body);
    bool IsHavokBodyInWorld(void* body);
    void RemoveHavokBodyFromIS(void* body, bool on);
    // The active group of the body's owner when that is a world mesh, else 0.
    int GetHavokBodyActiveGroup(void* body);

    float defaultActiveMeshMass = 1.0f;
    float levelMeshFriction = 0.5f;
    float levelMeshRestitution = 0.5f;
    // The names the level's script glue sets them by.
    float& MassScale = defaultActiveMeshMass;
    float& Friction = levelMeshFriction;
    float& Restitution = levelMeshRestitution;
    HavokWorld* havokWorld;
    World* world = nullptr;
    PhysicsEngine* engine;
    bool paused = true;
    bool firstStart = true;
    bool reloadingFromSave = false;

private:
    void VariableStep(float dt);
    bool FixedStep(float dt);
    void AddMesh(const LevelMesh& mesh, float friction, float restitution);
    void* CreateStaticMesh(const LevelMesh& mesh, float friction, float restitution, int group);
    void LinkActiveMeshFragments();
    kit::Body* FindStaticMesh(Entity* entity, bool inWorldOnly);
    // The first of the level's zones that holds the point, null for none.
    Zone* ZoneOf(const Vector& p) const;
    // Kind 15: one body for the whole model made of the parts of its ragdoll
    // scene; null without a description or when no part gives a piece.
    // Kind 16: a tank for the model from TankDefinitions (the size and
    // group are not read); null when the table is refused or no chassis can
    // be made. Inactive: out of the world and without its vehicle action.
    PhysicsObject* CreatePhysicsObjectFromTank(const Vector& position, const Quaternion& rotation, Model* model,
                                               float size, int group, bool inactive);
    PhysicsObject* CreatePhysicsObjectFromRagdoll(const Vector& position, const Quaternion& rotation, Model* model,
                                                  float size, int group, bool outsideWorld);
    bool VisibilityWalkPortals(const RaySegment& ray, Zone* from, Zone* to);
    int ResetWorldPortalsCounter();
    void SetWorldPortalsCounter(int value);
};
