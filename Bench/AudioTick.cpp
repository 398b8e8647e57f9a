// The sound engine's frame: the listener and every 3D sound move, then the
// tick (fades, the voice pass over 256 virtual sounds and 32 voices, one
// obstruction trace). Beside it, the output work that has to happen anyway:
// the listener and the 32 playing sources moved with direct calls of the
// output library on the same device. The ratio of the two is the engine's
// bookkeeping overhead per frame.

#include "BenchPeers.h"
#include "Audio/MilesEngine.h"
#include "Platform/Audio/PlatformAudio.h"

#include <AL/al.h>
#include <benchmark/benchmark.h>

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int kVoices = 32;
constexpr int kVirtual = 256;

std::string WriteTone()
{
    std::string path = "/tmp/gh-bench-tone.wav";
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<float> s(44100);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = float(0.5 * std::sin(double(i) * 0.1));
    sf_writef_float(f, s.data(), sf_count_t(s.size()));
    sf_close(f);
    return path;
}

struct Scene
{
    MilesEngine* engine = nullptr;
    std::vector<int> sounds;
    Scene()
    {
        setenv("ALSOFT_DRIVERS", "null", 1);
        AudioSetOutput(AudioOutput::Loopback);
        AudioSetVoiceLimit(kVoices);
        engine = new MilesEngine;
        std::string tone = WriteTone();
        for (int i = 0; i < kVoices + kVirtual; ++i)
        {
            Vector p(float(i % 17) - 8, 0, float(i / 17));
            sounds.push_back(engine->Sound3D_CreateEx(tone.c_str(), 0, true, 0, p, 1, 100, 1, true, false, false, 1));
        }
    }
    ~Scene() { delete engine; }
};

void BM_SoundEngineFrame(benchmark::State& state)
{
    Scene scene;
    float t = 0;
    for (auto _ : state)
    {
        t += 0.01f;
        Vector listener(std::sin(t), 0, std::cos(t));
        scene.engine->SetPlayerPosition(listener);
        for (std::size_t i = 0; i < scene.sounds.size(); ++i)
        {
            Vector p(float(i % 17) - 8 + std::sin(t), 0, float(i / 17));
            scene.engine->Sound3D_SetPosition(scene.sounds[i], p);
        }
        scene.engine->Tick(0.016f);
    }
    int s2, s3, st, v2, v3, sp, cpu;
    scene.engine->GetSoundCounts(s2, s3, st, v2, v3, sp, cpu);
    state.counters["voices"] = v3;
    state.counters["sounds"] = s3;
}
BENCHMARK(BM_SoundEngineFrame);

void BM_DirectSourceUpdates(benchmark::State& state)
{
    Scene scene; // the same device and context, with its 32 playing sources
    std::vector<ALuint> sources(kVoices);
    alGenSources(kVoices, sources.data());
    float t = 0;
    for (auto _ : state)
    {
        t += 0.01f;
        alListener3f(AL_POSITION, std::sin(t), 0, -std::cos(t));
        for (int i = 0; i < kVoices; ++i)
            alSource3f(sources[std::size_t(i)], AL_POSITION, float(i % 17) - 8 + std::sin(t), 0, -float(i / 17));
    }
    alDeleteSources(kVoices, sources.data());
}
BENCHMARK(BM_DirectSourceUpdates);

// The frame's work written flat, the engine's peer: the listener and all
// 288 sounds move (their positions kept in one array), the 32 that have
// voices are moved on the output with direct calls, as playing sources like
// the engine's voices (the library does more for a playing source than for
// an idle one), the 32 are checked against their hearing range, and one
// voice's state is read (the obstruction trace's).
void BM_FlatSoundFrame(benchmark::State& state)
{
    Scene scene; // the same device and context, with the engine's 32 playing voices
    std::vector<short> pcm(44100);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = short(16000 * std::sin(double(i) * 0.1));
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * sizeof(short)), 44100);
    std::vector<ALuint> sources(kVoices);
    alGenSources(kVoices, sources.data());
    for (ALuint source : sources)
    {
        alSourcei(source, AL_BUFFER, ALint(buffer));
        alSourcei(source, AL_LOOPING, AL_TRUE);
        alSourcePlay(source);
    }
    std::vector<Vector> positions(scene.sounds.size());
    std::vector<float> maxDistance(scene.sounds.size(), 100.0f);
    float t = 0;
    unsigned cursor = 0;
    for (auto _ : state)
    {
        t += 0.01f;
        Vector listener(std::sin(t), 0, std::cos(t));
        alListener3f(AL_POSITION, listener.x, listener.y, -listener.z);
        for (std::size_t i = 0; i < positions.size(); ++i)
        {
            positions[i] = Vector(float(i % 17) - 8 + std::sin(t), 0, float(i / 17));
            if (i < std::size_t(kVoices))
                alSource3f(sources[i], AL_POSITION, positions[i].x, positions[i].y, -positions[i].z);
        }
        int outOfRange = 0;
        for (int v = 0; v < kVoices; ++v)
            outOfRange += (positions[std::size_t(v)] - listener).Length() > maxDistance[std::size_t(v)] ? 1 : 0;
        benchmark::DoNotOptimize(outOfRange);
        ALint playing = 0;
        cursor = (cursor + 1) % unsigned(kVoices);
        alGetSourcei(sources[cursor], AL_SOURCE_STATE, &playing);
        benchmark::DoNotOptimize(playing);
    }
    int playing = 0;
    for (ALuint source : sources)
    {
        ALint st = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &st);
        playing += st == AL_PLAYING ? 1 : 0;
    }
    state.counters["voices"] = playing;
    alDeleteSources(kVoices, sources.data());
    alDeleteBuffers(1, &buffer);
}
BENCHMARK(BM_FlatSoundFrame);
} // namespace

// Each engine benchmark beside its peer (same arguments). The direct
// source updates alone stay as their own row: they leave out the 256
// sounds without voices and move idle sources.
GH_BENCH_PEER(BM_SoundEngineFrame, BM_FlatSoundFrame);
