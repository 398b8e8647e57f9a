// The audio block of save games and demos: the settings, the cached files
// with their rules, the pause stack, the streams with their positions and
// every 2D and 3D sound with its timeline and fades.
//
// Layout (little-endian; f32 IEEE single; a name is a u32 length counting
// the terminating NUL, then that many bytes; an age is now - time in
// milliseconds, read back as now - age, or 0 when that lies after now):
//   u16 0x5E60
//   f32 falloff, i32 loaded-file count, f32 low-pass cap, f32 default
//   low-pass, f32 privileged multiplier, f32 target world speed,
//   u32 age of the speed update time, u32 age of the speed fade end time,
//   f32 current world speed, f32 obstruction fade-in, fade-out, third value,
//   near and far obstruction, near and far distance, i32 next 2D handle,
//   i32 next 3D handle, i32 the engine core's pause id, i32 the menu's pause
//   id, i32 the save-game pause id
//   u32 N, N file records: name, u32 age of last use, u32 age of last start,
//     i32 minimum interval, i32 maximum voices, i32 voices playing,
//     i32 users, byte loaded
//   u32 P, P pause slots: byte present; when 1: u32 n, n x i32 stream slots,
//     u32 m, m x byte was-playing
//   u16 0x5F00
//   u32 S, S stream slots: byte active; when 1: name, f32 low-pass,
//     i32 playback rate, f32 volume, i32 loop count, u32 position (frames)
//   4 x i32 the script library's stream slots
//   u16 0x5F01, u32 count, the 2D sound records (tag 0x5E57)
//   u16 0x5F02, u32 count, the 3D sound records (tag 0x5E58)
//   u16 0x5F03
// An empty block is 130 bytes.
//
// Reading refuses (false) a wrong magic or tag, a name of length 0, past
// its bound or without its NUL, a count that the bytes left cannot hold, a
// pause-slot index outside the stack or naming a free slot, and a sound
// handle that is negative, not below the saved next handle, or already used.
// A file or music name outside the data tree's sound and music folders is
// passed over with a warning: its sounds load without their file and its
// stream slot is empty.

#include "Audio/MilesEngine.h"

#include "Audio/Engine/AudioInternal.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/System/Refusals.h"
#include "Platform/Audio/PlatformAudio.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr std::uint16_t kBlockMagic = 0x5E60;
constexpr std::uint16_t kFilesEnd = 0x5F00;
constexpr std::uint16_t kStreamsEnd = 0x5F01;
constexpr std::uint16_t kSounds2DEnd = 0x5F02;
constexpr std::uint16_t kSounds3DEnd = 0x5F03;
constexpr std::uint16_t kTag2D = 0x5E57;
constexpr std::uint16_t kTag3D = 0x5E58;
// Names are paths of the file system: at most 263 characters and the NUL.
constexpr std::uint32_t kMaxName = 264;

// Smallest records, for checking counts against the bytes left.
constexpr std::uint32_t kMinFileRecord = 5 + 4 * 6 + 1;
// tag, handle, kept position, volume, name, priority, loop count, flags,
// twelve 4-byte timeline and fade fields, in-pause byte.
constexpr std::uint32_t kMin2DRecord = 2 + 4 + 4 + 4 + 5 + 1 + 4 + 1 + 12 * 4 + 1;
// tag, handle, kept position, name, flags, priority, loop count, two
// distances, four vectors, seventeen 4-byte timeline and fade fields,
// in-pause byte.
constexpr std::uint32_t kMin3DRecord = 2 + 4 + 4 + 5 + 1 + 1 + 4 + 2 * 4 + 4 * 12 + 17 * 4 + 1;
static_assert(kMin2DRecord == 74 && kMin3DRecord == 146);

struct Writer
{
    GFile* f;
    bool ok = true;
    void Bytes(void const* p, int n)
    {
        if (ok && f->Write(p, n) <= 0)
            ok = false;
    }
    void U16(std::uint16_t v) { Bytes(&v, 2); }
    void U32(std::uint32_t v) { Bytes(&v, 4); }
    void I32(std::int32_t v) { Bytes(&v, 4); }
    void F32(float v) { Bytes(&v, 4); }
    void Byte(std::uint8_t v) { Bytes(&v, 1); }
    void Name(std::string const& s)
    {
        U32(std::uint32_t(s.size() + 1));
        Bytes(s.c_str(), int(s.size() + 1));
    }
    void Age(std::uint32_t time) { U32(AudioNow() - time); }
    void Vec(Vector const& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
};

struct Reader
{
    GFile* f;
    std::int64_t end;
    bool ok = true;
    explicit Reader(GFile* file) : f(file), end(file->GetSize()) {}
    std::int64_t Left()
    {
        std::int64_t left = end - f->Tell();
        return left < 0 ? 0 : left;
    }
    void Bytes(void* p, int n)
    {
        if (!ok || f->Read(p, n) != n)
        {
            ok = false;
            std::memset(p, 0, std::size_t(n));
        }
    }
    std::uint16_t U16()
    {
        std::uint16_t v;
        Bytes(&v, 2);
        return v;
    }
    std::uint32_t U32()
    {
        std::uint32_t v;
        Bytes(&v, 4);
        return v;
    }
    std::int32_t I32()
    {
        std::int32_t v;
        Bytes(&v, 4);
        return v;
    }
    float F32()
    {
        float v;
        Bytes(&v, 4);
        return v;
    }
    std::uint8_t Byte()
    {
        std::uint8_t v;
        Bytes(&v, 1);
        return v;
    }
    bool Magic(std::uint16_t m) { return U16() == m && ok; }
    std::string Name()
    {
        std::uint32_t n = U32();
        if (!ok || n < 1 || n > kMaxName || n > Left())
        {
            ok = false;
            return std::string();
        }
        char buffer[kMaxName];
        Bytes(buffer, int(n));
        if (!ok || buffer[n - 1] != '\0' || std::memchr(buffer, 0, n - 1))
        {
            ok = false;
            return std::string();
        }
        return std::string(buffer, n - 1);
    }
    std::uint32_t Age()
    {
        std::uint32_t age = U32();
        return std::int32_t(age) < 0 ? 0 : AudioNow() - age;
    }
    Vector Vec()
    {
        float x = F32(), y = F32(), z = F32();
        return Vector(x, y, z);
    }
    // A count whose records, of at least minSize bytes each, fit the rest.
    std::uint32_t Count(std::uint32_t minSize)
    {
        std::uint32_t n = U32();
        if (ok && std::int64_t(n) * std::int64_t(minSize) > Left())
            ok = false;
        return ok ? n : 0;
    }
};

// The first pause slot that lists the sound, or -1.
template <class List>
int PauseSlotOf(std::vector<MilesPauseEntry*> const& stack, MilesSound const* s, List MilesPauseEntry::*list,
                std::uint8_t& kept)
{
    std::vector<std::uint8_t> MilesPauseEntry::*flags = s->Is3D() ? &MilesPauseEntry::kept3D : &MilesPauseEntry::kept2D;
    for (std::size_t i = 0; i < stack.size(); ++i)
    {
        MilesPauseEntry const* e = stack[i];
        if (!e)
            continue;
        auto const& sounds = e->*list;
        for (std::size_t k = 0; k < sounds.size(); ++k)
            if (sounds[k] == s)
            {
                kept = (e->*flags)[k];
                return int(i);
            }
    }
    return -1;
}
} // namespace

// ---------------------------------------------------------------- sound records

bool Miles2DSound::Save(GFile* file) const
{
    Writer w{file};
    w.U16(kTag2D);
    if (!w.ok)
        return false;
    w.I32(handle);
    w.I32(keptPosition);
    w.F32(volume.value);
    w.Name(this->file ? this->file->name : std::string());
    w.Byte(priority);
    w.I32(loopCount);
    w.Byte(flags);
    w.Age(startTime);
    w.I32(expectedDuration);
    w.F32(volume.target);
    w.Age(volume.endTime);
    w.Age(volume.updateTime);
    w.F32(intensity);
    w.F32(reverb.value);
    w.F32(reverb.target);
    w.Age(reverb.endTime);
    w.Age(reverb.updateTime);
    w.F32(lowPass);
    w.F32(speed);
    std::uint8_t kept = 0;
    int slot = PauseSlotOf(engine->pauseStack, this, &MilesPauseEntry::sounds2D, kept);
    w.Byte(slot >= 0 ? 1 : 0);
    if (slot >= 0)
    {
        w.U32(std::uint32_t(slot));
        w.Byte(kept);
    }
    return w.ok;
}

bool Miles3DSound::Save(GFile* file) const
{
    Writer w{file};
    w.U16(kTag3D);
    if (!w.ok)
        return false;
    w.I32(handle);
    w.I32(keptPosition);
    w.Name(this->file ? this->file->name : std::string());
    w.Byte(flags);
    w.Byte(priority);
    w.I32(loopCount);
    w.F32(minDistance);
    w.F32(maxDistance);
    w.Vec(position);
    w.Vec(front);
    w.Vec(up);
    w.Vec(velocity);
    w.Age(startTime);
    w.I32(expectedDuration);
    w.F32(volume.value);
    w.F32(volume.target);
    w.Age(volume.endTime);
    w.Age(volume.updateTime);
    w.F32(intensity);
    w.F32(reverb.value);
    w.F32(reverb.target);
    w.Age(reverb.endTime);
    w.Age(reverb.updateTime);
    w.F32(obstruction.value);
    w.F32(obstruction.target);
    w.Age(obstruction.endTime);
    w.Age(obstruction.updateTime);
    w.F32(lowPass);
    w.F32(speed);
    std::uint8_t kept = 0;
    int slot = PauseSlotOf(engine->pauseStack, this, &MilesPauseEntry::sounds3D, kept);
    w.Byte(slot >= 0 ? 1 : 0);
    if (slot >= 0)
    {
        w.U32(std::uint32_t(slot));
        w.Byte(kept);
    }
    return w.ok;
}

namespace
{
void ReadPauseLink(Reader& r, PauseLinkInfo& link)
{
    link.inPause = r.Byte() != 0;
    if (link.inPause)
    {
        link.slot = r.U32();
        link.kept = r.Byte();
    }
}
} // namespace

// Reads one record; false (the record unusable) on a wrong tag or a refused
// value. The file is looked up among the cached files that hold data.
static bool LoadSound(MilesSound* s, GFile* file, PauseLinkInfo& link)
{
    Reader r(file);
    MilesEngine* e = s->engine;
    if (!r.Magic(s->Is3D() ? kTag3D : kTag2D))
        return false;
    s->handle = r.I32();
    s->keptPosition = r.I32();
    if (!s->Is3D())
    {
        s->volume.value = r.F32();
        std::string name = r.Name();
        s->file = r.ok && !name.empty() ? e->GetFileByNameForLoad(name) : nullptr;
        s->priority = r.Byte();
        s->loopCount = r.I32();
        s->flags = r.Byte();
        s->startTime = r.Age();
        s->expectedDuration = r.I32();
        s->volume.target = r.F32();
        s->volume.endTime = r.Age();
        s->volume.updateTime = r.Age();
        s->intensity = r.F32();
        s->reverb.value = r.F32();
        s->reverb.target = r.F32();
        s->reverb.endTime = r.Age();
        s->reverb.updateTime = r.Age();
        s->lowPass = r.F32();
        s->speed = r.F32();
    }
    else
    {
        std::string name = r.Name();
        s->file = r.ok && !name.empty() ? e->GetFileByNameForLoad(name) : nullptr;
        s->flags = r.Byte();
        s->priority = r.Byte();
        s->loopCount = r.I32();
        s->minDistance = r.F32();
        s->maxDistance = r.F32();
        s->position = r.Vec();
        s->front = r.Vec();
        s->up = r.Vec();
        s->velocity = r.Vec();
        s->startTime = r.Age();
        s->expectedDuration = r.I32();
        s->volume.value = r.F32();
        s->volume.target = r.F32();
        s->volume.endTime = r.Age();
        s->volume.updateTime = r.Age();
        s->intensity = r.F32();
        s->reverb.value = r.F32();
        s->reverb.target = r.F32();
        s->reverb.endTime = r.Age();
        s->reverb.updateTime = r.Age();
        s->obstruction.value = r.F32();
        s->obstruction.target = r.F32();
        s->obstruction.endTime = r.Age();
        s->obstruction.updateTime = r.Age();
        s->lowPass = r.F32();
        s->speed = r.F32();
    }
    ReadPauseLink(r, link);
    // A speed of 0 would divide the timeline by zero.
    if (!(s->speed >= 0.001f) || !(s->speed <= 1000.0f))
        s->speed = 1.0f;
    return r.ok;
}

MilesLoadedFile* MilesEngine::GetFileByNameForLoad(std::string const& name) { return GetFileByName(name.c_str()); }

// Checks the handle and the pause link of a read sound and enters it.
bool MilesEngine::EnterLoadedSound(MilesSound* s, PauseLinkInfo const& link, bool checkHandleRange)
{
    VoiceSet& set = Set(s->Is3D());
    if (s->handle < 0 || set.handles.Contains(s->handle) || (checkHandleRange && s->handle >= set.nextHandle))
        return false;
    if (link.inPause && (link.slot >= pauseStack.size() || !pauseStack[link.slot]))
        return false;
    if (link.inPause)
    {
        MilesPauseEntry* e = pauseStack[link.slot];
        if (s->Is3D())
        {
            e->sounds3D.push_back(static_cast<Miles3DSound*>(s));
            e->kept3D.push_back(link.kept);
        }
        else
        {
            e->sounds2D.push_back(static_cast<Miles2DSound*>(s));
            e->kept2D.push_back(link.kept);
        }
    }
    AddSound(s);
    return true;
}

void Miles2DSound::Load(GFile* f)
{
    loadOk = LoadSound(this, f, loadLink);
}

void Miles3DSound::Load(GFile* f)
{
    loadOk = LoadSound(this, f, loadLink);
}

bool MilesEngine::Sound2D_Save(int h, GFile* file)
{
    MilesSound* s = Find(h, false);
    return s && static_cast<Miles2DSound*>(s)->Save(file);
}

bool MilesEngine::Sound3D_Save(int h, GFile* file)
{
    MilesSound* s = Find(h, true);
    return s && static_cast<Miles3DSound*>(s)->Save(file);
}

int MilesEngine::Sound2D_Create(GFile* file)
{
    Miles2DSound* s = new Miles2DSound(nullptr, this, -1);
    s->Load(file);
    if (!s->loadOk || !EnterLoadedSound(s, s->loadLink, false))
    {
        delete s;
        return -1;
    }
    return s->handle;
}

int MilesEngine::Sound3D_Create(GFile* file)
{
    Miles3DSound* s = new Miles3DSound(nullptr, this, -1);
    s->Load(file);
    if (!s->loadOk || !EnterLoadedSound(s, s->loadLink, false))
    {
        delete s;
        return -1;
    }
    return s->handle;
}

// ---------------------------------------------------------------- the block

bool MilesEngine::SaveAudio(GFile* file)
{
    Writer w{file};
    w.U16(kBlockMagic);
    if (!w.ok)
        return false;
    w.F32(falloffFactor);
    w.I32(loadedFileCount);
    w.F32(globalLowPassCap);
    w.F32(defaultLowPass);
    w.F32(privilegedMultiplier);
    w.F32(targetWorldSpeed);
    // Ages, like every other time of the block, so that a load in another
    // run restores the timing of a speed fade.
    w.Age(speedUpdateTime);
    w.Age(speedFadeEndTime);
    w.F32(currentWorldSpeed);
    w.F32(obstructionFadeIn);
    w.F32(obstructionFadeOut);
    w.F32(obstructionThird);
    w.F32(nearObstruction);
    w.F32(farObstruction);
    w.F32(nearDistance);
    w.F32(farDistance);
    w.I32(set2D.nextHandle);
    w.I32(set3D.nextHandle);
    int* corePause = corePauseId ? corePauseId() : nullptr;
    int* menuPause = menuPauseId ? menuPauseId() : nullptr;
    w.I32(corePause ? *corePause : -1);
    w.I32(menuPause ? *menuPause : -1);
    w.I32(saveGamePauseId);

    w.U32(std::uint32_t(fileList.size()));
    for (MilesLoadedFile const* f : fileList)
    {
        w.Name(f->name);
        w.Age(f->lastUseTime);
        w.Age(f->lastStartTime);
        w.I32(std::int32_t(f->minStartInterval));
        w.I32(f->maxVoices);
        w.I32(f->voicesPlaying);
        w.I32(f->users);
        w.Byte(f->data ? 1 : 0);
    }

    w.U32(std::uint32_t(pauseStack.size()));
    for (MilesPauseEntry const* e : pauseStack)
    {
        w.Byte(e ? 1 : 0);
        if (!e)
            continue;
        w.U32(std::uint32_t(e->streamSlots.size()));
        for (int slot : e->streamSlots)
            w.I32(slot);
        w.U32(std::uint32_t(e->streamWasPlaying.size()));
        for (std::uint8_t b : e->streamWasPlaying)
            w.Byte(b ? 1 : 0);
    }
    w.U16(kFilesEnd);
    if (!w.ok)
        return false;

    w.U32(std::uint32_t(streams.size()));
    for (MilesStreamingSound const& s : streams)
    {
        bool active = s.active && s.stream;
        w.Byte(active ? 1 : 0);
        if (!active)
            continue;
        w.Name(s.name);
        w.F32(s.lowPass);
        w.I32(s.playbackRate);
        w.F32(s.volume);
        w.I32(s.loopCount);
        w.U32(s.stream->Position());
    }
    for (int slot : GSoundScriptStreamSlots)
        w.I32(slot);
    w.U16(kStreamsEnd);
    if (!w.ok)
        return false;

    std::uint32_t count = 0;
    for (MilesSound const* s : set2D.sounds)
        if (!(s->flags & SoundDontSave))
            ++count;
    w.U32(count);
    for (MilesSound const* s : set2D.sounds)
        if (!(s->flags & SoundDontSave) && !static_cast<Miles2DSound const*>(s)->Save(file))
            return false;
    w.U16(kSounds2DEnd);
    if (!w.ok)
        return false;

    count = 0;
    for (MilesSound const* s : set3D.sounds)
        if (!(s->flags & SoundDontSave))
            ++count;
    w.U32(count);
    for (MilesSound const* s : set3D.sounds)
        if (!(s->flags & SoundDontSave) && !static_cast<Miles3DSound const*>(s)->Save(file))
            return false;
    w.U16(kSounds3DEnd);
    return w.ok;
}

bool MilesEngine::LoadAudio(GFile* file)
{
    LoadReset();
    Reader r(file);
    if (!r.Magic(kBlockMagic))
        return false;
    falloffFactor = r.F32();
    loadedFileCount = r.I32();
    globalLowPassCap = r.F32();
    defaultLowPass = r.F32();
    privilegedMultiplier = r.F32();
    targetWorldSpeed = r.F32();
    speedUpdateTime = r.Age();
    speedFadeEndTime = r.Age();
    currentWorldSpeed = r.F32();
    obstructionFadeIn = r.F32();
    obstructionFadeOut = r.F32();
    obstructionThird = r.F32();
    nearObstruction = r.F32();
    farObstruction = r.F32();
    nearDistance = r.F32();
    farDistance = r.F32();
    set2D.nextHandle = r.I32();
    set3D.nextHandle = r.I32();
    int corePause = r.I32();
    int menuPause = r.I32();
    saveGamePauseId = r.I32();
    if (!r.ok)
        return false;
    // A world speed of 0 or less (or not a number) would stop or reverse
    // every timeline and divide by zero.
    if (!(currentWorldSpeed >= 0.001f) || !(currentWorldSpeed <= 1000.0f))
        currentWorldSpeed = 1.0f;
    if (!(targetWorldSpeed >= 0.001f) || !(targetWorldSpeed <= 1000.0f))
        targetWorldSpeed = 1.0f;
    if (driver)
        driver->SetRolloffFactor(falloffFactor);

    std::uint32_t n = r.Count(kMinFileRecord);
    if (n > 65535)
        return false;
    for (std::uint32_t i = 0; i < n && r.ok; ++i)
    {
        std::string name = r.Name();
        std::uint32_t lastUse = r.Age();
        std::uint32_t lastStart = r.Age();
        std::int32_t interval = r.I32();
        std::int32_t maxVoices = r.I32();
        std::int32_t voicesPlaying = r.I32();
        std::int32_t users = r.I32();
        std::uint8_t loaded = r.Byte();
        if (!r.ok)
            return false;
        if (!IsSoundFolderName(name.c_str()))
        {
            // A name from the file reaches no file outside the sound and
            // music folders: the record is passed over, and the sounds that
            // name it load without their file.
            ReportRefusal("WARNING: Audio save block: the sound file \"%.200s\" lies outside the sound folders; it is "
                          "not loaded\n",
                          name.c_str());
            continue;
        }
        std::string key = NormalisedSoundPath(name.c_str());
        if (fileCache.count(key))
            return false; // one record a path
        MilesLoadedFile* f = AddFile(key.c_str());
        if (!f)
            return false;
        f->lastUseTime = lastUse;
        f->lastStartTime = lastStart;
        f->minStartInterval = std::uint32_t(interval);
        f->maxVoices = maxVoices;
        // No voice plays the file after a load (every sound starts
        // virtual), so the saved count would keep the file from playing.
        (void)voicesPlaying;
        f->voicesPlaying = 0;
        f->users = users;
        if (loaded)
        {
            f->SetData(LoadAndUnpackFile(key.c_str()));
            f->size = GFileManAudio.FileSize(key.c_str());
        }
    }

    std::uint32_t p = r.Count(1);
    for (std::uint32_t i = 0; i < p && r.ok; ++i)
    {
        if (!r.Byte())
        {
            pauseStack.push_back(nullptr);
            freePauseSlots.push_back(int(i));
            continue;
        }
        MilesPauseEntry* e = new MilesPauseEntry;
        pauseStack.push_back(e);
        std::uint32_t slots = r.Count(4);
        for (std::uint32_t k = 0; k < slots && r.ok; ++k)
            e->streamSlots.push_back(r.I32());
        std::uint32_t flagCount = r.Count(1);
        for (std::uint32_t k = 0; k < flagCount && r.ok; ++k)
            e->streamWasPlaying.push_back(r.Byte() ? 1 : 0);
    }
    if (!r.ok)
        return false;
    // A pause id outside the stack (or naming a free slot) names nothing.
    auto valid = [this](int id) { return id >= 0 && id < int(pauseStack.size()) && pauseStack[std::size_t(id)]; };
    if (int* id = corePauseId ? corePauseId() : nullptr)
        *id = valid(corePause) ? corePause : -1;
    if (int* id = menuPauseId ? menuPauseId() : nullptr)
        *id = valid(menuPause) ? menuPause : -1;
    if (!valid(saveGamePauseId))
        saveGamePauseId = -1;
    if (!r.Magic(kFilesEnd))
        return false;

    std::uint32_t s = r.Count(1);
    for (std::uint32_t i = 0; i < s && r.ok; ++i)
    {
        streams.emplace_back(defaultLowPass);
        if (!r.Byte())
        {
            freeStreamSlots.push_back(int(i));
            continue;
        }
        std::string name = r.Name();
        float lowPass = r.F32();
        std::int32_t rate = r.I32();
        float volume = r.F32();
        std::int32_t loops = r.I32();
        std::uint32_t position = r.U32();
        if (!r.ok)
            return false;
        const bool inside = IsSoundFolderName(name.c_str());
        if (!inside)
            ReportRefusal("WARNING: Audio save block: the music \"%.200s\" lies outside the sound folders; its slot "
                          "is left empty\n",
                          name.c_str());
        AudioStream* stream = driver && inside ? driver->OpenStream(name.c_str()) : nullptr;
        MilesStreamingSound& st = streams.back();
        if (!stream)
        {
            // The music is gone: the slot is free.
            freeStreamSlots.push_back(int(i));
            continue;
        }
        st.active = true;
        st.stream = stream;
        st.name = name;
        st.lowPass = lowPass;
        st.playbackRate = rate;
        st.volume = volume < 0 ? 0 : volume;
        st.loopCount = loops;
        stream->SetLoopCount(loops);
        stream->Sample()->SetVolume(st.volume * streamingVolume);
        stream->SetUserData(0, std::intptr_t(i));
        if (currentWorldSpeed != 1.0f)
            stream->Sample()->SetPlaybackRate(Saturate<int>(double(rate) * currentWorldSpeed));
        stream->Sample()->SetLowPass(defaultLowPass < globalLowPassCap ? defaultLowPass : globalLowPassCap);
        stream->SetPosition(position);
    }
    for (int& slot : GSoundScriptStreamSlots)
    {
        slot = r.I32();
        // A slot that names no open stream is empty.
        if (slot < 0 || slot >= int(streams.size()) || !streams[std::size_t(slot)].active)
            slot = -1;
    }
    if (!r.ok || !r.Magic(kStreamsEnd))
        return false;

    for (bool is3D : {false, true})
    {
        VoiceSet& set = Set(is3D);
        set.handles.Clear();
        std::uint32_t count = r.Count(is3D ? kMin3DRecord : kMin2DRecord);
        if (!r.ok)
            return false;
        for (std::uint32_t i = 0; i < count; ++i)
        {
            MilesSound* sound;
            bool ok;
            PauseLinkInfo link;
            if (is3D)
            {
                Miles3DSound* s3 = new Miles3DSound(nullptr, this, -1);
                s3->Load(file);
                ok = s3->loadOk;
                link = s3->loadLink;
                sound = s3;
            }
            else
            {
                Miles2DSound* s2 = new Miles2DSound(nullptr, this, -1);
                s2->Load(file);
                ok = s2->loadOk;
                link = s2->loadLink;
                sound = s2;
            }
            if (!ok || !EnterLoadedSound(sound, link, true))
            {
                delete sound;
                return false;
            }
        }
        if (!r.Magic(is3D ? kSounds3DEnd : kSounds2DEnd))
            return false;
    }
    return true;
}
