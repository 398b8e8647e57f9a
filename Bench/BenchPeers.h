#pragma once

// Names the peer of an engine benchmark: the standard or library code doing
// the same work, run with the same arguments. scripts/bench prints each
// engine benchmark beside its peer (the engine's time over the peer's) and
// says so where a benchmark has none; pairs are never taken from the order
// of registration.

#include <benchmark/benchmark.h>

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
