// A server and a client network device for the network fuzz targets: each
// has a peer, no socket (sends fail quietly), and the script hooks the
// devices call.
#pragma once

#include "Net/NetworkDevice2.h"
#include "Script/Script.h"

#include <memory>

namespace fuzz
{
inline int QuietReport(lua_State*) { return 0; }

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
        p.challenge = String("ABCDEFGHIJ");
        server.pendingConnections.push_back(p);
    }
};

inline NetWorld& Net()
{
    static NetWorld w;
    return w;
}
} // namespace fuzz
