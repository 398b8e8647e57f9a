#pragma once

// Helpers of the relay tests: a clock the test moves, loopback TCP sockets
// driven by hand, and a raw peer that speaks the stream format itself.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "Net/IWTV/IWTVStream.h"
#include "Net/Message/UdpMessage.h"
#include "Net/Protocol/HandshakeAuth.h"
#include "Platform/Clock/PlatformClock.h"
#include "Platform/Sockets/PlatformTcp.h"

namespace relaytest
{
inline uint32_t& Now()
{
    static uint32_t now = 5000000;
    return now;
}

inline ClockSource const& Clock()
{
    static ClockSource const source = {
        [](int64_t* v) {
            *v = int64_t(Now()) * 1000000;
            return true;
        },
        [] { return int64_t(1000000000); },
        [] { return Now(); },
        [](uint32_t ms) { Now() += ms; },
    };
    return source;
}

inline const Ipv4Bytes kLoopback{127, 0, 0, 1};

// A listening socket on a free loopback port.
struct Listener
{
    int socket = -1;
    uint16_t port = 0;
    Listener()
    {
        socket = SocketsTcpOpen(kLoopback, 0);
        Ipv4Bytes b{};
        SocketsBoundAddress(socket, b, port);
        SocketsTcpListen(socket, 10);
    }
    ~Listener() { SocketsClose(socket); }
    // The next accepted socket, waiting for it (bounded).
    int Accept(IpAddress* from = nullptr)
    {
        for (int i = 0; i < 20000; ++i)
        {
            int s = -1;
            Ipv4Bytes b{};
            uint16_t p = 0;
            if (SocketsTcpAccept(socket, s, b, p) == SocketOk)
            {
                if (from)
                {
                    std::memcpy(from->bytes, b.data(), 4);
                    from->port = p;
                }
                return s;
            }
            ClockSleep(0);
        }
        return -1;
    }
};

inline IpAddress Loopback(uint16_t port)
{
    IpAddress a;
    a.bytes[0] = 127;
    a.bytes[3] = 1;
    a.port = port;
    return a;
}

// A raw client socket connected to a port (blocking until connected).
struct RawPeer
{
    int socket = -1;
    std::vector<uint8_t> in;

    explicit RawPeer(int connected) : socket(connected) {}
    // smallWindow: a receive buffer of a few KiB, set before connecting, so
    // that a sender that is not read fills up and stays full.
    explicit RawPeer(uint16_t port, bool smallWindow = false)
    {
        socket = SocketsTcpOpen(kLoopback, 0);
        if (smallWindow)
        {
            const int size = 4096;
            setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        }
        SocketsTcpConnect(socket, kLoopback, port);
        for (int i = 0; i < 20000; ++i)
        {
            bool r, w, f;
            SocketsPoll(socket, r, w, f);
            if (w || f)
                break;
        }
    }
    ~RawPeer() { SocketsClose(socket); }

    void Send(const std::vector<uint8_t>& bytes)
    {
        size_t at = 0;
        while (at < bytes.size())
        {
            int sent = 0;
            if (SocketsTcpSend(socket, bytes.data() + at, int(bytes.size() - at), sent) == SocketOk)
                at += size_t(sent);
        }
    }
    static std::vector<uint8_t> Frame(uint8_t kind, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> f{kind, uint8_t(payload.size()), uint8_t(payload.size() >> 8),
                               uint8_t(payload.size() >> 16), uint8_t(payload.size() >> 24)};
        f.insert(f.end(), payload.begin(), payload.end());
        return f;
    }
    // Reads what has arrived; false once the peer closed.
    bool Pump()
    {
        uint8_t b[4096];
        for (;;)
        {
            int n = 0;
            const SocketResult r = SocketsTcpReceive(socket, b, sizeof(b), n);
            if (r == SocketWouldBlock)
                return true;
            if (r != SocketOk || n == 0)
                return false;
            in.insert(in.end(), b, b + n);
        }
    }
    // The next whole message (kind, payload), popped from what arrived.
    bool Next(uint8_t& kind, std::vector<uint8_t>& payload)
    {
        if (in.size() < 5)
            return false;
        const uint32_t n = uint32_t(in[1]) | uint32_t(in[2]) << 8 | uint32_t(in[3]) << 16 | uint32_t(in[4]) << 24;
        if (in.size() < 5 + size_t(n))
            return false;
        kind = in[0];
        payload.assign(in.begin() + 5, in.begin() + 5 + n);
        in.erase(in.begin(), in.begin() + 5 + n);
        return true;
    }
};

// Ticks until the condition holds, for at least the given passes and at
// most 10 s of real time once they are done (the test clock stands still).
template <class Tick, class Done>
bool Until(Tick tick, Done done, int passes = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < passes || std::chrono::steady_clock::now() < end; ++i)
    {
        if (done())
            return true;
        if (i >= passes && std::chrono::steady_clock::now() >= end)
            break;
        tick();
    }
    return done();
}

// The payload of a challenge as the accepted side sends it, read.
inline bool ReadChallenge(const std::vector<uint8_t>& p, ChallengeOffer& offer)
{
    UdpMessage m(const_cast<char*>(reinterpret_cast<const char*>(p.data())), int(p.size()));
    m.SetSize(int(p.size()));
    if (m.ReadByte() != ControlChallenge)
        return false;
    offer.challenge = m.ReadString();
    m.ReadData(reinterpret_cast<char*>(offer.serverKey), 32);
    m.ReadData(reinterpret_cast<char*>(offer.salt), 16);
    offer.limits.ops = m.ReadULong();
    offer.limits.memKiB = m.ReadULong();
    return !m.Failed();
}

inline std::vector<uint8_t> AuthRequest(const String& response, uint8_t mode, uint8_t startFrame)
{
    std::vector<uint8_t> p{ControlAuthRequest};
    p.insert(p.end(), response.AsChar(), response.AsChar() + response.Len());
    p.push_back(0);
    p.push_back(mode);
    p.push_back(startFrame); // a varint below 128 is one byte
    return p;
}

class RelayTestBase : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetClockSource(&Clock());
        GPasswordHashLimits() = PasswordHashLimits{1, 8};
    }
    void TearDown() override
    {
        SetClockSource(nullptr);
        GPasswordHashLimits() = DefaultPasswordHashLimits();
    }
};
} // namespace relaytest
