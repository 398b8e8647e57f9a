// SOUND: one-shot 2D and 3D sounds, the listener, four music stream slots,
// volumes, speaker set-up and 3D providers, rooms, obstruction tuning and
// the sound file cache, for scripts. Every function first checks that the
// engine has a sound engine (none on the dedicated server or when the sound
// driver did not start) and otherwise does nothing and gives its neutral
// answer.
//
// Sound names become "../Data/Sounds/<name>.wav" and music names
// "../Data/Music/<name>.mp3" in a 264-byte buffer; a name whose path does not
// fit is refused (the call does what it does for a file that cannot be
// loaded), never cut.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/SoundPaths.h"
#include "Script/Script.h"

#include "Audio/MilesEngine.h"
#include "System/VyxSystem.h"

#include <cstdio>
#include <cstring>

// Builds the path of a sound or music file and tells whether it fits. The format must hold exactly
// one %s. The buffer is taken as a reference to an array, so sizeof gives 264 and not the size of
// a pointer. A null name returns false and leaves the buffer untouched, so callers must not read
// it after a refusal.
bool FormatSoundPath(char (&buffer)[264], char const* format, char const* name)
{
    if (!name)
        return false;
    int n = std::snprintf(buffer, sizeof buffer, format, name);
    // snprintf returns the length the whole text would need, without the closing zero.
    // "../Data/Sounds/" and ".wav" take 19 characters, so a name of 244 gives 263 and fits, while
    // one of 245 gives 264 and is refused.
    if (n < 0 || n >= int(sizeof buffer))
    {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

// Null when there is no engine or no sound engine. Callers ask again on each call and keep no
// copy, so a sound engine that comes or goes is noticed.
MilesEngine* ScriptSound() { return GEngine ? GEngine->sound : nullptr; }

namespace
{
// A stream slot number 0 to 3; -1 for any other.
int SlotArg(Script& s)
{
    // A missing slot argument means slot 0. Slot 4 gives -1, which must never be used as an index.
    int slot = s.GetInt(1, 0);
    return slot >= 0 && slot < 4 ? slot : -1;
}

// The stream handle in the slot, -1 when empty or the slot is not 0..3.
int StreamOf(Script& s)
{
    // An empty slot and a bad slot number look the same to the caller. StreamLoad and StreamDelete
    // use SlotArg instead, because they have to write to the slot.
    int slot = SlotArg(s);
    return slot < 0 ? -1 : GSoundScriptStreamSlots[slot];
}

int Play2D(lua_State* L)
{
    // The arguments are read before the engine is looked up, here and in most functions below, so
    // a wrong argument is reported even on a machine without sound.
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    float volume = s.GetFloat(2, 40.0f);
    bool exempt = s.GetBool(3, false);
    bool noRandom = s.GetBool(4, false);
    bool notSaved = s.GetBool(5, false);
    int priority = s.GetInt(6, 0);
    MilesEngine* m = ScriptSound();
    char path[264];
    int h = -1;
    // The volume is a percentage, so the default 40 becomes 0.4. Only the low byte of the priority
    // is kept: 300 becomes 44 and -1 becomes 255.
    if (m && FormatSoundPath(path, "../Data/Sounds/%s.wav", name))
        h = m->Sound2D_CreateEx(path, (unsigned char)(priority & 0xFF), volume / 100.0f, exempt, noRandom, true, 1.0f,
                                notSaved);
    s.PushInt(h);
    return 1;
}

int Play3D(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    Vector p(s.GetFloat(2, 0), s.GetFloat(3, 0), s.GetFloat(4, 0));
    float nearD = s.GetFloat(5, 6.0f);
    // The far distance defaults to 24 beyond the near one, so moving only the near distance keeps
    // the range: no arguments give 6 and 30, a near distance of 10 gives 34.
    float farD = s.GetFloat(6, nearD + 24.0f);
    bool noRandom = s.GetBool(7, false);
    MilesEngine* m = ScriptSound();
    char path[264];
    int h = -1;
    if (m && FormatSoundPath(path, "../Data/Sounds/%s.wav", name))
    {
        h = m->Sound3D_CreateEx(path, 0, true, 1.0f, p, nearD, farD, 1.0f, noRandom, false, m->GetDefaultObstruction(),
                                1.0f);
        // SOUND3D.Create leaves this call to the script; here it is made at once. The handle is
        // still returned afterwards.
        m->Sound3D_Forget(h);
    }
    s.PushInt(h);
    return 1;
}

int SetPlayerPos(lua_State* L)
{
    Script s(L, 0);
    Vector p(s.GetFloat(1, 0), s.GetFloat(2, 0), s.GetFloat(3, 0));
    // The velocity is set on every call. A script that passes only a position sets the velocity to
    // zero; the old one is not kept.
    Vector v(s.GetFloat(4, 0), s.GetFloat(5, 0), s.GetFloat(6, 0));
    if (MilesEngine* m = ScriptSound())
    {
        m->SetPlayerPosition(p);
        m->SetPlayerVelocity(v);
    }
    return 0;
}

int SetPlayerOrientation(lua_State* L)
{
    Script s(L, 0);
    Vector f(s.GetFloat(1, 0), s.GetFloat(2, 0), s.GetFloat(3, 0));
    // Up is fixed to the Y axis, so a script gives only the forward direction and cannot express a
    // roll of the listener.
    Vector up(0, 1, 0);
    if (MilesEngine* m = ScriptSound())
        m->SetPlayerOrientation(f, up);
    return 0;
}

int StreamLoad(lua_State* L)
{
    Script s(L, 0);
    int slot = SlotArg(s);
    char const* name = s.GetString(2, nullptr);
    MilesEngine* m = ScriptSound();
    // The slot must be tested before the lines below use it as an index.
    if (!m || slot < 0)
        return 0;
    // The old stream is deleted before its handle is overwritten, since the slot is the only place
    // here that remembers it.
    if (GSoundScriptStreamSlots[slot] != -1)
        m->StreamingSound_Delete(GSoundScriptStreamSlots[slot]);
    char path[264];
    // The slot is written in every case. A missing or too long name leaves it at -1, so a failed
    // load also ends the music that was there and never leaves a deleted handle behind.
    GSoundScriptStreamSlots[slot] =
        FormatSoundPath(path, "../Data/Music/%s.mp3", name) ? m->StreamingSound_Create(path) : -1;
    return 0;
}

int StreamPlay(lua_State* L)
{
    Script s(L, 0);
    int h = StreamOf(s);
    bool loop = s.GetBool(2, true);
    MilesEngine* m = ScriptSound();
    if (!m || h == -1)
        return 0;
    // A stream starts at volume 0. A volume set before StreamPlay is lost, so the script has to
    // call StreamSetVolume afterwards to make the music heard.
    m->StreamingSound_SetVolume(h, 0);
    // Loop count 0 stands for looping. When loop is false, the count the stream already has is
    // left alone.
    if (loop)
        m->StreamingSound_SetLoopCount(h, 0);
    m->StreamingSound_Play(h);
    // Set once more after the start, so the stream is at 0 when the function returns, whatever
    // starting it did to the volume.
    m->StreamingSound_SetVolume(h, 0);
    return 0;
}

int StreamPause(lua_State* L)
{
    Script s(L, 0);
    int h = StreamOf(s);
    // The slot keeps its handle, so StreamResume can carry on with the same stream.
    if (MilesEngine* m = ScriptSound(); m && h != -1)
        m->StreamingSound_Stop(h);
    return 0;
}

int StreamResume(lua_State* L)
{
    Script s(L, 0);
    int h = StreamOf(s);
    if (MilesEngine* m = ScriptSound(); m && h != -1)
    {
        m->StreamingSound_SetLoopCount(h, 0);
        m->StreamingSound_Resume(h);
    }
    return 0;
}

int StreamDelete(lua_State* L)
{
    Script s(L, 0);
    int slot = SlotArg(s);
    MilesEngine* m = ScriptSound();
    if (!m || slot < 0 || GSoundScriptStreamSlots[slot] == -1)
        return 0;
    m->StreamingSound_Delete(GSoundScriptStreamSlots[slot]);
    // Clearing the slot makes the later stream calls skip it, and a second StreamDelete does
    // nothing.
    GSoundScriptStreamSlots[slot] = -1;
    return 0;
}

int IsStreamPlaying(lua_State* L)
{
    Script s(L, 0);
    int h = StreamOf(s);
    MilesEngine* m = ScriptSound();
    // Without a sound engine no value is returned at all, while an empty slot gives false.
    // StreamGetVolume and StreamGetLowPass make the same distinction, with 0 and 1 for an empty
    // slot.
    if (!m)
        return 0;
    s.PushBool(h != -1 && m->StreamingSound_IsPlaying(h));
    return 1;
}

int StreamSetVolume(lua_State* L)
{
    Script s(L, 0);
    int h = StreamOf(s);
    float v = s.GetFloat(2, 0);
    // The script's percentage becomes a fraction, 75 to 0.75, and is not clamped here.
    // StreamGetVolume multiplies by 100 to turn it back.
    if (MilesEngine* m = ScriptSound(); m && h != -1)
        m->StreamingSound_SetVolume(h, v / 100.0f);
    return 0;
}

int StreamGetVolume(lua_State* L)
{
    Script s(L, 0);
    int h = StreamOf(s);
    MilesEngine* m = ScriptSound();
    if (!m)
        return 0;
    float v = 0;
    if (h != -1)
        m->StreamingSound_GetVolume(h, v);
    s.PushFloat(v * 100.0f);
    return 1;
}

int StreamSetLowPass(lua_State* L)
{
    Script s(L, 0);
    int h = StreamOf(s);
    float v = s.GetFloat(2, 0);
    if (MilesEngine* m = ScriptSound(); m && h != -1)
        m->StreamingSound_SetLowPass(h, v);
    return 0;
}

int StreamGetLowPass(lua_State* L)
{
    Script s(L, 0);
    int h = StreamOf(s);
    MilesEngine* m = ScriptSound();
    if (!m)
        return 0;
    s.PushFloat(h == -1 ? 1.0f : m->StreamingSound_GetLowPass(h));
    return 1;
}

int StreamGetMS(lua_State* L)
{
    Script s(L, 0);
    int h = StreamOf(s);
    int total = 0, current = 0;
    if (MilesEngine* m = ScriptSound(); m && h != -1)
        m->StreamingSound_GetMS(h, &total, &current);
    // The current time comes first and the total second, the reverse of the order in which the
    // engine fills them. Without an engine or a stream both are 0, so the script still gets two
    // numbers.
    s.PushInt(current);
    s.PushInt(total);
    return 2;
}

int SetMasterVolume(lua_State* L)
{
    Script s(L, 0);
    float v = s.GetFloat(1, 0);
    if (MilesEngine* m = ScriptSound())
        m->SetMasterVolumeLevel(v / 100.0f);
    return 0;
}

// Applies a whole set of sound options at once. Arguments 2 and 5 are not read. An omitted option
// is set to its default and does not keep its present value.
int ApplySoundSettings(lua_State* L)
{
    Script s(L, 0);
    float master = s.GetFloat(1, 100);
    float effects = s.GetFloat(3, 100);
    char const* speakers = s.GetString(4, "Two Speakers");
    bool swap = s.GetBool(6, false);
    char const* provider = s.GetString(7, "None");
    MilesEngine* m = ScriptSound();
    if (!m)
        return 0;
    m->SetMasterVolumeLevel(master / 100.0f);
    m->Set3DDigitalEffectsVolume(effects / 100.0f);
    static char const* const kTypes[6] = {"Two Speakers", "Headphones", "Surround",
                                          "Four Speakers", "Five-One", "Seven-One"};
    // The index in the list is the speaker type, so the order of the names matters: "Five-One"
    // gives 4. The match is exact, including case, and an unknown name stays at 0, the same as
    // "Two Speakers".
    int type = 0;
    for (int i = 0; i < 6; ++i)
        if (speakers && std::strcmp(speakers, kTypes[i]) == 0)
            type = i;
    m->SetSpeakerType(type);
    m->SetSpeakersFlip(swap);
    // Read before any switch, because it is what the fallback below returns to.
    int current = m->GetCurrentSoundProvider();
    // With no provider in use there is nothing to go back to, so the named one is simply tried.
    if (current == -1)
        m->Set3DSoundProvider(String(provider));
    else if (m->GetProviderName(current) != String(provider))
    {
        // A provider that is already in use is not set again. If the new one fails, the earlier
        // one is restored by its index.
        if (!m->Set3DSoundProvider(String(provider)))
            m->Set3DSoundProvider(current);
    }
    return 0;
}

int SetObstructionProperties(lua_State* L)
{
    Script s(L, 0);
    float v[7];
    // Argument i + 1 fills v[i]. All seven values are sent each time, so an omitted one goes back
    // to its default here, not to what an earlier call set.
    float const defaults[7] = {4, 0.2f, 0, 0.4f, 0.7f, 14, 30};
    for (int i = 0; i < 7; ++i)
        v[i] = s.GetFloat(i + 1, defaults[i]);
    if (MilesEngine* m = ScriptSound())
        m->SetObstructionProperties(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
    return 0;
}

int GetNumOfProviders(lua_State* L)
{
    Script s(L, 0);
    MilesEngine* m = ScriptSound();
    s.PushInt(m ? m->NumOfProviders() : 0);
    return 1;
}

int SetNextSuccesful3DSoundProvider(lua_State* L)
{
    Script s(L, 0);
    MilesEngine* m = ScriptSound();
    if (!m)
    {
        s.PushString("None");
        return 1;
    }
    // The change comes before the name is read, so the script is told the provider in use after
    // the call.
    m->SetFirstSuccesfulProvider(m->GetCurrentSoundProvider());
    String name = m->GetProviderName(m->GetCurrentSoundProvider());
    // AsChar can be null, and a null text would reach the script as nil; the empty text keeps the
    // result a string.
    s.PushString(name.AsChar() ? name.AsChar() : "");
    return 1;
}

int Set3DSoundProvider(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, "None");
    MilesEngine* m = ScriptSound();
    // False without a sound engine, as the second half is then not evaluated.
    // Set3DSoundProviderByName makes the same engine call but gives the script no result.
    s.PushBool(m && m->Set3DSoundProvider(String(name)));
    return 1;
}

int Set3DSoundProviderByName(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, "");
    if (MilesEngine* m = ScriptSound())
        m->Set3DSoundProvider(String(name));
    return 0;
}

int GetCurrent3DSoundProviderName(lua_State* L)
{
    Script s(L, 0);
    MilesEngine* m = ScriptSound();
    if (!m)
    {
        s.PushString("No Audio");
        return 1;
    }
    String name = m->GetProviderName(m->GetCurrentSoundProvider());
    s.PushString(name.AsChar() ? name.AsChar() : "");
    return 1;
}

int Get3DSoundProviderName(lua_State* L)
{
    Script s(L, 0);
    int index = s.GetInt(1, 0);
    MilesEngine* m = ScriptSound();
    if (!m)
    {
        s.PushString("No Audio");
        return 1;
    }
    // An index outside the list gives the empty text.
    String name = m->GetProviderName(index);
    s.PushString(name.AsChar() ? name.AsChar() : "");
    return 1;
}

int Set3DSoundFalloff(lua_State* L)
{
    Script s(L, 0);
    float f = s.GetFloat(1, 1);
    if (MilesEngine* m = ScriptSound())
        m->SetFalloffSpeed(f);
    return 0;
}

int Get3DSoundFalloff(lua_State* L)
{
    Script s(L, 0);
    MilesEngine* m = ScriptSound();
    if (!m)
        return 0;
    s.PushFloat(m->GetFalloffSpeed());
    return 1;
}

int SetRoomType(lua_State* L)
{
    Script s(L, 0);
    int type = s.GetInt(1, 0);
    float intensity = s.GetFloat(2, 1);
    float fade = s.GetFloat(3, 2);
    if (MilesEngine* m = ScriptSound())
    {
        // The type is set first, then one intensity and one fade value go to both the 2D and the
        // 3D sounds, which keeps the two in step.
        m->SetRoom(type, true);
        m->SetRoomIntensity2D(intensity, fade);
        m->SetRoomIntensity3D(intensity, fade);
    }
    return 0;
}

int SetSoundSpeedRandomizer(lua_State* L)
{
    Script s(L, 0);
    float v = s.GetFloat(1, 0);
    if (MilesEngine* m = ScriptSound())
        m->SetSoundSpeedRandomizer(v);
    return 0;
}

int SetSoundProperties(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    int voices = s.GetInt(2, 0);
    int interval = s.GetInt(3, 0);
    MilesEngine* m = ScriptSound();
    if (!m || !name)
        return 0;
    // The word "default" goes to the engine as it stands and is not made into a path, so a file
    // default.wav directly in the sounds folder cannot be named here.
    if (std::strcmp(name, "default") == 0)
    {
        m->SetSoundProperties(String("default"), voices, interval);
        return 0;
    }
    char path[264];
    // The path is built just as Play2D and Play3D build theirs, so the properties are stored under
    // the same text those sounds are created with.
    if (FormatSoundPath(path, "../Data/Sounds/%s.wav", name))
        m->SetSoundProperties(String(path), voices, interval);
    return 0;
}

int GlobalSetLowPass(lua_State* L)
{
    Script s(L, 0);
    float v = s.GetFloat(1, 0);
    if (MilesEngine* m = ScriptSound())
        m->SetAllSoundsToLowPass(v);
    return 0;
}

int PreloadFile(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    // The name is passed on unchanged, so unlike in Play2D the script must give whatever path and
    // extension the engine needs.
    if (MilesEngine* m = ScriptSound(); m && name)
        m->PreloadFile(name);
    return 0;
}

int Reset(lua_State*)
{
    if (MilesEngine* m = ScriptSound())
        m->Reset();
    return 0;
}

int StopAllSounds(lua_State*)
{
    if (MilesEngine* m = ScriptSound())
        m->StopAllSounds();
    return 0;
}

int SaveGame_ResumeSounds(lua_State*)
{
    if (MilesEngine* m = ScriptSound())
        m->SaveGame_ResumeSounds();
    return 0;
}

int GetMemoryUsage(lua_State* L)
{
    Script s(L, 0);
    MilesEngine* m = ScriptSound();
    if (!m)
        return 0;
    s.PushInt(m->GetMemoryUsage());
    return 1;
}

// The names scripts call. The closing null pair marks the end of the list and must stay last.
// Play2D and Play3D also exist in SOUND3D.cpp; the unnamed namespaces keep them apart.
luaL_Reg const kSOUND[] = {
    {"Play2D", Play2D},
    {"Play3D", Play3D},
    {"SetPlayerPos", SetPlayerPos},
    {"SetPlayerOrientation", SetPlayerOrientation},
    {"StreamLoad", StreamLoad},
    {"StreamPlay", StreamPlay},
    {"StreamPause", StreamPause},
    {"StreamResume", StreamResume},
    {"StreamDelete", StreamDelete},
    {"IsStreamPlaying", IsStreamPlaying},
    {"StreamSetVolume", StreamSetVolume},
    {"StreamGetVolume", StreamGetVolume},
    {"StreamSetLowPass", StreamSetLowPass},
    {"StreamGetLowPass", StreamGetLowPass},
    {"StreamGetMS", StreamGetMS},
    {"SetMasterVolume", SetMasterVolume},
    {"ApplySoundSettings", ApplySoundSettings},
    {"SetObstructionProperties", SetObstructionProperties},
    {"GetNumOfProviders", GetNumOfProviders},
    {"SetNextSuccesful3DSoundProvider", SetNextSuccesful3DSoundProvider},
    {"Set3DSoundProvider", Set3DSoundProvider},
    {"Set3DSoundProviderByName", Set3DSoundProviderByName},
    {"GetCurrent3DSoundProviderName", GetCurrent3DSoundProviderName},
    {"Get3DSoundProviderName", Get3DSoundProviderName},
    {"Set3DSoundFalloff", Set3DSoundFalloff},
    {"Get3DSoundFalloff", Get3DSoundFalloff},
    {"SetRoomType", SetRoomType},
    {"SetSoundSpeedRandomizer", SetSoundSpeedRandomizer},
    {"SetSoundProperties", SetSoundProperties},
    {"GlobalSetLowPass", GlobalSetLowPass},
    {"PreloadFile", PreloadFile},
    {"Reset", Reset},
    {"StopAllSounds", StopAllSounds},
    {"SaveGame_ResumeSounds", SaveGame_ResumeSounds},
    {"GetMemoryUsage", GetMemoryUsage},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetSOUNDLibrary() { return kSOUND; }
