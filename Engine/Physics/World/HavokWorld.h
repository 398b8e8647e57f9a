#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/Math/Vector.h"
#include "Physics/Events/ContactListeners.h"
#include "Physics/World/BodyDeactivator.h"
#include "Platform/PhysicsKit/PhysicsKit.h"

class Entity;
class PhysicsEngine;
class PhysicsObject;
class WorldMesh;
struct PredictionStore;

// One active mesh of the level: a static mesh that stands until something
// activates it into falling pieces.
struct ActiveMesh
{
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
    // The once-a-second countdown of the active meshes.
    void ActiveMeshCountdown(float& timer, float dt);
    void RemoveActiveMesh(size_t position);

    PhysicsEngine* engine;
    bool underwater = false;
    float lastStepLength = 0.1f;
    std::vector<kit::Body*> staticMeshes;
    int32_t initialActiveMeshCount = 0;
    std::vector<ActiveMesh> activeMeshes;
    std::vector<std::pair<Entity*, std::string>> pendingFragments; // piece, its mesh name
    std::vector<kit::Body*> bodiesToRemove;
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
    // Level bodies' own mesh shapes, released with the static meshes.
    std::vector<kit::Shape*> levelShapes;
    // The bodies and ragdoll snapshot of the network prediction (made on
    // first use).
    std::shared_ptr<PredictionStore> prediction;
};
