// The spectator relay's cost of serving one frame: a 4 KiB frame message
// framed once and written to 1, 16, 64 and 256 open connections over
// loopback TCP (framing, queueing and the send), beside a plain send loop putting the same framed
// bytes on the same kind of sockets (TCP has no batched send). The
// spectators' ends are drained outside the timing.
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Net/IWTV/IWTVStream.h"
#include "Platform/Sockets/PlatformTcp.h"
#include "Support/RelayFixtures.h"

namespace
{
constexpr int kFrameBytes = 4096;
using RelayFixtures::LoopbackPairs;

void RelayServeFrame(benchmark::State& state)
{
    const int n = int(state.range(0));
    LoopbackPairs pairs(n);
    std::vector<std::unique_ptr<IWTVConnection>> clients;
    for (int s : pairs.relay)
        clients.push_back(IWTVConnection::OverSocket(s, 3, true, IWTVConnection::Open, nullptr));
    UdpMessage frame(kFrameBytes);
    frame.FillWith(0x5A, kFrameBytes);
    FinishStreamMessage(&frame);
    for (auto _ : state)
    {
        // As the relay serves a frame: framed once, queued by every
        // spectator.
        const IWTVFramedBytes framed = FrameStreamMessage(StreamSnapshot, frame);
        for (auto& c : clients)
            c->WriteFramed(framed);
        state.PauseTiming();
        pairs.Drain();
        state.ResumeTiming();
    }
}

void PlainSendFrame(benchmark::State& state)
{
    const int n = int(state.range(0));
    LoopbackPairs pairs(n);
    std::vector<uint8_t> framed(5 + kFrameBytes, 0x5A);
    framed[0] = StreamSnapshot;
    framed[1] = uint8_t(kFrameBytes);
    framed[2] = uint8_t(kFrameBytes >> 8);
    framed[3] = framed[4] = 0;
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
    for (int s : pairs.relay)
        SocketsClose(s);
}
} // namespace

BENCHMARK(RelayServeFrame)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(PlainSendFrame)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
GH_BENCH_PEER(RelayServeFrame, PlainSendFrame);
