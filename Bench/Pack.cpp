// Reading every entry of a compressed pack through the file system, beside
// plain zlib uncompress of the same entries' stored bytes (already in memory,
// into a buffer allocated once): the pack read includes the disk read, the
// index lookup and the memory file, and should still take at most 0.7 times
// as long as the decompression alone.
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GPack.h"
#include "Core/Text/String.h"

namespace {

constexpr int EntryCount = 300;

// Text-like content: words drawn from a small vocabulary with numbers mixed
// in, compressing about as well as scripts and definitions do.
std::string MakeContent(std::mt19937& rng, std::size_t size)
{
    static char const* words[] = {"entity", "function", "local", "return", "end", "then", "if", "self", "Game",
                                  "WORLD", "position", "= {", "},", "\n", "\t", "0.5", "true", "false", "nil"};
    std::string s;
    while (s.size() < size) {
        s += words[rng() % (sizeof(words) / sizeof(words[0]))];
        s += ' ';
        if (rng() % 7 == 0)
            s += std::to_string(rng() % 100000);
    }
    s.resize(size);
    return s;
}

struct Fixture
{
    std::filesystem::path root;
    GFileManager manager;
    std::vector<std::string> paths;           // entry paths in the file system
    std::vector<std::string> stored;          // zlib streams of the entries
    std::vector<std::size_t> sizes;
    std::size_t totalBytes = 0;

    Fixture()
    {
        char pattern[] = "/tmp/ghbenchpackXXXXXX";
        root = mkdtemp(pattern);
        std::mt19937 rng(7);
        std::filesystem::create_directories(root / "src");
        for (int i = 0; i < EntryCount; ++i) {
            std::size_t size = 4000 + rng() % 120000;
            std::string content = MakeContent(rng, size);
            std::string name = "file" + std::to_string(i) + ".lua";
            std::FILE* f = std::fopen((root / "src" / name).c_str(), "wb");
            std::fwrite(content.data(), 1, content.size(), f);
            std::fclose(f);
            paths.push_back((root / "mount" / name).string());
            uLongf len = compressBound(uLong(size));
            std::string z(len, '\0');
            compress2(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<Bytef const*>(content.data()),
                      uLong(size), 1);
            z.resize(len);
            stored.push_back(std::move(z));
            sizes.push_back(size);
            totalBytes += size;
        }
        std::string pack = (root / "bench.pak").string();
        GPack::Make(pack.c_str(), (root / "src").c_str(), true, nullptr);
        manager.RegisterPack(new GPack, pack.c_str(), (root / "mount/").c_str(), true);
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Fixture& Shared()
{
    static Fixture fixture;
    return fixture;
}

void BM_CompressedPackReadAll(benchmark::State& state)
{
    Fixture& fx = Shared();
    for (auto _ : state) {
        for (auto const& path : fx.paths) {
            GFile* f = fx.manager.CreateFileReader(path.c_str(), "rb");
            if (!f) {
                state.SkipWithError("entry missing");
                return;
            }
            benchmark::DoNotOptimize(static_cast<GMemFile*>(f)->GetPtr());
            fx.manager.Close(f);
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fx.totalBytes));
}
BENCHMARK(BM_CompressedPackReadAll)->Unit(benchmark::kMillisecond);

void BM_ZlibUncompressAll(benchmark::State& state)
{
    Fixture& fx = Shared();
    std::vector<Bytef> out(PackSharedBufferSize);
    for (auto _ : state) {
        for (std::size_t i = 0; i < fx.stored.size(); ++i) {
            uLongf len = uLongf(out.size());
            int rc = uncompress(out.data(), &len, reinterpret_cast<Bytef const*>(fx.stored[i].data()),
                                uLong(fx.stored[i].size()));
            if (rc != Z_OK || len != fx.sizes[i]) {
                state.SkipWithError("uncompress failed");
                return;
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fx.totalBytes));
}
BENCHMARK(BM_ZlibUncompressAll)->Unit(benchmark::kMillisecond);

} // namespace

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(BM_CompressedPackReadAll, BM_ZlibUncompressAll);
