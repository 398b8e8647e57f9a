// DemoFuzzSeeds <corpus folder>: records the seeds of the demo fuzz targets
// with the demo recorder itself: a short recording of a light and a model
// that moves, leaves the view and comes back (DemoFile/), and sound blocks
// written by the sound recorder (DemoSoundBlock/).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Audio/Recorder/AudioRecorder.h"
#include "Core/Files/GFile.h"
#include "Entities/Light.h"
#include "Entities/Models/Model.h"
#include "Fuzz/DemoFixture.h"
#include "Platform/Clock/PlatformClock.h"

namespace
{
// Plays two small scenes through the demo recorder and a list of commands through the sound
// recorder, and saves what they write as seeds under gRoot. main moves the entities and calls
// Frame for each step; Frame drives the clock kept in gNow, so the recorded times do not depend on
// the machine's speed. Recorded and Block turn the recorders' output into strings for Put.
std::filesystem::path gRoot;

void Put(char const* target, char const* name, std::string const& bytes)
{
    std::filesystem::create_directories(gRoot / target);
    std::ofstream(gRoot / target / name, std::ios::binary) << bytes;
}

uint32_t gNow = 100000;
// One hand-moved time in two units: 100000 ms gives 100000 * 1000000 = 10^11 ticks at 10^9 a
// second, which is 100 s. The cast comes before the multiplication because 32 bits would overflow.
// The last callback adds its milliseconds to gNow instead of waiting.
ClockSource const kClock = {
    [](int64_t* v) {
        *v = int64_t(gNow) * 1000000;
        return true;
    },
    [] { return int64_t(1000000000); },
    [] { return gNow; },
    [](uint32_t ms) { gNow += ms; },
};

// An entity is marked as seen by giving it the scene's new frameStamp. One left out of the list
// keeps an older stamp, so Frame({}) is a frame in which neither entity is marked.
void Frame(std::initializer_list<Entity*> seen)
{
    gNow += 40;
    View* view = demofuzz::TheView();
    ++view->scene->frameStamp;
    for (Entity* e : seen)
        e->visibleFrame = view->scene->frameStamp;
    gDemoRec->Update();
}

// Call after Stop and before the next StartRecording: both recordings are named seed and are read
// from this one path, relative to the working directory.
std::string Recorded()
{
    std::ifstream in("../Recordings/seed.iwd", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Block(AudioRecorder& r)
{
    GMemFile f;
    f.OpenBlock(std::malloc(64), 0, 64, true);
    r.WriteCommands(&f);
    return std::string(static_cast<char const*>(f.GetPtr()), size_t(f.GetSize()));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: DemoFuzzSeeds <corpus folder>\n");
        return 2;
    }
    gRoot = std::filesystem::absolute(argv[1]);
    SetClockSource(&kClock);
    demofuzz::Setup();
    World* w = GEngine->world;

    Light* lamp = static_cast<Light*>(w->CreateEntity(EntityKindLight, "", "lamp", 1, false, -1));
    Model* doll = static_cast<Model*>(w->CreateEntity(EntityKindModel, "sample_chain", "doll", 1, false, -1));
    if (!lamp || !doll)
        return 1;
    w->AddEntity(lamp);
    w->AddEntity(doll);
    lamp->SetPosition(Vector(1, 2, 3));
    doll->SetPosition(Vector(4, 0, 4));

    gDemoRec->StartRecording("seed");
    Frame({doll});
    Frame({doll});
    doll->SetPosition(Vector(5, 0, 4));
    lamp->SetPosition(Vector(1, 3, 3));
    Frame({doll});
    Frame({});
    doll->SetPosition(Vector(6, 1, 4));
    Frame({doll});
    gDemoRec->Stop();
    Put("DemoFile", "light-and-model", Recorded());

    gDemoRec->StartRecording("seed");
    Frame({});
    Frame({});
    gDemoRec->Stop();
    Put("DemoFile", "quiet", Recorded());

    AudioRecorder r(nullptr);
    Put("DemoSoundBlock", "quiet", Block(r));
    AudioRecorder::RecordCommand(&r, 21, "../Data/Sounds/step.wav", (unsigned char)5);
    AudioRecorder::RecordCommand(&r, 23, 0);
    AudioRecorder::RecordCommand(&r, 31, 0, 0.5f, 0.0f);
    AudioRecorder::RecordCommand(&r, 37, (unsigned char)3, true, 0.0f, Vector(1, 2, 3), 2.0f, 40.0f, 1.0f, false,
                                 false, false, 1.0f, "../Data/Sounds/ambient.wav");
    AudioRecorder::RecordCommand(&r, 48, 0, 0.5f, 0.0f);
    AudioRecorder::RecordCommand(&r, 49, 0, 4.0f, 40.0f);
    AudioRecorder::RecordCommand(&r, 64, Vector(1, 2, 3));
    AudioRecorder::RecordCommand(&r, 3, 0.0f);
    AudioRecorder::RecordCommand(&r, 16);
    AudioRecorder::RecordCommand(&r, 17, 0);
    Put("DemoSoundBlock", "commands", Block(r));
    return 0;
}
