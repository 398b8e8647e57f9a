#pragma once

// Helpers the sound engine's rooms share.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "Audio/MilesEngine.h"
#include "Audio/Recorder/AudioRecorder.h"
#include "Core/Math/Vector.h"

// Lower case, slashes, doubled separators collapsed, up-level steps resolved.
std::string NormalisedSoundPath(char const* name);
// True when the name, normalised, lies inside the data tree's sound or music
// folder ("../data/sounds/", "../data/music/") and climbs no further: the
// names a file or a peer gives (demos, save games) must.
bool IsSoundFolderName(char const* name);

inline float AudioClamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Engine coordinates to the output's (z negated) and back.
inline Vector ToOutput(Vector const& v) { return Vector(v.x, v.y, -v.z); }

// The engine clock in milliseconds.
std::uint32_t AudioNow();

// A value converted to the integer type, held to its range (NaN gives 0):
// rates, durations and positions computed from outside numbers never
// overflow.
template <class T> T Saturate(double v)
{
    if (!(v == v))
        return 0;
    if (v <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(v);
}

// Fade seconds as milliseconds (negative and NaN: 0).
inline std::uint32_t FadeMs(float seconds)
{
    return seconds > 0 ? Saturate<std::uint32_t>(std::floor(double(seconds) * 1000.0)) : 0;
}

// Hands a recorded operation to the demo's sound recorder, first thing, with
// the arguments as the operation received them; operations that the
// outermost one calls on its way are not recorded again.
struct MilesRecordScope
{
    template <class... A>
    MilesRecordScope(MilesEngine* e, int opcode, A const&... args) : engine(e)
    {
        if (engine->recordDepth++ == 0 && engine->recorder)
            Record(engine->recorder, opcode, args...);
    }
    // Out of line: an operation's own path stays short while nothing records.
    template <class... A>
    [[gnu::cold, gnu::noinline]] static void Record(AudioRecorder* recorder, int opcode, A const&... args)
    {
        AudioRecorder::RecordCommand(recorder, opcode, args...);
    }
    ~MilesRecordScope() { --engine->recordDepth; }
    MilesRecordScope(MilesRecordScope const&) = delete;
    MilesRecordScope& operator=(MilesRecordScope const&) = delete;
    MilesEngine* engine;
};
#define AUDIO_RECORD(...) MilesRecordScope audioRecordScope(this, __VA_ARGS__)
