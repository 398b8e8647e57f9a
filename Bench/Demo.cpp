// Demo steps: recording and playing one step with 16 and 128 models in the
// view, each moved since the step before, beside fwrite and fread of the
// same bytes (the floor of a recorder that only copies its bytes out).
// - RecordStep/N: one frame (the N models moved) and its recorded step (view
//   record, N change records, the delete list, the sound block) written to
//   the file; peer FwriteStep/N, the same frame's models moved and the
//   step's bytes written.
// - PlayStep/N: one step of a time demo read and applied; peer
//   FreadAndPlaceStep/N (the step's bytes read and the N models placed),
//   beside FreadStep/N (the bytes read alone).
// The counter BytesPerStep is the step's size; BytesPerMinute what a
// minute of such steps (25 a second) writes.
#include "BenchPeers.h"
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "Entities/Models/Model.h"
#include "Fuzz/DemoFixture.h"
#include "Platform/Clock/PlatformClock.h"

namespace
{
uint32_t gNow = 100000;
ClockSource const kClock = {
    [](int64_t* v) {
        *v = int64_t(gNow) * 1000000;
        return true;
    },
    [] { return int64_t(1000000000); },
    [] { return gNow; },
    [](uint32_t ms) { gNow += ms; },
};

struct Scene
{
    std::vector<Model*> models;
    explicit Scene(int n)
    {
        SetClockSource(&kClock);
        demofuzz::Setup();
        demofuzz::ClearWorld();
        World* w = GEngine->world;
        for (int i = 0; i < n; ++i)
        {
            Model* m = static_cast<Model*>(w->CreateEntity(EntityKindModel, "sample_chain", "m", 1, false, -1));
            w->AddEntity(m);
            m->SetPosition(Vector(float(i), 0, 0));
            models.push_back(m);
        }
    }
    ~Scene() { demofuzz::ClearWorld(); }
    // The frame's own work, outside the recorder: the clock on, every model
    // moved and drawn.
    void Move()
    {
        gNow += 40;
        View* view = demofuzz::TheView();
        ++view->scene->frameStamp;
        for (Model* m : models)
        {
            m->SetPosition(m->GetPosition() + Vector(0, 0.01f, 0));
            m->visibleFrame = view->scene->frameStamp;
        }
    }
    // One frame: the models moved, then the recorder's step.
    void Frame()
    {
        Move();
        gDemoRec->Update();
    }
};

uintmax_t FileSize() { return std::filesystem::file_size("../Recordings/bench.iwd"); }

// Records `steps` steps and returns the bytes of one step.
double RecordSteps(Scene& s, int steps)
{
    gDemoRec->StartRecording("bench");
    s.Frame();
    s.Frame();
    const uintmax_t before = FileSize();
    for (int i = 0; i < steps; ++i)
        s.Frame();
    gDemoRec->Stop();
    return double(FileSize() - before) / steps;
}

void RecordStep(benchmark::State& state)
{
    Scene s(int(state.range(0)));
    const double bytes = RecordSteps(s, 20);
    gDemoRec->StartRecording("bench");
    s.Frame();
    s.Frame();
    for (auto _ : state)
        s.Frame();
    gDemoRec->Stop();
    state.counters["BytesPerStep"] = bytes;
    state.counters["BytesPerMinute"] = bytes * 25 * 60;
}
BENCHMARK(RecordStep)->Arg(16)->Arg(128);

void FwriteStep(benchmark::State& state)
{
    Scene s(int(state.range(0)));
    const size_t bytes = size_t(RecordSteps(s, 20));
    std::vector<char> step(bytes, 1);
    std::FILE* f = std::fopen("../Recordings/bench-floor.bin", "wb");
    for (auto _ : state)
    {
        s.Move();
        std::fwrite(step.data(), 1, step.size(), f);
    }
    std::fclose(f);
}
BENCHMARK(FwriteStep)->Arg(16)->Arg(128);
GH_BENCH_PEER(RecordStep, FwriteStep);

void PlayStep(benchmark::State& state)
{
    Scene s(int(state.range(0)));
    RecordSteps(s, 200);
    demofuzz::ClearWorld();
    View* view = demofuzz::TheView();
    bool started = false;
    for (auto _ : state)
    {
        if (!gDemoRec->IsPlaying())
        {
            state.PauseTiming();
            demofuzz::ClearWorld();
            started = gDemoRec->StartPlaying("bench", nullptr, true, false);
            gDemoRec->Update(); // the level change
            state.ResumeTiming();
            if (!started)
                break;
        }
        ++view->scene->frameStamp;
        gDemoRec->Update();
    }
    gDemoRec->Stop();
}
BENCHMARK(PlayStep)->Arg(16)->Arg(128);

void FreadStep(benchmark::State& state)
{
    Scene s(int(state.range(0)));
    const size_t bytes = size_t(RecordSteps(s, 200));
    std::vector<char> step(bytes);
    std::FILE* f = std::fopen("../Recordings/bench.iwd", "rb");
    for (auto _ : state)
    {
        if (std::fread(step.data(), 1, step.size(), f) != step.size())
            std::fseek(f, 0, SEEK_SET);
        benchmark::DoNotOptimize(step.data());
    }
    std::fclose(f);
}
BENCHMARK(FreadStep)->Arg(16)->Arg(128);

// A step's floor: its bytes read, and each of the N models that moved put
// at its new place and turn (what applying a moved model's record must do
// at the least: its transform and its bounds follow).
void FreadAndPlaceStep(benchmark::State& state)
{
    Scene s(int(state.range(0)));
    const size_t bytes = size_t(RecordSteps(s, 200));
    std::vector<char> step(bytes);
    std::FILE* f = std::fopen("../Recordings/bench.iwd", "rb");
    float y = 0;
    for (auto _ : state)
    {
        if (std::fread(step.data(), 1, step.size(), f) != step.size())
            std::fseek(f, 0, SEEK_SET);
        benchmark::DoNotOptimize(step.data());
        y += 0.01f;
        for (size_t i = 0; i < s.models.size(); ++i)
            s.models[i]->SetPositionAndRotation(Vector(float(i), y, 0), s.models[i]->Rotation);
    }
    std::fclose(f);
}
BENCHMARK(FreadAndPlaceStep)->Arg(16)->Arg(128);
// Playing a step reads it and applies it: its floor is the read and the
// models' placing, not the read alone (FreadStep stays as its own row).
GH_BENCH_PEER(PlayStep, FreadAndPlaceStep);
} // namespace
