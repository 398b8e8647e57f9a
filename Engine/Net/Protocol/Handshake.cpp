// The connectionless messages of NetworkDevice2 and the connect handshake.
// Layouts and the handshake's rules are in NetworkDevice2.h; the key
// exchange and the password proof in HandshakeAuth.h.

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Core/System/LogBuffer.h"
#include "Net/Listing/NatNegotiation.h"
#include "Net/Listing/ServerQuery.h"
#include "Net/NetworkDevice2.h"
#include "Net/Protocol/GameHooks.h"
#include "Script/Script.h"
#include "Core/System/Refusals.h"

namespace
{
double NowSeconds() { return double(GNetClockMs()) / 1000.0; }

String VersionText() { return ScriptGlobalText("IW_VERSION") + "gh2"; }
String NetVersionText() { return ScriptGlobalText("IW_NETVERSION"); }

// Texts of a handshake: printable, at most 255 characters.
bool HandshakeText(const String& s) { return s.Len() <= 255 && (s.Len() == 0 || s.TestPrintable()); }
} // namespace

bool NetworkDevice2::LowLayer_SendMaintenanceMessage(const IpAddress& to, UdpMessage* payload)
{
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    m.WriteULong(0xFFFFFFFFu);
    if (payload)
        m.WriteData(payload->GetBuffer(), payload->GetSize());
    m.EndWriting(false);
    if (m.Failed())
        return false;
    return LowLayer_Write(to, &m);
}

void NetworkDevice2::SendError(const IpAddress& to, uint8_t code, const char* a, const char* b)
{
    UdpMessage m(600);
    m.WriteByte(NetCmdError);
    m.WriteByte(code);
    if (code == 1)
    {
        m.WriteString(a);
        m.WriteString(b);
    }
    m.WriteCheckToken(0);
    m.EndWriting(true);
    if (replyBudget.Spend(to.Host(), uint32_t(m.GetSize() + 4), GNetClockMs()))
        LowLayer_SendMaintenanceMessage(to, &m);
}

void NetworkDevice2::SendGetChallenge()
{
    // Padded to the size of the answer (the server answers no shorter
    // request).
    UdpMessage m(kChallengeDatagramSize);
    m.WriteByte(NetCmdGetChallenge);
    const char zeros[kChallengeDatagramSize] = {};
    m.WriteData(zeros, kChallengeDatagramSize - 5);
    m.WriteCheckToken(0);
    m.EndWriting(true);
    LowLayer_SendMaintenanceMessage(serverAddress, &m);
}

void NetworkDevice2::LowLayer_HandleNetworkDevicePackage(UdpMessage* datagram, const IpAddress& from)
{
    if (datagram->GetSize() < 5)
        return;
    datagram->Seek(4);
    const uint8_t command = datagram->ReadByte();
    switch (command)
    {
    case NetCmdError:
        HandleCommand_Error(from, datagram);
        break;
    case NetCmdDisconnect:
        HandleCommand_Disconnect(from, datagram);
        break;
    case NetCmdGetChallenge:
        if (state != DeviceServer)
            break;
        // A request shorter than the answer would make the server an
        // amplifier for whoever forges the source: it is not answered.
        if (datagram->GetSize() < kChallengeDatagramSize)
        {
            ReportNetworkRefusal("WARNING: a GetChallenge of %d bytes from %s was not answered: a request is "
                                 "padded to the %d bytes of its answer",
                                 datagram->GetSize(), from.ToString().AsChar(), kChallengeDatagramSize);
            break;
        }
        HandleCommand_GetChallenge(from);
        break;
    case NetCmdChallenge:
        if (state == DeviceChallenging)
            HandleCommand_Challenge(from, datagram);
        break;
    case NetCmdConnect:
        if (state == DeviceServer)
            HandleCommand_Connect(from, datagram);
        break;
    case NetCmdClientConnect:
        if (state == DeviceConnecting)
            HandleCommand_ClientConnect(from, datagram);
        break;
    default:
        break;
    }
}

void NetworkDevice2::LowLayer_ConnectAsClient(const IpAddress& address)
{
    if (state > DeviceOpen)
    {
        if (state != DeviceClient)
            return;
        LowLayer_Disconnect();
    }
    if (state < DeviceOpen)
        return;
    state = DeviceChallenging;
    serverAddress = address;
    challengeSentAt = NowSeconds();
    SendGetChallenge();
    challengeSendCount = 0;
}

void NetworkDevice2::LowLayer_ConnectAsClient(const ServerRecord& entry)
{
    IpAddress pub;
    std::memcpy(pub.bytes, entry.address.data(), 4);
    pub.port = entry.port;
    if (!entry.behindRouter || entry.master.port == 0)
    {
        LowLayer_ConnectAsClient(pub);
        return;
    }
    if (entry.ownPublic.port != 0 && entry.ownPublic.SameHost(pub))
    {
        // Both behind the same router: its private address.
        IpAddress inside = entry.privateEndpoint;
        GLog.Print("Connect To Server: %s\n", inside.ToString().AsChar());
        LowLayer_ConnectAsClient(inside);
        return;
    }
    if (state > DeviceOpen)
    {
        if (state != DeviceClient)
            return;
        LowLayer_Disconnect();
    }
    if (state < DeviceOpen)
        return;
    EnsureNatNegotiation();
    natNegotiation->SetMaster(entry.master);
    uint32_t cookie = 0;
    randombytes_buf(&cookie, sizeof(cookie));
    if (!natNegotiation->StartClient(pub, cookie, GNetClockMs()))
    {
        Report(1, "NATNegErrorUnknown");
        return;
    }
    serverAddress = pub;
    state = DeviceNatNegotiating;
}

PendingConnection* NetworkDevice2::FindPending(const IpAddress& address)
{
    for (auto& p : pendingConnections)
        if (p.address == address)
            return &p;
    return nullptr;
}

void NetworkDevice2::IssueFreshChallenge(PendingConnection& record)
{
    sodium_memzero(record.exchange.secretKey, sizeof(record.exchange.secretKey));
    record.challenge = MakeChallengeText();
    MakeExchangeKeyPair(record.exchange);
}

bool NetworkDevice2::HasLivePeer(const IpAddress& address) const
{
    const NetworkPeer2* p = LowLayer_FindPeerByAddress(address);
    return p && !p->disconnected;
}

void NetworkDevice2::HandleCommand_GetChallenge(const IpAddress& from)
{
    // A live connection of that address stays as it is: its client has no
    // reason to ask, and anyone else who asks in its name must not reset its
    // record.
    if (HasLivePeer(from))
        return;
    // A banned host is refused at every step, with code 15.
    if (IsBanned(from))
    {
        SendError(from, 15);
        Report(0, "RefusedBannedClient", from.ToString());
        return;
    }
    const double now = NowSeconds();
    PendingConnection* record = FindPending(from);
    if (record)
    {
        if (record->state != 0 && now - record->challengeTime < 3.0)
            return;
        record->challengeTime = now;
        // A challenge that was answered is spent.
        if (record->state != 1)
            IssueFreshChallenge(*record);
        record->state = 1;
    }
    else
    {
        // One host may hold only a few records of handshakes in progress,
        // so that it cannot fill the table; when the table is full the oldest record of a handshake
        // that has stalled (no Connect within 10 s) gives way, and while
        // every record is in a live handshake the request is dropped.
        int ofHost = 0;
        for (const auto& p : pendingConnections)
            ofHost += p.address.SameHost(from) && (p.state == 1 || p.state == 2) ? 1 : 0;
        if (ofHost >= kMaxPendingPerHost)
        {
            // The host's own stalest record gives way.
            PendingConnection* oldest = nullptr;
            for (auto& p : pendingConnections)
                if (p.address.SameHost(from) && (p.state == 1 || p.state == 2) &&
                    (!oldest || p.challengeTime < oldest->challengeTime))
                    oldest = &p;
            if (!oldest || now - oldest->challengeTime < 3.0)
                return;
            record = oldest;
        }
        else if (int(pendingConnections.size()) < kMaxPendingConnections)
        {
            pendingConnections.emplace_back();
            record = &pendingConnections.back();
        }
        else
        {
            PendingConnection* oldest = nullptr;
            for (auto& p : pendingConnections)
            {
                const bool evictable = p.state == 0 || p.state == 4 || now - p.challengeTime >= 10.0;
                if (evictable && (!oldest || p.challengeTime < oldest->challengeTime))
                    oldest = &p;
            }
            if (!oldest)
                return;
            record = oldest;
        }
        IssueFreshChallenge(*record);
        record->state = 1;
        record->address = from;
        record->challengeTime = now;
        record->spectator = 0;
    }
    UdpMessage m(96);
    m.WriteByte(NetCmdChallenge);
    m.WriteString(record->challenge.AsChar());
    m.WriteData(reinterpret_cast<const char*>(record->exchange.publicKey), kKeyExchangeKeySize);
    m.WriteData(reinterpret_cast<const char*>(serverVerifier.salt), kPasswordSaltSize);
    m.WriteULong(serverVerifier.limits.ops);
    m.WriteULong(serverVerifier.limits.memKiB);
    m.WriteCheckToken(0);
    m.EndWriting(true);
    if (replyBudget.Spend(from.Host(), uint32_t(m.GetSize() + 4), GNetClockMs()))
        LowLayer_SendMaintenanceMessage(from, &m);
}

void NetworkDevice2::HandleCommand_Challenge(const IpAddress& fromIn, UdpMessage* m)
{
    IpAddress from = fromIn;
    if (from != serverAddress && !(from.SameHost(serverAddress) && serverAddress.port == 0))
        return;
    ChallengeOffer offer;
    offer.challenge = m->ReadString();
    m->ReadData(reinterpret_cast<char*>(offer.serverKey), kKeyExchangeKeySize);
    m->ReadData(reinterpret_cast<char*>(offer.salt), kPasswordSaltSize);
    offer.limits.ops = m->ReadULong();
    offer.limits.memKiB = m->ReadULong();
    if (m->Failed() || offer.challenge.Len() != 10 || !offer.challenge.TestPrintable())
        return;
    if (from.port == 0)
        from.port = 3455;
    String response;
    if (!clientCredentials.Answer(offer, response, clientKeys))
    {
        // A server that asks for more work than a client does (or a key
        // exchange that fails) gets no answer; the client gives up as with
        // a silent server.
        ReportNetworkRefusal("WARNING: the server's challenge was not answered: it asks for a password hash of %u "
                             "passes over %u KiB",
                             unsigned(offer.limits.ops), unsigned(offer.limits.memKiB));
        return;
    }
    uint32_t crc = 0;
    const bool valid = ScriptsSecure(crc);
    UdpMessage out(MAX_UDP_PACKET_SIZE);
    out.WriteByte(NetCmdConnect);
    out.WriteString(VersionText().AsChar());
    out.WriteString(NetVersionText().AsChar());
    out.WriteString(offer.challenge.AsChar());
    out.WriteByte(localSpectator ? 1 : 0);
    out.WriteString(response.AsChar());
    out.WriteByte(valid ? 1 : 0);
    out.WriteULong(valid ? crc : 0);
    out.WriteCheckToken(0);
    out.EndWriting(true);
    LowLayer_SendMaintenanceMessage(from, &out);
    state = DeviceConnecting;
}

void NetworkDevice2::HandleCommand_Connect(const IpAddress& from, UdpMessage* m)
{
    const String who = from.ToString();
    // A challenge given out before its host was banned opens nothing.
    if (IsBanned(from))
    {
        if (PendingConnection* record = FindPending(from))
            record->state = 0;
        SendError(from, 15);
        Report(0, "RefusedBannedClient", who);
        return;
    }
    const String version = m->ReadString();
    const bool versionOk = !m->Failed() && HandshakeText(version) && !m->ReadFinished();
    const String netVersion = m->ReadString();
    const bool netOk = !m->Failed() && HandshakeText(netVersion) && !m->ReadFinished();
    const String challenge = m->ReadString();
    const bool challengeOk = !m->Failed() && HandshakeText(challenge) && !m->ReadFinished();
    const uint8_t spectator = m->ReadByte();
    const String response = m->ReadString();
    const bool responseOk = !m->Failed() && (response.Len() == 0 || response.TestPrintable());
    const String mine = VersionText();
    if (!versionOk || !netOk || !challengeOk || !responseOk || version != mine)
    {
        const String shown = versionOk ? version : String("???");
        SendError(from, 1, mine.AsChar(), shown.AsChar());
        Report(0, "DifferentClientVersion", who, shown);
        return;
    }
    if (netVersion != NetVersionText())
    {
        SendError(from, 2);
        Report(0, "DifferentClientScripts", who);
        return;
    }
    if (response.Len() > 253)
    {
        SendError(from, 11);
        Report(0, "TooLongPassword");
        return;
    }
    PendingConnection* record = FindPending(from);
    if (!record)
    {
        SendError(from, 5);
        Report(0, "TooManyClientsConnecting", who);
        return;
    }
    // A record past its first state has had its Connect: a second one (a
    // replay, or a client whose acceptance was lost) is refused, and so is
    // any Connect while the address has a live connection.
    if (record->state != 1 || HasLivePeer(from))
    {
        SendError(from, 8);
        Report(0, "ChallengeIDidntIssue", who);
        return;
    }
    ConnectionKeys keys;
    if (!CheckChallengeResponse(serverVerifier, record->challenge, record->exchange, response, keys))
    {
        record->state = 0;
        SendError(from, 3);
        Report(0, "BadPassword", who);
        return;
    }
    const uint8_t valid = m->ReadByte();
    const uint32_t crc = m->ReadULong();
    if (pureScripts && (m->Failed() || valid == 0 || crc != scriptsCrc))
    {
        record->state = 0;
        SendError(from, 14);
        Report(0, "DifferentScriptsChecksum", who);
        return;
    }
    if (challenge != record->challenge)
    {
        record->state = 0;
        SendError(from, 4);
        Report(0, "InvalidChallengeGiven", who);
        return;
    }
    // Only a peer that has ended can be at this address now.
    RemovePeer(from);
    if (!CanConnectNewClient(spectator == 1))
    {
        record->state = 0;
        SendError(from, 6);
        Report(0, "MaxClientsAchived", who);
        return;
    }
    const int clientId = clientIds.Allocate();
    if (clientId < 0)
    {
        record->state = 0;
        SendError(from, 6);
        Report(0, "MaxClientsAchived", who);
        return;
    }
    record->spectator = spectator == 1 ? 1 : 0;
    record->state = 2;
    auto peer = std::make_unique<NetworkPeer2>(this, from, keys);
    peer->clientId = uint8_t(clientId);
    peer->spectator = record->spectator != 0;
    peer->state = EStateDisconnected;
    const uint8_t id = peer->clientId;
    uint8_t tag[kSessionTagSize];
    peer->NoticeTag(NetCmdClientConnect, id, tag);
    peers.push_back(std::move(peer));
    UdpMessage out(32);
    out.WriteByte(NetCmdClientConnect);
    out.WriteByte(id);
    out.WriteData(reinterpret_cast<char*>(tag), kSessionTagSize);
    out.WriteCheckToken(0);
    out.EndWriting(true);
    LowLayer_SendMaintenanceMessage(from, &out);
    record->state = 3;
    sodium_memzero(record->exchange.secretKey, sizeof(record->exchange.secretKey));
}

void NetworkDevice2::HandleCommand_ClientConnect(const IpAddress& from, UdpMessage* m)
{
    if (from != serverAddress)
        return;
    const uint8_t id = m->ReadByte();
    uint8_t tag[kSessionTagSize];
    m->ReadData(reinterpret_cast<char*>(tag), kSessionTagSize);
    if (m->Failed())
        return;
    auto peer = std::make_unique<NetworkPeer2>(this, serverAddress, clientKeys);
    if (!peer->NoticeValid(NetCmdClientConnect, id, tag))
    {
        peer->disconnected = true; // leaves without a notice
        return;
    }
    RemovePeer(serverAddress);
    peer->clientId = id;
    peer->spectator = localSpectator;
    peer->state = EStateConnecting;
    UdpMessage open(8);
    open.WriteByte(10);
    open.WriteCheckToken(19);
    open.EndWriting(true);
    peer->SendMessage(true, &open);
    peers.push_back(std::move(peer));
    state = DeviceClient;
}

bool NetworkDevice2::ReadyForNetOpen(const IpAddress* client)
{
    PendingConnection* record = client ? FindPending(*client) : nullptr;
    if (record && record->state == 3)
    {
        record->state = 4;
        return true;
    }
    if (record)
        record->state = 0;
    if (client)
    {
        SendError(*client, 9);
        Report(0, "RejectedNetOpen", client->ToString());
    }
    return false;
}

void NetworkDevice2::HandleCommand_Error(const IpAddress& from, UdpMessage* m)
{
    // Only the server a client talks to may end its handshake.
    if (state == DeviceServer || from != serverAddress)
        return;
    const uint8_t code = m->ReadByte();
    if (m->Failed())
        return;
    // 15: this host is banned. The handshake ends and the client leaves for
    // the menu.
    if (code == 15)
    {
        if (state != DeviceChallenging && state != DeviceConnecting)
            return;
        Report(1, "Banned");
        LowLayer_Disconnect();
        switchToDefaultOnTick = true;
        return;
    }
    if (code == 5)
    {
        if (state != DeviceConnecting)
            return;
        state = DeviceChallenging;
        challengeSentAt = NowSeconds();
        SendGetChallenge();
        challengeSendCount = 0;
        Report(0, "ServerChallengeTimeout");
        return;
    }
    struct Row
    {
        uint8_t code;
        const char* key;
        int reportCode;
    };
    static const Row rows[] = {
        {0, "NotGHServer", 1},      {1, "DifferentServerVersion", 1}, {2, "DifferentScripts", 1},
        {3, "EnterPassword", 2},    {4, "FailedChallengeAuthentication", 1}, {6, "NoMorePlayers", 1},
        {8, "NotProvidedChallenge", 1}, {9, "NetCommandWithoutConnecting", 1}, {11, "TooLongPassword", 1},
        {12, "MaxFrameSizeExceeded", 1}, {14, "FailedPureServer", 1},
    };
    const Row* row = nullptr;
    for (const auto& r : rows)
        if (r.code == code)
            row = &r;
    // While playing, only the channel's own notices count: a connectionless
    // Error cannot end a connection.
    if (state == DeviceClient)
        return;
    if (!row)
    {
        Report(0, "UnknownError");
        return;
    }
    String a, b;
    if (code == 1)
    {
        a = m->ReadString();
        b = m->ReadString();
        if (m->Failed() || !HandshakeText(a) || !HandshakeText(b))
            a = b = String("???");
    }
    Report(row->reportCode, row->key, a, b);
    if (state == DeviceConnecting)
        state = DeviceOpen;
}

void NetworkDevice2::HandleCommand_Disconnect(const IpAddress& from, UdpMessage* m)
{
    if (state < DeviceChallenging)
        return;
    NetworkPeer2* peer = LowLayer_FindPeerByAddress(from);
    if (!peer)
        return;
    // The notice must carry this connection's tag and a number not seen
    // before.
    const uint32_t number = m->ReadULong();
    uint8_t tag[kSessionTagSize];
    m->ReadData(reinterpret_cast<char*>(tag), kSessionTagSize);
    if (m->Failed() || !peer->NoticeValid(NetCmdDisconnect, number, tag) || number <= peer->noticeSequence)
        return;
    peer->noticeSequence = number;
    peer->disconnected = true; // the other side has gone: no notice back
    peer->state = EStateDisconnected;
    if (state == DeviceServer)
    {
        RemovePeer(from);
        return;
    }
    RemovePeer(from);
    Report(1, "ConnectionLost");
    LowLayer_Disconnect();
    switchToDefaultOnTick = true;
}

// ---------------------------------------------------------------- bans

namespace
{
// A dotted IPv4 host address ("10.0.0.5": four decimal numbers of 0 to 255,
// nothing else) as IpAddress::Host() gives it.
bool ParseBannedHost(const char* text, uint32_t& host)
{
    if (!text)
        return false;
    uint32_t value = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part)
    {
        if (part > 0 && *p++ != '.')
            return false;
        int digits = 0, n = 0;
        while (*p >= '0' && *p <= '9' && digits < 4)
        {
            n = n * 10 + (*p++ - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || n > 255)
            return false;
        value = value << 8 | uint32_t(n);
    }
    if (*p)
        return false;
    host = value;
    return true;
}

// Pushes Cfg.BannedAddresses (or nil) onto the stack.
void PushBanTable(lua_State* L)
{
    lua_getglobal(L, "Cfg");
    if (lua_istable(L, -1))
        lua_getfield(L, -1, "BannedAddresses");
    else
        lua_pushnil(L);
    lua_remove(L, -2);
}
} // namespace

void NetworkDevice2::LoadBanList()
{
    bannedHosts.Clear();
    if (!GScript.Initialized())
        return;
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    PushBanTable(L);
    if (lua_isnil(L, -1))
    {
        lua_settop(L, top);
        return;
    }
    if (!lua_istable(L, -1))
    {
        ReportRefusal("WARNING: BannedAddresses in config.ini is not a list of addresses; it was refused and the "
                      "file keeps it as written");
        lua_settop(L, top);
        return;
    }
    const int n = luaL_getn(L, -1);
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(L, -1, i);
        uint32_t host = 0;
        const bool text = lua_type(L, -1) == LUA_TSTRING;
        const char* entry = text ? lua_tostring(L, -1) : nullptr;
        if (text && ParseBannedHost(entry, host))
            bannedHosts.Add(host);
        else
        {
            // The entry's own text is shown only when it is printable.
            const String shown = text && String(entry).TestPrintable() && std::strlen(entry) < 64 ? String(entry)
                                                                                                 : String("?");
            ReportRefusal("WARNING: the ban list entry %d (\"%s\") in config.ini is not an address; it was refused "
                          "and the file keeps it as written",
                          i, shown.AsChar());
        }
        lua_pop(L, 1);
    }
    lua_settop(L, top);
}

bool NetworkDevice2::IsBanned(const IpAddress& address) const
{
    return bannedHosts.Contains(address.Host());
}

void NetworkDevice2::BanClient(uint8_t clientId)
{
    if (clientId == 255 || !IsServer())
        return;
    NetworkPeer2* peer = nullptr;
    for (auto& p : peers)
        if (p->clientId == clientId && !p->disconnected)
            peer = p.get();
    if (!peer)
        return;
    const IpAddress address = peer->address;
    const String host = address.HostText();
    const bool listed = !bannedHosts.Add(address.Host());
    // The ban is by host: every client of that host leaves, each told why,
    // and the host's handshakes in progress are spent. (By index: the
    // reports run scripts.)
    for (size_t i = 0; i < peers.size(); ++i)
    {
        NetworkPeer2* p = peers[i].get();
        if (p->disconnected || !p->address.SameHost(address))
            continue;
        const String who = p->address.ToString();
        DropWithNotice(p, 0x0F);
        Report(0, "BannedClient", who);
    }
    for (auto& record : pendingConnections)
        if (record.address.SameHost(address))
            record.state = 0;
    if (listed)
        return;
    // Cfg.BannedAddresses gets the host's text (an argument of the calls,
    // never script text) and config.ini is written again.
    if (!GScript.Initialized())
        return;
    lua_State* L = GScript.GetState();
    const int top = lua_gettop(L);
    lua_getglobal(L, "Cfg");
    if (!lua_istable(L, -1))
    {
        lua_settop(L, top);
        return;
    }
    lua_getfield(L, -1, "BannedAddresses");
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, -3, "BannedAddresses");
    }
    if (!lua_istable(L, -1))
    {
        ReportRefusal("WARNING: the ban of %s holds for this run only: BannedAddresses in config.ini is not a list",
                      host.AsChar());
        lua_settop(L, top);
        return;
    }
    // table.insert keeps the list's size as the scripts' table.getn sees it.
    const int list = lua_gettop(L);
    lua_getglobal(L, "table");
    lua_getfield(L, -1, "insert");
    lua_pushvalue(L, list);
    lua_pushstring(L, host.AsChar() ? host.AsChar() : "");
    if (lua_pcall(L, 2, 0, 0) != 0)
        lua_pop(L, 1);
    lua_settop(L, list - 1);
    lua_getfield(L, -1, "Save");
    if (lua_isfunction(L, -1))
    {
        lua_pushvalue(L, -2);
        if (lua_pcall(L, 1, 1, 0) != 0 || !lua_toboolean(L, -1))
            ReportRefusal("WARNING: the ban of %s could not be written to config.ini", host.AsChar());
    }
    lua_settop(L, top);
}

// ---------------------------------------------------------------- scripts checksum

uint32_t NetworkDevice2::CalculateFilesSize(const String& folder, const std::vector<String>& names,
                                            GFileManager& files)
{
    uint32_t sum = 0;
    for (const auto& name : names)
    {
        const String path = folder + name;
        GFile* f = files.CreateFileReader(path.AsChar(), "rb");
        if (!f)
            continue;
        sum += f->GetCRC();
        files.Close(f);
    }
    return sum;
}

uint32_t NetworkDevice2::CalculateCRC(const String& root, GFileManager& files)
{
    static const char* const pairs[][2] = {
        {"Classes/*.*", "Classes/"},
        {"Main/*.lua", "Main/"},
        {"Templates/GamePlay/*.*", "Templates/GamePlay/"},
        {"Templates/ItemsMP/*.*", "Templates/ItemsMP/"},
        {"Templates/Weapons/*.*", "Templates/Weapons/"},
    };
    uint32_t total = 0;
    for (const auto& p : pairs)
    {
        DynamicArray<String> found;
        files.FindFiles((root + p[0]).AsChar(), found, 2);
        std::vector<String> names;
        for (int i = 0; i < found.Size(); ++i)
            names.push_back(found[i]);
        std::sort(names.begin(), names.end(), [](const String& a, const String& b) { return b > a; });
        total += CalculateFilesSize(root + p[1], names, files);
    }
    return total;
}

bool NetworkDevice2::ScriptsSecure(uint32_t& out)
{
    // A file manager of its own: the game's packs and the shared read
    // buffers of GFileMan stay as they are.
    GFileManager files;
    out = 0;
    if (files.TestDirectory("../Data/LScripts"))
    {
        out = CalculateCRC(String("../Data/LScripts/"), files);
        return true;
    }
    // An installation whose scripts come packed: the pack stands for the
    // data folder, so its entry names (Classes/..., Main/...) take the same
    // places below it as the loose folder's files do below LScripts/.
    GPack* pack = files.RegisterPack(new GPack, "../Data/LScripts.pak", "../Data/", false);
    if (!pack)
        return false;
    pack->SetUseSharedBuffer(false);
    out = CalculateCRC(String("../Data/"), files);
    files.UnregisterPack(pack);
    return true;
}
