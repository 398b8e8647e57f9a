// Music and other long sounds: streams in reusable slots, read through the
// file callbacks while they play.

#include "Audio/MilesEngine.h"

#include "Audio/Engine/AudioInternal.h"
#include "Platform/Audio/PlatformAudio.h"

// An entry of -1 holds no stream. It is the value StreamingSound_Create returns on failure, and
// Stream turns it into null, so passing such an entry to the functions below does nothing.
int GSoundScriptStreamSlots[4] = {-1, -1, -1, -1};

// The gate for the calls below that take a slot: a negative number, one past the end and a closed
// slot all give null, so those calls do nothing or return a default. The pointer is good only
// until the next StreamingSound_Create, whose emplace_back may move the records.
MilesStreamingSound* MilesEngine::Stream(int slot)
{
    if (slot < 0 || slot >= int(streams.size()))
        return nullptr;
    MilesStreamingSound& s = streams[std::size_t(slot)];
    return s.active && s.stream ? &s : nullptr;
}

int MilesEngine::StreamingSound_Create(char const* name)
{
    if (!driver || !name)
        return -1;
    // Opened before a slot is chosen, so a failed open takes no slot and leaves the free list as
    // it was.
    AudioStream* stream = driver->OpenStream(name);
    if (!stream)
        return -1;
    int slot;
    if (!freeStreamSlots.empty())
    {
        slot = freeStreamSlots.back();
        freeStreamSlots.pop_back();
    }
    else
    {
        streams.emplace_back(defaultLowPass);
        slot = int(streams.size()) - 1;
    }
    MilesStreamingSound& s = streams[std::size_t(slot)];
    s.active = true;
    s.stream = stream;
    s.name = name;
    s.lowPass = defaultLowPass;
    s.loopCount = 1;
    // s.volume is not set here: a new record has its initial value and a reused one the 1.0 that
    // StreamingSound_Delete left.
    stream->Sample()->SetVolume(s.volume * streamingVolume);
    stream->SetUserData(0, slot);
    s.playbackRate = stream->Sample()->PlaybackRate();
    // The world speed is left alone: opening music does not end a slow
    // motion.
    float lp = defaultLowPass < globalLowPassCap ? defaultLowPass : globalLowPassCap;
    stream->Sample()->SetLowPass(lp);
    return slot;
}

// Puts the record back to its defaults, since the slot will be reused. A second delete finds the
// slot inactive and returns early, so a slot number cannot enter the free list twice.
void MilesEngine::StreamingSound_Delete(int slot)
{
    MilesStreamingSound* s = Stream(slot);
    if (!s)
        return;
    driver->CloseStream(s->stream);
    s->stream = nullptr;
    s->active = false;
    s->name.clear();
    s->lowPass = 1.0f;
    s->loopCount = 1;
    s->playbackRate = 0;
    s->volume = 1.0f;
    freeStreamSlots.push_back(slot);
}

void MilesEngine::StreamingSound_Play(int slot)
{
    if (MilesStreamingSound* s = Stream(slot))
        s->stream->Start();
}

void MilesEngine::StreamingSound_Stop(int slot)
{
    if (MilesStreamingSound* s = Stream(slot))
        s->stream->Pause(true);
}

void MilesEngine::StreamingSound_Resume(int slot)
{
    if (MilesStreamingSound* s = Stream(slot))
        s->stream->Pause(false);
}

void MilesEngine::StreamingSound_SetLoopCount(int slot, int count)
{
    if (MilesStreamingSound* s = Stream(slot))
    {
        s->loopCount = count;
        s->stream->SetLoopCount(count);
    }
}

int MilesEngine::StreamingSound_GetLoopCount(int slot)
{
    MilesStreamingSound* s = Stream(slot);
    if (!s)
        return 0;
    // The stream's own count replaces the stored one, which may be out of date once the stream has
    // been playing.
    s->loopCount = s->stream->LoopCount();
    return s->loopCount;
}

void MilesEngine::StreamingSound_SetVolume(int slot, float volume)
{
    MilesStreamingSound* s = Stream(slot);
    if (!s)
        return;
    if (volume < 0)
        volume = 0;
    // The record keeps the volume before the streaming scale, so GetVolume returns what was set:
    // 0.8 under a streamingVolume of 0.5 is sent as 0.4 and read back as 0.8.
    s->volume = volume;
    s->stream->Sample()->SetVolume(volume * streamingVolume);
}

// Leaves out untouched when the slot has no stream, so the caller should give it a value first.
void MilesEngine::StreamingSound_GetVolume(int slot, float& out)
{
    if (MilesStreamingSound* s = Stream(slot))
        out = s->volume;
}

void MilesEngine::StreamingSound_SetLowPass(int slot, float cutOff)
{
    MilesStreamingSound* s = Stream(slot);
    if (!s)
        return;
    // The wish is stored as given, and only the value sent is limited: with a cap of 0.5, a cutOff
    // of 0.9 is sent as 0.5 and 0.1 is raised to 0.2, while GetLowPass still answers 0.9 or 0.1.
    s->lowPass = cutOff;
    float v = cutOff < globalLowPassCap ? cutOff : globalLowPassCap;
    s->stream->Sample()->SetLowPass(v < 0.2f ? 0.2f : v);
}

float MilesEngine::StreamingSound_GetLowPass(int slot)
{
    MilesStreamingSound* s = Stream(slot);
    return s ? s->lowPass : 1.0f;
}

bool MilesEngine::StreamingSound_IsPlaying(int slot)
{
    MilesStreamingSound* s = Stream(slot);
    if (!s)
        return false;
    int status = s->stream->Status();
    return status == 4 || status == 16;
}

void MilesEngine::StreamingSound_GetMS(int slot, int* total, int* current)
{
    if (MilesStreamingSound* s = Stream(slot))
        s->stream->MsPosition(total, current);
}

int MilesEngine::StreamingSound_TotalMS(int slot)
{
    int total = 0;
    if (MilesStreamingSound* s = Stream(slot))
        s->stream->MsPosition(&total, nullptr);
    return total;
}

int MilesEngine::StreamingSound_CurrentMS(int slot)
{
    int current = 0;
    if (MilesStreamingSound* s = Stream(slot))
        s->stream->MsPosition(nullptr, &current);
    return current;
}

// Every slot number given out before this is void: the next StreamingSound_Create starts again at
// slot 0, so an old number kept by a caller could come to name a different stream.
void MilesEngine::CloseAllStreams()
{
    for (MilesStreamingSound& s : streams)
        if (s.active && s.stream && driver)
            driver->CloseStream(s.stream);
    streams.clear();
    freeStreamSlots.clear();
}
