/*
 * Keeps the list of physics worlds and steps them together, along with the tweaks, step rate and
 * hull cache. The Make methods add worlds to the list, Tick steps them all before it moves
 * entities, and the destructor deletes those that remain. Other methods trace a raw body pointer
 * back to its world, its entity or a barrier kind. Init installs one error reporter for the whole
 * process, and the state queries use local defaults when there is no GEngine.
 */
#include "Physics/PhysicsEngine.h"

#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/Entity.h"
#include "Physics/Collision/KitErrorReporter.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsObject.h"
#include "Net/NetworkDevice2.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdoll.h"
#include "Physics/World/HavokWorld.h"
#include "System/VyxSystem.h"

#include <algorithm>

// Rescales the caller's copy and leaves the cached entry as it was inserted. An entry with scale 0
// is returned unscaled, since the ratio would divide by zero.
bool ConvexHullCache::Find(const std::string& key, float scale, Entry& out) const
{
    auto it = entries.find(key);
    if (it == entries.end())
        return false;
    out = it->second;
    if (out.scale != scale && out.scale != 0.0f)
    {
        const float k = scale / out.scale;
        for (Vector& v : out.vertices)
            v = v * k;
        // Only the distance, the fourth float of each plane, grows with scale; normals keep their
        // length. At k = 2 distances double and the volume grows eightfold.
        for (size_t i = 3; i < out.planes.size(); i += 4)
            out.planes[i] *= k;
        out.volume *= k * k * k;
        out.centroid = out.centroid * k;
        out.scale = scale;
    }
    return true;
}

void ConvexHullCache::Insert(const std::string& key, const Entry& entry) { entries[key] = entry; }

namespace
{
KitErrorReporter* gReporter = nullptr;
}

PhysicsEngine::PhysicsEngine() : convexHullCache(new ConvexHullCache) {}

PhysicsEngine::~PhysicsEngine()
{
    delete convexHullCache;
    convexHullCache = nullptr;
    // Each world takes itself out of the list.
    while (worlds.count > 0)
        delete worlds.data[0];
    worlds.Resize(0);
    if (gReporter)
    {
        // The filter is cleared before the reporter is deleted, so the kit is not left calling a
        // dead object.
        kit::SetErrorFilter(nullptr, nullptr);
        delete gReporter;
        gReporter = nullptr;
    }
}

bool PhysicsEngine::Init()
{
    if (gReporter)
        return true;
    gReporter = new KitErrorReporter;
    gReporter->Add("hkKeyframedRigidMotion", 91);
    gReporter->Add("hkCollidable", 21);
    gReporter->Install();
    return true;
}

bool PhysicsEngine::Tick(float dt, bool skipEntityUpdate)
{
    bool any = false;
    // All worlds finish their step before any entity is moved from its body.
    for (int i = 0; i < worlds.count; ++i)
        if (worlds.data[i]->Tick(dt))
            any = true;
    if (!skipEntityUpdate)
        for (int i = 0; i < worlds.count; ++i)
            worlds.data[i]->UpdateEntities(0);
    if (playerActionRan)
    {
        lastAppliedPlayerSpeed = PlayerMove.PlayerSpeed;
        playerActionRan = false;
    }
    return any;
}

PhysicsWorld* PhysicsEngine::MakePhysicsWorld(World* world, float lowPeriod, float moveSqLimit)
{
    PhysicsWorld* w = new PhysicsWorld(this, lowPeriod, moveSqLimit);
    w->world = world;
    worlds.Add(w);
    return w;
}

PhysicsWorld* PhysicsEngine::MakePhysicsWorldFromHKE(World* world, const char* path)
{
    PhysicsWorld* w = MakePhysicsWorld(world, 5.0f, 0.3f);
    w->GetFromHKE(path);
    return w;
}

// The pointer must be a kit::Body. A body that is in no kit world gives null.
PhysicsWorld* PhysicsEngine::GetWorldFromRigidBody(void* body) const
{
    kit::Body* b = static_cast<kit::Body*>(body);
    kit::World* kw = b ? kit::GetWorld(b) : nullptr;
    if (!kw)
        return nullptr;
    for (int i = 0; i < worlds.count; ++i)
        if (worlds.data[i]->havokWorld->kitWorld == kw)
            return worlds.data[i];
    return nullptr;
}

// Returns 1 for a fixed body of group 22, 2 for group 27 and 0 for anything else.
int PhysicsEngine::BarrierInfo(void* body) const
{
    kit::Body* b = static_cast<kit::Body*>(body);
    if (!b || kit::GetMotion(b) != kit::Motion::Fixed)
        return 0;
    const uint32_t g = kit::GetFilter(b) & 31u;
    return g == 22 ? 1 : g == 27 ? 2 : 0;
}

// Returns 1 for an object's main body, 2 for a ragdoll limb and 0 when neither fits. outJoint is
// written only for 2, so callers must not read it otherwise.
int PhysicsEngine::RigidBodyInfo(void* body, void** outEntity, int& outJoint) const
{
    kit::Body* b = static_cast<kit::Body*>(body);
    if (!b || !kit::HasProperty(b, 1))
        return 0;
    Entity* e = static_cast<Entity*>(kit::GetProperty(b, 1));
    if (!e)
        return 0;
    PhysicsObject* po = e->GetPO();
    if (po && po->havokObject->body == b)
    {
        if (outEntity)
            *outEntity = e;
        return 1;
    }
    // A limb of the model's ragdoll.
    if (e->Kind == EntityKindModel && e->ragdoll && e->ragdoll->IsValid())
    {
        if (outEntity)
            *outEntity = e;
        outJoint = e->ragdoll->GetJointFromHavokBody(b);
        return 2;
    }
    return 0;
}

void PhysicsEngine::GetTweaksFromScript()
{
    ReadFromScript();
    lastAppliedPlayerSpeed = PlayerMove.PlayerSpeed;
}

void PhysicsEngine::SetStepsPerSecondFromServer(int rate)
{
    // The bounded value is what takes effect: a server rate of 200 becomes 120 and is reported.
    stepsPerSecond = std::clamp(rate, 30, 120);
    if (stepsPerSecond != rate)
        ReportRefusal("WARNING: the server's physics step rate %d was bounded to %d\n", rate, int(stepsPerSecond));
}

void PhysicsEngine::SetPhysicsFPS(int rate) { stepsPerSecond = std::clamp(rate, 30, 120); }

int PhysicsEngine::GetEngineState() const { return GEngine ? GEngine->GetGameState() : stateWithoutEngine; }

double PhysicsEngine::GetTimeMultiplier() const { return GEngine ? GEngine->timeMultiplier : 1.0; }

bool PhysicsEngine::HasNetworkDevice() const { return GEngine && GEngine->network; }

bool PhysicsEngine::IsNetworkServer() const { return GEngine && GEngine->network && GEngine->network->IsServer(); }
