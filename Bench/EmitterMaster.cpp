// One change of an emitter definition reaching 1,000 live emitters made
// from it (each in a particle effect of its own), as the emitter editor
// propagates every edit: the particle system's UpdateAllEmittersWithMaster,
// which finds the definition's instances in its library, beside a plain loop
// over an array of the same instances doing the same copy (the definition
// fields but each instance's start delay, origin and run-time bits, the
// texture and material pointers, the spawn accumulator, then the owner's
// placement of its emitters).
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Core/Files/GFileManager.h"
#include "Entities/ParticleEffect.h"
#include "Render/Particles/ParticleSystem.h"

namespace
{
constexpr int Live = 1000;

struct Library
{
    std::unique_ptr<ParticleSystem> system = std::make_unique<ParticleSystem>();
    std::vector<std::unique_ptr<ParticleEffect>> effects;
    std::vector<ParticleEmitter*> instances;
    ParticleEmitter* master = nullptr;

    Library()
    {
        GFileManager::SetQuiet(true);
        // No file gives the definition: the first request makes the master,
        // which then takes a blend mode the system draws.
        system->CreateEmitter("bench.ini", false);
        master = system->GetMasterEmitter("bench.ini");
        master->BlendMode = EmitterBlendAdd;
        for (int i = 0; i < Live; ++i)
        {
            effects.push_back(std::make_unique<ParticleEffect>());
            effects.back()->SetParticleSystem(system.get());
            ParticleEmitter* e = system->CreateEmitter("bench.ini", false);
            effects.back()->AddEmitter(e);
            instances.push_back(e);
        }
    }
    ~Library()
    {
        effects.clear();
        system.reset();
        GFileManager::SetQuiet(false);
    }
};

void UpdateAllEmittersWithMaster(benchmark::State& state)
{
    Library lib;
    float size = 1.0f;
    for (auto _ : state)
    {
        lib.master->StartSizeMax = size += 0.001f;
        lib.system->UpdateAllEmittersWithMaster(lib.master);
        benchmark::DoNotOptimize(lib.instances.back()->StartSizeMax);
    }
    state.SetItemsProcessed(state.iterations() * Live);
}

void CopyDefinitionLoop(benchmark::State& state)
{
    Library lib;
    float size = 1.0f;
    for (auto _ : state)
    {
        ParticleEmitter const& m = *lib.master;
        lib.master->StartSizeMax = size += 0.001f;
        for (ParticleEmitter* e : lib.instances)
        {
            const float startTime = e->StartTime;
            const Vector origin = e->Origin;
            const uint32_t runtime = e->Flags & (EmitterFlagActive | EmitterFlagStopping);
            static_cast<EmitterDefinition&>(*e) = m;
            e->StartTime = startTime;
            e->Origin = origin;
            e->Flags = (e->Flags & ~(EmitterFlagActive | EmitterFlagStopping)) | runtime;
            e->SpawnAccumulator = e->SpawnInterval;
            e->Orientation = m.Orientation;
            e->Tex = m.Tex;
            e->WarpTex = m.WarpTex;
            e->Mat = m.Mat;
            e->FallbackMat = m.FallbackMat;
            if (e->Owner)
            {
                e->Owner->SetWarpMarker(0);
                e->Owner->SetRenderGroup(4);
                e->Owner->SetupEmitters(false);
            }
        }
        benchmark::DoNotOptimize(lib.instances.back()->StartSizeMax);
    }
    state.SetItemsProcessed(state.iterations() * Live);
}
} // namespace

BENCHMARK(UpdateAllEmittersWithMaster);
BENCHMARK(CopyDefinitionLoop);
GH_BENCH_PEER(UpdateAllEmittersWithMaster, CopyDefinitionLoop);
