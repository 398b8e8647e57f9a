// The ragdoll handle: it owns the internal ragdoll and forwards to it.

#include "Physics/Ragdoll.h"

#include "Core/Files/GFile.h"

RagdollData::RagdollData() : linearDamping(0), angularDamping(0), totalMass(0), collisionGroup(0) {}
RagdollData::RagdollData(const RagdollData& o) = default;
RagdollData::~RagdollData() = default;
RagdollData& RagdollData::operator=(const RagdollData& o) = default;

Ragdoll::~Ragdoll() {}

Ragdoll& Ragdoll::operator=(const Ragdoll& o)
{
    ragdoll = o.ragdoll;
    return *this;
}

// Ragdolls are being built: until then Init fails and nothing else runs.
bool Ragdoll::Init(Model*, RagdollSkeleton*, const char*, float, int) { return false; }

void Ragdoll::Activate(const DynamicArray<Matrix>& /*jointMatrices*/, int /*group*/) { return; }

void Ragdoll::Animate(const DynamicArray<Matrix>& /*jointMatrices*/) { return; }

void Ragdoll::Deactivate() { return; }

bool Ragdoll::IsActive() { return false; }

void Ragdoll::ForceActivate() { return; }

void Ragdoll::EternalFreeze() { return; }

void Ragdoll::SetHardDeactivator() { return; }

void Ragdoll::SetPinned(bool /*pinned*/) { return; }

bool Ragdoll::IsPinned() { return false; }

void Ragdoll::SetMass(float /*total*/) { return; }

void Ragdoll::ScaleInertiaTensor(float /*scale*/) { return; }

void Ragdoll::SetLinearDamping(float /*d*/) { return; }

void Ragdoll::SetAngularDamping(float /*d*/) { return; }

void Ragdoll::SetFriction(float /*f*/) { return; }

void Ragdoll::SetRestitution(float /*r*/) { return; }

void Ragdoll::SetBreakablesThreshold(float /*strength*/) { return; }

void Ragdoll::SetDeactivationHardness(float /*h*/) { return; }

void Ragdoll::IsMovedByExplosions(bool /*moved*/) { return; }

void Ragdoll::SetCollisionGroup(int /*group*/) { return; }

int Ragdoll::GetCollisionGroup() { return 6; }

void Ragdoll::SetGravity(const Vector& /*g*/) { return; }

Vector Ragdoll::GetGravity() { return Vector(0, 0, 0); }

void Ragdoll::EnableGravity(bool /*on*/) { return; }

void Ragdoll::EnableLineTraceCollision(bool /*on*/) { return; }

bool Ragdoll::CanLineTraceCollision() { return false; }

void Ragdoll::SetVelocities(const Vector& /*linear*/, const Vector& /*angular*/) { return; }

void Ragdoll::Move(const Vector& /*delta*/) { return; }

void Ragdoll::FillRagdollData(RagdollData& /*data*/) { return; }

void Ragdoll::SetFromRagdollData(const RagdollData& /*data*/) { return; }

bool Ragdoll::Joint_InRagdoll(int /*joint*/) { return false; }

int Ragdoll::GetJointFromHavokBody(void* /*body*/) { return -1; }

void Ragdoll::Joint_GetPosition(int /*joint*/, Vector& /*out*/) { return; }

void Ragdoll::Joint_GetRotation(int /*joint*/, Quaternion& /*out*/) { return; }

void Ragdoll::Joint_SetPosition(int /*joint*/, const Vector& /*p*/) { return; }

void Ragdoll::Joint_SetPositionLL(int /*joint*/, const Vector& /*p*/) { return; }

void Ragdoll::Joint_SetMatrix(int /*joint*/, const Matrix& /*m*/) { return; }

void Ragdoll::Joint_SetRotation(int /*joint*/, const Quaternion& /*q*/) { return; }

void Ragdoll::Joint_SetVelocities(int /*joint*/, const Vector& /*linear*/, const Vector& /*angular*/) { return; }

void Ragdoll::Joint_SetVelocitiesForLinked(int /*joint*/, const Vector& /*linear*/, const Vector& /*angular*/) { return; }

Vector Ragdoll::Joint_GetLinearVelocity(int /*joint*/) { return Vector(0, 0, 0); }

Vector Ragdoll::Joint_GetAngularVelocity(int /*joint*/) { return Vector(0, 0, 0); }

void Ragdoll::Joint_SetPinned(int /*joint*/, bool /*pinned*/) { return; }

bool Ragdoll::Joint_IsPinned(int /*joint*/) { return false; }

void Ragdoll::Joint_Enable(int /*joint*/, bool /*on*/) { return; }

void Ragdoll::Joint_BreakConstraints(int /*joint*/) { return; }

bool Ragdoll::Joint_AreLinked(int /*jointA*/, int /*jointB*/) { return false; }

void Ragdoll::Joint_SetCollisionCallbacks(int /*joint*/, float /*interval*/, float /*minSpeed*/, float /*breakMass*/) { return; }

void Ragdoll::Joint_DisableCollisionCallbacks(int /*joint*/) { return; }

void Ragdoll::ApplyPointImpulse(const Vector& /*point*/, const Vector& /*impulse*/) { return; }

void Ragdoll::SelfExplosion(const Vector& /*centre*/, float /*strength*/, float /*radius*/) { return; }

bool Ragdoll::LineTrace(const Vector& /*from*/, const Vector& /*to*/, HitData& /*hit*/) { return false; }

bool Ragdoll::SaveRagdoll(GFile* /*file*/) { return false; }

bool Ragdoll::LoadRagdoll(GFile* /*file*/) { return false; }

bool Ragdoll::SaveRagdollCollisionGroups(GFile* /*file*/) { return false; }

bool Ragdoll::LoadRagdollCollisionGroups(GFile* /*file*/) { return false; }

void Ragdoll::GetLimbsPositionsAndRotations(DynamicArray<Vector>& /*positions*/, DynamicArray<Quaternion>& /*rotations*/) { return; }

void Ragdoll::SetLimbsPositionsAndRotations(const DynamicArray<Vector>& /*positions*/, const DynamicArray<Quaternion>& /*rotations*/) { return; }
