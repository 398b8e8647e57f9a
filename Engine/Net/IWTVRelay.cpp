#include "Net/IWTVRelay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Net/IWTV/IWTVDirectory.h"
#include "Net/IWTV/IWTVFrame.h"
#include "Net/IWTV/IWTVStream.h"
#include "Net/NetworkDevice2.h"
#include "Net/Protocol/GameHooks.h"
#include "Platform/Clock/PlatformClock.h"
#include "Platform/Settings/PlatformSettings.h"
#include "Platform/Sockets/PlatformTcp.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

// Defined with the watcher's view of frames (IWTVWatcherView.cpp).
String IWTVScriptMapName();
void IWTVShowFrame(const IWTVFrame& frame, std::unordered_map<uint32_t, int32_t>& shown, String& shownMap);
void IWTVScriptError(const String& text);

namespace
{
// Frames are kept this much longer than the delay.
constexpr uint32_t kRetentionMarginMs = 1000;
constexpr uint32_t kProbeIntervalMs = 10000;
constexpr int kMaxRedirects = 3;
constexpr size_t kProbeBatch = 10;
// Connections that connect at once wait in the listen queue; a node serves
// up to 256 spectators.
constexpr int kListenBacklog = 256;
constexpr int kAcceptsPerTick = 64;
// Connections still proving the password: at most this many, and this many
// from one address.
constexpr size_t kMaxPending = 512;
constexpr size_t kMaxPendingPerHost = 96;
// A node waits this long before it joins again an upstream it dropped for
// sending frames faster than they are served, twice as long after each
// further such drop, up to the cap; an upstream that fed it this long
// before such a drop starts the wait from the first value again.
constexpr uint32_t kBoundRejoinFirstMs = 30000;
constexpr uint32_t kBoundRejoinMaxMs = 480000;
constexpr uint32_t kBoundRejoinResetMs = 600000;

constexpr const char* kSealedPrefix = "sealed:";
constexpr const char* kSealKey = "Software\\Tarnworks\\Grimhold";
constexpr const char* kSealName = "IWTVUpstreamPassword";

void SetRelayText(const String& text)
{
    if (GEngine && GEngine->network)
        GEngine->network->reportInfo.iwtvProxy = text;
}

} // namespace

bool IsSealedRelaySecret(const char* text) { return text && std::strncmp(text, kSealedPrefix, 7) == 0; }

String SealRelaySecret(const char* clear)
{
    SettingsKey key;
    std::vector<uint8_t> bytes;
    if (!key.Open(kSealKey) || !key.Protect(kSealName, std::string(clear ? clear : ""), bytes))
        return String("");
    std::string text = kSealedPrefix;
    static const char* hex = "0123456789abcdef";
    for (uint8_t b : bytes)
    {
        text += hex[b >> 4];
        text += hex[b & 15];
    }
    return String(text.c_str());
}

bool UnsealRelaySecret(const char* sealed, String& clear)
{
    if (!IsSealedRelaySecret(sealed))
        return false;
    const char* h = sealed + 7;
    const size_t n = std::strlen(h);
    if (n % 2 != 0 || n > 4096)
        return false;
    std::vector<uint8_t> bytes;
    const auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (size_t i = 0; i < n; i += 2)
    {
        const int hi = nibble(h[i]), lo = nibble(h[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes.push_back(uint8_t(hi << 4 | lo));
    }
    SettingsKey key;
    std::string plain;
    if (!key.Open(kSealKey) || !key.Unprotect(kSealName, bytes, plain))
        return false;
    clear = String(plain.c_str());
    std::fill(plain.begin(), plain.end(), '\0');
    return true;
}

IWTVRelay::IWTVRelay(int role, int frameRate, int delay)
    : Role(role), FrameRate(frameRate), Delay(delay), Password(""),
      state(role == RoleWatcher ? Joining : role == RoleSource ? SourceListening : Relaying), closeList(std::make_unique<IWTVCloseList>()),
      auth(std::make_unique<IWTVServerAuth>())
{
    // A rate below 1 would divide by zero; above 100 frames are closer than
    // the engine's frames.
    rate = uint16_t(std::clamp(frameRate, 1, 100));
    while (relayId == 0)
        relayId = RandomNonce();
    chainSent = ChainText();
    delayMs = delay < 0 ? 0u : uint32_t(delay);
    frameLimit = (size_t(delayMs) + kRetentionMarginMs + 10000) / 10;
    SetRelayText(String(""));
}

IWTVRelay::~IWTVRelay()
{
    if ((Role == RoleWatcher || node) && state == Relaying)
        ReportLeaving();
    pending.clear();
    clients.clear();
    upstream.reset();
    recording.reset();
    ClearFrameList();
    SocketsClose(listenSocket);
    proxy.reset();
    responder.reset();
    SetRelayText(String(""));
    // The close list goes last: it waits (bounded) for the peers.
    closeList.reset();
}

void IWTVRelay::SetPassword(String password)
{
    Password = password;
    // The verifier is derived again before the next connection is checked.
    if (auth)
        auth->ready = false;
}

uint32_t IWTVRelay::Now() { return ClockMilliseconds(); }

uint32_t IWTVRelay::ClockTime() const
{
    if (Role == RoleWatcher)
        return servedTime;
    return node ? broadcastClock : relayTime;
}

bool IWTVRelay::SetUpstream(const char* address, const char* password)
{
    if (Role != RoleHostedGame && Role != RoleSource)
        return false;
    String text(address ? address : "");
    if (!std::strchr(text.AsChar() ? text.AsChar() : "", ':'))
        text = String::Sprintf("%s:3461", text.AsChar() ? text.AsChar() : "");
    IpAddress a;
    // A source stays in its own states; it joins the node as a watcher does.
    node = Role == RoleHostedGame;
    state = node ? Joining : SourceListening;
    joinStep = 0;
    upstreamPassword = String(password ? password : "");
    if (!ResolveAddress(text.AsChar(), &a) || a.port == 0)
    {
        ReportError(String::Sprintf("Name Resolution Error: tried to resolve host '%s' and failed!\n", text.AsChar()));
        return false;
    }
    joinAddress = a;
    joinHost = text;
    joinStep = 1;
    return true;
}

uint16_t IWTVRelay::DirectoryServingPort() const { return responder ? responder->Port() : 0; }

String IWTVRelay::GetUpstreamText() const
{
    // A source names the node it feeds.
    if (Role == RoleSource)
        return state == SourceFeeding && upstream ? upstream->peerAddress.ToString() : String("");
    if (Role != RoleHostedGame || !responder || !responder->Ok())
        return String("");
    return String::Sprintf("%s:%d", boundAddress.HostText().AsChar(), int(responder->Port()));
}

void IWTVRelay::ReportError(const String& text)
{
    if (text.Len() == 0 || text == lastError)
        return;
    lastError = text;
    GLog.Print("%s", text.AsChar());
    IWTVScriptError(text);
}

void IWTVRelay::Tick()
{
    const uint32_t now = Now();
    if (!ticked)
    {
        ticked = true;
        lastTick = now;
        startTime = now;
    }
    else if (now == lastTick)
        return;
    const uint32_t elapsed = now - lastTick;
    lastTick = now;
    relayTime = now - startTime;
    if (Role == RoleHostedGame)
        TickServer(elapsed);
    else if (Role == RoleSource)
        TickSource(elapsed);
    else
        TickWatcher(elapsed);
    closeList->Tick();
}

// ---------------------------------------------------------------- serving

void IWTVRelay::StartServing()
{
    if (!auth->ready && !auth->SetPassword(Password.AsChar() ? Password.AsChar() : ""))
    {
        ReportError(String("IWTV Init Error: the relay password's verifier could not be made\n"));
        return;
    }
    // A clear password is kept only as its verifier from now on.
    if (Password.Len() > 0 && !IsVerifierText(Password.AsChar()))
    {
        Password = VerifierText(auth->verifier);
        if (GScript.Initialized())
            GScript.SetGlobalString("Cfg.IWTVPassword", Password.AsChar());
    }
    if (listenSocket < 0 && !Listen())
        return;
    if (GScript.Initialized())
    {
        const ScriptObject slots = GScript.Globals()["Cfg"]["IWTVMaxSpectators"];
        if (slots.IsNumber())
            clientLimit = std::clamp(int(slots.GetFloat()), 0, 256);
    }
    if (!responder)
    {
        responder = std::make_unique<IWTVDirectoryResponder>(interfaceAddress.AsChar(), directoryPort, boundPort);
        if (!responder->Ok())
            ReportError(String::Sprintf("IWTV Init Error: Failed to bind the directory socket on port %d: %s\n",
                                        int(directoryPort), SocketsLastErrorName().c_str()));
    }
    serving = true;
    SetRelayText(GetUpstreamText());
    GLog.Print("INFO: IWTV relay serving on port %d\n", int(boundPort));
}

bool IWTVRelay::Listen()
{
    Ipv4Bytes bytes{0, 0, 0, 0};
    if (interfaceAddress.Len() > 0)
    {
        IpAddress a;
        if (!ResolveAddress(interfaceAddress.AsChar(), &a))
        {
            ReportError(String("IWTV Init Error: tried to resolve given interface and failed!\n"));
            return false;
        }
        std::memcpy(bytes.data(), a.bytes, 4);
    }
    const int s = SocketsTcpOpen(bytes, listeningPort);
    if (s < 0)
    {
        ReportError(String::Sprintf("IWTV Init Error: Failed to bind server socket on port %d: %s\n", int(listeningPort),
                                    SocketsLastErrorName().c_str()));
        return false;
    }
    Ipv4Bytes bound{};
    if (!SocketsBoundAddress(s, bound, boundPort) || !SocketsTcpListen(s, kListenBacklog))
    {
        ReportError(String::Sprintf("IWTV Init Error: couldn't place socket in listening state!! Returned: %s\n",
                                    SocketsLastErrorName().c_str()));
        SocketsClose(s);
        return false;
    }
    std::memcpy(boundAddress.bytes, bound.data(), 4);
    boundAddress.port = boundPort;
    listenSocket = s;
    GLog.Print("IWTV Socket bound & listening: %d.%d.%d.%d:%d\n", bound[0], bound[1], bound[2], bound[3], int(boundPort));
    return true;
}

void IWTVRelay::Accept()
{
    // At most a few dozen a tick: more wait in the listen queue.
    for (int k = 0; k < kAcceptsPerTick && listenSocket >= 0; ++k)
    {
        int s = -1;
        Ipv4Bytes from{};
        uint16_t port = 0;
        if (SocketsTcpAccept(listenSocket, s, from, port) != SocketOk)
            return;
        IpAddress reported;
        std::memcpy(reported.bytes, from.data(), 4);
        reported.port = port;
        // A connection takes a slot only once it has proven the password:
        // until then it waits among the pending, which are bounded in all
        // and per address, and closed when not open in time.
        Ipv4Bytes peer{};
        uint16_t peerPort = 0;
        const bool known = SocketsPeerAddress(s, peer, peerPort);
        const uint32_t host = uint32_t(peer[0]) << 24 | uint32_t(peer[1]) << 16 | uint32_t(peer[2]) << 8 | peer[3];
        const auto held = known ? pendingPerHost.find(host) : pendingPerHost.end();
        const size_t fromHost = held == pendingPerHost.end() ? 0 : held->second;
        const bool full = int(clients.size()) >= clientLimit;
        if (full || fromHost >= kMaxPendingPerHost)
        {
            ReportNetworkRefusal("WARNING: IWTV relay refused a connection from %d.%d.%d.%d: %s", peer[0], peer[1],
                                 peer[2], peer[3],
                                 full ? "every spectator slot is taken"
                                      : "its address already has as many connections waiting for their proof as it may");
            IWTVConnection refused(uint8_t(ModeRelay), s, reported, nullptr);
            refused.closeList = closeList.get();
            refused.SendControl(NoticeTooManyClients, "");
            refused.state = IWTVConnection::Closed;
            continue;
        }
        // With every place for a waiting connection taken, the address that
        // holds the most of them gives up its oldest: a few addresses that
        // hold idle connections do not keep a real spectator out.
        if (pendingLive >= kMaxPending)
            GiveUpOldestPending();
        auto c = std::make_unique<IWTVConnection>(uint8_t(ModeRelay), s, reported, auth.get());
        c->closeList = closeList.get();
        // A spectator takes a slot; a source takes none, it may become the
        // node's upstream.
        IWTVConnection* raw = c.get();
        c->admit = [this, raw] {
            return raw->peerMode == ModeSource ? TakesFeedFrom(*raw) : int(clients.size()) < clientLimit;
        };
        ++pendingPerHost[c->peerAddress.Host()];
        ++pendingLive;
        pending.push_back(PendingConnection{std::move(c), false});
    }
}

void IWTVRelay::AdoptUpstream(std::unique_ptr<IWTVConnection> c)
{
    upstream = std::move(c);
    upstream->closeList = closeList.get();
    state = upstream->IsOpen() ? Relaying : Joining;
    joinStep = 4;
    upstreamSince = Now();
}

void IWTVRelay::AdoptClient(std::unique_ptr<IWTVConnection> c)
{
    c->closeList = closeList.get();
    clients.push_back(std::move(c));
}

void IWTVRelay::ForgetPending(const IWTVConnection& c)
{
    auto it = pendingPerHost.find(c.peerAddress.Host());
    if (it != pendingPerHost.end() && --it->second == 0)
        pendingPerHost.erase(it);
    --pendingLive;
}

void IWTVRelay::TickPending()
{
    // One poll for all: most of them wait for their peer's bytes, and only
    // those with something to do are ticked.
    pendingSockets.resize(pending.size());
    pendingStates.resize(pending.size());
    for (size_t i = 0; i < pending.size(); ++i)
        pendingSockets[i] = pending[i].givenUp ? -1 : pending[i].c->Socket();
    SocketsPollReadable(pendingSockets.data(), pendingSockets.size(), pendingStates.data());
    size_t kept = 0;
    for (size_t i = 0; i < pending.size(); ++i)
    {
        bool gone = pending[i].givenUp;
        IWTVConnection* c = pending[i].c.get();
        if (!gone && c->NeedsTick(pendingStates[i] != 0))
        {
            c->Tick();
            if (c->state < IWTVConnection::Handshake && c->errorText.Len() > 0)
            {
                // Once for each connection refused, within the rate of refusals.
                std::string why(c->errorText.AsChar());
                if (!why.empty() && why.back() == '\n')
                    why.pop_back();
                ReportNetworkRefusal("WARNING: IWTV relay refused the connection of %s: %s",
                                     c->peerAddress.ToString().AsChar(), why.c_str());
            }
            if (c->state < IWTVConnection::Handshake || c->IsOpen())
            {
                gone = true;
                ForgetPending(*c);
                // Open: the proof was checked and a slot was free (admit), or
                // a source the node takes.
                if (c->IsOpen() && c->peerMode == ModeSource)
                {
                    if (TakesFeedFrom(*c))
                        AdoptFeed(std::move(pending[i].c));
                }
                else if (c->IsOpen())
                    clients.push_back(std::move(pending[i].c));
            }
        }
        if (!gone)
        {
            if (kept != i)
                pending[kept] = std::move(pending[i]);
            ++kept;
        }
    }
    pending.resize(kept);
}

void IWTVRelay::GiveUpOldestPending()
{
    uint32_t heaviest = 0;
    size_t most = 0;
    for (const auto& [host, n] : pendingPerHost)
        if (n > most)
        {
            most = n;
            heaviest = host;
        }
    for (auto& p : pending)
        if (!p.givenUp && p.c->peerAddress.Host() == heaviest)
        {
            const IpAddress& a = p.c->peerAddress;
            ReportNetworkRefusal("WARNING: IWTV relay gave up the oldest waiting connection of %d.%d.%d.%d: %zu "
                                 "connections wait for their proof, %zu of them from that address",
                                 a.bytes[0], a.bytes[1], a.bytes[2], a.bytes[3], pendingLive, most);
            ForgetPending(*p.c);
            p.givenUp = true;
            p.c->Close();
            p.c->state = IWTVConnection::Closed;
            return;
        }
}

bool IWTVRelay::TakesFeedFrom(const IWTVConnection& c) const
{
    // Only the host the node's own upstream setting names, and only while
    // no other upstream is open.
    // Nor while the node waits to join again after dropping a feed for its
    // bound.
    return node && joinAddress.port != 0 && c.peerAddress.SameHost(joinAddress) && !(upstream && upstream->IsOpen()) &&
           !boundRejoinWaiting;
}

void IWTVRelay::ResetForNewUpstream()
{
    upstreamChain.clear();
    ClearFrameList();
    for (auto& c : clients)
        c->served = false;
    clockStarted = false;
    waitingForBuffer = true;
    broadcastClock = 0;
}

void IWTVRelay::AdoptFeed(std::unique_ptr<IWTVConnection> c)
{
    ResetForNewUpstream();
    upstream = std::move(c);
    upstream->closeList = closeList.get();
    state = Relaying;
    joinStep = 4;
    upstreamSince = Now();
    lastReportedSlots = 0xFFFF;
    lastError = String("");
    GLog.Print("INFO: IWTV relay node fed by the source at %s\n", upstream->peerAddress.ToString().AsChar());
}

void IWTVRelay::WriteHello(IWTVStream* stream, bool withChain)
{
    auto m = std::make_unique<UdpMessage>(2800);
    const String version = ScriptGlobalText("IW_VERSION");
    const String net = ScriptGlobalText("IW_NETVERSION");
    m->WriteString(version.AsChar() ? version.AsChar() : "");
    m->WriteString(net.AsChar() ? net.AsChar() : "");
    // Between relays the hello names the chain this relay is fed through,
    // itself first: a node that finds itself in it would close a ring.
    // Peers that read only the two versions pass over it.
    if (withChain)
        m->WriteString(ChainText().c_str());
    FinishStreamMessage(m.get());
    stream->Write(StreamHello, m.get());
}

std::string IWTVRelay::ChainText() const
{
    char b[20];
    std::snprintf(b, sizeof(b), "%016llx", static_cast<unsigned long long>(relayId));
    std::string text = b;
    for (size_t k = 0; k + 1 < kMaxChain && k < upstreamChain.size(); ++k)
    {
        std::snprintf(b, sizeof(b), " %016llx", static_cast<unsigned long long>(upstreamChain[k]));
        text += b;
    }
    return text;
}

std::vector<uint64_t> IWTVRelay::ReadHelloChain(UdpMessage& m)
{
    std::vector<uint64_t> ids;
    m.SeekToBegin();
    m.ReadString();
    m.ReadString();
    if (m.Failed() || m.Remaining() <= 0)
        return ids;
    const String text = m.ReadString();
    const char* p = text.AsChar() ? text.AsChar() : "";
    while (*p && ids.size() < kMaxChain)
    {
        char* end = nullptr;
        const unsigned long long id = std::strtoull(p, &end, 16);
        if (end == p)
            break;
        if (id != 0)
            ids.push_back(uint64_t(id));
        p = end;
        while (*p == ' ')
            ++p;
    }
    return ids;
}

void IWTVRelay::GreetAgainOnChainChange()
{
    const std::string chain = ChainText();
    if (chain == chainSent)
        return;
    chainSent = chain;
    for (auto& c : clients)
        if (c->IsOpen() && c->greeted)
            WriteHello(c.get(), true);
    if (node && upstream && upstream->IsOpen() && upstream->greeted)
        WriteHello(upstream.get(), true);
}

void IWTVRelay::TickClients()
{
    // One poll for all: a spectator with nothing to send or to read is not
    // ticked.
    clientSockets.resize(clients.size());
    clientStates.resize(clients.size());
    for (size_t i = 0; i < clients.size(); ++i)
        clientSockets[i] = clients[i]->Socket();
    SocketsPollReadable(clientSockets.data(), clientSockets.size(), clientStates.data());
    for (size_t i = 0; i < clients.size();)
    {
        IWTVConnection* c = clients[i].get();
        // A client that took the place of a removed one was polled at its
        // old place: it is ticked.
        if (c->NeedsTick(clientSockets[i] != c->Socket() || clientStates[i] != 0))
            c->Tick();
        if (c->state < IWTVConnection::Handshake)
        {
            clients[i] = std::move(clients.back());
            clients.pop_back();
            clientSockets[i] = -2;
            continue;
        }
        if (c->IsOpen())
        {
            if (!c->greeted)
            {
                c->greeted = true;
                WriteHello(c, true);
            }
            UdpMessage* raw = nullptr;
            uint8_t kind = 0;
            // Its tick has just read what this tick may take.
            while (c->state == IWTVConnection::Open && c->TakeReceived(raw, kind))
            {
                std::unique_ptr<UdpMessage> m(raw);
                if (kind == StreamHello)
                {
                    // A node among the spectators names itself first.
                    const std::vector<uint64_t> chain = ReadHelloChain(*m);
                    c->peerRelayId = chain.empty() ? 0 : chain.front();
                    continue;
                }
                if (kind != StreamText)
                    continue;
                // A text never goes back the way it came: not to the
                // relay it came from, over whichever connection.
                for (auto& other : clients)
                    if (other.get() != c && other->IsOpen() && other->greeted &&
                        !(c->peerRelayId != 0 && other->peerRelayId == c->peerRelayId))
                        other->Write(StreamText, m.get());
                // A node's spectators talk to the whole tree.
                if (node && upstream && upstream->IsOpen() && !(c->peerRelayId != 0 && c->peerRelayId == UpstreamRelayId()))
                    upstream->Write(StreamText, m.get());
                if (recording)
                    recording->Write(StreamText, m.get());
            }
        }
        ++i;
    }
}

void IWTVRelay::PushFrame(std::unique_ptr<IWTVFrame> f)
{
    frameBytes += f->footprint;
    frames.push_back(std::move(f));
}

void IWTVRelay::PopFrontFrame()
{
    frameBytes -= std::min(frameBytes, frames.front()->footprint);
    frames.pop_front();
}

void IWTVRelay::ClearFrameList()
{
    frames.clear();
    frameBytes = 0;
}

void IWTVRelay::DropUpstream(const String& reason, bool forBound)
{
    std::string why(reason.AsChar() ? reason.AsChar() : "");
    if (!why.empty() && why.back() == '\n')
        why.pop_back();
    if (forBound && node)
    {
        // Joining again at once would take the same flood again: the node
        // waits, longer after each such drop.
        const uint32_t now = Now();
        boundRejoinMs = boundRejoinMs == 0 || now - upstreamSince >= kBoundRejoinResetMs
                            ? kBoundRejoinFirstMs
                            : std::min(kBoundRejoinMaxMs, boundRejoinMs * 2);
        boundRejoinAt = now + boundRejoinMs;
        boundRejoinWaiting = true;
        ReportNetworkRefusal("WARNING: IWTV relay dropped its upstream %s: %s; it joins its upstream again in %u s",
                             upstream->peerAddress.ToString().AsChar(), why.c_str(), unsigned(boundRejoinMs / 1000));
    }
    else
        ReportNetworkRefusal("WARNING: IWTV relay dropped its upstream %s: %s",
                             upstream->peerAddress.ToString().AsChar(), why.c_str());
    // A node's spectators are told why their frames stop.
    if (node)
    {
        UdpMessage notice(int(why.size()) + 64);
        notice.WriteByte(ControlForwarded);
        notice.WriteString(String::Sprintf("The relay lost its upstream: %s", why.c_str()).AsChar());
        FinishStreamMessage(&notice);
        ForwardDownstream(StreamControl, &notice);
    }
    upstream->Close();
    upstream->state = IWTVConnection::Closed;
    upstream->errorText = reason;
}

void IWTVRelay::ClearFrames()
{
    ClearFrameList();
    fullNext = true;
    accumulated = 0;
}

void IWTVRelay::CaptureFrame(uint32_t elapsed)
{
    // Capture runs while someone watches or a recording runs.
    const bool wanted = !clients.empty() || recording || captureOn || (Role == RoleSource && state == SourceFeeding);
    if (!wanted)
    {
        if (!frames.empty())
            ClearFrames();
        return;
    }
    accumulated += elapsed;
    if (accumulated <= uint32_t(1000 / rate))
        return;
    auto f = std::make_unique<IWTVFrame>();
    f->time = relayTime;
    f->number = nextFrameNumber;
    CaptureInto(*f);
    f->mapName = CurrentMapName();
    f->mapChanged = !(f->mapName == lastMapWritten);
    const IWTVFrame* base = (fullNext || frames.empty()) ? nullptr : frames.back().get();
    f->message = f->BuildMessage(base);
    accumulated = 0;
    if (!f->message)
    {
        ReportError(String("IWTV Error: a frame does not fit a message\n"));
        fullNext = true;
        return;
    }
    ++nextFrameNumber;
    fullNext = false;
    lastMapWritten = f->mapName;
    if (recording)
        recording->Write(StreamSnapshot, f->message.get());
    PushFrame(std::move(f));
}

void IWTVRelay::ServeClients()
{
    if (frames.empty())
        return;
    // Due frames: on a hosted game those whose time plus the delay has
    // passed, on a node those before its broadcast clock.
    const uint32_t first = frames.front()->number;
    size_t due = 0;
    if (node)
        while (due < frames.size() && clockStarted && !waitingForBuffer && frames[due]->time < broadcastClock)
            ++due;
    else
        while (due < frames.size() && relayTime - frames[due]->time >= delayMs && relayTime >= frames[due]->time)
            ++due;
    if (due == 0)
        return;
    servedTime = frames[due - 1]->time;
    servedNumber = frames[due - 1]->number;
    // Every spectator queues the same framed bytes of a frame: each frame is
    // framed once, and the full snapshot for late spectators is built and
    // framed once a tick.
    IWTVFramedBytes full;
    bool fullBuilt = false;
    for (auto& c : clients)
    {
        if (!c->IsOpen() || !c->greeted)
            continue;
        const IWTVFrame& newest = *frames[due - 1];
        if (!c->served || c->startFrame < first || c->startFrame > newest.number + 1)
        {
            // A spectator without the frames before: one full snapshot of
            // the newest due frame, then its successors.
            if (!fullBuilt)
            {
                fullBuilt = true;
                if (auto m = newest.BuildMessage(nullptr))
                    full = FrameStreamMessage(StreamSnapshot, *m);
            }
            // Without it (the frame does not fit a message) the spectator
            // waits: a delta would name a base it never had.
            if (!full)
                continue;
            c->WriteFramed(full);
            c->startFrame = newest.number + 1;
            c->served = true;
            continue;
        }
        for (size_t k = c->startFrame - first; k < due && c->IsOpen() && !c->Overflowed(); ++k)
        {
            IWTVFrame& f = *frames[k];
            if (!f.framed)
                f.framed = FrameStreamMessage(StreamSnapshot, *f.message);
            c->WriteFramed(f.framed);
            c->startFrame = f.number + 1;
        }
    }
    // A spectator that does not read what it is sent is dropped once its
    // queue overflows: it gets what fits in its socket, the stream then
    // ends, and the others are not held up by it.
    for (auto& c : clients)
        if (c->IsOpen() && c->Overflowed())
        {
            GLog.Print("INFO: IWTV spectator %s dropped: it does not take its frames as fast as they come "
                       "(more than %u KB waiting)\n",
                       c->peerAddress.ToString().AsChar(), unsigned(kSendQueueByteLimit >> 10));
            c->Close();
            c->state = IWTVConnection::Closed;
        }
}

void IWTVRelay::TrimFrames()
{
    // Retention covers the delay (a node's buffer): nothing is dropped
    // before it is due, and a node keeps what its clock has not served.
    const uint32_t retention = delayMs + kRetentionMarginMs;
    while (frames.size() > 1 && frames.back()->time - frames.front()->time > retention)
    {
        if (node && (!clockStarted || waitingForBuffer || frames.front()->time >= broadcastClock))
            break;
        // A source keeps what its upstream has not had.
        if (Role == RoleSource && state == SourceFeeding && (!sentAny || frames.front()->number >= nextToSend))
            break;
        PopFrontFrame();
    }
}

void IWTVRelay::AdvanceBroadcastClock(uint32_t elapsed)
{
    if (frames.empty())
        return;
    if (!clockStarted)
    {
        // The clock starts at the oldest frame held and runs once more than
        // the buffer (the node's delay) is held ahead of it.
        clockStarted = true;
        waitingForBuffer = true;
        broadcastClock = frames.front()->time;
    }
    if (broadcastClock < frames.front()->time)
        broadcastClock = frames.front()->time;
    if (waitingForBuffer)
    {
        if (frames.back()->time - broadcastClock > delayMs)
        {
            waitingForBuffer = false;
            GLog.Print("INFO: IWTV relay node broadcasting from frame time %u\n", unsigned(broadcastClock));
        }
        return;
    }
    broadcastClock += elapsed;
    if (broadcastClock >= frames.back()->time)
    {
        // Caught up with the newest frame: wait for the buffer again.
        waitingForBuffer = true;
        GLog.Print("INFO: IWTV relay node waits for its buffer at frame time %u\n", unsigned(broadcastClock));
    }
}

void IWTVRelay::TickServer(uint32_t elapsed)
{
    if (!serving)
    {
        StartServing();
        if (!serving)
            return;
    }
    if (!auth->ready && !auth->SetPassword(Password.AsChar() ? Password.AsChar() : ""))
        ReportError(String("IWTV Init Error: the relay password's verifier could not be made\n"));
    // The listening and directory sockets are looked at in one call, and
    // read only when something waits.
    const int idle[2] = {listenSocket, responder ? responder->Socket() : -1};
    uint8_t waiting[2] = {0, 0};
    SocketsPollReadable(idle, 2, waiting);
    if (waiting[0] != 0)
        Accept();
    TickPending();
    TickClients();
    if (node)
    {
        TickWatcher(elapsed);
        AdvanceBroadcastClock(elapsed);
        GreetAgainOnChainChange();
    }
    else
        CaptureFrame(elapsed);
    ServeClients();
    TrimFrames();
    if (responder && waiting[1] != 0)
        responder->Service(Now());
}

void IWTVRelay::CaptureInto(IWTVFrame& frame) { frame.Capture(GEngine ? GEngine->world : nullptr, Role == RoleHostedGame); }

String IWTVRelay::CurrentMapName()
{
    // The game's own name of its level; a hosted game whose scripts give
    // none (a listen game the menu started) names the map it serves.
    String name = IWTVScriptMapName();
    if (name.Len() == 0 && Role == RoleHostedGame && GEngine && GEngine->network)
        name = GEngine->network->reportInfo.mapName;
    return name;
}

void IWTVRelay::ShowFrame(const IWTVFrame& frame) { IWTVShowFrame(frame, shown, shownMap); }

// ---------------------------------------------------------------- recording

bool IWTVRelay::StartRecording(const char* fileName)
{
    recording.reset();
    auto file = std::make_unique<IWTVFileStream>(fileName, false);
    if (!file->Good())
    {
        ReportError(String::Sprintf("IWTV Error: the recording %s cannot be made\n", fileName));
        return false;
    }
    WriteHello(file.get(), false);
    if (!frames.empty())
    {
        if (auto full = frames.front()->BuildMessage(nullptr))
            file->Write(StreamSnapshot, full.get());
        for (size_t k = 1; k < frames.size(); ++k)
            file->Write(StreamSnapshot, frames[k]->message.get());
    }
    recording = std::move(file);
    return true;
}

void IWTVRelay::StopRecording() { recording.reset(); }

void IWTVRelay::SetRecording(bool on)
{
    if (on != captureOn)
    {
        captureOn = on;
        fullNext = true;
    }
}

// ---------------------------------------------------------------- watching

bool IWTVRelay::Join(const char* address, const char* password, const char* iface)
{
    if (Role != RoleWatcher)
        return false;
    if (state == Relaying)
        ReportLeaving();
    upstream.reset();
    ClearFrameList();
    proxy.reset();
    candidates.clear();
    responders.clear();
    state = Joining;
    joinStep = 0;
    redirects = 0;
    lastError = String("");
    String text(address ? address : "");
    if (!std::strchr(text.AsChar() ? text.AsChar() : "", ':'))
        text = String::Sprintf("%s:3461", text.AsChar() ? text.AsChar() : "");
    IpAddress a;
    if (!ResolveAddress(text.AsChar(), &a) || a.port == 0)
    {
        ReportError(String::Sprintf("Name Resolution Error: tried to resolve host '%s' and failed!\n", text.AsChar()));
        return false;
    }
    joinAddress = a;
    joinHost = text;
    Password = String(password ? password : "");
    interfaceAddress = String(iface ? iface : "");
    joinStep = 1;
    return true;
}

bool IWTVRelay::ReceiveDirectory(DirectoryDatagram& d, IpAddress& from, bool& got)
{
    got = false;
    uint8_t buffer[MAX_UDP_PACKET_SIZE];
    int n = 0;
    if (!proxy || !proxy->Receive(buffer, sizeof(buffer), n, from))
    {
        if (proxy)
            ReportError(proxy->errorText);
        return false;
    }
    if (n == 0)
        return true;
    if (!ParseDirectoryDatagram(buffer, n, d))
        return true;
    if (d.type == DirPing)
    {
        proxy->Send(MakePing(d.pingByte, true), from, false);
        return true;
    }
    got = true;
    return true;
}

void IWTVRelay::JoinStepQuery()
{
    if (!proxy)
        proxy = std::make_unique<IWTVProxySocket>(interfaceAddress.AsChar(), 0);
    if (proxy->failed)
    {
        ReportError(proxy->errorText);
        proxy.reset();
        joinStep = 0;
        return;
    }
    queryCounter = 0;
    queryNonce = RandomNonce();
    proxy->Send(MakeQuery(queryCounter, queryNonce), joinAddress, true);
    joinStep = 2;
}

void IWTVRelay::JoinStepAwaitList()
{
    DirectoryDatagram d;
    IpAddress from;
    bool got = false;
    if (!ReceiveDirectory(d, from, got))
    {
        proxy.reset();
        joinStep = 0;
        return;
    }
    // Answers come from the join address and echo the query's nonce.
    if (!got || from != joinAddress || d.nonce != queryNonce)
        return;
    if (d.type == DirError)
    {
        ReportError(String::Sprintf("IWTV Error: %s\n", d.text.AsChar()));
        proxy.reset();
        joinStep = 0;
    }
    else if (d.type == DirList)
    {
        proxy->DropPending();
        if (d.list.empty())
        {
            proxy.reset();
            joinStep = 0;
            return;
        }
        candidates = d.list;
        // 0.0.0.0 stands for the address that was asked.
        for (auto& c : candidates)
            if (c.address.bytes[0] == 0 && c.address.bytes[1] == 0 && c.address.bytes[2] == 0 && c.address.bytes[3] == 0)
                std::memcpy(c.address.bytes, joinAddress.bytes, 4);
        responders.clear();
        probePass = 0;
        lastProbeCheck = Now() - kProbeIntervalMs - 1;
        joinStep = 3;
    }
    else if (d.type == DirRedirect)
    {
        if (++redirects > kMaxRedirects)
        {
            ReportError(String("IWTV Error: too many redirects\n"));
            proxy.reset();
            joinStep = 0;
            return;
        }
        joinAddress = d.address;
        joinHost = String("");
        queryCounter = 0;
        queryNonce = RandomNonce();
        proxy->Send(MakeQuery(queryCounter, queryNonce), joinAddress, true);
    }
}

void IWTVRelay::ConnectUpstream()
{
    upstream = std::make_unique<IWTVConnection>(uint8_t(Role == RoleSource ? ModeSource : ModeRelay),
                                                 interfaceAddress.AsChar());
    upstream->closeList = closeList.get();
    const String& proof = (node || Role == RoleSource) ? upstreamPassword : Password;
    upstream->SetPassword(proof.AsChar() ? proof.AsChar() : "");
    // A relay that was restarted numbers its frames from 0 again: a frame
    // number held from an earlier connection may name another frame there,
    // and its delta would be read against the wrong base. A new connection
    // starts from a full snapshot (the relay sends one to a spectator that
    // asks for a frame it no longer or not yet holds, or frame 0, which is
    // full).
    upstream->startFrame = 0;
    // A node's spectators then start again from a full snapshot, and its
    // clock from the new upstream's frames. A source's frames are made
    // afresh once it feeds.
    if (Role != RoleSource)
        ResetForNewUpstream();
    upstream->Connect(upstreamTarget);
}

void IWTVRelay::JoinStepProbe()
{
    DirectoryDatagram d;
    IpAddress from;
    bool got = false;
    if (!ReceiveDirectory(d, from, got))
    {
        proxy.reset();
        joinStep = 1;
        return;
    }
    if (got && d.type == DirPong && uint16_t(d.pingByte) + 1 == probePass)
    {
        for (const auto& c : candidates)
            if (c.address.SameHost(from))
            {
                if (std::find(responders.begin(), responders.end(), c.address) == responders.end())
                    responders.push_back(c.address);
                break;
            }
    }
    const uint32_t now = Now();
    if (now - lastProbeCheck <= kProbeIntervalMs)
        return;
    if (probePass != 0 && !candidates.empty())
    {
        std::vector<IpAddress> silent;
        for (const auto& c : candidates)
            if (std::none_of(responders.begin(), responders.end(), [&](const IpAddress& r) { return r.SameHost(c.address); }))
                silent.push_back(c.address);
        if (!silent.empty())
            proxy->Send(MakeUnreachable(silent), joinAddress, false);
    }
    if (!responders.empty())
    {
        joinStep = 4;
        upstreamTarget = responders.front();
        responders.erase(responders.begin());
        ConnectUpstream();
        return;
    }
    lastProbeCheck = now;
    const size_t from0 = size_t(probePass) * kProbeBatch;
    if (candidates.size() > from0)
    {
        const size_t to = std::min(candidates.size(), from0 + kProbeBatch);
        for (size_t k = from0; k < to; ++k)
        {
            IpAddress target = candidates[k].address;
            target.port = candidates[k].pingPort;
            proxy->Send(MakePing(uint8_t(probePass), false), target, false);
        }
        ++probePass;
    }
    else
    {
        queryCounter = uint16_t(queryCounter + candidates.size());
        queryNonce = RandomNonce();
        proxy->Send(MakeQuery(queryCounter, queryNonce), joinAddress, true);
        joinStep = 2;
    }
}

void IWTVRelay::JoinStepConnect()
{
    if (!upstream)
        ConnectUpstream();
    else if (upstream->state == IWTVConnection::Closed)
    {
        ReportError(upstream->errorText);
        upstream.reset();
        if (!responders.empty())
        {
            upstreamTarget = responders.front();
            responders.erase(responders.begin());
            ConnectUpstream();
        }
        else
        {
            joinStep = 3;
            lastProbeCheck = Now() - kProbeIntervalMs - 1;
        }
        return;
    }
    else
        upstream->Tick();
    if (upstream && upstream->IsOpen())
    {
        // A node names itself to its upstream, which then sends it back
        // nothing that came from it.
        if (node)
        {
            upstream->greeted = true;
            WriteHello(upstream.get(), true);
        }
        // The directory socket stays: it answers pings and carries the
        // reports while relaying.
        state = Relaying;
        upstreamSince = Now();
        lastReportedSlots = 0xFFFF;
        lastError = String("");
        return;
    }
    AnswerDirectory();
}

void IWTVRelay::ForwardDownstream(uint8_t kind, UdpMessage* m)
{
    // Not back to the upstream's relay, should it be a spectator here too.
    const uint64_t from = UpstreamRelayId();
    for (auto& c : clients)
        if (c->IsOpen() && c->greeted && !(from != 0 && c->peerRelayId == from))
            c->Write(kind, m);
    if (recording && kind == StreamText)
        recording->Write(kind, m);
}

void IWTVRelay::ReadUpstream()
{
    UdpMessage* raw = nullptr;
    uint8_t kind = 0;
    // A bounded number a tick: a flood waits in the socket.
    // The connection's tick has just read what this tick may take.
    for (int k = 0; k < 256 && upstream->IsOpen() && upstream->TakeReceived(raw, kind); ++k)
    {
        std::unique_ptr<UdpMessage> m(raw);
        if (kind == StreamText || (kind == StreamControl && m->GetSize() > 0 && uint8_t(m->GetBuffer()[0]) == ControlForwarded))
        {
            // A node passes text and forwarded notices on; a watcher shows
            // a notice (why its relay's frames stop, say).
            if (node)
                ForwardDownstream(kind, m.get());
            else if (kind == StreamControl)
            {
                m->SeekToBegin();
                m->ReadByte();
                const String text = m->ReadString();
                if (!m->Failed() && text.Len() > 0)
                    ReportError(String::Sprintf("IWTV Notice: %s\n", text.AsChar()));
            }
            continue;
        }
        if (kind == StreamHello && node)
        {
            std::vector<uint64_t> chain = ReadHelloChain(*m);
            if (std::find(chain.begin(), chain.end(), relayId) != chain.end())
            {
                // Fed through itself: the node does not join that ring.
                DropUpstream(String::Sprintf("IWTV Error: this relay node is in its own upstream chain (%zu relays "
                                             "round); it does not join it\n",
                                             size_t(std::find(chain.begin(), chain.end(), relayId) - chain.begin()) + 1));
                return;
            }
            upstreamChain = std::move(chain);
            continue;
        }
        if (kind != StreamSnapshot)
            continue; // the hello and other control messages
        auto f = std::make_unique<IWTVFrame>();
        const IWTVFrame* base = frames.empty() ? nullptr : frames.back().get();
        if (!f->ReadMessage(std::move(m), base))
        {
            DropUpstream(String("IWTV Error: the relay sent a frame that cannot be read\n"));
            return;
        }
        if (node && base && (f->number <= base->number || f->time <= base->time))
        {
            // A node's frames come in order, each after the last in number
            // and in time: a frame that does not advance would be held for
            // ever.
            DropUpstream(String::Sprintf("IWTV Error: the upstream sent frame %u of time %u after frame %u of time %u\n",
                                         unsigned(f->number), unsigned(f->time), unsigned(base->number),
                                         unsigned(base->time)));
            return;
        }
        if (node)
        {
            f->footprint = f->Footprint();
            if (frames.size() + 1 > frameLimit || frameBytes + f->footprint > frameByteLimit)
            {
                // Frames come faster than the clock serves them.
                DropUpstream(String::Sprintf("IWTV Error: the upstream sends frames faster than they are served "
                                             "(%zu frames of %zu KB held, at most %zu frames of %zu KB)\n",
                                             frames.size(), frameBytes >> 10, frameLimit, frameByteLimit >> 10),
                             true);
                return;
            }
        }
        // Only a frame the relay keeps is recorded: a refused one would
        // leave the recording a frame its reader cannot take (or a base
        // the next frame was not built on).
        if (recording && f->message)
            recording->Write(StreamSnapshot, f->message.get());
        upstream->startFrame = f->number + 1;
        PushFrame(std::move(f));
        if (node)
            continue; // served by the broadcast clock, trimmed by its window
        // The watcher keeps the base of the next delta.
        while (frames.size() > 2)
            PopFrontFrame();
        ShowFrame(*frames.back());
        ++framesShown;
        servedTime = frames.back()->time;
        servedNumber = frames.back()->number;
    }
}

void IWTVRelay::RunJoinStep()
{
    switch (joinStep)
    {
    case 1: JoinStepQuery(); break;
    case 2: JoinStepAwaitList(); break;
    case 3: JoinStepProbe(); break;
    case 4: JoinStepConnect(); break;
    default: break;
    }
}

void IWTVRelay::AnswerDirectory()
{
    if (!proxy)
        return;
    DirectoryDatagram d;
    IpAddress from;
    bool got = false;
    if (!ReceiveDirectory(d, from, got))
        proxy.reset();
}

void IWTVRelay::TickWatcher(uint32_t)
{
    if (state == Joining)
    {
        if (boundRejoinWaiting)
        {
            if (int32_t(Now() - boundRejoinAt) < 0)
                return;
            boundRejoinWaiting = false;
            if (joinStep == 0 && joinAddress.port != 0)
                joinStep = 1;
        }
        RunJoinStep();
        return;
    }
    upstream->Tick();
    if (upstream->state < IWTVConnection::Handshake)
    {
        ReportError(upstream->errorText.Len() ? upstream->errorText : String("IWTV Error: the relay closed the connection\n"));
        // The directory hears that the client at this end (a node: at its
        // listening address) is gone.
        if (proxy)
            proxy->Send(MakeGone(node ? boundAddress : upstream->ownAddress), joinAddress, false);
        upstream.reset();
        upstreamChain.clear();
        state = Joining;
        // Dropped for its bound: the join waits (TickWatcher, below).
        joinStep = boundRejoinWaiting ? 0 : 1;
        return;
    }
    if (upstream->IsOpen())
        ReadUpstream();
    if (state != Relaying || !upstream)
        return;
    // A watcher serves no one: it has no free slots to offer.
    const int slots = node ? std::clamp(clientLimit - int(clients.size()), 0, 255) : 0;
    const uint16_t freeSlots = uint16_t(slots);
    if (proxy && freeSlots != lastReportedSlots)
    {
        lastReportedSlots = freeSlots;
        proxy->Send(MakeStatus(node ? boundPort : upstream->ownAddress.port, proxy->localAddress.port,
                               uint8_t(freeSlots), upstream->peerAddress),
                    joinAddress, false);
    }
    // Pings are answered, other datagrams dropped.
    AnswerDirectory();
}

void IWTVRelay::ReportLeaving()
{
    if (proxy && upstream)
        proxy->Send(MakeLeaving(node ? boundPort : upstream->ownAddress.port), joinAddress, false);
}

// ---------------------------------------------------------------- feeding

void IWTVRelay::TickSource(uint32_t elapsed)
{
    if (state == SourceListening)
    {
        // A join that gave up (no answer, a refusal) is tried again after a
        // pause.
        if (joinStep == 0 && joinAddress.port != 0)
        {
            if (!rejoinArmed)
            {
                rejoinArmed = true;
                rejoinAt = Now() + kProbeIntervalMs;
            }
            else if (int32_t(Now() - rejoinAt) >= 0)
            {
                rejoinArmed = false;
                joinStep = 1;
            }
        }
        RunJoinStep();
        // The connect step marks an open connection relaying.
        if (state == Relaying)
        {
            if (upstream->peerMode != ModeRelay)
            {
                // Only a relay node takes a source's frames.
                ReportError(String("IWTV Error: the upstream is not a relay node\n"));
                upstream.reset();
                state = SourceListening;
                joinStep = 0;
                return;
            }
            upstream->greeted = true;
            WriteHello(upstream.get(), true);
            state = SourceFeeding;
            // Its frames start afresh, from a full snapshot.
            ClearFrames();
            sentAny = false;
            SetRelayText(GetUpstreamText());
            GLog.Print("INFO: IWTV source feeding the relay node at %s\n", upstream->peerAddress.ToString().AsChar());
        }
        else
        {
            // A recording goes on while no node is fed.
            CaptureFrame(elapsed);
            TrimFrames();
            return;
        }
    }
    upstream->Tick();
    if (upstream->state < IWTVConnection::Handshake)
    {
        ReportError(upstream->errorText.Len() ? upstream->errorText
                                              : String("IWTV Error: the relay node closed the connection\n"));
        upstream.reset();
        state = SourceListening;
        joinStep = 1;
        sentAny = false;
        SetRelayText(String(""));
        return;
    }
    CaptureFrame(elapsed);
    if (upstream->IsOpen())
        FeedUpstream();
    TrimFrames();
    // Pings on the directory socket are answered, other datagrams dropped.
    AnswerDirectory();
}

void IWTVRelay::FeedUpstream()
{
    // What the node sends its source is not for it: read and dropped (a
    // bounded number a tick).
    UdpMessage* raw = nullptr;
    uint8_t kind = 0;
    for (int k = 0; k < 256 && upstream->IsOpen() && upstream->Read(raw, kind); ++k)
        std::unique_ptr<UdpMessage> dropped(raw);
    // Every frame, in order from the first held, once its time plus the
    // delay is below the relay's time.
    for (auto& f : frames)
    {
        if (!upstream->IsOpen())
            break;
        if (sentAny && f->number < nextToSend)
            continue;
        if (!(f->time + delayMs < relayTime))
            break;
        if (!f->framed)
            f->framed = FrameStreamMessage(StreamSnapshot, *f->message);
        upstream->WriteFramed(f->framed);
        nextToSend = f->number + 1;
        sentAny = true;
        servedTime = f->time;
        servedNumber = f->number;
    }
    if (upstream->IsOpen() && upstream->Overflowed())
    {
        // The node does not take the frames as fast as they come: the
        // connection ends and the join starts again (from a full snapshot).
        GLog.Print("INFO: IWTV source: the relay node at %s does not take its frames as fast as they come\n",
                   upstream->peerAddress.ToString().AsChar());
        upstream->Close();
        upstream->state = IWTVConnection::Closed;
    }
}
