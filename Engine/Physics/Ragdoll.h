#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Physics/HitData.h"

class GFile;
class HavokRagdoll;
class Model;
struct RagdollJointInfo;

// The model's per-joint records the ragdoll writes: each record's matrix
// (while the ragdoll is active) and, at construction, its inRagdoll flag.
using RagdollSkeleton = DynamicArray<RagdollJointInfo>;

// A snapshot of a ragdoll: per limb its body pose, velocities and pin
// state, and the ragdoll's damping, total mass and collision group.
// Rotations are the inverse of the body rotation: a body rotation
// (x, y, z, w) is held as the Quaternion (-w, x, y, z).
class RagdollData
{
public:
    RagdollData();
    RagdollData(const RagdollData& o);
    ~RagdollData();
    RagdollData& operator=(const RagdollData& o);

    DynamicArray<Vector> positions;
    DynamicArray<Quaternion> rotations;
    DynamicArray<Vector> linearVelocities;
    DynamicArray<Vector> angularVelocities;
    DynamicArray<uint8_t> pinned;
    float linearDamping;
    float angularDamping;
    float totalMass;
    // Carried with the record; no ragdoll operation fills or reads them.
    DynamicArray<uint8_t> extraA;
    DynamicArray<uint8_t> extraB;
    int32_t collisionGroup;
};

// The ragdoll of one model: a handle that owns the internal ragdoll (its
// limb bodies, constraints and actions in the level's physics world) and
// forwards every call to it. Every operation but the constructor, the
// destructor, Init and IsValid needs a valid ragdoll: test IsValid first.
// Joint numbers are indices of the model's joints; operations on a joint
// without a limb do nothing.
class Ragdoll
{
public:
    Ragdoll() = default;
    // Destroys the internal ragdoll (its bodies leave the world) and clears
    // the model's ragdoll pointer.
    ~Ragdoll();
    // Copies the pointer: both handles then share one internal ragdoll and
    // only one of them may be destroyed.
    Ragdoll& operator=(const Ragdoll& o);
    Ragdoll(const Ragdoll&) = delete;

    // Builds the ragdoll of the model from its description (the physics
    // scene `name`, ".hke", and the model's ".rde" overrides) at the scale;
    // group -1 means the default group. Drops what the handle held first.
    // False (handle invalid) without a level physics world or without a
    // usable description.
    bool Init(Model* model, RagdollSkeleton* skeleton, const char* name, float scale, int group);
    bool IsValid() const { return ragdoll != nullptr; }

    // ---------------------------------------------------------------- modes
    // jointMatrices: one matrix per model joint, the model's current frame.
    void Activate(const DynamicArray<Matrix>& jointMatrices, int group);
    void Animate(const DynamicArray<Matrix>& jointMatrices);
    void Deactivate();
    // True when at least one limb body is awake.
    bool IsActive();
    void ForceActivate();
    void EternalFreeze();
    void SetHardDeactivator();
    void SetPinned(bool pinned);
    bool IsPinned();

    // ---------------------------------------------------------------- whole-ragdoll settings
    void SetMass(float total);
    void ScaleInertiaTensor(float scale);
    void SetLinearDamping(float d);
    void SetAngularDamping(float d);
    void SetFriction(float f);
    void SetRestitution(float r);
    void SetBreakablesThreshold(float strength);
    void SetDeactivationHardness(float h);
    // A setter: true lets explosions push the ragdoll, false stops them.
    void IsMovedByExplosions(bool moved);
    void SetCollisionGroup(int group);
    int GetCollisionGroup();
    void SetGravity(const Vector& g);
    Vector GetGravity();
    void EnableGravity(bool on);
    void EnableLineTraceCollision(bool on);
    bool CanLineTraceCollision();
    void SetVelocities(const Vector& linear, const Vector& angular);
    void Move(const Vector& delta);
    void FillRagdollData(RagdollData& data);
    void SetFromRagdollData(const RagdollData& data);

    // ---------------------------------------------------------------- joints
    bool Joint_InRagdoll(int joint);
    // The joint of the limb whose kit body it is; -1 for none.
    int GetJointFromHavokBody(void* body);
    void Joint_GetPosition(int joint, Vector& out);
    void Joint_GetRotation(int joint, Quaternion& out);
    void Joint_SetPosition(int joint, const Vector& p);
    void Joint_SetPositionLL(int joint, const Vector& p);
    void Joint_SetMatrix(int joint, const Matrix& m);
    void Joint_SetRotation(int joint, const Quaternion& q);
    void Joint_SetVelocities(int joint, const Vector& linear, const Vector& angular);
    void Joint_SetVelocitiesForLinked(int joint, const Vector& linear, const Vector& angular);
    Vector Joint_GetLinearVelocity(int joint);
    Vector Joint_GetAngularVelocity(int joint);
    void Joint_SetPinned(int joint, bool pinned);
    bool Joint_IsPinned(int joint);
    void Joint_Enable(int joint, bool on);
    void Joint_BreakConstraints(int joint);
    bool Joint_AreLinked(int jointA, int jointB);
    void Joint_SetCollisionCallbacks(int joint, float interval, float minSpeed, float breakMass);
    void Joint_DisableCollisionCallbacks(int joint);

    // ---------------------------------------------------------------- forces and probes
    // The impulse is shared out over the limbs; point is not used.
    void ApplyPointImpulse(const Vector& point, const Vector& impulse);
    // Pushes only this ragdoll; raises no event.
    void SelfExplosion(const Vector& centre, float strength, float radius);
    // The nearest limb the segment hits; false (hit untouched) for none.
    bool LineTrace(const Vector& from, const Vector& to, HitData& hit);

    // ---------------------------------------------------------------- save and load
    // The full record of an active ragdoll (magic 0x5E49).
    bool SaveRagdoll(GFile* file);
    // Reads it back into a ragdoll built for the same model; false for a
    // wrong magic (nothing changed) or a record that does not fit the
    // ragdoll (what was read before stays applied).
    bool LoadRagdoll(GFile* file);
    // Only the per-limb collision listeners and groups.
    bool SaveRagdollCollisionGroups(GFile* file);
    bool LoadRagdollCollisionGroups(GFile* file);

    // The internal ragdoll (null while invalid); for the physics world and
    // the model's joint sync.
    HavokRagdoll* GetHavokRagdoll() const { return ragdoll; }

private:
    friend class HavokRagdoll;
    void GetLimbsPositionsAndRotations(DynamicArray<Vector>& positions, DynamicArray<Quaternion>& rotations);
    void SetLimbsPositionsAndRotations(const DynamicArray<Vector>& positions,
                                       const DynamicArray<Quaternion>& rotations);

    HavokRagdoll* ragdoll = nullptr; // owned
};
