/*
 * Keeps one connection to a remote end: it frames and tags outgoing datagrams, checks incoming
 * ones, and resends reliable messages until they are confirmed. SendMessage queues reliable
 * messages and SendPacket joins the waiting ones to the payload, while ReceivePacketHeader reads
 * the sequence, acknowledgement and echo bit by which MayReliableGoOut decides when a block may
 * leave. ReceivePacketHeader has to come before DispatchContent, as it trims the tag and moves the
 * read position to the content. Service has to run regularly for keep-alives, resends and the
 * timeout.
 */
#include "Net/Transport/NetworkPeer2.h"

#include <algorithm>

#include "Core/System/LogBuffer.h"
#include "Net/NetworkDevice2.h"
#include "Net/Protocol/EntityFrames.h"
#include "Net/Protocol/GameHooks.h"
#include "Script/CfgValues.h"
#include "Script/Script.h"
#include "Core/System/Refusals.h"

namespace
{
uint32_t ReadBe32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }

void PutBe32(uint8_t* b, uint32_t v)
{
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}

} // namespace

NetworkPeer2::NetworkPeer2(NetworkDevice2* d, const IpAddress& a, const ConnectionKeys& k)
    : device(d), address(a), keys(k)
{
    const uint32_t now = GNetClockMs();
    lastReceiveTick = connectTime = now;
    lastSendTick = now - 150;
    RebuildStatsRing(d ? d->statsNumberToAverage : 1);
    serverFramerate = CfgInt("NetcodeServerFramerate", 25);
    if (serverFramerate <= 0)
        serverFramerate = 25;
    localPlayerSynchroEveryNFrames = CfgInt("NetcodeLocalPlayerSynchroEveryNFrames", 0);
    maxPlayerActionsPassed = std::clamp(CfgInt("NetcodeMaxPlayerActionsPassed", 1), 1, 50);
    minUpstreamFrameSize = std::clamp(CfgInt("NetcodeMinUpstreamFrameSize", 0), 0, 1300);
}

NetworkPeer2::~NetworkPeer2()
{
    if (device && device->IsServer() && clientId != 255)
    {
        device->clientIds.Release(clientId);
        CallGameMethodInt("AfterClientDisconnected", int(clientId));
    }
    state = EStateDisconnected;
    lastDownstreamFrameTime = 0;
    Disconnect();
    // Returns this peer's share of each record count, so the device's ClearDispatchedMessages can
    // free the records; the records have to exist still at this point.
    ReleaseEvents(false);
    FreeActionFrames();
}

// At least one slot is kept, because Count and ReceivePacketHeader index the ring unchecked and
// StatsPeriod takes a remainder by its size.
void NetworkPeer2::RebuildStatsRing(int n)
{
    ring.assign(size_t(std::clamp(n, 1, 1023)), StatsInterval{});
    for (auto& e : ring)
        e.start = GNetClockMs();
    ringIndex = 0;
}

void NetworkPeer2::Count(int bytes, bool sent)
{
    StatsInterval& cur = ring[size_t(ringIndex)];
    if (sent)
    {
        ++totals.packetsSent;
        totals.bytesSent += uint32_t(bytes);
        ++cur.packetsSent;
        cur.bytesSent += uint32_t(bytes);
    }
    else
    {
        ++totals.packetsReceived;
        totals.bytesReceived += uint32_t(bytes);
        ++cur.packetsReceived;
        cur.bytesReceived += uint32_t(bytes);
    }
}

// Sums the whole ring, including the period just ended, then steps to the oldest slot and wipes
// it. With 3 slots the index runs 0, 1, 2, 0, so the sums cover the last 3 periods.
void NetworkPeer2::StatsPeriod(uint32_t now)
{
    if (ring.empty())
        return;
    StatsInterval s{};
    uint32_t oldest = ring[0].start;
    for (const auto& e : ring)
    {
        s.bytesSent += e.bytesSent;
        s.bytesReceived += e.bytesReceived;
        s.packetsSent += e.packetsSent;
        s.packetsReceived += e.packetsReceived;
        s.framesSent += e.framesSent;
        s.framesReceived += e.framesReceived;
        s.packetsExpected += e.packetsExpected;
        s.packetsLost += e.packetsLost;
        oldest = std::min(oldest, e.start);
    }
    sums = s;
    oldestTick = oldest;
    ringIndex = (ringIndex + 1) % int(ring.size());
    ring[size_t(ringIndex)] = StatsInterval{};
    ring[size_t(ringIndex)].start = now;
}

// Keeps the last 10 samples twice, by arrival to know which one leaves and by size for
// PingAverage. Both lists hold the same values, so the find succeeds, and among equal samples it
// does not matter which one goes.
void NetworkPeer2::AddPingSample(uint32_t ms)
{
    if (pingArrival.size() >= 10)
    {
        const uint32_t old = pingArrival.front();
        pingArrival.erase(pingArrival.begin());
        pingSorted.erase(std::find(pingSorted.begin(), pingSorted.end(), old));
    }
    pingArrival.push_back(ms);
    pingSorted.insert(std::upper_bound(pingSorted.begin(), pingSorted.end(), ms), ms);
    lastPing = ms;
}

// Averages the k middle samples and leaves out the extremes: with 10 samples and k = 4 the start
// is (10 - 4) / 2 = 3, so sorted places 3 to 6 count. k has to be at least 1, and no samples give
// 0.
uint32_t NetworkPeer2::PingAverage(int k) const
{
    const int count = int(pingSorted.size());
    if (count == 0)
        return 0;
    const int n = std::min(count, k);
    const int start = (count - n) / 2;
    uint64_t sum = 0;
    for (int i = start; i < start + n; ++i)
        sum += pingSorted[size_t(i)];
    return uint32_t(sum / uint64_t(n));
}

// A reliable message is copied and queued, so the caller keeps its own, and true does not yet mean
// sent; it leaves with a later SendPacket. An unreliable one goes out at once.
bool NetworkPeer2::SendMessage(bool reliable, UdpMessage* message)
{
    if (!message)
        return false;
    if (message->Failed() || message->GetSize() > kMaxPacketContent)
    {
        ReportNetworkRefusal("ERROR: a %s message of %d bytes was refused: a packet carries at most %d",
                             reliable ? "reliable" : "unreliable", message->GetSize(), kMaxPacketContent);
        return false;
    }
    if (reliable)
    {
        auto copy = std::make_unique<UdpMessage>(message->GetSize() > 0 ? message->GetSize() : 1);
        copy->WriteData(message->GetBuffer(), message->GetSize());
        copy->EndWriting(true);
        reliableQueue.push_back(std::move(copy));
        return true;
    }
    return SendPacket(message);
}

bool NetworkPeer2::MayReliableGoOut() const
{
    if (reliableQueue.empty())
        return false;
    // After ClearReliableQueue dropped a block in flight, no new block leaves until the peer's
    // acknowledgement reaches that packet. Before that, a late echo for the dropped block could be
    // taken as proof for a new one.
    if (peerAck < reliableBaseSequence)
        return false;
    if (!reliableQueue.front()->userFlag)
        return true;
    // A flagged front means the block is in flight. It is resent once a packet after its carrier
    // is acknowledged without the matching echo: with the carrier at 10, an acknowledgement of 11
    // and the old bit show that 10 was lost.
    return peerAck > reliableCarrierSequence && peerEchoBit != sendBit;
}

bool NetworkPeer2::SendPacket(UdpMessage* payload)
{
    // Room for the content: the datagram limit less the header and the tag.
    constexpr int kRoom = kMaxPacketContent;
    // A payload that cannot fit is not sent (the reliable block still goes
    // out) and the caller learns so.
    bool ok = true;
    if (payload && payload->GetSize() > kRoom)
    {
        payload = nullptr;
        ok = false;
    }
    bool payloadSent = payload == nullptr;
    do
    {
        const bool block = MayReliableGoOut();
        // (The datagram is put together on the stack: a packet allocates
        // nothing.)
        char storage[MAX_UDP_PACKET_SIZE];
        UdpMessage packet(storage, MAX_UDP_PACKET_SIZE);
        packet.Truncate(0);
        uint8_t header[8];
        // The top bit of the first word says that a reliable block rides along, and that of the
        // second echoes receiveBit, which flips with each block received. The low 31 bits carry
        // the sequence and the acknowledgement.
        PutBe32(header, (outSequence & 0x7FFFFFFF) | (block ? 0x80000000u : 0));
        PutBe32(header + 4, (inSequence & 0x7FFFFFFF) | (receiveBit ? 0x80000000u : 0));
        packet.WriteData(reinterpret_cast<char*>(header), 8);
        int used = 0;
        bool appended = false;
        if (block)
        {
            for (auto& m : reliableQueue)
                m->userFlag = 0;
            for (auto& m : reliableQueue)
            {
                if (used + m->GetSize() > kRoom)
                    break;
                packet.WriteData(m->GetBuffer(), m->GetSize());
                used += m->GetSize();
                m->userFlag = 1;
                appended = true;
            }
            reliableCarrierSequence = outSequence;
        }
        ++outSequence;
        if (!payloadSent && (!appended || used + payload->GetSize() <= kRoom))
        {
            packet.WriteData(payload->GetBuffer(), payload->GetSize());
            payloadSent = true;
        }
        uint8_t tag[kSessionTagSize];
        SessionTag(keys.send, packet.GetBuffer(), packet.GetPos(), tag);
        packet.WriteData(reinterpret_cast<char*>(tag), kSessionTagSize);
        GUdpMessageNr = 1;
        packet.EndWriting(false);
        Count(packet.GetSize(), true);
        if (!device || !device->LowLayer_Write(address, &packet))
        {
            ok = false;
            break;
        }
    } while (!payloadSent);
    lastSendTick = GNetClockMs();
    return ok;
}

bool NetworkPeer2::ReceivePacketHeader(UdpMessage* message)
{
    const int n = message->GetSize();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(message->GetBuffer());
    // A packet without a valid tag is not from this connection: it changes
    // nothing, not even the time of the last packet.
    if (n < kPeerOverhead || !SessionTagValid(keys.receive, bytes, n - kSessionTagSize, bytes + n - kSessionTagSize))
        return false;
    Count(n, false);
    lastReceiveTick = GNetClockMs();
    const uint32_t seqWord = ReadBe32(bytes);
    const uint32_t ackWord = ReadBe32(bytes + 4);
    const uint32_t s = seqWord & 0x7FFFFFFF;
    // Repeated or late packets stop here, before the bits are touched; otherwise a repeated block
    // would flip receiveBit twice and be dispatched twice.
    if (s <= inSequence)
        return false;
    peerAck = std::max(peerAck, ackWord & 0x7FFFFFFF);
    StatsInterval& cur = ring[size_t(ringIndex)];
    // If 7 was the last sequence and 10 arrives, 3 packets were expected and 2 of them count as
    // lost.
    totals.packetsLost += s - inSequence - 1;
    cur.packetsLost += s - inSequence - 1;
    totals.packetsExpected += s - inSequence;
    cur.packetsExpected += s - inSequence;
    const uint8_t echo = (ackWord >> 31) & 1;
    // The echo reached the expected value, so the block in flight has arrived: its messages go,
    // and the flip sets the value that will confirm the next block.
    if (echo == sendBit)
    {
        while (!reliableQueue.empty() && reliableQueue.front()->userFlag)
            reliableQueue.erase(reliableQueue.begin());
        sendBit ^= 1;
        ++totals.reliableDeliveries;
        ++cur.reliableDeliveries;
    }
    inSequence = s;
    peerEchoBit = echo;
    if (seqWord & 0x80000000u)
        receiveBit ^= 1;
    message->SetSize(n - kSessionTagSize);
    message->Seek(kPeerHeaderSize);
    return message->GetSize() > kPeerHeaderSize;
}

void NetworkPeer2::DispatchContent(UdpMessage* message)
{
    while (!message->ReadFinished() && !message->Failed())
    {
        if (!device || !device->DispatchMessage(this, message))
            break;
    }
    // A reader that ran past the end or found a value it refuses: the rest
    // of the datagram is dropped.
    if (message->Failed())
        ReportNetworkRefusal("WARNING: a damaged datagram from %s was refused", address.ToString().AsChar());
}

void NetworkPeer2::Service()
{
    if (disconnected)
        return;
    sectionSizes[7] = 0;
    const uint32_t now = GNetClockMs();
    // A bare packet after more than 300 ms of silence keeps the peer's timeout from running out
    // and carries the current acknowledgement.
    if (MayReliableGoOut() || uint32_t(now - lastSendTick) > 300)
        SendPacket(nullptr);
    if (disconnected)
        return;
    if (uint32_t(now - lastReceiveTick) > timeOut)
    {
        Disconnect();
        if (device && !device->IsServer())
            device->Report(1, "DisconnectedOnTimeout", String::Sprintf("%u", unsigned(timeOut)));
    }
}

// Builds the same six bytes as NoticeValid, with the number in little-endian order, under the
// sending key; the two layouts have to change together.
void NetworkPeer2::NoticeTag(uint8_t command, uint32_t number, uint8_t tag[kSessionTagSize]) const
{
    uint8_t bytes[6] = {'N', command, uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                        uint8_t(number >> 24)};
    SessionTag(keys.send, bytes, 6, tag);
}

bool NetworkPeer2::NoticeValid(uint8_t command, uint32_t number, const uint8_t* tag) const
{
    uint8_t bytes[6] = {'N', command, uint8_t(number), uint8_t(number >> 8), uint8_t(number >> 16),
                        uint8_t(number >> 24)};
    return SessionTagValid(keys.receive, bytes, 6, tag);
}

void NetworkPeer2::Disconnect()
{
    if (disconnected)
        return;
    if (device)
    {
        // Three notices go out, as none is resent if lost. Each takes a fresh number and therefore
        // its own tag.
        for (int i = 0; i < 3; ++i)
        {
            UdpMessage m(32);
            m.WriteByte(NetCmdDisconnect);
            const uint32_t number = outSequence++;
            m.WriteULong(number);
            uint8_t tag[kSessionTagSize];
            NoticeTag(NetCmdDisconnect, number, tag);
            m.WriteData(reinterpret_cast<char*>(tag), kSessionTagSize);
            m.EndWriting(true);
            device->LowLayer_SendMaintenanceMessage(address, &m);
        }
    }
    disconnected = true;
    state = EStateDisconnected;
}

void NetworkPeer2::ClearReliableQueue()
{
    // A flagged front means its packet may still arrive and flip the peer's bit, so
    // MayReliableGoOut has to wait for that sequence.
    if (!reliableQueue.empty() && reliableQueue.front()->userFlag)
        reliableBaseSequence = reliableCarrierSequence;
    reliableQueue.clear();
}

void NetworkPeer2::ResetForNewMap()
{
    ClearReliableQueue();
    if (device && device->IsServer())
        strings.Clear();
    // Both ends number body properties afresh for the new map.
    bodyDictionary.clear();
    dictionarySentThreshold = 0;
    dictionaryReceivedThreshold = 0;
    state = EStateConnecting;
}

void NetworkPeer2::FreeActionFrames() { actionFrames.clear(); }

void NetworkPeer2::RestartActionFrames()
{
    actionFrames.clear();
    auto first = std::make_unique<ActionFrame>();
    first->time = GNetClockMs();
    first->snapshot = std::make_unique<FrameSnapshot>();
    actionFrames.push_back(std::move(first));
    nextActionFrameNumber = 1;
}

void NetworkPeer2::ReleaseEvents(bool unreliableOnly)
{
    size_t kept = 0;
    for (size_t i = 0; i < events.size(); ++i)
    {
        if (unreliableOnly && events[i].reliable)
        {
            // Kept entries move to the front in their order, while the dropped ones give back
            // their hold on the shared record.
            events[kept++] = events[i];
            continue;
        }
        if (events[i].record && events[i].record->refCount > 0)
            --events[i].record->refCount;
    }
    events.resize(kept);
}

void NetworkPeer2::AcknowledgeEvents(uint32_t serial)
{
    size_t kept = 0;
    for (size_t i = 0; i < events.size(); ++i)
    {
        const NetEventEntry& e = events[i];
        // The acknowledgement is cumulative: with entries 4, 5, an unreliable one and 6, serial 5
        // removes 4 and 5. Unreliable entries carry -1 and are sorted out by the flag, as the
        // unsigned cast would turn that into a huge number.
        if (e.reliable && uint32_t(e.serial) <= serial)
        {
            // The scripts hear of it once the datagrams are read (the
            // device's DeliverAcknowledgements).
            if (e.record && e.record->scriptId >= 0 && device)
                device->acknowledgedScriptIds.push_back(e.record->scriptId);
            if (e.record && e.record->refCount > 0)
                --e.record->refCount;
            continue;
        }
        events[kept++] = e;
    }
    events.resize(kept);
}
