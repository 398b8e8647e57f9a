// The frame clock: the cost of a time step against a raw clock read, and how
// close a 1 ms sleep comes to 1 ms (reported as the counter "slept_ms").
#include "BenchPeers.h"
#include "Core/System/SystemDriver.h"

#include <benchmark/benchmark.h>

#include <ctime>

static void BM_SystemDriverTimeStep(benchmark::State& state)
{
    SystemDriver driver;
    double sum = 0.0;
    for (auto _ : state)
        sum += driver.GetTimeStep();
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_SystemDriverTimeStep);

static void BM_RawClockGettime(benchmark::State& state)
{
    timespec ts;
    for (auto _ : state)
    {
        clock_gettime(CLOCK_MONOTONIC, &ts);
        benchmark::DoNotOptimize(ts);
    }
}
BENCHMARK(BM_RawClockGettime);

static void BM_SystemDriverExactSleep1ms(benchmark::State& state)
{
    SystemDriver driver;
    double slept = 0.0;
    for (auto _ : state)
    {
        driver.GetTimeStep();
        driver.ExactSleep(1);
        slept += driver.GetTimeStep();
    }
    state.counters["slept_ms"] = benchmark::Counter(slept * 1000.0 / double(state.iterations()));
}
BENCHMARK(BM_SystemDriverExactSleep1ms)->Iterations(200);

static void BM_RawNanosleep1ms(benchmark::State& state)
{
    timespec req{0, 1000000};
    for (auto _ : state)
        nanosleep(&req, nullptr);
}
BENCHMARK(BM_RawNanosleep1ms)->Iterations(200);

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(BM_SystemDriverTimeStep, BM_RawClockGettime);
GH_BENCH_PEER(BM_SystemDriverExactSleep1ms, BM_RawNanosleep1ms);
