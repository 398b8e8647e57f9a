// The typed actions of a physics object.

#include "Physics/Objects/HavokObject.h"
#include "Physics/Objects/PhysicsActions.h"
#include "Physics/PhysicsObject.h"
#include "Physics/World/HavokWorld.h"

#include <cmath>

namespace
{
kit::Vec3 K(const Vector& v) { return kit::Vec3{v.x, v.y, v.z}; }

// A body outside the world still gets a gravity from the world its object belongs to; with neither
// there is none to report and the result is zero.
Vector WorldGravity(kit::Body* b, HavokObject* h)
{
    kit::World* w = kit::GetWorld(b);
    if (!w && h->world)
        w = h->world->kitWorld;
    if (!w)
        return Vector(0, 0, 0);
    const kit::Vec3 g = kit::GetGravity(w);
    return Vector(g.x, g.y, g.z);
}

bool Near(const Vector& a, const Vector& b)
{
    return std::fabs(a.x - b.x) <= 0.001f && std::fabs(a.y - b.y) <= 0.001f && std::fabs(a.z - b.z) <= 0.001f;
}
} // namespace

// The Gravity action stores world gravity minus the object's own, so subtracting it gives the
// object's gravity back. With the world at y -10 and a difference of -8, the result is -10 + 8 =
// -2.
Vector PhysicsObject::GetGravity() const
{
    kit::Body* b = havokObject->body;
    if (!b)
        return Vector(0, 0, 0);
    const Vector w = WorldGravity(b, havokObject);
    if (auto* g = static_cast<GravityAction*>(havokObject->FindAction(PhysicsAction::Gravity)))
        return Vector(w.x - g->difference.x, w.y - g->difference.y, w.z - g->difference.z);
    return w;
}

void PhysicsObject::SetGravity(const Vector& g)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    const Vector w = WorldGravity(b, havokObject);
    if (Near(GetGravity(), g))
        return;
    // Asking for the world's own gravity drops the action instead of keeping one with a near-zero
    // difference, so an object without the action follows the world.
    if (Near(g, w))
    {
        havokObject->RemoveAction(PhysicsAction::Gravity);
        return;
    }
    const kit::Vec3 diff{w.x - g.x, w.y - g.y, w.z - g.z};
    if (auto* a = static_cast<GravityAction*>(havokObject->FindAction(PhysicsAction::Gravity)))
        a->difference = diff;
    else
        havokObject->AddAction(new GravityAction(b, diff));
}

void PhysicsObject::EnableGravity(bool on)
{
    if (!havokObject->body)
        return;
    // Both cases go through SetGravity: on removes the action, off stores the whole world gravity
    // as the difference.
    SetGravity(on ? WorldGravity(havokObject->body, havokObject) : Vector(0, 0, 0));
}

void PhysicsObject::EnableSpeedDamping(bool on, float maxSpeed, float minSpeed, float damping)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    havokObject->RemoveAction(PhysicsAction::SpeedDamping);
    if (on)
        havokObject->AddAction(new SpeedDampingAction(b, maxSpeed, minSpeed, damping));
}

void PhysicsObject::MaintainLinearMovement(bool on, const Vector& direction, bool useImpulses)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    havokObject->RemoveAction(PhysicsAction::LinearMovement);
    if (!on)
        return;
    Vector d = direction;
    // A zero direction is passed on unchanged, since dividing by its length would give
    // non-numbers.
    const float len = d.Length();
    if (len > 0.0f)
        d = d / len;
    havokObject->AddAction(new LinearMovementAction(b, K(d), kit::GetPosition(b), useImpulses));
}

void PhysicsObject::MaintainPosition(bool on, const Vector& target, float strength)
{
    kit::Body* b = havokObject->body;
    // Type 16, the kind built from a tank, is left out before the removal, so for it even a call
    // with on false does nothing.
    if (!b || type == 16)
        return;
    havokObject->RemoveAction(PhysicsAction::Position);
    if (!on)
        return;
    // The body aims at the target less its world pivot.
    const Vector pivot = GetPosition() - Vector(kit::GetPosition(b).x, kit::GetPosition(b).y, kit::GetPosition(b).z);
    // The pivot is worked out once, at this call. With the object at y 1 and its body at y 3 the
    // pivot is -2, so a target of y 5 sends the body to y 7 and the object to y 5.
    havokObject->AddAction(new TargetAction(b, PhysicsAction::Position, K(target - pivot), strength));
}

void PhysicsObject::MaintainVelocity(bool on, const Vector& v, float strength)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    havokObject->RemoveAction(PhysicsAction::Velocity);
    if (on)
        havokObject->AddAction(new TargetAction(b, PhysicsAction::Velocity, K(v), strength));
}

void PhysicsObject::MaintainAngularVelocity(bool on, const Vector& w, float strength)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    havokObject->RemoveAction(PhysicsAction::AngularVelocity);
    if (on)
        havokObject->AddAction(new TargetAction(b, PhysicsAction::AngularVelocity, K(w), strength));
}

void PhysicsObject::SetAsTransporter(bool on, const Vector& v, float strength)
{
    kit::Body* b = havokObject->body;
    if (!b)
        return;
    havokObject->RemoveAction(PhysicsAction::Transporter);
    if (on)
        havokObject->AddAction(new TargetAction(b, PhysicsAction::Transporter, K(v), strength));
}
