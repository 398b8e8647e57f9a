// The pause stack: pausing what plays now under an id and bringing exactly
// those sounds and streams back later; the full re-evaluation of voices,
// stopping everything, the pause around a save and the clean slate before a
// load.

#include "Audio/MilesEngine.h"

#include "Audio/Engine/AudioInternal.h"
#include "Platform/Audio/PlatformAudio.h"

#include <algorithm>

int MilesEngine::PauseCurrentlyPlayingSounds()
{
    AUDIO_RECORD(16);
    MilesPauseEntry* e = new MilesPauseEntry;
    StopFinishedSounds();
    SoundList list2D = set2D.sounds;
    for (MilesSound* s : list2D)
    {
        if (!s->IsPlaying())
            continue;
        e->sounds2D.push_back(static_cast<Miles2DSound*>(s));
        e->kept2D.push_back(s->flags & SoundForget);
        s->flags &= std::uint8_t(~SoundForget);
        s->Stop();
    }
    SoundList list3D = set3D.sounds;
    for (MilesSound* s : list3D)
    {
        if (!s->IsPlaying())
            continue;
        e->sounds3D.push_back(static_cast<Miles3DSound*>(s));
        e->kept3D.push_back(s->flags & SoundForget);
        s->flags &= std::uint8_t(~SoundForget);
        s->Stop();
    }
    for (std::size_t i = 0; i < streams.size(); ++i)
    {
        MilesStreamingSound& st = streams[i];
        if (!st.active || !st.stream)
            continue;
        int status = st.stream->Status();
        bool playing = status == 4 || status == 16;
        if (playing)
            st.stream->Pause(true);
        e->streamSlots.push_back(int(i));
        e->streamWasPlaying.push_back(playing ? 1 : 0);
    }
    if (!freePauseSlots.empty())
    {
        int id = freePauseSlots.back();
        freePauseSlots.pop_back();
        pauseStack[std::size_t(id)] = e;
        return id;
    }
    pauseStack.push_back(e);
    return int(pauseStack.size()) - 1;
}

void MilesEngine::ResumeSounds(int id)
{
    AUDIO_RECORD(17, id);
    if (id < 0 || id >= int(pauseStack.size()) || !pauseStack[std::size_t(id)])
        return;
    MilesPauseEntry* e = pauseStack[std::size_t(id)];
    pauseStack[std::size_t(id)] = nullptr;
    freePauseSlots.push_back(id);
    restartMode = true;
    for (std::size_t i = 0; i < e->sounds2D.size(); ++i)
    {
        MilesSound* s = e->sounds2D[i];
        if (std::find(set2D.sounds.begin(), set2D.sounds.end(), s) == set2D.sounds.end())
            continue;
        s->flags = std::uint8_t((s->flags & ~SoundForget) | (e->kept2D[i] & SoundForget));
        s->Resume();
    }
    for (std::size_t i = 0; i < e->sounds3D.size(); ++i)
    {
        MilesSound* s = e->sounds3D[i];
        if (std::find(set3D.sounds.begin(), set3D.sounds.end(), s) == set3D.sounds.end())
            continue;
        s->flags = std::uint8_t((s->flags & ~SoundForget) | (e->kept3D[i] & SoundForget));
        s->Resume();
    }
    for (std::size_t i = 0; i < e->streamSlots.size(); ++i)
    {
        int slot = e->streamSlots[i];
        if (slot < 0 || slot >= int(streams.size()))
            continue;
        MilesStreamingSound& st = streams[std::size_t(slot)];
        if (st.active && st.stream && i < e->streamWasPlaying.size() && e->streamWasPlaying[i])
            st.stream->Pause(false);
    }
    delete e;
    restartMode = false;
}

void MilesEngine::Reset() { ResumeSounds(PauseCurrentlyPlayingSounds()); }

void MilesEngine::StopAllSounds()
{
    AUDIO_RECORD(18);
    StopFinishedSounds();
    for (VoiceSet* set : {&set2D, &set3D})
    {
        SoundList list = set->sounds;
        for (MilesSound* s : list)
            if (s->IsPlaying())
                s->Stop();
    }
    for (MilesStreamingSound& st : streams)
        if (st.active && st.stream)
            st.stream->Pause(true);
}

void MilesEngine::SaveGame_PauseSounds() { saveGamePauseId = PauseCurrentlyPlayingSounds(); }

void MilesEngine::SaveGame_ResumeSounds()
{
    privilegedSounds.clear();
    for (MilesSound* s : set2D.sounds)
        if (s->flags & SoundPrivileged)
            privilegedSounds.push_back({false, s->handle});
    for (MilesSound* s : set3D.sounds)
        if (s->flags & SoundPrivileged)
            privilegedSounds.push_back({true, s->handle});
    if (saveGamePauseId != -1)
        ResumeSounds(saveGamePauseId);
    saveGamePauseId = -1;
}

void MilesEngine::ResetFlagsFromPauseStack()
{
    for (std::size_t i = pauseStack.size(); i-- > 0;)
    {
        MilesPauseEntry* e = pauseStack[i];
        if (!e)
            continue;
        for (std::size_t k = 0; k < e->sounds2D.size(); ++k)
            if (std::find(set2D.sounds.begin(), set2D.sounds.end(), e->sounds2D[k]) != set2D.sounds.end())
                e->sounds2D[k]->flags =
                    std::uint8_t((e->sounds2D[k]->flags & ~SoundForget) | (e->kept2D[k] & SoundForget));
        for (std::size_t k = 0; k < e->sounds3D.size(); ++k)
            if (std::find(set3D.sounds.begin(), set3D.sounds.end(), e->sounds3D[k]) != set3D.sounds.end())
                e->sounds3D[k]->flags =
                    std::uint8_t((e->sounds3D[k]->flags & ~SoundForget) | (e->kept3D[k] & SoundForget));
        delete e;
    }
    pauseStack.clear();
    freePauseSlots.clear();
}

void MilesEngine::LoadReset()
{
    ResetFlagsFromPauseStack();
    restartMode = true;
    DeleteAllSounds();
    CloseAllStreams();
    for (VoiceSet* set : {&set2D, &set3D})
        for (AudioSample* s : set->voices)
            if (s)
                s->Unbind();
    DeleteAllFiles();
    globalLowPassCap = 1.0f;
    defaultLowPass = 1.0f;
    privilegedMultiplier = 1.0f;
    currentWorldSpeed = targetWorldSpeed = 1.0f;
    speedUpdateTime = speedFadeEndTime = 0;
    loadedFileCount = 0;
    set2D.nextHandle = set3D.nextHandle = 0;
    falloffFactor = 0.5f;
    obstructionFadeIn = obstructionFadeOut = 0.0f;
    obstructionThird = 0.5f;
    nearObstruction = farObstruction = 1.0f;
    nearDistance = 14.0f;
    farDistance = 100.0f;
    if (int* id = corePauseId ? corePauseId() : nullptr)
        *id = -1;
    if (int* id = menuPauseId ? menuPauseId() : nullptr)
        *id = -1;
    saveGamePauseId = -1;
}
