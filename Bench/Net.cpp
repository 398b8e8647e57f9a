// The network code's costs.
// - The compact encodings of an entity's state (position, turn, velocity)
//   written for many entities, beside a plain bit writer putting down the
//   same fields already quantised, and beside a plain writer quantising
//   them as well (the fair peer); read, beside a plain bit reader taking the same fields
//   and making the same values (the floor), and a plain memcpy of the same
//   encoded bytes.
// - The server's network cost per 45 Hz frame with 16 clients connected over
//   loopback (PreTick and PostTick), beside raw sockets moving the same
//   datagrams both ways (the clients' to the server taken in the timed
//   frame, as the tick takes them), and beside raw sockets sending only the
//   server's; the counter BytesPerClientSecond gives the server's traffic to
//   each client per second at the default settings, DatagramsInPerFrame and
//   DatagramsOutPerFrame what its socket took and sent a frame.
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Net/NetworkDevice2.h"
#include "Script/Script.h"
#include "Platform/Sockets/PlatformSockets.h"

namespace
{
constexpr int kEntities = 64; // one datagram's worth of moving entities

struct EntityState
{
    Vector position;
    Quaternion turn;
    Vector velocity;
};

std::vector<EntityState> States()
{
    std::vector<EntityState> s(kEntities);
    for (int i = 0; i < kEntities; ++i)
    {
        const float a = 0.1f * float(i);
        s[size_t(i)] = {Vector(10.0f * i, 2.5f, -3.0f * i), Quaternion(std::cos(a), 0, std::sin(a), 0),
                        Vector(1.5f, 0.0f, -0.25f * i)};
    }
    return s;
}

// The states' compact encodings, one entity after another.
void Encode(std::vector<EntityState>& states, UdpMessage& m)
{
    for (EntityState& e : states)
    {
        m.WritePositionOptimized(e.position);
        m.WriteQuaternionOptimized2(e.turn);
        m.WriteLinearVelocityOptimized(e.velocity);
    }
}

void EncodeCompact(benchmark::State& state)
{
    auto states = States();
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    for (auto _ : state)
    {
        m.SeekToBegin();
        for (auto& e : states)
        {
            m.WritePositionOptimized(e.position);
            m.WriteQuaternionOptimized2(e.turn);
            m.WriteLinearVelocityOptimized(e.velocity);
        }
        benchmark::DoNotOptimize(m.GetBuffer());
    }
    state.SetBytesProcessed(state.iterations() * m.GetPos());
}

void DecodeCompact(benchmark::State& state)
{
    auto states = States();
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    Encode(states, m);
    m.EndWriting(true);
    for (auto _ : state)
    {
        m.SeekToBegin();
        for (auto& e : states)
        {
            e.position = m.ReadPositionOptimized();
            e.turn = m.ReadQuaternionOptimized2();
            e.velocity = m.ReadLinearVelocityOptimized();
        }
        benchmark::DoNotOptimize(states.data());
    }
    state.SetBytesProcessed(state.iterations() * m.GetSize());
}

// The floor: the same encoded bytes copied in and out.
void CopyEncodedBytes(benchmark::State& state)
{
    auto states = States();
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    Encode(states, m);
    const int n = m.GetPos();
    std::vector<char> out(static_cast<size_t>(n), 0);
    for (auto _ : state)
    {
        std::memcpy(out.data(), m.GetBuffer(), size_t(n));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * n);
}

// The peer of the encodings: a plain bit writer putting down the same
// fields, low bits first (the values the encodings quantise to, taken from
// their bytes once): position x 21 bits and its sign, y 19 and its sign,
// z 21 and its sign; the turn's byte; velocity 11, 10 and 11 bits. Its
// output is the engine's, byte for byte; the engine's time also holds the
// quantising.
struct BitWriter
{
    uint8_t* out;
    uint64_t bits = 0;
    int count = 0;
    void Put(uint32_t value, int width)
    {
        bits |= uint64_t(value & ((1u << width) - 1u)) << count;
        count += width;
        while (count >= 8)
        {
            *out++ = uint8_t(bits);
            bits >>= 8;
            count -= 8;
        }
    }
};

constexpr int kFieldWidths[] = {21, 1, 19, 1, 21, 1, 8, 11, 10, 11};
constexpr int kFields = int(sizeof kFieldWidths / sizeof kFieldWidths[0]);

void PlainBitWriter(benchmark::State& state)
{
    auto states = States();
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    Encode(states, m);
    const int n = m.GetPos();
    const uint8_t* encoded = reinterpret_cast<const uint8_t*>(m.GetBuffer());
    if (n != kEntities * 13)
    {
        state.SkipWithError("the encodings are not 13 bytes an entity here");
        return;
    }
    // The fields, read back bit by bit from the engine's bytes.
    std::vector<uint32_t> fields;
    int at = 0;
    for (int e = 0; e < kEntities; ++e)
        for (int width : kFieldWidths)
        {
            uint32_t v = 0;
            for (int b = 0; b < width; ++b, ++at)
                v |= uint32_t((encoded[at / 8] >> (at % 8)) & 1) << b;
            fields.push_back(v);
        }
    std::vector<uint8_t> out(static_cast<size_t>(n), 0);
    for (auto _ : state)
    {
        BitWriter w{out.data()};
        const uint32_t* f = fields.data();
        for (int e = 0; e < kEntities; ++e)
            for (int i = 0; i < kFields; ++i)
                w.Put(*f++, kFieldWidths[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (std::memcmp(out.data(), encoded, size_t(n)) != 0)
        state.SkipWithError("the plain bit writer did not write the engine's bytes");
    state.SetBytesProcessed(state.iterations() * n);
}

// The encoder's fair peer. PlainBitWriter puts down fields that were
// quantised before the timing starts, so it leaves out the work every
// writer of these encodings must do: the turn's angle is an arc cosine of
// w (about a fifth of the engine's time here), the velocity's codes a
// division and an exponent each, the position's magnitudes a scaling. This
// peer does that work in plain code, inlined into one loop (magnitudes in
// steps of 0.005 with their signs, the turn as 2 acos(w) signed by y and
// folded into 0..2 pi, the velocity's small floating-point codes), and puts
// the same fields down with the same bit writer. Its output is the
// engine's, byte for byte.
uint32_t PlainMagnitude(float c, uint32_t limit)
{
    const double m = std::fabs(double(c)) * 200.0;
    return m >= double(limit) ? limit : uint32_t(m);
}

uint32_t PlainSmallFloatCode(float v, int mantissaBits)
{
    const double r = std::fabs(double(v)) / double(0.0001f);
    const uint64_t B = uint64_t(1) << mantissaBits;
    if (!(r < double((uint64_t(1 << 16) - 1) * B)))
        return uint32_t(((uint64_t(1) << (mantissaBits + 5)) - 2) | (v < 0 ? 1 : 0));
    const uint64_t n = uint64_t(r);
    const uint32_t e = uint32_t(std::bit_width((n >> mantissaBits) + 1)) - 1;
    const uint64_t m = (n - ((uint64_t(1) << e) - 1) * B) >> e;
    return uint32_t(m << 5 | uint64_t(e) << 1 | (v < 0 ? 1u : 0u));
}

uint32_t PlainTurnByte(const Quaternion& q)
{
    const float w = q.w > 1.0f ? 1.0f : (q.w < -1.0f ? -1.0f : q.w);
    float angle = 2.0f * std::acos(w);
    if (q.y < 0 && std::fabs(w) <= 0.9999f)
        angle = -angle;
    if (angle > 3.1415927f)
        angle -= 6.2831855f * std::floor(angle * 0.15915494f);
    if (angle < 0)
        angle += 6.2831855f;
    const int b = int(std::floor(angle * 20.212677f));
    return uint32_t(b < 0 ? 0 : (b > 127 ? 127 : b));
}

void PlainQuantisingWriter(benchmark::State& state)
{
    auto states = States();
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    Encode(states, m);
    const int n = m.GetPos();
    if (n != kEntities * 13)
    {
        state.SkipWithError("the encodings are not 13 bytes an entity here");
        return;
    }
    std::vector<uint8_t> out(static_cast<size_t>(n) + 8, 0);
    for (auto _ : state)
    {
        BitWriter w{out.data()};
        for (const EntityState& e : states)
        {
            const Vector& p = e.position;
            w.Put(PlainMagnitude(p.x, 0x1FFFFF), 21);
            w.Put(p.x < 0, 1);
            w.Put(PlainMagnitude(p.y, 0x7FFFF), 19);
            w.Put(p.y < 0, 1);
            w.Put(PlainMagnitude(p.z, 0x1FFFFF), 21);
            w.Put(p.z < 0, 1);
            w.Put(PlainTurnByte(e.turn), 8);
            w.Put(PlainSmallFloatCode(e.velocity.x, 6), 11);
            w.Put(PlainSmallFloatCode(e.velocity.y, 5), 10);
            w.Put(PlainSmallFloatCode(e.velocity.z, 6), 11);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    if (std::memcmp(out.data(), m.GetBuffer(), size_t(n)) != 0)
        state.SkipWithError("the quantising writer did not write the engine's bytes");
    state.SetBytesProcessed(state.iterations() * n);
}

// The decoder's floor: a plain bit reader taking the same fields from the
// engine's bytes, low bits first, and turning them into the same values
// (steps of 0.005 and the signs for the position, tables of the 128 turns
// about y and of the velocity's small floating-point codes). Its values are
// the engine decoder's, bit for bit.
struct BitReader
{
    const uint8_t* in;
    uint64_t bits = 0;
    int count = 0;
    uint32_t Get(int width)
    {
        while (count < width)
        {
            bits |= uint64_t(*in++) << count;
            count += 8;
        }
        const uint32_t v = uint32_t(bits & ((uint64_t(1) << width) - 1));
        bits >>= width;
        count -= width;
        return v;
    }
};

float SmallFloat(uint32_t code, int mantissaBits)
{
    const uint32_t e = (code >> 1) & 15;
    const uint64_t b = uint64_t(1) << mantissaBits;
    const uint64_t m = (code >> 5) & (b - 1);
    const float v = 0.0001f * float((m << e) + ((uint64_t(1) << e) - 1) * b);
    return code & 1 ? -v : v;
}

void PlainBitReader(benchmark::State& state)
{
    auto states = States();
    UdpMessage m(MAX_UDP_PACKET_SIZE);
    Encode(states, m);
    const int n = m.GetPos();
    if (n != kEntities * 13)
    {
        state.SkipWithError("the encodings are not 13 bytes an entity here");
        return;
    }
    std::vector<uint8_t> encoded(size_t(n) + 8, 0);
    std::memcpy(encoded.data(), m.GetBuffer(), size_t(n));
    Quaternion turns[128];
    for (int b = 0; b < 128; ++b)
    {
        const float half = float(b) * 0.049473901f / 2.0f;
        turns[b] = Quaternion(std::cos(half), 0.0f, std::sin(half), 0.0f);
    }
    float wide[2048], narrow[1024];
    for (uint32_t c = 0; c < 2048; ++c)
        wide[c] = SmallFloat(c, 6);
    for (uint32_t c = 0; c < 1024; ++c)
        narrow[c] = SmallFloat(c, 5);
    std::vector<EntityState> out(states.size());
    auto sign = [](float v, uint32_t negative) { return negative ? -v : v; };
    for (auto _ : state)
    {
        BitReader r{encoded.data()};
        for (EntityState& e : out)
        {
            const uint32_t x = r.Get(21), sx = r.Get(1), y = r.Get(19), sy = r.Get(1), z = r.Get(21),
                           sz = r.Get(1);
            e.position = Vector(sign(float(x) * 0.005f, sx), sign(float(y) * 0.005f, sy),
                                sign(float(z) * 0.005f, sz));
            e.turn = turns[r.Get(8) & 0x7F];
            const uint32_t vx = r.Get(11), vy = r.Get(10), vz = r.Get(11);
            e.velocity = Vector(wide[vx], narrow[vy], wide[vz]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    m.EndWriting(true);
    m.SeekToBegin();
    for (const EntityState& e : out)
    {
        const Vector p = m.ReadPositionOptimized();
        const Quaternion q = m.ReadQuaternionOptimized2();
        const Vector v = m.ReadLinearVelocityOptimized();
        if (std::memcmp(&p, &e.position, sizeof p) || std::memcmp(&q, &e.turn, sizeof q) ||
            std::memcmp(&v, &e.velocity, sizeof v))
        {
            state.SkipWithError("the plain bit reader's values are not the engine decoder's");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * n);
}

uint32_t gNow = 1000000;
uint32_t Now() { return gNow; }

struct Match
{
    std::unique_ptr<NetworkDevice2> server;
    std::vector<std::unique_ptr<NetworkDevice2>> clients;

    explicit Match(int n)
    {
        GNetClockMs = Now;
        // The clients load the server's map (a client that cannot is
        // dropped), so the tick serves sixteen joined clients.
        if (!GScript.Initialized())
        {
            GScript.Init();
            GScript.DoString("Cfg = {} Game = {} function Game:LoadLevel(name) return true end");
        }
        const int probe = SocketsUdpOpen("127.0.0.1", 0);
        Ipv4Bytes a{};
        uint16_t port = 0;
        SocketsBoundAddress(probe, a, port);
        SocketsClose(probe);
        server = std::make_unique<NetworkDevice2>();
        server->reportInfo.maxPlayers = n;
        server->NetworkServer(String("DM_Bench"), String(""), String(""), port);
        for (int i = 0; i < n; ++i)
        {
            clients.push_back(std::make_unique<NetworkDevice2>());
            clients.back()->NetworkClientAndConnect("127.0.0.1", String(""), port, false);
        }
        // One host may run only a few handshakes at once: the rest retry.
        for (int f = 0; f < 2000 && int(server->peers.size()) < n; ++f)
            Frame();
    }
    void Clients()
    {
        for (auto& c : clients)
            c->PreTick(0);
        for (auto& c : clients)
            c->PostTick();
    }
    void Frame()
    {
        Clients();
        server->PreTick(0);
        server->PostTick();
        gNow += 22;
    }
};

// The server's tick: a function of its own, so that a profiler can be told
// to count it alone.
[[gnu::noinline]] void ServerTick(NetworkDevice2& server)
{
    server.PreTick(0);
    server.PostTick();
}

void ServerTick16Clients(benchmark::State& state)
{
    Match match(16);
    if (match.server->peers.size() != 16)
    {
        state.SkipWithError("the clients did not all connect");
        return;
    }
    const NetworkDevice2& server = *match.server;
    const uint32_t before = server.peers.front()->totals.bytesSent;
    // The datagrams the server took from and sent to its clients so far.
    auto datagrams = [&server](uint32_t StatsInterval::*count) {
        double n = 0;
        for (const auto& p : server.peers)
            n += double(p->totals.*count);
        return n;
    };
    const double received = datagrams(&StatsInterval::packetsReceived);
    const double sent = datagrams(&StatsInterval::packetsSent);
    const uint32_t start = gNow;
    for (auto _ : state)
    {
        state.PauseTiming();
        match.Clients();
        gNow += 22;
        state.ResumeTiming();
        ServerTick(*match.server);
    }
    const double seconds = double(gNow - start) / 1000.0;
    state.counters["BytesPerClientSecond"] =
        seconds > 0 ? double(server.peers.front()->totals.bytesSent - before) / seconds : 0.0;
    // The datagrams it took and sent a frame.
    const double frames = double(state.iterations());
    state.counters["DatagramsInPerFrame"] = (datagrams(&StatsInterval::packetsReceived) - received) / frames;
    state.counters["DatagramsOutPerFrame"] = (datagrams(&StatsInterval::packetsSent) - sent) / frames;
}

// A server socket and 16 client sockets on loopback, as the raw peers use
// them: Poll takes what waits at the server, SendAll sends a datagram to
// every client, Drain empties the clients' sockets.
struct RawLoopback16
{
    int server = SocketsUdpOpen("127.0.0.1", 0);
    std::vector<int> clients;
    std::vector<uint16_t> ports;

    uint16_t serverPort = 0;

    RawLoopback16()
    {
        Ipv4Bytes bound{};
        SocketsBoundAddress(server, bound, serverPort);
        for (int i = 0; i < 16; ++i)
        {
            clients.push_back(SocketsUdpOpen("127.0.0.1", 0));
            Ipv4Bytes a{};
            uint16_t p = 0;
            SocketsBoundAddress(clients.back(), a, p);
            ports.push_back(p);
        }
    }
    ~RawLoopback16()
    {
        for (int c : clients)
            SocketsClose(c);
        SocketsClose(server);
    }
    RawLoopback16(RawLoopback16 const&) = delete;
    RawLoopback16& operator=(RawLoopback16 const&) = delete;

    // Takes every datagram waiting at the socket; returns how many.
    static int Empty(int socket)
    {
        uint8_t buffer[1400];
        int n = 0, taken = 0;
        Ipv4Bytes from{};
        uint16_t fromPort = 0;
        while (SocketsReceive(socket, buffer, sizeof(buffer), n, from, fromPort) == SocketOk)
            ++taken;
        return taken;
    }
    int Poll() const { return Empty(server); }
    // A datagram from every client to the server.
    void SendToServer(uint8_t const* packet, int size) const
    {
        const Ipv4Bytes lo = {127, 0, 0, 1};
        for (int c : clients)
            SocketsSend(c, packet, size, lo, serverPort);
    }
    void SendAll(uint8_t const* packet, int size) const
    {
        const Ipv4Bytes lo = {127, 0, 0, 1};
        for (uint16_t port : ports)
            SocketsSend(server, packet, size, lo, port);
    }
    void Drain() const
    {
        for (int c : clients)
            Empty(c);
    }
};

// The peer: raw sockets doing what the server's tick does on the wire at
// this load: a poll for the waiting datagrams every frame, and a 16-byte
// datagram to each of 16 addresses every 14th frame (a keep-alive every
// 300 ms at 45 frames a second).
void RawSockets16(benchmark::State& state)
{
    const RawLoopback16 net;
    uint8_t packet[16] = {};
    int frame = 0;
    for (auto _ : state)
    {
        net.Poll();
        if (++frame % 14 == 0)
            net.SendAll(packet, sizeof(packet));
        state.PauseTiming();
        net.Drain();
        state.ResumeTiming();
    }
}

// The raw peers' frame: the poll, then the datagrams owed to every client
// (a function of its own, as the server's tick is); returns the datagrams
// the poll took.
[[gnu::noinline]] int RawServerTraffic(const RawLoopback16& net, const std::vector<uint8_t>& packet,
                                       double packetsPerFrame, double& owed)
{
    const int taken = net.Poll();
    for (owed += packetsPerFrame; owed >= 1.0; owed -= 1.0)
        net.SendAll(packet.data(), int(packet.size()));
    return taken;
}

// The engine's traffic at this load, a client and a frame on average: the
// datagrams and bytes the server sent each client and took from each
// (measured on a match of its own, untimed). False when the clients did not
// all connect.
struct ServerTraffic
{
    double packetsOut = 0, bytesOut = 0, packetsIn = 0, bytesIn = 0;
    bool Measure()
    {
        Match match(16);
        if (match.server->peers.size() != 16)
            return false;
        auto sum = [&match](uint32_t StatsInterval::*count) {
            double n = 0;
            for (auto& p : match.server->peers)
                n += double(p->totals.*count);
            return n;
        };
        packetsOut = -sum(&StatsInterval::packetsSent), bytesOut = -sum(&StatsInterval::bytesSent);
        packetsIn = -sum(&StatsInterval::packetsReceived), bytesIn = -sum(&StatsInterval::bytesReceived);
        constexpr int kFrames = 450;
        for (int f = 0; f < kFrames; ++f)
            match.Frame();
        constexpr double kClientFrames = 16.0 * kFrames;
        packetsOut = (packetsOut + sum(&StatsInterval::packetsSent)) / kClientFrames;
        bytesOut = (bytesOut + sum(&StatsInterval::bytesSent)) / kClientFrames;
        packetsIn = (packetsIn + sum(&StatsInterval::packetsReceived)) / kClientFrames;
        bytesIn = (bytesIn + sum(&StatsInterval::bytesReceived)) / kClientFrames;
        return true;
    }
    // A datagram of the average size of that many datagrams and bytes.
    static std::vector<uint8_t> Datagram(double packets, double bytes)
    {
        const int size = packets > 0 ? int(std::lround(bytes / packets)) : 0;
        return std::vector<uint8_t>(size_t(std::clamp(size, 1, 1400)));
    }
};

// A peer of the tick with joined clients: raw sockets sending, each frame,
// as many datagrams and bytes to each of 16 addresses as the engine's server
// sent its clients a frame on average, with the poll for waiting datagrams
// (none wait: this peer's clients send nothing). RawSockets16 keeps the
// keep-alive load alone.
void RawSocketsServerTraffic16(benchmark::State& state)
{
    ServerTraffic traffic;
    if (!traffic.Measure())
    {
        state.SkipWithError("the clients did not all connect");
        return;
    }
    const RawLoopback16 net;
    const std::vector<uint8_t> packet = ServerTraffic::Datagram(traffic.packetsOut, traffic.bytesOut);
    double owed = 0;
    for (auto _ : state)
    {
        RawServerTraffic(net, packet, traffic.packetsOut, owed);
        state.PauseTiming();
        net.Drain();
        state.ResumeTiming();
    }
    state.counters["PacketsPerClientFrame"] = traffic.packetsOut;
    state.counters["BytesPerPacket"] = double(packet.size());
}

// The fair peer of the tick with joined clients. The server's tick also
// takes what its clients sent: a datagram from every client every frame
// (its action frame; the tick's counter DatagramsInPerFrame), one system
// call each, which RawSocketsServerTraffic16 never makes (its poll finds
// nothing waiting). Here the clients send, untimed before each frame, as
// many datagrams and bytes as the engine's clients sent its server a frame
// on average; the timed frame takes every waiting datagram from the
// server's socket and sends the server's traffic as RawSocketsServerTraffic16
// does.
void RawSocketsServerTraffic16BothWays(benchmark::State& state)
{
    ServerTraffic traffic;
    if (!traffic.Measure())
    {
        state.SkipWithError("the clients did not all connect");
        return;
    }
    const RawLoopback16 net;
    const std::vector<uint8_t> out = ServerTraffic::Datagram(traffic.packetsOut, traffic.bytesOut);
    const std::vector<uint8_t> in = ServerTraffic::Datagram(traffic.packetsIn, traffic.bytesIn);
    double owedOut = 0, owedIn = 0;
    int64_t taken = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        for (owedIn += traffic.packetsIn; owedIn >= 1.0; owedIn -= 1.0)
            net.SendToServer(in.data(), int(in.size()));
        state.ResumeTiming();
        taken += RawServerTraffic(net, out, traffic.packetsOut, owedOut);
        state.PauseTiming();
        net.Drain();
        state.ResumeTiming();
    }
    state.counters["PacketsInPerClientFrame"] = traffic.packetsIn;
    state.counters["BytesPerPacketIn"] = double(in.size());
    state.counters["PacketsPerClientFrame"] = traffic.packetsOut;
    state.counters["BytesPerPacket"] = double(out.size());
    state.counters["DatagramsInPerFrame"] = double(taken) / double(state.iterations());
}
} // namespace

BENCHMARK(EncodeCompact);
BENCHMARK(DecodeCompact);
BENCHMARK(CopyEncodedBytes);
BENCHMARK(PlainBitWriter);
BENCHMARK(PlainQuantisingWriter);
BENCHMARK(PlainBitReader);
BENCHMARK(ServerTick16Clients)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawSockets16)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawSocketsServerTraffic16)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawSocketsServerTraffic16BothWays)->Unit(benchmark::kMicrosecond);

// Each engine benchmark beside its peer (same arguments).
// The writer's peer quantises as well (see PlainQuantisingWriter);
// PlainBitWriter, which puts down fields quantised beforehand, stays as a
// row of its own.
GH_BENCH_PEER(EncodeCompact, PlainQuantisingWriter);
// A decoder's floor is a reader of the same fields, not a copy of its
// input; CopyEncodedBytes stays as the bytes' own cost.
GH_BENCH_PEER(DecodeCompact, PlainBitReader);
// The tick takes its clients' datagrams as well as sending its own: its peer
// does both (RawSocketsServerTraffic16BothWays); RawSocketsServerTraffic16,
// which only sends, stays as a row of its own.
GH_BENCH_PEER(ServerTick16Clients, RawSocketsServerTraffic16BothWays);
