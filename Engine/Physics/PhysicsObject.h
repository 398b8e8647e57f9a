#pragma once

#include <cstdint>

#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Physics/HitData.h"

class Entity;
class GFile;
class Glass;
class PawnController;
class MPMissileController;
struct PlayerInput;
class HavokWorld;
struct HavokObject;
struct PawnState;
namespace kit
{
class Body;
}

// The physical body behind an entity (Entity::GetPO) or a dynamic level
// mesh: one kit rigid body with its kind, size, pivot offset, flags and
// actions. Made only by the PhysicsWorld factories.
class PhysicsObject
{
public:
    enum Flags : uint32_t
    {
        FlagPawn = 0x1,
        FlagMonster = 0x2,
        FlagCollisionCallbacks = 0x8,
        FlagSizeFromBounds = 0x10,
        FlagGrenade = 0x20,
        FlagEntitySteered = 0x400,
        FlagFlying = 0x800,
        FlagNotMovedByExplosions = 0x1000,
        FlagHardDeactivator = 0x2000,
    };

    PhysicsObject();
    virtual ~PhysicsObject();
    // Adds the body to its world (true) or takes it out (false).
    virtual void Enable(bool on);
    // Gives up the body and leaves its world (the world is going); what is
    // left is an object without a body.
    void Detach();

    PhysicsObject(const PhysicsObject&) = delete;
    PhysicsObject& operator=(const PhysicsObject&) = delete;

    // ---------------------------------------------------------------- world and activation
    bool IsEnabled() const;
    void Activate(bool on);
    bool IsActive() const;
    void SetPinned(bool on);
    bool IsPinned() const;
    bool IsFixed() const;
    bool IsPhys() const;
    void SetHardDeactivator();

    // ---------------------------------------------------------------- mass and material
    float GetMass() const;
    void SetMass(float m);
    void ScaleMass(float k);
    void ScaleInertiaTensor(float k);
    void SetFreedomOfRotation(int mode, float k);
    char GetFreedomOfRotation() const { return char(freedomOfRotation); }
    void MoveCenterOfMass(const Vector& d);
    Vector GetCenterOfMass() const;
    float GetVolumeMass();
    void SetVolumeMass(float m) { volumeMass = m; }
    void SetFriction(float f);
    float GetFriction() const;
    void SetRestitution(float r);
    float GetRestitution() const;
    void SetLinearDamping(float d);
    float GetLinearDamping() const;
    void SetAngularDamping(float d);
    float GetAngularDamping() const;

    // ---------------------------------------------------------------- collision and identity
    int GetCollisionGroup() const;
    void SetCollisionGroup(int group);
    void EnableLineTraceCollision(bool on);
    bool CanLineTraceCollision() const;
    Entity* GetEntity() const;
    void SetAsGlass(Glass* glass);
    Glass* GetGlass() const;
    void SetNotPredictionAffected();
    void SetSynchronizedProp();
    void* GetHavokBody() const;
    int GetType() const { return int(type); }
    float GetMaxSphereRay() const;
    short GetActiveMeshIndex() const;
    bool LineTrace(const Vector& from, const Vector& to, HitData& hit) const;
    float GetDistanceFromPoint(const Vector& p) const;

    // ---------------------------------------------------------------- placement and velocity
    Vector GetPosition() const;
    bool SetPosition(const Vector& p, bool = false);
    void SetPositionAndRotation(const Vector& p, const Quaternion& q);
    Quaternion GetRotQuaternion() const;
    void SetRotQuaternion(const Quaternion& q);
    float GetOrientation() const;
    void SetOrientation(float a);
    Vector GetPivotOffset() const { return pivotOffset; }
    void Rotate(const Vector& v);
    Vector GetVel() const;
    void SetVel(const Vector& v);
    Vector GetAngularVel() const;
    void SetAngularVel(const Vector& v);
    void ZeroVelocity();
    void ZeroAngularVelocity();

    // ---------------------------------------------------------------- impulses
    void EffectForce(Vector impulse, const Vector* point);
    void EffectForces();
    void RemoveForces();
    void Impulse(const Vector& point, const Vector& impulse);
    void Hit(const Vector& point, const Vector& force);
    void AddRotateActor(const Vector& point, const Vector& force);
    void EffectRotateActor();

    // ---------------------------------------------------------------- actions
    void SetGravity(const Vector& g);
    Vector GetGravity() const;
    void EnableGravity(bool on);
    void EnableSpeedDamping(bool on, float maxSpeed, float minSpeed, float damping);
    void MaintainLinearMovement(bool on, const Vector& direction, bool useImpulses);
    void MaintainPosition(bool on, const Vector& target, float strength);
    void MaintainVelocity(bool on, const Vector& v, float strength);
    void MaintainAngularVelocity(bool on, const Vector& w, float strength);
    void SetAsTransporter(bool on, const Vector& v, float strength);

    // ---------------------------------------------------------------- tanks
    // Steps a tank made inactive (once: a tank has one vehicle action).
    void AddVehicleAction();
    // The driver's steering, pedal and handbrake; a slowdown below 1 scales
    // the chassis' velocity and the wheels' spin once.
    void SetVehicleSteringRates(float x, float y, bool handbrake, float slowdown);
    // A wheel's state, and the engine's with the speed in km/h; the values
    // stay untouched for no tank, a chassis out of a world or not dynamic,
    // and a wheel index outside the wheels.
    void GetWheelInfo(int wheel, bool& contact, float& friction, float& spinVelocity, float& spinAngle,
                      float& slipVelocity);
    void GetVehicleInfo(float& rpm, float& torque, float& speed);

    // ---------------------------------------------------------------- contact events
    void SetCollisionCallbacks(bool on, float interval, float minSpeed, float breakMass);
    bool GetCollisionCallbacks() const { return (flags & FlagCollisionCallbacks) != 0; }

    // ---------------------------------------------------------------- pawn and monster
    bool IsPlayer() const { return isPawn; }
    void SetMoveVector(const Vector& v) { moveVector = v; }
    void SetMonsterVisionProperties(float range, float nearRange, float coneAngle, float pitchAngle);
    void SetGrenade(bool on) { SetFlag(FlagGrenade, on); }
    void SetEntitySteered(bool on) { SetFlag(FlagEntitySteered, on); }
    bool GetEntitySteered() const { return (flags & FlagEntitySteered) != 0; }
    void SetFlying(bool on) { SetFlag(FlagFlying, on); }
    void IsMovedByExplosions(bool on) { SetFlag(FlagNotMovedByExplosions, !on); }
    bool IsMovedByExplosions() const { return (flags & FlagNotMovedByExplosions) == 0; }
    // Pawn geometry: the head above and the feet 5.5 units (of 0.2 x size)
    // below the body centre; zeros without a body.
    void SetPawnHeadPos(const Vector& p);
    Vector GetPawnHeadPos() const;
    Vector GetPawnFloorPos() const;
    Vector GetForwardVec() const;
    Vector GetRightVec() const;

    // One single-player movement action from the action bits, the look and
    // the side vectors: impulses that move the body toward the wanted
    // velocity (walking, jumping, sliding, in the air, on ladders).
    void PlayerAction(const Vector& look, const Vector& side);
    void PlayerActionLadder(const Vector& look, const Vector& side);
    void PlayerActionUnderwater(const Vector& look, const Vector& side);
    void SetPlayerShocked();
    void SetPlayerShocked(float flyTime);
    bool JumpedInLastAction() const;
    void AttachPlayerToUnderbody();
    void DetachPlayerFromUnderbody();

    // Probes around the body (its own body left out): vertical floor rays
    // in units of 0.2 x size from the centre, the body under the pawn, the
    // step scan ahead (0 free, 1 low, 2 middle, 3 high step, 4 wall), the
    // wall check and the anti-tunnelling check.
    bool FloorCheck(float to, float from, float* fraction, bool fixedOnly, bool useController);
    bool FloorCheckRandom(float to, float from);
    bool MonsterFloorCheck(float to, float from, float* fraction, bool fixedOnly);
    kit::Body* MeshUnder(float extra);
    int StepCheck(const Vector& dir, float scale);
    void MovePlayerOutOfWall();
    void FixPlayerMovement(Entity* entity);
    // True after rebuilding a body whose x position is not a usable number
    // (beyond about 1.7e38, infinite or not a number); no operation of the
    // system calls it. FixHavokPositionBug makes the new body at the
    // entity's transform.
    bool PositionBugFixed();
    void FixHavokPositionBug();

    // The per-frame work of an object (the pending impulses, the spin of
    // the frame's hits) and the placement of its entity from its body.
    void Tick(float dt);
    void UpdateEntity();

    // Multiplayer pawns: the local command from the view angles (radians,
    // the view yaw turned by half a turn) and the frame time, a received or
    // replayed command, prediction stamps and the controller's script values.
    virtual void MultiPlayerActionNonPhysic(float yaw, float pitch, float dt);
    void MultiPlayerActionNonPhysic(PlayerInput* input, bool takeYaw, bool stampTime);
    void MultiPlayerActionSetupPredictionTime(unsigned long ms);
    void MultiPlayerGetOrientFromController();
    int GetPlayerPitch() const;
    void SetMPByte(unsigned char value);
    unsigned char GetMPByte() const;
    void AddMPExternalInfluence();
    bool FloorCheckMP(float distance);
    // The pawn controller's script flag (false without a controller).
    void SetResetItem(bool value);
    bool GetResetItem() const;
    float GetCameraFix() const;
    // The camera of the pawn's last command with a controller; without one
    // the active view's camera (its forward vector for both directions),
    // zero without a view.
    Vector GetCamForwardVector() const;
    Vector GetCamRightVector() const;
    Vector GetCamPosition() const;
    PawnController* GetPawnController() const;
    // Gives a pawn its controller (the factory does, outside the local game).
    void CreatePawnController();
    // Makes the object a multiplayer missile of a type (a pawn only loses
    // its missile controller); the controller flies its pinned body.
    void SetMPMissileController(int type);
    MPMissileController* GetMPMissileController() const { return missileController; }
    // Drops the body from the prediction's batch of removed bodies; with
    // addBack it goes back into the world at once (with its actions).
    void MPPredRemoveFromBatch(bool addBack);
    // A freely simulated grenade that passed through something since the
    // entity was last placed is put back on the near side, mirrored, its
    // velocity reflected (at most ten reflections).
    void FixGrenadeFlight(Entity* entity);
    // The physical multiplayer action: impulses on a free body, tuned by the
    // multiplayer tweaks (no caller in the system; exported).
    void MultiPlayerAction(const Vector& look, const Vector& side, bool quiet);

    // ---------------------------------------------------------------- save games
    // The object's record: kind, size (-1 when it came from the bounds),
    // then the state LoadPO reads from its magic on. False only when a
    // magic cannot be written.
    bool SavePO(GFile* file);
    // Restores the state onto this object of the saved kind. False for a
    // wrong magic, a record cut short or holding a non-finite number (the
    // object is left as it was), and for a damaged action block (what came
    // before it stays restored).
    bool LoadPO(GFile* file);

    // ---------------------------------------------------------------- members
    Vector pivotOffset{0, 0, 0};
    int8_t freedomOfRotation = 2;
    int32_t worldIndex = -1;
    float inertiaScale = 1.0f;
    uint32_t type = 0;
    float size = 1.0f;
    float visionRange = 40.0f, visionNearRange = 1.0f;
    float visionConeAngle = 1.5707964f, visionPitchAngle = 3.1415927f;
    Vector moveVector{0, 0, 0};
    float moveBlend = 0.95f;     // monster velocity blend
    Vector lastMoveVelocity{0, 0, 0};
    bool skipFloorCheck = false; // monster movement option
    float rotateImpulse = 0.0f;
    float volumeMass = -1.0f;
    uint32_t flags = 0;
    uint32_t actionBits = 0;
    // Stands for the pawn state of the pawn movement: set for kind 100.
    bool isPawn = false;
    Vector floorNormal{0, 1, 0};
    bool onFloor = false;
    bool onLadder = false;
    uint32_t secondActionBits = 0;
    PawnState* pawnState = nullptr; // owned; pawns only
    MPMissileController* missileController = nullptr; // owned
    HavokObject* havokObject;

private:
    bool SetControllerPosition(const Vector& feet);
    bool HitController(const Vector& force);
    bool MissileVelocity(Vector& v) const;
    bool SetMissileVelocity(const Vector& v);
    void SetMissilePosition(const Vector& p);
    void SetMissileDamping(float perSecond);
    // The pawn controller's velocity; false (v untouched) without one.
    bool ControllerVelocity(Vector& v) const;
    bool SetControllerVelocity(const Vector& v);
    void UpdateMissileDisplay();
    void DropMissileController();
    void UpdateControllerDisplay();
    void SetFlag(uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
    float ImpulseLimit() const;
    bool Free() const { return freedomOfRotation == 2 || freedomOfRotation == 3; }
    void CacheVolumeMass();
    bool UnderwaterWorld() const;
    void DropCounterGravity();
    // One tick of a monster's movement: its move vector plus part of what
    // collisions added.
    void MonsterMovement(Entity* entity);
    bool CastFloorRay(const Vector& from, const Vector& to, bool fixedOnly, float* fraction, kit::Body** hit,
                      int excludedGroup = 22);
};
