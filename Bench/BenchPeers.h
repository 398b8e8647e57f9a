#pragma once

// Names the peer of an engine benchmark: the standard or library code doing
// the same work, run with the same arguments. scripts/bench prints each
// engine benchmark beside its peer (the engine's time over the peer's) and
// says so where a benchmark has none; pairs are never taken from the order
// of registration.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <string>

namespace bench
{
// The pair goes into the run's context ("peer:<engine>" = "<peer>"), which
// the JSON output carries.
inline bool NamePeer(char const* engine, char const* peer)
{
    benchmark::AddCustomContext(std::string("peer:") + engine, peer);
    return true;
}

// A benchmark measured against a time budget instead of a peer (a server
// tick against its frame): "budget:<engine>" = nanoseconds, shown as text.
inline bool NameBudget(char const* engine, double nanoseconds, char const* text)
{
    benchmark::AddCustomContext(std::string("budget:") + engine, std::to_string(nanoseconds) + " " + text);
    return true;
}
// Under callgrind (scripts/bench --instructions) the programs' main
// (Bench/Support/Main.cpp) counts each benchmark's timed iterations once
// more; `counted` is true in that run. The helpers below that run an
// engine and its peer in turn count each side apart: CountFrom() before a
// side, CountTo("peer") or CountTo("engine") after it (callgrind dumps;
// the side's text is its dump's label).
inline bool counted = false;
void ZeroCount();
void DumpCount(char const* side);
inline void CountFrom()
{
    if (counted)
        ZeroCount();
}
inline void CountTo(char const* side)
{
    if (counted)
        DumpCount(side);
}

// The CPU time of the whole process: on the software rasteriser the
// drawing runs on its worker threads, and the sum of their time is the work
// a frame costs, which other processes on a shared machine change far less
// than they change the wall-clock time.
inline double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs the peer's frame and the engine's frame in turn, each iteration, and
// reports both in process CPU time ("raw_cpu_ms", "engine_cpu_ms") and the
// engine over the peer in CPU and wall-clock time ("xRawGL", "xRawGLwall").
template <typename Raw, typename Engine>
void TimeEngineOverRaw(benchmark::State& state, Raw&& raw, Engine&& engine)
{
    double rawCpu = 0, engineCpu = 0, rawWall = 0, engineWall = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state)
    {
        const double c0 = ProcessSeconds();
        const auto t0 = Clock::now();
        CountFrom();
        raw();
        CountTo("peer");
        const double c1 = ProcessSeconds();
        const auto t1 = Clock::now();
        CountFrom();
        engine();
        CountTo("engine");
        const double c2 = ProcessSeconds();
        const auto t2 = Clock::now();
        rawCpu += c1 - c0;
        engineCpu += c2 - c1;
        rawWall += std::chrono::duration<double>(t1 - t0).count();
        engineWall += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["raw_cpu_ms"] = rawCpu / n * 1e3;
    state.counters["engine_cpu_ms"] = engineCpu / n * 1e3;
    if (rawCpu > 0 && rawWall > 0)
    {
        state.counters["xRawGL"] = engineCpu / rawCpu;
        state.counters["xRawGLwall"] = engineWall / rawWall;
    }
}

// Runs the peer's work and the engine's work in turn, each iteration, so
// that both see the same moment's load on a shared machine; reports each
// side's wall-clock time a run ("peer_ns", "engine_ns") and the engine over
// the peer ("xPeer"). Each side leaves the caches to the other, as in a
// frame that does more than one thing. For work of a microsecond or more:
// the clock is read three times an iteration. The iteration's time, which
// Google Benchmark reports as the row's own, counts both and `prepare`.
// With `prepare`, called untimed before the two each iteration.
template <typename Prepare, typename Peer, typename Engine>
void TimeEngineOverPeer(benchmark::State& state, Prepare&& prepare, Peer&& peer, Engine&& engine)
{
    using Clock = std::chrono::steady_clock;
    double peerSeconds = 0, engineSeconds = 0;
    for (auto _ : state)
    {
        prepare();
        const auto t0 = Clock::now();
        CountFrom();
        peer();
        CountTo("peer");
        const auto t1 = Clock::now();
        CountFrom();
        engine();
        CountTo("engine");
        const auto t2 = Clock::now();
        peerSeconds += std::chrono::duration<double>(t1 - t0).count();
        engineSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double n = double(state.iterations());
    state.counters["peer_ns"] = peerSeconds / n * 1e9;
    state.counters["engine_ns"] = engineSeconds / n * 1e9;
    if (peerSeconds > 0)
        state.counters["xPeer"] = engineSeconds / peerSeconds;
}

template <typename Peer, typename Engine>
void TimeEngineOverPeer(benchmark::State& state, Peer&& peer, Engine&& engine)
{
    TimeEngineOverPeer(state, [] {}, peer, engine);
}
} // namespace bench

#define GH_BENCH_CAT2(a, b) a##b
#define GH_BENCH_CAT(a, b) GH_BENCH_CAT2(a, b)
// GH_BENCH_PEER(EngineBenchmark, PeerBenchmark), at namespace scope.
#define GH_BENCH_PEER(engine, peer) \
    [[maybe_unused]] static const bool GH_BENCH_CAT(ghBenchPeer, __LINE__) = ::bench::NamePeer(#engine, #peer)
// GH_BENCH_BUDGET(EngineBenchmark, nanoseconds, "what the budget is").
#define GH_BENCH_BUDGET(engine, nanoseconds, text) \
    [[maybe_unused]] static const bool GH_BENCH_CAT(ghBenchBudget, __LINE__) = \
        ::bench::NameBudget(#engine, nanoseconds, text)
