// A server and a client network device for the network fuzz targets: each
// has a peer, no socket (sends fail quietly), and the script hooks the
// devices call.
#pragma once

#include "Net/NetworkDevice2.h"
#include "Script/Script.h"

#include <memory>

#include <sodium.h>

#include <cstring>

namespace fuzz
{
inline int QuietReport(lua_State*) { return 0; }

// The server's password (empty), its verifier and the offer it makes to the
// client's address are fixed, so that a Connect written by the engine's own
// client (the seed writer) passes the password check. The password hash
// runs at its least cost, and a client computes no more than that.
struct FixedOffer
{
    PasswordVerifier verifier;
    ExchangeKeyPair exchange;
    ChallengeOffer offer;

    FixedOffer()
    {
        GPasswordHashLimits() = PasswordHashLimits{1, 8};
        GPasswordHashCeiling() = GPasswordHashLimits();
        uint8_t salt[kPasswordSaltSize];
        for (int i = 0; i < kPasswordSaltSize; ++i)
            salt[i] = uint8_t(0x51 + i);
        MakePasswordVerifier("", GPasswordHashLimits(), salt, verifier);
        uint8_t seed[crypto_kx_SEEDBYTES];
        for (int i = 0; i < int(sizeof(seed)); ++i)
            seed[i] = uint8_t(0x20 + i);
        crypto_kx_seed_keypair(exchange.publicKey, exchange.secretKey, seed);
        offer.challenge = String("ABCDEFGHIJ");
        std::memcpy(offer.serverKey, exchange.publicKey, sizeof(offer.serverKey));
        std::memcpy(offer.salt, verifier.salt, sizeof(offer.salt));
        offer.limits = verifier.limits;
    }
};

inline const FixedOffer& Offer()
{
    static const FixedOffer o;
    return o;
}

struct NetWorld
{
    NetworkDevice2 server, client;
    IpAddress serverAddress, clientAddress;

    NetWorld()
    {
        GNetClockMs = [] { static uint32_t t = 100000; return t += 7; };
        GScript.Init();
        GScript.RegisterFunction("KilnMenu_MultiplayerErrorCallback", QuietReport);
        GScript.RegisterFunction("_ALERT", QuietReport);
        GScript.DoBuffer("IW_VERSION = '1.4' IW_NETVERSION = 'n1' Game = {}\n"
                         "function Game:LoadLevel(name) return name == 'DM_Test' end\n"
                         "function Game_InterpretVariable(n, v) end\n",
                         "fuzz");
        ResolveAddress("127.0.0.1:3455", &serverAddress);
        ResolveAddress("127.0.0.2:5000", &clientAddress);
        server.state = DeviceServer;
        server.serverVerifier = Offer().verifier;
        client.state = DeviceClient;
        client.serverAddress = serverAddress;
    }

    // Fresh peers (and handshake records) for one input.
    void Reset()
    {
        server.peers.clear();
        server.pendingConnections.clear();
        client.peers.clear();
        client.state = DeviceClient;
        auto sp = std::make_unique<NetworkPeer2>(&server, clientAddress, SessionKey{});
        sp->clientId = 0;
        sp->state = EStateConnected;
        server.peers.push_back(std::move(sp));
        auto cp = std::make_unique<NetworkPeer2>(&client, serverAddress, SessionKey{});
        cp->clientId = 0;
        cp->state = EStateConnecting;
        client.peers.push_back(std::move(cp));
        PendingConnection p;
        p.state = 3;
        p.address = clientAddress;
        p.challenge = Offer().offer.challenge;
        p.exchange = Offer().exchange;
        server.pendingConnections.push_back(p);
    }
};

inline NetWorld& Net()
{
    static NetWorld w;
    return w;
}
} // namespace fuzz
