#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Math/Vector.h"
#include "Physics/Ragdoll.h"
#include "Physics/Events/ContactListeners.h"
#include "Physics/World/BodyDeactivator.h"
#include "Platform/PhysicsKit/PhysicsKit.h"

class BreakageListener;
class FastBodyGuard;
struct TankDefinition;
class Entity;
class HavokRagdoll;
class Model;
class PhysicsEngine;
struct BodyDescription;
class PhysicsObject;
class RegionTriggerShape;
class World;
class WorldMesh;
struct PredictionStore;

// One active mesh of the level: a static mesh that stands until something
// activates it into falling pieces.
struct ActiveMesh
{
    enum Flag : uint8_t
    {
        Disabled = 0x01,             // its group is switched off
        NoRecurrentActivation = 0x02 // activated when touched, passes it on to no one
    };
    int32_t index = 0;
    PhysicsObject* object = nullptr;
    Entity* mesh = nullptr;
    kit::Body* staticBody = nullptr;
    Vector center{0, 0, 0};
    float radius = 0.0f;
    float timeToRemove = -1.0f;
    uint8_t flags = 0;
    std::vector<Entity*> fragments;
    std::string name;
};

// How the pieces of an active-mesh group behave once it breaks: collision
// events for pieces in a mass range, by chance, and their removal time.
struct ActivationSettings
{
    bool callbacks = false;
    float interval = 0.0f;
    float minSpeed = 0.0f;
    float minMass = 0.0f;
    float maxMass = 0.0f;
    float chancePercent = 0.0f;
    float removeTime = 0.0f;
    float removeTimeRandom = 0.0f;
};

class GFile;

// The internal world of a level: the kit world and every per-level list.
class HavokWorld
{
public:
    HavokWorld(PhysicsEngine* engine, float lowPeriod, float moveSqLimit);
    ~HavokWorld();
    HavokWorld(const HavokWorld&) = delete;
    HavokWorld& operator=(const HavokWorld&) = delete;

    // One step of the kit world with the events of the step held back.
    void StepKit(float dt);
    // Bodies that left the bounds: hidden, parked in group 7, out of play.
    void HandleBodiesToRemove(bool onlyEmpty);
    // The once-a-second countdown of the active meshes; LEVEL is the world
    // whose entities the removed meshes' pieces are.
    void ActiveMeshCountdown(float& timer, float dt, World* level);
    // Takes the active mesh at that position out of play: its static body,
    // its object or its unbroken pieces (deleted through LEVEL when given),
    // the mesh and its children hidden; the last record moves into its place.
    void RemoveActiveMesh(size_t position, World* level);

    // Wakes the active mesh at that position (it leaves the list, the last
    // record moving into its place): a pinned object is let go, a breakable
    // mesh gives way to its pieces, which join the world. C and R are the
    // blast's centre and radius, strength pushes what is woken, the values
    // and the tag go with the "EXPLOSION" event.
    void ActivateActiveMesh(size_t position, const Vector& c, float r, float strength, int valueA, int valueB,
                            float intensityScale, int tag, World* current);

    // The full explosions (PhysicsWorld::Explosion and MultiplayerExplosion).
    void Explosion(const Vector& c, float strength, float r, int valueA, int valueB, float intensityScale,
                   World* current);
    void MultiplayerExplosion(const Vector& c, float strength, float r, int valueA, int valueB, float intensityScale,
                              float upScale, World* current);
    // The active-mesh part of both: the meshes within reach, then those
    // their boxes touch, and on from those.
    void ActivateActiveMeshesNear(const Vector& c, float r, float strength, int valueA, int valueB,
                                  float intensityScale, int tag, World* current);
    // A tank's chassis with its vehicle (body properties 8 and 9); null when
    // no hull of at least four planes can be made.
    kit::Body* BuildTankChassis(Model* model, const TankDefinition& definition);

    // The world's block of a save game: group settings, static bodies,
    // active-mesh objects and which active meshes still stand.
    bool SaveWorld(GFile* file);
    // Reads the block into the level rebuilt from its files; false for a
    // wrong magic, counts that do not match the rebuilt level, a record
    // cut short or a physics object record that fails.
    bool LoadWorld(GFile* file, World* current);

    PhysicsEngine* engine;
    bool underwater = false;
    float lastStepLength = 0.1f;
    std::vector<kit::Body*> staticMeshes;
    int32_t initialActiveMeshCount = 0;
    std::vector<ActiveMesh> activeMeshes;
    std::map<uint8_t, ActivationSettings> activationSettings; // by active group
    float maxRecursiveActivationDistance = 3000.0f;
    std::vector<std::pair<Entity*, std::string>> pendingFragments; // piece, its mesh name
    std::vector<kit::Body*> bodiesToRemove;
    // Glass pane bodies broken during a step, taken out after it.
    std::vector<kit::Body*> staticMeshesToRemove;
    // The listeners of the glass panes' bodies (owned; they go before the
    // bodies).
    std::vector<CollisionEventListener*> glassListeners;
    float tickPart = 0.0f;
    uint32_t physicsFrame = 0;
    std::vector<PhysicsObject*> physicsObjects;
    // Every object made for this world, listed or not; an object takes
    // itself out when it goes.
    std::vector<PhysicsObject*> allObjects;
    std::vector<PhysicsObject*> activeMeshObjects;
    kit::World* kitWorld = nullptr;
    BodyDeactivator* deactivator = nullptr;
    AutoDeleteListener* autoDeleteListener = nullptr;
    WorldBorder* border = nullptr;
    // Slows fast ragdoll limbs as they meet something (a listener of the
    // kit world).
    FastBodyGuard* fastBodyGuard = nullptr;
    // The region bodies and their triggers (owned).
    std::vector<std::pair<kit::Body*, RegionTriggerShape*>> regions;
    // The geometry of the bodies of a physics scene (their meshes read it
    // in place): freed after the bodies.
    std::vector<std::vector<kit::Vec3>> sceneVertices;
    std::vector<std::vector<uint16_t>> sceneTriangles;
    // Level bodies' own mesh shapes, released with the static meshes.
    std::vector<kit::Shape*> levelShapes;
    // ---------------------------------------------------------------- ragdolls
    // The description of (model, scene file) the world holds; null when none.
    BodyDescription* FindBodyDescription(Model* model, const char* fileName);
    // Reads, keeps and returns it; null (nothing kept) when the scene cannot
    // be read or does not fit the model.
    BodyDescription* ReadBodyDescription(Model* model, const char* fileName);
    // A ragdoll of the model from its description (looked up, else read).
    HavokRagdoll* CreateRagdoll(Model* model, RagdollSkeleton* skeleton, const char* name, float scale, int group);
    // Takes the ragdoll off the list (the last one takes its place).
    void RemoveRagdoll(HavokRagdoll* ragdoll);
    // Kind 15: one body of all the parts of the model's ragdoll scene.
    kit::Body* CreateRagdollSceneBody(Model* model, float* volumeMass, float scale, int group);
    kit::Body* BuildCompoundBody(BodyDescription* description, float scale, float* volumeMass, int group);
    // After a step: the joint matrices of the active ragdolls (between the
    // last two fixed steps when interpolated); before a fixed step: their
    // limbs' positions; idle animated ragdolls out of play (group 7).
    void UpdateRagdollSkeletons(bool interpolated, float fraction);
    void KeepRagdollPositions();
    void ParkIdleRagdolls();
    std::vector<BodyDescription*> bodyDescriptions; // owned
    std::vector<HavokRagdoll*> ragdolls;
    BreakageListener* breakageListener = nullptr;

    // The bodies and ragdoll snapshot of the network prediction (made on
    // first use).
    std::shared_ptr<PredictionStore> prediction;
};
