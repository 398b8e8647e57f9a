// Arbitrary bytes as the audio block of a save game or demo, loaded into a
// sound engine on the loopback output; what loads is saved again, loaded
// again and ticked.
#include "Audio/MilesEngine.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Platform/Audio/PlatformAudio.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

GMemFile* Reader(void const* data, std::size_t size)
{
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile* f = new GMemFile;
    f->OpenBlock(block, std::int32_t(size), std::int32_t(size + 1), true);
    return f;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    MilesEngine* m = Engine();
    GMemFile* in = Reader(data, size);
    if (m->LoadAudio(in))
    {
        m->SaveGame_ResumeSounds();
        m->Tick(0.016f);
        m->StopFinishedSounds();
        GMemFile out;
        out.OpenBlock(std::malloc(64), 0, 64, true);
        if (!m->SaveAudio(&out))
            __builtin_trap();
        GMemFile* again = Reader(out.GetPtr(), std::size_t(out.GetSize()));
        if (!m->LoadAudio(again))
            __builtin_trap();
        delete again;
    }
    delete in;
    m->LoadReset();
    return 0;
}
