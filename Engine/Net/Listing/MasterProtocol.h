#pragma once

// The protocol of our listing master (Bin/GHMaster, UDP, port 3470 unless
// told otherwise). Servers report to it, clients ask it which servers run
// a game and version, and whether online play is available.
//
// Every datagram is one line of backslash-separated pairs, each text of
// printable characters (0x21 to 0x7E) without a backslash, at most 64 of
// them; the master reads no datagram longer than 512 bytes (but a game
// port's answer of its keys, below, of 1400 at most). <nonce> is 8
// lower-case hex digits of the asker's choosing, <challenge> 16, a keyed
// hash of the asker's address and port and of the minute (good for that
// minute and the next).
//
// Heartbeat (server, from its game socket):
//     \heartbeat\<game port>\gamename\<game>\statechanged\<state>
//         [\gamever\<version>][\challenge\<challenge>]
//   one without a private endpoint (below) from a port other than the
//   game port it names, or with one of another port (or from its address
//   but another port), is refused unanswered
//   without its right challenge   -> \challenge\<challenge>        (27 bytes)
//   with it, the master queries the game port at the heartbeat's address
//   back with FE FD 09 <id:4> and lists the server once the answer
//   09 <id:4> digits 00 comes from there; the state "exiting" unlists it.
// List request (client):
//     \list\<nonce>\gamename\<game>\gamever\<version>[\from\<n>][\challenge\<challenge>]
//   without its right challenge   -> \challenge\<challenge>\<nonce>  (36 bytes)
//   with it                       -> \servers\<nonce>\ <you:4> <your port:2>
//                                    <first:2> <total:2> <count:1>
//                                    count x (<address:4> <port:2> <behind:1>
//                                             <private address:4> <port:2>)
//   (numbers big-endian; behind 1 when the server's public endpoint
//   differs from the private one its heartbeats gave, else 0 with a
//   private endpoint of zeros; at most 100 servers a datagram, from the n-th of
//   the listed servers of that game and version; an empty version asks for
//   every version).
// Keys of a server behind a router (client): such a server drops a
// query from anyone it has not sent to, so the master asks it instead
// and hands on what the browser shows of it:
//     \keys\<nonce>\server\<endpoint>\challenge\<challenge>
//   without its right challenge   -> \challenge\<challenge>\<nonce>  (36 bytes)
//   with it, for a listed server behind a router
//                                 -> \keys\<nonce>\<endpoint>\<ms>\ and then
//                                    key 00 value 00 ... 00
//   (<ms> the master's last round trip to the server in milliseconds;
//   the keys hostname, gamever, mapname, gametype, numplayers, maxplayers
//   and password, each value at most 64 bytes of 0x20 to 0xFF; another
//   server gets no answer). The master asks such a server, once its
//   query back has answered, with the key-list request of those seven
//   keys and the server's challenge, and lists it once the values came;
//   it asks again with each query back.
// Availability (client):
//     \available\<nonce>\<game>\0
//                                 -> \available\<nonce>\<game>\<state>
//   (the same length; 1 available, 2 not for this game, 3 down for
//   maintenance).
//
// A heartbeat sent from the server's game socket also carries
//     \private\<a.b.c.d:port>
// its own address and game port; the master then takes the heartbeat's
// source as the game port's public endpoint.
// Negotiation across address-translating routers (client and server each
// send from their game sockets; <cookie> is 8 lower-case hex digits the
// client draws, <endpoint> a.b.c.d:port):
//   client: \natreq\<nonce>\cookie\<cookie>\server\<endpoint>[\challenge\<c>]
//     without its right challenge -> \challenge\<challenge>\<nonce>
//     a server that is not listed  -> \natfail\<nonce>\<cookie>
//     else the master tells the server (at its listed endpoint)
//                                     \natcookie\<cookie>
//     and answers the client          \natack\<nonce>\<cookie>
//   server, from its listed endpoint: \natneg\<cookie>
//     -> to each side                 \natpeer\<cookie>\<the other's endpoint>
//   then the two send each other      \natpunch\<cookie>
//   A cookie is good for one negotiation within 10 s of its request; once
//   used or expired it is refused again for as long as the challenge lives.
// Before an address has echoed its challenge no answer is longer than the
// datagram it sent, so a forged source address gains nothing.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Net/Transport/IpAddress.h"

namespace MasterProtocol
{
constexpr uint16_t kDefaultPort = 3470;
constexpr int kMaxDatagram = 512;
constexpr int kMaxText = 64;
constexpr int kMaxPerAnswer = 100;
constexpr int kEntrySize = 13;
constexpr int kMaxServers = 4096;
// The keys the master keeps of a server behind a router, in the order of
// its key-list request (the listing keys' numbers 1, 3, 5, 6, 8, 10, 19).
constexpr int kKeyCount = 7;
extern const char* const kKeyNames[kKeyCount];
extern const uint8_t kKeyNumbers[kKeyCount];
// The longest datagram the master reads: a server's answer of those keys.
constexpr int kMaxKeysDatagram = 1400;

// The pairs of a datagram: the first text is the command, then key, value,
// ...; false for a datagram that is not of the form above.
bool Split(const uint8_t* bytes, int n, std::vector<std::string>& texts, int maxTexts = 16);
// Whether a text is a nonce (8) or a challenge (16 lower-case hex digits).
bool IsHex(const std::string& s, size_t digits);
std::string NewNonce();

std::string ListRequest(const std::string& nonce, const std::string& game, const std::string& version, int from,
                        const std::string& challenge);
std::string NatRequest(const std::string& nonce, const std::string& cookie, const IpAddress& server,
                       const std::string& challenge);
// "a.b.c.d:port" (port 1 to 65535, no leading zeros beyond a single 0
// octet); false for anything else.
bool ParseEndpoint(const std::string& text, IpAddress& out);
std::string EndpointText(const IpAddress& a);
std::string KeysRequest(const std::string& nonce, const IpAddress& server, const std::string& challenge);
std::string AvailabilityRequest(const std::string& nonce, const std::string& game);

struct ListAnswer
{
    IpAddress you;
    int first = 0;
    int total = 0;
    std::vector<IpAddress> servers;
    // Beside each server: whether it sits behind a router, and its private
    // endpoint (port 0 when it is not).
    std::vector<bool> behindRouter;
    std::vector<IpAddress> privateEndpoints;
};
// The master's challenge for this nonce ("\challenge\<c>\<nonce>").
bool ParseChallenge(const uint8_t* bytes, int n, const std::string& nonce, std::string& challenge);
// A page of servers for this nonce; false for anything else (a wrong
// nonce, a count that does not match the length, more than 100 servers,
// a page beyond the total, a server of port 0, a behind flag other than 0
// or 1, a server behind a router without a private port).
bool ParseList(const uint8_t* bytes, int n, const std::string& nonce, ListAnswer& out);
// A keys answer for this nonce: the server, the master's round trip to
// it and its keys; false for anything else (a wrong nonce, a damaged
// endpoint or round trip, a key section without its end or with more
// after it, a key not of the seven, a value over 64 bytes).
bool ParseKeys(const uint8_t* bytes, int n, const std::string& nonce, IpAddress& server, int& ms,
               std::vector<std::pair<std::string, std::string>>& keys);
// The state of an availability answer for this nonce and game; -1 when it
// is none.
int ParseAvailability(const uint8_t* bytes, int n, const std::string& nonce, const std::string& game);
} // namespace MasterProtocol
