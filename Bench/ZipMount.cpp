// Mounting a zip archive of 10,000 small files and reading every file once,
// through the engine's file system (GZipPack in a GFileManager) beside
// PhysFS 3 doing the same work on the same archive: mount, open every file
// by path, read it whole, close it, unmount. The engine side should be the
// faster of the two.
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <physfs.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/Files/GZipPack.h"
#include "Core/Files/ZipWriter.h"

namespace {

constexpr int FileCount = 10000;

// Text-like content, compressing about as well as scripts and definitions.
std::string MakeContent(std::mt19937& rng, std::size_t size)
{
    // Word lengths differ, so the loop in this function stops at or past the wanted size and the
    // resize trims the excess. The index bound comes from the array itself, so words can be added
    // here without touching the loop.
    static char const* words[] = {"entity", "function", "local", "return", "end", "then", "if", "self", "Game",
                                  "WORLD", "position", "= {", "},", "\n", "\t", "0.5", "true", "false", "nil"};
    std::string s;
    while (s.size() < size) {
        s += words[rng() % (sizeof(words) / sizeof(words[0]))];
        s += ' ';
        // About one word in seven is followed by a number up to 99999, which breaks up the
        // repetition of a small vocabulary.
        if (rng() % 7 == 0)
            s += std::to_string(rng() % 100000);
    }
    s.resize(size);
    return s;
}

// The archive both benchmarks read, with the entry names and the byte total they check against.
// The constructor aborts if writing the archive or starting PhysFS fails, so no benchmark runs on
// half an archive.
struct Fixture
{
    std::filesystem::path root;
    std::string archive;
    std::vector<std::string> names; // entry names, as stored
    std::size_t totalBytes = 0;

    Fixture()
    {
        GFileManager::SetQuiet(true);
        // mkdtemp overwrites the trailing X characters in place, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/ghbenchzipXXXXXX";
        root = mkdtemp(pattern);
        archive = (root / "data.zip").string();
        // A fixed seed, used through raw generator output and not a standard distribution, gives
        // the same names, sizes and contents on each run.
        std::mt19937 rng(11);
        ZipWriter* w = ZipWriter::Create(archive.c_str());
        if (!w)
            std::abort();
        for (int i = 0; i < FileCount; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "file%05d.lua", i);
            // Sizes run from 200 to 1999 bytes (200 plus 0 to 1799). The benchmarks read into
            // 4096-byte buffers without checking the length, so raising this limit means raising
            // those too.
            std::string const content = MakeContent(rng, 200 + rng() % 1800);
            if (!w->AddEntry(name, content.data(), static_cast<std::int32_t>(content.size())))
                std::abort();
            names.push_back(name);
            totalBytes += content.size();
        }
        if (!w->Close())
            std::abort();
        delete w;
        if (!PHYSFS_init(nullptr))
            std::abort();
    }
    ~Fixture()
    {
        PHYSFS_deinit();
        // The error_code overload reports a failed removal instead of throwing, which would end
        // the program from inside a destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// The fixture is built on the first call and destroyed at program exit. Both benchmarks call this
// before their loops, so writing the archive is not timed.
Fixture& Get()
{
    static Fixture f;
    return f;
}

void BM_EngineZipMountAndReadAll(benchmark::State& state)
{
    Fixture& fx = Get();
    // Full paths are joined before the loop, so string building stays out of the timing.
    std::vector<std::string> paths;
    for (auto const& n : fx.names)
        paths.push_back("bench/" + n);
    std::vector<char> buffer(4096);
    for (auto _ : state) {
        // Made anew in each iteration, so constructing and destroying the manager is timed with
        // the mount and reads.
        GFileManager manager;
        if (!manager.RegisterPack(new GZipPack, fx.archive.c_str(), "bench/", false))
            state.SkipWithError("mount failed");
        std::size_t bytes = 0;
        for (auto const& p : paths) {
            GFile* f = manager.CreateFileReader(p.c_str(), "rb");
            if (!f) {
                state.SkipWithError("missing file");
                break;
            }
            int const n = f->GetSize();
            bytes += static_cast<std::size_t>(f->Read(buffer.data(), n));
            manager.Close(f);
        }
        // One comparison per pass shows that the reads returned as many bytes as were written.
        if (bytes != fx.totalBytes)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * FileCount);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fx.totalBytes));
}
BENCHMARK(BM_EngineZipMountAndReadAll)->Unit(benchmark::kMillisecond);

void BM_PhysFSZipMountAndReadAll(benchmark::State& state)
{
    Fixture& fx = Get();
    std::vector<std::string> paths;
    for (auto const& n : fx.names)
        paths.push_back("bench/" + n);
    std::vector<char> buffer(4096);
    for (auto _ : state) {
        // With the mount point "bench", an entry such as file00042.lua opens as
        // bench/file00042.lua, the same path the engine side uses.
        if (!PHYSFS_mount(fx.archive.c_str(), "bench", 0))
            state.SkipWithError("mount failed");
        std::size_t bytes = 0;
        for (auto const& p : paths) {
            PHYSFS_File* f = PHYSFS_openRead(p.c_str());
            if (!f) {
                state.SkipWithError("missing file");
                break;
            }
            PHYSFS_sint64 const n = PHYSFS_fileLength(f);
            bytes += static_cast<std::size_t>(PHYSFS_readBytes(f, buffer.data(), static_cast<PHYSFS_uint64>(n)));
            PHYSFS_close(f);
        }
        // PhysFS keeps its mounts globally. Left mounted, the archive would make the next
        // iteration's mount a no-op and its cost would vanish from the figures. Unmounting fails
        // while a file from the archive is open, hence the close after each read.
        PHYSFS_unmount(fx.archive.c_str());
        if (bytes != fx.totalBytes)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * FileCount);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fx.totalBytes));
}
BENCHMARK(BM_PhysFSZipMountAndReadAll)->Unit(benchmark::kMillisecond);

} // namespace

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(BM_EngineZipMountAndReadAll, BM_PhysFSZipMountAndReadAll);
