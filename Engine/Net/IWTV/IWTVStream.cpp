/*
 * Carries kind-tagged messages of the spectator relay over TCP or through a file, each framed as
 * one kind byte, a four-byte little-endian length and the payload. A connection starts with a
 * challenge from the accepting side, an answer from the connecting side and a reply; only then
 * does it take snapshots and text. Tick drives that state machine: it flushes the send queue,
 * receives within a per-tick share and lets Parse cut the byte stream into messages, which Read or
 * TakeReceived hand over. Any send or receive can fail the connection and set the state to Closed,
 * so the state has to be looked at again after each. Sockets that end in an orderly way may go to
 * a close list, which drains them before closing.
 */
#include "Net/IWTV/IWTVStream.h"

#include <algorithm>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/System/LogBuffer.h"
#include "Platform/Clock/PlatformClock.h"
#include "Platform/Sockets/PlatformTcp.h"

namespace
{
// Writes the low byte first whatever the machine's own byte order: 300 (0x12C) becomes 2C 01 00
// 00. GetLe32 is its inverse.
void PutLe32(uint8_t* b, uint32_t v)
{
    b[0] = uint8_t(v);
    b[1] = uint8_t(v >> 8);
    b[2] = uint8_t(v >> 16);
    b[3] = uint8_t(v >> 24);
}
// Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more shifted by 24
// would run into the sign bit.
uint32_t GetLe32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

String LastSocketError() { return String(SocketsLastErrorName().c_str()); }

// The first address of this computer's own name, or the interface text's.
bool ResolveInterface(const char* interfaceAddress, Ipv4Bytes& out, String& error, const char* prefix)
{
    // Null and an empty text both mean that no interface was named, and the computer's own name
    // decides.
    if (interfaceAddress && *interfaceAddress)
    {
        IpAddress a;
        if (!ResolveAddress(interfaceAddress, &a))
        {
            error = String::Sprintf("%s tried to resolve given interface and failed!\n", prefix);
            return false;
        }
        std::memcpy(out.data(), a.bytes, 4);
        return true;
    }
    std::string name;
    if (!SocketsHostName(name))
    {
        error = String::Sprintf("%s gethostname() call failed!! Can't find this computer's name! Returned: %s\n", prefix,
                                LastSocketError().AsChar());
        return false;
    }
    std::vector<Ipv4Bytes> all;
    if (!SocketsHostAddresses(all) || all.empty())
    {
        error = String::Sprintf("%s failed to resolve our IP with gethostbyname()!!\n", prefix);
        return false;
    }
    out = all[0];
    return true;
}
} // namespace

// The largest payload a kind may have, the limit itself included. An unknown kind gets 0, which
// both Parse and the file reader treat as a refusal, so a new kind needs a case here before either
// of them takes it.
uint32_t StreamKindLimit(uint8_t kind)
{
    switch (kind)
    {
    case StreamSnapshot: return 65536;
    case StreamText: return 512;
    case StreamControl: return kControlLimit;
    case StreamHello: return 2800;
    default: return 0;
    }
}

// Call this once after the last write and before the message is framed or read: it ends the
// writing first and then puts the position back to the start.
void FinishStreamMessage(UdpMessage* m)
{
    m->EndWriting(true);
    m->SeekToBegin();
}

// ---------------------------------------------------------------- close list

void IWTVCloseList::Add(int s)
{
    if (s < 0)
        return;
    // Only the sending side is shut down, so the peer sees the end of the stream while its own
    // late bytes can still be drained. Closing a TCP socket with unread input may reset the
    // connection, and the peer could then lose the last notice sent to it.
    SocketsShutdownSend(s);
    if (sockets.size() >= kMaxSockets)
    {
        // The oldest has had the longest: it goes now.
        SocketsClose(sockets.front().socket);
        sockets.erase(sockets.begin());
    }
    sockets.push_back({s, ClockMilliseconds()});
}

// Gives each listed socket one step: close it at its deadline, otherwise drain a little and close
// it once the peer has ended or the socket has failed. Never blocks for a peer, so it can run
// every frame.
void IWTVCloseList::Tick()
{
    uint8_t scratch[4096];
    const uint32_t now = ClockMilliseconds();
    // One poll for them all.
    polled.resize(sockets.size());
    states.resize(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i)
        polled[i] = sockets[i].socket;
    SocketsPollReadable(polled.data(), polled.size(), states.data());
    // Every listed socket, oldest first: one past its deadline is closed
    // whether or not its peer has closed its side.
    size_t kept = 0;
    for (size_t i = 0; i < sockets.size(); ++i)
    {
        const int s = sockets[i].socket;
        // The unsigned difference stays right when the millisecond clock wraps: since 0xFFFFFFF0
        // and now 0x10 give 32 ms.
        bool drop = now - sockets[i].since >= kDeadlineMs;
        if (!drop)
        {
            bool readable = (states[i] & 1) != 0;
            const bool failed = (states[i] & 2) != 0;
            // A socket reported as failed may still hold data; while it is readable it is drained
            // first, and the receive result decides.
            drop = failed && !readable;
            // What the peer still sends is read (a bounded amount) and
            // dropped; its end closes the socket.
            for (int k = 0; readable && !drop && k < 4; ++k)
            {
                int got = 0;
                const SocketResult r = SocketsTcpReceive(s, scratch, sizeof(scratch), got);
                // A successful receive of 0 bytes is the peer's end of stream. Would-block is no
                // reason to drop; it only ends this tick's reading. Four rounds of 4096 bytes
                // bound the work to 16 KB a socket.
                drop = (r == SocketOk && got == 0) || (r != SocketOk && r != SocketWouldBlock);
                readable = r == SocketOk && got > 0;
            }
        }
        if (drop)
            SocketsClose(s);
        else
            sockets[kept++] = sockets[i];
    }
    // The survivors were moved down in their old order, so the front stays the oldest, which Add
    // relies on when it makes room.
    sockets.resize(kept);
}

IWTVCloseList::~IWTVCloseList()
{
    // A peer that keeps its side open is given a bounded time.
    const uint32_t start = ClockMilliseconds();
    // Ticks until the list is empty or the wait is used up, with a 1 ms sleep between rounds so it
    // does not spin. What is left after that is closed as it is.
    while (!sockets.empty() && ClockMilliseconds() - start < kFinalWaitMs)
    {
        Tick();
        if (!sockets.empty())
            ClockSleep(1);
    }
    for (const Entry& e : sockets)
        SocketsClose(e.socket);
}

// ---------------------------------------------------------------- authentication

bool IWTVAuthGuard::Blocked(uint32_t host, uint32_t now)
{
    // Only a host marked as blocked is held back; one with a few failures still passes. When the
    // block is over the whole entry is erased, so the host starts again with no failures.
    auto it = hosts.find(host);
    if (it == hosts.end() || !it->second.blocked)
        return false;
    // The signed difference compares times across a clock wrap: with blockedUntil 0x10 and now
    // 0xFFFFFFF0 it is -32, so the block still holds, where a plain comparison would end it.
    if (int32_t(now - it->second.blockedUntil) >= 0)
    {
        hosts.erase(it);
        return false;
    }
    return true;
}

// Counts failures in a window that begins with the first one and does not slide with later ones.
// Reaching kMaxFailures within it blocks the host for one window length from that last failure.
// Only a host not yet in the table needs room made for it.
void IWTVAuthGuard::Failed(uint32_t host, uint32_t now)
{
    if (hosts.size() >= 4096 && !hosts.count(host))
    {
        // The table stays bounded: forget the entries whose window is over.
        for (auto it = hosts.begin(); it != hosts.end();)
            it = (!it->second.blocked && now - it->second.windowStart >= kWindowMs) ? hosts.erase(it) : std::next(it);
        if (hosts.size() >= 4096)
            hosts.erase(hosts.begin());
    }
    Entry& e = hosts[host];
    // A fresh entry has zero failures and so opens its window here, just as one whose window has
    // run out does.
    if (e.failures == 0 || now - e.windowStart >= kWindowMs)
    {
        e.windowStart = now;
        e.failures = 0;
    }
    if (++e.failures >= kMaxFailures)
    {
        e.blocked = true;
        e.blockedUntil = now + kWindowMs;
    }
}

// Takes either a stored verifier text, which is parsed, or a plain password, from which a verifier
// is made. A text in the old key form is refused rather than hashed as if it were a password. The
// result is kept in ready, and while that is false no challenge is sent and every authentication
// request is refused.
bool IWTVServerAuth::SetPassword(const char* password)
{
    const char* text = password ? password : "";
    ready = IsVerifierText(text) ? ParseVerifierText(text, verifier)
                                 : !IsOldKeyText(text) && MakePasswordVerifier(text, GPasswordHashLimits(), verifier);
    return ready;
}

// ---------------------------------------------------------------- connection

IWTVConnection::IWTVConnection(uint8_t mode, const char* interfaceAddress) : ownMode(mode)
{
    startedAt = ClockMilliseconds();
    Ipv4Bytes bytes{};
    String error;
    if (!ResolveInterface(interfaceAddress, bytes, error, "IWTV Transport Init Error:"))
    {
        errorText = error;
        return;
    }
    // Port 0 lets the system choose a free port, which is why the bound address has to be read
    // back below.
    socket = SocketsTcpOpen(bytes, 0);
    if (socket < 0)
    {
        errorText = String::Sprintf("IWTV Transport Init Error: Failed to bind socket: %s\n", LastSocketError().AsChar());
        return;
    }
    Ipv4Bytes bound{};
    uint16_t port = 0;
    if (!SocketsBoundAddress(socket, bound, port))
    {
        errorText = String::Sprintf("IWTV Transport Init Error: getsockname on bound socket failed!! Returned: %s\n",
                                    LastSocketError().AsChar());
        CloseSocketNow();
        return;
    }
    std::memcpy(ownAddress.bytes, bound.data(), 4);
    ownAddress.port = port;
    // Set last, once the socket is bound and its address known: Connect does nothing in any state
    // but Idle.
    state = Idle;
    GLog.Print("IWTV Transport Socket bound: %d.%d.%d.%d:%d\n", bound[0], bound[1], bound[2], bound[3], int(port));
}

IWTVConnection::IWTVConnection(uint8_t mode, int s, const IpAddress& reported, IWTVServerAuth* a)
    : ownAddress(reported), ownMode(mode), accepted(true), socket(s), auth(a)
{
    startedAt = ClockMilliseconds();
    Ipv4Bytes peer{};
    uint16_t port = 0;
    if (!SocketsPeerAddress(socket, peer, port))
    {
        errorText = String::Sprintf("IWTV Transport Init Error: getpeername on connected socket failed!! Returned: %s\n",
                                    LastSocketError().AsChar());
        CloseSocketNow();
        return;
    }
    std::memcpy(peerAddress.bytes, peer.data(), 4);
    peerAddress.port = port;
    // The state has to be set before the challenge goes out: sending can fail and set Closed,
    // which a later assignment would overwrite.
    state = Handshake;
    SendChallenge();
}

IWTVConnection::~IWTVConnection() { Close(); }

// Wraps a socket that exists already and puts the connection straight into the given state. The
// connection owns the socket from then on and closes it. The outgoing form has to go through the
// binding constructor, so the socket that one opened on the loopback address is closed and
// replaced.
std::unique_ptr<IWTVConnection> IWTVConnection::OverSocket(int s, uint8_t mode, bool isAccepted, int32_t state,
                                                           IWTVServerAuth* auth)
{
    if (isAccepted)
    {
        auto c = std::make_unique<IWTVConnection>(mode, s, IpAddress(), auth);
        c->state = state;
        return c;
    }
    auto c = std::make_unique<IWTVConnection>(mode, "127.0.0.1");
    SocketsClose(c->socket);
    c->socket = s;
    c->state = state;
    return c;
}

// Closes without the close list. The -1 tells Close and every send and receive that there is no
// socket any more.
void IWTVConnection::CloseSocketNow()
{
    SocketsClose(socket);
    socket = -1;
}

// Ends the connection and drops what is queued either way, messages not yet taken included. It
// leaves state and errorText alone, so callers set those first. Calling it again does no harm: the
// socket is -1 by then and the queues are empty.
void IWTVConnection::Close()
{
    if (socket >= 0)
    {
        if (closeList)
            closeList->Add(socket);
        else
            SocketsClose(socket);
    }
    socket = -1;
    sendQueue.clear();
    queuedBytes = 0;
    queuedSnapshots = 0;
    sentOfOldest = 0;
    received.clear();
    receivedBytes = 0;
    backlog.clear();
    assembling.reset();
    headerHeld = 0;
}

// Callers build the text from the last socket error before they get here, as closing the socket
// could replace that error. The socket is closed before Close runs, so a failed one never reaches
// the close list.
void IWTVConnection::Fail(const String& text)
{
    state = Closed;
    errorText = text;
    // Nothing more is read or sent on a connection that failed.
    CloseSocketNow();
    Close();
}

void IWTVConnection::Connect(const IpAddress& address)
{
    if (state != Idle)
        return;
    accepted = false;
    state = Connecting;
    peerAddress = address;
    // The clock starts again, so the handshake timeout counts from the connect and not from when
    // the object was made.
    startedAt = ClockMilliseconds();
    Ipv4Bytes to{};
    std::memcpy(to.data(), address.bytes, 4);
    const SocketResult r = SocketsTcpConnect(socket, to, address.port);
    if (r == SocketOk)
        return; // completed at once (loopback): writability says so next tick
    if (r != SocketWouldBlock)
        Fail(String::Sprintf("IWTV Transport Error: Unhandled error in ::connect(): %d\n", SocketsLastErrorCode()));
}

// Makes a fresh challenge and key pair for this connection and keeps both, since HandshakeAccepted
// checks the answer against them. The order of the fields is the wire format that
// HandshakeOutgoing reads; change both together.
void IWTVConnection::SendChallenge()
{
    // Without a verifier (a connection refused at once, or one refused
    // when its request comes) no challenge is made.
    if (!auth || !auth->ready)
        return;
    challenge = MakeChallengeText();
    MakeExchangeKeyPair(exchange);
    UdpMessage m(kControlLimit);
    m.WriteByte(ControlChallenge);
    m.WriteString(challenge.AsChar());
    m.WriteData(reinterpret_cast<const char*>(exchange.publicKey), kKeyExchangeKeySize);
    m.WriteData(reinterpret_cast<const char*>(auth->verifier.salt), kPasswordSaltSize);
    m.WriteULong(auth->verifier.limits.ops);
    m.WriteULong(auth->verifier.limits.memKiB);
    FinishStreamMessage(&m);
    Write(StreamControl, &m);
}

// Lets an owner skip connections with nothing to do. An open one with nothing to send and no
// backlog waits for its socket to become readable. An accepted one in its handshake waits for the
// peer's request, or for the timeout, which only Tick can act on.
bool IWTVConnection::NeedsTick(bool readable) const
{
    if (readable || !sendQueue.empty() || !backlog.empty() || socket < 0)
        return true;
    if (state == Open)
        return false;
    if (state != Handshake || !accepted || !received.empty())
        return true;
    return ClockMilliseconds() - startedAt > kHandshakeTimeoutMs;
}

void IWTVConnection::Tick()
{
    // The shares are reset here and nowhere else, so Reads made between two ticks draw on the same
    // share.
    bytesThisTick = 0;
    messagesThisTick = 0;
    // Relies on the states that wait for the peer being declared between Idle and Open; a new
    // waiting state belongs there to get the timeout.
    if (state > Idle && state < Open && ClockMilliseconds() - startedAt > kHandshakeTimeoutMs)
    {
        Fail(String("IWTV Transport Error: connection not open in time!!\n"));
        return;
    }
    switch (state)
    {
    case Connecting:
    {
        bool readable, writable, failed;
        SocketsPoll(socket, readable, writable, failed);
        // A socket can report writable when its connect has failed, so the pending error is asked
        // for before writable counts as connected.
        if (failed || (writable && SocketsPendingError(socket) != 0))
        {
            // A failed connect leaves the socket unusable: the owner makes a
            // fresh connection to retry.
            Fail(String("IWTV Transport Error: connection failure!!\n"));
            return;
        }
        if (writable)
        {
            state = Handshake;
            // Goes on with the handshake in the same tick. The state has changed, so this
            // recursion is one level deep.
            Tick();
        }
        return;
    }
    case Handshake:
        if (accepted)
            HandshakeAccepted();
        else
            HandshakeOutgoing();
        return;
    case AwaitingReply: AwaitReply(); return;
    case Open:
        FlushSend();
        // The flush may have failed the connection, and then there is nothing to receive from.
        if (state == Open)
            Receive();
        return;
    default: return;
    }
}

// The connecting side's half: waits for the challenge, answers it from the credentials and
// announces its mode and start frame. A notice may come in place of the challenge when the other
// side refuses at once.
void IWTVConnection::HandshakeOutgoing()
{
    UdpMessage* raw = nullptr;
    uint8_t kind = 0;
    FlushSend();
    if (!Read(raw, kind))
        return;
    std::unique_ptr<UdpMessage> m(raw);
    // The code is only peeked at, because the challenge branch below reads the same byte again.
    if (kind == StreamControl && m->PeekByte() == ControlNotice)
    {
        m->ReadByte();
        const uint8_t code = m->ReadByte();
        state = Closed;
        if (code == NoticeTooManyClients)
            errorText = String("Too many clients!!!\n");
        else if (code == NoticeWrongPassword)
            errorText = String("Wrong password!!!\n");
        Close();
        return;
    }
    ChallengeOffer offer;
    bool ok = kind == StreamControl && m->ReadByte() == ControlChallenge;
    if (ok)
    {
        offer.challenge = m->ReadString();
        m->ReadData(reinterpret_cast<char*>(offer.serverKey), kKeyExchangeKeySize);
        m->ReadData(reinterpret_cast<char*>(offer.salt), kPasswordSaltSize);
        offer.limits.ops = m->ReadULong();
        offer.limits.memKiB = m->ReadULong();
        // One check after all the reads covers a message cut short at any field; nothing read is
        // used before it.
        ok = !m->Failed() && offer.challenge.Len() > 0;
    }
    String response;
    ConnectionKeys keys;
    if (!ok || !credentials.Answer(offer, response, keys))
    {
        Fail(String::Sprintf("IWTV Transport Error: authentication failure on client!!: %s\n", "no usable challenge"));
        return;
    }
    UdpMessage r(kControlLimit);
    r.WriteByte(ControlAuthRequest);
    r.WriteString(response.AsChar());
    r.WriteByte(ownMode);
    r.WriteULongOptimized(startFrame);
    FinishStreamMessage(&r);
    Write(StreamControl, &r);
    // Write flushes at once and can fail the connection, so the state moves on only if it is still
    // Handshake.
    if (state == Handshake)
        state = AwaitingReply;
}

// The accepting side's half. The checks run in a fixed order: the form of the message, whether the
// host is blocked, the proof of the password, and last whether there is room. A peer without the
// password therefore never learns about free slots or takes one.
void IWTVConnection::HandshakeAccepted()
{
    UdpMessage* raw = nullptr;
    uint8_t kind = 0;
    FlushSend();
    if (state != Handshake || !Read(raw, kind))
        return;
    std::unique_ptr<UdpMessage> m(raw);
    // Sends the reason, tries once to flush it and closes; what the socket does not take then is
    // dropped with the queue. A wrong password is told by a notice, anything else by a reply whose
    // grant byte is 0.
    const auto refuse = [&](bool wrongPassword) {
        state = Closed;
        errorText = String(wrongPassword ? "IWTV Transport Error: the peer did not prove the password\n"
                                         : "IWTV Transport Error: the peer's first message is no authentication request\n");
        if (wrongPassword)
            SendControl(NoticeWrongPassword, "");
        else
        {
            UdpMessage r(8);
            r.WriteByte(ControlAuthReply);
            r.WriteByte(0);
            r.WriteByte(ownMode);
            FinishStreamMessage(&r);
            Write(StreamControl, &r);
        }
        FlushSend();
        Close();
    };
    if (kind != StreamControl || m->ReadByte() != ControlAuthRequest)
        return refuse(false);
    const String response = m->ReadString();
    const uint8_t mode = m->ReadByte();
    const uint32_t frame = m->ReadULongOptimized();
    if (m->Failed())
        return refuse(false);
    const uint32_t now = ClockMilliseconds();
    const uint32_t host = peerAddress.Host();
    // An address that keeps failing is refused without a check.
    if (!auth || !auth->ready || auth->guard.Blocked(host, now))
        return refuse(true);
    ConnectionKeys keys;
    if (!CheckChallengeResponse(auth->verifier, challenge, exchange, response, keys))
    {
        // Only a wrong answer counts towards a block; a malformed request or a refusal while
        // blocked does not.
        auth->guard.Failed(host, now);
        return refuse(true);
    }
    // The challenge answers once.
    challenge = String("");
    // A slot is given only to a peer that has proven the password; what it
    // announced decides which (a spectator's or the upstream's).
    peerMode = mode;
    // Set before admit is called, which takes no arguments: the owner has to find the mode and
    // start frame on the connection.
    startFrame = frame;
    if (admit && !admit())
    {
        // A feeding source the relay does not take is refused as an
        // unexpected peer; a spectator finds no slot.
        if (mode == ModeSource)
        {
            refuse(false);
            // Replaces the text refuse has just set, so the order of these two lines matters.
            errorText = String("IWTV Transport Error: a feeding source this relay does not take\n");
            return;
        }
        state = Closed;
        errorText = String("Too many clients!!!\n");
        SendControl(NoticeTooManyClients, "");
        FlushSend();
        Close();
        return;
    }
    UdpMessage r(8);
    r.WriteByte(ControlAuthReply);
    r.WriteByte(1);
    r.WriteByte(ownMode);
    FinishStreamMessage(&r);
    Write(StreamControl, &r);
    // As in the outgoing half, a failed send leaves the state at Closed and must not be turned
    // into Open.
    if (state == Handshake)
        state = Open;
}

// Opens the connection on a reply with a nonzero grant and closes it on a notice. A grant of 0, a
// reply cut short and any other message all fall through to the failure at the end.
void IWTVConnection::AwaitReply()
{
    UdpMessage* raw = nullptr;
    uint8_t kind = 0;
    FlushSend();
    if (state != AwaitingReply || !Read(raw, kind))
        return;
    std::unique_ptr<UdpMessage> m(raw);
    if (kind == StreamControl)
    {
        const uint8_t type = m->ReadByte();
        if (type == ControlAuthReply)
        {
            const uint8_t grant = m->ReadByte();
            const uint8_t mode = m->ReadByte();
            if (!m->Failed() && grant != 0)
            {
                peerMode = mode;
                state = Open;
                return;
            }
        }
        else if (type == ControlNotice)
        {
            const uint8_t code = m->ReadByte();
            state = Closed;
            if (code == NoticeTooManyClients)
                errorText = String("Too many clients!!!\n");
            else if (code == NoticeWrongPassword)
                errorText = String("Wrong password!!!\n");
            Close();
            return;
        }
    }
    Fail(String::Sprintf("IWTV Transport Error: authentication failure on client!!: %s\n", LastSocketError().AsChar()));
}

// Builds header and payload as one block, so a single send can carry both. A payload of 300 bytes
// gives 305: the kind, 2C 01 00 00, then the payload.
static IWTVFramedBytes FrameStreamMessage(uint8_t kind, const uint8_t* payload, uint32_t n)
{
    auto bytes = std::make_shared<std::vector<uint8_t>>(5 + size_t(n));
    (*bytes)[0] = kind;
    PutLe32(bytes->data() + 1, n);
    if (n > 0)
        std::memcpy(bytes->data() + 5, payload, n);
    return bytes;
}

// The result is shared and constant, so one framed snapshot can sit in the queues of many
// connections without being copied.
IWTVFramedBytes FrameStreamMessage(uint8_t kind, const UdpMessage& m)
{
    return FrameStreamMessage(kind, reinterpret_cast<const uint8_t*>(m.GetBuffer()),
                              uint32_t(m.GetSize() > 0 ? m.GetSize() : 0));
}

bool IWTVConnection::Queue(uint8_t kind, const uint8_t* payload, uint32_t n)
{
    QueueFramed(FrameStreamMessage(kind, payload, n));
    return true;
}

// The kind is read before the pointer is moved away. queuedBytes counts whole framed entries,
// header included, and each place that removes an entry takes off the same size.
void IWTVConnection::QueueFramed(IWTVFramedBytes bytes)
{
    Framed f;
    f.kind = (*bytes)[0];
    f.bytes = std::move(bytes);
    queuedBytes += f.bytes->size();
    if (f.kind == StreamSnapshot)
        ++queuedSnapshots;
    sendQueue.push_back(std::move(f));
}

bool IWTVConnection::Write(uint8_t kind, UdpMessage* message)
{
    if (!message || message->GetSize() <= 0 || socket < 0)
        return false;
    return WriteFramed(FrameStreamMessage(kind, *message));
}

// True means the message was queued, not that it was sent: the flush may have left it waiting, an
// overflow may have dropped it, or the connection may have failed.
bool IWTVConnection::WriteFramed(const IWTVFramedBytes& framed)
{
    // An empty message sends nothing.
    if (!framed || framed->size() <= 5 || socket < 0)
        return false;
    QueueFramed(framed);
    CheckQueue();
    FlushSend();
    return true;
}

void IWTVConnection::SendControl(uint8_t code, const char* text)
{
    UdpMessage m(8 + int(std::strlen(text ? text : "")));
    m.WriteByte(ControlNotice);
    m.WriteByte(code);
    m.WriteString(text ? text : "");
    FinishStreamMessage(&m);
    Write(StreamControl, &m);
}

void IWTVConnection::CheckQueue()
{
    // The oldest entry may be partly sent: it does not count.
    const size_t snapshots =
        queuedSnapshots - (!sendQueue.empty() && sendQueue.front().kind == StreamSnapshot ? 1 : 0);
    // With an overflowLimit of 3 and a snapshot at the front, four queued snapshots count as 3 and
    // pass, while five count as 4 and overflow. The byte limit does count the oldest entry.
    if (snapshots > overflowLimit || queuedBytes > kSendQueueByteLimit)
        DropOnOverflow();
}

// Cuts the queue from the first snapshot behind the oldest entry and puts an overflow notice at
// its end. The oldest stays because part of it may be sent, and breaking it off would ruin the
// framing. Everything behind the cut goes, since deltas build on the frame before. A queue of
// snapshot A, text, snapshot B, snapshot C becomes A, text, notice. A peer running Parse closes
// when it meets the notice.
void IWTVConnection::DropOnOverflow()
{
    size_t first = sendQueue.size();
    for (size_t i = 1; i < sendQueue.size(); ++i)
        if (sendQueue[i].kind == StreamSnapshot)
        {
            first = i;
            break;
        }
    // With the byte cap reached and no snapshot queued, everything after the
    // oldest entry goes.
    if (first == sendQueue.size() && queuedBytes > kSendQueueByteLimit)
        first = sendQueue.empty() ? 0 : 1;
    for (size_t i = first; i < sendQueue.size(); ++i)
    {
        queuedBytes -= sendQueue[i].bytes->size();
        if (sendQueue[i].kind == StreamSnapshot)
            --queuedSnapshots;
    }
    sendQueue.erase(sendQueue.begin() + std::ptrdiff_t(first), sendQueue.end());
    const uint8_t notice[3] = {ControlNotice, NoticeOverflow, 0};
    Queue(StreamControl, notice, 3);
    ++overflows;
}

// Sends from the front until the queue is empty or the socket takes no more. sentOfOldest
// remembers how far the front entry got, so the next call continues in the middle of it.
void IWTVConnection::FlushSend()
{
    while (socket >= 0 && !sendQueue.empty())
    {
        Framed& f = sendQueue.front();
        int sent = 0;
        const SocketResult r =
            SocketsTcpSend(socket, f.bytes->data() + sentOfOldest, int(f.bytes->size() - sentOfOldest), sent);
        if (r == SocketWouldBlock)
            return;
        if (r != SocketOk)
        {
            // The code and name are taken before Fail closes the socket. The cases are Winsock
            // error numbers.
            const int code = SocketsLastErrorCode();
            const String name = LastSocketError();
            String text;
            switch (code)
            {
            case 10052: text = String::Sprintf("IWTV Transport Error: connection closed due to net reset!!: %s\n", name.AsChar()); break;
            case 10053: text = String::Sprintf("IWTV Transport Error: connection failure!!: %s\n", name.AsChar()); break;
            case 10054: text = String::Sprintf("IWTV Transport Error: connection reset from other side!!: %s\n", name.AsChar()); break;
            case 10060: text = String::Sprintf("IWTV Transport Error: connection timeout!!: %s\n", name.AsChar()); break;
            default: text = String::Sprintf("IWTV Transport Error: Unhandled error in ::recv(): %d\n", code); break;
            }
            Fail(text);
            return;
        }
        sentOfOldest += size_t(sent);
        // A partial send leaves the entry at the front with its full size still counted; it comes
        // off the totals only when it is complete.
        if (sentOfOldest < f.bytes->size())
            return;
        queuedBytes -= f.bytes->size();
        if (f.kind == StreamSnapshot)
            --queuedSnapshots;
        sendQueue.pop_front();
        sentOfOldest = 0;
    }
}

// Receives first and then takes one message. On true the caller owns the message and must delete
// it; on false neither argument is touched.
bool IWTVConnection::Read(UdpMessage*& message, uint8_t& kind)
{
    Receive();
    return TakeReceived(message, kind);
}

bool IWTVConnection::TakeReceived(UdpMessage*& message, uint8_t& kind)
{
    if (received.empty())
        return false;
    message = received.front().first.release();
    kind = received.front().second;
    // Clamped so that the unsigned count cannot wrap below zero.
    receivedBytes -= std::min<size_t>(receivedBytes, size_t(std::max(message->GetSize(), 0)));
    received.pop_front();
    return true;
}

void IWTVConnection::Receive()
{
    // Before the connection is open one message is taken at a time: what
    // follows it waits until the handshake has judged it.
    if (!backlog.empty())
    {
        if (state != Open && !received.empty())
            return;
        // The backlog is moved to a local first because Parse may fill it again, from the very
        // bytes it is reading.
        std::vector<uint8_t> bytes;
        bytes.swap(backlog);
        if (!Parse(bytes.data(), int(bytes.size())))
            return;
    }
    // What waits, up to this tick's share: a big frame arrives in one tick,
    // a flood waits in the socket (and its sender's window closes).
    const uint32_t byteBudget = accepted ? kAcceptedBytesPerTick : kOutgoingBytesPerTick;
    const uint32_t messageBudget = accepted ? kAcceptedMessagesPerTick : kOutgoingMessagesPerTick;
    // The shares are checked between receives, so the last chunk may run past the byte share by
    // less than its own size.
    while (socket >= 0 && bytesThisTick < byteBudget && messagesThisTick < messageBudget)
    {
        if (state != Open && !received.empty())
            return;
        if (!ReceiveOnce())
            return;
    }
}

// True asks for another call at once. False means that nothing more waits, that the connection has
// ended, or that Parse has stopped on a handshake message.
bool IWTVConnection::ReceiveOnce()
{
    // A frame of a few KB comes in one call.
    uint8_t buffer[kReceiveChunk];
    int n = 0;
    const SocketResult r = SocketsTcpReceive(socket, buffer, sizeof(buffer), n);
    if (r == SocketWouldBlock)
        return false;
    if (r == SocketConnectionReset)
    {
        Fail(String::Sprintf("IWTV Transport Error: connection reset from other side!!: %s\n", LastSocketError().AsChar()));
        return false;
    }
    if (r != SocketOk)
    {
        Fail(String::Sprintf("IWTV Transport Error: Unhandled error in ::recv(): %d\n", SocketsLastErrorCode()));
        return false;
    }
    // Zero bytes from a successful receive is the peer closing its side.
    if (n == 0)
    {
        Fail(String(""));
        return false;
    }
    bytesThisTick += uint32_t(n);
    // A short read has taken what waited: the next tick asks again.
    return Parse(buffer, n) && n == int(sizeof(buffer));
}

// Cuts the stream into messages. TCP keeps no message borders, so a header or a payload may be
// split over any number of calls, and header, headerHeld and the assembling fields carry the
// unfinished part from one to the next. True means all the bytes were used; false means stop,
// either because the connection ended or because the rest went to the backlog.
bool IWTVConnection::Parse(const uint8_t* bytes, int n)
{
    int at = 0;
    while (at < n)
    {
        if (!assembling)
        {
            // Takes only what the header still lacks: with 2 of its 5 bytes held and 100 at hand,
            // 3 are taken and the payload starts behind them.
            const int take = std::min(5 - headerHeld, n - at);
            std::memcpy(header + headerHeld, bytes + at, size_t(take));
            headerHeld += take;
            at += take;
            if (headerHeld < 5)
                return true;
            headerHeld = 0;
            const uint8_t kind = header[0];
            const uint32_t length = GetLe32(header + 1);
            // The size is checked before anything is stored: before the
            // connection is open only small control messages are taken.
            const uint32_t limit = state == Open ? StreamKindLimit(kind) : (kind == StreamControl ? kControlLimit : 0);
            if (length > limit || (limit == 0))
            {
                Fail(String::Sprintf("IWTV Transport Error: refused a message of kind %d and %u bytes\n", int(kind),
                                     unsigned(length)));
                return false;
            }
            if (kind == StreamText && state == Open)
            {
                const uint32_t now = ClockMilliseconds();
                // A token bucket: time adds tokens up to one second's worth and each text message
                // costs one. At a rate of 4 a second, 250 ms give back one token. The charge falls
                // when the header arrives, before the text is stored.
                textTokens = std::min<double>(kTextMessagesPerSecond,
                                              textTokens + double(now - textClock) * kTextMessagesPerSecond / 1000.0);
                textClock = now;
                if (textTokens < 1.0)
                {
                    Fail(String("IWTV Transport Error: text messages come too fast\n"));
                    return false;
                }
                textTokens -= 1.0;
            }
            // A message of length 0 still gets an object, as a set assembling is what marks a
            // header as read. It then takes 0 bytes and completes in this same pass.
            assembling = std::make_unique<UdpMessage>(int(std::max<uint32_t>(length, 1)));
            assemblingKind = kind;
            assemblingLength = length;
            assemblingHeld = 0;
        }
        const uint32_t take = std::min<uint32_t>(assemblingLength - assemblingHeld, uint32_t(n - at));
        assembling->WriteData(reinterpret_cast<const char*>(bytes + at), int(take));
        assemblingHeld += take;
        at += int(take);
        if (assemblingHeld < assemblingLength)
            return true;
        // The move leaves assembling empty, so the next byte is read as the start of a header.
        std::unique_ptr<UdpMessage> m = std::move(assembling);
        FinishStreamMessage(m.get());
        // An overflow notice is acted on here and never reaches a reader: the sender has dropped
        // frames, so the stream cannot go on. Other notices are queued like any message. The bytes
        // are looked at in the buffer, which leaves the read position at the start.
        if (assemblingKind == StreamControl && m->GetSize() >= 2 && uint8_t(m->GetBuffer()[0]) == ControlNotice &&
            uint8_t(m->GetBuffer()[1]) == NoticeOverflow)
        {
            state = Closed;
            errorText = String(accepted ? "Transport overflow on client connection!!!\n" : "Transport overflow on source!!!\n");
            Close();
            return false;
        }
        // Every message counts, an empty one too (five bytes of header cost
        // as much to take as any other). A spectator may send a few messages
        // a tick; whoever sends faster than its reader takes them is dropped,
        // before its messages pile up.
        ++messagesThisTick;
        // Needed besides the check in Receive, which looks only between receives, while one chunk
        // can hold many small messages.
        if (accepted && state == Open && messagesThisTick > kAcceptedMessagesPerTick)
        {
            Fail(String("IWTV Transport Error: the peer sent more messages in a tick than it may\n"));
            return false;
        }
        // An empty message carries nothing once the connection is open;
        // before that it is judged as any first message is, one at a time.
        if (assemblingLength == 0 && state == Open)
            continue;
        receivedBytes += assemblingLength;
        if (received.size() >= kReceivedMessageLimit || receivedBytes > kReceivedByteLimit)
        {
            Fail(String("IWTV Transport Error: the peer sends faster than its messages are read\n"));
            return false;
        }
        received.emplace_back(std::move(m), assemblingKind);
        if (state != Open)
        {
            // The rest may belong to the open connection, where other kinds and sizes are allowed,
            // so it is kept unparsed until the handshake has changed the state. Receive picks it
            // up again.
            backlog.assign(bytes + at, bytes + n);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- file stream

IWTVFileStream::IWTVFileStream(const char* fileName, bool read) : reading(read)
{
    // The file may fail to open, which leaves a null that Write, Read and the destructor each
    // check for.
    file = read ? GFileMan.CreateFileReader(fileName, "rb") : GFileMan.CreateFileWriter(fileName, "wb");
}

IWTVFileStream::~IWTVFileStream()
{
    if (file)
        GFileMan.Close(file);
}

// Uses the same five-byte framing as a connection. Fails on a stream opened for reading and on an
// empty message, which Read would refuse as well.
bool IWTVFileStream::Write(uint8_t kind, UdpMessage* message)
{
    if (!file || reading || !message || message->GetSize() <= 0)
        return false;
    uint8_t head[5] = {kind};
    PutLe32(head + 1, uint32_t(message->GetSize()));
    message->SeekToBegin();
    return file->Write(head, 5) != 0 && file->Write(message->GetBuffer(), message->GetSize()) != 0;
}

// False stands for the end of the file as well as for a short or refused record, and message and
// kind are then left alone. On true the caller owns the message.
bool IWTVFileStream::Read(UdpMessage*& message, uint8_t& kind)
{
    if (!file || !reading)
        return false;
    uint8_t head[5];
    if (file->Read(head, 5) != 5)
        return false;
    const uint32_t length = GetLe32(head + 1);
    // Records are held to the sizes a connection takes.
    if (length >= kFileRecordLimit || length > StreamKindLimit(head[0]) || length == 0)
        return false;
    auto m = std::make_unique<UdpMessage>(int(length));
    if (file->Read(m->GetBuffer(), int(length)) != int(length))
        return false;
    // The payload was read straight into the buffer, past the message's own write calls, so its
    // size has to be set by hand.
    m->SetSize(int(length));
    m->SeekToBegin();
    kind = head[0];
    message = m.release();
    return true;
}
