// Known work that scripts/bench --instructions counts before the programs
// and checks, so that a count that takes in what it must not, or leaves out
// a worker thread's work, stops the run rather than print figures:
// - WorkerStep: each iteration a worker thread runs Work(100000) and the
//   benchmark waits for it; its set-up, the work it pauses the timer for
//   and its teardown are ten times that and more, and must not count.
// - WorkerOverMain: the peer side is the worker's Work(100000), the engine
//   side the benchmark's own Work(300000): their ratio is 3.
// The script checks that WorkerStep's count is the peer side's and that
// the ratio is 3 (each within 1 %), whatever the compiler makes of Work.
#include "BenchPeers.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{
volatile long gSink = 0;

__attribute__((noinline)) void Work(long n)
{
    for (long i = 0; i < n; ++i)
        gSink = gSink + i;
}

// A thread that runs the work handed to it while the caller waits.
class Worker
{
public:
    Worker()
        : thread([this] { Serve(); })
    {
    }
    ~Worker()
    {
        {
            std::lock_guard lock(mutex);
            quit = true;
        }
        wake.notify_all();
        thread.join();
    }
    void Run(long n)
    {
        std::unique_lock lock(mutex);
        job = n;
        wake.notify_all();
        wake.wait(lock, [this] { return job == 0; });
    }

private:
    void Serve()
    {
        std::unique_lock lock(mutex);
        for (;;)
        {
            wake.wait(lock, [this] { return job != 0 || quit; });
            if (quit)
                return;
            const long n = job;
            lock.unlock();
            Work(n);
            lock.lock();
            job = 0;
            wake.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    long job = 0;
    bool quit = false;
    std::thread thread;
};

void WorkerStep(benchmark::State& state)
{
    Work(1000000);
    Worker worker;
    worker.Run(1000000);
    for (auto _ : state)
    {
        worker.Run(100000);
        state.PauseTiming();
        worker.Run(1000000);
        Work(1000000);
        state.ResumeTiming();
    }
    Work(1000000);
}
BENCHMARK(WorkerStep)->Iterations(16);

void WorkerOverMain(benchmark::State& state)
{
    Worker worker;
    bench::TimeEngineOverPeer(
        state, [&] { worker.Run(1000000); }, [&] { worker.Run(100000); }, [] { Work(300000); });
}
BENCHMARK(WorkerOverMain)->Iterations(16);
} // namespace
