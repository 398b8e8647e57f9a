// Player-action frames (the wire formats are in PlayerActions.h).

#include "Net/Protocol/PlayerActions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Core/System/LogBuffer.h"
#include "Entities/Entity.h"
#include "Net/Message/UdpMessage.h"
#include "Net/NetworkDevice2.h"
#include "Net/Protocol/EntityFrames.h"
#include "Net/Protocol/PawnRecord.h"
#include "Net/Transport/NetworkPeer2.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/World.h"


// Carries player input from client to server as numbered actions and runs it there on the pawn. On
// the client, WritePlayerActionFrame queues the reliable events, has BuildPlayerActionFrame append
// and encode the tick's action, stores the predicted pawn state and sends the frame;
// ReplayUnacknowledgedActions reruns stored actions over a received state. On the server,
// ReadPlayerActionFrame decodes a frame, merges its actions into the list by number and hands just
// the new ones to GUpstreamApply, which does nothing without a device, player or physics object.
// Both directions rest on peer->actionFrames, whose inputs are the bases for delta coding, so the
// two ends must agree on them.
std::function<void(NetworkDevice2*, NetworkPeer2*, PlayerInput&)> GUpstreamApply =
    [](NetworkDevice2* device, NetworkPeer2* peer, PlayerInput& input) {
        Entity* player = device ? device->GetPlayerByIndex(peer->clientId) : nullptr;
        if (PhysicsObject* po = player ? player->GetPO() : nullptr)
            po->MultiPlayerActionNonPhysic(&input, true, true);
    };

// ---------------------------------------------------------------- inputs
namespace
{
void WriteFloats(UdpMessage& m, const float* f, int n)
{
    for (int i = 0; i < n; ++i)
        m.WriteFloat(f[i]);
}

void ReadFloats(UdpMessage& m, float* f, int n)
{
    for (int i = 0; i < n; ++i)
        f[i] = m.ReadFloat();
}

// Equality is exact, so the slightest camera turn costs 12 bytes. 0 and -0 count as equal, and the
// reader then keeps the old sign.
bool SameForward(const PlayerInput& a, const PlayerInput& b)
{
    // Compared as floats, as the coder does (a NaN always differs).
    return a.cameraForward[0] == b.cameraForward[0] && a.cameraForward[1] == b.cameraForward[1] &&
           a.cameraForward[2] == b.cameraForward[2];
}
} // namespace

// The fields carry no tags, so their order and widths are the whole format: ReadFullInput must
// take them in the same sequence, and 1 + 4 + 2 + 2 + 36 bytes must stay equal to
// kFullPlayerInputSize.
void WriteFullInput(UdpMessage& m, const PlayerInput& in)
{
    m.WriteByte(in.msec);
    m.WriteULong(in.buttons);
    m.WriteShort(in.yaw);
    m.WriteShort(in.pitch);
    WriteFloats(m, in.cameraForward, 3);
    WriteFloats(m, in.cameraRight, 3);
    WriteFloats(m, in.cameraPosition, 3);
}

void ReadFullInput(UdpMessage& m, PlayerInput& in)
{
    in.msec = m.ReadByte();
    in.buttons = m.ReadULong();
    in.yaw = m.ReadShort();
    in.pitch = m.ReadShort();
    ReadFloats(m, in.cameraForward, 3);
    ReadFloats(m, in.cameraRight, 3);
    ReadFloats(m, in.cameraPosition, 3);
}

void WriteDeltaInput(UdpMessage& m, const PlayerInput& old, const PlayerInput& in)
{
    uint8_t flags = 0;
    if (in.msec != old.msec)
        flags |= 0x01;
    // When the differing bits all lie in the low byte, one byte is enough even if higher buttons
    // are held. Old 0x0101 and new 0x0103 give x = 0x02 and flag 0x40; a change of bit 8 gives x =
    // 0x100 and sends all four bytes.
    const uint32_t x = in.buttons ^ old.buttons;
    if (x)
        flags |= x > 255 ? 0x02 : 0x40;
    // The unsigned subtraction wraps, so a turn across the 16-bit seam stays small: old 32760 and
    // new -32760 give dy = 16, which fits the signed byte. A difference of -128 takes the two-byte
    // form, as the short form covers -127 to 127.
    const int16_t dy = int16_t(uint16_t(in.yaw) - uint16_t(old.yaw));
    if (in.yaw != old.yaw)
        flags |= (dy > 127 || dy < -127) ? 0x04 : 0x10;
    const int16_t dp = int16_t(uint16_t(in.pitch) - uint16_t(old.pitch));
    if (in.pitch != old.pitch)
        flags |= (dp > 127 || dp < -127) ? 0x08 : 0x20;
    if (!SameForward(in, old))
        flags |= 0x80;
    // The flags byte must go out before the fields, and the fields in the order ReadDeltaInput
    // tests their bits.
    m.WriteByte(flags);
    if (flags & 0x01)
        m.WriteByte(in.msec);
    if (flags & 0x02)
        m.WriteULong(in.buttons);
    if (flags & 0x40)
        m.WriteByte(uint8_t(x));
    if (flags & 0x04)
        m.WriteShort(in.yaw);
    if (flags & 0x10)
        m.WriteChar(int8_t(dy));
    if (flags & 0x08)
        m.WriteShort(in.pitch);
    if (flags & 0x20)
        m.WriteChar(int8_t(dp));
    if (flags & 0x80)
        WriteFloats(m, in.cameraForward, 3);
}

void ReadDeltaInput(UdpMessage& m, const PlayerInput& old, PlayerInput& in)
{
    const uint8_t flags = m.ReadByte();
    in.msec = (flags & 0x01) ? m.ReadByte() : old.msec;
    in.buttons = old.buttons;
    if (flags & 0x02)
        in.buttons = m.ReadULong();
    // Applying the XOR to the old buttons flips just the changed low bits and keeps the upper 24
    // as they were.
    if (flags & 0x40)
        in.buttons = old.buttons ^ m.ReadByte();
    in.yaw = old.yaw;
    if (flags & 0x04)
        in.yaw = m.ReadShort();
    // The signed byte is widened to 16 bits before the addition, so -5 becomes 0xFFFB; with an old
    // yaw of 2 the sum is 0xFFFD, which is -3.
    if (flags & 0x10)
        in.yaw = int16_t(uint16_t(old.yaw) + uint16_t(int16_t(m.ReadChar())));
    in.pitch = old.pitch;
    if (flags & 0x08)
        in.pitch = m.ReadShort();
    if (flags & 0x20)
        in.pitch = int16_t(uint16_t(old.pitch) + uint16_t(int16_t(m.ReadChar())));
    if (flags & 0x80)
        ReadFloats(m, in.cameraForward, 3);
    else
        std::memcpy(in.cameraForward, old.cameraForward, sizeof in.cameraForward);
}

// ---------------------------------------------------------------- client
namespace
{
// Gives 0 while there is no engine, world or physics world.
uint32_t CurrentPhysicsFrame()
{
    World* w = GEngine ? GEngine->world : nullptr;
    return w && w->physicsWorld ? uint32_t(w->physicsWorld->GetPhysicsFrame()) : 0;
}

PawnController* ControllerOf(Entity* e)
{
    PhysicsObject* po = e ? e->GetPO() : nullptr;
    return po ? po->GetPawnController() : nullptr;
}

using Frames = std::vector<std::unique_ptr<ActionFrame>>;

// Writes the actions section from `start` (an index in the list) to the
// newest; false when it outgrew the frame.
bool WriteActions(UdpMessage& m, const Frames& frames, size_t ack, size_t start, bool full)
{
    for (size_t i = start; i < frames.size(); ++i)
    {
        // The first action is coded against the acknowledged frame, which the server is known to
        // hold, and each later one against its neighbour in the same message. A full first action
        // needs no base, so start may then lie well past ack + 1.
        if (i == start && full)
            WriteFullInput(m, frames[i]->input);
        else
            WriteDeltaInput(m, frames[i == start ? ack : i - 1]->input, frames[i]->input);
        if (m.GetPos() > kUpstreamFrameLimit)
            return false;
    }
    return true;
}

// Searches from the newest end for a frame with a snapshot. A result equal to frames.size() means
// none was found and must not be used as an index.
size_t NewestAcknowledged(const Frames& frames)
{
    for (size_t i = frames.size(); i-- > 0;)
        if (frames[i]->snapshot)
            return i;
    return frames.size();
}

// The client's reliable events go out as type-17 messages of at most 1350
// bytes, queued on the channel.
void SendReliableEvents(NetworkPeer2* peer)
{
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    int count = 0;
    // Fills in the count byte that open() left at offset 1, then seals and sends the message. With
    // no events collected it sends nothing, so the final call is harmless on an empty list.
    auto close = [&](int number) {
        if (count == 0)
            return;
        const int end = m.GetPos();
        m.Seek(1);
        m.WriteByte(uint8_t(count));
        m.Seek(end);
        m.WriteCheckToken(25);
        GUdpMessageNr = number;
        m.EndWriting();
        peer->SendMessage(true, &m);
    };
    auto open = [&] {
        m.Truncate(0);
        m.SeekToBegin();
        m.WriteByte(17);
        m.WriteByte(0);
        count = 0;
    };
    open();
    for (const NetEventEntry& e : peer->events)
    {
        if (!e.reliable || !e.record || !e.record->message)
            continue;
        const UdpMessage& bytes = *e.record->message;
        // The four bytes are type, count and the event's own length field, so the largest event
        // that can pass is 1346 bytes.
        if (bytes.GetSize() + 2 + 2 > kUpstreamFrameLimit)
            continue; // could never fit a message
        // The count travels in one byte, so a message is also closed at 255 events, however small
        // they are.
        if (m.GetPos() + 2 + bytes.GetSize() > kUpstreamFrameLimit || count == 255)
        {
            close(18);
            open();
        }
        m.WriteUShort(uint16_t(bytes.GetSize()));
        m.WriteData(bytes.GetBuffer(), bytes.GetSize());
        ++count;
    }
    close(19);
}

// The unreliable events that fit; returns how many were written.
int AppendUnreliableEvents(NetworkPeer2* peer, UdpMessage& m)
{
    int count = 0;
    for (const NetEventEntry& e : peer->events)
    {
        if (e.reliable || !e.record || !e.record->message)
            continue;
        const UdpMessage& bytes = *e.record->message;
        // Stops at the first event that does not fit instead of trying smaller ones behind it, so
        // those written are the leading unreliable events in list order.
        if (m.GetPos() + 2 + bytes.GetSize() > kUpstreamFrameLimit || count == 255)
            break;
        m.WriteUShort(uint16_t(bytes.GetSize()));
        m.WriteData(bytes.GetBuffer(), bytes.GetSize());
        ++count;
    }
    return count;
}
} // namespace

bool BuildPlayerActionFrame(NetworkPeer2* peer, const PlayerInput* input, uint32_t now, uint32_t physicsFrame,
                            UdpMessage& m)
{
    Frames& frames = peer->actionFrames;
    // The list must not be empty from here on: frames.back() supplies the previous time below, and
    // index 0 is the fallback base.
    if (frames.empty())
        peer->RestartActionFrames();
    // The new action.
    auto fresh = std::make_unique<ActionFrame>();
    ActionFrame& f = *fresh;
    f.physicsFrame = physicsFrame;
    f.number = peer->nextActionFrameNumber++;
    f.time = now;
    if (input)
        f.input = *input;
    else
    {
        const uint32_t last = frames.back()->time;
        // The signed test turns a clock that stepped back into 0, while a wrapped counter still
        // gives the right difference. The duration is one byte, so a pause of 400 ms is recorded
        // as 255.
        f.input.msec = int32_t(now - last) < 0 ? 0 : uint8_t(std::min<uint32_t>(now - last, 255));
    }
    frames.push_back(std::move(fresh));

    // The acknowledged base: the newest frame with a snapshot.
    size_t ack = NewestAcknowledged(frames);
    if (ack == frames.size())
        ack = 0;
    // Counts the actions after the base, the new one included: base 110 and new action 120 give
    // 10. The limit below keeps the value within its two-byte field.
    const uint32_t since = f.number - frames[ack]->number;
    if (since > 65000)
        return false;
    f.actionsSinceAck = uint16_t(since);

    m.WriteByte(16);
    // The flags are known only once all sections are written, so a zero holds their place and is
    // overwritten at the end.
    const int flagsAt = m.GetPos();
    m.WriteByte(0);
    m.WriteULong(f.number);
    m.WriteULong(peer->lastReliableEventSerial);
    m.WriteUShort(uint16_t(std::min<uint32_t>(peer->lastPing, 65535)));
    m.WriteUShort(uint16_t(since));
    const int countAt = m.GetPos();
    uint8_t flags = 0;
    int n = std::max(1, peer->maxPlayerActionsPassed);
    size_t start;
    // Each pass rewrites the actions from countAt with fewer of them until they fit; a single
    // action is accepted whatever its size. From 50 the limit goes to 30, 15, 8, 4, 2 and 1.
    for (;;)
    {
        start = ack + 1;
        // Keeps the newest n actions. With since = 50 and n = 20, start becomes ack + 31 and
        // actions 31 to 50 after the base go out; the first must be full because its predecessor
        // is not in the message.
        if (since > uint32_t(n))
        {
            flags |= 0x08;
            start += since - uint32_t(n);
        }
        // Every hundredth action number forces a full first action, which also carries the camera
        // right and position that deltas leave out.
        if (f.number % 100 == 0)
            flags |= 0x08;
        m.Seek(countAt);
        m.WriteByte(0);
        if (WriteActions(m, frames, ack, start, (flags & 0x08) != 0) || n <= 1)
            break;
        n = n > 30 ? n - 20 : (n + 1) / 2;
        flags |= 0x08;
    }
    const int end = m.GetPos();
    m.Seek(countAt);
    m.WriteByte(uint8_t(frames.size() - start));
    m.Seek(end);
    // Unreliable script events while they fit.
    if (!peer->events.empty() && peer->state == EStatePlaying)
    {
        const int at = m.GetPos();
        m.WriteByte(0);
        const int count = AppendUnreliableEvents(peer, m);
        if (count > 0)
        {
            m.WriteCheckToken(25);
            const int endEvents = m.GetPos();
            m.Seek(at);
            m.WriteByte(uint8_t(count));
            m.Seek(endEvents);
            flags |= 0x04;
        }
        else
            m.Seek(at);
    }
    // Filler up to the smallest frame the client was asked to send.
    if (m.GetPos() < peer->minUpstreamFrameSize - 2)
    {
        flags |= 0x20;
        // Two bytes go to the length field itself: at position 60 with a minimum of 100, p is 38
        // and the frame reaches 60 + 2 + 38 = 100. The test above ensures that p is at least 1.
        const int p = peer->minUpstreamFrameSize - m.GetPos() - 2;
        m.WriteUShort(uint16_t(p));
        m.FillWith(0, uint16_t(p));
    }
    const int total = m.GetPos();
    m.Seek(flagsAt);
    m.WriteByte(flags);
    m.Seek(total);
    GUdpMessageNr = 21;
    m.EndWriting();
    return true;
}

bool WritePlayerActionFrame(NetworkDevice2* device, NetworkPeer2* peer)
{
    if (!device || !peer)
        return false;
    Entity* player = device->GetPlayerByIndex(peer->clientId);
    PawnController* c = ControllerOf(player);
    if (!peer->events.empty())
        SendReliableEvents(peer);
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    if (!BuildPlayerActionFrame(peer, c ? &c->input : nullptr, GNetClockMs(), CurrentPhysicsFrame(), m))
    {
        // More than 65000 actions without an acknowledgement.
        peer->Disconnect();
        return false;
    }
    if (c && !peer->actionFrames.empty())
    {
        // What this client predicts its pawn to be after the action.
        peer->actionFrames.back()->predicted = TakePawnRecord(player->GetPO());
        peer->actionFrames.back()->hasPrediction = true;
    }
    if (!device->TestBandwidthControl())
    {
        // Not sent: its actions go out with the next frame.
        peer->ReleaseEvents(false);
        return false;
    }
    // The difference in the sent-bytes total charges bandwidth control with what SendMessage
    // counted, not with the size of m.
    const uint32_t before = peer->totals.bytesSent;
    const bool sent = peer->SendMessage(false, &m);
    device->UpdateBandwidthControl(peer->totals.bytesSent - before);
    ++peer->totals.framesSent;
    peer->ReleaseEvents(false);
    return sent;
}

int ReplayUnacknowledgedActions(NetworkPeer2* peer, PhysicsObject* pawn)
{
    if (!peer || !pawn || !pawn->GetPawnController())
        return 0;
    const Frames& frames = peer->actionFrames;
    const size_t ack = NewestAcknowledged(frames);
    if (ack == frames.size())
        return 0;
    int n = 0;
    for (size_t i = ack + 1; i < frames.size(); ++i, ++n)
    {
        // Works on a copy because the controller takes a non-const pointer, and the stored input
        // must stay as it was sent: later deltas are coded against it.
        PlayerInput in = frames[i]->input;
        pawn->MultiPlayerActionNonPhysic(&in, false, false);
        frames[i]->predicted = TakePawnRecord(pawn);
        frames[i]->hasPrediction = true;
    }
    return n;
}

// ---------------------------------------------------------------- server
namespace
{
// The events section of a frame: count, per event length and bytes.
bool ReadEvents(NetworkDevice2* device, NetworkPeer2* peer, UdpMessage* m)
{
    const int count = m->ReadByte();
    for (int i = 0; i < count && !m->Failed(); ++i)
    {
        const int length = m->ReadUShort();
        if (length > m->Remaining())
            return false;
        if (peer->state >= EStateSynchronizing && device)
            device->DeliverNetEvent(m->GetBuffer() + m->GetPos(), length, peer->clientId);
        // Skips the event even when the peer's state kept it from being delivered, so that the
        // next length is read from the right place.
        m->ScrapData(length);
    }
    return m->ReadCheckToken(25) && !m->Failed();
}
} // namespace

bool ReadPlayerActionFrame(NetworkDevice2* device, NetworkPeer2* peer, UdpMessage* m)
{
    if (!peer || !m)
        return false;
    const uint8_t type = m->ReadByte();
    if (type == 17)
        return ReadEvents(device, peer, m);
    if (type != 16)
    {
        m->DumpToLogfile("Unknown frame type");
        return false;
    }
    if (peer->state < EStateSynchronizing)
        return false;
    ++peer->totals.framesReceived;
    const uint8_t flags = m->ReadByte();
    const uint32_t b = m->ReadULong();
    const uint32_t s = m->ReadULong();
    const uint16_t ping = m->ReadUShort();
    const uint16_t f = m->ReadUShort();
    const uint8_t d = m->ReadByte();
    if (m->Failed())
        return false;
    // Ping and event acknowledgement are taken before the stale check, so a frame whose actions
    // are already known still updates them.
    peer->lastPing = ping;
    peer->AddPingSample(ping);
    peer->AcknowledgeEvents(s);

    Frames& h = peer->actionFrames;
    if (h.empty())
        return false;
    const uint32_t newest = h.back()->number;
    if (newest >= b)
        return false; // stale or repeated
    // A client sends at most the actions it announced, and never more than
    // it says are unacknowledged.
    if (d > peer->maxPlayerActionsPassed || d > f || uint32_t(f) > b)
        return false;
    // With b = 120, f = 10 and d = 4, the base is 110 and the message holds actions 117 to 120.
    // The check above, d <= f <= b, keeps these unsigned subtractions from wrapping.
    const uint32_t base = b - f, firstInMessage = b - d + 1;
    const uint32_t front = h.front()->number;
    const bool baseKept = base >= front && base <= newest;
    // The delta base must be known unless the first action comes in full
    // (a base older than the kept history).
    if (!baseKept && (base > newest || (d > 0 && !(flags & 0x08))))
        return false;

    // Decode every action first: a frame that does not read whole changes
    // nothing.
    std::vector<PlayerInput> inputs(d);
    PlayerInput previous;
    const uint32_t before = firstInMessage - 1;
    // Numbers in the list are consecutive, so a number minus the front's number is its index.
    if (before >= front && before <= newest)
        previous = h[before - front]->input;
    for (int k = 0; k < d; ++k)
    {
        const uint32_t i = firstInMessage + uint32_t(k);
        if (i >= front && i <= newest)
            inputs[size_t(k)] = h[i - front]->input; // keeps its six further values
        if (k == 0 && (flags & 0x08))
            ReadFullInput(*m, inputs[size_t(k)]);
        else
            ReadDeltaInput(*m, previous, inputs[size_t(k)]);
        previous = inputs[size_t(k)];
    }
    if (m->Failed())
        return false;
    if (flags & 0x04)
    {
        if (!ReadEvents(device, peer, m))
            return false;
    }
    if (flags & 0x20)
    {
        const int p = m->ReadUShort();
        if (p > m->Remaining())
            return false;
        m->ScrapData(p);
    }
    if (m->Failed())
        return false;

    // The base is now the first frame.
    if (baseKept)
        h.erase(h.begin(), h.begin() + std::ptrdiff_t(base - front));
    const uint32_t now = GNetClockMs();
    // Actions the client no longer sends get frames of their own (never
    // applied); a gap longer than the history starts the list afresh.
    if (firstInMessage > newest + 1 && firstInMessage - newest - 1 > uint32_t(kMaxActionHistory))
        h.clear();
    // Filling the gap keeps the numbers consecutive, which the index arithmetic needs: newest 115
    // and first 117 add a frame 116.
    for (uint32_t i = h.empty() ? firstInMessage : h.back()->number + 1; i < firstInMessage; ++i)
    {
        auto z = std::make_unique<ActionFrame>();
        z->number = i;
        z->time = now;
        h.push_back(std::move(z));
    }
    for (int k = 0; k < d; ++k)
    {
        const uint32_t i = firstInMessage + uint32_t(k);
        const uint32_t first = h.empty() ? i : h.front()->number;
        // Older than the kept history (a base the server no longer holds):
        // long applied.
        if (!h.empty() && i < first)
            continue;
        // Frames overlap because unacknowledged actions are sent again. If 118 was the newest and
        // 117 to 120 arrive, 117 and 118 only have their input replaced, while 119 and 120 are
        // appended and applied in order.
        if (!h.empty() && i >= first && i <= h.back()->number)
        {
            h[i - first]->input = inputs[size_t(k)]; // read again, not applied again
            continue;
        }
        auto a = std::make_unique<ActionFrame>();
        a->number = i;
        a->time = now;
        a->input = inputs[size_t(k)];
        h.push_back(std::move(a));
        if (GUpstreamApply)
            GUpstreamApply(device, peer, h.back()->input);
    }
    if (h.size() > size_t(kMaxActionHistory))
        h.erase(h.begin(), h.begin() + std::ptrdiff_t(h.size() - size_t(kMaxActionHistory)));
    // The list can still be empty here, when a long gap cleared it and the frame carried no
    // actions.
    if (!h.empty())
    {
        h.back()->time = now;
        h.back()->actionsSinceAck = f;
    }
    if (GScript.Initialized() && !h.empty())
    {
        const PlayerInput& in = h.back()->input;
        lua_State* L = GScript.GetState();
        const int top = lua_gettop(L);
        // Looks the hook up first, so that a script without it causes no call, and restores the
        // Lua stack. It runs once per accepted frame with the newest input, not once per action.
        lua_getglobal(L, "CPlayer_SetupAction");
        const bool hook = lua_isfunction(L, -1);
        lua_settop(L, top);
        // The angles are mirrored around half a turn and passed as 0 to 65535: yaw 0 becomes
        // 32768, and yaw -16384 becomes 49152.
        if (hook)
            GScript.Call("CPlayer_SetupAction", 0, "%d,%d,%d,%d", int(peer->clientId), int(in.buttons),
                         int(uint16_t(0x8000 - uint16_t(in.yaw))), int(uint16_t(0x8000 - uint16_t(in.pitch))));
    }
    return true;
}
