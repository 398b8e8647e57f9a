// A relay node serving one frame a tick to 1, 16, 64 and 256 spectators
// over loopback TCP: the frame arrives from its upstream (a delta of 100
// moving models, about 1.7 KB framed), the node reads it, its broadcast
// clock makes it due, and it is framed once and queued and sent to every
// spectator. Beside it a plain send loop puts the same framed bytes on the
// same kind of sockets. The upstream's bytes are written and the
// spectators' ends drained outside the timing.
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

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
} // namespace

BENCHMARK(RelayNodeServeFrame)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainSendNodeFrame)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
GH_BENCH_PEER(RelayNodeServeFrame, PlainSendNodeFrame);
