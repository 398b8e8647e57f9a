// Repairing a body whose position stopped being a usable number: a new
// body with the old one's make-up takes its place at the entity's
// transform, with the object's marks, actions, listener and controller.
#include <cstdlib>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Core/Math/Random.h"
#include "Entities/Entity.h"
#include "Physics/Multiplayer/MPMissileController.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/Objects/HavokObject.h"
#include "Physics/Objects/PhysicsActions.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsObject.h"
#include "Physics/World/HavokWorld.h"

namespace
{
Vector Rotated(const kit::Quat& q, const Vector& v)
{
    const Vector u(q.x, q.y, q.z);
    const float w = q.w;
    const float uv = u.x * v.x + u.y * v.y + u.z * v.z;
    const Vector c(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
    return v * (2 * w * w - 1) + u * (2 * uv) + c * (2 * w);
}

// A jitter of up to 5 cm, so that the new body does not start exactly
// where something else rests.
float Jitter() { return (float(GRand()) / 32767.0f * 2.0f - 1.0f) * 0.05f; }

// The body marks the object set: entity, trace exclusion, glass pane, not
// prediction-affected, synchronised.
constexpr int kMarks[] = {1, 2, 3, 4, 5};
} // namespace

bool PhysicsObject::PositionBugFixed()
{
    kit::Body* b = havokObject->body;
    if (!b)
        return false;
    const float x = kit::GetPosition(b).x;
    uint32_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    if ((bits & 0x7FFFFFFFu) <= 0x7F000000u)
        return false;
    FixHavokPositionBug();
    return true;
}

void PhysicsObject::FixHavokPositionBug()
{
    kit::Body* old = havokObject->body;
    Entity* e = GetEntity();
    if (!old || !e)
        return;
    kit::BodyDesc d;
    d.shape = kit::GetShape(old); // shared: the new body takes its own reference
    d.motion = kit::GetMotion(old);
    d.mass = kit::GetMass(old);
    d.inertia = kit::GetInertia(old);
    d.filter = kit::GetFilter(old);
    d.friction = kit::GetFriction(old);
    d.restitution = kit::GetRestitution(old);
    d.linearDamping = kit::GetLinearDamping(old);
    d.angularDamping = kit::GetAngularDamping(old);
    kit::Body* nb = kit::CreateBody(d);
    if (!nb)
        return;
    kit::SetCentreOfMassLocal(nb, kit::GetCentreOfMassLocal(old));
    const Quaternion& r = e->Rotation;
    const kit::Quat q{r.x, r.y, r.z, -r.w};
    kit::SetRotation(nb, q);
    const Vector at = e->Position + Vector(Jitter(), Jitter(), Jitter()) - Rotated(q, pivotOffset);
    kit::SetPosition(nb, kit::Vec3{at.x, at.y, at.z});
    for (int key : kMarks)
        if (kit::HasProperty(old, key))
            kit::SetProperty(nb, key, kit::GetProperty(old, key));

    // The object's actions and listener, as its save record carries them.
    GMemFile saved;
    saved.OpenBlock(std::malloc(64), 0, 64, true);
    const bool haveActions = havokObject->SaveActionState(&saved);

    kit::World* kw = kit::GetWorld(old);
    HavokWorld* w = havokObject->world;
    if (pawnState && pawnState->counterGravity)
    {
        GravityAction* g = pawnState->counterGravity;
        kit::World* in = g->world;
        const kit::Vec3 full = in ? kit::GetGravity(in) : (kw ? kit::GetGravity(kw) : kit::Vec3{0, -9.8f, 0});
        if (in)
            kit::RemoveAction(in, g);
        delete g;
        pawnState->counterGravity = new GravityAction(nb, full);
        if (in)
            kit::AddAction(in, pawnState->counterGravity);
    }
    if (kw)
    {
        kit::RemoveBody(kw, old);
        kit::AddBody(kw, nb);
    }
    if ((flags & FlagHardDeactivator) && w && w->deactivator)
    {
        w->deactivator->Remove(old);
        w->deactivator->Add(nb);
    }
    if (w)
        for (kit::Body*& queued : w->bodiesToRemove)
            if (queued == old)
                queued = nb;

    havokObject->body = nb;
    if (haveActions)
    {
        // Rebuilt on the new body: the old actions leave the world, the old
        // listener leaves the old body.
        GMemFile in;
        in.Open(saved.GetPtr(), int32_t(saved.GetSize()), false);
        havokObject->LoadActionState(&in);
    }
    if (PawnController* c = GetPawnController())
        c->SetBody(nb);
    if (MPMissileController* m = GetMPMissileController())
    {
        m->body = nb;
        m->phantom.ownBody = nb;
    }
    kit::DestroyBody(old);
}
