/*
 * Applies the forces, impulses and velocity changes that the kit asks of each action before a step
 * integrates. Every Apply works on its own body and keeps no result between steps, except the
 * vehicle action, which counts calls. Corrections are mostly scaled by mass, so that light and
 * heavy bodies change speed alike. The transporter differs from the rest: it leaves its own body
 * alone and moves the bodies touching it.
 */
#include "Physics/Objects/PhysicsActions.h"

#include "Entities/Entity.h"
#include "Entities/Models/Model.h"
#include "Physics/PhysicsObject.h"
#include "Physics/Ragdoll.h"
#include "Platform/PhysicsKit/Vehicle.h"

#include <cmath>
#include <vector>

namespace
{
kit::Vec3 Sub(kit::Vec3 a, kit::Vec3 b) { return kit::Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
kit::Vec3 Add(kit::Vec3 a, kit::Vec3 b) { return kit::Vec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
kit::Vec3 Mul(kit::Vec3 a, float k) { return kit::Vec3{a.x * k, a.y * k, a.z * k}; }
float Dot(kit::Vec3 a, kit::Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Does nothing for a body outside a world or one already awake.
void Wake(kit::Body* b)
{
    if (kit::GetWorld(b) && !kit::IsActive(b))
        kit::Activate(b);
}
} // namespace

void GravityAction::Apply(float)
{
    if (kit::GetMotion(body) == kit::Motion::Keyframed)
        return;
    Wake(body);
    // Mass 10, world gravity -9.8 and wanted -3 give a difference of -6.8 and a force of +68; with
    // the weight of -98 that leaves -30, which is 10 times -3.
    kit::ApplyForce(body, Mul(difference, -kit::GetMass(body)));
}

void SpeedDampingAction::Apply(float)
{
    kit::Vec3 v = kit::GetLinearVelocity(body);
    const float s = std::sqrt(Dot(v, v));
    // With limits 10 and 2 and damping 0.1, speed 20 is cut to 10, 5 becomes 4.5, and 1 is left
    // alone so the body can fall asleep.
    if (s >= maxSpeed)
        v = Mul(v, maxSpeed / s);
    else if (s >= minSpeed)
        v = Mul(v, 1.0f - damping);
    else
        return;
    Wake(body);
    kit::SetLinearVelocity(body, v);
}

void LinearMovementAction::Apply(float)
{
    const kit::Vec3 p = kit::GetPosition(body);
    // Distance along the line, true only while direction has unit length; q is then the nearest
    // point on the line.
    const float h = Dot(direction, Sub(p, origin));
    const kit::Vec3 q = Add(origin, Mul(direction, h));
    const kit::Vec3 e = Sub(q, p);
    if (std::fabs(e.x) <= 0.005f && std::fabs(e.y) <= 0.005f && std::fabs(e.z) <= 0.005f)
        return;
    Wake(body);
    // Mass cancels out: an error of 0.2 changes the speed by 3 per step.
    if (useImpulses)
        kit::ApplyImpulse(body, Mul(e, kit::GetMass(body) * 15.0f), nullptr);
    else
        kit::SetPosition(body, q);
}

void TargetAction::Apply(float)
{
    const float m = kit::GetMass(body);
    switch (type)
    {
    case Position:
        Wake(body);
        kit::ApplyImpulse(body, Mul(Sub(target, kit::GetPosition(body)), m * strength), nullptr);
        break;
    case Velocity:
        kit::Activate(body);
        // Closes the share strength of the gap each step: from 4 towards 8 at 0.25 gives 5.
        kit::ApplyImpulse(body, Mul(Sub(target, kit::GetLinearVelocity(body)), m * strength), nullptr);
        break;
    case AngularVelocity:
        Wake(body);
        kit::ApplyAngularImpulse(body, Mul(Sub(target, kit::GetAngularVelocity(body)), m * strength));
        break;
    case Transporter:
        ApplyTransporter();
        break;
    default:
        break;
    }
}

void TargetAction::ApplyTransporter()
{
    kit::World* w = kit::GetWorld(body);
    if (!w)
        return;
    const float tol = kit::GetCollisionTolerance(w);
    kit::Vec3 mn, mx;
    kit::GetAabb(body, mn, mx);
    const kit::Vec3 grow{tol * 0.5f, tol * 0.5f, tol * 0.5f};
    std::vector<kit::Body*> near;
    // The box query only gathers candidates; ClosestDistance below decides what really touches.
    kit::QueryAabb(w, Sub(mn, grow), Add(mx, grow), near);
    for (kit::Body* b : near)
    {
        if (b == body || kit::GetMotion(b) != kit::Motion::Dynamic)
            continue;
        Entity* e = static_cast<Entity*>(kit::GetProperty(b, 1));
        if (!e)
            continue;
        PhysicsObject* po = e->GetPO();
        Model* model = e->AsModel();
        const bool ragdolled = model && model->IsRagdoll();
        if (!po)
        {
            // A limb of a model without a body of its own: the whole ragdoll
            // is carried.
            if (ragdolled && kit::ClosestDistance(w, body, b) < tol)
                if (Ragdoll* r = model->GetRagdoll())
                    r->SetVelocities(Vector(target.x * 0.5f, target.y * 0.5f, target.z * 0.5f), Vector(0, 0, 0));
            continue;
        }
        if (kit::ClosestDistance(w, body, b) >= tol)
            continue;
        if (po->GetType() == 100)
            continue;
        const kit::Vec3 v = kit::GetLinearVelocity(b);
        if ((po->flags & PhysicsObject::FlagMonster) && ragdolled)
        {
            // A ragdolled monster's limb is pushed towards the belt's speed.
            const float m = kit::GetMass(b);
            kit::ApplyImpulse(b, Mul(Sub(target, v), m * strength), nullptr);
        }
        else if (po->flags & PhysicsObject::FlagMonster)
            kit::SetLinearVelocity(b, Add(v, Mul(target, 0.5f)));
        else
            kit::SetLinearVelocity(b, Add(Mul(target, strength), Mul(v, 1.0f - strength)));
    }
}

void VehicleAction::Apply(float dt)
{
    counter += 1;
    // With period 3 and counter 0, the third call steps the vehicle.
    if (counter >= period)
    {
        counter = 0;
        kit::StepVehicle(vehicle, dt);
    }
}
