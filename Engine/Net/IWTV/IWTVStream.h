#pragma once

// The spectator relay's message streams: a TCP connection between relays
// and a recording file, both carrying framed messages
//     kind (1 byte) | payload length (u32 LE) | payload.
//
// The connection's handshake proves the relay password without sending it:
// the accepted side opens with a challenge (a fresh challenge text, a fresh
// key-exchange key and the salt of its password verifier), the connecting
// side answers with a signature bound to that challenge (HandshakeAuth.h),
// and a recorded answer is useless on any later connection. Wrong proofs
// are counted per address; an address that keeps failing is refused without
// being checked for a while.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Core/Text/String.h"
#include "Net/Message/UdpMessage.h"
#include "Net/Protocol/HandshakeAuth.h"
#include "Net/Transport/IpAddress.h"

enum StreamKind : uint8_t
{
    StreamSnapshot = 0,
    StreamText = 1,
    StreamControl = 2,
    StreamHello = 3,
};

// Control message types (the first payload byte of a kind-2 message).
enum ControlType : uint8_t
{
    ControlAuthRequest = 0,
    ControlAuthReply = 1,
    ControlNotice = 2,
    ControlChallenge = 3,
    ControlForwarded = 5,
};

// Codes of a notice.
enum NoticeCode : uint8_t
{
    NoticeWrongPassword = 0,
    NoticeTooManyClients = 1,
    NoticeOverflow = 2,
};

// The largest payload a message of the kind may have on a stream: larger
// ones close the connection (or end a recording's reading) before a byte of
// them is stored. Before a connection is open only control messages are
// taken.
uint32_t StreamKindLimit(uint8_t kind);
// The mode a connection announces in its handshake: a feeding source (a
// game that sends its frames to a relay node) or a relay (a node, a hosted
// game's relay, a watcher).
enum ConnectionMode : uint8_t
{
    ModeSource = 1,
    ModeRelay = 3,
};

constexpr uint32_t kControlLimit = 256;
// Text messages a connection may receive a second (burst of as many).
constexpr int kTextMessagesPerSecond = 4;
// A connection that is not open this long after it began is closed.
constexpr uint32_t kHandshakeTimeoutMs = 10000;
// The queued bytes a connection holds at most before the overflow rule: a
// few dozen full snapshots. A spectator that falls this far behind is
// dropped (its relay logs it).
constexpr size_t kSendQueueByteLimit = 1u << 20;
// What one connection reads in one tick at most: a spectator (an accepted
// connection) sends little but text; an upstream (an outgoing connection)
// sends frames. More bytes wait in the socket for the next tick; more
// messages than an accepted connection may send in a tick drop it. An
// upstream's share is four of the largest frames (64 KB): at the server's
// 45 ticks a second nearly twice what a feed of them at the highest
// capture rate (100 a second) needs, nine times what the default rate
// (20) needs, and little enough that reading and keeping them leaves the
// game its frame rate while an upstream floods the node.
constexpr uint32_t kAcceptedBytesPerTick = 96u << 10;
constexpr uint32_t kAcceptedMessagesPerTick = 64;
constexpr uint32_t kOutgoingBytesPerTick = 256u << 10;
constexpr uint32_t kOutgoingMessagesPerTick = 1024;
// What one receive call takes at most.
constexpr uint32_t kReceiveChunk = 16384;
// Received messages a connection holds at most, unread by its owner: more
// drop the connection.
constexpr size_t kReceivedMessageLimit = 2048;
constexpr size_t kReceivedByteLimit = 4u << 20;
// A recording record this long or longer is invalid.
constexpr uint32_t kFileRecordLimit = 10000001;

// Ends the framed payload of a message built for a stream.
void FinishStreamMessage(UdpMessage* m);

// A message framed for a stream (kind, length, payload), made once and
// queued by any number of connections without a copy.
using IWTVFramedBytes = std::shared_ptr<const std::vector<uint8_t>>;
IWTVFramedBytes FrameStreamMessage(uint8_t kind, const UdpMessage& m);

class IWTVStream
{
public:
    virtual ~IWTVStream() = default;
    virtual bool IsOpen() = 0;
    // The oldest complete message (the caller owns it) and its kind.
    virtual bool Read(UdpMessage*& message, uint8_t& kind) = 0;
    // Sends or stores one message; the caller keeps the message.
    virtual bool Write(uint8_t kind, UdpMessage* message) = 0;
};

// Sockets being closed gracefully: their sending side is shut, what the peer
// still sends is read and dropped until it closes its side.
// A socket is closed at its deadline whatever the peer does, and the list
// holds a bounded number: a new one beyond it closes the oldest at once.
class IWTVCloseList
{
public:
    ~IWTVCloseList();
    void Add(int socket);
    void Tick();
    size_t Count() const { return sockets.size(); }
    // The destructor waits this long at most for the peers.
    static constexpr uint32_t kFinalWaitMs = 2000;
    // A listed socket is closed this long after it was listed.
    static constexpr uint32_t kDeadlineMs = 2000;
    static constexpr size_t kMaxSockets = 256;

private:
    struct Entry
    {
        int socket;
        uint32_t since;
    };
    std::vector<Entry> sockets;
    std::vector<int> polled;
    std::vector<uint8_t> states;
};

// Counts wrong password proofs per address: the fifth within a minute gets
// the address refused, unchecked, for a minute.
class IWTVAuthGuard
{
public:
    static constexpr int kMaxFailures = 5;
    static constexpr uint32_t kWindowMs = 60000;
    bool Blocked(uint32_t host, uint32_t now);
    void Failed(uint32_t host, uint32_t now);
    void Clear() { hosts.clear(); }

private:
    struct Entry
    {
        uint32_t windowStart = 0;
        int failures = 0;
        uint32_t blockedUntil = 0;
        bool blocked = false;
    };
    std::unordered_map<uint32_t, Entry> hosts;
};

// What the accepted side of a connection checks an answer against.
struct IWTVServerAuth
{
    PasswordVerifier verifier;
    bool ready = false;
    IWTVAuthGuard guard;
    // Derives the verifier from a clear password or reads a stored one.
    bool SetPassword(const char* password);
};

class IWTVConnection : public IWTVStream
{
public:
    enum State : int32_t
    {
        Closed = 0,
        Idle = 1,
        Connecting = 2,
        Handshake = 3,
        AwaitingReply = 4,
        Open = 5,
    };

    // An outgoing connection bound to port 0 of the interface ("" = this
    // computer's first address).
    IWTVConnection(uint8_t mode, const char* interfaceAddress);
    // An accepted connection: it sends its challenge at once. The server
    // authority must outlive the connection.
    IWTVConnection(uint8_t mode, int socket, const IpAddress& reported, IWTVServerAuth* auth);
    ~IWTVConnection() override;
    IWTVConnection(const IWTVConnection&) = delete;
    IWTVConnection& operator=(const IWTVConnection&) = delete;

    // A connection over a socket already connected, in a given state (the
    // stream-format tests and fuzz targets drive any handshake state this
    // way); an accepted one in Handshake sends its challenge.
    static std::unique_ptr<IWTVConnection> OverSocket(int socket, uint8_t mode, bool accepted, int32_t state,
                                                      IWTVServerAuth* auth);

    void Connect(const IpAddress& address);
    void Tick();
    // Whether a tick would do anything, given whether the socket is
    // readable: false for an open connection with nothing to send or to
    // read, and for an accepted one waiting for its peer's first bytes
    // within its handshake time (an owner with many polls them together).
    bool NeedsTick(bool readable) const;
    bool IsOpen() override { return state == Open; }
    bool Read(UdpMessage*& message, uint8_t& kind) override;
    bool Write(uint8_t kind, UdpMessage* message) override;
    // The oldest message already received, without asking the socket again
    // (for an owner that has just ticked the connection).
    bool TakeReceived(UdpMessage*& message, uint8_t& kind);
    // Write of a message framed already (shared with other connections).
    bool WriteFramed(const IWTVFramedBytes& framed);
    void SendControl(uint8_t code, const char* text);
    void Close();

    // The password this outgoing side proves.
    void SetPassword(const char* password) { credentials.SetPassword(password); }

    size_t QueuedMessages() const { return sendQueue.size(); }
    // Whether the overflow rule has dropped queued messages of this
    // connection.
    bool Overflowed() const { return overflows > 0; }
    size_t QueuedBytes() const { return queuedBytes; }
    int Socket() const { return socket; }

    String errorText{""};
    IpAddress ownAddress;
    IpAddress peerAddress;
    int32_t state = Closed;
    uint8_t peerMode = 0;
    uint8_t ownMode = 0;
    bool accepted = false;
    bool greeted = false;
    uint32_t overflowLimit = 6000;
    uint32_t startFrame = 0;
    // Where sockets go when this connection closes (null: closed at once).
    IWTVCloseList* closeList = nullptr;
    // Accepted side: asked once the password proof is checked (the peer's
    // mode and start frame read), whether the peer may have a slot; no: a
    // spectator is refused as one too many, a source as unexpected.
    std::function<bool()> admit;
    // Whether the relay has sent this peer a frame (the first is full).
    bool served = false;
    // The name a relay among the spectators gave itself in its hello (0:
    // none given).
    uint64_t peerRelayId = 0;

private:
    struct Framed
    {
        uint8_t kind;
        IWTVFramedBytes bytes;
    };
    void QueueFramed(IWTVFramedBytes bytes);
    void Receive();
    bool ReceiveOnce();
    bool Parse(const uint8_t* bytes, int n);
    void FlushSend();
    void CheckQueue();
    void DropOnOverflow();
    void Fail(const String& text);
    void HandshakeAccepted();
    void HandshakeOutgoing();
    void AwaitReply();
    void SendChallenge();
    bool Queue(uint8_t kind, const uint8_t* payload, uint32_t n);
    void CloseSocketNow();

    int socket = -1;
    std::deque<Framed> sendQueue;
    size_t sentOfOldest = 0;
    size_t queuedBytes = 0;
    size_t queuedSnapshots = 0;
    uint32_t overflows = 0;
    uint8_t header[5] = {};
    int headerHeld = 0;
    std::unique_ptr<UdpMessage> assembling;
    uint8_t assemblingKind = 0;
    uint32_t assemblingLength = 0;
    uint32_t assemblingHeld = 0;
    std::deque<std::pair<std::unique_ptr<UdpMessage>, uint8_t>> received;
    // Received bytes not parsed yet (behind a handshake message).
    std::vector<uint8_t> backlog;
    uint32_t startedAt = 0;
    // What this tick has read so far.
    uint32_t bytesThisTick = 0;
    uint32_t messagesThisTick = 0;
    size_t receivedBytes = 0;
    double textTokens = kTextMessagesPerSecond;
    uint32_t textClock = 0;
    // Accepted side: the challenge of this connection.
    IWTVServerAuth* auth = nullptr;
    String challenge{""};
    ExchangeKeyPair exchange;
    // Outgoing side.
    ClientCredentials credentials;
};

// A recording file: framed records with no file header.
class IWTVFileStream : public IWTVStream
{
public:
    IWTVFileStream(const char* fileName, bool read);
    ~IWTVFileStream() override;
    IWTVFileStream(const IWTVFileStream&) = delete;
    IWTVFileStream& operator=(const IWTVFileStream&) = delete;
    bool IsOpen() override { return true; }
    bool Good() const { return file != nullptr; }
    bool Read(UdpMessage*& message, uint8_t& kind) override;
    bool Write(uint8_t kind, UdpMessage* message) override;

private:
    class GFile* file = nullptr;
    bool reading = false;
};
