#pragma once

// Recording a multiplayer pawn's commands and the movement state each one
// left, and replaying such a recording ("movement.bin" for the scripts).
//
// File: a sequence of records, each a one-byte tag and its bytes,
// little-endian, no padding:
//   0     end of the recording;
//   0xAB  state record, 46 bytes (MovementState, in member order, position
//         as four floats);
//   0xBA  command record, 9 bytes (msec, buttons, yaw, pitch); on reading,
//         every tag other than 0 and 0xAB is a command record.
// While a recording is open each command writes its command record, then
// the state record of the step it made.

#include <cstdint>

class GFile;

struct MovementCommand
{
    uint8_t msec = 0;
    uint32_t buttons = 0;
    int16_t yaw = 0;
    int16_t pitch = 0;
    bool operator==(const MovementCommand&) const = default;
};

// The controller members a state record holds.
struct MovementState
{
    int16_t packedVelocity[3] = {0, 0, 0};
    uint8_t stepRise = 0;
    float position[4] = {0, 0, 0, 0};
    uint16_t speedMm = 0;
    uint8_t groundMs = 0;
    uint8_t jumpMs = 0;
    uint16_t shockMs = 0;
    uint8_t onGround = 0;
    uint8_t airMomentum = 0;
    uint8_t hopPending = 0;
    uint8_t inAir = 0;
    uint8_t jumpHeld = 0;
    uint32_t airButtons = 0;
    uint32_t lastMoveButtons = 0;
    uint32_t changeCount = 0;
    bool operator==(const MovementState&) const = default;
};

// What a replay drives: the controller that runs the commands.
class MovementReplayTarget
{
public:
    virtual ~MovementReplayTarget() = default;
    // Takes the command as its current one and runs it on the local path.
    virtual void RunRecordedCommand(const MovementCommand& command) = 0;
    virtual MovementState GetMovementState() const = 0;
    virtual void SetMovementState(const MovementState& state) = 0;
};

namespace MovementRecord
{
constexpr uint8_t EndTag = 0;
constexpr uint8_t StateTag = 0xAB;
constexpr uint8_t CommandTag = 0xBA;
constexpr int StateBytes = 46;
constexpr int CommandBytes = 9;
// A recorded position is put in place only when it is this far from the
// replayed one on some axis.
constexpr float PositionSlack = 0.001f;
// Half the size of the physics world: a recorded position beyond it on any
// axis is refused.
constexpr float WorldHalfSize = 1500.0f;

// Write one record (tag and bytes) at the file's position.
void Write(GFile& file, const MovementCommand& command);
void Write(GFile& file, const MovementState& state);

// Replays the records of the file into the target until the end tag or the
// end of the file. A record cut off by the end of the file is not applied;
// a state record whose position is not finite or lies outside the world is
// not applied. Returns the number of records applied.
int Play(GFile& file, MovementReplayTarget& target);
} // namespace MovementRecord

// The open recording of one controller.
class MovementRecorder
{
public:
    MovementRecorder() = default;
    ~MovementRecorder() { Close(); }
    MovementRecorder(const MovementRecorder&) = delete;
    MovementRecorder& operator=(const MovementRecorder&) = delete;

    // Opens the file for writing through the game's file manager. An open
    // recording is ended first (with its end tag). A file that can't be
    // made simply means no recording (false).
    bool Start(const char* name);
    bool IsRecording() const { return file != nullptr; }
    void WriteCommand(const MovementCommand& command);
    void WriteState(const MovementState& state);
    // Writes the end tag and closes the file; nothing when none is open.
    void Close();
    // Ends an open recording, then replays the named file into the target
    // (nothing when it can't be opened). Returns the records applied.
    int Play(const char* name, MovementReplayTarget& target);

private:
    GFile* file = nullptr;
};
