// The ragdoll handle: it owns the internal ragdoll and forwards to it.

#include "Physics/Ragdoll.h"

#include "Physics/Ragdolls/HavokRagdoll.h"

// Gives callers a handle that stays usable when the internal ragdoll is absent. The forwarding
// methods test the pointer first, then either pass the call on unchanged or do nothing and return
// a neutral value. The link is cut from both ends: the handle's destructor destroys the internal
// ragdoll, and HavokRagdoll::Destroy clears the handle's pointer when the internal ragdoll goes
// first. RagdollData is the snapshot that FillRagdollData writes and SetFromRagdollData reads; it
// starts with zero damping, mass and group.
RagdollData::RagdollData() : linearDamping(0), angularDamping(0), totalMass(0), collisionGroup(0) {}
RagdollData::RagdollData(const RagdollData& o) = default;
RagdollData::~RagdollData() = default;
RagdollData& RagdollData::operator=(const RagdollData& o) = default;

Ragdoll::~Ragdoll()
{
    // The local copy is needed because Destroy sets the owner's pointer to null, after which the
    // member could no longer be used for the delete.
    if (HavokRagdoll* r = ragdoll)
    {
        // Passing true also clears the model's pointer if it names this handle. The delete then
        // runs the internal destructor, whose own Destroy call returns at once.
        r->Destroy(true);
        delete r;
    }
}

Ragdoll& Ragdoll::operator=(const Ragdoll& o)
{
    ragdoll = o.ragdoll;
    return *this;
}

void Ragdoll::Activate(const DynamicArray<Matrix>& jointMatrices, int group)
{
    if (ragdoll)
        ragdoll->Activate(jointMatrices, group);
}

void Ragdoll::Animate(const DynamicArray<Matrix>& jointMatrices)
{
    if (ragdoll)
        ragdoll->Animate(jointMatrices);
}

void Ragdoll::Deactivate()
{
    if (ragdoll)
        ragdoll->Deactivate();
}

// False means either no ragdoll or one with no awake limb in a world.
bool Ragdoll::IsActive()
{
    if (!ragdoll)
        return false;
    return ragdoll->IsActive();
}

void Ragdoll::ForceActivate()
{
    if (ragdoll)
        ragdoll->ForceActivate();
}

// The freeze lasts as far as Animate is concerned: later calls to it no longer move the limbs.
void Ragdoll::EternalFreeze()
{
    if (ragdoll)
        ragdoll->EternalFreeze();
}

void Ragdoll::SetHardDeactivator()
{
    if (ragdoll)
        ragdoll->SetHardDeactivator();
}

void Ragdoll::SetPinned(bool pinned)
{
    if (ragdoll)
        ragdoll->SetPinned(pinned);
}

bool Ragdoll::IsPinned()
{
    if (!ragdoll)
        return false;
    return ragdoll->IsPinned();
}

// A total of zero is ignored by the internal ragdoll, so it cannot be used to make the limbs
// massless.
void Ragdoll::SetMass(float total)
{
    if (ragdoll)
        ragdoll->SetMass(total);
}

void Ragdoll::ScaleInertiaTensor(float scale)
{
    if (ragdoll)
        ragdoll->ScaleInertiaTensor(scale);
}

void Ragdoll::SetLinearDamping(float d)
{
    if (ragdoll)
        ragdoll->SetLinearDamping(d);
}

// The value is clamped to 0..1 further down, so a call with 1.5 stores 1.
void Ragdoll::SetAngularDamping(float d)
{
    if (ragdoll)
        ragdoll->SetAngularDamping(d);
}

void Ragdoll::SetFriction(float f)
{
    if (ragdoll)
        ragdoll->SetFriction(f);
}

void Ragdoll::SetRestitution(float r)
{
    if (ragdoll)
        ragdoll->SetRestitution(r);
}

// The strength is squared on the way to the kit; pass the square root of the wanted threshold, for
// example 4 for 16.
void Ragdoll::SetBreakablesThreshold(float strength)
{
    if (ragdoll)
        ragdoll->SetBreakablesThreshold(strength);
}

void Ragdoll::SetDeactivationHardness(float h)
{
    if (ragdoll)
        ragdoll->SetDeactivationHardness(h);
}

void Ragdoll::IsMovedByExplosions(bool moved)
{
    if (ragdoll)
        ragdoll->IsMovedByExplosions(moved);
}

void Ragdoll::SetCollisionGroup(int group)
{
    if (ragdoll)
        ragdoll->SetCollisionGroup(group);
}

int Ragdoll::GetCollisionGroup()
{
    // The same answer as an internal ragdoll without limbs gives, and the default group of a new
    // limb.
    if (!ragdoll)
        return 6;
    return ragdoll->GetCollisionGroup();
}

void Ragdoll::SetGravity(const Vector& g)
{
    if (ragdoll)
        ragdoll->SetGravity(g);
}

Vector Ragdoll::GetGravity()
{
    // Zero here means no ragdoll, but it is also the true answer after EnableGravity(false).
    if (!ragdoll)
        return Vector(0, 0, 0);
    return ragdoll->GetGravity();
}

void Ragdoll::EnableGravity(bool on)
{
    if (ragdoll)
        ragdoll->EnableGravity(on);
}

void Ragdoll::EnableLineTraceCollision(bool on)
{
    if (ragdoll)
        ragdoll->EnableLineTraceCollision(on);
}

bool Ragdoll::CanLineTraceCollision()
{
    // Without a ragdoll there is no limb for a trace to meet.
    if (!ragdoll)
        return false;
    return ragdoll->CanLineTraceCollision();
}

void Ragdoll::SetVelocities(const Vector& linear, const Vector& angular)
{
    if (ragdoll)
        ragdoll->SetVelocities(linear, angular);
}

void Ragdoll::Move(const Vector& delta)
{
    if (ragdoll)
        ragdoll->Move(delta);
}

// Without a ragdoll the data keeps what it held, so a reused snapshot may still show earlier
// values.
void Ragdoll::FillRagdollData(RagdollData& data)
{
    if (ragdoll)
        ragdoll->FillRagdollData(data);
}

// Applies the live form, which also sets mass and collision group and marks the ragdoll as active.
void Ragdoll::SetFromRagdollData(const RagdollData& data)
{
    if (ragdoll)
        ragdoll->SetFromRagdollData(data);
}

bool Ragdoll::Joint_InRagdoll(int joint)
{
    if (!ragdoll)
        return false;
    return ragdoll->Joint_InRagdoll(joint);
}

int Ragdoll::GetJointFromHavokBody(void* body)
{
    // Joint indices start at 0, so -1 cannot be mistaken for a joint.
    if (!ragdoll)
        return -1;
    return ragdoll->GetJointFromHavokBody(body);
}

// The output is not written without a ragdoll; callers should give it a value beforehand.
void Ragdoll::Joint_GetPosition(int joint, Vector& out)
{
    if (ragdoll)
        ragdoll->Joint_GetPosition(joint, out);
}

// As with the position, the output keeps its earlier value when there is no ragdoll.
void Ragdoll::Joint_GetRotation(int joint, Quaternion& out)
{
    if (ragdoll)
        ragdoll->Joint_GetRotation(joint, out);
}

void Ragdoll::Joint_SetPosition(int joint, const Vector& p)
{
    if (ragdoll)
        ragdoll->Joint_SetPosition(joint, p);
}

void Ragdoll::Joint_SetPositionLL(int joint, const Vector& p)
{
    if (ragdoll)
        ragdoll->Joint_SetPositionLL(joint, p);
}

void Ragdoll::Joint_SetMatrix(int joint, const Matrix& m)
{
    if (ragdoll)
        ragdoll->Joint_SetMatrix(joint, m);
}

void Ragdoll::Joint_SetRotation(int joint, const Quaternion& q)
{
    if (ragdoll)
        ragdoll->Joint_SetRotation(joint, q);
}

void Ragdoll::Joint_SetVelocities(int joint, const Vector& linear, const Vector& angular)
{
    if (ragdoll)
        ragdoll->Joint_SetVelocities(joint, linear, angular);
}

void Ragdoll::Joint_SetVelocitiesForLinked(int joint, const Vector& linear, const Vector& angular)
{
    if (ragdoll)
        ragdoll->Joint_SetVelocitiesForLinked(joint, linear, angular);
}

Vector Ragdoll::Joint_GetLinearVelocity(int joint)
{
    // A missing ragdoll reads as a joint at rest.
    if (!ragdoll)
        return Vector(0, 0, 0);
    return ragdoll->Joint_GetLinearVelocity(joint);
}

Vector Ragdoll::Joint_GetAngularVelocity(int joint)
{
    if (!ragdoll)
        return Vector(0, 0, 0);
    return ragdoll->Joint_GetAngularVelocity(joint);
}

void Ragdoll::Joint_SetPinned(int joint, bool pinned)
{
    if (ragdoll)
        ragdoll->Joint_SetPinned(joint, pinned);
}

bool Ragdoll::Joint_IsPinned(int joint)
{
    // A missing ragdoll counts as not pinned, in line with IsPinned.
    if (!ragdoll)
        return false;
    return ragdoll->Joint_IsPinned(joint);
}

void Ragdoll::Joint_Enable(int joint, bool on)
{
    if (ragdoll)
        ragdoll->Joint_Enable(joint, on);
}

void Ragdoll::Joint_BreakConstraints(int joint)
{
    if (ragdoll)
        ragdoll->Joint_BreakConstraints(joint);
}

bool Ragdoll::Joint_AreLinked(int jointA, int jointB)
{
    if (!ragdoll)
        return false;
    return ragdoll->Joint_AreLinked(jointA, jointB);
}

void Ragdoll::Joint_SetCollisionCallbacks(int joint, float interval, float minSpeed, float breakMass)
{
    if (ragdoll)
        ragdoll->Joint_SetCollisionCallbacks(joint, interval, minSpeed, breakMass);
}

void Ragdoll::Joint_DisableCollisionCallbacks(int joint)
{
    if (ragdoll)
        ragdoll->Joint_DisableCollisionCallbacks(joint);
}

void Ragdoll::ApplyPointImpulse(const Vector& point, const Vector& impulse)
{
    if (ragdoll)
        ragdoll->ApplyPointImpulse(point, impulse);
}

void Ragdoll::SelfExplosion(const Vector& centre, float strength, float radius)
{
    if (ragdoll)
        ragdoll->SelfExplosion(centre, strength, radius);
}

bool Ragdoll::LineTrace(const Vector& from, const Vector& to, HitData& hit)
{
    // Reports no hit and leaves the hit data unwritten.
    if (!ragdoll)
        return false;
    return ragdoll->LineTrace(from, to, hit);
}

bool Ragdoll::SaveRagdoll(GFile* file)
{
    // Nothing is written to the file in this case, so the caller has to note that no record
    // follows.
    if (!ragdoll)
        return false;
    return ragdoll->SaveRagdoll(file);
}

bool Ragdoll::LoadRagdoll(GFile* file)
{
    // The file is not read either, so its position stays where it was.
    if (!ragdoll)
        return false;
    return ragdoll->LoadRagdoll(file);
}

bool Ragdoll::SaveRagdollCollisionGroups(GFile* file)
{
    if (!ragdoll)
        return false;
    return ragdoll->SaveRagdollCollisionGroups(file);
}

bool Ragdoll::LoadRagdollCollisionGroups(GFile* file)
{
    if (!ragdoll)
        return false;
    return ragdoll->LoadRagdollCollisionGroups(file);
}

// An existing ragdoll clears both arrays before filling them, but without one they keep their old
// elements.
void Ragdoll::GetLimbsPositionsAndRotations(DynamicArray<Vector>& positions, DynamicArray<Quaternion>& rotations)
{
    if (ragdoll)
        ragdoll->GetLimbsPositionsAndRotations(positions, rotations);
}

// Elements are matched to limbs by index, so the arrays should come from a ragdoll with the same
// limb order.
void Ragdoll::SetLimbsPositionsAndRotations(const DynamicArray<Vector>& positions, const DynamicArray<Quaternion>& rotations)
{
    if (ragdoll)
        ragdoll->SetLimbsPositionsAndRotations(positions, rotations);
}
