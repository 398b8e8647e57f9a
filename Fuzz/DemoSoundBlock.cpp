// Arbitrary bytes as the sound block of a demo step, replayed by the sound
// recorder into a sound engine on the loopback output.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Audio/MilesEngine.h"
#include "Audio/Recorder/AudioRecorder.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Platform/Audio/PlatformAudio.h"

namespace
{
MilesEngine* Engine()
{
    static MilesEngine* engine = [] {
        setenv("ALSOFT_DRIVERS", "null", 1);
        GFileManager::SetQuiet(true);
        AudioSetOutput(AudioOutput::Loopback);
        AudioSetVoiceLimit(16);
        MilesEngine* m = new MilesEngine;
        if (!m->StartedOk())
            std::abort();
        return m;
    }();
    return engine;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MilesEngine* m = Engine();
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile in;
    in.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    {
        AudioRecorder r(m);
        GMemFile state;
        state.OpenBlock(std::malloc(64), 0, 64, true);
        // The recorder plays from a clean engine each time.
        m->LoadReset();
        if (!m->SaveAudio(&state))
            __builtin_trap();
        state.Seek(0, 0);
        r.BeginPlaying(&state, false);
        r.PlayCommands(&in, false);
        m->Tick(0.016f);
        m->StopFinishedSounds();
        r.Clear();
    }
    m->LoadReset();
    return 0;
}
