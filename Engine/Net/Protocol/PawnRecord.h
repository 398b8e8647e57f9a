#pragma once

// The pawn record: the multiplayer pawn controller's movement state as the
// entity frames carry it (a pawn body on the wire) and as a client keeps the
// state it predicted for each of its actions.
//
// Full record, 29 bytes: u16 words 1-3 (the packed velocity), byte mode
// (step rise), f32 x3 vector (position), u16 word 4 (speed), byte codes 1
// and 2 (ground and jump milliseconds), u16 word 5 (shock milliseconds),
// u16 packed word, byte packed byte, byte code 3 (the MP byte).
// Packed word: bits 0-4 the last movement buttons halved, 5 on ground, 6 air
// momentum, 7 hop pending, 9 in air. Packed byte: bits 0-4 the air buttons
// halved, 5 jump held; bit 7 is the full delta's marker on the wire. Any
// other bit, a position that is not a number or out of the controller's
// reach refuses the record.
//
// Input block, 44 bytes: u32 buttons, i16 yaw, i16 pitch, f32 x9 camera.

#include <cstdint>

#include "Physics/Multiplayer/PlayerInput.h"

class PhysicsObject;
class UdpMessage;

struct PawnNetRecord
{
    uint16_t word1 = 0, word2 = 0, word3 = 0;
    uint8_t mode = 0;
    float vector[3] = {0, 0, 0};
    uint16_t word4 = 0;
    uint8_t code1 = 0, code2 = 0;
    uint16_t word5 = 0;
    uint16_t packedWord = 0;
    uint8_t packedByte = 0;
    uint8_t code3 = 0;
    // The controller's external influence count; on a receiver 1 when the
    // sender's count had changed, else 0.
    uint32_t influence = 0;
};

constexpr int kPawnRecordSize = 29;
constexpr int kPawnInputBlockSize = 44;

// The record of a pawn's controller (all zero without one).
PawnNetRecord TakePawnRecord(const PhysicsObject* po);
// Writes every field but the influence count into the controller; false
// (nothing changed) without a controller or for a record out of range.
bool ApplyPawnRecord(const PawnNetRecord& r, PhysicsObject* po);
// Every field but code 3 and the influence count, floats exactly.
bool PawnRecordsEqualIgnoringCode3(const PawnNetRecord& a, const PawnNetRecord& b);
// The bits and numbers a controller can hold.
bool PawnRecordAcceptable(const PawnNetRecord& r);

void WriteFullPawnRecord(UdpMessage* m, const PawnNetRecord& r);
// False for a short or out-of-range record.
bool ReadFullPawnRecord(UdpMessage* m, PawnNetRecord& r);
void WritePawnInputBlock(UdpMessage* m, const PlayerInput& in);
// False for a short block or a camera value that is not a number.
bool ReadPawnInputBlock(UdpMessage* m, PlayerInput& in);

// The own player's delta. Skip mode with an unchanged influence count is the
// single byte 0x01.
void WriteFullPawnDelta(UdpMessage* m, PawnNetRecord r, const PawnNetRecord& base, bool skip);
bool ReadFullPawnDelta(UdpMessage* m, const PawnNetRecord& base, bool skip, PawnNetRecord& out);
// Other players' pawns; false when nothing differs (nothing but the flags
// byte 0 written).
void WriteShortPawnDelta(UdpMessage* m, const PawnNetRecord& r, const PawnNetRecord& base);
bool ReadShortPawnDelta(UdpMessage* m, const PawnNetRecord& base, PawnNetRecord& out);
