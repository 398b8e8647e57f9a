#pragma once

#include <cstdint>
#include <vector>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Physics/HitData.h"
#include "Physics/Ragdoll.h"
#include "Platform/PhysicsKit/PhysicsKit.h"

class CollisionEventListener;
class GFile;
class GravityAction;
class HavokWorld;
class Model;
struct BodyDescription;

// One limb: the body that drives one model joint.
struct RagdollLimb
{
    kit::Body* body = nullptr;
    Matrix offset = GIdentityMatrix;        // joint matrix = offset x body transform
    Matrix inverseOffset = GIdentityMatrix; // body transform = inverseOffset x joint matrix
    int32_t joint = 0;
    uint8_t fixed : 1 = 0;
    uint8_t group : 7 = 6;
    GravityAction* gravityAction = nullptr;
    CollisionEventListener* collisionListener = nullptr; // owned
    Vector previousPosition{0, 0, 0};
};

struct RagdollConstraint
{
    kit::Constraint* constraint = nullptr;
    uint8_t type = 0; // 0..7, +10 when breakable
};

struct RagdollAction
{
    kit::Action* action = nullptr;
    uint8_t kind = 0; // 0 dashpot, 1 angular dashpot, 2 spring
};

// The internal ragdoll a Ragdoll handle owns: its limbs in the level's kit
// world, the constraints and actions joining them, and the whole-ragdoll
// settings.
class HavokRagdoll
{
public:
    enum Flag : uint8_t
    {
        Active = 0x01,
        LimbsParked = 0x02,
        Frozen = 0x04,
        HardDeactivator = 0x08,
        MovedByExplosions = 0x10,
    };
    // Kit body property keys used by ragdolls.
    static constexpr int OwnerKey = 1;
    static constexpr int NoTraceKey = 2;
    static constexpr int LimbKey = 6;

    HavokRagdoll(HavokWorld* world, Model* model, RagdollSkeleton* skeleton);
    ~HavokRagdoll();
    HavokRagdoll(const HavokRagdoll&) = delete;
    HavokRagdoll& operator=(const HavokRagdoll&) = delete;

    // Builds the ragdoll of the description at the scale (it does not fail)
    // and lists it with the world.
    static HavokRagdoll* Build(HavokWorld* world, const BodyDescription& description, Model* model,
                               RagdollSkeleton* skeleton, float scale, int group);
    // Ragdoll::Init on a given world: drops what the handle held, builds
    // and maps the joints. False without a description.
    static bool InitHandle(Ragdoll& handle, HavokWorld* world, Model* model, RagdollSkeleton* skeleton,
                           const char* name, float scale, int group);

    // Modes.
    void Activate(const DynamicArray<Matrix>& jointMatrices, int group);
    void Animate(const DynamicArray<Matrix>& jointMatrices);
    void Deactivate();
    bool IsActive();
    void ForceActivate();
    void EternalFreeze();
    void SetHardDeactivator();
    void SetPinned(bool pinned);
    bool IsPinned();

    // Whole-ragdoll settings.
    void SetMass(float total);
    void ScaleInertiaTensor(float scale);
    void SetLinearDamping(float d);
    void SetAngularDamping(float d);
    void SetFriction(float f);
    void SetRestitution(float r);
    void SetBreakablesThreshold(float strength);
    void SetDeactivationHardness(float h);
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
    void GetLimbsPositionsAndRotations(DynamicArray<Vector>& positions, DynamicArray<Quaternion>& rotations);
    void SetLimbsPositionsAndRotations(const DynamicArray<Vector>& positions,
                                       const DynamicArray<Quaternion>& rotations);
    void FillRagdollData(RagdollData& data);
    void SetFromRagdollData(const RagdollData& data) { ApplyRagdollData(data, false); }
    // The live form (loading = false) or that of a loaded record.
    void ApplyRagdollData(const RagdollData& data, bool loading);

    // Joints.
    bool Joint_InRagdoll(int joint);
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

    // Forces and probes.
    void ApplyPointImpulse(const Vector& point, const Vector& impulse);
    void SelfExplosion(const Vector& centre, float strength, float radius);
    void Explode(const Vector& centre, float strength, float radius, int valueA, int valueB, float intensityScale,
                 uint32_t tag, kit::Body* explosionBody);
    bool LineTrace(const Vector& from, const Vector& to, HitData& hit);
    int FindConstraint(const kit::Constraint* c) const;
    bool GetConstraintJoints(const kit::Constraint* c, int& jointA, int& jointB) const;

    // Save and load.
    bool SaveRagdoll(GFile* file);
    bool LoadRagdoll(GFile* file);
    bool SaveRagdollCollisionGroups(GFile* file);
    bool LoadRagdollCollisionGroups(GFile* file);

    // The joint matrices of the model from the limb bodies.
    void UpdateSkeleton();
    // The same with each position between previousPosition and the body's
    // (fraction f).
    void UpdateSkeletonInterpolated(float f);
    void RestoreLimbGroups();
    void ScaleDampingForWater(bool entering, float linearFactor, float angularFactor);

    // Destruction (also when the world goes first): gravity corrections,
    // deactivator, listeners, the bodies leave the world, the model's
    // pointer is cleared when clearModel (the handle itself goes) and the
    // handle is left invalid.
    void Destroy(bool clearModel);

    uint8_t flags = MovedByExplosions;
    std::vector<RagdollLimb> limbs;
    std::vector<int8_t> jointToLimb;
    std::vector<RagdollConstraint> constraints;
    std::vector<RagdollAction> actions;
    float linearDamping = 0.05f;
    float angularDamping = 0.003f;
    float inertiaScale = 1.0f;
    Model* model = nullptr;
    RagdollSkeleton* skeleton = nullptr;
    HavokWorld* world = nullptr;
    Ragdoll* owner = nullptr;

    // The process-wide counter of SetCollisionGroup's told-apart groups.
    static int groupCounter;

private:
    // The limb of a mapped joint, null otherwise.
    RagdollLimb* LimbOf(int joint);
    void RecentrePivots(kit::Constraint* c);
    void RecentrePivots(kit::Action* a);
    // Every body joined to the start body through the ragdoll's own
    // constraints and actions; stops early when `target` is about to join.
    bool WalkLinked(kit::Body* start, std::vector<kit::Body*>& list, const kit::Body* target) const;
    void ReadLimbListener(GFile* file, RagdollLimb& limb);
    bool destroyed = false;
};

// Ragdoll rotations: a body rotation (x, y, z, w) pairs with the Quaternion
// (-w, x, y, z), its inverse, and back.
inline Quaternion SnapshotRotation(const kit::Quat& q) { return Quaternion(-q.w, q.x, q.y, q.z); }
inline kit::Quat BodyRotation(const Quaternion& q) { return kit::Quat{q.x, q.y, q.z, -q.w}; }
