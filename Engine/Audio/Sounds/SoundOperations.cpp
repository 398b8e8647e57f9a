// The public operations on 2D and 3D sounds by handle, and the per-sound
// fades of volume, reverb and obstruction.

#include "Audio/MilesEngine.h"

#include "Audio/Engine/AudioInternal.h"
#include "Platform/Audio/PlatformAudio.h"

#include <cmath>

// ---------------------------------------------------------------- record setters

void MilesSound::SetVolume(float v, float fadeSeconds)
{
    if (is3D && !OnlyMasterVolume() && volume.value == v)
        return;
    v = AudioClamp(v, 0.0f, 1.0f);
    std::uint32_t now = AudioNow();
    // The current value is left alone, so a fade begun during another goes on from the level
    // reached, without a jump. Tick does the stepping through StepFade.
    volume.target = v;
    volume.updateTime = now;
    volume.endTime = now + FadeMs(fadeSeconds);
    // Without a fade the value is set and sent at once; value and target are then equal and Tick
    // has nothing left to do.
    if (fadeSeconds == 0)
    {
        volume.value = v;
        SendVolume();
    }
}

void MilesSound::SetReverbLevel(float level, float fadeSeconds)
{
    // A 3D sound already heading for this level keeps its running fade, with its own end time,
    // rather than starting over.
    if (is3D && reverb.target == level)
        return;
    level = AudioClamp(level, 0.0f, 1.0f);
    std::uint32_t now = AudioNow();
    reverb.target = level;
    reverb.updateTime = now;
    reverb.endTime = now + FadeMs(fadeSeconds);
    if (fadeSeconds == 0)
    {
        reverb.value = level;
        // The first level stays at 1 here as in Tick; only the second follows the reverb.
        if (AudioSample* s = Sample())
            s->SetReverbLevels(1.0f, level);
    }
}

bool MilesSound::StepFade(SoundFade& fade)
{
    std::uint32_t now = AudioNow();
    // The signed difference survives a wrap of the 32-bit clock. A fade whose end equals its last
    // update would divide by zero, so it goes to the other branch.
    if (std::int32_t(now - fade.endTime) < 0 && fade.endTime != fade.updateTime)
    {
        // The share of the time left since the last step, applied to the distance left, gives a
        // straight line however uneven the ticks are. From 1 to 0 over 400 ms, a step at 100 gives
        // 0.75, and one at 300 takes off 200/300 of that, leaving 0.25.
        float part = float(now - fade.updateTime) / float(fade.endTime - fade.updateTime);
        fade.value += part * (fade.target - fade.value);
    }
    else
    {
        // Assigned exactly rather than approached, because Tick compares value and target for
        // equality to know that a fade is over.
        fade.value = fade.target;
        fade.endTime = now;
    }
    // The next step measures from here; left at the old time, it would count the same stretch
    // twice.
    fade.updateTime = now;
    return true;
}

void MilesSound::SetLowPass(float cutOff)
{
    // The sound's own setting is kept even without a voice; what goes to the driver is the
    // effective value.
    lowPass = AudioClamp(cutOff, 0.0f, 1.0f);
    float eff = EffectiveLowPass();
    AudioSample* s = Sample();
    if (!s)
        return;
    if (!is3D)
    {
        if (appliedLowPass != eff)
        {
            // The unfloored value is remembered and the floored one sent: 0.1 is stored as 0.1 but
            // goes out as 0.2. The comparison above therefore still recognises a repeated call.
            appliedLowPass = eff;
            s->SetLowPass(eff < 0.2f ? 0.2f : eff);
        }
    }
    else if (appliedLowPass != 1.0f - eff)
    {
        // In 3D the field holds the occlusion: an effective 0.1 is stored as 0.9 and sent as 0.8.
        appliedLowPass = 1.0f - eff;
        // The occlusion leaves at least a fifth of the highs.
        s->SetOcclusion(std::min(1.0f - eff, 0.8f));
    }
}

void MilesSound::SetSoundSpeed(float newSpeed)
{
    // Written as a negated comparison so that NaN is caught too, as well as zero and negative
    // speeds.
    if (!(newSpeed >= 0.001f))
        newSpeed = 0.001f;
    // Needs the old speed, so it comes before the assignment.
    float ratio = newSpeed / speed;
    speed = newSpeed;
    std::uint32_t now = AudioNow();
    // Keeps the played share the same at the new speed: when it doubles, 600 ms elapsed become 300
    // and an expected 2000 become 1000. A start of 0 and a duration of -1 are left as they are.
    if (startTime != 0)
        startTime = now - Saturate<std::uint32_t>(double(now - startTime) / ratio);
    if (expectedDuration != -1)
        expectedDuration = Saturate<std::int32_t>(double(expectedDuration) / ratio);
    // The voice gets the file's rate times both speeds: 44100 at sound speed 0.5 and world speed 1
    // gives 22050.
    if (AudioSample* s = Sample())
        if (file)
            s->SetPlaybackRate(Saturate<int>(double(file->rate) * speed * engine->currentWorldSpeed));
}

// ---------------------------------------------------------------- creation

int MilesEngine::Sound2D_Create(char const* name, unsigned char priority)
{
    AUDIO_RECORD(21, name, priority);
    if (!driver)
        return -1;
    MilesLoadedFile* f = PrepareSample(name);
    if (!f)
        return -1;
    // The handle is taken only after the file was found, so a failed create uses none up. 2D and
    // 3D count separately, so one number can name a sound in each set; that is why Find needs the
    // kind as well.
    Miles2DSound* s = new Miles2DSound(f, this, set2D.nextHandle++);
    s->priority = priority;
    return AddSound(s);
}

int MilesEngine::Sound2D_CreateEx(char const* name, unsigned char priority, float volume, bool alwaysSameSpeed,
                                  bool noSpeedRandomize, bool playAndForget, float intensity, bool dontSave)
{
    AUDIO_RECORD(22, name, priority, volume, alwaysSameSpeed, noSpeedRandomize, playAndForget, intensity, dontSave);
    int h = Sound2D_Create(name, priority);
    // The lookup serves as the failure test for the create above, so its -1 needs no check of its
    // own.
    MilesSound* s = Find(h, false);
    if (!s)
        return -1;
    s->SetVolume(volume, 0);
    if (alwaysSameSpeed)
    {
        s->flags |= SoundAlwaysSameSpeed;
        // SetAllSoundsToLowPass and the global cap pass over flagged sounds, so the full range set
        // here is not changed by them later.
        s->SetLowPass(1.0f);
    }
    // Written directly, without the rescaling and the rate change of SetSoundSpeed; it comes
    // before Play for that reason.
    if (noSpeedRandomize)
        s->speed = 1.0f;
    // Kept without the room's share, so that SetRoomIntensity2D can work out the level again.
    s->intensity = intensity;
    s->SetReverbLevel(roomIntensity2D * intensity, 0);
    if (dontSave)
        s->flags |= SoundDontSave;
    // Last, so that the sound starts with its volume, speed, reverb and flags already in place.
    if (playAndForget)
    {
        s->flags |= SoundForget;
        s->Play();
    }
    return h;
}

int MilesEngine::Sound3D_Create(char const* name, unsigned char priority)
{
    AUDIO_RECORD(36, name, priority);
    // Here only a missing file makes the create fail; the driver is not asked.
    MilesLoadedFile* f = PrepareSample(name);
    if (!f)
        return -1;
    Miles3DSound* s = new Miles3DSound(f, this, set3D.nextHandle++);
    s->priority = priority;
    return AddSound(s);
}

int MilesEngine::Sound3D_CreateEx(char const* name, unsigned char priority, bool play, float loopCount,
                                  Vector position, float minDistance, float maxDistance, float volume,
                                  bool noSpeedRandomize, bool dontSave, bool obstructed, float intensity)
{
    // The name is recorded last, not in the order of the parameters.
    AUDIO_RECORD(37, priority, play, loopCount, position, minDistance, maxDistance, volume, noSpeedRandomize,
                 dontSave, obstructed, intensity, name);
    int h = Sound3D_Create(name, priority);
    MilesSound* s = Find(h, true);
    if (!s)
        return -1;
    // Truncated toward zero; a count beyond the integer range plays endlessly.
    int loops = std::isfinite(loopCount) && std::fabs(loopCount) < 2147483520.0f ? int(loopCount) : 0;
    // 2.9 gives 2, and NaN or infinity gives 0. Floats just below 2^31 lie 128 apart, so the bound
    // keeps the conversion within the range of int.
    s->SetLoopCount(loops);
    // Position and distances are set through the handle functions, which update the record and, if
    // there is one, the voice. Both come before Play, so the sound starts in its place.
    Sound3D_SetPosition(h, position);
    Sound3D_SetHearingDistance(h, minDistance, maxDistance);
    s->SetVolume(volume, 0);
    s->intensity = intensity;
    s->SetReverbLevel(roomIntensity3D * intensity, 0);
    if (noSpeedRandomize)
        s->speed = 1.0f;
    if (dontSave)
        s->flags |= SoundDontSave;
    // The flag is written both ways, so the argument decides, whatever the new sound came with.
    if (obstructed)
        s->flags |= Sound3DObstructed;
    else
        s->flags &= std::uint8_t(~Sound3DObstructed);
    if (play)
        s->Play();
    return h;
}

// ---------------------------------------------------------------- by handle

namespace
{
// A float read on its own, never merged with the read of its neighbour.
inline float ReadAlone(float const& v) { return *static_cast<float const volatile*>(&v); }
} // namespace

// Declares s in the caller's own scope and ends in a bare return that the caller's semicolon
// completes. It therefore fits once per void function, as a full statement and not under an if,
// and it expects the handle to be called h.
#define WITH_SOUND(is3D) \
    MilesSound* s = Find(h, is3D); \
    if (!s) \
        return

// In these functions the call is recorded before the lookup, so one with an unknown handle is
// recorded too and then does nothing.
void MilesEngine::Sound2D_Play(int h) { AUDIO_RECORD(23, h); WITH_SOUND(false); s->Play(); }
void MilesEngine::Sound3D_Play(int h) { AUDIO_RECORD(38, h); WITH_SOUND(true); s->Play(); }
void MilesEngine::Sound2D_PlayAndForget(int h)
{
    AUDIO_RECORD(24, h);
    WITH_SOUND(false);
    // Marked before Play, so the sound already carries the flag when it starts.
    s->flags |= SoundForget;
    s->Play();
}
void MilesEngine::Sound3D_PlayAndForget(int h)
{
    AUDIO_RECORD(39, h);
    WITH_SOUND(true);
    s->flags |= SoundForget;
    s->Play();
}
void MilesEngine::Sound2D_Stop(int h) { AUDIO_RECORD(26, h); WITH_SOUND(false); s->Stop(); }
void MilesEngine::Sound3D_Stop(int h) { AUDIO_RECORD(41, h); WITH_SOUND(true); s->Stop(); }
void MilesEngine::Sound2D_Resume(int h) { AUDIO_RECORD(25, h); WITH_SOUND(false); s->Resume(); }
void MilesEngine::Sound3D_Resume(int h) { AUDIO_RECORD(40, h); WITH_SOUND(true); s->Resume(); }
void MilesEngine::Sound2D_Delete(int h) { AUDIO_RECORD(28, h); WITH_SOUND(false); DeleteSound(s); }
void MilesEngine::Sound3D_Delete(int h) { AUDIO_RECORD(43, h); WITH_SOUND(true); DeleteSound(s); }
// Only marks the sound; nothing is stopped or deleted in this call.
void MilesEngine::Sound2D_Forget(int h) { AUDIO_RECORD(27, h); WITH_SOUND(false); s->flags |= SoundForget; }
void MilesEngine::Sound3D_Forget(int h) { AUDIO_RECORD(42, h); WITH_SOUND(true); s->flags |= SoundForget; }
void MilesEngine::Sound2D_SetDontSave(int h) { AUDIO_RECORD(29, h); WITH_SOUND(false); s->flags |= SoundDontSave; }
void MilesEngine::Sound3D_SetDontSave(int h) { AUDIO_RECORD(44, h); WITH_SOUND(true); s->flags |= SoundDontSave; }
void MilesEngine::Sound2D_SetLoopCount(int h, int count)
{
    AUDIO_RECORD(30, h, count);
    WITH_SOUND(false);
    s->SetLoopCount(count);
}
void MilesEngine::Sound3D_SetLoopCount(int h, int count)
{
    AUDIO_RECORD(46, h, count);
    WITH_SOUND(true);
    s->SetLoopCount(count);
}
void MilesEngine::Sound2D_SetVolume(int h, float v, float fade)
{
    AUDIO_RECORD(31, h, v, fade);
    WITH_SOUND(false);
    s->SetVolume(v, fade);
}
void MilesEngine::Sound3D_SetVolume(int h, float v, float fade)
{
    AUDIO_RECORD(47, h, v, fade);
    WITH_SOUND(true);
    s->SetVolume(v, fade);
}
// Sets the record alone. A voice that is already playing gets the new speed when its rate is next
// sent, for example by UpdateSpeed.
void MilesEngine::Sound2D_NoSpeedRandomize(int h) { AUDIO_RECORD(32, h); WITH_SOUND(false); s->speed = 1.0f; }
void MilesEngine::Sound3D_SetNoSpeedRandomize(int h) { AUDIO_RECORD(51, h); WITH_SOUND(true); s->speed = 1.0f; }
void MilesEngine::Sound2D_SetSoundSpeed(int h, float speed)
{
    AUDIO_RECORD(33, h, speed);
    WITH_SOUND(false);
    s->SetSoundSpeed(speed);
}
void MilesEngine::Sound3D_SetSoundSpeed(int h, float speed)
{
    AUDIO_RECORD(52, h, speed);
    WITH_SOUND(true);
    s->SetSoundSpeed(speed);
}
void MilesEngine::Sound2D_SetLowPass(int h, float c) { AUDIO_RECORD(35, h, c); WITH_SOUND(false); s->SetLowPass(c); }
void MilesEngine::Sound3D_SetLowPass(int h, float c) { AUDIO_RECORD(54, h, c); WITH_SOUND(true); s->SetLowPass(c); }

void MilesEngine::Sound2D_SetAlwaysSameSpeed(int h, bool on)
{
    AUDIO_RECORD(34, h, on);
    WITH_SOUND(false);
    // The flag takes the sound out of world speed changes and of both global low-pass setters. The
    // complement is an int, hence the cast back to eight bits in the other branch.
    if (on)
        s->flags |= SoundAlwaysSameSpeed;
    else
        s->flags &= std::uint8_t(~SoundAlwaysSameSpeed);
}

void MilesEngine::Sound2D_UseOnlyMasterVolume(int h, bool on)
{
    // Not recorded, and the volume is not sent again here; only the flag changes.
    WITH_SOUND(false);
    if (on)
        s->flags |= Sound2DOnlyMasterVolume;
    else
        s->flags &= std::uint8_t(~Sound2DOnlyMasterVolume);
}

void MilesEngine::Sound3D_UseOnlyMasterVolume(int h, bool on)
{
    WITH_SOUND(true);
    if (on)
        s->flags |= Sound3DOnlyMasterVolume;
    else
        s->flags &= std::uint8_t(~Sound3DOnlyMasterVolume);
}

void MilesEngine::Sound3D_SetObstructed(int h, bool on)
{
    AUDIO_RECORD(50, h, on);
    WITH_SOUND(true);
    // Both TraceObstruction, which sets new targets, and the obstruction fade in Tick look at this
    // flag.
    if (on)
        s->flags |= Sound3DObstructed;
    else
        s->flags &= std::uint8_t(~Sound3DObstructed);
}

bool MilesEngine::Sound2D_IsPlaying(int h)
{
    MilesSound* s = Find(h, false);
    return s && s->IsPlaying();
}

bool MilesEngine::Sound3D_IsPlaying(int h)
{
    MilesSound* s = Find(h, true);
    return s && s->IsPlaying();
}

float MilesEngine::Sound2D_GetVolume(int h)
{
    MilesSound* s = Find(h, false);
    // During a fade this is the level reached so far, not the target. An unknown handle reads as
    // full volume.
    return s ? s->volume.value : 1.0f;
}

float MilesEngine::Sound3D_GetVolume(int h)
{
    MilesSound* s = Find(h, true);
    return s ? s->volume.value : 1.0f;
}

float MilesEngine::Sound2D_GetLowPass(int h)
{
    MilesSound* s = Find(h, false);
    // The sound's own setting, without the global cap: 0.9 under a cap of 0.5 still reads 0.9.
    return s ? s->lowPass : 1.0f;
}

float MilesEngine::Sound3D_GetLowPass(int h)
{
    MilesSound* s = Find(h, true);
    return s ? s->lowPass : 1.0f;
}

bool MilesEngine::Sound3D_HasAlwaysSameSpeed(int h)
{
    MilesSound* s = Find(h, true);
    return s && (s->flags & SoundAlwaysSameSpeed);
}

bool MilesEngine::Sound3D_IsObstructed(int h)
{
    MilesSound* s = Find(h, true);
    return s && (s->flags & Sound3DObstructed);
}

void MilesEngine::Sound2DGetMs(int h, int* total, int* current)
{
    WITH_SOUND(false);
    // Without a sound or a voice neither output is written, so the caller must give both a value
    // beforehand.
    if (AudioSample* sample = s->Sample())
        sample->MsPosition(total, current);
}

void MilesEngine::Sound3DGetMs(int h, int* total, int* current)
{
    WITH_SOUND(true);
    if (AudioSample* sample = s->Sample())
        sample->MsPosition(total, current);
}

void MilesEngine::Sound3D_SetPosition(int h, Vector& p)
{
    AUDIO_RECORD(45, h, p);
    WITH_SOUND(true);
    // The three values read one by one: a caller has mostly just written
    // them one by one, and a read that spans two of those writes (which
    // the compiler would make of adjacent fields) waits for both to land.
    const float x = ReadAlone(p.x), y = ReadAlone(p.y), z = ReadAlone(p.z);
    // The record keeps the engine's axes and is updated even without a voice; only the driver gets
    // z negated.
    s->position.x = x;
    s->position.y = y;
    s->position.z = z;
    if (AudioSample* sample = s->Sample())
        sample->Set3DPosition(x, y, -z);
}

void MilesEngine::Sound3D_SetOrientation(int h, Vector& front, Vector& up)
{
    AUDIO_RECORD(55, h, front, up);
    WITH_SOUND(true);
    // Kept as given, also without a voice; the sign change is for the driver alone.
    s->front = front;
    s->up = up;
    if (AudioSample* sample = s->Sample())
        sample->Set3DOrientation(front.x, front.y, -front.z, up.x, up.y, -up.z);
}

void MilesEngine::Sound3D_SetVelocity(int h, Vector& v)
{
    AUDIO_RECORD(53, h, v);
    WITH_SOUND(true);
    s->velocity = v;
    if (AudioSample* sample = s->Sample())
    {
        // Works on a converted copy, so the caller's vector stays as it was.
        Vector d = ToOutput(v);
        float length = d.Length();
        // A sound at rest has no direction; dividing by its zero length would send NaN, so the
        // zero vector goes out with magnitude 0. A velocity of length 5 is sent as a unit vector
        // and 0.005.
        if (length > 0)
            d /= length;
        sample->Set3DVelocity(d.x, d.y, d.z, length * 0.001f);
    }
}

void MilesEngine::Sound3D_SetHearingDistance(int h, float minDistance, float maxDistance)
{
    AUDIO_RECORD(49, h, minDistance, maxDistance);
    WITH_SOUND(true);
    s->minDistance = minDistance;
    s->maxDistance = maxDistance;
    // The driver takes the maximum first. A negative minimum stays in the record as given but is
    // sent as 0.
    if (AudioSample* sample = s->Sample())
        sample->Set3DDistances(maxDistance, minDistance < 0 ? 0 : minDistance);
}

void MilesEngine::Sound3D_SetIntensity(int h, float intensity, float fadeSeconds)
{
    AUDIO_RECORD(48, h, intensity, fadeSeconds);
    WITH_SOUND(true);
    // Stored without the room's share, which SetRoomIntensity3D multiplies in again later: 0.5 in
    // a room of 0.6 fades to 0.3.
    s->intensity = intensity;
    s->SetReverbLevel(roomIntensity3D * intensity, fadeSeconds);
}

#undef WITH_SOUND
