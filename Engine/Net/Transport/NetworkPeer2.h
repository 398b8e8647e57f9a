#pragma once

// NetworkPeer2: one remote end of the game protocol, with its channel.
//
// Packet format (every datagram between two peers; the header words are
// most significant byte first):
//   0  4  sequence word: bit 31 = carries the reliable block, bits 0-30 the
//         packet's sequence number
//   4  4  acknowledgement word: bit 31 = the sender's receive bit, bits
//         0-30 the highest sequence number it received
//   8  n  the reliable block: queued reliable messages, whole, in order
//   .  m  the unreliable payload
//   end 8 the connection's tag (SipHash-2-4 of everything before it under
//         the sender's direction key, HandshakeAuth.h: a packet is valid
//         only in the direction it was sent)
// A datagram never exceeds 1400 bytes. Reliable messages are delivered
// once and in order by stop-and-wait with an alternating bit: the receiver
// toggles its bit once per packet that carries the block; stale packets
// (sequence not above the highest received) are dropped before any toggle;
// the sender repeats the block only after the peer acknowledged a later
// packet without the matching bit.

#include <cstdint>
#include <memory>
#include <vector>

#include "Net/Message/UdpMessage.h"
#include "Net/Protocol/BodyProperties.h"
#include "Net/Protocol/HandshakeAuth.h"
#include "Net/Protocol/StringHashSystem2.h"
#include "Net/Transport/IpAddress.h"

class NetworkDevice2;
struct ActionFrame;
struct DispatchRecord;

// One script event a peer still has to carry (the record is shared and
// counted).
struct NetEventEntry
{
    DispatchRecord* record = nullptr;
    bool reliable = false;
    int32_t serial = -1;
};

enum PeerState : int32_t
{
    EStateDisconnected = 0,
    EStateConnecting = 1,
    EStateConnected = 2,
    EStateSynchronizing = 3,
    EStatePlaying = 4,
};

// The smallest packet: the header and the tag.
constexpr int kPeerHeaderSize = 8;
constexpr int kPeerOverhead = kPeerHeaderSize + kSessionTagSize;
// The most content one packet carries: a reliable message, or an
// unreliable payload, larger than this can never be sent.
constexpr int kMaxPacketContent = MAX_UDP_PACKET_SIZE - kPeerOverhead;

struct StatsInterval
{
    uint32_t start = 0, bytesSent = 0, bytesReceived = 0, packetsSent = 0, packetsReceived = 0, framesSent = 0,
             framesReceived = 0, reliableDeliveries = 0, packetsExpected = 0, packetsLost = 0;
};

class NetworkPeer2
{
public:
    NetworkPeer2(NetworkDevice2* device, const IpAddress& address, const ConnectionKeys& keys);
    ~NetworkPeer2();
    NetworkPeer2(const NetworkPeer2&) = delete;
    NetworkPeer2& operator=(const NetworkPeer2&) = delete;

    // Reliable: queued (a copy of the message's size bytes); unreliable:
    // sent at once as the payload of a packet. A message that failed while
    // it was written, or that is larger than kMaxPacketContent, is refused
    // (false, logged) and nothing is queued or sent.
    bool SendMessage(bool reliable, UdpMessage* message);
    bool SendPacket(UdpMessage* payload);
    // Checks the tag and the header of a received datagram; true when the
    // content after the header should be dispatched. On true, message is
    // left at the content, its size cut before the tag.
    bool ReceivePacketHeader(UdpMessage* message);
    void DispatchContent(UdpMessage* message);
    void Service();
    void Disconnect();
    void ClearReliableQueue();
    void ResetForNewMap();
    bool MayReliableGoOut() const;

    // The tag of a connectionless notice this end sends, and the check of
    // one the other end sent.
    void NoticeTag(uint8_t command, uint32_t number, uint8_t tag[kSessionTagSize]) const;
    bool NoticeValid(uint8_t command, uint32_t number, const uint8_t* tag) const;

    void RebuildStatsRing(int n);
    void StatsPeriod(uint32_t now);
    void AddPingSample(uint32_t ms);
    uint32_t PingAverage(int k) const;

    uint32_t lastFrameLatency = 0;
    int32_t localPlayerSynchroEveryNFrames = 0;
    int32_t maxPlayerActionsPassed = 1;
    int32_t minUpstreamFrameSize = 0;
    NetworkDevice2* device;
    int32_t state = EStateDisconnected;
    bool spectator = false;
    uint8_t clientId = 255;
    uint32_t lastDownstreamFrameTime = 0;
    int32_t serverFramerate = 25;
    uint32_t lastPing = 255;
    std::vector<uint32_t> pingArrival, pingSorted;
    StringHashSystem2 strings;
    uint32_t lastSendTick = 0;
    uint32_t lastReceiveTick = 0;
    uint32_t timeOut = 60000;
    IpAddress address;
    bool disconnected = false;
    std::vector<std::unique_ptr<UdpMessage>> reliableQueue;
    uint32_t outSequence = 1;
    uint32_t inSequence = 0;
    uint32_t peerAck = 0;
    uint32_t reliableCarrierSequence = 0;
    uint8_t sendBit = 1;
    uint8_t receiveBit = 0;
    uint8_t peerEchoBit = 0;
    uint32_t reliableBaseSequence = 0;
    uint32_t connectTime = 0;
    StatsInterval totals;
    std::vector<StatsInterval> ring;
    int ringIndex = 0;
    StatsInterval sums;
    uint32_t oldestTick = 0;
    uint16_t sectionSizes[8] = {};
    // The highest sequence number a connectionless notice of the other side
    // carried.
    uint32_t noticeSequence = 0;

    // Entity frames: the actions (oldest first, the first the delta base),
    // the script events still to carry, their serials, the catch-up step
    // count of the frame being read.
    std::vector<std::unique_ptr<ActionFrame>> actionFrames;
    uint32_t nextActionFrameNumber = 1;
    std::vector<NetEventEntry> events;
    int32_t nextEventSerial = 1;
    uint32_t lastReliableEventSerial = 0;
    uint32_t physicsFrameOffset = 0;
    // The body property dictionary: the entries held and the thresholds of
    // what the other side is known to hold.
    std::vector<BodyPropertyEntry> bodyDictionary;
    uint16_t DictionaryEntries() const { return uint16_t(bodyDictionary.size()); }
    uint16_t dictionarySentThreshold = 0;
    uint16_t dictionaryReceivedThreshold = 0;
    // Frees the action list, or restarts it with action 0 (no actions, an
    // empty snapshot).
    void FreeActionFrames();
    void RestartActionFrames();
    // Removes the unreliable entries (or all) and releases their records.
    void ReleaseEvents(bool unreliableOnly);
    // The client saw every reliable event up to that serial (its upstream
    // frames say so): those entries are released.
    void AcknowledgeEvents(uint32_t serial);

private:
    void Count(int bytes, bool sent);
    ConnectionKeys keys;
};
