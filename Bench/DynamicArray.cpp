// DynamicArray growth and shuffling beside std::vector doing the same work.
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "Core/Containers/DynamicArray.h"

namespace
{
// At three floats, an element is three times the size of an int32_t, so the vector pair moves
// three times the bytes per element whenever a buffer is reallocated.
struct Vec3
{
    float x, y, z;
};

void DynamicArrayAdd(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Declared inside the timed loop, so each iteration starts from an empty array and pays
        // for its growth and its destruction as well as the adds.
        DynamicArray<int32_t> a;
        for (int i = 0; i < n; ++i)
            a.Add(i);
        // Treating the element pointer as a used result keeps the compiler from discarding the
        // array and the loop that fills it.
        benchmark::DoNotOptimize(a.Elements());
    }
    // Counting elements instead of iterations gives a rate that can be compared across sizes:
    // 1,000 iterations at n = 16 report 16,000 items.
    state.SetItemsProcessed(state.iterations() * n);
}

void VectorPushBack(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::vector<int32_t> v;
        for (int i = 0; i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void DynamicArrayAddVectors(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        DynamicArray<Vec3> a;
        for (int i = 0; i < n; ++i)
            a.Add(Vec3{float(i), 0.f, 1.f});
        benchmark::DoNotOptimize(a.Elements());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void VectorPushBackVectors(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::vector<Vec3> v;
        for (int i = 0; i < n; ++i)
            v.push_back(Vec3{float(i), 0.f, 1.f});
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Grow in chunks of 64 and fill them, as the vertex collectors do.
void DynamicArrayGrow(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        DynamicArray<int32_t> a;
        // Whole chunks are written, so n must be a multiple of 64 for the item count to be right:
        // n = 100 would fill 128 elements but report 100.
        for (int i = 0; i < n; i += 64)
        {
            // The result is used as the index of the first new element: the second pass gets 64
            // and fills 64 to 127.
            const int first = a.Grow(64);
            for (int j = 0; j < 64; ++j)
                a[first + j] = j;
        }
        benchmark::DoNotOptimize(a.Elements());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void VectorResize(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::vector<int32_t> v;
        for (int i = 0; i < n; i += 64)
        {
            const size_t first = v.size();
            // The old size has to be read before this call. resize also zeroes the 64 new elements
            // before the loop overwrites them, and that is part of the time measured here.
            v.resize(first + 64);
            for (int j = 0; j < 64; ++j)
                v[first + j] = j;
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Per-frame scratch use: refill a kept buffer.
void DynamicArrayFastClearRefill(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    DynamicArray<int32_t> a;
    for (auto _ : state)
    {
        // Without this the kept array would gain another n elements on every iteration.
        a.FastClear();
        for (int i = 0; i < n; ++i)
            a.Add(i);
        benchmark::DoNotOptimize(a.Elements());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void VectorClearRefill(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    // Lives outside the loop because clear() leaves the capacity alone: after the first iteration
    // has grown the buffer, later ones refill it without allocating.
    std::vector<int32_t> v;
    for (auto _ : state)
    {
        v.clear();
        for (int i = 0; i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Insert at the front and remove from the middle: memory moves.
void DynamicArrayInsertRemove(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        DynamicArray<int32_t> a;
        for (int i = 0; i < n; ++i)
            a.Insert(i, 0);
        // The index is taken from the current size on each pass, so it stays in range down to the
        // last element: from size 5 it runs 2, 2, 1, 1, 0.
        while (a.Size() > 0)
            a.Remove(a.Size() / 2);
        benchmark::DoNotOptimize(a.Elements());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void VectorInsertErase(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::vector<int32_t> v;
        // Each insert shifts all the elements already present, so the work grows with the square
        // of n: 4,096 inserts make 8,386,560 element moves.
        for (int i = 0; i < n; ++i)
            v.insert(v.begin(), i);
        while (!v.empty())
            v.erase(v.begin() + static_cast<long>(v.size() / 2));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void DynamicArrayFastRemove(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Construction is kept off the clock; the removals and the destruction at the end of the
        // body are on it.
        state.PauseTiming();
        DynamicArray<int32_t> a(n);
        state.ResumeTiming();
        while (a.Size() > 0)
            a.FastRemove(a.Size() / 3);
        benchmark::DoNotOptimize(a.Elements());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void VectorSwapAndPop(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        state.PauseTiming();
        std::vector<int32_t> v(static_cast<size_t>(n));
        state.ResumeTiming();
        while (!v.empty())
        {
            // Overwriting the slot with the last element makes removal constant in time but loses
            // the order. At size 1 the index is 0 and the element is assigned to itself, which is
            // harmless.
            v[v.size() / 3] = v.back();
            v.pop_back();
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
} // namespace

// Range steps through powers of 8 between its two ends and includes both: 16, 64, 512, 4096, 32768
// and 65536.
BENCHMARK(DynamicArrayAdd)->Range(16, 1 << 16);
BENCHMARK(VectorPushBack)->Range(16, 1 << 16);
BENCHMARK(DynamicArrayAddVectors)->Range(16, 1 << 16);
BENCHMARK(VectorPushBackVectors)->Range(16, 1 << 16);
BENCHMARK(DynamicArrayGrow)->Range(64, 1 << 16);
BENCHMARK(VectorResize)->Range(64, 1 << 16);
BENCHMARK(DynamicArrayFastClearRefill)->Range(16, 1 << 14);
BENCHMARK(VectorClearRefill)->Range(16, 1 << 14);
BENCHMARK(DynamicArrayInsertRemove)->Range(16, 1 << 12);
BENCHMARK(VectorInsertErase)->Range(16, 1 << 12);
BENCHMARK(DynamicArrayFastRemove)->Range(1 << 10, 1 << 14);
BENCHMARK(VectorSwapAndPop)->Range(1 << 10, 1 << 14);

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(DynamicArrayAdd, VectorPushBack);
GH_BENCH_PEER(DynamicArrayAddVectors, VectorPushBackVectors);
GH_BENCH_PEER(DynamicArrayGrow, VectorResize);
GH_BENCH_PEER(DynamicArrayFastClearRefill, VectorClearRefill);
GH_BENCH_PEER(DynamicArrayInsertRemove, VectorInsertErase);
GH_BENCH_PEER(DynamicArrayFastRemove, VectorSwapAndPop);
