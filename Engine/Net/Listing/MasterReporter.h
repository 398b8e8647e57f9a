#pragma once

// Reporting a server to a master list of our own protocol, so that the
// master can list it and then query its responders directly.
//
// Given a send function, the heartbeats leave from the server's game
// socket instead (the device hands the master's datagrams to Receive) and
// carry \private\<a.b.c.d:port>, the server's own address and game port:
// the master then sees the game port's public mapping, and its query back
// passes an address-translating router as a reply.
//
// The server sends heartbeats over UDP from a socket of its own to the
// master ("host:port", Cfg.ListingMaster), each a line of backslash-
// separated pairs:
//     \heartbeat\<game port>\gamename\grimholdpc\statechanged\<state>
// then \gamever\<version> when the game has one (its IW_VERSION), and
// \challenge\<text> once the master has sent one. The master
// answers a heartbeat with
//     \challenge\<text>
// (at most 64 printable characters without backslashes); the next
// heartbeat echoes it. A challenge is sent back at once only when it is a
// new one: the master answers forged heartbeats in this server's name too. Heartbeats go at start, every 300 s, on each change
// of the reported game state and, with the state "exiting", when the server
// closes. Datagrams from any other address are not heard.
//
// The master's name is looked up on a thread of its own: start-up never
// waits. A lookup that fails is reported as (0, "GameSpyDNSLookUpFailed"),
// a master that sends no challenge within 10 s of a heartbeat as (0,
// "GameSpyNoChallengeFromMaster"); the server runs on and tries again a
// minute later.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "Net/Transport/IpAddress.h"

class MasterReporter
{
public:
    static constexpr uint32_t kHeartbeatIntervalMs = 300000;
    static constexpr uint32_t kChallengeTimeoutMs = 10000;
    static constexpr uint32_t kRetryMs = 60000;

    // report(code, key) tells the scripts of failures.
    MasterReporter(const char* master, uint16_t gamePort, std::function<void(int, const char*)> report);
    using SendFn = std::function<void(const IpAddress& to, const uint8_t* bytes, int n)>;
    MasterReporter(const char* master, uint16_t gamePort, std::function<void(int, const char*)> report, SendFn send);
    // A datagram the game socket received; true when it came from the
    // master (a challenge is taken; anything else is for the caller).
    bool Receive(const uint8_t* bytes, int n, const IpAddress& from, uint32_t now);
    // The master, once its name is resolved (port 0 before).
    IpAddress Master() const { return resolved ? master : IpAddress{}; }
    ~MasterReporter();
    MasterReporter(const MasterReporter&) = delete;
    MasterReporter& operator=(const MasterReporter&) = delete;

    // Once a frame: answers, due heartbeats, the state's changes.
    void Tick(uint32_t now, const char* state);
    // The closing heartbeat (state "exiting").
    void Exiting();

    static std::string Heartbeat(uint16_t port, const char* state, const std::string& challenge,
                                 const std::string& version = "", const std::string& privateEndpoint = "");
    // The version the heartbeats carry (printable, no backslash, at most
    // 64 characters; anything else is left out).
    void SetVersion(const std::string& v);
    // The master's challenge from its answer; false for anything else.
    static bool ParseChallenge(const uint8_t* bytes, int n, std::string& challenge);

    int HeartbeatsSent() const { return sent; }

private:
    void Send(const char* state, uint32_t now);
    void TakeChallenge(const std::string& c, const char* state, uint32_t now);
    void StartLookup();

    SendFn sendFn;
    std::string privateEndpoint;
    std::string masterText;
    uint16_t gamePort;
    std::function<void(int, const char*)> report;
    int socket = -1;
    std::thread lookup;
    std::mutex lock;
    bool lookupDone = false;
    bool lookupOk = false;
    IpAddress lookupResult;
    bool resolved = false;
    IpAddress master;
    std::string challenge;
    std::string version;
    std::string lastState;
    bool awaitingChallenge = false;
    uint32_t sentAt = 0;
    uint32_t nextHeartbeat = 0;
    uint32_t retryAt = 0;
    bool retrying = false;
    int sent = 0;
    uint32_t lastNow = 0;
};
