// The physics world's side of ragdolls: descriptions read in advance, the
// constraint lookup and the whole-model body of kind 15.

#include "Physics/PhysicsWorld.h"

#include "Entities/Models/Model.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/World/HavokWorld.h"
#include "Net/NetworkDevice2.h"
#include "System/VyxSystem.h"

void PhysicsWorld::PrecacheRagdoll(Model* model, const char* fileName)
{
    if (!havokWorld->FindBodyDescription(model, fileName))
        havokWorld->ReadBodyDescription(model, fileName);
}

Model* PhysicsWorld::GetModelByConstraint(void* constraint)
{
    for (HavokRagdoll* r : havokWorld->ragdolls)
        if (r->FindConstraint(static_cast<kit::Constraint*>(constraint)) >= 0)
            return r->model;
    return nullptr;
}

PhysicsObject* PhysicsWorld::CreatePhysicsObjectFromRagdoll(const Vector&, const Quaternion&, Model*, float, int, bool)
{
    return nullptr;
}

kit::Body* HavokWorld::CreateRagdollSceneBody(Model*, float*, float, int) { return nullptr; }

kit::Body* HavokWorld::BuildCompoundBody(BodyDescription*, float, float*, int) { return nullptr; }

// ---------------------------------------------------------------- stepping

void HavokWorld::UpdateRagdollSkeletons(bool interpolated, float fraction)
{
    for (HavokRagdoll* r : ragdolls)
        if ((r->flags & HavokRagdoll::Active) && !(r->flags & HavokRagdoll::Frozen))
        {
            if (interpolated)
                r->UpdateSkeletonInterpolated(fraction);
            else
                r->UpdateSkeleton();
        }
}

void HavokWorld::KeepRagdollPositions()
{
    for (HavokRagdoll* r : ragdolls)
        if ((r->flags & HavokRagdoll::Active) && !(r->flags & HavokRagdoll::Frozen))
            for (RagdollLimb& l : r->limbs)
                l.previousPosition = Vector(kit::GetPosition(l.body).x, kit::GetPosition(l.body).y,
                                            kit::GetPosition(l.body).z);
}

void HavokWorld::ParkIdleRagdolls()
{
    // A server (network state 5) keeps every ragdoll in play.
    const bool server = GEngine && GEngine->network && GEngine->network->state == DeviceServer;
    if (server)
        return;
    for (HavokRagdoll* r : ragdolls)
    {
        Model* m = r->model;
        if (!m || !m->activeAnimations.IsAnyActive() || m->timeSinceDrawn <= 1.0f ||
            (r->flags & (HavokRagdoll::Active | HavokRagdoll::LimbsParked | HavokRagdoll::Frozen)))
            continue;
        for (RagdollLimb& l : r->limbs)
            kit::SetFilter(l.body, 7);
        r->flags |= HavokRagdoll::LimbsParked;
    }
}
