// The spectator relay under load: a hosted game's relay serves 64 watchers
// on loopback for 60 s (GH_RELAY_LOAD_SECONDS sets another length) at 20
// frames a second of 600 moving models (deltas of about 19 KB), while a
// 65th spectator connects and then stops reading and must be dropped by the
// overflow rule. The reported time is the server's slowest tick, measured
// against the 22.2 ms frame of a dedicated server; the counters say whether
// every watcher saw every frame, in order, from a full snapshot on, and
// whether the slow one was dropped. Real sockets, real clock: all ticks run
// on this thread, one round every millisecond, and only the server's tick
// is timed.
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include <sys/socket.h>

#include "Entities/Entity.h"
#include "Net/IWTV/IWTVFrame.h"
#include "Net/IWTV/IWTVStream.h"
#include "Net/IWTVRelay.h"
#include "Net/Message/UdpMessage.h"
#include "Net/Protocol/HandshakeAuth.h"
#include "Platform/Clock/PlatformClock.h"

namespace
{
constexpr int kWatchers = 64;
constexpr uint32_t kEntities = 600;

class LoadServer : public IWTVRelay
{
public:
    LoadServer() : IWTVRelay(RoleHostedGame, 20, 2000)
    {
        listeningPort = 0;
        directoryPort = 0;
        interfaceAddress = String("127.0.0.1");
        clientLimit = kWatchers + 1;
    }

protected:
    void CaptureInto(IWTVFrame& f) override
    {
        const float t = float(RelayTime()) * 0.001f;
        for (uint32_t id = 1; id <= kEntities; ++id)
        {
            auto r = IWTVRecord::ForKind(EntityKindModel);
            r->kind = EntityKindModel;
            r->identity->id = id;
            r->identity->resourceName = String("sample_chain");
            r->position = Vector(float(id % 30) + t, 1.0f, float(id / 30));
            r->rotation = Quaternion(1, 0, t * 0.01f, 0);
            f.records.push_back(std::move(r));
        }
        f.Sort();
    }
    String CurrentMapName() override { return String("DM_Sacred"); }
};

class LoadWatcher : public IWTVRelay
{
public:
    LoadWatcher() : IWTVRelay(RoleWatcher, 20, 2000) {}
    uint32_t frames = 0, outOfOrder = 0, last = 0;
    bool firstFull = false;

protected:
    void ShowFrame(const IWTVFrame& f) override
    {
        const bool full = f.message->GetSize() > 1 && f.message->GetBuffer()[0] == 0 && f.message->GetBuffer()[1] == 0;
        if (frames == 0)
            firstFull = full;
        else if (f.number != last + 1 || full)
            ++outOfOrder;
        last = f.number;
        ++frames;
    }
};

double ThreadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Seconds()
{
    const char* text = std::getenv("GH_RELAY_LOAD_SECONDS");
    const double s = text ? std::atof(text) : 60.0;
    return s > 0 ? s : 60.0;
}

void RelayLoad(benchmark::State& state)
{
    const PasswordHashLimits limits = GPasswordHashLimits();
    // The password check of 65 handshakes is not what is measured.
    GPasswordHashLimits() = PasswordHashLimits{1, 8};
    auto owned = std::make_unique<LoadServer>();
    LoadServer& server = *owned;
    server.SetPassword(String("watch"));
    server.Tick();
    if (server.ServingPort() == 0 || server.DirectoryServingPort() == 0)
    {
        state.SkipWithError("the relay does not serve");
        GPasswordHashLimits() = limits;
        return;
    }
    const String address = String::Sprintf("127.0.0.1:%d", int(server.DirectoryServingPort()));
    std::vector<std::unique_ptr<LoadWatcher>> watchers;
    for (int i = 0; i <= kWatchers; ++i)
        watchers.push_back(std::make_unique<LoadWatcher>());
    LoadWatcher* slow = watchers.back().get();
    bool slowStopped = false;
    double worstCpu = 0;
    auto round = [&](bool timed, double& worst, double& total, int64_t& ticks) {
        const uint32_t t0 = ClockMilliseconds();
        const auto before = std::chrono::steady_clock::now();
        const double cpuBefore = ThreadSeconds();
        server.Tick();
        const double tick = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        if (timed)
        {
            worst = std::max(worst, tick);
            worstCpu = std::max(worstCpu, ThreadSeconds() - cpuBefore);
            total += tick;
            ++ticks;
        }
        for (auto& w : watchers)
            if (w.get() != slow || !slowStopped)
                w->Tick();
        if (ClockMilliseconds() == t0)
            ClockSleep(1);
    };
    double worst = 0, total = 0;
    int64_t ticks = 0;
    for (auto _ : state)
    {
        // Spectators arrive one every 100 ms (the directory answers each
        // host within a budget, and the listening backlog is 10); each
        // probe waits 10 s before it connects.
        const uint32_t joinStart = ClockMilliseconds();
        auto relaying = [&] {
            return std::all_of(watchers.begin(), watchers.end(),
                               [](auto& w) { return w->state == IWTVRelay::Relaying && w->frames > 0; });
        };
        size_t joined = 0;
        while (!relaying() && ClockMilliseconds() - joinStart < 60000)
        {
            if (joined < watchers.size() && ClockMilliseconds() - joinStart >= joined * 100)
                watchers[joined++]->Join(address.AsChar(), "watch", "127.0.0.1");
            round(false, worst, total, ticks);
        }
        if (!relaying())
        {
            int counts[4] = {0, 0, 0, 0}, framed = 0;
            for (auto& w : watchers)
            {
                ++counts[w->state == IWTVRelay::Relaying ? 3 : w->joinStep % 3];
                framed += w->frames > 0;
            }
            std::fprintf(stderr, "relaying %d, join step 0/1/2+ %d %d %d, with frames %d, spectators %zu: %s\n",
                         counts[3], counts[0], counts[1], counts[2], framed, server.ClientCount(),
                         (*std::find_if(watchers.begin(), watchers.end(), [](auto& w) {
                             return w->state != IWTVRelay::Relaying;
                         }))->lastError.AsChar());
            state.SkipWithError("the watchers did not all join");
            break;
        }
        // The slow one reads no more, through a small window.
        const int small = 4096;
        setsockopt(slow->Upstream()->Socket(), SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
        slowStopped = true;
        const uint32_t start = ClockMilliseconds();
        const uint32_t length = uint32_t(Seconds() * 1000.0);
        while (ClockMilliseconds() - start < length)
            round(true, worst, total, ticks);
        state.SetIterationTime(worst);
    }
    uint32_t fewest = 0xFFFFFFFFu, outOfOrder = 0, notFull = 0;
    for (auto& w : watchers)
    {
        if (w.get() == slow)
            continue;
        fewest = std::min(fewest, w->frames);
        outOfOrder += w->outOfOrder;
        notFull += w->firstFull ? 0 : 1;
    }
    state.counters["MeanTickMs"] = ticks ? total / double(ticks) * 1000.0 : 0.0;
    state.counters["WorstTickMs"] = worst * 1000.0;
    // The same tick in this thread's CPU time: what the wall clock adds on
    // a shared machine is other processes' turn.
    state.counters["WorstTickCpuMs"] = worstCpu * 1000.0;
    state.counters["FewestFramesSeen"] = fewest == 0xFFFFFFFFu ? 0.0 : double(fewest);
    state.counters["OutOfOrder"] = double(outOfOrder);
    state.counters["NotFromAFullSnapshot"] = double(notFull);
    state.counters["Spectators"] = double(server.ClientCount());
    state.counters["SlowOneDropped"] = server.ClientCount() == size_t(kWatchers) ? 1.0 : 0.0;
    // The server goes first: the watchers' sockets then close at once.
    owned.reset();
    watchers.clear();
    GPasswordHashLimits() = limits;
}
} // namespace

BENCHMARK(RelayLoad)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
// The relay's tick has no peer: its slowest tick is measured against the
// dedicated server's frame.
GH_BENCH_BUDGET(RelayLoad, 22.2e6, "the 22.2 ms server frame");
