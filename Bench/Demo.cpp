// Demo steps: recording and playing one step with 16 and 128 models in the
// view, each moved since the step before, beside fwrite and fread of the
// same bytes (the floor of a recorder that only copies its bytes out).
// - RecordStep/N: one frame (the N models moved) and its recorded step (view
//   record, N change records, the delete list, the sound block) written to
//   the file; peer FwriteStep/N, the same frame's models moved and the
//   step's bytes written. RecordOverFwrite/N runs the two in turn each
//   iteration on one scene (their ratio is its own figure).
// - PlayStep/N: one step of a time demo read and applied; its demo of 200
//   steps plays again from its start when it ends. Peer
//   StepWorkFloor/N: what playing those steps must do besides decoding their
//   records, each in its plainest form (the bytes read, the camera placed,
//   the step's zoom text called, the N models placed, and once a playback
//   the models made anew with their mesh loaded again). Beside it
//   FreadAndPlaceStep/N (the bytes read and the N models placed) and
//   FreadStep/N (the bytes read alone).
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
#include "Script/Script.h"

#include <lua.hpp>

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

// RecordStep and FwriteStep in turn each iteration, on one scene (the
// steadiest figure on a busy machine: both see the same moment's load).
void RecordOverFwrite(benchmark::State& state)
{
    Scene s(int(state.range(0)));
    const size_t bytes = size_t(RecordSteps(s, 20));
    std::vector<char> step(bytes, 1);
    std::FILE* f = std::fopen("../Recordings/bench-floor.bin", "wb");
    gDemoRec->StartRecording("bench");
    s.Frame();
    s.Frame();
    bench::TimeEngineOverPeer(
        state,
        [&] {
            s.Move();
            std::fwrite(step.data(), 1, step.size(), f);
        },
        [&] { s.Frame(); });
    gDemoRec->Stop();
    std::fclose(f);
}
BENCHMARK(RecordOverFwrite)->Arg(16)->Arg(128);

// The steps of one playback.
constexpr int kPlaybackSteps = 200;

void PlayStep(benchmark::State& state)
{
    Scene s(int(state.range(0)));
    RecordSteps(s, kPlaybackSteps);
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
    const size_t bytes = size_t(RecordSteps(s, kPlaybackSteps));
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
    const size_t bytes = size_t(RecordSteps(s, kPlaybackSteps));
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

// The zoom text a step without zoom runs (the engine's own, as it stands).
constexpr char kZoomOff[] = "if Hud then Hud._zoom = false; if Hud._matZoom then MATERIAL.Release(Hud._matZoom) end; "
                            "Hud._matZoom = nil end";

// Playing's floor. Besides its bytes and its models' places, a played step
// must place the camera from its view record and run its zoom text; and a
// playback must make its models anew at its start, with their mesh loaded
// again, since the level change deletes the models and empties the mesh
// cache. Here each is done in its plainest form: the camera's own setters,
// the text compiled once and called, the world's CreateEntity. What the
// world's clearing and the cache's release cost stays out of the time, as
// PlayStep's restart does. Decoding the records (heads, masks, fields, the
// sound block) is left out, so this floor stays below the work a playback
// must do.
void StepWorkFloor(benchmark::State& state)
{
    const int n = int(state.range(0));
    Scene s(n);
    const size_t bytes = size_t(RecordSteps(s, kPlaybackSteps));
    std::vector<char> step(bytes);
    std::FILE* f = std::fopen("../Recordings/bench.iwd", "rb");
    lua_State* L = GScript.GetState();
    if (luaL_loadstring(L, kZoomOff) != 0)
    {
        state.SkipWithError("the zoom text does not compile");
        return;
    }
    const int zoom = luaL_ref(L, LUA_REGISTRYINDEX);
    World* w = GEngine->world;
    View* view = demofuzz::TheView();
    int played = 0;
    float y = 0;
    for (auto _ : state)
    {
        if (played++ % kPlaybackSteps == 0)
        {
            state.PauseTiming();
            demofuzz::ClearWorld();
            w->modelCache.Release();
            s.models.clear();
            state.ResumeTiming();
            for (int i = 0; i < n; ++i)
            {
                Model* m = static_cast<Model*>(w->CreateEntity(EntityKindModel, "sample_chain", "m", 1, false, -1));
                w->AddEntity(m);
                s.models.push_back(m);
            }
        }
        if (std::fread(step.data(), 1, step.size(), f) != step.size())
            std::fseek(f, 0, SEEK_SET);
        benchmark::DoNotOptimize(step.data());
        ++view->scene->frameStamp;
        y += 0.01f;
        Camera& cam = view->camera;
        cam.SetPosition(Vector(0, y, 0));
        cam.SetDispPosition(Vector(0, 0, 0));
        cam.SetRotation(Vector(0, 10, 0));
        cam.InverseTransform();
        cam.SetFOV(90);
        lua_rawgeti(L, LUA_REGISTRYINDEX, zoom);
        if (lua_pcall(L, 0, 0, 0) != 0)
        {
            state.SkipWithError("the zoom text failed");
            break;
        }
        for (size_t i = 0; i < s.models.size(); ++i)
            s.models[i]->SetPositionAndRotation(Vector(float(i), y, 0), s.models[i]->Rotation);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, zoom);
    std::fclose(f);
}
BENCHMARK(StepWorkFloor)->Arg(16)->Arg(128);
// Playing a step reads it and applies it: its floor is the step's work
// above, not the read alone nor the read and the placing (FreadStep and
// FreadAndPlaceStep stay as rows of their own).
GH_BENCH_PEER(PlayStep, StepWorkFloor);
} // namespace
