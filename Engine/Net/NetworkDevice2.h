#pragma once

// NetworkDevice2: the engine's one endpoint of the game protocol (present
// in the dedicated-server, listen-server and client states): the UDP game
// socket, the role, the peers, the connect handshake, the listing
// responders and the statistics.
//
// Connectionless datagram: FF FF FF FF, a command byte, its payload
// (integers little-endian, texts zero-terminated).
//   0 Error          server -> client  code byte (code 1: two version texts)
//   1 Disconnect     either            sequence (u32), notice tag (8)
//   2 GetChallenge   client -> server  nothing
//   3 Challenge      server -> client  the challenge (10 characters),
//                                      server exchange key (32), password
//                                      salt (16), Argon2id passes (u32),
//                                      Argon2id memory in KiB (u32)
//   4 Connect        client -> server  version, net version, challenge,
//                                      spectator byte, password response
//                                      (192 hex digits: client exchange key
//                                      (32), signature (64)), checksum-valid
//                                      byte, checksum (u32)
//   5 ClientConnect  server -> client  client id byte, notice tag (8)
//
// The handshake. GetChallenge makes or renews the server's record of the
// address (PendingConnection). A record that has left its first state (a
// Connect was answered, admitted or refused) gets a fresh challenge and a
// fresh exchange key pair: each challenge answers one Connect. Within its
// first state a record keeps its challenge, so a client that lost the
// Challenge and asks again can still answer. The client proves the password
// and both ends derive the connection keys from the exchange keys
// (HandshakeAuth.h); the response is bound to the challenge, both exchange
// keys and the salt, so a captured Connect is refused anywhere else.
// While an address has a live connection, GetChallenge and Connect from it
// change nothing: only that connection's own tagged Disconnect, its time
// out or the server ends it.
//
// GetChallenge is padded with zeros to the size of the Challenge that
// answers it (kChallengeDatagramSize): a server answers no request shorter
// than its answer, so that a forged source gains nothing by asking.
//
// Bans: a banned host is refused at every step of a handshake: its
// GetChallenge and its Connect are answered with Error code 15, and its
// client-open message with the in-channel notice 00 0F. Banning a client
// bans its host: every connected client of that host gets the notice 00 0F
// (three times) and its peer is dropped. The client reports "Banned" for
// either and leaves for the menu.
//
// The notice tags: SipHash-2-4 under the sender's direction key over 'N',
// the command byte and the u32 (the client id, or the Disconnect's
// sequence) little-endian.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Core/Text/String.h"
#include "Net/Listing/ServerReportInfo.h"
#include "Net/Message/UdpMessage.h"
#include "Net/Protocol/HandshakeAuth.h"
#include "Net/Transport/IpAddress.h"
#include "Net/Transport/NetworkPeer2.h"
#include "Net/Transport/ReplyBudget.h"
#include "Net/Protocol/BanList.h"

class Entity;
class GFileManager;
class Model;
class EntitySynchro;
class QueryResponders;
class MasterReporter;
class NatNegotiation;
struct ActionFrame;

// A script message queued by NET.MsgSend until the next PostTick.
struct PendingScriptMessage
{
    std::unique_ptr<UdpMessage> message;
    bool reliable = true;
    bool onlyToClient = false;
    uint8_t clientId = 255;
    // The id NET.MsgSend gave the script for it; -1 for none.
    int32_t scriptId = -1;
};

// A distributed script message, shared by the peers' event entries.
struct DispatchRecord
{
    std::unique_ptr<UdpMessage> message;
    uint8_t refCount = 0;
    int32_t scriptId = -1;
};

enum DeviceState : int32_t
{
    DeviceClosed = 0,
    DeviceOpen = 1,
    DeviceChallenging = 2,
    DeviceConnecting = 3,
    DeviceClient = 4,
    DeviceServer = 5,
    DeviceNatNegotiating = 6,
};

// The connectionless commands.
enum : uint8_t
{
    NetCmdError = 0,
    NetCmdDisconnect = 1,
    NetCmdGetChallenge = 2,
    NetCmdChallenge = 3,
    NetCmdConnect = 4,
    NetCmdClientConnect = 5,
};

// The allocator of client ids and entity numbers: a released id comes back
// only after 1023 further releases.
class IdAllocator
{
public:
    int Allocate();
    void Release(int id);
    void Clear();

private:
    int next = 0;
    int ring[1024] = {};
    int readIndex = 0;
    int writeIndex = 0;
    std::vector<int> free;
};

// The allocator of client ids: 0 to 254 (255 means "no client"). Ids never
// handed out come first, then the ids of peers that are gone, the one gone
// longest first, so that late traffic about a client that left is not
// taken for the next one. Allocate gives -1 while all 255 are held.
class ClientIdAllocator
{
public:
    static constexpr int kNoClient = 255;
    int Allocate();
    void Release(int id);
    void Clear();

private:
    int next = 0;
    std::deque<uint8_t> released;
    bool held[kNoClient] = {};
};

// The server's record of one client's handshake.
struct PendingConnection
{
    int32_t state = 0; // 0 free or refused, 1 challenged, 2 admitting, 3 accepted, 4 opened
    IpAddress address;
    double challengeTime = 0.0;
    String challenge;
    uint8_t spectator = 0;
    // The server's exchange key pair of this challenge.
    ExchangeKeyPair exchange;
};

// The clock of the network code in milliseconds; tests replace it.
extern uint32_t (*GNetClockMs)();

struct ServerRecord;

class NetworkDevice2
{
public:
    // Kept for callers that tell roles by these values.
    enum : int32_t
    {
        ModeIdle = DeviceOpen,
        ModeClient = DeviceClient,
        ModeServer = DeviceServer,
    };

    // At most this many handshake records, and this many of one host.
    static constexpr int kMaxPendingConnections = 1000;
    static constexpr int kMaxPendingPerHost = 8;
    // The Challenge datagram: marker, command, the challenge and its zero,
    // the exchange key, the salt and the two hash limits. A GetChallenge is
    // padded to this size, and a shorter one is not answered.
    static constexpr int kChallengeDatagramSize = 4 + 1 + 11 + kKeyExchangeKeySize + kPasswordSaltSize + 4 + 4;

    NetworkDevice2();
    virtual ~NetworkDevice2();
    NetworkDevice2(const NetworkDevice2&) = delete;
    NetworkDevice2& operator=(const NetworkDevice2&) = delete;

    // ---------------------------------------------------------------- roles
    virtual bool NetworkServer(String map, String password, String interfaceAddress, uint16_t port);
    virtual bool NetworkClientAndConnect(char const* host, String password, uint16_t port, bool spectator);
    // Joins the server a browser record names (its address and port); false
    // for a record that names none.
    bool NetworkClientAndConnect(ServerRecord const& server, String password, bool spectator);
    virtual void LoadNewMap(String map);
    void NetworkClose();

    virtual void PreTick(float accumulatedTime);
    // Dispatches one received datagram: listing queries, connectionless
    // messages, or a packet of the peer at that address.
    void HandleDatagram(UdpMessage* datagram, const IpAddress& from);
    virtual void PostTick();
    virtual bool SwitchToDefaultOnTick() { return switchToDefaultOnTick; }
    void SetSwitchToDefaultOnTick(bool on) { switchToDefaultOnTick = on; }

    bool IsServer() const { return state == DeviceServer; }
    bool IsClient() const { return state == DeviceClient; }
    NetworkPeer2* ClientPeer() const { return peers.empty() ? nullptr : peers.front().get(); }

    // ---------------------------------------------------------------- socket layer
    bool LowLayer_Open(uint16_t port, bool bindToInterface, String interfaceAddress);
    void LowLayer_Close();
    bool LowLayer_Read(IpAddress& from, UdpMessage* into);
    bool LowLayer_Write(const IpAddress& to, UdpMessage* message);
    void LowLayer_Disconnect();
    NetworkPeer2* LowLayer_FindPeerByAddress(const IpAddress& address) const;
    String GetMyIP(int* port);

    // ---------------------------------------------------------------- handshake
    bool LowLayer_SendMaintenanceMessage(const IpAddress& to, UdpMessage* payload);
    void LowLayer_HandleNetworkDevicePackage(UdpMessage* datagram, const IpAddress& from);
    void LowLayer_ConnectAsClient(const IpAddress& address);
    // A server picked from the master's list: its private endpoint when it
    // sits behind the client's own router, a negotiation through the
    // master when behind another (DeviceNatNegotiating), else direct.
    void LowLayer_ConnectAsClient(const ServerRecord& entry);
    void LowLayer_StartServer();
    bool ReadyForNetOpen(const IpAddress* client);
    // The scripts checksum: the sum of the content checksums of the
    // scripts a pure server compares (Classes, Main's .lua files and three
    // template folders), read through files.
    static uint32_t CalculateCRC(const String& root, GFileManager& files);
    static uint32_t CalculateFilesSize(const String& folder, const std::vector<String>& names, GFileManager& files);
    // The checksum of ../Data/LScripts/, or, without that folder, of the
    // scripts in ../Data/LScripts.pak; false when neither can be read.
    static bool ScriptsSecure(uint32_t& out);
    // Bans the client's host address: it is told why and dropped, its host
    // is refused at the first step of every later handshake, and
    // config.ini's BannedAddresses keeps it (Cfg:Save).
    void BanClient(uint8_t clientId);
    // The bans of Cfg.BannedAddresses (dotted IPv4 host addresses); an
    // entry that is no address is refused with a warning and left in the
    // table, so the file keeps it as written. Called when serving starts.
    void LoadBanList();
    bool IsBanned(const IpAddress& address) const;

    // ---------------------------------------------------------------- channel
    // One channel message or frame of a packet; false stops the datagram.
    bool DispatchMessage(NetworkPeer2* peer, UdpMessage* message);
    void SendLoadMap(NetworkPeer2* peer, const String& map);
    void SendMapLoaded(NetworkPeer2* peer, bool loaded);
    // False when the variable was not queued (no peer, or too large for a
    // packet).
    bool SendVariable(NetworkPeer2* peer, const char* name, const char* value);
    bool TransferVariable(uint8_t clientId, const char* name, const char* value);
    void InterpretVariable(uint8_t clientId, const char* name, const char* value);
    void SetServerFramerate(int fps);
    // Queues a script message (the device takes it) for distribution at the
    // next PostTick. A script id of 0 or more is reported back through
    // "AcknowledgeNetMsgDelivery" when a peer acknowledges its reliable copy.
    bool SendScriptMessage(UdpMessage* message, bool reliable, bool onlyToClient, uint8_t client,
                           int32_t scriptId = -1);
    void DistributeScriptMessages();
    void ClearDispatchedMessages();
    void ClearScriptMessagesList();
    // Calls "AcknowledgeNetMsgDelivery" with each script id a peer
    // acknowledged since the last call, in the order acknowledged (the end
    // of PreTick, once the datagrams are read).
    void DeliverAcknowledgements();
    // Hands one received event's bytes to the scripts ("GetNetEvent").
    void DeliverNetEvent(const char* bytes, int length, uint8_t fromClient);

    // ---------------------------------------------------------------- entity frames
    void SetSynchroState(Entity* entity, uint8_t newState);
    uint32_t GetEntityNumber(Entity* entity) const;
    Entity* GetEntityFromNumber(uint32_t number) const;
    EntitySynchro* FindSynchro(uint32_t number) const;
    // Numbers every world entity whose synchronise flag is set (server
    // start).
    void NumberWorldEntities();
    // Empties the numbering and destroys every synchroniser.
    void ClearEntityNumbering();
    void EnterEntityNumber(Entity* entity, uint32_t number);
    // An entity is being destroyed: a server switches its synchronisation
    // off, a client forgets it in its synchronisers.
    void EntityGone(Entity* entity);
    void RemoveEntityNumber(Entity* entity);
    // The downstream frame of one client; false when it overflowed.
    bool WriteDownstreamFrame(NetworkPeer2* peer, uint32_t now);
    // The frame itself, into m (at least 1400 bytes), without sending it.
    enum FrameBuild
    {
        FrameNotDue,
        FrameBuilt,
        FrameOverflow,
    };
    FrameBuild BuildDownstreamFrame(NetworkPeer2* peer, uint32_t now, UdpMessage& m);
    // While one is open, the world stands still: an entity's state made for
    // one client's frame serves the other clients' frames as it is, without
    // looking at the entity again. The server opens one around its frames
    // to all clients; whoever moves an entity while one is open calls
    // Renew first.
    class StillWorld
    {
    public:
        explicit StillWorld(NetworkDevice2& device);
        ~StillWorld();
        StillWorld(const StillWorld&) = delete;
        StillWorld& operator=(const StillWorld&) = delete;
        void Renew();

    private:
        NetworkDevice2& device;
    };
    // The open still world's number (0: none is open).
    uint32_t stillWorld = 0;
    bool ReadDownstreamFrame(NetworkPeer2* peer, UdpMessage* m);
    // Queues the world snapshot reliably; false when a part of it could not
    // be queued (a create record too large for a packet).
    bool SendWorldSnapshot(NetworkPeer2* peer);
    bool ReadWorldSnapshot(NetworkPeer2* peer, UdpMessage* m);

    // ---------------------------------------------------------------- reporting
    void UpdateReportedGameState();
    bool SetupGameSpyVariable(String name, bool text, String value);
    void SetGameSpyVariable(String name, String value);

    // ---------------------------------------------------------------- statistics and queries
    void StatsPeriod();
    void SetStatsUpdateDelay(uint32_t ms) { statsUpdateDelay = ms; }
    void SetStatsNumberToAverage(int n);
    void GetLastUpdateStats(uint32_t* sent, uint32_t* received) const;
    String GetNetstat() const;
    double Ping(uint8_t clientId) const;
    float PacketLoss(uint8_t clientId) const;
    void PingReset(uint8_t) {}
    // Hooks a synchronised model calls on a server as it loads or starts an
    // animation; the animation block of its frames carries what they would
    // tell, so both do nothing.
    void OnLoadAnimation(Model*, String, bool, int) {}
    void OnActivateAnimation(Model*, int, bool, float, float, bool) {}
    uint32_t GetLastFrameLatency() const;
    bool IsSpectator(uint8_t clientId) const;
    void SetSpectator(uint8_t clientId, bool on);
    uint8_t GetClientID() const;
    void DisconnectClient(uint8_t clientId);
    Entity* GetPlayerByIndex(uint8_t clientId);
    virtual Entity* GetLocalPlayer();
    bool CanConnectNewClient(bool spectator) const;

    // ---------------------------------------------------------------- bandwidth
    void SetBandwidthControl(int32_t bytesPerSecond);
    int32_t GetBandwidthControl() const { return bandwidthLimit; }
    bool TestBandwidthControl();
    void UpdateBandwidthControl(uint32_t bytes) { bandwidthUsed += bytes; }

    // Reports an error through the menu scripts (code, key, arguments).
    void Report(int code, const char* key, const String& a = String(), const String& b = String()) const;

    ServerReportInfo reportInfo;
    uint32_t bandwidthWindowStart = 0;
    uint32_t bandwidthUsed = 0;
    int32_t bandwidthLimit = -1;
    bool localSpectator = false;
    std::vector<std::unique_ptr<NetworkPeer2>> peers;
    int32_t state = DeviceClosed;
    uint8_t localAddress[4] = {0, 0, 0, 0};
    bool localAddressAsked = false; // the first send on this socket asked for its address
    uint16_t port = 0;
    IpAddress serverAddress;
    int socket = -1;
    bool portUnreachable = false;
    bool reportingActive = false;
    bool PublicListing = false; // isPublic: report to the public master list
    int aseActive = 0;
    double challengeSentAt = 0.0;
    int challengeSendCount = 0;
    bool pureScripts = false;
    uint32_t scriptsCrc = 0;
    std::vector<PendingConnection> pendingConnections;
    BanList bannedHosts; // IpAddress::Host() of each ban
    // Statistics.
    uint32_t oldestStatsTime = 0;
    StatsInterval sums;
    uint16_t statsNumberToAverage = 1;
    uint32_t lowBytesSent = 0, lowBytesReceived = 0, lowPacketsSent = 0, lowPacketsReceived = 0;
    uint32_t lastBytesSent = 0, lastBytesReceived = 0, lastPacketsSent = 0, lastPacketsReceived = 0;
    uint32_t lastStatsUpdate = 0;
    uint32_t statsUpdateDelay = 1000;
    ClientIdAllocator clientIds;
    bool switchToDefaultOnTick = false;
    IdAllocator entityNumbers;
    // The server's password verifier (the password itself is not kept).
    PasswordVerifier serverVerifier;
    // The client's password, and the keys of the connection its last answer
    // to a challenge opens.
    ClientCredentials clientCredentials;
    ConnectionKeys clientKeys;
    // Listing responders on the game socket and on port + 123.
    std::unique_ptr<QueryResponders> responders;
    // Heartbeats to Cfg.ListingMaster while serving (null when unset).
    std::unique_ptr<MasterReporter> masterReporter;
    // Negotiations across routers on the game socket (NatNegotiation.h).
    std::unique_ptr<NatNegotiation> natNegotiation;
    void EnsureNatNegotiation();
    void SendRawDatagram(const IpAddress& to, const uint8_t* bytes, int n);
    void NatProgress(int state) const;
    void NatDone(int result, const IpAddress& peer);
    int reportFrameCounter = 300;
    uint32_t stillWorlds = 0; // the last still world's number
    // What the server may send to one host outside its connections.
    ReplyBudget replyBudget{4096, 16384};
    // Entity numbering: key (entity, its id) so that a new entity at a
    // reused address is a different key.
    std::map<std::pair<Entity*, int32_t>, uint32_t> entityToNumber;
    std::vector<EntitySynchro*> synchronisers;
    // The synchronisers by number: an index for the low numbers (the ones
    // the server hands out), a map for the rest (a client takes any number
    // a server names).
    static constexpr uint32_t kIndexedSynchroNumbers = 1u << 16;
    std::vector<EntitySynchro*> synchroByNumber;
    std::unordered_map<uint32_t, EntitySynchro*> numberToSynchro;
    void IndexSynchro(uint32_t number, EntitySynchro* synchro);
    void UnindexSynchro(uint32_t number, EntitySynchro* synchro);
    // Script messages.
    std::vector<PendingScriptMessage> pendingScriptMessages;
    std::vector<std::unique_ptr<DispatchRecord>> dispatchedScriptMessages;
    // Script ids of reliable messages the peers acknowledged, not yet
    // reported to the scripts.
    std::vector<int32_t> acknowledgedScriptIds;

private:
    // The first steps of both joins: a fresh client socket and the
    // configured bandwidth; false (nothing opened) for a password of
    // characters a handshake cannot carry, or no socket.
    bool OpenAsClient(const String& password);
    void HandleCommand_Error(const IpAddress& from, UdpMessage* m);
    void HandleCommand_Disconnect(const IpAddress& from, UdpMessage* m);
    void HandleCommand_GetChallenge(const IpAddress& from);
    void HandleCommand_Challenge(const IpAddress& from, UdpMessage* m);
    void HandleCommand_Connect(const IpAddress& from, UdpMessage* m);
    void HandleCommand_ClientConnect(const IpAddress& from, UdpMessage* m);
    void SendError(const IpAddress& to, uint8_t code, const char* a = nullptr, const char* b = nullptr);
    void SendGetChallenge();
    void RemovePeer(const IpAddress& address);
    // Tells a client that what it needs cannot be sent, and drops it.
    void DropForOversizedFrame(NetworkPeer2* peer);
    // Three in-channel notices "00 code" (the client reports the reason
    // they stand for), then the peer leaves.
    void DropWithNotice(NetworkPeer2* peer, uint8_t code);
    // A client leaving its server from inside the dispatch of the server's
    // packet (a notice of the server's, a load-map message it refuses): the
    // reason is reported and the server told at once; the connection ends
    // (as a lost one does: every peer gone, back to the default state) once
    // the dispatch is over, in FinishLeavingServer, since the peer whose
    // dispatch is running must outlive it.
    void LeaveServer(NetworkPeer2* peer, const char* key);
    void FinishLeavingServer();
    bool leavingServer = false;
    // Escape (key 27) in any state but idle in the input system.
    bool EscapeDown() const;
    // Leaves a join that is still synchronising: NET.Disconnect, the game's
    // flags cleared, the menu shown.
    void AbandonJoin();
    void ReceiveLoop();
    void ServiceResponders();
    PendingConnection* FindPending(const IpAddress& address);
    // A challenge and exchange key pair never given out before.
    void IssueFreshChallenge(PendingConnection& record);
    // A connection of that address that has not ended.
    bool HasLivePeer(const IpAddress& address) const;
    bool LoadLevel(const String& map);

    std::unique_ptr<UdpMessage> receiveMessage;
    std::vector<char> receiveBuffer;
};

// True when every character of a password is printable ASCII.
bool PasswordCharactersValid(const String& password);
