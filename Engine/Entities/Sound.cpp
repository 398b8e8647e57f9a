/*
 * Drives one audio engine voice on behalf of an entity. The Setup calls store names and repeat
 * settings without starting anything; Play picks a name, creates the voice and keeps its handle in
 * soundHandle, where -1 means none. Tick then advances the fade and uses the sign of
 * repeatInterval to decide whether to play again or delete the entity, while the transform methods
 * push the world position to a 3D voice. FlagIs3D selects the 2D or 3D engine functions, so it
 * must match the kind of voice held. Saving and loading carry the settings and the voice through a
 * record.
 */
#include "Entities/Sound.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Audio/MilesEngine.h"
#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFile.h"
#include "Core/Math/Random.h"
#include "Core/System/Refusals.h"
#include "Core/System/SaveChunk.h"
#include "Entities/RecordIO.h"
#include "Physics/PhysicsObject.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Refuses null, a leading slash or backslash, a colon, and ".." anywhere, since each could lead
// the built path out of the sounds folder. The last test is a plain substring search, so "a..b" is
// refused too.
bool SafeSoundName(const String& name)
{
    const char* s = name.AsChar();
    if (!s || s[0] == '/' || s[0] == '\\' || std::strchr(s, ':'))
        return false;
    return std::strstr(s, "..") == nullptr;
}

String SoundPath(const String& name) { return String("../Data/Sounds/") + name + ".wav"; }
} // namespace

MilesEngine* Sound::Audio() { return GEngine ? GEngine->sound : nullptr; }

Sound::Sound() : Entity(EntityKindSound)
{
    // The lower-case flags holds the sound's own bits; the capitalised Flags belongs to Entity.
    if (MilesEngine* a = Audio(); a && a->GetDefaultObstruction())
        flags |= FlagEngineOption;
    Flags |= EntityFlagNoDraw;
}

Sound::~Sound() { Release(true); }

// Leaves repeatInterval alone: at its default of 0 a single name loops. Call it while no voice is
// held, because FlagIs3D changes here.
void Sound::Setup2D(char const* names, float v, float value)
{
    ResourceName = String(names ? names : "");
    flags &= ~FlagIs3D;
    volume = v;
    value2D = value;
}

// An interval of 0 plays on continuously, one above 0 restarts on a timer, and one below 0 plays
// once and then deletes the entity. With keep set, Tick plays that last kind again instead of
// deleting.
void Sound::Setup3D(char const* names, float minD, float maxD, float interval, float random, bool keep)
{
    ResourceName = String(names ? names : "");
    flags |= FlagIs3D;
    minDistance = minD;
    maxDistance = maxD;
    repeatInterval = interval;
    repeatRandom = random;
    flags = keep ? (flags & ~FlagDeleteWhenDone) : (flags | FlagDeleteWhenDone);
}

// Gives up the voice and leaves soundHandle at -1 on each path. Unforced, a voice that is still
// playing goes to Forget instead of being stopped and deleted; Play relies on this when it
// replaces a voice.
void Sound::Release(bool force)
{
    MilesEngine* a = Audio();
    if (soundHandle == -1 || !a)
    {
        soundHandle = -1;
        return;
    }
    if (Is3D())
    {
        if (!force && a->Sound3D_IsPlaying(soundHandle))
            a->Sound3D_Forget(soundHandle);
        else
        {
            a->Sound3D_Stop(soundHandle);
            a->Sound3D_Delete(soundHandle);
        }
    }
    else
    {
        if (!force && a->Sound2D_IsPlaying(soundHandle))
            a->Sound2D_Forget(soundHandle);
        else
        {
            a->Sound2D_Stop(soundHandle);
            a->Sound2D_Delete(soundHandle);
        }
    }
    soundHandle = -1;
}

void Sound::Play(float fadeIn)
{
    MilesEngine* a = Audio();
    // Must come before a new handle is stored, or the old voice could no longer be reached.
    Release(false);
    flags &= ~FlagStopped;
    fadeInTime = fadeRemaining = fadeIn;
    DynamicArray<String> names;
    String::Tokenize(ResourceName.AsChar(), ";", names);
    // Nothing to choose from: nothing plays.
    if (names.Size() == 0 || !a)
        return;
    currentSound = names[GRand() % names.Size()];
    if (!SafeSoundName(currentSound))
        return;
    const String path = SoundPath(currentSound);
    // A loop count of 0 is used just for a single name without an interval. A list gets 1, so that
    // the voice ends and Tick can call Play for another random pick.
    const int loops = repeatInterval == 0.0f && !std::strchr(ResourceName.AsChar(), ';') ? 0 : 1;
    // volume is a percentage: 80 gives 0.8. A fade starts from silence and Tick raises it.
    const float start = fadeIn > 0.0f ? 0.0f : volume * 0.01f;
    Vector at(WorldMatrix.m[3][0], WorldMatrix.m[3][1], WorldMatrix.m[3][2]);
    if (Is3D())
    {
        // GEngine needs no test here, because a non-null result from Audio implies it.
        GraphicsDevice* g = GEngine->graphics;
        View* view = g ? g->GetActiveView() : nullptr;
        // A sound that plays through once is not created beyond twice its range: with maxDistance
        // 10, more than 20 from the camera. A looping one is created anyway, as the camera may
        // come closer while it runs.
        if (loops == 1 && view && (at - view->camera.GetPosition()).Length() > 2.0f * maxDistance)
        {
            if (repeatInterval < 0.0f && world)
                world->DeleteEntityDelayed(this);
            return;
        }
        soundHandle = a->Sound3D_CreateEx(path.AsChar(), 0, true, float(loops), at, minDistance, maxDistance, start,
                                          true, true, (flags & FlagEngineOption) != 0, 1.0f);
    }
    else
    {
        soundHandle = a->Sound2D_Create(path.AsChar(), 0);
        if (soundHandle != -1)
        {
            a->Sound2D_SetDontSave(soundHandle);
            a->Sound2D_SetLoopCount(soundHandle, loops);
            // Set before Sound2D_Play, so a fade does not begin with a burst at another volume.
            a->Sound2D_SetVolume(soundHandle, start, 0.0f);
            a->Sound2D_NoSpeedRandomize(soundHandle);
            a->Sound2D_Play(soundHandle);
        }
    }
}

// Keeps the handle, so Release can still delete the voice later. Play clears FlagStopped again.
void Sound::Stop()
{
    MilesEngine* a = Audio();
    if (soundHandle == -1 || !a)
        return;
    if (Is3D())
        a->Sound3D_Stop(soundHandle);
    else
        a->Sound2D_Stop(soundHandle);
    flags |= FlagStopped;
}

float Sound::FadeVolume() const
{
    // The negated comparisons also send NaN to the full volume, and they keep a zero fade time out
    // of the division.
    if (!(fadeRemaining > 0.0f) || !(fadeInTime > 0.0f))
        return volume * 0.01f;
    // With volume 80, a fade of 2 seconds and 0.5 left, this gives 0.8 x (1 - 0.25) = 0.6.
    return volume * 0.01f * (1.0f - fadeRemaining / fadeInTime);
}

void Sound::Tick(float dt)
{
    MilesEngine* a = Audio();
    if (fadeRemaining > 0.0f && soundHandle != -1 && a)
    {
        fadeRemaining -= dt;
        // -1 marks the fade as finished; FadeVolume then returns the full volume, so this pass
        // also sets the final level.
        if (fadeRemaining < 0.0f)
            fadeRemaining = -1.0f;
        const float v = FadeVolume();
        if (Is3D())
            a->Sound3D_SetVolume(soundHandle, v, 0.0f);
        else
            a->Sound2D_SetVolume(soundHandle, v, 0.0f);
    }
    if (repeatInterval > 0.0f)
    {
        repeatTimer -= dt;
        // repeatTimer starts at 0, so the first Tick plays at once.
        if (!(repeatTimer > 0.0f))
        {
            Play(-1.0f);
            // Counted from the start of the sound, not its end. With an interval of 5, a random
            // part of 3 and GRand() returning 16384, the next start is about 6.5 seconds away.
            repeatTimer = repeatInterval + float(GRand()) / 32767.0f * repeatRandom;
        }
        return;
    }
    if (soundHandle != -1 && a && !(flags & FlagStopped))
    {
        const bool playing = Is3D() ? a->Sound3D_IsPlaying(soundHandle) : a->Sound2D_IsPlaying(soundHandle);
        if (playing)
            return;
        // Reached when the voice has ended by itself. Deletion is delayed because this method is
        // still running on the object.
        if (repeatInterval < 0.0f && (flags & FlagDeleteWhenDone))
        {
            if (world)
                world->DeleteEntityDelayed(this);
        }
        else
            Play(-1.0f);
    }
}

void Sound::SetPosition(const Vector& p)
{
    // The base call comes first, since the voice's position is read from WorldMatrix and not from
    // p.
    Entity::SetPosition(p);
    if (MilesEngine* a = Audio(); a && soundHandle != -1 && Is3D())
    {
        Vector at(WorldMatrix.m[3][0], WorldMatrix.m[3][1], WorldMatrix.m[3][2]);
        a->Sound3D_SetPosition(soundHandle, at);
    }
}

void Sound::UpdateTransform(bool notifyWorld)
{
    Entity::UpdateTransform(false);
    (void)notifyWorld;
    MilesEngine* a = Audio();
    if (!a || soundHandle == -1 || !Is3D())
        return;
    Vector at(WorldMatrix.m[3][0], WorldMatrix.m[3][1], WorldMatrix.m[3][2]);
    a->Sound3D_SetPosition(soundHandle, at);
    if (parent && parent->GetPO())
    {
        // A parent without a physics object leaves the voice's velocity untouched.
        Vector v = parent->GetPO()->GetVel() * velocityScale;
        a->Sound3D_SetVelocity(soundHandle, v);
    }
}

// ---------------------------------------------------------------- records

bool Sound::SaveEntity(GFile* file)
{
    WriteCreationHeader(file, *this, 1.0f, 0);
    if (!Record::Write(file, EntityMagic))
        return false;
    Entity::SaveEntity(file);
    // LoadEntity assigns these ten numbers by index, so the order here and there must change
    // together.
    for (float v : {volume, value2D, repeatInterval, repeatRandom, minDistance, maxDistance, repeatTimer, fadeInTime,
                    velocityScale, fadeRemaining})
        Record::Write(file, v);
    Record::WriteString(file, currentSound);
    Record::Write(file, flags);
    SaveChunk chunk;
    if (!chunk.Begin(file, ""))
        return false;
    MilesEngine* a = Audio();
    const uint8_t hasVoice = soundHandle != -1 && a ? 1 : 0;
    Record::Write(file, hasVoice);
    bool ok = true;
    if (hasVoice)
        ok = Is3D() ? a->Sound3D_Save(soundHandle, file) : a->Sound2D_Save(soundHandle, file);
    // End stands first so that the section is closed even when saving the voice failed.
    return chunk.End(file) && ok;
}

bool Sound::LoadEntity(GFile* file)
{
    if (!file->TestToken(EntityMagic))
        return false;
    if (!Entity::LoadEntity(file))
        return false;
    // The sound's own fields are read into locals and checked before any member is assigned;
    // Entity's part has already been applied by then.
    float v[10] = {};
    for (float& f : v)
        if (!Record::Read(file, f))
            return false;
    String name;
    uint8_t f = 0;
    if (!(Record::ReadString(file, name) && Record::Read(file, f)))
        return false;
    for (float x : v)
        if (!std::isfinite(x))
        {
            ReportRefusal("ERROR: Sound record: a number is not finite\n");
            return false;
        }
    if (name.Len() > 0 && !SafeSoundName(name))
    {
        ReportRefusal("ERROR: Sound record: sound name refused\n");
        return false;
    }
    SaveChunk chunk;
    uint8_t hasVoice = 0;
    if (!chunk.Open(file) || !Record::Read(file, hasVoice))
        return false;
    volume = v[0], value2D = v[1], repeatInterval = v[2], repeatRandom = v[3], minDistance = v[4];
    maxDistance = v[5], repeatTimer = v[6], fadeInTime = v[7], velocityScale = v[8], fadeRemaining = v[9];
    currentSound = name;
    flags = f;
    Release(true);
    MilesEngine* a = Audio();
    if (hasVoice == 1 && a)
        soundHandle = Is3D() ? a->Sound3D_Create(file) : a->Sound2D_Create(file);
    // Done whether or not a voice was read, so the next reader starts after the section however
    // many bytes Create consumed.
    chunk.Skip(file);
    return true;
}
