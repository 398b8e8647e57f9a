#pragma once

// What the relay's benchmarks and fuzz targets share: a clock the caller
// moves, connected loopback TCP pairs, and a relay that serves without a
// world to capture.

#include <cstdint>
#include <vector>

#include "Core/Text/String.h"
#include "Net/IWTV/IWTVFrame.h"
#include "Net/IWTVRelay.h"
#include "Platform/Clock/PlatformClock.h"
#include "Platform/Sockets/PlatformTcp.h"

namespace RelayFixtures
{
// The clock's milliseconds: the caller moves them (a sleep does too).
inline uint32_t gNow = 1000000;
inline const ClockSource kClock = {
    [](int64_t* v) {
        *v = int64_t(gNow) * 1000000;
        return true;
    },
    [] { return int64_t(1000000000); },
    [] { return gNow; },
    [](uint32_t ms) { gNow += ms; },
};

inline const Ipv4Bytes kLoopback{127, 0, 0, 1};

// n connected loopback pairs: the relay's ends and the spectators'. The
// spectators' ends are closed with the pairs; the relay's belong to whoever
// takes them.
struct LoopbackPairs
{
    std::vector<int> relay, spectator;
    explicit LoopbackPairs(int n)
    {
        const int listening = SocketsTcpOpen(kLoopback, 0);
        Ipv4Bytes b{};
        uint16_t port = 0;
        SocketsBoundAddress(listening, b, port);
        SocketsTcpListen(listening, 512);
        for (int i = 0; i < n; ++i)
        {
            const int c = SocketsTcpOpen(kLoopback, 0);
            SocketsTcpConnect(c, kLoopback, port);
            int s = -1;
            Ipv4Bytes from{};
            uint16_t fromPort = 0;
            while (SocketsTcpAccept(listening, s, from, fromPort) != SocketOk)
            {
            }
            relay.push_back(s);
            spectator.push_back(c);
        }
        SocketsClose(listening);
    }
    ~LoopbackPairs()
    {
        for (int s : spectator)
            SocketsClose(s);
    }
    LoopbackPairs(const LoopbackPairs&) = delete;
    LoopbackPairs& operator=(const LoopbackPairs&) = delete;
    // Reads what the spectators' ends hold, and drops it.
    void Drain()
    {
        static uint8_t sink[65536];
        for (int s : spectator)
        {
            int n = 0;
            while (SocketsTcpReceive(s, sink, sizeof(sink), n) == SocketOk && n > 0)
            {
            }
        }
    }
};

// A hosted game's relay with no world: its listening and directory sockets
// on any free port of 127.0.0.1, nothing captured, no map named.
class WorldlessRelay : public IWTVRelay
{
public:
    explicit WorldlessRelay(int delay) : IWTVRelay(RoleHostedGame, 20, delay)
    {
        listeningPort = 0;
        directoryPort = 0;
        interfaceAddress = String("127.0.0.1");
    }

protected:
    void CaptureInto(IWTVFrame&) override {}
    String CurrentMapName() override { return String(""); }
};
} // namespace RelayFixtures
