#pragma once

// The engine's sound system (absent on the dedicated server and whenever the
// sound driver does not start): loaded sound files shared by 2D and 3D
// sounds, a limited number of voices with stealing and virtual sounds that
// keep their timelines, music streams, the listener, rooms, obstruction,
// low-pass and world speed, a stack of pauses, and the audio save block.
//
// Sounds and streams are named by integer handles (2D and 3D sounds have
// separate series); an operation on a handle that names nothing does
// nothing, and a getter then returns its neutral default.
//
// Times are 32-bit milliseconds of the engine clock (ClockMilliseconds),
// compared by unsigned differences. Positions, directions and velocities go
// to the output with z negated.
//
// Everything runs on the main thread except the file callbacks, which the
// stream worker calls too; they take the one audio file lock.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Audio/Voices/SoundHandleTable.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"

class GFile;
class AudioDriver;
class AudioSample;
class AudioStream;
class AudioRecorder;
struct SoundImage;
class MilesEngine;

// One cached sound file, decoded whole.
struct MilesLoadedFile
{
    MilesLoadedFile(char const* name, int maxVoices, std::uint32_t minIntervalMs);
    ~MilesLoadedFile();
    MilesLoadedFile(MilesLoadedFile const&) = delete;
    MilesLoadedFile& operator=(MilesLoadedFile const&) = delete;

    // Takes the decoded image (null frees the one held).
    void SetData(SoundImage* image);

    SoundImage* data = nullptr;
    std::uint32_t size = 0;
    // From the decoded image: bytes of samples, rate, bits, frames.
    std::uint32_t dataLength = 0;
    std::uint32_t rate = 0;
    std::uint32_t bits = 0;
    std::uint32_t samples = 0;
    std::string name;
    std::uint32_t lastUseTime = 0;
    std::uint32_t lastStartTime = 0;
    std::uint32_t minStartInterval = 0;
    int voicesPlaying = 0;
    int maxVoices = 100;
    int users = 0;
};

// Sound flags.
enum : std::uint8_t
{
    SoundForget = 0x01,
    SoundPlaying = 0x02,
    SoundPrivileged = 0x04,
    SoundAlwaysSameSpeed = 0x08,
    SoundDontSave = 0x10,
    Sound2DOnlyMasterVolume = 0x20,
    Sound3DObstructed = 0x20,
    Sound3DOnlyMasterVolume = 0x40,
};

// A linear fade of one value.
struct SoundFade
{
    float value = 1.0f;
    float target = 1.0f;
    std::uint32_t endTime = 0;
    std::uint32_t updateTime = 0;
};

// Where a sound read from a save block belongs in the pause stack.
struct PauseLinkInfo
{
    bool inPause = false;
    std::uint32_t slot = 0;
    std::uint8_t kept = 0;
};

// What the 2D and 3D sound records share.
class MilesSound
{
public:
    MilesSound(MilesLoadedFile* file, MilesEngine* engine, int handle, bool is3D);
    virtual ~MilesSound() = default;
    MilesSound(MilesSound const&) = delete;
    MilesSound& operator=(MilesSound const&) = delete;

    bool Is3D() const { return is3D; }
    int PriorityValue() const { return (flags & SoundPrivileged) ? 256 : priority; }
    bool OnlyMasterVolume() const;
    float WorldFactor() const;
    int PlaybackRate() const;
    std::uint32_t LoopLength() const;
    float EffectiveLowPass() const;
    float SentVolume() const;
    AudioSample* Sample() const;

    void Play();
    void Stop();
    void Resume();
    void SetLoopCount(int count);
    bool IsPlaying() const;
    bool StartOnVoice(int voiceIndex);
    void StopVoice();
    void SendVolume();
    void SetVolume(float volume, float fadeSeconds);
    void SetReverbLevel(float level, float fadeSeconds);
    void SetSoundSpeed(float speed);
    void SetLowPass(float cutOff);
    // The fade steps of the tick.
    bool StepFade(SoundFade& fade);

    // What each frame reads and writes comes first, close together: the
    // move of a sound (its voice, its position) and the tick's fades.
    std::uint8_t flags = 0;
    std::uint8_t priority = 0;

private:
    bool is3D;

public:
    int handle = -1;
    int voice = -1;
    Vector position{0, 0, 0}; // 3D only
    MilesEngine* engine = nullptr;
    SoundFade volume;
    SoundFade reverb;
    SoundFade obstruction{0.0f, 0.0f, 0, 0}; // 3D only

    std::int32_t keptPosition = 0;
    MilesLoadedFile* file = nullptr;
    int loopCount = 1;
    std::uint32_t startTime = 0;
    std::int32_t expectedDuration = -1;
    float intensity = 1.0f;
    float lowPass = 1.0f;
    float appliedLowPass = 1.0f; // 2D: cut-off sent; 3D: occlusion sent
    float speed = 1.0f;

    // 3D only.
    float minDistance = 0.01f;
    float maxDistance = 100.0f;
    Vector front{0, 0, 1};
    Vector up{0, 1, 0};
    Vector velocity{0, 0, 0};

    // Set by Load.
    bool loadOk = false;
    PauseLinkInfo loadLink;
};

class Miles2DSound : public MilesSound
{
public:
    Miles2DSound(MilesLoadedFile* file, MilesEngine* engine, int handle) : MilesSound(file, engine, handle, false) {}
    ~Miles2DSound() override;
    bool Save(GFile* f) const;
    void Load(GFile* f);
};

class Miles3DSound : public MilesSound
{
public:
    Miles3DSound(MilesLoadedFile* file, MilesEngine* engine, int handle);
    ~Miles3DSound() override;
    bool Save(GFile* f) const;
    void Load(GFile* f);
};

struct MilesStreamingSound
{
    explicit MilesStreamingSound(float lowPassValue) : lowPass(lowPassValue) {}
    bool active = false;
    AudioStream* stream = nullptr;
    std::string name;
    float lowPass = 1.0f;
    int playbackRate = 0;
    float volume = 0.0f;
    int loopCount = 1;
};

struct MilesPauseEntry
{
    std::vector<int> streamSlots;
    std::vector<std::uint8_t> streamWasPlaying;
    std::vector<Miles2DSound*> sounds2D;
    std::vector<std::uint8_t> kept2D;
    std::vector<Miles3DSound*> sounds3D;
    std::vector<std::uint8_t> kept3D;
};

struct MilesPrivilegedSound
{
    bool is3D;
    int handle;
};

class MilesEngine
{
public:
    // Opens the sound system; StartedOk tells whether it did.
    MilesEngine();
    // With startOutput false nothing is opened and StartedOk is false (for
    // stand-ins that derive from the engine).
    explicit MilesEngine(bool startOutput);
    virtual ~MilesEngine();
    MilesEngine(MilesEngine const&) = delete;
    MilesEngine& operator=(MilesEngine const&) = delete;

    virtual bool StartedOk() const { return startedOk; }
    AudioDriver* GetDigitalDriver() const { return driver; }

    // ------------------------------------------------------------ providers
    // The speaker set-ups the output accepted, in table order.
    int NumOfProviders() const { return int(providers.size()); }
    // The empty text for an index outside the list.
    String GetProviderName(int index) const;
    virtual int GetCurrentSoundProvider() const { return currentProvider; }
    // By index: false (and nothing changed) for an index outside the list.
    bool Set3DSoundProvider(int index);
    // By name (case matters): false when no set-up has the name.
    virtual bool Set3DSoundProvider(String name);
    // Both keep the current set-up (chosen at start-up) and change nothing:
    // true.
    bool SetFirstSuccesfulProvider(int index);
    virtual bool SetMostSuitableProvider();
    void SetSpeakerType(int) {}
    void SetSpeakersFlip(bool flipped);
    void SetAudioRecorder(AudioRecorder* r) { recorder = r; }
    void GetSoundCounts(int& sounds2D, int& sounds3D, int& streamsOpen, int& voices2D, int& voices3D,
                        int& streamsPlaying, int& cpuPercent) const;

    // ------------------------------------------------------------ files
    void PreloadFile(char const* name);
    void SetSoundProperties(String name, int maxVoices, int minIntervalMs);
    void LoadFilesOffMemory();
    int GetMemoryUsage() const;

    // ------------------------------------------------------------ sounds
    int Sound2D_Create(char const* name, unsigned char priority);
    int Sound2D_CreateEx(char const* name, unsigned char priority, float volume, bool alwaysSameSpeed,
                         bool noSpeedRandomize, bool playAndForget, float intensity, bool dontSave);
    int Sound2D_Create(GFile* file);
    void Sound2D_Play(int h);
    void Sound2D_PlayAndForget(int h);
    void Sound2D_Stop(int h);
    void Sound2D_Resume(int h);
    void Sound2D_Delete(int h);
    void Sound2D_Forget(int h);
    void Sound2D_SetDontSave(int h);
    bool Sound2D_IsPlaying(int h);
    void Sound2D_SetLoopCount(int h, int count);
    void Sound2D_SetVolume(int h, float volume, float fadeSeconds);
    float Sound2D_GetVolume(int h);
    void Sound2D_NoSpeedRandomize(int h);
    void Sound2D_SetSoundSpeed(int h, float speed);
    void Sound2D_SetAlwaysSameSpeed(int h, bool on);
    void Sound2D_SetLowPass(int h, float cutOff);
    float Sound2D_GetLowPass(int h);
    void Sound2D_UseOnlyMasterVolume(int h, bool on);
    void Sound2DGetMs(int h, int* total, int* current);
    bool Sound2D_Save(int h, GFile* file);

    int Sound3D_Create(char const* name, unsigned char priority);
    int Sound3D_CreateEx(char const* name, unsigned char priority, bool play, float loopCount, Vector position,
                         float minDistance, float maxDistance, float volume, bool noSpeedRandomize, bool dontSave,
                         bool obstructed, float intensity);
    int Sound3D_Create(GFile* file);
    void Sound3D_Play(int h);
    void Sound3D_PlayAndForget(int h);
    void Sound3D_Stop(int h);
    void Sound3D_Resume(int h);
    void Sound3D_Delete(int h);
    void Sound3D_Forget(int h);
    void Sound3D_SetDontSave(int h);
    bool Sound3D_IsPlaying(int h);
    void Sound3D_SetLoopCount(int h, int count);
    void Sound3D_SetVolume(int h, float volume, float fadeSeconds);
    float Sound3D_GetVolume(int h);
    void Sound3D_SetNoSpeedRandomize(int h);
    void Sound3D_SetSoundSpeed(int h, float speed);
    bool Sound3D_HasAlwaysSameSpeed(int h);
    void Sound3D_SetLowPass(int h, float cutOff);
    float Sound3D_GetLowPass(int h);
    void Sound3D_UseOnlyMasterVolume(int h, bool on);
    void Sound3DGetMs(int h, int* total, int* current);
    bool Sound3D_Save(int h, GFile* file);
    void Sound3D_SetPosition(int h, Vector& position);
    void Sound3D_SetOrientation(int h, Vector& front, Vector& up);
    void Sound3D_SetVelocity(int h, Vector& velocity);
    void Sound3D_SetHearingDistance(int h, float minDistance, float maxDistance);
    void Sound3D_SetIntensity(int h, float intensity, float fadeSeconds);
    void Sound3D_SetObstructed(int h, bool on);
    bool Sound3D_IsObstructed(int h);

    virtual void StopFinishedSounds();

    // ------------------------------------------------------------ streams
    int StreamingSound_Create(char const* name);
    void StreamingSound_Delete(int slot);
    void StreamingSound_Play(int slot);
    void StreamingSound_Stop(int slot);
    void StreamingSound_Resume(int slot);
    void StreamingSound_SetLoopCount(int slot, int count);
    int StreamingSound_GetLoopCount(int slot);
    void StreamingSound_SetVolume(int slot, float volume);
    void StreamingSound_GetVolume(int slot, float& out);
    void StreamingSound_SetLowPass(int slot, float cutOff);
    float StreamingSound_GetLowPass(int slot);
    bool StreamingSound_IsPlaying(int slot);
    void StreamingSound_GetMS(int slot, int* total, int* current);
    int StreamingSound_TotalMS(int slot);
    int StreamingSound_CurrentMS(int slot);

    // ------------------------------------------------------------ listener and settings
    void SetPlayerPosition(Vector& position);
    virtual void SetPlayerOrientation(Vector& forward, Vector& up);
    void SetPlayerVelocity(Vector& velocity);
    Vector GetPlayerPosition() const;
    void GetPlayerOrientation(Vector& forward, Vector& up) const;
    Vector GetPlayerVelocity() const;
    void SetRoom(int roomType, bool flag);
    int GetCurrentRoomType() const { return currentRoomType; }
    void SetRoomIntensity2D(float intensity, float fadeSeconds);
    void SetRoomIntensity3D(float intensity, float fadeSeconds);
    float GetCurrent2DIntensity() const { return roomIntensity2D; }
    float GetCurrent3DIntensity() const { return roomIntensity3D; }
    virtual void SetDefaultObstruction(bool obstructed);
    bool GetDefaultObstruction() const { return defaultObstruction; }
    // Rise speed, fall speed, a stored level, near level, far level, near
    // distance, far distance.
    virtual void SetObstructionProperties(float fadeIn, float fadeOut, float third, float nearObstruction,
                                          float farObstruction, float nearDistance, float farDistance);
    // The obstruction of a sound at that distance behind fixed geometry.
    float ObstructionAtDistance(float distance) const;
    void SetLowPass(float cap);
    void SetAllSoundsToLowPass(float cutOff);
    void SetFalloffSpeed(float factor);
    float GetFalloffSpeed() const;
    void SetDopplerFactor(float factor);
    void SetSoundSpeedRandomizer(float amplitude);
    float GetSoundSpeedRandomizer() const { return speedRandomizer; }
    void SetSpeed(float speed, float fadeSeconds);
    float GetCurrentSpeed() const { return currentWorldSpeed; }
    void SetMasterVolumeLevel(float volume);
    float GetMasterVolumeLevel() const;
    void Set3DDigitalEffectsVolume(float volume);
    float Get3DDigitalEffectsVolume() const;
    void SetStreamingVolume(float volume);
    void GetStreamingVolume(float& out) const { out = streamingVolume; }
    void SetPrivilegedSoundsVolumeMultiplier(float x) { privilegedMultiplier = x != 0 ? 1.0f / x : 1.0f; }
    void UpdateAllSoundsToPrivileged();
    // Whether fixed geometry lies between two points; the engine core sets
    // it to a trace through the level's physics (null: nothing obstructs).
    bool (*LineTrace)(Vector const& from, Vector const& to) = nullptr;

    virtual void Tick(float dt);

    // ------------------------------------------------------------ pausing
    virtual int PauseCurrentlyPlayingSounds();
    virtual void ResumeSounds(int pauseId);
    void Reset();
    void StopAllSounds();
    virtual void SaveGame_PauseSounds();
    virtual void SaveGame_ResumeSounds();
    // The clean slate before a game is loaded.
    virtual void LoadReset();

    // ------------------------------------------------------------ save block
    virtual bool SaveAudio(GFile* file);
    virtual bool LoadAudio(GFile* file);
    // The cached file of that name when it holds data (for sound records).
    MilesLoadedFile* GetFileByNameForLoad(std::string const& name);

    // Pause ids kept outside the sound engine, which the save block carries
    // and LoadReset clears: the engine core's inactive-window pause and the
    // menu's pause. The owners hand out their own value (null: none now).
    std::function<int*()> corePauseId;
    std::function<int*()> menuPauseId;

protected:
    int currentProvider = 0;

private:
    friend class MilesSound;
    friend class Miles2DSound;
    friend class Miles3DSound;
    friend struct MilesEngineInspector;
    friend struct MilesRecordScope;

    typedef std::vector<MilesSound*> SoundList;

    // Files.
    SoundImage* LoadAndUnpackFile(char const* name);
    MilesLoadedFile* PrepareSample(char const* name);
    MilesLoadedFile* SureGetFile(char const* name);
    MilesLoadedFile* GetFileByName(char const* name);
    MilesLoadedFile* GetEmptyFileByName(char const* name);
    MilesLoadedFile* AddFile(char const* normalised);
    void SetDefaultSoundProperties(int maxVoices, std::uint32_t minIntervalMs);
    void UnloadFile(MilesLoadedFile* f);
    void DeleteAllFiles();

    // Voices (both kinds share the code; is3D picks the arrays).
    struct VoiceSet
    {
        std::vector<AudioSample*> voices;
        std::vector<MilesSound*> owners;
        int limit = -1;
        SoundList sounds;
        SoundHandleTable handles;
        int nextHandle = 0;
        // Sounds taken out of the list so far: a walk of a copy of the
        // list checks what is still in it only after one went.
        std::uint64_t removals = 0;
    };
    VoiceSet& Set(bool is3D) { return is3D ? set3D : set2D; }
    bool StartSample(MilesSound* sound, int index);
    void ReleaseSample(int index, MilesSound* sound, bool keepFree, bool is3D);
    void RemoveVoice(int index, bool is3D);
    void TryToPlayRealSound2D(MilesSound* sound);
    void TryToPlayRealSound(MilesSound* sound);
    int Find2DSoundToStop(MilesLoadedFile* file);
    int Find3DSoundToStop(float& scoreOut, MilesLoadedFile* file);
    MilesSound* Find2DSoundToStart();
    MilesSound* Find3DSoundToStart(MilesLoadedFile* file);
    void VoicePass();
    void Release3DSoundProvider();
    void DeleteSound(MilesSound* sound);
    void DeleteAllSounds();
    MilesSound* Find(int h, bool is3D) const;
    int AddSound(MilesSound* sound);
    void StopFinished(bool is3D);
    bool EnterLoadedSound(MilesSound* s, PauseLinkInfo const& link, bool checkHandleRange);

    // Settings.
    void UpdateSpeed();
    void TraceObstruction();
    float ObstructionFor(Vector const& soundPosition) const;

    // Streams.
    MilesStreamingSound* Stream(int slot);
    void CloseAllStreams();

    // Pausing.
    void ResetFlagsFromPauseStack();
    void Enumerate3DSoundProviders();

    // Members, in the order of the design.
    std::vector<MilesPrivilegedSound> privilegedSounds;
    AudioRecorder* recorder = nullptr;
    // Recorded operations running now: only the outermost one is recorded
    // (a create that sets a position records the create alone).
    int recordDepth = 0;
    AudioDriver* driver = nullptr;
    int currentRoomType = 0;
    float roomIntensity3D = 1.0f;
    float roomIntensity2D = 1.0f;
    bool reverbAvailable = false;
    bool restartsBlocked = false;
    bool restartMode = false;
    float effectsVolume = 1.0f;
    float streamingVolume = 1.0f;
    float currentWorldSpeed = 1.0f;
    float targetWorldSpeed = 1.0f;
    std::uint32_t speedUpdateTime = 0;
    std::uint32_t speedFadeEndTime = 0;
    float privilegedMultiplier = 1.0f;
    float defaultLowPass = 1.0f;
    float speedRandomizer = 0.0f;
    float globalLowPassCap = 1.0f;
    bool speakersFlipped = false;
    bool defaultObstruction = false;
    std::vector<MilesStreamingSound> streams;
    std::vector<int> freeStreamSlots;
    std::unordered_map<std::string, std::uint16_t> fileCache;
    std::vector<MilesLoadedFile*> fileList;
    int loadedFileCount = 0;
    int loadedFileLimit = 256;
    VoiceSet set2D;
    VoiceSet set3D;
    std::vector<std::string> providers;
    int defaultMaxVoices = 100;
    std::uint32_t defaultMinInterval = 0;
    float falloffFactor = 0.5f;
    bool startedOk = false;
    float obstructionFadeIn = 0.0f;
    float obstructionFadeOut = 0.0f;
    float obstructionThird = 0.5f;
    float nearObstruction = 1.0f;
    float farObstruction = 1.0f;
    float nearDistance = 14.0f;
    float farDistance = 100.0f;
    std::vector<MilesPauseEntry*> pauseStack;
    std::vector<int> freePauseSlots;
    int saveGamePauseId = -1;

    int startupChannels = 32;
    unsigned obstructionCursor = 0;
};

inline MilesSound* MilesEngine::Find(int h, bool is3D) const { return (is3D ? set3D : set2D).handles.Find(h); }

inline AudioSample* MilesSound::Sample() const
{
    if (voice < 0)
        return nullptr;
    std::vector<AudioSample*> const& v = engine->Set(is3D).voices;
    return std::size_t(voice) < v.size() ? v[std::size_t(voice)] : nullptr;
}

// The four stream slots of the script library SOUND (-1 when empty), which
// the save block carries.
extern int GSoundScriptStreamSlots[4];

// The audio file lock's file callbacks (the output reads every sound file
// through them).
int MilesOpenCallback(char const* name, void** handle);
void MilesCloseCallback(void* handle);
std::uint32_t MilesSeekCallback(void* handle, std::int32_t offset, int origin);
std::uint32_t MilesReadCallback(void* handle, void* buffer, std::uint32_t bytes);
