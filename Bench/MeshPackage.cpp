// Loading a level's ".miw" mesh package of 100,000 triangles into a world
// (reading, checking and sorting every mesh record), beside a flat loader of
// the same file, its peer: one fread of the file, then each record's arrays
// copied out into arrays of their own (what a loaded mesh keeps) and the same
// checks of its indices (each below the vertex count; the lowest and highest
// of each submesh). Reading the file's bytes with one fread alone stays as
// its own row, and the load's ratio to it as the counter "xFread": a loader
// stands on it, but must also copy the records out and check them.
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include "Core/Files/GFileManager.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
constexpr int MeshCount = 20;
constexpr int GridSide = 50; // 50 x 50 quads: 5,000 triangles a mesh

struct Fixture
{
    std::string path;
    size_t size = 0;
    double freadSeconds = 0;

    Fixture()
    {
        char pattern[] = "/tmp/ghbenchmiwXXXXXX";
        path = std::string(mkdtemp(pattern)) + "/level.miw";
        DynamicArray<WorldMesh*> meshes;
        for (int m = 0; m < MeshCount; ++m)
        {
            WorldMesh* mesh = new WorldMesh;
            mesh->SetName(String::Sprintf("terrain_%d", m));
            mesh->Flags = WorldMesh::FlagNTU;
            for (int z = 0; z <= GridSide; ++z)
                for (int x = 0; x <= GridSide; ++x)
                    mesh->vertices.Add(MeshVertex(Vector(float(x + m * GridSide), float((x * z) % 7) * 0.1f, float(z)),
                                                  Vector(0, 1, 0), TexCoord(float(x), float(z))));
            for (int z = 0; z < GridSide; ++z)
                for (int x = 0; x < GridSide; ++x)
                {
                    const uint16_t a = uint16_t(z * (GridSide + 1) + x), b = uint16_t(a + 1),
                                   c = uint16_t(a + GridSide + 1), d = uint16_t(c + 1);
                    for (uint16_t i : {a, c, b, b, c, d})
                        mesh->indices.Add(i);
                }
            Submesh sub;
            sub.primitiveCount = mesh->indices.count / 3;
            sub.colorLayer.name = String("grass");
            mesh->submeshes.Add(sub);
            mesh->RecomputeBox();
            mesh->SetupTangents();
            meshes.Add(mesh);
        }
        World::SaveMeshPakArray(path.c_str(), meshes);
        for (int i = 0; i < meshes.count; ++i)
            delete meshes[i];
        size = std::filesystem::file_size(path);
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ec);
    }
};

Fixture& TheFixture()
{
    static Fixture f;
    return f;
}

void BM_FreadWholeFile(benchmark::State& state)
{
    Fixture& f = TheFixture();
    std::vector<char> buffer(f.size);
    double total = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        std::FILE* file = std::fopen(f.path.c_str(), "rb");
        const size_t got = std::fread(buffer.data(), 1, f.size, file);
        std::fclose(file);
        benchmark::DoNotOptimize(got);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    f.freadSeconds = total / double(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}
BENCHMARK(BM_FreadWholeFile)->Unit(benchmark::kMillisecond);

void BM_LoadLevelPackage(benchmark::State& state)
{
    Fixture& f = TheFixture();
    double total = 0;
    for (auto _ : state)
    {
        World world;
        const auto start = std::chrono::steady_clock::now();
        world.LoadMeshPakFile(f.path.c_str());
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (world.meshes.count != MeshCount)
            state.SkipWithError("the package did not load whole");
        state.PauseTiming();
        world.Release(nullptr);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
    state.counters["triangles"] = double(MeshCount * GridSide * GridSide * 2);
    if (f.freadSeconds > 0)
        state.counters["xFread"] = (total / double(state.iterations())) / f.freadSeconds;
}
BENCHMARK(BM_LoadLevelPackage)->Unit(benchmark::kMillisecond);

// The flat loader. The record's fields in file order: u32 magic, the name
// (u32 n, n bytes), a 4x4 matrix, i32 format, the vertices (u32 n, 32 bytes
// each), for format 1 the normals and tangents (u32 n, 12 bytes each), else
// the tangent bases (u32 n, 24 bytes each), the box (24 bytes), the indices
// (u32 n, 2 bytes each), u32 submeshes, each u16 first, u16 triangles and
// four layers (a name, four floats).
void BM_FlatLoadFloor(benchmark::State& state)
{
    Fixture& f = TheFixture();
    std::vector<uint8_t> file(f.size);
    std::vector<void*> kept;
    int64_t refused = 0, spans = 0;
    auto take = [&](uint8_t const*& at, size_t element) {
        uint32_t n = 0;
        std::memcpy(&n, at, 4);
        at += 4;
        void* copy = std::malloc(size_t(n) * element + 1);
        std::memcpy(copy, at, size_t(n) * element);
        at += size_t(n) * element;
        kept.push_back(copy);
        return std::make_pair(copy, n);
    };
    auto skipString = [](uint8_t const*& at) {
        uint32_t n = 0;
        std::memcpy(&n, at, 4);
        at += 4 + n;
    };
    for (auto _ : state)
    {
        std::FILE* in = std::fopen(f.path.c_str(), "rb");
        const size_t got = std::fread(file.data(), 1, f.size, in);
        std::fclose(in);
        if (got != f.size)
        {
            state.SkipWithError("the package could not be read");
            break;
        }
        uint32_t records = 0;
        std::memcpy(&records, file.data() + f.size - 8, 4);
        const size_t table = f.size - 8 - size_t(records) * 4;
        for (uint32_t r = 0; r < records; ++r)
        {
            uint32_t offset = 0;
            std::memcpy(&offset, file.data() + table + size_t(r) * 4, 4);
            uint8_t const* at = file.data() + offset + 4;
            skipString(at);
            at += 64;
            int32_t format = 0;
            std::memcpy(&format, at, 4);
            at += 4;
            const uint32_t vertexCount = take(at, 32).second;
            if (format == 1)
            {
                take(at, 12);
                take(at, 12);
            }
            else
                take(at, 24);
            at += 24;
            const auto [indexCopy, indexCount] = take(at, 2);
            uint16_t const* index = static_cast<uint16_t const*>(indexCopy);
            unsigned largest = 0;
            for (uint32_t i = 0; i < indexCount; ++i)
                largest = index[i] > largest ? index[i] : largest;
            refused += indexCount > 0 && largest >= vertexCount ? 1 : 0;
            uint32_t subCount = 0;
            std::memcpy(&subCount, at, 4);
            at += 4;
            std::vector<uint16_t> first(subCount);
            for (uint32_t s = 0; s < subCount; ++s)
            {
                std::memcpy(&first[s], at, 2);
                at += 4;
                for (int layer = 0; layer < 4; ++layer)
                {
                    skipString(at);
                    at += 16;
                }
            }
            for (uint32_t s = 0; s < subCount; ++s)
            {
                const uint32_t end = s + 1 < subCount ? first[s + 1] : indexCount;
                unsigned low = 0xFFFFu, high = 0;
                for (uint32_t i = first[s]; i < end; ++i)
                {
                    low = index[i] < low ? index[i] : low;
                    high = index[i] > high ? index[i] : high;
                }
                spans += int64_t(high) - int64_t(low) + 1;
            }
        }
        // The loaded arrays are let go outside the time, as the world's are.
        state.PauseTiming();
        for (void* p : kept)
            std::free(p);
        kept.clear();
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(spans);
    if (refused)
        state.SkipWithError("a record's index lies outside its vertices");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}
BENCHMARK(BM_FlatLoadFloor)->Unit(benchmark::kMillisecond);
} // namespace

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(BM_LoadLevelPackage, BM_FlatLoadFloor);
