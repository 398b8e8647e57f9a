// The benchmark programs' main: Google Benchmark's flags, runs and reports,
// and under callgrind (scripts/bench --instructions) the instruction counts
// of each benchmark's iterations.
//
// Under valgrind the library's memory measurement run is the counted run:
// after a benchmark's timed runs the library runs it once more for
// min(16, its iterations) iterations between MemoryManager::Start and Stop.
// In that run each stretch the benchmark's timer runs (from its loop's
// start to its end, less what it pauses with PauseTiming) is a dump of its
// own labelled "loop", what came before it a dump labelled "uncounted"; so
// the set-up before the loop, its untimed work, the timed runs and the
// iteration estimation are left out. Dumps, not callgrind's zero and
// collection switches, since those act on the calling thread alone, and a
// dump takes every thread's counts: a worker thread's work in a stretch
// counts in it. The timer's four calls are wrapped at link time (--wrap,
// Bench/CMakeLists.txt). When the library reports the benchmark, a dump
// labelled "row <iterations counted> <benchmark name>" ends its parts. The
// helpers that run an engine and its peer in turn (Bench/BenchPeers.h)
// dump each side of each iteration as "peer" and "engine".
//
// Under valgrind every benchmark runs once (no repetitions, in the order of
// registration) and the report is JSON, whatever the flags say.
#include "BenchPeers.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
// In the counted run: between the memory manager's Start and Stop.
bool gCounting = false;
// Whether the timer runs in the counted run.
bool gTiming = false;
// The iterations of the counted run's loop.
int64_t gIterations = 0;

// The timer starts: what came before is not counted. A dump, since
// callgrind's zero request zeroes the calling thread's counts alone and a
// dump takes (and zeroes) every thread's.
void Resume()
{
    if (gCounting)
    {
        CALLGRIND_DUMP_STATS_AT("uncounted");
        gTiming = true;
    }
}

// The timer stops: what it timed is dumped as a part of the row.
void Pause()
{
    if (gCounting && gTiming)
    {
        CALLGRIND_DUMP_STATS_AT("loop");
        gTiming = false;
    }
}

struct CountedRun final : benchmark::MemoryManager
{
    void Start() override
    {
        gCounting = true;
        gTiming = false;
        bench::counted = true;
        gIterations = 0;
    }
    void Stop(Result& result) override
    {
        Pause();
        gCounting = false;
        bench::counted = false;
        // What the library's JSON shows for it: no allocation counted.
        result.num_allocs = 0;
        result.max_bytes_used = 0;
    }
    void Stop(Result* result) override { Stop(*result); }
};

// The JSON report, each benchmark's parts ended with its name first.
struct CountingReporter final : benchmark::JSONReporter
{
    void ReportRuns(std::vector<Run> const& runs) override
    {
        for (Run const& run : runs)
            if (run.run_type == Run::RT_Iteration)
            {
                const std::string label = "row " + std::to_string(gIterations) + " " + run.benchmark_name();
                CALLGRIND_DUMP_STATS_AT(label.c_str());
                break;
            }
        JSONReporter::ReportRuns(runs);
    }
};
} // namespace

namespace bench
{
void ZeroCount()
{
    CALLGRIND_DUMP_STATS_AT("uncounted");
}

// The side's own text is the label: nothing made here is counted.
void DumpCount(char const* side)
{
    CALLGRIND_DUMP_STATS_AT(side);
}
} // namespace bench

// The library's timer calls, wrapped (--wrap): the __real_ ones are the
// library's own. The loop's start resumes the timer and its end pauses it,
// but inside the library, where calls are not wrapped: hence all four.
extern "C"
{
void __real__ZN9benchmark5State16StartKeepRunningEv(benchmark::State* state);
void __real__ZN9benchmark5State17FinishKeepRunningEv(benchmark::State* state);
void __real__ZN9benchmark5State11PauseTimingEv(benchmark::State* state);
void __real__ZN9benchmark5State12ResumeTimingEv(benchmark::State* state);

void __wrap__ZN9benchmark5State16StartKeepRunningEv(benchmark::State* state)
{
    __real__ZN9benchmark5State16StartKeepRunningEv(state);
    if (!state->error_occurred())
        Resume();
}

void __wrap__ZN9benchmark5State17FinishKeepRunningEv(benchmark::State* state)
{
    Pause();
    __real__ZN9benchmark5State17FinishKeepRunningEv(state);
    if (gCounting)
        gIterations = int64_t(state->iterations());
}

void __wrap__ZN9benchmark5State11PauseTimingEv(benchmark::State* state)
{
    Pause();
    __real__ZN9benchmark5State11PauseTimingEv(state);
}

void __wrap__ZN9benchmark5State12ResumeTimingEv(benchmark::State* state)
{
    __real__ZN9benchmark5State12ResumeTimingEv(state);
    Resume();
}
}

int main(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    const bool counting = RUNNING_ON_VALGRIND;
    // Later flags win: one run of each benchmark, in order.
    char once[] = "--benchmark_repetitions=1";
    char inOrder[] = "--benchmark_enable_random_interleaving=false";
    if (counting)
    {
        args.push_back(once);
        args.push_back(inOrder);
    }
    int n = int(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    if (counting)
    {
        static CountedRun run;
        static CountingReporter report;
        benchmark::RegisterMemoryManager(&run);
        benchmark::RunSpecifiedBenchmarks(&report);
        benchmark::RegisterMemoryManager(nullptr);
    }
    else
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
