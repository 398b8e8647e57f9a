/*
 * Drives the stepping of one physics world and gives scripts access to single bodies through
 * opaque handles. A frame enters through Tick, which does nothing while paused and otherwise takes
 * one clamped step of variable length or a number of equal fixed steps, depending on the engine
 * state. Both paths step the kit world first, tick the objects on the result, then update
 * ragdolls, deactivation and the active-mesh countdown. The fraction of a fixed step left over
 * stays in tickPart for the next frame, and the timing queries read it there. The body functions
 * resolve their handle on every call and fall back to a neutral result when it yields no body.
 */
#include "Physics/PhysicsWorld.h"
#include "Physics/Multiplayer/MPMissileController.h"


#include "Core/System/LogBuffer.h"
#include "Entities/Entity.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/World/HavokWorld.h"
#include "World/Meshes/WorldMesh.h"

#include <cmath>

namespace
{
// The once-a-second timers of the active-mesh countdown, one per kind of
// step, shared by every world.
float gVariableCountdown = 0.0f;
float gFixedCountdown = 0.0f;

constexpr int kMaxFixedSteps = 15;
} // namespace

PhysicsWorld::PhysicsWorld(PhysicsEngine* e, float lowPeriod, float moveSqLimit)
    : havokWorld(new HavokWorld(e, lowPeriod, moveSqLimit)), engine(e)
{
}

PhysicsWorld::~PhysicsWorld()
{
    // The internal world is destroyed while the engine still lists this object; the entry goes
    // afterwards.
    delete havokWorld;
    havokWorld = nullptr;
    if (engine)
    {
        DynamicArray<PhysicsWorld*>& list = engine->worlds;
        for (int i = 0; i < list.count; ++i)
            if (list.data[i] == this)
            {
                // Closes the gap and keeps the order of the remaining worlds: removing B from A,
                // B, C leaves A, C.
                for (int k = i + 1; k < list.count; ++k)
                    list.data[k - 1] = list.data[k];
                --list.count;
                break;
            }
    }
}

void PhysicsWorld::Start(bool keepAwake)
{
    if (!paused)
        return;
    if (keepAwake)
        firstStart = false;
    else if (firstStart)
    {
        // Puts every body to sleep on the first start only. Either branch clears firstStart, so
        // resuming after a later Pause leaves the bodies as they were.
        for (PhysicsObject* po : havokWorld->physicsObjects)
            if (kit::Body* b = po->havokObject->body)
                kit::Deactivate(b);
        firstStart = false;
    }
    paused = false;
}

bool PhysicsWorld::Tick(float dt)
{
    if (paused)
        return false;
    // A world without an engine also takes the variable step.
    if (!engine || engine->GetEngineState() == 2)
    {
        VariableStep(dt);
        return true;
    }
    return FixedStep(dt);
}

void PhysicsWorld::VariableStep(float dt)
{
    if (dt == 0.0f)
        return;
    HavokWorld& hw = *havokWorld;
    // The step may shrink to 2/7 or grow to 7/2 of the previous one. After a step of 0.016 s, a
    // frame of 0.2 s is cut to 0.056 s; since the clamped value is stored, the next frame may
    // reach 0.196 s.
    const float low = hw.lastStepLength * 0.2857143f, high = hw.lastStepLength * 3.5f;
    dt = dt < low ? low : (dt > high ? high : dt);
    hw.lastStepLength = dt;
    // Pawns tick with the step; every other object once after it.
    std::vector<PhysicsObject*> pawns, others;
    for (PhysicsObject* po : hw.physicsObjects)
        (po->IsPlayer() ? pawns : others).push_back(po);
    hw.StepKit(dt);
    for (PhysicsObject* po : pawns)
        po->Tick(dt);
    hw.HandleBodiesToRemove(false);
    for (PhysicsObject* po : others)
        po->Tick(dt);
    hw.UpdateRagdollSkeletons(false, 0.0f);
    hw.ParkIdleRagdolls();
    hw.deactivator->Tick(hw.kitWorld, dt);
    hw.ActiveMeshCountdown(gVariableCountdown, dt, world);
}

namespace
{
// Multiplayer missiles advance by the fixed step in whole milliseconds.
void TickMissiles(const std::vector<PhysicsObject*>& missiles, int ms)
{
    for (PhysicsObject* po : missiles)
        if (MPMissileController* m = po->GetMPMissileController())
            m->ApplyState(ms);
}
} // namespace

bool PhysicsWorld::FixedStep(float dt)
{
    if (dt == 0.0f)
        return false;
    HavokWorld& hw = *havokWorld;
    const int rate = engine ? engine->stepsPerSecond : 45;
    // Counted in steps, not seconds. At 45 steps a second, a dt of 0.05 with 0.5 carried over
    // gives 2.75: two steps run now and 0.75 is kept.
    const float a = float(rate) * dt + hw.tickPart;
    const int n = int(std::floor(a));
    hw.tickPart = a - float(n);
    // Beyond the limit no step runs and the whole steps are dropped, so a long hitch is not caught
    // up: 0.4 s at 45 a second asks for 18 and keeps only the fraction. Skeletons are still
    // updated, as the fraction has changed.
    if (n == 0 || n > kMaxFixedSteps)
    {
        hw.UpdateRagdollSkeletons(true, hw.tickPart);
        return false;
    }
    const float step = 1.0f / float(rate);
    // Pawns and missiles move with each fixed step; every other object
    // ticks once after them (a missile's controller is its only tick).
    std::vector<PhysicsObject*> pawns, missiles, others;
    for (PhysicsObject* po : hw.physicsObjects)
        (po->IsPlayer() ? pawns : po->GetMPMissileController() ? missiles : others).push_back(po);
    for (int i = 0; i < n; ++i)
    {
        ++hw.physicsFrame;
        // Has to come before StepKit, which moves the bodies on.
        hw.KeepRagdollPositions();
        hw.StepKit(step);
        for (PhysicsObject* po : pawns)
            po->Tick(step);
        TickMissiles(missiles, 1000 / rate);
    }
    hw.HandleBodiesToRemove(engine && engine->GetEngineState() == 5);
    // These objects get the full frame time, not the time stepped: with dt 0.05 and two steps of
    // 1/45 s they still receive 0.05.
    for (PhysicsObject* po : others)
        po->Tick(dt);
    hw.UpdateRagdollSkeletons(true, hw.tickPart);
    hw.ParkIdleRagdolls();
    hw.deactivator->Tick(hw.kitWorld, dt);
    hw.ActiveMeshCountdown(gFixedCountdown, dt, world);
    return true;
}

// Steps the kit world alone at 60 a second, even while paused: no object ticks and the frame
// counter stays. A part step counts as a whole one, so 0.51 s takes 31 steps. Removals queued
// meanwhile are discarded, not carried out.
void PhysicsWorld::WarmUp(float seconds)
{
    for (int steps = 0; float(steps) < seconds * 60.0f; ++steps)
        havokWorld->StepKit(1.0f / 60.0f);
    havokWorld->bodiesToRemove.clear();
}

// Uses the same sum as FixedStep but leaves the carried fraction untouched.
bool PhysicsWorld::TickWillMovePhysics(float dt) const
{
    const int rate = engine ? engine->stepsPerSecond : 45;
    return float(rate) * dt + havokWorld->tickPart >= 1.0f;
}

float PhysicsWorld::GetTickPart() const
{
    const int rate = engine ? engine->stepsPerSecond : 45;
    // Converts the fraction of a step to seconds: 0.75 at 45 steps a second is about 0.0167.
    return havokWorld->tickPart / float(rate);
}

unsigned long PhysicsWorld::GetPhysicsFrame() const { return havokWorld->physicsFrame; }
void PhysicsWorld::AdvancePhysicsFrame() { ++havokWorld->physicsFrame; }
void PhysicsWorld::SetPhysicsFrame(unsigned long frame) { havokWorld->physicsFrame = uint32_t(frame); }

Vector PhysicsWorld::GetGravity() const
{
    const kit::Vec3 g = kit::GetGravity(havokWorld->kitWorld);
    return Vector(g.x, g.y, g.z);
}

void PhysicsWorld::UpdateEntities(unsigned long)
{
    // Iterates over a copy, so an UpdateEntity that adds or removes objects cannot invalidate the
    // loop.
    std::vector<PhysicsObject*> list = havokWorld->physicsObjects;
    for (PhysicsObject* po : list)
        po->UpdateEntity();
}

bool PhysicsWorld::IsUnderwaterWorld() const { return havokWorld->underwater; }

// ---------------------------------------------------------------- bare bodies
namespace
{
kit::Body* B(void* handle) { return ResolveBodyHandle(handle); }
// The engine's quaternion holds the inverse of the body rotation, w first. Negating w inverts it,
// and both directions must do so: a body rotation (0, 0, 0.6, 0.8) becomes Quaternion(-0.8, 0, 0,
// 0.6) and converts back unchanged.
kit::Quat ToKit(const Quaternion& q) { return kit::Quat{q.x, q.y, q.z, -q.w}; }
Quaternion FromKit(const kit::Quat& q) { return Quaternion(-q.w, q.x, q.y, q.z); }
// Wakes a body that sleeps in a world (a fixed body has no sleep to wake
// from).
void Wake(kit::Body* b)
{
    if (kit::GetWorld(b) && kit::GetMotion(b) != kit::Motion::Fixed && !kit::IsActive(b))
        kit::Activate(b);
}
} // namespace

Vector PhysicsWorld::GetHavokBodyPosition(void* body)
{
    kit::Body* b = B(body);
    if (!b)
        return Vector(0, 0, 0);
    const kit::Vec3 p = kit::GetPosition(b);
    return Vector(p.x, p.y, p.z);
}

void PhysicsWorld::SetHavokBodyPosition(void* body, const Vector& p)
{
    kit::Body* b = B(body);
    if (!b)
        return;
    // A body outside any world is placed without being woken.
    Wake(b);
    kit::SetPosition(b, kit::Vec3{p.x, p.y, p.z});
    Wake(b);
}

Quaternion PhysicsWorld::GetHavokBodyRotation(void* body)
{
    kit::Body* b = B(body);
    return b ? FromKit(kit::GetRotation(b)) : Quaternion(1, 0, 0, 0);
}

void PhysicsWorld::SetHavokBodyRotation(void* body, const Quaternion& q)
{
    kit::Body* b = B(body);
    if (!b)
        return;
    Wake(b);
    kit::SetRotation(b, ToKit(q));
}

Vector PhysicsWorld::GetHavokBodyVelocity(void* body)
{
    kit::Body* b = B(body);
    if (!b)
        return Vector(0, 0, 0);
    const kit::Vec3 v = kit::GetLinearVelocity(b);
    return Vector(v.x, v.y, v.z);
}

void PhysicsWorld::SetHavokBodyVelocity(void* body, const Vector& v)
{
    kit::Body* b = B(body);
    // A pinned body moves only as code places it, and a fixed one not at
    // all: neither takes a velocity.
    if (!b || kit::GetMotion(b) != kit::Motion::Dynamic)
        return;
    kit::Activate(b);
    kit::SetLinearVelocity(b, kit::Vec3{v.x, v.y, v.z});
    Wake(b);
}

void PhysicsWorld::PinHavokBody(void* body, bool on)
{
    kit::Body* b = B(body);
    if (b && kit::GetWorld(b))
        kit::PinBody(b, on);
}

bool PhysicsWorld::IsHavokBodyPinned(void* body)
{
    kit::Body* b = B(body);
    // An unresolved handle counts as pinned.
    return !b || kit::GetMotion(b) == kit::Motion::Keyframed;
}

bool PhysicsWorld::IsHavokBodyInWorld(void* body)
{
    kit::Body* b = B(body);
    return b && kit::GetWorld(b);
}

int PhysicsWorld::GetHavokBodyActiveGroup(void* body)
{
    kit::Body* b = B(body);
    Entity* owner = b ? static_cast<Entity*>(kit::GetProperty(b, 1)) : nullptr;
    // The kind is checked before the cast because property 1 may hold an entity of another class.
    return owner && owner->Kind == EntityKindWorldMesh ? static_cast<WorldMesh*>(owner)->activeGroup : 0;
}

void PhysicsWorld::RemoveHavokBodyFromIS(void* body, bool on)
{
    kit::Body* b = B(body);
    if (!b)
        return;
    // Property 2 serves as a mark: its presence counts here, and the 1 is only a filler value. The
    // test keeps a repeated call from setting it twice.
    if (on && !kit::HasProperty(b, 2))
        kit::SetProperty(b, 2, reinterpret_cast<void*>(1));
    else if (!on)
        kit::RemoveProperty(b, 2);
}
