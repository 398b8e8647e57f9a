// Arbitrary bytes as a whole demo file, played as a time demo in the demo
// fixture (a world, a view, no sound engine): StartPlaying, then Update
// until playback stops. A damaged file must stop playback, never crash,
// loop or take unbounded memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Fuzz/DemoFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    demofuzz::Setup();
    std::FILE* f = std::fopen("../Recordings/fuzz.iwd", "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, size, 1, f);
    std::fclose(f);
    DemoRecording2* demo = gDemoRec;
    if (demo->StartPlaying("fuzz", nullptr, true, false))
    {
        // A time demo plays a record a frame; a file holds fewer records
        // than bytes.
        size_t frames = 0;
        while (demo->IsPlaying())
        {
            ++demofuzz::TheView()->scene->frameStamp;
            demo->Update();
            if (++frames > size + 2)
                __builtin_trap();
        }
    }
    demofuzz::ClearWorld();
    return 0;
}
