#pragma once

// The server's answers to game-listing queries, from its report record.
//
// On the game socket, the challenge-based query protocol (datagrams that
// begin FE FD):
//   FE FD 09 <id:4>                       -> 09 <id:4> "<challenge>" 00
//   FE FD 00 <id:4> <challenge:4 BE> <FF FF FF 01>
//                                         -> 00 <id:4> "splitnum" 00 80 00
//                                            key 00 value 00 ... 00
//                                            01 "player_" 00 00 names ... 00
//                                            (score_, deaths_, ping_, team_)
//                                            00 02 "team_t" 00 00 ... 00 ...
// The challenge is a number made from a keyed hash of the asker's address
// and the time (it holds for about a minute), so the full answer goes only
// to an address that received the challenge.
//
// On the game port + 123, the status query "s" is answered with
//   "EYE1", then length-prefixed texts (the length byte counts itself):
//   game, port, host name, game type, map, version, passworded, players,
//   max players; rule pairs; an empty text (01); then per player a flag
//   byte 3F and name, team, skin, score, ping, time.
//
// Every answer is paid from a per-host byte budget and a budget of all
// hosts together, and is cut to one datagram.

#include <array>
#include <cstdint>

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
    // Whether a game-port datagram is a listing query.
    static bool IsQuery(const uint8_t* bytes, int n) { return n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFD; }
    // Answers a game-port query (sent on the game socket).
    void HandleGamePortQuery(const uint8_t* bytes, int n, const IpAddress& from);
    // Reads and answers the status port's datagrams; returns false when its
    // socket is gone.
    bool ServiceStatusPort();

    // The answers themselves (for tests and fuzzing): the bytes to send,
    // empty for none.
    int BuildGamePortAnswer(const uint8_t* bytes, int n, const IpAddress& from, uint8_t* out, int capacity);
    int BuildStatusAnswer(const uint8_t* bytes, int n, uint8_t* out, int capacity);
    // The challenge number of an address now.
    int32_t ChallengeFor(const IpAddress& from, uint32_t minute) const;

    // Adds the rules of the status answer (exposed for tests).
    void AddRules(UdpMessage& m) const;

private:
    bool Pay(const IpAddress& to, int n);

    NetworkDevice2* device;
    int statusSocket = -1;
    std::array<uint8_t, 16> secret{};
    ReplyBudget perHost{8192, 16384};
    ReplyBudget allHosts{65536, 131072, 1};
};
