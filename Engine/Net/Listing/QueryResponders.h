#pragma once

// The server's answers to game-listing queries, from its report record.
//
// On the game socket (all numbers in requests big-endian; <id:4> is the
// asker's instance id, echoed in every answer):
//
// Challenge (datagrams that begin FE FD 09):
//   FE FD 09 <id:4>                     -> 09 <id:4> "<challenge>" 00
// The challenge is a decimal number made from a keyed hash of the asker's
// address and the minute (it holds for one to two minutes), never 0 and
// at least eight digits. A request below that carries a challenge is
// answered only when the challenge is this address's; when it is wrong or
// stale, or when a request of a known form comes without one, the answer
// is a fresh challenge answer (as above, id echoed), so the asker sends
// the request again with it. The full answers thus go only to an address
// that received the challenge.
//
// Key-value request: FE FD 00 <id:4> <challenge:4> <s> <p> <t> <split>
//   s, p, t: FF to ask for the server keys, the players, the teams; 00 not.
//                                       -> 00 <id:4> "splitnum" 00 80 00
//                                          key 00 value 00 ... 00
//                                          01 "player_" 00 00 names ... 00
//                                          (score_, deaths_, ping_, team_) 00
//                                          02 "team_t" 00 00 ... 00 ... 00
//   (the team section only while teams are in use).
// Key-list request: FE FD 00 <id:4> <challenge:4> <ns> ids.. <np> ids.. <nt> ids..
//   ids are the listing keys' numbers (1 hostname, 2 gamename, 3 gamever,
//   4 hostport, 5 mapname, 6 gametype, 7 gamevariant, 8 numplayers,
//   9 numteams, 10 maxplayers, 11 gamemode, 12 teamplay, 13 fraglimit,
//   14 teamfraglimit, 15 timeelapsed, 16 timelimit, 19 password; players
//   21 player_, 22 score_, 24 ping_, 25 team_, 26 deaths_; teams 28 team_t,
//   29 score_t; any other number has the empty value)
//                                       -> 00 <id:4> the server values, each 00-ended,
//                                          then, when player keys were asked,
//                                          <players:2> and per player its values,
//                                          then the same for teams
// Sections request (no challenge): FE FD 00 <id:4> <s> <p> <t>
//                                       -> 00 <id:4> key 00 value 00 ... 00
//                                          <players:2> "player_" 00 "score_" 00
//                                          "deaths_" 00 "ping_" 00 "team_" 00 00
//                                          per player its five values
//                                          <teams:2> "team_t" 00 "score_t" 00 00
//                                          per team its two values
//   Both sections are always written (readers expect them); one not asked
//   for counts 0. An empty player value is sent as "?".
// Text request: the 8 bytes "\status\"
//                                       -> "\gamename\grimholdpc\gamever\..\hostname\.."
//                                          (hostport, mapname, gametype, numplayers,
//                                          maxplayers, gamemode, timelimit,
//                                          fraglimit, password, the script keys)
//                                          "\player_N\..\score_N\..\ping_N\..\team_N\..
//                                          \deaths_N\.." per player, "\team_tN\.." per
//                                          team, then "\final\\queryid\1.1"
//   (a backslash inside a value is sent as '?').
//
// The request forms a query tool (quakestat) sends, by its option:
//   -gs4, -gs4 -R, -gs4 -P, -gs4 -R -P: the challenge, then
//        with -R or -P  the key-value request FF FF FF 01,
//        without        the key-list request 06 01 06 05 08 0A 04 00 00
//        (hostname, gametype, mapname, numplayers, maxplayers, hostport);
//   -gs3 and -gs3 -R/-P: the same two requests first without a challenge
//        (a fresh challenge is the answer, then they come with it);
//   -gs2: the sections request FF 00 00, with -P FF FF FF;
//   -gps in every form: the text request "\status\".
//
// On the game port + 123, the status query "s" (quakestat -eye) is
// answered with "EYE1", then length-prefixed texts (the length byte counts
// itself): game, port, host name, game type, map, version, passworded,
// players, max players; rule pairs; an empty text (01); then per player a
// flag byte 3F and name, team, skin, score, ping, time.
//
// Every answer is paid from a per-host byte budget and a budget of all
// hosts together, and is cut to one datagram (an answer that does not fit
// is not sent). An answer refused for a budget is told once (for each of
// the two) as a refusal.
//
// The forms without a challenge (sections, text, status port) are answered
// in full only to an address and port that has shown it receives: one that
// sent a request with its right challenge in the last two minutes, from
// that same port (another port of the host has shown nothing, and anyone
// may send in its name). The listing master this server reports to never
// counts as proven: it queries from one fixed port all the time, and a
// request forged in its name would draw a full answer to it. Any other source may be forged, so it gets no
// more than three times the bytes it sent: the sections request the
// challenge answer (at most 16 bytes for 10), the text request only its
// closing "\final\\queryid\1.1" (19 bytes for 8) and the status port's
// 1-byte request nothing.

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "Net/Listing/ServerReportInfo.h"

#include "Core/Text/String.h"
#include "Net/Transport/IpAddress.h"
#include "Net/Transport/ReplyBudget.h"

class NetworkDevice2;
class UdpMessage;

class QueryResponders
{
public:
    explicit QueryResponders(NetworkDevice2* device);
    ~QueryResponders();
    QueryResponders(const QueryResponders&) = delete;
    QueryResponders& operator=(const QueryResponders&) = delete;

    // Opens the status responder on port + 1 + 122 of the game port; false
    // when that port cannot be bound.
    bool OpenStatusPort(uint16_t gamePort);
    // Whether a game-port datagram is a listing query (binary or text).
    static bool IsQuery(const uint8_t* bytes, int n);
    static bool IsTextQuery(const uint8_t* bytes, int n);
    // Answers a game-port query (sent on the game socket).
    void HandleGamePortQuery(const uint8_t* bytes, int n, const IpAddress& from);
    // Reads and answers the status port's datagrams; returns false when its
    // socket is gone.
    bool ServiceStatusPort();

    // The answers themselves (for tests and fuzzing): the bytes to send,
    // empty for none.
    int BuildGamePortAnswer(const uint8_t* bytes, int n, const IpAddress& from, uint8_t* out, int capacity);
    int BuildStatusAnswer(const uint8_t* bytes, int n, const IpAddress& from, uint8_t* out, int capacity);
    // The challenge number of an address now.
    int32_t ChallengeFor(const IpAddress& from, uint32_t minute) const;

    // Whether an address and port has passed a challenge lately (see
    // above).
    bool Proven(const IpAddress& from) const;
    static constexpr uint32_t kProvenMs = 120000;
    static constexpr size_t kMaxProven = 4096;

    // Adds the rules of the status answer (exposed for tests).
    void AddRules(UdpMessage& m) const;

private:
    bool Pay(const IpAddress& to, int n);
    void Prove(const IpAddress& from);
    // Whether a datagram comes from the listing master this server reports
    // to (its address and port as resolved).
    bool FromListingMaster(const IpAddress& from) const;
    static uint64_t ProvenKey(const IpAddress& from);
    std::string ServerKey(int id) const;
    static std::string PlayerKey(const ServerReportInfo::Player& p, int id);
    static std::string TeamKey(const ServerReportInfo::Team& t, int id);
    void AddServerKeys(UdpMessage& m) const;
    int BuildChallengeAnswer(const uint8_t* id, const IpAddress& from, uint8_t* out, int capacity);
    int BuildKeyValueAnswer(const uint8_t* id, const uint8_t* flags, uint8_t* out, int capacity);
    int BuildKeyListAnswer(const uint8_t* id, const uint8_t* bytes, int at, int n, uint8_t* out, int capacity);
    int BuildSectionsAnswer(const uint8_t* id, const uint8_t* flags, uint8_t* out, int capacity);
    int BuildTextAnswer(uint8_t* out, int capacity);

    NetworkDevice2* device;
    int statusSocket = -1;
    std::array<uint8_t, 16> secret{};
    // Addresses and ports that passed a challenge, with when (GNetClockMs).
    std::unordered_map<uint64_t, uint32_t> proven;
    ReplyBudget perHost{8192, 16384};
    ReplyBudget allHosts{65536, 131072, 1};
    bool toldPerHost = false, toldAllHosts = false;
};
