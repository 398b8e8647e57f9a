#pragma once

#include <cstdint>

#include "Core/Text/String.h"

class Entity;

// The engine's network device (present only in the server and client
// states): the UDP game socket and the peers behind it.
class NetworkDevice2
{
public:
    // The device's own mode values (not engine state numbers).
    enum : int32_t
    {
        ModeIdle = 0,
        ModeClient = 4,
        ModeServer = 5,
    };

    NetworkDevice2() = default;
    // Closes the socket.
    virtual ~NetworkDevice2();

    NetworkDevice2(const NetworkDevice2&) = delete;
    NetworkDevice2& operator=(const NetworkDevice2&) = delete;

    // Starts serving on the port (on the interface address, every interface
    // when empty); false when the server cannot start, for example when the
    // port is in use. Sets the engine's minimum frame time: in the dedicated
    // server state 1 / Cfg.ServerFPS (45 when nil, kept within 30 to 120),
    // in other states 0.
    virtual bool NetworkServer(String map, String password, String interfaceAddress, uint16_t port);
    // Starts the client and connects; false on failure. Sets the engine's
    // browse mode to 2.
    virtual bool NetworkClientAndConnect(char const* host, String password, uint16_t port, bool flag);
    // Loads a map on the running server.
    virtual void LoadNewMap(String map);

    // Receives and dispatches the pending datagrams, handles time-outs.
    virtual void PreTick(float accumulatedTime);
    // Sends.
    virtual void PostTick();
    // True when the engine should go back to the local game.
    virtual bool SwitchToDefaultOnTick() { return SwitchToDefault; }
    void SetSwitchToDefaultOnTick(bool on) { SwitchToDefault = on; }
    // The local player's entity, null when there is none.
    virtual Entity* GetLocalPlayer() { return nullptr; }

    bool IsServer() const { return Mode == ModeServer; }
    bool IsClient() const { return Mode == ModeClient; }
    void NetworkClose();

    int32_t Mode = ModeIdle;
    bool PublicListing = false; // announce a started server on the public list
    bool SwitchToDefault = false;
    String CurrentMap;

protected:
    int Socket = -1;
};
