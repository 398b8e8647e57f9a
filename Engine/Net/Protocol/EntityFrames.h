#pragma once

// Entity frames: what a peer keeps per action and what the downstream frames
// and world snapshots carry.
//
// Downstream frame (type 16, unreliable, server -> client):
//   type 16, flags (0x01 creations, 0x02 updates, 0x10 deletions, 0x04
//   events), u16 string number, u16 dictionary number, u32 acknowledged
//   action; creations: count byte + create records; updates: count byte +
//   update records; deletions: count byte + u32 numbers; events: count
//   byte, reliable ones as u32 serial + u16 length + bytes, then the marker
//   FFFFFFFF before the first unreliable one, each u16 length + bytes.
// World snapshot (type 18, reliable): type 18, u16 count, create records;
//   each message at most 1350 bytes.
// Overflow notice: a server whose frame for a client overflowed sends the
//   unreliable bytes 00 0C three times and drops the client; the client
//   reports "MaxFrameSizeExceeded".
//
// A client's frame is refused whole (false, nothing further of the datagram
// read) for a key of an unknown kind, a creation of a number whose
// synchroniser is of the other kind, an update of a number it holds no
// synchroniser or base state for, a string number it was never told, an
// animation block or body kind out of range, or any read past the end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Net/Protocol/EntitySynchro.h"
#include "Physics/Multiplayer/PlayerInput.h"

class Entity;

// The frame data of one action: the snapshot of what a downstream frame
// for it described (the base of later deltas).
struct FrameSnapshot
{
    FrameSnapshot() = default;
    ~FrameSnapshot();
    FrameSnapshot(const FrameSnapshot&) = delete;
    FrameSnapshot& operator=(const FrameSnapshot&) = delete;

    // A new state of that entity number (otherwise a default one) held by
    // the snapshot, after the others.
    EntityNetState* NewState(uint32_t number);
    // A shared state of that number held by the snapshot too, after the
    // others; its synchroniser took the hold for the snapshot.
    void Adopt(SharedNetState* s, uint32_t number) { order.push_back({number, true, &s->state}); }
    // Room for n states more.
    void Reserve(size_t n);
    // The number of states held.
    size_t Size() const { return order.size(); }
    const EntityNetState* Find(uint32_t number) const;
    // Each state held (its number, the state), in the order they were made
    // or shared.
    template <class F> void ForEachState(F&& f) const
    {
        for (const Entry& e : order)
            f(e.number, *e.state);
    }

    Entity* player = nullptr;
    uint8_t needsReplay = 1;
    // A state of the server's overwrote the local player's pawn while the
    // frame was read: the actions after it run again.
    bool playerStateApplied = false;
    uint32_t latency = 0;
    uint16_t stringNumber = 0;
    uint16_t dictionaryNumber = 0;
    uint32_t lastEventSerial = 0;

private:
    // The number beside the state, so that a walk through the numbers
    // reads no state; shared: the state is a shared one's, held by this
    // snapshot (released with it).
    struct Entry
    {
        uint32_t number;
        bool shared;
        const EntityNetState* state;
    };
    std::vector<Entry> order;
    // The snapshot's own states are held in blocks: a frame's states cost
    // a few allocations, not one each. A block's states are made as they
    // are handed out.
    struct Block
    {
        std::unique_ptr<std::byte[]> bytes;
        size_t used = 0, size = 0;
    };
    std::vector<Block> blocks;
};

// One action of a peer's action list (oldest first). The upstream frame
// code fills the input and predicted-state parts; the entity frames use the
// number, the acknowledgement distance, the times and the snapshot.
struct ActionFrame
{
    uint32_t physicsFrame = 0;
    uint32_t time = 0;
    uint32_t number = 0;
    uint16_t actionsSinceAck = 0;
    std::unique_ptr<FrameSnapshot> snapshot;
    PlayerInput input; // the player's command of this action
    // The local pawn's state after the action (clients with a pawn).
    PawnNetRecord predicted;
    bool hasPrediction = false;
};

// The largest frame or world snapshot message the server builds.
constexpr int kMaxEntityFrameSize = 1350;
