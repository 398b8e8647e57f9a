// Loading a level's ".miw" mesh package of 100,000 triangles into a world
// (reading, checking and sorting every mesh record), beside reading the same
// file's bytes into memory with one fread: the floor any loader stands on.
// The ratio of the two is reported as the counter "xFread" of the load.
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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
} // namespace

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(BM_LoadLevelPackage, BM_FreadWholeFile);
