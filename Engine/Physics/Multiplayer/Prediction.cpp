// The world-level prediction of a network game: a step without the
// bookkeeping of a real one, a snapshot of moving ragdoll bodies, and the
// batch of bodies taken out of the world while a prediction runs.

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "Entities/Entity.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/World/HavokWorld.h"

struct PredictionStore
{
    struct Record
    {
        kit::Vec3 position;
        kit::Quat rotation;
        kit::Vec3 linear, angular;
    };
    // Room for this many ragdoll bodies; the rest of a save is not kept.
    static constexpr size_t kRecords = 1000;
    std::vector<kit::Body*> bodies;
    std::unordered_map<kit::Body*, size_t> saved;
    std::vector<Record> records;
};

namespace
{
constexpr int kRagdollLimb = 6;

PredictionStore& Store(HavokWorld& hw)
{
    if (!hw.prediction)
        hw.prediction = std::make_shared<PredictionStore>();
    return *hw.prediction;
}

// The bodies of the world's active islands, in the world's order.
std::vector<kit::Body*> ActiveBodies(kit::World* w)
{
    std::vector<kit::Body*> out;
    const int n = kit::GetBodyCount(w);
    for (int i = 0; i < n; ++i)
    {
        kit::Body* b = kit::GetBodyAt(w, i);
        if (kit::GetMotion(b) != kit::Motion::Fixed && kit::IsActive(b))
            out.push_back(b);
    }
    return out;
}

float Length2(kit::Vec3 v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

void Wake(kit::Body* b)
{
    if (!kit::IsActive(b) && kit::GetWorld(b))
        kit::Activate(b);
}

// Back into the world, with the owning object's actions when the object's
// body is this one.
void AddBack(HavokWorld& hw, kit::Body* b)
{
    if (kit::GetWorld(b))
        return;
    kit::AddBody(hw.kitWorld, b);
    Entity* e = static_cast<Entity*>(kit::GetProperty(b, 1));
    PhysicsObject* po = e ? e->GetPO() : nullptr;
    if (po && po->havokObject->body == b)
        po->havokObject->AddActionsToWorld();
}
} // namespace

void PhysicsEngine::UpdatePredictionTick(float dt)
{
    for (int i = 0; i < worlds.Size(); ++i)
        if (worlds[i])
            worlds[i]->UpdatePredictionTick(dt);
}

void PhysicsWorld::UpdatePredictionTick(float dt)
{
    HavokWorld& hw = *havokWorld;
    if (!hw.kitWorld || !(dt > 0.0f))
        return;
    hw.StepKit(dt);
    // Bodies that left the bounds in a prediction are not handled.
    std::vector<kit::Body*>().swap(hw.bodiesToRemove);
    for (size_t i = 0; i < hw.physicsObjects.size(); ++i)
        hw.physicsObjects[i]->Tick(dt);
    // The models show their active ragdolls where the pass left them.
    hw.UpdateRagdollSkeletons(false, 0.0f);
    if (hw.deactivator)
        hw.deactivator->Tick(hw.kitWorld, dt);
}

void PhysicsWorld::MPPredSaveRagdolls()
{
    HavokWorld& hw = *havokWorld;
    PredictionStore& s = Store(hw);
    s.saved.clear();
    s.records.clear();
    if (!hw.kitWorld)
        return;
    for (kit::Body* b : ActiveBodies(hw.kitWorld))
    {
        if (!kit::HasProperty(b, kRagdollLimb))
            continue;
        const kit::Vec3 v = kit::GetLinearVelocity(b), w = kit::GetAngularVelocity(b);
        if (Length2(v) < 0.0001f && Length2(w) < 0.0100000007f)
            continue;
        if (s.records.size() >= PredictionStore::kRecords)
            break;
        s.saved[b] = s.records.size();
        s.records.push_back({kit::GetPosition(b), kit::GetRotation(b), v, w});
    }
}

void PhysicsWorld::MPPredRestore()
{
    HavokWorld& hw = *havokWorld;
    if (!hw.prediction || !hw.kitWorld)
        return;
    PredictionStore& s = *hw.prediction;
    for (kit::Body* b : ActiveBodies(hw.kitWorld))
    {
        auto it = s.saved.find(b);
        if (it == s.saved.end())
            continue;
        const PredictionStore::Record& r = s.records[it->second];
        Wake(b);
        kit::SetPositionAndRotation(b, r.position, r.rotation);
        Wake(b);
        kit::SetLinearVelocity(b, r.linear);
        Wake(b);
        kit::SetAngularVelocity(b, r.angular);
    }
}

void PhysicsWorld::MPPredRemoveAllFromWorld()
{
    HavokWorld& hw = *havokWorld;
    PredictionStore& s = Store(hw);
    s.bodies.clear();
    if (!hw.kitWorld)
        return;
    for (kit::Body* b : ActiveBodies(hw.kitWorld))
        if (!kit::HasProperty(b, kRagdollLimb))
            s.bodies.push_back(b);
    for (kit::Body* b : s.bodies)
        kit::RemoveBody(hw.kitWorld, b);
}

void PhysicsWorld::MPPredAddRestToWorld()
{
    HavokWorld& hw = *havokWorld;
    if (!hw.prediction)
        return;
    for (kit::Body* b : hw.prediction->bodies)
        AddBack(hw, b);
    hw.prediction->bodies.clear();
}

void PhysicsObject::MPPredRemoveFromBatch(bool addBack)
{
    kit::Body* b = havokObject->body;
    HavokWorld* hw = havokObject->world;
    if (!b || !hw || !hw->prediction)
        return;
    auto& list = hw->prediction->bodies;
    auto it = std::find(list.begin(), list.end(), b);
    if (it == list.end())
        return;
    *it = list.back();
    list.pop_back();
    if (addBack)
        AddBack(*hw, b);
}
