// The reply budget under a flood of forged sources: its table of 4096
// hosts is full and every datagram comes from a host it has not seen, so
// every spend drops the least recently seen host and takes its place.
// Beside it, a plain hash map doing the least such a bounded table can do:
// the same lookup, one erase of the key that went in 4096 datagrams before
// and one insert.

#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Net/Transport/ReplyBudget.h"

namespace
{
constexpr uint32_t kTable = 4096;
constexpr uint32_t kDatagrams = 100000;

void ReplyBudgetFlood(benchmark::State& state)
{
    ReplyBudget budget(2048, 4096, kTable);
    uint32_t host = 0x0A000000u, now = 0;
    for (uint32_t i = 0; i < kTable; ++i)
        budget.Spend(host++, 16, now);
    size_t paid = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kDatagrams; ++i)
            paid += budget.Spend(host++, 16, ++now) ? 1 : 0;
        benchmark::DoNotOptimize(paid);
    }
    state.counters["hosts"] = double(budget.Hosts());
}
BENCHMARK(ReplyBudgetFlood)->Unit(benchmark::kMillisecond);

void PlainMapFlood(benchmark::State& state)
{
    struct Entry
    {
        double tokens;
        uint32_t last;
    };
    std::unordered_map<uint32_t, Entry> hosts;
    std::vector<uint32_t> ring(kTable);
    uint32_t host = 0x0A000000u, now = 0, at = 0;
    for (uint32_t i = 0; i < kTable; ++i)
    {
        ring[i] = host;
        hosts.emplace(host++, Entry{4096, now});
    }
    size_t paid = 0;
    for (auto _ : state)
    {
        for (uint32_t i = 0; i < kDatagrams; ++i)
        {
            ++now;
            auto it = hosts.find(host);
            if (it == hosts.end())
            {
                hosts.erase(ring[at]);
                ring[at] = host;
                at = (at + 1) % kTable;
                it = hosts.emplace(host, Entry{4096, now}).first;
            }
            ++host;
            Entry& e = it->second;
            e.tokens += double(now - e.last) * 2048 / 1000.0;
            e.last = now;
            if (e.tokens > 4096)
                e.tokens = 4096;
            if (e.tokens >= 16)
            {
                e.tokens -= 16;
                ++paid;
            }
        }
        benchmark::DoNotOptimize(paid);
    }
    state.counters["hosts"] = double(hosts.size());
}
BENCHMARK(PlainMapFlood)->Unit(benchmark::kMillisecond);
} // namespace

GH_BENCH_PEER(ReplyBudgetFlood, PlainMapFlood);
