// World switches of a level's physics: collision events for many bodies at
// once or for one named body, the underwater mode (ragdolls included), and
// one impulse on one body.
#include "Core/Math/Random.h"
#include "Entities/Entity.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/World/HavokWorld.h"
#include "World/Meshes/WorldMesh.h"

namespace
{
// Null and entities of another kind count as group 0.
int GroupOf(const Entity* e)
{
    const WorldMesh* m = e && e->Kind == EntityKindWorldMesh ? static_cast<const WorldMesh*>(e) : nullptr;
    return m ? m->activeGroup : 0;
}

// A body in the mass range passes a draw weighted by its mass (heavier ones
// up to twice as likely).
bool Switch(PhysicsObject* po, bool enable, float interval, float minSpeed, float minMass, float maxMass,
            float chancePercent)
{
    if (!po || !po->havokObject->body)
        return false;
    const float mass = kit::GetMass(po->havokObject->body);
    // Both ends are open. As maxMass must lie above the mass, a maxMass of 0 is turned away before
    // the division below.
    if (!(minMass < mass && mass < maxMass))
        return false;
    // A mass of 50 with maxMass 100 and a chance of 40 gives 1.5 * 40 = 60, which beats the draws
    // 0 to 59. Switching off goes through the same draw.
    if (!((mass / maxMass + 1.0f) * chancePercent > float(GRand() % 100)))
        return false;
    po->SetCollisionCallbacks(enable, interval, minSpeed, 0.0f);
    return true;
}

// Pieces are switched only when no single object stands for the mesh. Unlike in Switch, mass and
// chance play no part.
void SwitchAll(const ActiveMesh& a, bool enable, float interval, float minSpeed)
{
    if (a.object)
    {
        a.object->SetCollisionCallbacks(enable, interval, minSpeed, 0.0f);
        return;
    }
    for (Entity* f : a.fragments)
        if (PhysicsObject* po = f ? f->GetPO() : nullptr)
            po->SetCollisionCallbacks(enable, interval, minSpeed, 0.0f);
}
} // namespace

// Returns how many bodies were switched, not how many were looked at. A group of -1 turns the
// group test off for both lists.
int PhysicsWorld::SetCollisionToAll(bool enable, float interval, float minSpeed, float minMass, float maxMass,
                                    float chancePercent, int group)
{
    HavokWorld& w = *havokWorld;
    int count = 0;
    for (PhysicsObject* po : w.physicsObjects)
    {
        kit::Body* b = po ? po->havokObject->body : nullptr;
        if (!b || !kit::GetWorld(b))
            continue;
        Entity* e = po->GetEntity();
        // Here the group holds back world meshes alone; objects of another kind, or with no
        // entity, pass whatever group is asked for.
        if (group != -1 && e && e->Kind == EntityKindWorldMesh && GroupOf(e) != group)
            continue;
        count += Switch(po, enable, interval, minSpeed, minMass, maxMass, chancePercent);
    }
    for (const ActiveMesh& a : w.activeMeshes)
    {
        if (group != -1 && GroupOf(a.mesh) != group)
            continue;
        if (a.object)
            count += Switch(a.object, enable, interval, minSpeed, minMass, maxMass, chancePercent);
        else
            for (Entity* f : a.fragments)
                count += Switch(f ? f->GetPO() : nullptr, enable, interval, minSpeed, minMass, maxMass, chancePercent);
    }
    return count;
}

// Switches the first match only. Physics objects are searched before active meshes, so on equal
// names the physics object wins.
bool PhysicsWorld::EnableCollisionToMesh(bool enable, const char* name, float interval, float minSpeed)
{
    const String wanted(name ? name : "");
    HavokWorld& w = *havokWorld;
    for (PhysicsObject* po : w.physicsObjects)
        if (Entity* e = po ? po->GetEntity() : nullptr; e && e->GetName() == wanted)
        {
            po->SetCollisionCallbacks(enable, interval, minSpeed, 0.0f);
            return true;
        }
    for (const ActiveMesh& a : w.activeMeshes)
        if (String(a.name.c_str()) == wanted)
        {
            SwitchAll(a, enable, interval, minSpeed);
            return true;
        }
    return false;
}

void PhysicsWorld::EnableUnderwaterWorld(bool on)
{
    HavokWorld& w = *havokWorld;
    // Damping is scaled from its present value, so a second call for the same mode would scale it
    // twice; this return prevents that.
    if (on == w.underwater || !w.engine)
        return;
    const float linear = w.engine->Underwater.RaiseLinear, angular = w.engine->Underwater.RaiseAngular;
    const float g = on ? 2.0f * w.engine->Underwater.Gravity : w.engine->GlobalData.Gravity;
    kit::SetGravity(w.kitWorld, kit::Vec3{0.0f, -g, 0.0f});
    for (PhysicsObject* po : w.physicsObjects)
    {
        kit::Body* b = po ? po->havokObject->body : nullptr;
        if (!b)
            continue;
        const float dl = kit::GetLinearDamping(b), da = kit::GetAngularDamping(b);
        // Scales the part that damping leaves, 1 - d, and the two branches undo each other: with a
        // factor of 2, 0.1 becomes 1 - 0.9 / 2 = 0.55, and going back gives 1 - 0.45 * 2 = 0.1.
        // The factor must stay the same between the two switches.
        kit::SetLinearDamping(b, on ? 1.0f - (1.0f - dl) / linear : 1.0f - (1.0f - dl) * linear);
        kit::SetAngularDamping(b, on ? 1.0f - (1.0f - da) / angular : 1.0f - (1.0f - da) * angular);
        if (Entity* e = po->GetEntity())
            if (PhysicsObject* own = e->GetPO(); own && own->pawnState)
                own->EnableGravity(!on);
    }
    for (HavokRagdoll* r : w.ragdolls)
        if (r)
            r->ScaleDampingForWater(on, linear, angular);
    w.underwater = on;
}

void PhysicsWorld::HitEntity(void* body, const Vector& point, const Vector& impulse)
{
    kit::Body* b = ResolveBodyHandle(body);
    // Only a dynamic body that is in a world takes the impulse. One with property 9 set, as a
    // tank's chassis has, is left alone.
    if (!b || !kit::GetWorld(b) || kit::GetMotion(b) != kit::Motion::Dynamic || kit::GetProperty(b, 9))
        return;
    kit::Activate(b);
    const kit::Vec3 p{point.x, point.y, point.z};
    kit::ApplyImpulse(b, kit::Vec3{impulse.x, impulse.y, impulse.z}, &p);
    if (!kit::IsActive(b))
        kit::Activate(b);
}
