#pragma once

#include <cstdint>

// Demo recording and playback (global gDemoRec).
class DemoRecording2
{
public:
    enum : int32_t
    {
        ModeIdle = 0,
        ModeRecording = 1,
        ModePlaying = 2,
    };

    virtual ~DemoRecording2() = default;

    // Records or plays one step.
    virtual void Update();

    int32_t Mode = ModeIdle; // first field
};

// The demo recorder; deleted by the engine object's destructor.
extern DemoRecording2* gDemoRec;
