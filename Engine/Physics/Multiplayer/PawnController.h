#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Core/Math/Vector.h"
#include "Physics/Multiplayer/PlayerInput.h"
#include "Physics/Pawns/MovementRecording.h"
#include "Platform/PhysicsKit/PhysicsKit.h"

class Entity;
class GFile;
class PhysicsEngine;
class PhysicsObject;

// The movement record the step works on (copied whole for trial moves and
// the display prediction).
struct MoveState
{
    uint8_t msec = 0;
    Float4 position;
    Float4 velocity;
    uint8_t stepRise = 0;       // centimetres above the step baseline
    float cameraOffset = 0.0f;  // height still to smooth out of the camera
    float stepBaseline = 0.0f;  // only inside a slide move
};

// The controller members networking reads, compares and overwrites.
struct PawnNetState
{
    Float4 position;
    int16_t velocity[3] = {0, 0, 0};
    uint8_t stepRise = 0;
    uint16_t speedMm = 0;
    uint8_t groundMs = 0, jumpMs = 0;
    uint16_t shockMs = 10000;
    bool onGround = false, airMomentum = false, hopPending = false, inAir = true, jumpHeld = false;
    uint32_t airButtons = 0, lastMoveButtons = 0x02;
    uint32_t changeCount = 0;
    uint8_t mpByte = 0;
};

// The overlap bookkeeping of a pawn's phantom: level and platform bodies
// become cast partners, other pawns a list of their own.
class PawnPhantom : public kit::PhantomListener
{
public:
    void BodyAdded(kit::Body* body) override;
    void BodyRemoved(kit::Body* body) override;
    void SetOwnBody(kit::Body* body);

    std::vector<kit::Body*> otherPawns;
    std::vector<kit::Body*> castPartners;
    kit::Body* ownBody = nullptr;
    int movingContactCount = 0;
    kit::Phantom* phantom = nullptr;

private:
    std::vector<kit::Body*> movingPartners; // group 3 partners counted in movingContactCount
};

// The deterministic, command-driven mover of a multiplayer pawn. Commands
// (milliseconds, buttons, yaw, pitch) advance a compact state by box casts;
// the pawn's kit body is then pinned at the result. Server and clients run
// the same code on the same commands. Its commands can be recorded with the
// state each left, and a recording replayed into it.
class PawnController : public MovementReplayTarget
{
public:
    struct Result
    {
        int index = -1;      // the partner hit, -1 for none
        float fraction = 1;  // negative when the box starts inside
        Float4 normal;       // from the box into what it hit
    };

    PawnController(PhysicsEngine* engine, const Float4& position, const Float4& halfExtents, kit::World* world,
                   kit::Body* body);
    ~PawnController() override;
    PawnController(const PawnController&) = delete;
    PawnController& operator=(const PawnController&) = delete;

    void SetBody(kit::Body* body);
    // Places the box centre; refused (false) beyond reach or not a number,
    // the fourth component stored as 0.
    bool SetPosition(const Float4& position);
    void AddVelocity(const Float4& v);
    void AccumulateTime(float seconds);
    void RunCommand(bool fromInput);
    void UpdateDisplay(bool interpolate);
    void PredictMove(MoveState& state, uint32_t ms);
    Entity* GetEntity() const;
    bool CorrectPosition();
    bool FloorCheckMP(float distance);
    // Bounds the time that received commands move the pawn by the real
    // time that passed (plus a small allowance for jitter): returns the
    // milliseconds of a command of `msec` that may run at clock time now.
    uint8_t AllowCommandTime(uint8_t msec, uint32_t now);

    // Records every following command and the state it left into the named
    // file (an open recording is ended first); false when the file can't
    // be made (no recording).
    bool StartMovementRecording(const char* name);
    // Ends an open recording, then replays the named file: each recorded
    // command runs on the local path, each recorded state is forced onto
    // the controller. Returns the records applied (0 for a missing file).
    int PlayMovementRecording(const char* name);
    bool IsRecording() const { return recorder.IsRecording(); }
    void RunRecordedCommand(const MovementCommand& c) override;
    MovementState GetMovementState() const override;
    void SetMovementState(const MovementState& s) override;

    // The movement step (one command) and its moves.
    void CommandStep();
    void StepSlideMove(MoveState& state);
    void LadderMove(MoveState& state);

    // Setters of the state members networking overwrites; each refuses a
    // value that is not a finite number or a position out of reach (false,
    // nothing changed). A position's fourth component is stored as 0: it
    // is no part of the state.
    bool SetMoveState(const Float4& position, const int16_t velocity[3], uint8_t stepRise);
    PawnNetState GetNetState() const;
    // The whole record: refused (false, nothing changed) for a position out
    // of reach; button words keep only the movement bits.
    bool SetNetState(const PawnNetState& s);
    Float4 GetVelocity() const;
    // The velocity between commands, in the packed form every peer rounds
    // alike.
    void PackVelocity(const Float4& v);

    // ---------------------------------------------------------------- members
    PlayerInput input;
    uint8_t mpByte = 0;
    bool resetItem = false;
    Float4 displayPosition;
    MovementRecorder recorder; // the open movement recording, if any
    MoveState move;
    float maxSlopeCos = 0.70710677f;
    Float4 halfExtents;
    float timeCarry = 0.0f;
    struct Command
    {
        uint8_t msec = 0;
        uint32_t buttons = 0;
        int16_t yaw = 0, pitch = 0;
    } command;
    uint32_t lastMoveButtons = 0x02;
    uint32_t airButtons = 0;
    float previousVerticalSpeed = 0.0f;
    bool jumpHeld = false;
    bool inAir = true;
    bool hopPending = false;
    bool airMomentum = false;
    bool onGround = false;
    uint32_t changeCount = 0;
    uint16_t shockMs = 10000;
    uint8_t jumpMs = 0;
    uint8_t groundMs = 0;
    // The last command started a jump (the scripts' question; this peer's
    // own answer, never sent or compared).
    bool jumpedInLastCommand = false;
    uint16_t speedMm = 0;
    int16_t packedVelocity[3] = {0, 0, 0};
    kit::World* kitWorld = nullptr;
    PawnPhantom phantom;
    kit::Body* body = nullptr;
    Float4 lastGoodPosition;
    float stepHeight = 0.0f;
    int16_t targetYaw = 0;
    int16_t displayYaw = 0;
    float cameraFix = 0.0f;
    uint32_t predictionTime = 0;
    float playerSpeed = 9.0f;
    float jumpStrength = 1.1f;

    // The command-time budget of received commands.
    uint32_t budgetClock = 0; // the clock at the last command
    uint64_t budgetReal = 0;  // real milliseconds since the budget began
    uint64_t budgetUsed = 0;
    bool budgetRunning = false;
    static constexpr uint32_t kCommandTimeAllowance = 250;

    // Hooks: the world's ladder zones (none without a world) and the clock
    // in milliseconds (the system clock); tests replace them.
    static std::function<bool(const Vector&)> ladderQuery;
    static std::function<uint32_t()> clock;

    // Nearest cast of the pawn box from a to b over the cast partners; the
    // phantom's box is grown to enclose the cast's bounds and the path.
    Result Cast(const Float4& a, const Float4& b);
    void SetCastBounds(const Float4& min, const Float4& max);
    bool BoxFree(const Float4& position);
    bool FloorCheck(MoveState& state, Float4& groundNormal);

private:
    friend struct MovementStepAccess;
    bool NearLadder(const Float4& position) const;
    void SetOwnerPosition(const Float4& centre);
    bool GroundNormalRay(const Float4& position, Float4& normal);
    bool SlideMove(MoveState& state, bool allowStep);
    bool LadderSlideMove(MoveState& state, bool allowStep);
    float StepUp(MoveState& state);
    void StepDown(MoveState& state, float rise);
    bool LadderBackOff(MoveState& state, const Float4& velocity, Float4& offset);
    void LadderReturn(MoveState& state, const Float4& offset);
    void DecayCameraOffset(MoveState& state);
    bool OtherPawns(MoveState& state);
    Float4 UnpackVelocity() const;

    PhysicsEngine* engine;
    Float4 castMin, castMax;
    float savedVerticalSpeed = 0.0f;
    uint8_t savedMsec = 0;
    bool predicting = false;
};
