// Processor skinning of 10,000 vertices with four influences each: the
// mesh's skinning against a plain loop over flat arrays of the same data
// written for speed (the floor).
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Entities/Models/AnimatedMesh.h"

namespace
{
constexpr int Vertices = 10000;
constexpr int Joints = 32;

// One set of input for both benchmarks, reached through Shared(), so they skin the same vertices
// with the same matrices.
struct Data
{
    AnimatedMesh mesh;
    DynamicArray<Matrix> matrices{Joints};
    // The same influences, flat: four joints and four weights a vertex.
    std::vector<int> joints;
    std::vector<float> weights;
    Data()
    {
        mesh.meshes.Resize(1);
        MeshShape& shape = mesh.meshes[0];
        for (int v = 0; v < Vertices; ++v)
        {
            const float f = float(v);
            shape.vertices.Add(MeshVertex(Vector(std::sin(f), std::cos(f), f * 0.001f), Vector(0, 1, 0),
                                          TexCoord(0, 0)));
            Influence inf;
            for (int k = 0; k < 4; ++k)
            {
                // The offsets 0, 5, 10 and 15 stay below 32, so a vertex's four joints always
                // differ. Vertex 5 gets 35 % 32 = 3, then 8, 13 and 18.
                const uint16_t j = uint16_t((v * 7 + k * 5) % Joints);
                // The weights are 0.1, 0.2, 0.3 and 0.4. They add up to 1, so the floor can sum
                // without dividing by a total.
                const float w = 0.1f + 0.1f * float(k);
                inf.pairs.Add({j, w});
                // Pushed in the same order as the pairs, four a vertex, which is what the floor's
                // index v * 4 + k relies on: vertex 2 owns entries 8 to 11.
                joints.push_back(j);
                weights.push_back(w);
            }
            shape.influences.Add(inf);
        }
        for (int j = 0; j < Joints; ++j)
        {
            // Each joint has its own turn and its own shift along x: joint 10 turns by 1 radian
            // and moves by 10.
            matrices[j].SetRotationY(0.1f * float(j));
            matrices[j].m[3][0] = float(j);
        }
    }
};

// Built on the first call, which both benchmarks make before their timed loops.
Data& Shared()
{
    static Data d;
    return d;
}

void MeshSkinning(benchmark::State& state)
{
    Data& d = Shared();
    std::vector<MeshVertex> out(Vertices);
    for (auto _ : state)
    {
        d.mesh.SkinShape(d.mesh.meshes[0], out.data(), d.matrices);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * Vertices);
}
BENCHMARK(MeshSkinning);

void PlainLoopFloor(benchmark::State& state)
{
    Data& d = Shared();
    const MeshShape& shape = d.mesh.meshes[0];
    std::vector<MeshVertex> out(Vertices);
    for (auto _ : state)
    {
        const Matrix* m = d.matrices.data;
        for (int v = 0; v < Vertices; ++v)
        {
            const Vector& p = shape.vertices[v].pos;
            const Vector& n = shape.vertices[v].lit.normal;
            // The sums start again from zero for each vertex.
            float px = 0, py = 0, pz = 0, nx = 0, ny = 0, nz = 0;
            for (int k = 0; k < 4; ++k)
            {
                const Matrix& M = m[d.joints[size_t(v * 4 + k)]];
                const float w = d.weights[size_t(v * 4 + k)];
                // Positions are row vectors, so the translation sits in row 3 and is weighted
                // along with the rest.
                px += w * (p.x * M.m[0][0] + p.y * M.m[1][0] + p.z * M.m[2][0] + M.m[3][0]);
                py += w * (p.x * M.m[0][1] + p.y * M.m[1][1] + p.z * M.m[2][1] + M.m[3][1]);
                pz += w * (p.x * M.m[0][2] + p.y * M.m[1][2] + p.z * M.m[2][2] + M.m[3][2]);
                // Normals are directions and leave out row 3. The sum is stored as it comes,
                // without bringing it back to unit length.
                nx += w * (n.x * M.m[0][0] + n.y * M.m[1][0] + n.z * M.m[2][0]);
                ny += w * (n.x * M.m[0][1] + n.y * M.m[1][1] + n.z * M.m[2][1]);
                nz += w * (n.x * M.m[0][2] + n.y * M.m[1][2] + n.z * M.m[2][2]);
            }
            out[size_t(v)].pos = Vector(px, py, pz);
            out[size_t(v)].lit.normal = Vector(nx, ny, nz);
            // Joints do not change texture coordinates, so they are copied across to complete the
            // output vertex.
            out[size_t(v)].lit.uv = shape.vertices[v].lit.uv;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * Vertices);
}
BENCHMARK(PlainLoopFloor);
} // namespace

// Each engine benchmark beside its peer (same arguments).
GH_BENCH_PEER(MeshSkinning, PlainLoopFloor);
