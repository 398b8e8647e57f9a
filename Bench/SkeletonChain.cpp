// The largest skeleton a model file holds, 65535 joints in one chain: its
// preparation after loading (parents, settling, bind pose and its inverse)
// and one keyframe pose of it, each beside a plain loop over a flat array
// that makes the same matrix products (the floor).
#include "BenchPeers.h"

#include <benchmark/benchmark.h>

#include <vector>

#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Animation.h"

namespace
{
// The floors size their arrays and count their items with this same value, so items per second
// compare directly between an engine run and its floor.
constexpr int Joints = BindSkeleton::MaxJoints;

// A joint's transform relative to its parent: a small turn about z and one unit along y, held in
// the translation row. Neither part is zero, so the products down the chain do real work.
Matrix Step()
{
    Matrix m;
    m.SetRotationZ(0.001f);
    m.m[3][1] = 1.0f;
    return m;
}

// The hierarchy is given by child counts alone: each joint has one child, the next in the array,
// and the last (index 65534) has none. ProcessRelations must run afterwards to derive the parents.
void Chain(AnimatedMesh& mesh)
{
    mesh.skeleton.rootCount = 1;
    mesh.skeleton.joints.Resize(Joints);
    for (int j = 0; j < Joints; ++j)
    {
        mesh.skeleton.joints[j].local = Step();
        mesh.skeleton.joints[j].childCount = j + 1 < Joints ? 1 : 0;
    }
    mesh.skeleton.joints[0].name = String("root");
}

void ChainPreparation(benchmark::State& state)
{
    for (auto _ : state)
    {
        // The preparation rewrites the skeleton in place, so each iteration needs a newly built
        // mesh, and building it is kept off the clock.
        state.PauseTiming();
        AnimatedMesh mesh;
        Chain(mesh);
        state.ResumeTiming();
        mesh.skeleton.ProcessRelations();
        mesh.skeleton.NormalizeJoints(1.0f);
        // The array first receives the bind pose and is then inverted in place. Each inverse reads
        // only its own entry, so no second array is needed.
        mesh.skeleton.inverseBind = mesh.ComputeBindMatrix(GIdentityMatrix);
        for (int i = 0; i < mesh.skeleton.inverseBind.count; ++i)
            mesh.skeleton.inverseBind[i] = mesh.skeleton.inverseBind[i].Inverse();
        benchmark::DoNotOptimize(mesh.skeleton.inverseBind.data);
    }
    state.SetItemsProcessed(state.iterations() * Joints);
}
BENCHMARK(ChainPreparation)->Unit(benchmark::kMillisecond);

// The same products: each joint's chain, orthonormalised, its local form
// rebuilt, then the bind pose and its inverse.
void ChainPreparationFloor(benchmark::State& state)
{
    const Matrix step = Step();
    std::vector<Matrix> local(Joints, step), chain(Joints), world(Joints), bind(Joints);
    for (auto _ : state)
    {
        // Joints must go upwards, as each reads its parent's finished product. The orthonormalised
        // copy goes to world, so it never feeds into the next joint's product.
        for (int j = 0; j < Joints; ++j)
        {
            chain[size_t(j)] = j == 0 ? local[0] : local[size_t(j)] * chain[size_t(j - 1)];
            world[size_t(j)] = chain[size_t(j)];
            world[size_t(j)].Orthonormalize();
        }
        // With row vectors, world[j] = local[j] * world[j - 1], so multiplying by the parent's
        // inverse gives the local form back. The root has no parent and takes its world matrix.
        for (int j = 0; j < Joints; ++j)
            local[size_t(j)] = j == 0 ? world[0] : world[size_t(j)] * world[size_t(j - 1)].Inverse();
        for (int j = 0; j < Joints; ++j)
            bind[size_t(j)] = j == 0 ? local[0] : local[size_t(j)] * bind[size_t(j - 1)];
        for (int j = 0; j < Joints; ++j)
            bind[size_t(j)] = bind[size_t(j)].Inverse();
        benchmark::DoNotOptimize(bind.data());
        // The second loop overwrote the locals, so they are put back for the next iteration to
        // start from the same input.
        for (int j = 0; j < Joints; ++j)
            local[size_t(j)] = step;
    }
    state.SetItemsProcessed(state.iterations() * Joints);
}
BENCHMARK(ChainPreparationFloor)->Unit(benchmark::kMillisecond);

struct Posed
{
    AnimatedMesh mesh;
    KeyframeAnimation* animation;
    Posed()
    {
        Chain(mesh);
        mesh.skeleton.ProcessRelations();
        mesh.skeleton.NormalizeJoints(1.0f);
        animation = new KeyframeAnimation(String("sway"), &mesh);
        mesh.animations.Add(animation);
        AnimationTrack track;
        track.joint = 0;
        track.name = String("root");
        // Two keys, at times 0 and 1, share a rotation and move the root from x = 0 to x = 1.
        // ChainPose samples at 0.5, between them.
        for (int k = 0; k < 2; ++k)
        {
            AnimationKey key;
            key.time = float(k);
            key.rotation = Quaternion(1, 0, 0, 0);
            key.translation = Vector(float(k), 0, 0);
            track.keys.Add(key);
        }
        // There is one track slot for each joint, but only the root's is given keys.
        animation->tracks.Resize(Joints);
        animation->tracks[0] = track;
        animation->length = 1.0f;
    }
};

void ChainPose(benchmark::State& state)
{
    // Static, so the long chain is built once, before the timed loop, and kept when the library
    // calls this function again to settle its iteration count.
    static Posed p;
    DynamicArray<Matrix> pose;
    for (auto _ : state)
    {
        p.animation->Sample(pose, 0.5f, nullptr, GIdentityMatrix, false, 0);
        benchmark::DoNotOptimize(pose.data);
    }
    state.SetItemsProcessed(state.iterations() * Joints);
}
BENCHMARK(ChainPose)->Unit(benchmark::kMillisecond);

// The same products: every joint's local matrix times its parent's world.
void ChainPoseFloor(benchmark::State& state)
{
    std::vector<Matrix> local(Joints, Step()), pose(Joints);
    for (auto _ : state)
    {
        // The root's pose is its local matrix, so the loop starts at 1. The locals are only read
        // here and need no restoring.
        pose[0] = local[0];
        for (int j = 1; j < Joints; ++j)
            pose[size_t(j)] = local[size_t(j)] * pose[size_t(j - 1)];
        benchmark::DoNotOptimize(pose.data());
    }
    state.SetItemsProcessed(state.iterations() * Joints);
}
BENCHMARK(ChainPoseFloor)->Unit(benchmark::kMillisecond);
} // namespace

GH_BENCH_PEER(ChainPreparation, ChainPreparationFloor);
GH_BENCH_PEER(ChainPose, ChainPoseFloor);
