#pragma once

// The spectator relay's directory datagrams over UDP: a joining relay asks
// the directory at its join address for candidates (QUERY), is answered with
// a LIST, an ERROR or a REDIRECT, pings the candidates and connects to the
// first that answers.
//
// The answers to a QUERY end with the 64-bit nonce the QUERY carried: an
// answer that does not echo the nonce of the query being answered is not
// obeyed, whoever claims to send it.
//
// A hosted game's relay is its own directory: it answers every QUERY with a
// LIST of itself and every PING with a PONG, within a per-address budget.
// The reports a joined relay sends (STATUS, GONE, LEAVING, UNREACHABLE) are
// parsed and left unanswered: it lists only itself, whatever they say.

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Text/String.h"
#include "Net/Message/UdpMessage.h"
#include "Net/Transport/IpAddress.h"
#include "Net/Transport/ReplyBudget.h"

enum DirectoryMessage : uint8_t
{
    DirQuery = 0,
    DirPing = 1,
    DirError = 2,
    DirList = 3,
    DirStatus = 6,
    DirGone = 7,
    DirLeaving = 8,
    DirRedirect = 9,
    DirPong = 10,
    DirUnreachable = 11,
};

struct DirectoryCandidate
{
    IpAddress address; // address and relay port
    uint16_t pingPort = 0;
};

// One parsed datagram of the directory protocol.
struct DirectoryDatagram
{
    uint8_t type = 0;
    uint16_t counter = 0;
    uint8_t pingByte = 0;
    uint64_t nonce = 0;
    String text{""};
    IpAddress address;
    std::vector<DirectoryCandidate> list;
    // STATUS and LEAVING: the port the sender is known by upstream; STATUS:
    // its directory socket's port and its free client slots (its upstream
    // peer is the address).
    uint16_t relayPort = 0;
    uint16_t proxyPort = 0;
    uint8_t freeSlots = 0;
    // UNREACHABLE: the hosts (ports 0).
    std::vector<IpAddress> hosts;
};

// Parses a datagram; false when it is malformed (too short, a LIST whose
// count does not fit its size, an unterminated text).
bool ParseDirectoryDatagram(const uint8_t* bytes, int n, DirectoryDatagram& out);
// Writers of the datagrams this system sends.
std::unique_ptr<UdpMessage> MakeQuery(uint16_t counter, uint64_t nonce);
std::unique_ptr<UdpMessage> MakePing(uint8_t pass, bool pong);
std::unique_ptr<UdpMessage> MakeList(const std::vector<DirectoryCandidate>& list, uint64_t nonce);
std::unique_ptr<UdpMessage> MakeError(const char* text, uint64_t nonce);
std::unique_ptr<UdpMessage> MakeRedirect(const IpAddress& to, uint64_t nonce);
std::unique_ptr<UdpMessage> MakeUnreachable(const std::vector<IpAddress>& hosts);
// The reports a joined relay sends its directory.
std::unique_ptr<UdpMessage> MakeStatus(uint16_t relayPort, uint16_t proxyPort, uint8_t freeSlots, const IpAddress& upstream);
std::unique_ptr<UdpMessage> MakeGone(const IpAddress& client);
std::unique_ptr<UdpMessage> MakeLeaving(uint16_t relayPort);
uint64_t RandomNonce();

// The relay's UDP socket for directory traffic: one message may await an
// answer and is resent after the answer time-out, at most three times.
class IWTVProxySocket
{
public:
    IWTVProxySocket(const char* interfaceAddress, uint16_t port);
    ~IWTVProxySocket();
    IWTVProxySocket(const IWTVProxySocket&) = delete;
    IWTVProxySocket& operator=(const IWTVProxySocket&) = delete;

    bool Send(std::unique_ptr<UdpMessage> m, const IpAddress& to, bool expectAnswer);
    // One datagram: true with bytes (n > 0) and sender, or true with n == 0
    // when nothing came (a resend may have been made); false when the
    // socket failed or the pending message ran out of resends.
    bool Receive(uint8_t* buffer, int capacity, int& n, IpAddress& from);
    void DropPending() { pending.reset(); }

    bool failed = false;
    String errorText{""};
    IpAddress localAddress;
    uint32_t answerTimeout = 10000;
    uint8_t resendLimit = 3;
    uint8_t resends = 0;

private:
    void Fail(const String& text);
    int socket = -1;
    std::unique_ptr<UdpMessage> pending;
    IpAddress pendingTarget;
    uint32_t pendingSince = 0;
};

// The directory of a hosted game's relay: it lists only itself.
class IWTVDirectoryResponder
{
public:
    // Listens on the port of the interface ("" = every interface); the
    // relay it lists listens on relayPort. An address of 0.0.0.0 in the
    // LIST means "the address you asked".
    IWTVDirectoryResponder(const char* interfaceAddress, uint16_t port, uint16_t relayPort);
    ~IWTVDirectoryResponder();
    IWTVDirectoryResponder(const IWTVDirectoryResponder&) = delete;
    IWTVDirectoryResponder& operator=(const IWTVDirectoryResponder&) = delete;
    bool Ok() const { return socket >= 0; }
    uint16_t Port() const { return bound.port; }
    int Socket() const { return socket; }
    // Answers what waits, at most a bounded number of datagrams.
    void Service(uint32_t now);
    // The answer to one datagram (null: none); for the fuzz target and tests.
    std::unique_ptr<UdpMessage> Answer(const uint8_t* bytes, int n) const;

private:
    int socket = -1;
    IpAddress bound;
    uint16_t relayPort;
    // A few hundred spectators joining at once from one address are all
    // answered; a forged source still gets little.
    ReplyBudget budget{8192, 16384};
};
