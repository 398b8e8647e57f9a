#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Vector.h"
#include "Physics/Tweaks/MovementTweaks.h"

class GFile;
class PhysicsWorld;
class World;
class UdpMessage;

// Convex pieces already built, shared by every body builder, keyed by their
// source ("package:mesh", ":C" for some kinds).
struct ConvexHullCache
{
    struct Entry
    {
        std::vector<Vector> vertices;
        std::vector<float> planes; // 4 a plane: normal, distance
        float scale = 1.0f;
        // The hull's volume and centroid where its maker keeps them.
        float volume = 0.0f;
        Vector centroid{0, 0, 0};
    };
    // The entry rescaled to the scale, or null.
    bool Find(const std::string& key, float scale, Entry& out) const;
    void Insert(const std::string& key, const Entry& entry);
    std::unordered_map<std::string, Entry> entries;
};

// The engine's physics (absent in the spectator state): the movement
// tweaks, the physics worlds of the loaded levels, the fixed step rate and
// the convex-hull cache.
class PhysicsEngine : public MovementTweaks
{
public:
    PhysicsEngine();
    virtual ~PhysicsEngine();
    PhysicsEngine(const PhysicsEngine&) = delete;
    PhysicsEngine& operator=(const PhysicsEngine&) = delete;

    // Installs the engine's kit error reporter.
    virtual bool Init();
    // Steps every world; unless skipEntityUpdate, moves the entities from
    // their bodies. True when any world stepped.
    virtual bool Tick(float dt, bool skipEntityUpdate);
    // The prediction step of every world, in order.
    void UpdatePredictionTick(float dt);

    // A new paused physics world for the level, kept in the list.
    PhysicsWorld* MakePhysicsWorld(World* world, float lowPeriod, float moveSqLimit);

    // A new world for the level whose static bodies come from the scene.
    PhysicsWorld* MakePhysicsWorldFromHKE(World* world, const char* path);

    // The world whose kit world holds the body; null when none.
    PhysicsWorld* GetWorldFromRigidBody(void* body) const;
    int BarrierInfo(void* body) const;
    int RigidBodyInfo(void* body, void** outEntity, int& outJoint) const;

    void GetTweaksFromScript();
    void ChangePMTweaksFromScript(int set) { ChangeFromScript(set); }
    bool PackTweaksIntoMessage(UdpMessage* message) const { return message && Pack(*message); }
    // The server's block at the read position, with the trailing bytes
    // that must still follow it in the message (MovementTweaks::Unpack).
    bool GetTweaksFromMessage(UdpMessage* message, int trailing = 0) { return message && Unpack(*message, trailing); }
    // A client takes the server's step rate; one outside 30 to 120 is
    // bounded to it with a warning.
    void SetStepsPerSecondFromServer(int rate);
    // WORLD.SetPhysicsFPS: clamped to 30..120.
    void SetPhysicsFPS(int rate);

    // The physics section of a save game.
    virtual bool SavePhysics(GFile* file);
    virtual bool LoadPhysics(GFile* file);

    // The engine state the worlds step by: the engine's when there is one,
    // else this one (programs without an engine object, tests).
    int GetEngineState() const;
    double GetTimeMultiplier() const;
    bool HasNetworkDevice() const;
    bool IsNetworkServer() const;
    int stateWithoutEngine = 2;

    float lastAppliedPlayerSpeed = 9.0f;
    bool playerActionRan = false;
    int32_t stepsPerSecond = 45;
    DynamicArray<PhysicsWorld*> worlds;
    ConvexHullCache* convexHullCache;
};
