/*
 * Runs the game's UDP endpoint as server or client: it opens and closes the socket, sorts incoming
 * datagrams, and drives the peers each frame. NetworkServer and the connect calls first close the
 * old session, then open a socket and move the device state on from DeviceOpen. PreTick receives,
 * removes dead peers and handles timeouts; PostTick sends script messages, world frames or player
 * actions. Both leave a closed device alone. LoadNewMap carries a session over to another level.
 * Peers are destroyed only at points where none of their methods is still running, which the
 * leavingServer flag arranges.
 */
#include "Net/NetworkDevice2.h"
#include "Input/InputSystem.h"
#include "System/EngineGame.h"

#include "Net/Listing/MasterReporter.h"
#include "Net/Listing/NatNegotiation.h"
#include "Net/Listing/ServerQuery.h"
#include "Net/Protocol/EntityFrames.h"
#include "Net/Protocol/PlayerActions.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "Core/System/LogBuffer.h"
#include "Net/Listing/QueryResponders.h"
#include "Net/Protocol/GameHooks.h"
#include "Platform/Sockets/PlatformSockets.h"
#include "Script/CfgValues.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Core/System/Refusals.h"

namespace
{
// The millisecond count wraps after about 49.7 days, so times are compared by unsigned difference,
// which stays right across the wrap.
uint32_t SteadyMs()
{
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// More than one read takes: LowLayer_Read caps each datagram at MAX_UDP_PACKET_SIZE.
constexpr int kReceiveCapacity = 65537;
} // namespace

// The device takes its time through this pointer, so another clock can be put in its place.
uint32_t (*GNetClockMs)() = SteadyMs;

// ---------------------------------------------------------------- IdAllocator

int IdAllocator::Allocate()
{
    // Ids that have left the release ring are reused before new ones are counted up.
    if (!free.empty())
    {
        const int id = free.back();
        free.pop_back();
        return id;
    }
    return next++;
}

void IdAllocator::Release(int id)
{
    // A released id waits in the ring so that it is not handed out again at once. The ring holds
    // 1023 waiting ids: the 1024th release finds writeIndex at 1023, advanced becomes 0 and meets
    // readIndex 0, and the oldest id moves to the free list.
    ring[writeIndex] = id;
    const int advanced = (writeIndex + 1) % 1024;
    if (advanced == readIndex)
    {
        free.push_back(ring[readIndex]);
        readIndex = (readIndex + 1) % 1024;
    }
    writeIndex = advanced;
}

void IdAllocator::Clear()
{
    next = 0;
    // Equal indices mean an empty ring, so its old contents need no clearing.
    readIndex = writeIndex = 0;
    free.clear();
}

// ---------------------------------------------------------------- ClientIdAllocator

int ClientIdAllocator::Allocate()
{
    // Fresh ids are used up first, then the one released longest ago, which keeps a departed
    // client's id out of use as long as possible. The result is -1 when every id is held.
    int id = -1;
    if (next < kNoClient)
        id = next++;
    else if (!released.empty())
    {
        id = released.front();
        released.pop_front();
    }
    if (id >= 0)
        held[id] = true;
    return id;
}

void ClientIdAllocator::Release(int id)
{
    // The held test ignores a second release of the same id; queued twice, it could be given to
    // two clients.
    if (id < 0 || id >= kNoClient || !held[id])
        return;
    held[id] = false;
    released.push_back(uint8_t(id));
}

void ClientIdAllocator::Clear()
{
    next = 0;
    released.clear();
    for (bool& h : held)
        h = false;
}

// ---------------------------------------------------------------- ServerReportInfo

namespace
{
// The used slots of a report record's players or teams: how many, and the
// n-th of them in slot order.
template <typename Slot, size_t N>
int CountUsed(const Slot (&slots)[N])
{
    int n = 0;
    for (const Slot& s : slots)
        n += s.used ? 1 : 0;
    return n;
}

template <typename Slot, size_t N>
const Slot* NthUsed(const Slot (&slots)[N], int n)
{
    // The count goes down only at used slots, because && skips n-- for the others. With slots 0, 2
    // and 5 used, n = 1 returns slot 2; an n outside the used count returns null.
    for (const Slot& s : slots)
        if (s.used && n-- == 0)
            return &s;
    return nullptr;
}
} // namespace

int ServerReportInfo::UsedPlayers() const { return CountUsed(players); }
int ServerReportInfo::UsedTeams() const { return CountUsed(teams); }
const ServerReportInfo::Player* ServerReportInfo::UsedPlayer(int n) const { return NthUsed(players, n); }
const ServerReportInfo::Team* ServerReportInfo::UsedTeam(int n) const { return NthUsed(teams, n); }

bool PasswordCharactersValid(const String& password)
{
    // Accepts 0x21 to 0x7E, so spaces, control characters and non-ASCII bytes are refused. An
    // empty password passes and means that none is set.
    for (int i = 0; i < password.Len(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(password.AsChar()[i]);
        if (c <= 0x20 || c >= 0x7F)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- life

NetworkDevice2::NetworkDevice2()
{
    reportInfo.device = this;
    // The buffer gets its full length before the message wraps its storage, since a later resize
    // could move the bytes away from under the message.
    receiveBuffer.resize(kReceiveCapacity);
    receiveMessage = std::make_unique<UdpMessage>(receiveBuffer.data(), kReceiveCapacity);
    SetBandwidthControl(-1);
    const int delay = CfgInt("NetcodeStatsUpdateDelay", 1000);
    statsUpdateDelay = uint32_t(delay < 0 ? 0 : delay);
    const int n = CfgInt("NetcodeStatsNumberToAverageFrom", 1);
    // A configured count outside what the statistics ring can hold keeps
    // the default.
    statsNumberToAverage = uint16_t(n >= 1 && n <= 1023 ? n : 1);
}

NetworkDevice2::~NetworkDevice2() { NetworkClose(); }

void NetworkDevice2::Report(int code, const char* key, const String& a, const String& b) const
{
    // Without scripts there are neither texts nor a callback, so the report is dropped.
    if (!GScript.Initialized())
        return;
    const ScriptObject text = GScript.Globals()["TXT"]["MultiplayerErrors"][key];
    // A key the game's texts lack still says what happened: the key and its
    // arguments.
    String format = text.IsString() ? String(text.GetString()) : String(key) + (a.Len() ? " %s" : "") + (b.Len() ? " %s" : "");
    format = String::CorrectLineEnds(format.AsChar());
    // The texts are the game's own; arguments never become part of the
    // format.
    String out;
    // The arguments are handed out in order: the first placeholder takes a, the second b, and
    // further ones nothing. Both are already text, so %d and %u insert them just as %s does. Any
    // other percent sign is copied as it stands.
    const char* fa = a.AsChar() ? a.AsChar() : "";
    const char* fb = b.AsChar() ? b.AsChar() : "";
    const char* f = format.AsChar() ? format.AsChar() : "";
    for (const char* p = f; *p; ++p)
    {
        if (p[0] == '%' && p[1] == '%')
        {
            out += '%';
            ++p;
        }
        else if (p[0] == '%' && (p[1] == 's' || p[1] == 'd' || p[1] == 'u'))
        {
            out += fa;
            fa = fb;
            fb = "";
            ++p;
        }
        else
        {
            out += *p;
        }
    }
    // If the menu script has not defined its callback, the message goes to the log instead.
    if (!ScriptHasFunction("KilnMenu_MultiplayerErrorCallback"))
    {
        GLog.Print("%s\n", out.AsChar() ? out.AsChar() : "");
        return;
    }
    GScript.Call("KilnMenu_MultiplayerErrorCallback", 0, "%d,%s", code, out.AsChar() ? out.AsChar() : "");
}

bool NetworkDevice2::NetworkServer(String map, String password, String interfaceAddress, uint16_t serverPort)
{
    // Tested before NetworkClose, so a password with bad characters leaves a running session
    // untouched. The later refusals come after the close and leave the device closed.
    if (!PasswordCharactersValid(password))
        return false;
    NetworkClose();
    if (GEngine)
        GEngine->SetServerFrameLimit();
    reportInfo.gamePhase = 0;
    UpdateReportedGameState();
    reportInfo.mapName = map;
    reportInfo.passworded = password.Len() > 0;
    // The password may come in its stored form, a verifier (HandshakeAuth.h);
    // a clear password gets a verifier under a fresh salt.
    const char* text = password.AsChar() ? password.AsChar() : "";
    if (IsOldKeyText(text))
    {
        ReportRefusal("ERROR: the server password is stored in an older form that cannot be checked; set the "
                      "password again");
        return false;
    }
    // Both branches fill serverVerifier: a stored verifier is parsed, and clear text is derived
    // within the hash limits.
    if (IsVerifierText(text) ? !ParseVerifierText(text, serverVerifier)
                             : !MakePasswordVerifier(text, GPasswordHashLimits(), serverVerifier))
    {
        ReportRefusal("ERROR: the server password's verifier %s",
                      IsVerifierText(text) ? "is damaged" : "could not be derived");
        return false;
    }
    if (serverPort == 0)
        serverPort = 3455;
    // Binds to one interface only if an address was given.
    if (!LowLayer_Open(serverPort, interfaceAddress.Len() > 0, interfaceAddress))
        return false;
    // NetworkClose destroyed every peer of an earlier session.
    clientIds.Clear();
    LowLayer_StartServer();
    LoadBanList();
    NumberWorldEntities();
    pureScripts = false;
    if (GScript.Initialized())
        pureScripts = GScript.Globals()["Cfg"]["PureScripts"].GetBool();
    uint32_t crc = 0;
    // The checksum is kept only when ScriptsSecure succeeds; otherwise it is 0.
    scriptsCrc = ScriptsSecure(crc) ? crc : 0;
    return true;
}

bool NetworkDevice2::OpenAsClient(const String& password)
{
    if (GEngine)
        GEngine->browseMode = 2;
    if (!PasswordCharactersValid(password))
        return false;
    NetworkClose();
    // Port 0 lets the system pick a free local port; LowLayer_Open then asks which one it got.
    if (!LowLayer_Open(0, false, String("")))
        return false;
    // Must follow NetworkClose, which lifts every limit. A configured 0 means unlimited and is
    // turned into -1, because a limit of 0 would make TestBandwidthControl refuse everything.
    const int limit = CfgInt("NetcodeClientMaxBytesPerSecond", 0);
    SetBandwidthControl(limit == 0 ? -1 : limit);
    return true;
}

bool NetworkDevice2::NetworkClientAndConnect(char const* host, String password, uint16_t hostPort, bool spectator)
{
    if (!OpenAsClient(password))
        return false;
    IpAddress address;
    if (!ResolveAddress(host, &address))
    {
        Report(1, "CouldntResolveAddress", String(host ? host : ""));
        return false;
    }
    clientCredentials.SetPassword(password.AsChar());
    localSpectator = spectator;
    // An explicit port wins over one resolved from the host text, and 3455 is used when neither is
    // given.
    if (hostPort)
        address.port = hostPort;
    else if (!address.port)
        address.port = 3455;
    LowLayer_ConnectAsClient(address);
    return true;
}

bool NetworkDevice2::NetworkClientAndConnect(ServerRecord const& server, String password, bool spectator)
{
    // A record that cannot be used is refused before the current session is closed.
    if (!server.valid || server.port == 0)
        return false;
    if (server.master.port != 0)
    {
        // An entry of the master's list: the entry connect.
        if (!OpenAsClient(password))
            return false;
        clientCredentials.SetPassword(password.AsChar());
        localSpectator = spectator;
        LowLayer_ConnectAsClient(server);
        return true;
    }
    // A server without a master entry is reached directly, through the overload above, by its
    // dotted address.
    const String host = String::Sprintf("%d.%d.%d.%d", server.address[0], server.address[1], server.address[2],
                                        server.address[3]);
    return NetworkClientAndConnect(host.AsChar(), password, server.port, spectator);
}

void NetworkDevice2::NetworkClose()
{
    // Runs at the start of a new session as well as at the end of one, so it must work on a device
    // that is already closed; LowLayer_Close then returns at once.
    SetBandwidthControl(-1);
    ClearScriptMessagesList();
    ClearEntityNumbering();
    // The phase is published before LowLayer_Close takes down the responders and the master
    // reporter.
    reportInfo.gamePhase = 3;
    UpdateReportedGameState();
    LowLayer_Close();
}

// ---------------------------------------------------------------- socket layer

bool NetworkDevice2::LowLayer_Open(uint16_t openPort, bool bindToInterface, String interfaceAddress)
{
    if (state != DeviceClosed)
        LowLayer_Close();
    // All zeros binds to every interface.
    Ipv4Bytes bind = {0, 0, 0, 0};
    if (bindToInterface)
    {
        if (interfaceAddress.Len() > 0)
        {
            IpAddress a;
            if (!ResolveAddress(interfaceAddress.AsChar(), &a))
            {
                Report(1, "ResolvingInterfaceFailed");
                return false;
            }
            std::memcpy(bind.data(), a.bytes, 4);
        }
        else
        {
            // Asked to bind but given no address, it takes the first address of this host.
            std::vector<Ipv4Bytes> mine;
            std::string name;
            if (!SocketsHostName(name))
            {
                Report(1, "GetHosntameFailed", String(SocketsLastErrorName().c_str()));
                return false;
            }
            if (!SocketsHostAddresses(mine) || mine.empty())
            {
                Report(1, "FailedToResolveIpGetHostByName");
                return false;
            }
            bind = mine.front();
        }
    }
    const int s = SocketsUdpCreate();
    if (s < 0)
    {
        Report(1, "CouldntOpenListeningSocket", String(SocketsLastErrorName().c_str()));
        return false;
    }
    // ReceiveLoop reads until nothing is waiting; a blocking socket would stop the game there.
    if (!SocketsMakeNonBlocking(s))
    {
        Report(1, "CouldntMakeSocketNonBlocking", String(SocketsLastErrorName().c_str()));
        SocketsClose(s);
        return false;
    }
    // From here on every failure closes s itself, because the socket member is not set until all
    // steps have succeeded.
    if (!SocketsBind(s, bind, openPort))
    {
        Report(1, "FailedToBindSocketOnPort", String::Sprintf("%d", int(openPort)),
               String(SocketsLastErrorName().c_str()));
        SocketsClose(s);
        return false;
    }
    // Asks what the bind really gave, as openPort 0 leaves the choice of port to the system.
    Ipv4Bytes bound{};
    uint16_t boundPort = 0;
    if (!SocketsBoundAddress(s, bound, boundPort))
    {
        Report(1, "FailedGetSockNameOnBoundSocket", String(SocketsLastErrorName().c_str()));
        SocketsClose(s);
        return false;
    }
    std::memcpy(localAddress, bound.data(), 4);
    localAddressAsked = false;
    port = boundPort;
    GLog.Print("Socket bound: %d.%d.%d.%d:%d\n", localAddress[0], localAddress[1], localAddress[2], localAddress[3],
               int(port));
    socket = s;
    portUnreachable = false;
    state = DeviceOpen;
    return true;
}

void NetworkDevice2::LowLayer_Close()
{
    if (state == DeviceClosed)
        return;
    // Peers go first and the socket last, so that the reporter's Exiting call runs while the
    // socket is still open.
    LowLayer_Disconnect();
    responders.reset();
    if (masterReporter)
        masterReporter->Exiting();
    masterReporter.reset();
    natNegotiation.reset();
    aseActive = 0;
    reportingActive = false;
    SocketsClose(socket);
    socket = -1;
    state = DeviceClosed;
}

void NetworkDevice2::LowLayer_Disconnect()
{
    // Relies on the order of the state values: closed and open come before DeviceChallenging and
    // have no connection to drop. The socket stays open, and the state returns to DeviceOpen.
    if (state < DeviceChallenging)
        return;
    // Pointers to peers taken before this call must not be used after it.
    peers.clear();
    pendingConnections.clear();
    state = DeviceOpen;
    portUnreachable = false;
}

bool NetworkDevice2::LowLayer_Read(IpAddress& from, UdpMessage* into)
{
    if (socket < 0 || !into)
        return false;
    Ipv4Bytes bytes{};
    int n = 0;
    // The read is capped at the protocol's largest datagram even when the buffer is bigger.
    const SocketResult r = SocketsReceive(socket, into->GetBuffer(), std::min(into->GetCapacity(), MAX_UDP_PACKET_SIZE),
                                          n, bytes, from.port);
    switch (r)
    {
    case SocketOk:
        std::memcpy(from.bytes, bytes.data(), 4);
        // Resets the cursor and the failure flag but also sets the size to the full capacity, so
        // SetSize must come after it. The message must be one that wraps foreign storage, since
        // Wrap frees a block the message owns before taking the pointer.
        into->Wrap(into->GetBuffer(), into->GetCapacity());
        into->SetSize(n);
        lowBytesReceived += uint32_t(n);
        ++lowPacketsReceived;
        return true;
    case SocketWouldBlock:
        return false;
    case SocketConnectionReset:
        // An earlier send met a closed port. PreTick reads this flag and ends a client's
        // connection; a server carries on.
        portUnreachable = true;
        return false;
    default:
        Report(0, "ReadErrorInRecvForm", String(SocketsLastErrorName().c_str()));
        return false;
    }
}

bool NetworkDevice2::LowLayer_Write(const IpAddress& to, UdpMessage* message)
{
    if (socket < 0 || !message)
        return false;
    Ipv4Bytes bytes;
    std::memcpy(bytes.data(), to.bytes, 4);
    // Sends GetSize() bytes, so the message needs EndWriting before it comes here.
    const SocketResult r = SocketsSend(socket, message->GetBuffer(), message->GetSize(), bytes, to.port);
    if (r == SocketOk)
    {
        // A socket bound to every interface may learn its address once it
        // has sent; its bound address does not change after that, so it is
        // asked once a socket, not on every send (a system call a datagram).
        if (!localAddressAsked && !localAddress[0] && !localAddress[1] && !localAddress[2] && !localAddress[3])
        {
            localAddressAsked = true;
            Ipv4Bytes bound{};
            uint16_t p = 0;
            if (SocketsBoundAddress(socket, bound, p))
                std::memcpy(localAddress, bound.data(), 4);
        }
        lowBytesSent += uint32_t(message->GetSize());
        ++lowPacketsSent;
        return true;
    }
    // A send that would block did not send: it is not counted, and the
    // caller learns it failed.
    if (r == SocketWouldBlock)
        return false;
    if (r == SocketConnectionReset)
    {
        portUnreachable = true;
        return false;
    }
    Report(0, "WriteErrorInSendTo", String(SocketsLastErrorName().c_str()));
    return false;
}

NetworkPeer2* NetworkDevice2::LowLayer_FindPeerByAddress(const IpAddress& address) const
{
    // Disconnected peers still in the list are found too; callers test the flag.
    for (const auto& p : peers)
        if (p->address == address)
            return p.get();
    return nullptr;
}

String NetworkDevice2::GetMyIP(int* portOut)
{
    if (state != DeviceClosed)
    {
        if (portOut)
            *portOut = port;
        // A socket bound to every interface may have no address of its own yet, and the loopback
        // address stands in for it.
        if (!localAddress[0] && !localAddress[1] && !localAddress[2] && !localAddress[3])
            return String("127.0.0.1");
        return String::Sprintf("%d.%d.%d.%d", localAddress[0], localAddress[1], localAddress[2], localAddress[3]);
    }
    if (portOut)
        *portOut = 0;
    // With the device closed, the host's first address is returned with port 0, or an empty string
    // if there is none.
    std::vector<Ipv4Bytes> mine;
    if (!SocketsHostAddresses(mine) || mine.empty())
        return String("");
    return String::Sprintf("%d.%d.%d.%d", mine[0][0], mine[0][1], mine[0][2], mine[0][3]);
}

void NetworkDevice2::RemovePeer(const IpAddress& address)
{
    for (auto it = peers.begin(); it != peers.end(); ++it)
        if ((*it)->address == address)
        {
            // Erasing invalidates the iterator, so the loop has to end here.
            peers.erase(it);
            return;
        }
}

// ---------------------------------------------------------------- frame

void NetworkDevice2::ReceiveLoop()
{
    IpAddress from;
    UdpMessage* m = receiveMessage.get();
    for (;;)
    {
        // Wrapping anew gives each read the whole buffer and a clean cursor, whatever the last
        // handler did to the message.
        m->Wrap(receiveBuffer.data(), int(receiveBuffer.size()));
        // False means nothing waiting, a reset or an error alike; whatever is left waits for the
        // next frame.
        if (!LowLayer_Read(from, m))
            break;
        HandleDatagram(m, from);
    }
}

void NetworkDevice2::HandleDatagram(UdpMessage* m, const IpAddress& from)
{
    const int n = m->GetSize();
    if (n == 0)
        return;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(m->GetBuffer());
    // Server queries are recognised before any peer lookup, so they are answered on the game port
    // for anyone, and dropped when there are no responders.
    if (QueryResponders::IsQuery(b, n))
    {
        if (responders)
            responders->HandleGamePortQuery(b, n, from);
        return;
    }
    if (b[0] == '\\' && !HasLivePeer(from))
    {
        // The listing master's answers and negotiation datagrams (a peer's
        // packets may begin with the same byte); each believes only its own
        // master, and punches only from the peer the master named.
        const bool fromReporterMaster = masterReporter && masterReporter->Receive(b, n, from, GNetClockMs());
        if (natNegotiation && NatNegotiation::IsNegotiation(b, n))
            natNegotiation->Receive(b, n, from, GNetClockMs());
        (void)fromReporterMaster;
        return;
    }
    // Four FF bytes mark a datagram outside any connection, such as those that set one up, so no
    // peer is needed for it.
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xFF && b[2] == 0xFF && b[3] == 0xFF)
    {
        LowLayer_HandleNetworkDevicePackage(m, from);
        return;
    }
    // From here on only packets of a known, live peer count; those of strangers are dropped
    // without an answer.
    NetworkPeer2* peer = LowLayer_FindPeerByAddress(from);
    if (!peer || peer->disconnected)
        return;
    if (peer->ReceivePacketHeader(m))
        peer->DispatchContent(m);
    // DispatchContent may have asked to leave the server. The peers are cleared only now, when no
    // method of this peer is running any more; peer must not be touched after this.
    FinishLeavingServer();
}

void NetworkDevice2::LeaveServer(NetworkPeer2* peer, const char* key)
{
    // Only marks the departure. Clearing the peers here could destroy the one whose packet is
    // being handled, so FinishLeavingServer does it later.
    Report(1, key);
    peer->Disconnect();
    peer->state = EStateDisconnected;
    leavingServer = true;
}

void NetworkDevice2::FinishLeavingServer()
{
    if (!leavingServer)
        return;
    // Lowered first, so the call in PreTick does nothing when HandleDatagram has already finished
    // the departure.
    leavingServer = false;
    LowLayer_Disconnect();
    switchToDefaultOnTick = true;
}

void NetworkDevice2::PreTick(float)
{
    if (GEngine)
        GEngine->timeMultiplier = 1.0;
    if (state == DeviceClosed)
        return;
    StatsPeriod();
    ReceiveLoop();
    FinishLeavingServer();
    if (state == DeviceServer)
    {
        // A server drops its disconnected peers here, between receiving and servicing, and not
        // where they disconnect, so loops and handlers elsewhere keep valid pointers.
        peers.erase(std::remove_if(peers.begin(), peers.end(), [](const auto& p) { return p->disconnected; }),
                    peers.end());
    }
    else if (state > DeviceOpen && portUnreachable)
    {
        // Only a client gives up: for a server, the closed port of one client says nothing about
        // the others.
        Report(1, "PortUnreachable");
        LowLayer_Disconnect();
    }
    if (state == DeviceChallenging)
    {
        const double now = double(GNetClockMs()) / 1000.0;
        // With the count at 1, seven seconds of silence send the challenge once more and raise it
        // to 2; seven more end the attempt.
        if (now - challengeSentAt > 7.0)
        {
            if (challengeSendCount > 1)
            {
                Report(1, "AddressDoesNotReply");
                LowLayer_Disconnect();
            }
            else
            {
                SendGetChallenge();
                challengeSentAt = now;
                ++challengeSendCount;
            }
        }
    }
    for (size_t i = 0; i < peers.size(); ++i)
        peers[i]->Service();
    ServiceResponders();
    const NetworkPeer2* p = ClientPeer();
    // Shown to a client that has heard nothing for over a second. The unsigned difference survives
    // the clock's wrap: from 0xFFFFFF00 to 0x00000400 it is 1280 ms.
    SetHudPacketLoss(state != DeviceServer && p && uint32_t(GNetClockMs() - p->lastReceiveTick) > 1000);
    DeliverAcknowledgements();
}

void NetworkDevice2::PostTick()
{
    if (state == DeviceClosed)
        return;
    // Script messages are handed to the peers before the frames are written, and cleared once
    // those are done.
    DistributeScriptMessages();
    const uint32_t now = GNetClockMs();
    if (state == DeviceServer)
    {
        StillWorld still(*this);
        for (size_t i = 0; i < peers.size(); ++i)
        {
            NetworkPeer2* p = peers[i].get();
            // The frame is written inside the condition, and only for a live peer that is playing.
            // The code below is reached only when that write fails.
            if (p->disconnected || p->state != EStatePlaying || WriteDownstreamFrame(p, now))
                continue;
            // The frame overflowed: tell the client why it is dropped.
            GLog.Print("Client %d dropped: its downstream frame exceeded %d bytes\n", int(p->clientId),
                       kMaxEntityFrameSize);
            DropForOversizedFrame(p);
            // (Dropping the client may take its pawn away.)
            still.Renew();
        }
    }
    if (state == DeviceClient)
        if (NetworkPeer2* p = ClientPeer())
        {
            if (p->state == EStatePlaying)
                WritePlayerActionFrame(this, p);
            else if (p->state == EStateSynchronizing && EscapeDown())
            {
                // Returns at once, because leaving closes the device and the rest of the frame has
                // nothing left to serve.
                AbandonJoin();
                return;
            }
        }
    ClearDispatchedMessages();
    for (size_t i = 0; i < peers.size(); ++i)
        peers[i]->Service();
    // Refreshes the reported state on every 300th call that gets this far.
    if (--reportFrameCounter <= 0)
    {
        reportFrameCounter = 300;
        UpdateReportedGameState();
    }
}

bool NetworkDevice2::EscapeDown() const
{
    // Pressed, held or released this frame: any state but idle.
    const InputSystem* input = GEngine ? GEngine->input : nullptr;
    return input && input->GetKeyStatus(27) != 0;
}

void NetworkDevice2::AbandonJoin()
{
    // NET.Disconnect closes the device (the server is told and frees the
    // slot); the game goes back to its main menu, and the engine to its
    // default state on the next frame, as after a lost connection.
    if (GScript.Initialized())
    {
        GScript.DoString("NET.Disconnect()");
        GScript.DoString("Game.GameInProgress = false");
        GScript.DoString("Game.LevelStarted = false");
    }
    switchToDefaultOnTick = true;
    if (GEngine && GEngine->input)
        GEngine->input->SetUseDInput(false);
    if (GEngine && GEngine->game)
        GEngine->game->ShowMenu(false);
}

void NetworkDevice2::DropForOversizedFrame(NetworkPeer2* p)
{
    // "00 0C": the client reports MaxFrameSizeExceeded.
    DropWithNotice(p, 0x0C);
}

void NetworkDevice2::DropWithNotice(NetworkPeer2* p, uint8_t code)
{
    // UDP may lose a datagram, so the notice goes out three times, each in a fresh message of
    // exactly two bytes.
    for (int k = 0; k < 3; ++k)
    {
        UdpMessage notice(2);
        notice.WriteByte(0x00);
        notice.WriteByte(code);
        // Skipping the size check also leaves GUdpMessageNr as it was.
        notice.EndWriting(true);
        p->SendPacket(&notice);
    }
    // The peer stays in the list, marked as disconnected, until the server's next PreTick removes
    // it, so callers may still hold p.
    p->Disconnect();
}

// ---------------------------------------------------------------- map changes

bool NetworkDevice2::LoadLevel(const String& map)
{
    if (!GScript.Initialized())
        return false;
    // The load runs as under a menu (the game object's menu-shown flag
    // set, which the scripts read as the game being paused); the flag is
    // as before once it returns.
    struct MenuShownDuringLoad
    {
        EngineGame* game = GEngine ? GEngine->game : nullptr;
        const bool before = game && game->paused;
        MenuShownDuringLoad()
        {
            if (game)
                game->paused = true;
        }
        ~MenuShownDuringLoad()
        {
            // The flag is put back only if the engine still has the same game object, since the
            // load may have replaced it.
            if (game && GEngine && GEngine->game == game)
                game->paused = before;
        }
    } menuShown;
    World* world = GEngine ? GEngine->world : nullptr;
    // Cleared before the load; otherwise the name left by the previous level would make a failed
    // load look like a success.
    if (world)
        world->MapFileName = String("");
    // The map name is an argument of the call, never part of script text.
    const bool answered = CallGameMethod("LoadLevel", map.AsChar() ? map.AsChar() : "", nullptr, 1);
    // With a world, a level loaded when the world names its file; a device
    // without one (tools, tests) takes the scripts' answer.
    return world ? world->MapFileName.Len() > 0 : answered;
}

void NetworkDevice2::LoadNewMap(String map)
{
    // Every peer is reset, and old messages and entity numbers are dropped, before the load: they
    // belong to the level that is going away.
    for (auto& p : peers)
        p->ResetForNewMap();
    if (GScript.Initialized())
        GScript.SetGlobalString("Game._levelNameBeforeLoad", map.AsChar() ? map.AsChar() : "");
    ClearScriptMessagesList();
    ClearEntityNumbering();
    if (state == DeviceServer)
    {
        reportInfo.mapName = map;
        // Clients are told before the server loads, so that both sides load at the same time.
        for (auto& p : peers)
            SendLoadMap(p.get(), map);
        // Runs the end-of-frame work, with each peer's Service, by hand, because no tick comes
        // until LoadLevel returns.
        PostTick();
    }
    // The loading screen names the level it loads.
    if (GEngine && GEngine->graphics && GEngine->graphics->menu)
        GEngine->graphics->menu->loadingScreen.Activate(true, 0, map, false);
    const bool loaded = LoadLevel(map);
    if (state == DeviceServer)
    {
        World* world = GEngine ? GEngine->world : nullptr;
        // The server's own world needs no synchronization, so it goes straight on to play.
        CallGameMethod("AfterWorldSynchronization", world ? world->MapFileName.AsChar() : "",
                       world ? world->MapName.AsChar() : "", 2);
        CallGameMethodBool("OnPlay", true);
    }
    else if (NetworkPeer2* p = ClientPeer())
    {
        // A client repeats its rate settings for the new level, then reports whether the load
        // worked. It enters the synchronizing state either way.
        SendVariable(p, "=framerate", String::Sprintf("%d", p->serverFramerate).AsChar());
        SendVariable(p, "=lpo", String::Sprintf("%d", p->localPlayerSynchroEveryNFrames).AsChar());
        SendVariable(p, "=mpap", String::Sprintf("%d", p->maxPlayerActionsPassed).AsChar());
        SendMapLoaded(p, loaded);
        p->state = EStateSynchronizing;
    }
    // Keys held through the load must not act on the new level.
    if (GEngine && GEngine->input)
        GEngine->input->Reset();
}

// ---------------------------------------------------------------- bandwidth

void NetworkDevice2::SetBandwidthControl(int32_t n)
{
    // Starts the window ten seconds in the past, and a limited device also starts with ten
    // seconds' worth marked as used. With n = 1000 that is 10000 bytes over 10000 ms: exactly
    // spent, so sending opens a millisecond later instead of with a ten-second burst.
    bandwidthWindowStart = GNetClockMs() - 10000;
    if (n < 0)
    {
        bandwidthUsed = 0;
        bandwidthLimit = -1;
    }
    else
    {
        bandwidthLimit = n;
        bandwidthUsed = uint32_t(n) * 10;
    }
}

bool NetworkDevice2::TestBandwidthControl()
{
    // Only tests the budget; the bytes of a send are not charged here.
    if (bandwidthLimit == -1)
        return true;
    const uint32_t now = GNetClockMs();
    // A window start that lies ahead of the clock counts as no time passed, not as a huge span.
    uint32_t a = int32_t(now - bandwidthWindowStart) < 0 ? 0 : now - bandwidthWindowStart;
    // Past 20 seconds the window moves on by ten, and ten seconds' worth of bytes is forgotten.
    // With a limit of 1000, 15000 used and a = 20001, this leaves 5000 used and a = 10001. One
    // call moves it one step.
    if (a > 20000)
    {
        const uint32_t drop = uint32_t(bandwidthLimit) * 10;
        bandwidthUsed = bandwidthUsed > drop ? bandwidthUsed - drop : 0;
        bandwidthWindowStart += 10000;
        a -= 10000;
    }
    // Compares bytes used with bytes allowed without dividing. The products need 64 bits: 10001 ms
    // at 1000000 bytes a second already exceeds 32.
    return uint64_t(bandwidthUsed) * 1000 < uint64_t(a) * uint64_t(bandwidthLimit);
}
