#include "Net/NetworkDevice2.h"

#include "System/VyxSystem.h"
#include "Platform/Sockets/PlatformSockets.h"

NetworkDevice2::~NetworkDevice2() { NetworkClose(); }

void NetworkDevice2::NetworkClose()
{
    SocketsClose(Socket);
    Socket = -1;
    Mode = ModeIdle;
}

bool NetworkDevice2::NetworkServer(String map, String, String interfaceAddress, uint16_t port)
{
    NetworkClose();
    Socket = SocketsUdpOpen(interfaceAddress.AsChar(), port);
    if (Socket < 0)
        return false;
    Mode = ModeServer;
    CurrentMap = map;
    if (GEngine)
        GEngine->SetServerFrameLimit();
    return true;
}

// The game protocol is not in place yet: no server can be joined.
bool NetworkDevice2::NetworkClientAndConnect(char const*, String, uint16_t, bool)
{
    if (GEngine)
        GEngine->browseMode = 2;
    return false;
}

void NetworkDevice2::LoadNewMap(String map) { CurrentMap = map; }

void NetworkDevice2::PreTick(float) {}

void NetworkDevice2::PostTick() {}
