// Demo steps: recording and playing one step with 16 and 128 models in the
// view, each moved since the step before, beside fwrite and fread of the
// same bytes (the floor of a recorder that only copies its bytes out).
// - RecordStep/N: one frame (the N models moved) and its recorded step (view
//   record, N change records, the delete list, the sound block) written to
//   the file; peer RecordWorkFloor/N: what recording the step must do
//   besides laying out its records, each in its plainest form (the scripts
//   asked, the moved fields told apart and copied, the step's bytes
//   written). Beside it FwriteStep/N, the same frame's models moved and the
//   step's bytes written; RecordOverFwrite/N runs RecordStep and FwriteStep
//   in turn each iteration on one scene (their ratio is its own figure).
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
#include <cstring>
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

// Recording's floor. Besides writing its bytes, a recorded step must ask
// the scripts for the level's name ("Game_DemoGetMapName"), read their zoom
// flag (Hud._zoom) and run "Game:RecordPlayers()" (whose
// CONSOLE.DemoRecordPlayer call brings the view record); and for each model
// in view tell which of its fields moved since its last record and lay
// those out. Here each is done in its plainest form: the function and the
// text fetched or compiled once and called through the script interface,
// the camera's fields copied, each model's place and turn compared with the
// copy kept at its last record and the changed ones copied, the rest of its
// record copied from a ready block; then the step's bytes (as many as a
// recorded step's) written with fwrite. The heads, the list of entities
// that left, the sound block and every field the models do not change are
// left out, so this floor stays below the work a recorder must do.
void RecordWorkFloor(benchmark::State& state)
{
    const int n = int(state.range(0));
    Scene s(n);
    const size_t bytes = size_t(RecordSteps(s, 20));
    // Each model's record past its mask and place, as many bytes as the
    // recorded step gives a model.
    const std::vector<unsigned char> rest(bytes / size_t(n) > 16 ? bytes / size_t(n) - 16 : 1, 1);
    std::vector<unsigned char> step(bytes + size_t(n) * (36 + rest.size()) + 64);
    std::FILE* f = std::fopen("../Recordings/bench-floor.bin", "wb");
    lua_State* L = GScript.GetState();
    if (luaL_loadstring(L, "Game:RecordPlayers()") != 0)
    {
        state.SkipWithError("the players' text does not compile");
        return;
    }
    const int players = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_getglobal(L, "Game_DemoGetMapName");
    const int mapName = luaL_ref(L, LUA_REGISTRYINDEX);
    struct Last
    {
        Vector position{65535, 65535, 65535};
        Quaternion rotation{65535, 65535, 65535, 65535};
    };
    std::vector<Last> last(static_cast<size_t>(n));
    Camera& cam = demofuzz::TheView()->camera;
    auto put = [&](size_t& at, const void* data, size_t size) {
        std::memcpy(step.data() + at, data, size);
        at += size;
    };
    for (auto _ : state)
    {
        s.Move();
        size_t at = 0;
        lua_rawgeti(L, LUA_REGISTRYINDEX, mapName);
        if (lua_pcall(L, 0, 1, 0) != 0)
        {
            state.SkipWithError("the level's name cannot be had");
            break;
        }
        benchmark::DoNotOptimize(lua_tostring(L, -1));
        lua_pop(L, 1);
        lua_getglobal(L, "Hud");
        lua_getfield(L, -1, "_zoom");
        step[at++] = lua_toboolean(L, -1) ? 1 : 0;
        lua_pop(L, 2);
        lua_rawgeti(L, LUA_REGISTRYINDEX, players);
        if (lua_pcall(L, 0, 0, 0) != 0)
        {
            state.SkipWithError("the players' text failed");
            break;
        }
        const Vector angles = cam.GetRawRotation(), position = cam.GetPosition();
        const float fov = cam.GetFOV();
        put(at, &angles, sizeof angles);
        put(at, &position, sizeof position);
        put(at, &fov, sizeof fov);
        for (int i = 0; i < n; ++i)
        {
            const Model* m = s.models[size_t(i)];
            Last& was = last[size_t(i)];
            const size_t maskAt = at;
            at += 4;
            uint32_t mask = 0;
            if (m->Position.x != was.position.x || m->Position.y != was.position.y || m->Position.z != was.position.z)
            {
                mask |= 0x2;
                put(at, &m->Position, sizeof m->Position);
                was.position = m->Position;
            }
            const Quaternion& q = m->Rotation;
            if (q.x != was.rotation.x || q.y != was.rotation.y || q.z != was.rotation.z || q.w != was.rotation.w)
            {
                mask |= 0x4;
                put(at, &q, sizeof q);
                was.rotation = q;
            }
            std::memcpy(step.data() + maskAt, &mask, 4);
            put(at, rest.data(), rest.size());
        }
        std::fwrite(step.data(), 1, bytes, f);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, players);
    luaL_unref(L, LUA_REGISTRYINDEX, mapName);
    std::fclose(f);
}
BENCHMARK(RecordWorkFloor)->Arg(16)->Arg(128);
// Recording a step asks the scripts and tells the moved fields apart, then
// writes: its floor is the step's work above, not the write alone
// (FwriteStep stays as a row of its own, and RecordOverFwrite times the
// recorder against it in the same iterations).
GH_BENCH_PEER(RecordStep, RecordWorkFloor);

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
