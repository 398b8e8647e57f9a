#pragma once

// The game's own server search for the multiplayer menu: the local network
// and a list of favourite addresses, asked with the sections request that
// QueryResponders answers on every server's game port.
//
// Request (10 bytes):  FE FD 00 <id:4> FF 00 00
// Answer:              00 <id:4> key 00 value 00 ... 00 <player and team sections>
// A server answers an address it does not know yet with its challenge
// (09 <id:4> digits 00); the request then goes again in the challenged
// form FE FD 00 <id:4> <challenge:4> FF 00 00 01, answered with
// 00 <id:4> "splitnum" 00 80 00 key 00 value 00 ... 00.
// <id> is this search's random instance id; an answer that does not echo
// it, that comes from a port no request went to, or whose key section is
// damaged (no end, an empty key followed by more, more than 64 keys, a key
// or value over 255 bytes) is dropped. Only the key section is read.
//
// The Internet search first asks the listing master (MasterProtocol.h) for
// the servers of the game and version, page by page, and then asks each
// server as above. Only answers from the master's own address and port
// that echo this search's nonce are read as lists. A server the list says
// sits behind a router would drop a query from here, so its keys are
// asked of the master instead; its ping is then the round trip to the
// master and the master's to the server (the path a join's negotiation
// takes), as no round trip to it alone can be had.
//
// The local-network search sends the request to the broadcast address and
// to 127.0.0.1 on each port of the range, so a server on this machine also
// answers from the loopback address. The search is complete one and a half
// seconds after its last request, or, when only given addresses were asked,
// once each has answered.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Net/Transport/IpAddress.h"
#include "Platform/Sockets/PlatformSockets.h"

// Where a server answers. A record is valid once it names a server.
struct ServerRecord
{
    Ipv4Bytes address{};
    uint16_t port = 0; // host order
    bool valid = false;
    // From the master's list: the master that listed it (port 0 for a
    // server found otherwise), whether it sits behind a router and its
    // private endpoint, and this machine's public address as that master
    // saw it.
    IpAddress master;
    bool behindRouter = false;
    IpAddress privateEndpoint;
    IpAddress ownPublic;

    bool operator==(ServerRecord const& o) const
    {
        return valid == o.valid && port == o.port && address == o.address;
    }
};

// One answering server: its record, its keys in the order they came, its
// round-trip time in milliseconds (9999 when none was measured) and whether
// its keys have arrived.
struct ServerInfo
{
    ServerRecord record;
    std::vector<std::pair<std::string, std::string>> keys;
    int ping = 9999;
    bool full = false;
    // Set anew, unique within the process, each time a search stores an
    // answer here (0: not from a search), so that what was made from this
    // server can tell whether it is still current.
    uint64_t revision = 0;

    // The value of a key, or the default when the server did not send it.
    std::string Key(char const* name, char const* def) const;
    // The value of a key, or null when the server did not send it.
    char const* FindKey(char const* name) const;
    int IntKey(char const* name, int def) const;
    // The dotted address text.
    std::string AddressText() const;
    // The same text into out, which holds at least 16 bytes; its length.
    int AddressText(char* out) const;
};

// Reads the key section of an answer into keys; false (keys emptied) for an
// answer that is not one to this id or whose key section is damaged.
bool ParseServerAnswer(uint8_t const* bytes, int n, uint8_t const id[4],
                       std::vector<std::pair<std::string, std::string>>& keys);
// Reads a challenge answer to this id; false for anything else.
bool ParseChallengeAnswer(uint8_t const* bytes, int n, uint8_t const id[4], int32_t& challenge);

class ServerQuery
{
public:
    static constexpr int MaxServers = 4096;
    static constexpr int MaxKeys = 64;
    static constexpr int MaxText = 255;

    // Reasons given to the callback: a server arrived, a known server
    // answered again, the search is complete.
    enum Reason
    {
        ServerAdded = 0,
        ServerUpdated = 1,
        UpdateComplete = 4,
    };
    using Callback = std::function<void(Reason, ServerInfo const*)>;

    explicit ServerQuery(Callback callback);
    ~ServerQuery();
    ServerQuery(ServerQuery const&) = delete;
    ServerQuery& operator=(ServerQuery const&) = delete;

    // Starts the local-network search over the ports; false when no socket
    // could be had (nothing is searched).
    bool LanUpdate(uint16_t firstPort, uint16_t lastPort);
    // Asks one server. The address is dotted IPv4 text (a name would need a
    // lookup that blocks); false for another text, a port outside 1 to
    // 65535 or no socket.
    bool QueryServer(char const* address, int port);
    // Starts the Internet search through a master; false when no socket
    // could be had or the master has no address.
    bool InternetUpdate(IpAddress const& master, std::string const& game, std::string const& version);
    // This machine's address and port as the master saw them (port 0 until
    // a list came).
    IpAddress const& OwnPublicAddress() const { return ownPublic; }
    std::string const& MasterNonce() const { return nonce; }
    bool Busy() const { return busy; }
    void Halt();
    // Reads the answers waiting and ends a search whose time is up.
    void Think();
    // One datagram as if it had arrived (tests, benchmarks, fuzzing).
    void Receive(uint8_t const* bytes, int n, Ipv4Bytes const& from, uint16_t fromPort);
    // Reorders the list by a key: mode 0 compares numbers, 3 texts (case
    // ignored); "ping" and "hostaddr" are the server's own values. Equal
    // servers keep their order.
    void Sort(bool ascending, char const* key, int mode);

    int Count() const { return int(servers.size()); }
    ServerInfo const* Server(int i) const
    {
        return i >= 0 && i < int(servers.size()) ? &servers[size_t(i)] : nullptr;
    }
    ServerInfo const* Find(ServerRecord const& r) const;
    uint8_t const* InstanceId() const { return id; }
    // The request a server is sent.
    std::vector<uint8_t> Request() const;
    // The request again with a server's challenge.
    std::vector<uint8_t> ChallengedRequest(int32_t challenge) const;

    // Milliseconds; tests may replace it.
    static uint32_t (*Clock)();

private:
    struct Asked
    {
        Ipv4Bytes address{};
        uint16_t port = 0;
        uint32_t sentAt = 0;
        bool broadcast = false, answered = false;
        // From the master's list (master port 0 otherwise); viaMaster: the
        // server's keys were asked of the master.
        IpAddress master;
        bool behindRouter = false, viaMaster = false;
        IpAddress privateEndpoint;
    };
    bool Open();
    bool Send(Ipv4Bytes const& to, uint16_t port, bool broadcast, int32_t challenge = 0);
    void Complete();

    Callback callback;
    int socket = -1;
    uint8_t id[4] = {};
    std::vector<Asked> asked;
    std::vector<ServerInfo> servers;
    // Where each server (by address and port) is in servers.
    std::unordered_map<uint64_t, size_t> positionOf;
    bool busy = false;
    uint32_t lastSend = 0;
    // The Internet search's master.
    bool MasterAnswer(uint8_t const* bytes, int n);
    void AskMaster(int from);
    void AskKeys(Asked const& entry);
    void Arrived(Asked const& match, Ipv4Bytes const& from, uint16_t fromPort,
                 std::vector<std::pair<std::string, std::string>> keys, int ping);
    bool askingMaster = false;
    // Sort's work lists, kept so that sorting again allocates nothing.
    struct SortKey
    {
        long number;
        char const* text;
        uint32_t index;
    };
    std::vector<SortKey> sortKeys;
    std::vector<std::array<char, 16>> sortTexts;
    std::vector<ServerInfo> sortScratch;
    IpAddress master;
    std::string nonce, game, version, masterChallenge;
    int masterAsks = 0;
    IpAddress ownPublic;
};
