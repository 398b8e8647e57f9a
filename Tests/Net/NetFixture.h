/*
 * Lets a test drive a server and a client device frame by frame on a clock of its own. SetUp
 * installs the clock and the script functions before any device exists; StartServer then picks a
 * port, and Connect aims the client at it or at the shim's front port if the test passes that.
 * Frame moves datagrams, ticks both ends and advances the clock, and RunUntil repeats it until a
 * condition holds. What the devices report through the script lands in static lists that SetUp
 * empties for the next test.
 */
#pragma once

// Two network devices in one process on loopback, a clock the test moves,
// the script hooks the devices report through, and a shim that can drop,
// reorder and duplicate datagrams between them.

#include "Net/NetworkDevice2.h"
#include "Platform/Sockets/PlatformSockets.h"
#include "Script/Script.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

// The static inside an inline function is one clock for all files that include this header, and
// the reference lets Frame move it. SetUp does not reset it, so a test carries on from the time
// the previous one reached.
inline uint32_t& FakeNow()
{
    static uint32_t now = 1000000;
    return now;
}

// A free UDP port on loopback.
inline uint16_t FreeUdpPort()
{
    // Port 0 lets the system choose. The socket is closed again before the port is returned, so
    // that the caller can bind it.
    const int s = SocketsUdpOpen("127.0.0.1", 0);
    Ipv4Bytes a{};
    uint16_t port = 0;
    SocketsBoundAddress(s, a, port);
    SocketsClose(s);
    return port;
}

// Forwards datagrams between a client (which talks to the shim's front
// port) and a server, losing, reordering and repeating some of them, and
// remembering all it saw.
class LoopbackShim
{
public:
    LoopbackShim(uint16_t serverPort, double loss, double reorder, double duplicate, unsigned seed)
        : serverPort(serverPort), loss(loss), reorder(reorder), duplicate(duplicate), rng(seed)
    {
        // The front socket faces the client and the back one the server, so each end sees the
        // shim's address as that of its partner.
        front = SocketsUdpOpen("127.0.0.1", 0);
        back = SocketsUdpOpen("127.0.0.1", 0);
        Ipv4Bytes a{};
        SocketsBoundAddress(front, a, frontPort);
    }
    ~LoopbackShim()
    {
        SocketsClose(front);
        SocketsClose(back);
    }
    uint16_t FrontPort() const { return frontPort; }

    void Pump()
    {
        Move(front, back, true);
        Move(back, front, false);
        // Held datagrams leave one pump later, after newer ones.
        auto held = std::move(late);
        // The moved-from list is emptied explicitly because its content is unspecified. What went
        // out of it was put there by the two moves above, so those datagrams leave at the end of
        // this same call, behind the ones sent directly, and without passing the random rules
        // again.
        late.clear();
        for (auto& d : held)
            Send(d);
    }

    // Holds the datagrams of both directions in the order they were read, including those that are
    // then dropped.
    std::vector<std::vector<uint8_t>> seen;
    int dropped = 0, duplicated = 0, reordered = 0;
    // When set, decides per datagram (true = drop), before the random rules.
    std::function<bool(const std::vector<uint8_t>&, bool upstream)> filter;

private:
    struct Datagram
    {
        std::vector<uint8_t> bytes;
        bool upstream;
    };
    // Upstream leaves through the back socket to the server. Downstream goes to the port the
    // client last sent from, which is unknown until its first datagram has passed.
    void Send(const Datagram& d)
    {
        const Ipv4Bytes lo = {127, 0, 0, 1};
        if (d.upstream)
            SocketsSend(back, d.bytes.data(), int(d.bytes.size()), lo, serverPort);
        else
            SocketsSend(front, d.bytes.data(), int(d.bytes.size()), lo, clientPort);
    }
    // Empties one socket and decides the fate of each datagram. The first receive that is not
    // SocketOk ends the loop.
    void Move(int from, int, bool upstream)
    {
        for (;;)
        {
            uint8_t buffer[2048];
            int n = 0;
            Ipv4Bytes src{};
            uint16_t srcPort = 0;
            if (SocketsReceive(from, buffer, sizeof(buffer), n, src, srcPort) != SocketOk)
                break;
            if (upstream)
                clientPort = srcPort;
            Datagram d{std::vector<uint8_t>(buffer, buffer + n), upstream};
            seen.push_back(d.bytes);
            // Runs before any random draw, so a datagram dropped here does not use up numbers of
            // the seeded sequence.
            if (filter && filter(d.bytes, upstream))
            {
                ++dropped;
                continue;
            }
            std::uniform_real_distribution<double> u(0.0, 1.0);
            // The draw is at least 0 and below 1, so a rate of 0 drops nothing and a rate of 1
            // drops everything.
            if (u(rng) < loss)
            {
                ++dropped;
                continue;
            }
            // A repeated datagram goes on to the reorder rule. If that takes it too, both copies
            // are held and none is sent directly.
            if (u(rng) < duplicate)
            {
                ++duplicated;
                late.push_back(d);
            }
            if (u(rng) < reorder)
            {
                ++reordered;
                late.push_back(d);
                continue;
            }
            Send(d);
        }
    }

    int front = -1, back = -1;
    uint16_t frontPort = 0, serverPort, clientPort = 0;
  public:
    // Open to the test, so the rates can be changed while a connection is running.
    double loss, reorder, duplicate;

  private:
    std::mt19937 rng;
    std::vector<Datagram> late;
};

class NetTest : public ::testing::Test
{
protected:
    // Static because the script calls back into a plain function that has no fixture object to
    // write to.
    static std::vector<std::pair<int, std::string>>& Reports()
    {
        static std::vector<std::pair<int, std::string>> r;
        return r;
    }
    // Takes the error number and its text from the script. A missing text is kept as an empty
    // string, since a std::string cannot be built from null, and the 0 tells Lua that nothing is
    // returned.
    static int RecordReport(lua_State* L)
    {
        Reports().emplace_back(int(lua_tointeger(L, 1)), lua_tostring(L, 2) ? lua_tostring(L, 2) : "");
        return 0;
    }
    static std::vector<std::string>& Alerts()
    {
        static std::vector<std::string> a;
        return a;
    }
    static int RecordAlert(lua_State* L)
    {
        Alerts().push_back(lua_tostring(L, 1) ? lua_tostring(L, 1) : "");
        return 0;
    }

    void SetUp() override
    {
        Reports().clear();
        Alerts().clear();
        GNetClockMs = [] { return FakeNow(); };
        // The password hash at its least cost: a server start and a
        // handshake take microseconds.
        GPasswordHashLimits() = PasswordHashLimits{1, 8};
        // The script state must exist before functions can be registered in it, and both must be
        // there before the buffer below runs, so that an alert it raises is recorded and fails the
        // setup.
        ASSERT_TRUE(GScript.Init());
        GScript.RegisterFunction("_ALERT", RecordAlert);
        GScript.RegisterFunction("KilnMenu_MultiplayerErrorCallback", RecordReport);
        // Each error text is its key, with the key's arguments after it.
        GScript.DoBuffer("IW_VERSION = '1.4' IW_NETVERSION = 'n1'\n"
                         "TXT = { MultiplayerErrors = setmetatable({}, { __index = function(t, k)\n"
                         "  return k .. ' %s %s' end }) }\n"
                         "Cfg = {}\n"
                         "Game = { calls = {} }\n"
                         "function Game:AfterNewClientConnected(id) table.insert(self.calls, 'connected ' .. id) end\n"
                         "function Game:OnPlay(on) table.insert(self.calls, 'play') end\n"
                         "function Game:LoadLevel(name) self.loaded = name return name == 'DM_Test' end\n"
                         "function Game_InterpretVariable(n, v) table.insert(Game.calls, n .. '=' .. v) end\n",
                         "net test");
        ASSERT_TRUE(Alerts().empty()) << Alerts().front();
    }

    void TearDown() override
    {
        // The devices go before the script is released, because they report through it.
        client.reset();
        server.reset();
        GScript.Release();
    }

    // Takes a fresh port on every call, so a test can start several servers in turn, and keeps it
    // for Connect to use.
    bool StartServer(const char* password = "")
    {
        serverPort = FreeUdpPort();
        server = std::make_unique<NetworkDevice2>();
        return server->NetworkServer(String("DM_Test"), String(password), String(""), serverPort);
    }

    // Port 0 means straight to the server. The join is not complete on return; the test has to run
    // frames until the peers reach the state it needs.
    bool Connect(const char* password = "", uint16_t port = 0)
    {
        client = std::make_unique<NetworkDevice2>();
        return client->NetworkClientAndConnect("127.0.0.1", String(password), port ? port : serverPort, false);
    }

    // One frame of both ends; the clock moves by step milliseconds.
    void Frame(uint32_t step = 10)
    {
        // Hands over what the last PostTick sent before either end ticks. The second pump passes
        // on what PreTick sent, so a datagram can cross within the frame.
        if (shim)
            shim->Pump();
        if (server)
            server->PreTick(0);
        if (client)
            client->PreTick(0);
        if (shim)
            shim->Pump();
        if (server)
            server->PostTick();
        if (client)
            client->PostTick();
        // Moved last, so both ends see the same time throughout a frame.
        FakeNow() += step;
    }

    // Asks the condition before every frame and once more after the last. The defaults give 2000 *
    // 10 ms = 20 seconds of test clock, not of real time.
    bool RunUntil(const std::function<bool()>& done, int frames = 2000, uint32_t step = 10)
    {
        for (int i = 0; i < frames; ++i)
        {
            if (done())
                return true;
            Frame(step);
        }
        return done();
    }

    bool Reported(const std::string& key) const
    {
        // A find at position 0 is a prefix test: the texts set up above are the key followed by
        // its arguments, which the caller need not know.
        for (const auto& r : Reports())
            if (r.second.rfind(key, 0) == 0)
                return true;
        return false;
    }

    // A plain socket of the test that speaks raw datagrams to the server.
    struct Raw
    {
        explicit Raw(const char* interfaceAddress = "127.0.0.1") { s = SocketsUdpOpen(interfaceAddress, 0); }
        ~Raw() { SocketsClose(s); }
        void Send(const std::vector<uint8_t>& bytes, uint16_t port)
        {
            SocketsSend(s, bytes.data(), int(bytes.size()), Ipv4Bytes{127, 0, 0, 1}, port);
        }
        // Every datagram waiting now.
        std::vector<std::vector<uint8_t>> Receive()
        {
            std::vector<std::vector<uint8_t>> out;
            for (;;)
            {
                uint8_t b[2048];
                int n = 0;
                Ipv4Bytes from{};
                uint16_t p = 0;
                if (SocketsReceive(s, b, sizeof(b), n, from, p) != SocketOk)
                    return out;
                out.emplace_back(b, b + n);
            }
        }
        int s = -1;
    };

    std::unique_ptr<NetworkDevice2> server, client;
    std::unique_ptr<LoopbackShim> shim;
    uint16_t serverPort = 0;
};
