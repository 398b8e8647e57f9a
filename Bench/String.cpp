// The engine String beside std::string doing the same work: building texts
// by appending (beside the exact-size reallocations a String must make, with
// std::string's appends as rows of their own), concatenation, formatting and
// comparison; and the throughput
// of HashString (the cksum CRC) over short keys and long texts beside the
// table-driven CRC of the same polynomial from Boost.
#include "BenchPeers.h"
#include <benchmark/benchmark.h>
#include <boost/crc.hpp>
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Core/Text/String.h"

namespace
{
// String appends reallocate to the exact size each step.
void StringAppendChars(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        String s("");
        for (int i = 0; i < n; ++i)
            s += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(s.AsChar());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void StdStringAppendChars(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>('a' + i % 26);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void StringAppendWords(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        String s("");
        for (int i = 0; i < n; ++i)
            s += "word ";
        benchmark::DoNotOptimize(s.AsChar());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void StdStringAppendWords(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "word ";
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The floor of the engine's appends: a String never keeps spare room (each
// operation allocates exactly the bytes it needs), so every append is a
// reallocation to the new size and a copy, done here straight with the C
// library's realloc and memcpy (the engine's aligned allocator is realloc
// on this platform). std::string, which grows its room geometrically, stays
// as a row of its own.
void ExactAppend(benchmark::State& state, char const* piece)
{
    const int n = static_cast<int>(state.range(0));
    const std::size_t size = std::strlen(piece);
    for (auto _ : state)
    {
        std::size_t count = 1;
        auto* s = static_cast<char*>(std::malloc(count));
        *s = 0;
        for (int i = 0; i < n; ++i)
        {
            auto* grown = static_cast<char*>(std::realloc(s, count + size));
            if (!grown)
            {
                std::free(s);
                state.SkipWithError("out of memory");
                return;
            }
            s = grown;
            std::memcpy(s + count - 1, piece, size + 1);
            count += size;
        }
        benchmark::DoNotOptimize(s);
        std::free(s);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void ExactReallocAppendChars(benchmark::State& state)
{
    ExactAppend(state, "k");
}

void ExactReallocAppendWords(benchmark::State& state)
{
    ExactAppend(state, "word ");
}

// A path built from parts, as the file system and the scripts do.
void StringConcatenate(benchmark::State& state)
{
    String const dir("../data/textures/"), name("wall_brick_01"), ext(".dds");
    for (auto _ : state)
    {
        String const path = dir + name + ext;
        benchmark::DoNotOptimize(path.AsChar());
    }
}

void StdStringConcatenate(benchmark::State& state)
{
    std::string const dir("../data/textures/"), name("wall_brick_01"), ext(".dds");
    for (auto _ : state)
    {
        std::string const path = dir + name + ext;
        benchmark::DoNotOptimize(path.data());
    }
}

void StringSprintf(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
    {
        String const s = String::Sprintf("Game:OnSwitchToState( %d ) %s %.3f", ++i, "state", 0.5);
        benchmark::DoNotOptimize(s.AsChar());
    }
}

void StdStringSnprintf(benchmark::State& state)
{
    int i = 0;
    for (auto _ : state)
    {
        char buffer[4096];
        std::snprintf(buffer, sizeof buffer, "Game:OnSwitchToState( %d ) %s %.3f", ++i, "state", 0.5);
        std::string const s(buffer);
        benchmark::DoNotOptimize(s.data());
    }
}

std::vector<std::string> Keys()
{
    std::vector<std::string> keys;
    for (int i = 0; i < 64; ++i)
        keys.push_back("../data/models/characters/model_" + std::to_string(i * 7919) + ".iwmdl");
    return keys;
}

// Equality, equality without regard to case, and order, on both sides.
void StringCompare(benchmark::State& state)
{
    std::vector<String> keys;
    for (auto const& k : Keys())
        keys.push_back(String(k.c_str()));
    String const probe(keys[40]);
    for (auto _ : state)
    {
        int hits = 0;
        for (auto const& k : keys)
            hits += (k == probe) + k.EqualsNoCase(probe) + (k > probe);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void StdStringCompare(benchmark::State& state)
{
    std::vector<std::string> const keys = Keys();
    std::string const probe(keys[40]);
    for (auto _ : state)
    {
        int hits = 0;
        for (auto const& k : keys)
            hits += (k == probe) + (strcasecmp(k.c_str(), probe.c_str()) == 0) + (k > probe);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

void HashStringThroughput(benchmark::State& state)
{
    std::string const text(static_cast<std::size_t>(state.range(0)), 'k');
    for (auto _ : state)
        benchmark::DoNotOptimize(HashString(text.c_str()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The same checksum as HashString (polynomial 0x04C11DB7, most significant
// bit first, the length appended low byte first, the result inverted) from
// Boost's table-driven CRC, walking the same zero-terminated text.
std::uint32_t BoostCksum(char const* text)
{
    boost::crc_optimal<32, 0x04C11DB7, 0, 0xFFFFFFFF, false, false> crc;
    std::uint32_t length = 0;
    for (auto const* p = reinterpret_cast<unsigned char const*>(text); *p; ++p, ++length)
        crc.process_byte(*p);
    for (; length != 0; length >>= 8)
        crc.process_byte(static_cast<unsigned char>(length & 0xFF));
    return crc.checksum();
}

void BoostCrcThroughput(benchmark::State& state)
{
    std::string const text(static_cast<std::size_t>(state.range(0)), 'k');
    if (BoostCksum(text.c_str()) != HashString(text.c_str()))
    {
        state.SkipWithError("the peer computes another checksum");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(BoostCksum(text.c_str()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
} // namespace

BENCHMARK(StringAppendChars)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(StdStringAppendChars)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(StringAppendWords)->Arg(16)->Arg(256);
BENCHMARK(StdStringAppendWords)->Arg(16)->Arg(256);
BENCHMARK(ExactReallocAppendChars)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(ExactReallocAppendWords)->Arg(16)->Arg(256);
BENCHMARK(StringConcatenate);
BENCHMARK(StdStringConcatenate);
BENCHMARK(StringSprintf);
BENCHMARK(StdStringSnprintf);
BENCHMARK(StringCompare);
BENCHMARK(StdStringCompare);
BENCHMARK(HashStringThroughput)->Arg(16)->Arg(64)->Arg(4096);
BENCHMARK(BoostCrcThroughput)->Arg(16)->Arg(64)->Arg(4096);

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(StringAppendChars, ExactReallocAppendChars);
GH_BENCH_PEER(StringAppendWords, ExactReallocAppendWords);
GH_BENCH_PEER(StringConcatenate, StdStringConcatenate);
GH_BENCH_PEER(StringSprintf, StdStringSnprintf);
GH_BENCH_PEER(StringCompare, StdStringCompare);
GH_BENCH_PEER(HashStringThroughput, BoostCrcThroughput);
