#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"

class GFile;
class GravityAction;
class PawnController;
class PhysicsObject;
namespace kit
{
class Body;
}

// The movement state of a pawn (the player, bots and monsters built as
// pawns): timers of jumps, landings, shocks and flight, the flags of the
// last action, the body it rides and its last accepted position. Owned by
// its physics object.
struct PawnState
{
    enum Flag : uint8_t
    {
        OnStairs = 0x01,
        InAir = 0x02,
        Landed = 0x04,
        DoubleJumped = 0x08,
        ShockedInAir = 0x10,
        AttachRequested = 0x20,
        Attached = 0x40,
    };

    explicit PawnState(int32_t worldFrame = 0) : lastWorldFrame(worldFrame) {}
    ~PawnState();
    PawnState(const PawnState&) = delete;
    PawnState& operator=(const PawnState&) = delete;

    bool Has(uint8_t f) const { return (flags & f) != 0; }
    void Set(uint8_t f, bool on) { flags = uint8_t(on ? (flags | f) : (flags & ~f)); }

    // The speed of the fall that stopped since the last action (0 when none);
    // reports each landing once, one action after the fall stopped.
    float TakeImpactSpeed(float vy);

    // The pawn block of the physics object's save record; frame is the world's frame counter. Load refuses a
    // cut-short block or a non-finite number and then leaves the state as
    // it was; a saved counter-gravity comes back with the full gravity.
    bool Save(GFile* file, int32_t frame) const;
    bool Load(GFile* file, PhysicsObject* owner, int32_t frame);

    float actionTime = 0.0f;
    GravityAction* counterGravity = nullptr;
    uint8_t flags = InAir;
    kit::Body* underbody = nullptr;
    Vector underbodyOffset{0, 0, 0};
    float jumpKeyTime = 0.0f;
    float timeSinceJump = 1.0f;
    float timeSinceLanding = 0.0f;
    Vector airDirection{0, 0, 0};
    uint32_t airKeys = 0;
    uint32_t lastMoveBits = 2;
    float flyTime = 0.0f;
    float timeSinceShock = 10.0f;
    float timeSinceBunnyHop = 0.0f;
    Vector lastVelocity{0, 0, 0};
    // The owner's position as last accepted (its feet for a pawn of the
    // factory); a controller sets it to where each command starts.
    Vector lastPosition{0, 0, 0};
    int32_t lastWorldFrame = 0;
    bool positionReset = false;
    float impactVelocity = 0.0f;
    float speed = 0.0f;
    uint8_t slopeCounter = 0;
    float lastTimeMultiplier = 1.0f;
    bool jumpHeldTooLong = false;
    bool wasFlying = false;
    float reserved3 = -100.0f;
    uint32_t reserved4 = 0;
    bool reserved5 = false;
    float reserved6 = 0.0f, reserved7 = 0.0f;
    // The command-driven mover of multiplayer states (owned; null in the
    // local game).
    PawnController* controller = nullptr;
};

// The pawn height scale (head above the body centre is size x scale x 4.5).
extern float pawnHeightScale;
