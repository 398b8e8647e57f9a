// Arbitrary bytes as the sound block of a demo step, replayed by the sound
// recorder into a sound engine on the loopback output.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Audio/MilesEngine.h"
#include "Audio/Recorder/AudioRecorder.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Platform/Audio/PlatformAudio.h"

namespace
{
// The engine is kept for the run (starting one costs far more than an
// input), but every input must start from the same state, so that a finding
// replays on its own: after each input the engine is reset and its settings
// put back, and when its state still differs from a new engine's (something
// the commands changed that neither puts back) it is made anew.
MilesEngine* NewEngine()
{
    MilesEngine* m = new MilesEngine;
    if (!m->StartedOk())
        std::abort();
    m->LoadReset();
    return m;
}

// The engine's saved block, then the settings the block does not carry
// (the listener, the room, the volumes) that the sound commands can change.
std::vector<uint8_t> SavedState(MilesEngine* m)
{
    GMemFile state;
    state.OpenBlock(std::malloc(64), 0, 64, true);
    if (!m->SaveAudio(&state))
        __builtin_trap();
    auto const* p = static_cast<uint8_t const*>(state.GetPtr());
    std::vector<uint8_t> out(p, p + state.GetSize());
    Vector forward, up;
    m->GetPlayerOrientation(forward, up);
    float streaming = 0;
    m->GetStreamingVolume(streaming);
    const Vector position = m->GetPlayerPosition(), velocity = m->GetPlayerVelocity();
    const float settings[] = {position.x, position.y, position.z, velocity.x, velocity.y, velocity.z,
                              forward.x, forward.y, forward.z, up.x, up.y, up.z,
                              float(m->GetCurrentRoomType()), m->GetCurrent2DIntensity(),
                              m->GetCurrent3DIntensity(), float(m->GetDefaultObstruction()),
                              m->GetSoundSpeedRandomizer(), m->GetMasterVolumeLevel(),
                              m->Get3DDigitalEffectsVolume(), streaming};
    auto const* b = reinterpret_cast<uint8_t const*>(settings);
    out.insert(out.end(), b, b + sizeof settings);
    return out;
}

// Two states alike but for the two ages of the speed fade's times
// (bytes 26 to 33: a reset sets the times to 0, whose age is the clock).
bool SameState(std::vector<uint8_t> const& a, std::vector<uint8_t> const& b)
{
    if (a.size() != b.size() || a.size() < 34)
        return false;
    return std::equal(a.begin(), a.begin() + 26, b.begin()) && std::equal(a.begin() + 34, a.end(), b.begin() + 34);
}

struct Kept
{
    MilesEngine* engine = nullptr;
    std::vector<uint8_t> fresh; // the state of a new engine
    // A new engine's settings, put back after each input.
    Vector position, velocity, forward, up;
    int room = 0;
    float intensity2D = 1, intensity3D = 1, randomizer = 0, master = 1, effects = 1, streaming = 1;
    bool obstruction = false;

    void Remember()
    {
        MilesEngine* m = engine;
        position = m->GetPlayerPosition();
        velocity = m->GetPlayerVelocity();
        m->GetPlayerOrientation(forward, up);
        room = m->GetCurrentRoomType();
        intensity2D = m->GetCurrent2DIntensity();
        intensity3D = m->GetCurrent3DIntensity();
        obstruction = m->GetDefaultObstruction();
        randomizer = m->GetSoundSpeedRandomizer();
        master = m->GetMasterVolumeLevel();
        effects = m->Get3DDigitalEffectsVolume();
        m->GetStreamingVolume(streaming);
    }

    void PutBack()
    {
        MilesEngine* m = engine;
        m->SetPlayerPosition(position);
        m->SetPlayerVelocity(velocity);
        m->SetPlayerOrientation(forward, up);
        m->SetRoom(room, false);
        m->SetRoomIntensity2D(intensity2D, 0);
        m->SetRoomIntensity3D(intensity3D, 0);
        m->SetDefaultObstruction(obstruction);
        m->SetSoundSpeedRandomizer(randomizer);
        m->SetMasterVolumeLevel(master);
        m->Set3DDigitalEffectsVolume(effects);
        m->SetStreamingVolume(streaming);
        m->SetSpeakersFlip(false);
    }
};

Kept& Engine()
{
    static Kept kept = [] {
        setenv("ALSOFT_DRIVERS", "null", 1);
        GFileManager::SetQuiet(true);
        AudioSetOutput(AudioOutput::Loopback);
        AudioSetVoiceLimit(16);
        Kept k;
        k.engine = NewEngine();
        k.Remember();
        k.fresh = SavedState(k.engine);
        return k;
    }();
    return kept;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Kept& kept = Engine();
    MilesEngine* m = kept.engine;
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile in;
    in.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    {
        AudioRecorder r(m);
        GMemFile state;
        const std::vector<uint8_t>& fresh = kept.fresh;
        state.OpenBlock(std::malloc(fresh.size()), 0, int32_t(fresh.size()), true);
        state.Write(fresh.data(), int(fresh.size()));
        state.Seek(0, 0);
        r.BeginPlaying(&state, false);
        r.PlayCommands(&in, false);
        m->Tick(0.016f);
        m->StopFinishedSounds();
        r.Clear();
    }
    m->LoadReset();
    kept.PutBack();
    if (!SameState(SavedState(m), kept.fresh))
    {
        delete m;
        kept.engine = NewEngine();
    }
    return 0;
}
