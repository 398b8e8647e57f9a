#pragma once

// The listing master's state (MasterProtocol.h gives the wire format): the
// servers that reported, which of them answered the query back and are
// listed, and the budgets of the addresses that talk to it. It owns no
// socket: the program hands it datagrams and the time, and it sends through
// the function it was given.
//
// A listed server is queried again every third of the time-out; one that
// has not answered for the whole time-out is forgotten, as is one whose
// heartbeats stopped for three heartbeat intervals. A server that reported
// but never answered its query is dropped after the time-out and never
// listed. Every address has a budget of heartbeats (a burst of 40, enough
// for the start of 16 servers on one machine, then one each 5 s) and of
// list and negotiation requests (a burst of 16, then 4 a second), spent
// only by datagrams that carry the address's right challenge: a datagram
// without it may come from anyone in that address's name, so it spends
// nothing of the address but the bytes of its answer (a challenge, or the
// availability answer, never longer than the datagram), from a budget of
// each address and port (a burst of 4096 bytes, then 2048 a second). At
// most 16 servers are kept per address and 4096 in all.
//
// Each kind of refusal (a budget spent, a table full, a datagram of no
// known form) is told once, the first time, through the refusal function.
//
// A server behind a router (its heartbeats give a private endpoint other
// than the public one) cannot be queried by a browser: its router drops
// what the server has not sent to. Once its query back answers, the
// master asks it for the keys a browser shows (MasterProtocol.h), lists
// it once they came and hands them to browsers that ask, from a budget of
// their own per address (a burst of 100, a page of the list, then 20 a
// second). Such a server counts as answering only when its keys come.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Net/Transport/IpAddress.h"
#include "Net/Transport/ReplyBudget.h"

class ListingMaster
{
public:
    struct Settings
    {
        uint32_t timeoutMs = 60000;
        std::string game = "grimholdpc";
        bool maintenance = false;
    };
    static constexpr uint32_t kHeartbeatSilenceMs = 3 * 300000;
    static constexpr int kMaxPerHost = 16;

    using SendFn = std::function<void(const IpAddress& to, const uint8_t* bytes, int n)>;
    using ReportFn = std::function<void(const std::string& line)>;

    ListingMaster(Settings settings, SendFn send, ReportFn report);

    // One datagram from an address; now in milliseconds.
    void Receive(const uint8_t* bytes, int n, const IpAddress& from, uint32_t now);
    // Queries due, servers to forget.
    void Tick(uint32_t now);
    void SetMaintenance(bool on) { settings.maintenance = on; }
    // Where the refusals are told (none unless set).
    void SetRefusalReport(ReportFn r) { refusal = std::move(r); }
    bool Maintenance() const { return settings.maintenance; }

    std::string ChallengeFor(const IpAddress& from, uint32_t minute) const;
    int Known() const { return int(servers.size()); }
    int Listed() const;
    bool IsListed(const IpAddress& server) const;
    // The private endpoint a listed server gave in its heartbeats, and
    // whether it sits behind a router (its public endpoint differs).
    bool PrivateOf(const IpAddress& server, IpAddress& out) const;
    int Negotiations() const { return int(pending.size()); }
    static constexpr uint32_t kNatLifeMs = 10000;
    static constexpr int kMaxNegotiations = 1024;

private:
    struct Server
    {
        IpAddress address; // the game port
        std::string game, version, state;
        uint8_t queryId[4] = {};
        bool listed = false;
        IpAddress privateAddress; // port 0 when the heartbeats gave none
        uint32_t firstHeard = 0, lastHeartbeat = 0, lastAnswer = 0, lastQuery = 0;
        // Behind a router: the keys its game port gave, the round trip of
        // that answer, and when the keys were asked (an answer is taken
        // once an ask).
        std::vector<std::pair<std::string, std::string>> keys;
        int roundTrip = 0;
        uint32_t keysAskedAt = 0;
        bool keysAsked = false;
        bool BehindRouter() const { return privateAddress.port != 0 && privateAddress != address; }
    };
    static uint64_t Key(const IpAddress& a) { return uint64_t(a.Host()) << 16 | a.port; }
    bool ChallengeOk(const std::string& c, const IpAddress& from, uint32_t now) const;
    enum Refusal
    {
        RefusedForm,
        RefusedHeartbeatBudget,
        RefusedHeartbeatPort,
        RefusedRequestBudget,
        RefusedKeysBudget,
        RefusedUnprovenBytes,
        RefusedShortRequest,
        RefusedServersFull,
        RefusedServersPerHost,
        RefusedNegotiationsFull,
        RefusalKinds
    };
    void Refuse(Refusal why, const IpAddress& from);
    uint32_t UnprovenKey(const IpAddress& a) const;
    // Sends an answer to an address that has not echoed its challenge: only
    // when no longer than what it sent, and paid from the byte budget of
    // its address and port.
    void SendSmall(const IpAddress& to, const std::string& answer, int requestSize, uint32_t now);
    void Heartbeat(const std::vector<std::string>& t, int n, const IpAddress& from, uint32_t now);
    void List(const std::vector<std::string>& t, int n, const IpAddress& from, uint32_t now);
    void Available(const std::vector<std::string>& t, int n, const IpAddress& from, uint32_t now);
    void QueryAnswer(const uint8_t* bytes, int n, const IpAddress& from, uint32_t now);
    void KeysAnswer(const uint8_t* bytes, int n, const IpAddress& from, uint32_t now);
    void Keys(const std::vector<std::string>& t, int n, const IpAddress& from, uint32_t now);
    void MarkListed(Server& s);
    // The listed servers as list answers give them, in the table's order:
    // made again when a server is listed, changes or goes.
    struct ListEntry
    {
        std::string game, version;
        char entry[13]; // address, port, behind flag, private address, port
    };
    void MakeList();
    void NatRequest(const std::vector<std::string>& t, int n, const IpAddress& from, uint32_t now);
    void NatNeg(const std::vector<std::string>& t, const IpAddress& from, uint32_t now);
    void Query(Server& s, uint32_t now);
    int ServersOf(uint32_t host) const;

    Settings settings;
    SendFn send;
    ReportFn report;
    ReportFn refusal;
    unsigned refusalsTold = 0;
    uint8_t secret[16] = {};
    std::map<uint64_t, Server> servers;
    std::vector<ListEntry> list;
    bool listDirty = true;
    std::vector<uint32_t> matches;
    struct Negotiation
    {
        IpAddress client, server;
        uint32_t asked = 0;
    };
    // Waiting for the server's natneg, by cookie; then the cookie is spent
    // (for its client host) until the challenge it came with has expired.
    std::map<std::string, Negotiation> pending;
    std::map<std::pair<uint32_t, std::string>, uint32_t> spent;
    ReplyBudget heartbeats{2, 400};
    ReplyBudget requests{4, 16};
    ReplyBudget keyRequests{20, 100};
    ReplyBudget unproven{2048, 4096};
};
