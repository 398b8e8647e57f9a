#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"

class GFile;
class PhysicsWorld;
class World;

// The engine's physics (absent in the spectator state): the physics worlds
// of the loaded levels and the movement tweaks read from the scripts.
class PhysicsEngine
{
public:
    PhysicsEngine() = default;
    virtual ~PhysicsEngine();

    PhysicsEngine(const PhysicsEngine&) = delete;
    PhysicsEngine& operator=(const PhysicsEngine&) = delete;

    // Starts the physics kit; true on success.
    virtual bool Init();
    // Steps every physics world by dt; unless skipEntityUpdate, copies the
    // results to the entities.
    virtual bool Tick(float dt, bool skipEntityUpdate);

    // A new physics world for the level (not started), kept in the list.
    PhysicsWorld* MakePhysicsWorld(World* world, float deactivationPeriod, float restThreshold);

    // The physics section of a save game.
    virtual bool SavePhysics(GFile* file);
    virtual bool LoadPhysics(GFile* file);

    int32_t SimulationRate = 45; // steps per second
    float PlayerSpeed = 0.0f, JumpStrength = 0.0f;     // single player
    float MPPlayerSpeed = 0.0f, MPJumpStrength = 0.0f; // multiplayer
    uint8_t SpeedPending = 0;
    float Gravity = 9.81f;
    float BunnyHopAcceleration = 0.0f;
    bool RealisticGamePlay = false;
    bool EnemyPredictionInterpolation = false;
    DynamicArray<PhysicsWorld*> worlds;
};
