#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Text/String.h"
#include "Net/Transport/IpAddress.h"

class IWTVCloseList;
class IWTVConnection;
class IWTVDirectoryResponder;
class IWTVFileStream;
class IWTVFrame;
class IWTVProxySocket;
struct IWTVServerAuth;
struct DirectoryCandidate;
class UdpMessage;

// A node must answer its upstream's challenge, which a verifier cannot: the
// upstream's password is kept in config.ini only sealed ("sealed:" and the
// hex of its encryption under the user's own key, Platform/Settings), never
// in the clear. Seal gives that text ("" when no key can be had); Unseal
// the password back (false for a text that is not sealed or that this
// user's key did not seal).
String SealRelaySecret(const char* clear);
bool UnsealRelaySecret(const char* sealed, String& clear);
bool IsSealedRelaySecret(const char* text);

// The spectator relay.
//
// Role 0, a hosted game (dedicated or listen server with Cfg.IWTV): captures
// its world while someone watches or a recording runs, and serves each frame
// to its spectators once its time plus the delay has passed: TCP on the
// listening port (3459) of the interface, and a directory of its own on UDP
// (3461) that lists only itself.
//
// Role 1, the watcher: never listens. Join asks the directory at an address
// for relays, pings them, connects to the first that answers and reads its
// frames; each frame is shown in the local world (its map loaded, its
// entities made, placed and removed by id). While it relays it keeps its
// directory socket: it answers pings and reports to the directory its
// status (on connecting; no free slots, since it serves no one), that its
// upstream is gone (GONE with its own end of the connection) and that it
// leaves (LEAVING, on a new join or when destroyed). It is known upstream by
// its end of the connection: the port of that end stands where a serving
// relay names its listening port. A hosted game reports nothing: it is its
// own directory.
//
// Role 2, a feeding source (a local or listen game with Cfg.IWTV and
// Cfg.IWTVUpstream): captures its world and sends each frame, its delay
// after capture, to one relay node. In SourceListening it joins that node
// through its directory as a watcher does (announcing itself a source and
// proving the node's password); once connected it sends the hello and
// feeds (SourceFeeding) until the connection drops, then joins again. A
// node takes a source's connection as its upstream only from the host its
// own Cfg.IWTVUpstream names, and serves its frames by its broadcast clock.
class IWTVRelay
{
public:
    enum : int32_t
    {
        RoleHostedGame = 0,
        RoleWatcher = 1,
        RoleSource = 2,
    };
    enum RelayState : int32_t
    {
        SourceListening = 0,
        SourceFeeding = 1,
        Joining = 2,
        Relaying = 3,
    };

    IWTVRelay(int role, int frameRate, int delay);
    virtual ~IWTVRelay();
    IWTVRelay(const IWTVRelay&) = delete;
    IWTVRelay& operator=(const IWTVRelay&) = delete;

    // Replaces the password with a copy of the argument (a clear password or
    // its stored verifier).
    void SetPassword(String password);
    // Per-frame work of the relay.
    virtual void Tick();

    // The watcher's join: address "host[:port]" (port 3461 when none), the
    // password to prove, the interface to bind to. False when the address
    // does not resolve (the join then does nothing).
    bool Join(const char* address, const char* password, const char* interfaceAddress);
    // Records to the file (hello, a full snapshot of the first frame held,
    // then every frame); false when the file cannot be made.
    bool StartRecording(const char* fileName);
    void StopRecording();
    void SetRecording(bool on);
    bool Recording() const { return recording != nullptr; }
    // "address:directory port" of a serving relay, "" otherwise.
    String GetUpstreamText() const;
    // Makes a hosted game's relay a node of the upstream ("host[:port]", the
    // port 3461 when none) whose password it proves, or names the node a
    // source feeds; false when the address does not resolve. Before the
    // first tick.
    bool SetUpstream(const char* address, const char* password);
    bool IsNode() const { return node; }
    const String& UpstreamPassword() const { return upstreamPassword; }
    // The broadcast clock of a node (0 before it starts) and whether it
    // waits for its buffer.
    uint32_t BroadcastClock() const { return broadcastClock; }
    bool WaitingForBuffer() const { return waitingForBuffer; }
    size_t PendingCount() const { return pendingLive; }
    // The relay's own clock: a hosted game's relay time, a node's broadcast
    // clock, a watcher's time of the frame it showed last (the relay time
    // at which the server captured it); and the time and number of the
    // newest frame served (a watcher: shown).
    uint32_t ClockTime() const;
    uint32_t servedTime = 0;
    uint32_t servedNumber = 0;
    // For the stream tests and fuzz targets: a connection made elsewhere
    // becomes a node's upstream (relaying when it is open, else in the
    // join's connect step) or one of its spectators.
    void AdoptUpstream(std::unique_ptr<IWTVConnection> c);
    void AdoptClient(std::unique_ptr<IWTVConnection> c);

    int32_t Role;
    int32_t FrameRate;
    int32_t Delay;
    String Password;

    // ---------------------------------------------------------------- state
    int32_t state;
    int32_t joinStep = 0;
    uint16_t listeningPort = 3459;
    uint16_t directoryPort = 3461;
    String interfaceAddress{""};
    int clientLimit = 1;
    // The last error of the relay or of a connection of the watcher.
    String lastError{""};
    size_t ClientCount() const { return clients.size(); }
    // A node holds at most this many frames from its upstream, of at most
    // these bytes (IWTVFrame::Footprint): an upstream that sends faster
    // than the node serves is dropped. The count is a hundred frames a
    // second over the delay, the retention margin and ten seconds more.
    size_t frameLimit = 0;
    size_t frameByteLimit = size_t(256) << 20;
    size_t FrameBytes() const { return frameBytes; }
    size_t FrameCount() const { return frames.size(); }
    const IWTVFrame* LastFrame() const { return frames.empty() ? nullptr : frames.back().get(); }
    const IWTVFrame* FirstFrame() const { return frames.empty() ? nullptr : frames.front().get(); }
    uint32_t RelayTime() const { return relayTime; }
    uint16_t ServingPort() const { return boundPort; }
    uint16_t DirectoryServingPort() const;
    // Frames shown by the watcher.
    uint32_t framesShown = 0;
    IWTVConnection* Upstream() const { return upstream.get(); }
    // Whether a node waits before joining its upstream again (it dropped
    // one for its bound), and for how long it chose to.
    bool WaitsToRejoin() const { return boundRejoinWaiting; }
    uint32_t RejoinWaitMs() const { return boundRejoinMs; }

protected:
    // The world's frame (tests give their own).
    virtual void CaptureInto(IWTVFrame& frame);
    // The map the world shows (Game_DemoGetMapName).
    virtual String CurrentMapName();
    // The watcher shows a frame it read.
    virtual void ShowFrame(const IWTVFrame& frame);
    // The current time in ms.
    virtual uint32_t Now();

private:
    void TickServer(uint32_t elapsed);
    void TickWatcher(uint32_t elapsed);
    void TickPending();
    // Closes the oldest connection still proving the password of the
    // address that has the most of them.
    void GiveUpOldestPending();
    // Takes a connection that leaves the waiting ones off their counts.
    void ForgetPending(const IWTVConnection& c);
    void TickSource(uint32_t elapsed);
    void FeedUpstream();
    // Whether a node takes this source's connection as its upstream.
    bool TakesFeedFrom(const IWTVConnection& c) const;
    void AdoptFeed(std::unique_ptr<IWTVConnection> c);
    // A new upstream: the frames go, spectators start again from a full
    // snapshot, the clock from the new frames.
    void ResetForNewUpstream();
    void AdvanceBroadcastClock(uint32_t elapsed);
    void ForwardDownstream(uint8_t kind, UdpMessage* m);
    void StartServing();
    bool Listen();
    void Accept();
    void TickClients();
    void CaptureFrame(uint32_t elapsed);
    void ServeClients();
    void TrimFrames();
    void ClearFrames();
    // The frame list and the bytes its frames hold.
    void PushFrame(std::unique_ptr<IWTVFrame> f);
    void PopFrontFrame();
    void ClearFrameList();
    // Ends the upstream connection for a reason, told once on standard
    // error and, on a node, to its spectators. forBound: it sent frames
    // faster than they are served, and the node waits before it joins again.
    void DropUpstream(const String& reason, bool forBound = false);
    // The join's current step, and one datagram of the directory socket
    // read (pings answered, the rest dropped).
    void RunJoinStep();
    void AnswerDirectory();
    void JoinStepQuery();
    void JoinStepAwaitList();
    void JoinStepProbe();
    void JoinStepConnect();
    bool ReceiveDirectory(struct DirectoryDatagram& d, IpAddress& from, bool& got);
    void ConnectUpstream();
    void ReadUpstream();
    void ReportError(const String& text);
    // LEAVING to the directory, while relaying.
    void ReportLeaving();
    // withChain: the chain of relays this one is fed through (between
    // relays; a recording's hello has only the versions).
    void WriteHello(class IWTVStream* stream, bool withChain);
    std::string ChainText() const;
    static std::vector<uint64_t> ReadHelloChain(UdpMessage& m);
    // Sends the hello again to whoever has had one once the chain changed.
    void GreetAgainOnChainChange();
    uint64_t UpstreamRelayId() const { return upstream && !upstreamChain.empty() ? upstreamChain.front() : 0; }

    uint32_t lastTick = 0;
    bool ticked = false;
    uint32_t startTime = 0;
    uint32_t relayTime = 0;
    uint32_t accumulated = 0;
    uint16_t rate = 20;
    uint32_t delayMs = 30000;
    bool fullNext = true;
    bool captureOn = false;
    bool serving = false;
    uint32_t nextFrameNumber = 0;
    // A source: the number of the next frame its upstream is to get (none
    // sent yet while unsent).
    uint32_t nextToSend = 0;
    bool sentAny = false;
    // A source whose join gave up tries again at this time.
    bool rejoinArmed = false;
    uint32_t rejoinAt = 0;
    // A node that dropped its upstream for its bound joins again at this
    // time; the wait it chose; when its last upstream began to feed it.
    bool boundRejoinWaiting = false;
    uint32_t boundRejoinAt = 0;
    uint32_t boundRejoinMs = 0;
    uint32_t upstreamSince = 0;
    String lastMapWritten{""};
    std::deque<std::unique_ptr<IWTVFrame>> frames;
    size_t frameBytes = 0;
    // This relay's own random name in hellos, the chain its upstream's
    // hello named (the upstream first), and the chain last sent.
    static constexpr size_t kMaxChain = 64;
    uint64_t relayId = 0;
    std::vector<uint64_t> upstreamChain;
    std::string chainSent;
    std::vector<std::unique_ptr<IWTVConnection>> clients;
    // Accepted connections that have not proven the password yet: they hold
    // no slot.
    struct PendingConnection
    {
        std::unique_ptr<IWTVConnection> c;
        // Closed to make room; removed on the next pass.
        bool givenUp = false;
    };
    std::vector<PendingConnection> pending;
    // How many wait from each address, and in all (not counting those
    // given up).
    std::unordered_map<uint32_t, size_t> pendingPerHost;
    size_t pendingLive = 0;
    std::vector<int> pendingSockets;
    std::vector<int> clientSockets;
    std::vector<uint8_t> clientStates;
    std::vector<uint8_t> pendingStates;
    // A relay node: its upstream's password, its broadcast clock.
    bool node = false;
    String upstreamPassword{""};
    bool clockStarted = false;
    bool waitingForBuffer = true;
    uint32_t broadcastClock = 0;
    std::unique_ptr<IWTVConnection> upstream;
    std::unique_ptr<IWTVFileStream> recording;
    std::unique_ptr<IWTVCloseList> closeList;
    std::unique_ptr<IWTVServerAuth> auth;
    std::unique_ptr<IWTVDirectoryResponder> responder;
    std::unique_ptr<IWTVProxySocket> proxy;
    int listenSocket = -1;
    uint16_t boundPort = 0;
    IpAddress boundAddress;
    // The join.
    IpAddress joinAddress;
    String joinHost{""};
    uint16_t queryCounter = 0;
    uint64_t queryNonce = 0;
    int redirects = 0;
    std::vector<DirectoryCandidate> candidates;
    std::vector<IpAddress> responders;
    uint16_t probePass = 0;
    uint16_t lastReportedSlots = 0xFFFF;
    uint32_t lastProbeCheck = 0;
    IpAddress upstreamTarget;
    // The watcher's entities: the relay's id to the local entity id.
    std::unordered_map<uint32_t, int32_t> shown;
    String shownMap{""};
};
