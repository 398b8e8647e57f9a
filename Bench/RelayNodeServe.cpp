// A relay node serving one frame a tick to 1, 16, 64 and 256 spectators
// over loopback TCP: the frame arrives from its upstream (a delta of 100
// moving models, about 1.7 KB framed), the node reads it, its broadcast
// clock makes it due, and it is framed once and queued and sent to every
// spectator. Beside it the least a node does with a frame (received in one
// call, read against the one before, sent to each spectator) is its peer,
// and a plain send loop that puts the same framed bytes on the same kind of
// sockets is a row of its own. The upstream's bytes are written and the
// spectators' ends drained outside the timing.
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <vector>

#include "Net/IWTV/IWTVFrame.h"
#include "Net/IWTV/IWTVStream.h"
#include "Net/IWTVRelay.h"
#include "Net/Message/UdpMessage.h"
#include "Platform/Clock/PlatformClock.h"
#include "Platform/Sockets/PlatformTcp.h"
#include "Support/RelayFixtures.h"

namespace
{
using RelayFixtures::gNow;
using RelayFixtures::kClock;
using RelayFixtures::LoopbackPairs;

// The upstream's frames: 100 models moving a little each frame, each frame
// a delta against the one before (the first a full snapshot).
struct FrameSource
{
    std::unique_ptr<IWTVFrame> last;
    uint32_t number = 0;
    std::vector<uint8_t> Next()
    {
        auto f = std::make_unique<IWTVFrame>();
        f->number = number++;
        f->time = f->number * 50;
        f->mapName = String("DM_Sacred");
        for (uint32_t id = 1; id <= 100; ++id)
        {
            auto r = IWTVRecord::ForKind(4);
            r->kind = 4;
            r->identity->id = id;
            r->identity->resourceName = String("sample_chain");
            r->position = Vector(float(id) + 0.01f * float(f->number), 0, float(f->number % 7));
            f->records.push_back(std::move(r));
        }
        f->Sort();
        std::unique_ptr<UdpMessage> m = f->BuildMessage(last.get());
        last = std::move(f);
        const IWTVFramedBytes framed = FrameStreamMessage(StreamSnapshot, *m);
        return *framed;
    }
};

void SendAll(int s, const std::vector<uint8_t>& bytes)
{
    size_t at = 0;
    while (at < bytes.size())
    {
        const ssize_t w = send(s, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (w > 0)
            at += size_t(w);
    }
}

void RelayNodeServeFrame(benchmark::State& state)
{
    SetClockSource(&kClock);
    const int n = int(state.range(0));
    LoopbackPairs pairs(n);
    int up[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, up);
    {
        RelayFixtures::WorldlessRelay node(0);
        node.SetUpstream("127.0.0.1:9", "");
        node.AdoptUpstream(IWTVConnection::OverSocket(up[0], 3, false, IWTVConnection::Open, nullptr));
        for (int s : pairs.relay)
        {
            auto c = IWTVConnection::OverSocket(s, 3, true, IWTVConnection::Open, nullptr);
            c->greeted = true;
            node.AdoptClient(std::move(c));
        }
        FrameSource source;
        size_t bytes = 0;
        // The first frames (a full snapshot each spectator starts from).
        for (int i = 0; i < 4; ++i)
        {
            SendAll(up[1], source.Next());
            gNow += 50;
            node.Tick();
            pairs.Drain();
        }
        for (auto _ : state)
        {
            state.PauseTiming();
            const std::vector<uint8_t> next = source.Next();
            bytes = next.size();
            SendAll(up[1], next);
            gNow += 50;
            state.ResumeTiming();
            node.Tick();
            state.PauseTiming();
            pairs.Drain();
            state.ResumeTiming();
        }
        state.counters["framed_bytes"] = double(bytes);
        close(up[1]);
    }
    SetClockSource(nullptr);
}

void PlainSendNodeFrame(benchmark::State& state)
{
    const int n = int(state.range(0));
    LoopbackPairs pairs(n);
    FrameSource source;
    source.Next();
    const std::vector<uint8_t> framed = source.Next();
    for (auto _ : state)
    {
        for (int s : pairs.relay)
        {
            int sent = 0;
            SocketsTcpSend(s, framed.data(), int(framed.size()), sent);
        }
        state.PauseTiming();
        pairs.Drain();
        state.ResumeTiming();
    }
    state.counters["framed_bytes"] = double(framed.size());
    for (int s : pairs.relay)
        SocketsClose(s);
}
// The least a node does with a frame, without the relay around it: the
// framed bytes are received from the upstream's socket in one call, the
// frame is read against the one before (a node keeps what it serves, to
// start a late spectator from a full snapshot), the oldest of the frames
// held goes, and the framed bytes are sent to every spectator. The plain
// send above leaves out the receive and the read, which a node cannot.
void ReadAndSendNodeFrame(benchmark::State& state)
{
    const int n = int(state.range(0));
    LoopbackPairs pairs(n);
    int up[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, up);
    FrameSource source;
    std::deque<std::unique_ptr<IWTVFrame>> held;
    std::vector<uint8_t> in(1 << 16);
    size_t bytes = 0;
    const auto serve = [&] {
        const ssize_t got = recv(up[0], in.data(), in.size(), 0);
        if (got < 5)
            return;
        const uint32_t length = uint32_t(in[1]) | uint32_t(in[2]) << 8 | uint32_t(in[3]) << 16 | uint32_t(in[4]) << 24;
        auto m = std::make_unique<UdpMessage>(int(length));
        m->WriteData(reinterpret_cast<const char*>(in.data() + 5), int(length));
        m->EndWriting(true);
        auto f = std::make_unique<IWTVFrame>();
        f->ReadMessage(std::move(m), held.empty() ? nullptr : held.back().get());
        held.push_back(std::move(f));
        if (held.size() > 4)
            held.pop_front();
        for (int s : pairs.relay)
        {
            int sent = 0;
            SocketsTcpSend(s, in.data(), int(got), sent);
        }
    };
    for (int i = 0; i < 4; ++i)
    {
        SendAll(up[1], source.Next());
        serve();
        pairs.Drain();
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::vector<uint8_t> next = source.Next();
        bytes = next.size();
        SendAll(up[1], next);
        state.ResumeTiming();
        serve();
        state.PauseTiming();
        pairs.Drain();
        state.ResumeTiming();
    }
    state.counters["framed_bytes"] = double(bytes);
    close(up[0]);
    close(up[1]);
    for (int s : pairs.relay)
        SocketsClose(s);
}
} // namespace

BENCHMARK(RelayNodeServeFrame)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainSendNodeFrame)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadAndSendNodeFrame)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
// The node's peer is the least a node does with a frame; the plain send
// stays as a row of its own (the floor of the sends alone).
GH_BENCH_PEER(RelayNodeServeFrame, ReadAndSendNodeFrame);
