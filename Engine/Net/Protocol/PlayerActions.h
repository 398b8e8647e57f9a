#pragma once

// Player-action frames: the client's input travels upstream as numbered
// actions, each coded against the one before it, and the server applies the
// new ones to the client's pawn through its controller.
//
// PlayerInput on the wire, full (45 bytes, little-endian):
//   duration (1), actions (4), yaw (2), pitch (2), camera forward (3 floats),
//   camera right and position (6 floats)
// Delta against the previous input: a flags byte, then the fields flagged:
//   0x01 duration (1)        0x02 actions (4)       0x40 actions XOR old (1)
//   0x04 yaw (2)             0x10 yaw - old (1, signed)
//   0x08 pitch (2)           0x20 pitch - old (1, signed)
//   0x80 camera forward (12)
// (an unchanged input is the single byte 00; the six further values never
// travel in a delta; angle differences wrap in 16 bits).
//
// Upstream frame (type 16, unreliable, client to server):
//   type (1) = 16, flags (1): 0x08 first action full, 0x04 events, 0x20 filler
//   frame number (4): the newest action's number
//   event acknowledgement (4), ping (2, at most 65535)
//   actions since ack (2), action count (1), the actions oldest first
//   [events: count (1), per event length (2) and bytes]   when 0x04
//   [filler: length (2) and that many zero bytes]         when 0x20
// Script events (type 17, reliable, client to server): count (1), per event
// length (2) and bytes.
//
// The actions live in the peer's action list (ActionFrame, entity frames),
// whose snapshots mark the acknowledged ones.
//
// What a server accepts from a client: at most the client's own
// maxPlayerActionsPassed actions a frame (the "=mpap" it announced), never
// more actions than it says are unacknowledged, a history of at most
// kMaxActionHistory frames; the time the actions move the pawn is bounded
// by the real time that passed (the pawn controller's budget).

#include <cstdint>
#include <functional>

#include "Physics/Multiplayer/PlayerInput.h"

class NetworkDevice2;
class NetworkPeer2;
class UdpMessage;

constexpr int kFullPlayerInputSize = 45;
constexpr int kMaxActionHistory = 1024;
constexpr int kUpstreamFrameLimit = 1350;

void WriteFullInput(UdpMessage& m, const PlayerInput& in);
// Reads into `in` (every field).
void ReadFullInput(UdpMessage& m, PlayerInput& in);
void WriteDeltaInput(UdpMessage& m, const PlayerInput& previous, const PlayerInput& in);
// Copies duration, actions, angles and camera forward from `previous`
// unless present; the six further values stay as `in` held them.
void ReadDeltaInput(UdpMessage& m, const PlayerInput& previous, PlayerInput& in);

// Runs one new action of a client on the server: its player's pawn
// controller (through "GetPlayerEntityByClient"); tests replace it.
extern std::function<void(NetworkDevice2*, NetworkPeer2*, PlayerInput&)> GUpstreamApply;

// Client prediction: after a received state overwrote the local pawn's
// controller, every action after the acknowledged one runs again on it
// (yaw not taken, no time stamp). Returns how many ran.
class PhysicsObject;
int ReplayUnacknowledgedActions(NetworkPeer2* peer, PhysicsObject* pawn);

// Client: appends this tick's action (the local pawn's input, or, without
// one, only the milliseconds since the previous action) to the peer's
// action list and builds the frame; false when more than 65000 actions
// are unacknowledged.
bool BuildPlayerActionFrame(NetworkPeer2* peer, const PlayerInput* input, uint32_t now, uint32_t physicsFrame,
                            UdpMessage& m);
// Client: builds and sends the frame of this tick to the server's peer
// (true when it went out; the client disconnects when Build refuses).
// Server: one frame (types 16 and 17) of a client's datagram; false stops
// the datagram.
bool WritePlayerActionFrame(NetworkDevice2* device, NetworkPeer2* peer);
bool ReadPlayerActionFrame(NetworkDevice2* device, NetworkPeer2* peer, UdpMessage* m);
