#pragma once

// Negotiation across address-translating routers through our listing
// master (MasterProtocol.h gives the datagrams). Both sides run it on their
// game sockets: the client asks the master with a fresh random cookie
// naming the server; the master passes the cookie to the server, which
// answers it; the master tells each side the other's public endpoint; the
// two send each other punch datagrams, which open their routers' mappings
// for the game traffic that follows from the same sockets.
//
// Only datagrams from the master it was given (and, once named, from the
// peer's host) with the negotiation's cookie are believed; a cookie serves
// one negotiation; each negotiation ends within kLifeMs, a silent one with
// a failure. Progress states: 1 the master acknowledged, 2 punching
// started. Results: 0 success (with the peer's endpoint), 1 the master
// does not know the server, 2 the peer could not be reached, 3 (server)
// the client's punches never came.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Net/Transport/IpAddress.h"

class NatNegotiation
{
public:
    static constexpr uint32_t kLifeMs = 10000;
    static constexpr uint32_t kResendMs = 250;
    static constexpr int kMaxServerSide = 16;

    using SendFn = std::function<void(const IpAddress& to, const uint8_t* bytes, int n)>;
    using ProgressFn = std::function<void(int state)>;
    using DoneFn = std::function<void(int result, const IpAddress& peer)>;

    NatNegotiation(SendFn send, ProgressFn progress, DoneFn done);

    // Told of each cookie the server side takes from its master.
    void SetCookieHandler(std::function<void(uint32_t cookie)> h) { cookieHandler = std::move(h); }
    // The master heard (a server's heartbeats go there); port 0 for none.
    void SetMaster(const IpAddress& m) { master = m; }
    const IpAddress& Master() const { return master; }

    // Client: asks the master to join `server` (its public endpoint).
    // False when no master is set or a negotiation already runs.
    bool StartClient(const IpAddress& server, uint32_t cookie, uint32_t now);
    bool ClientActive() const { return client.active; }
    const std::string& ClientNonce() const { return client.nonce; }

    // A datagram from the game socket; true when it was negotiation
    // traffic (taken, whether believed or not).
    bool Receive(const uint8_t* bytes, int n, const IpAddress& from, uint32_t now);
    // Resends and time-outs.
    void Tick(uint32_t now);

    static std::string CookieText(uint32_t cookie);
    static bool IsNegotiation(const uint8_t* bytes, int n);

private:
    struct Side
    {
        bool active = false;
        bool server = false;
        std::string cookie, nonce, challenge;
        IpAddress target; // the server named (client side)
        IpAddress peer;   // from natpeer; port 0 until then
        bool acked = false;
        uint32_t started = 0, lastSend = 0;
    };
    void SendText(const IpAddress& to, const std::string& text);
    void Resend(Side& s, uint32_t now);
    void Finish(Side& s, int result, const IpAddress& peer);
    bool OnPeer(Side& s, const IpAddress& peer, uint32_t now);

    SendFn send;
    ProgressFn progress;
    DoneFn done;
    std::function<void(uint32_t)> cookieHandler;
    IpAddress master;
    Side client;
    std::map<std::string, Side> servers; // by cookie
    std::map<std::string, uint32_t> seen; // cookies the server side took
};
