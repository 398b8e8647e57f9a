// The dashpots and springs between ragdoll limbs.

#include "Physics/Ragdolls/RagdollActions.h"

#include <cmath>

#include "Physics/Ragdolls/RagdollMath.h"

namespace
{
using RagdollMath::FromKit;
using RagdollMath::ToKit;

// The pose of a pivot: on its body, or fixed in the world without one.
Vector PivotWorld(const kit::Body* b, const kit::Vec3& pivot)
{
    return b ? RagdollMath::ToWorld(b, FromKit(pivot)) : FromKit(pivot);
}

Vector PivotVelocity(const kit::Body* b, const Vector& p)
{
    return b ? RagdollMath::PointVelocity(b, p) : Vector(0, 0, 0);
}

// The force f at p on a (and -f on b) for one step of dt.
void Push(kit::Body* a, kit::Body* b, const Vector& pa, const Vector& pb, const Vector& f, float dt)
{
    const kit::Vec3 wa = ToKit(pa), wb = ToKit(pb);
    if (a && kit::GetMotion(a) == kit::Motion::Dynamic)
        kit::ApplyImpulse(a, ToKit(f * dt), &wa);
    if (b && kit::GetMotion(b) == kit::Motion::Dynamic)
        kit::ApplyImpulse(b, ToKit(f * -dt), &wb);
}
} // namespace

void RagdollDashpot::Apply(float dt)
{
    const Vector pa = PivotWorld(body, pivotA), pb = PivotWorld(second, pivotB);
    const Vector dv = PivotVelocity(second, pb) - PivotVelocity(body, pa);
    Push(body, second, pa, pb, (pb - pa) * strength + dv * damping, dt);
}

void RagdollAngularDashpot::Apply(float dt)
{
    // The second body's rotation should be the first's times `rotation`.
    const kit::Quat qa = body ? kit::GetRotation(body) : kit::Quat{};
    const kit::Quat qb = second ? kit::GetRotation(second) : kit::Quat{};
    kit::Quat err = RagdollMath::Multiply(RagdollMath::Multiply(qa, rotation), RagdollMath::Conjugate(qb));
    if (err.w < 0)
        err = kit::Quat{-err.x, -err.y, -err.z, -err.w};
    // Small-angle axis times angle.
    const Vector axis = Vector(err.x, err.y, err.z) * 2.0f;
    const Vector wa = body ? FromKit(kit::GetAngularVelocity(body)) : Vector(0, 0, 0);
    const Vector wb = second ? FromKit(kit::GetAngularVelocity(second)) : Vector(0, 0, 0);
    const Vector torque = axis * strength + (wa - wb) * damping;
    if (second && kit::GetMotion(second) == kit::Motion::Dynamic)
        kit::ApplyAngularImpulse(second, ToKit(torque * dt));
    if (body && kit::GetMotion(body) == kit::Motion::Dynamic)
        kit::ApplyAngularImpulse(body, ToKit(torque * -dt));
}

void RagdollSpring::Apply(float dt)
{
    const Vector pa = PivotWorld(body, pivotA), pb = PivotWorld(second, pivotB);
    Vector d = pb - pa;
    const float len = d.Normalize();
    if (len == 0.0f)
        return;
    const float stretch = len - restLength;
    const bool both = !flags[0] && !flags[1];
    if (!both && ((stretch < 0 && !flags[0]) || (stretch > 0 && !flags[1])))
        return;
    const float closing = Dot(PivotVelocity(second, pb) - PivotVelocity(body, pa), d);
    Push(body, second, pa, pb, d * (stretch * strength + closing * damping), dt);
}
