#pragma once

// The sound output under the engine's sound system: a digital driver (one
// output device with its mixing context), samples (one voice each), streams
// decoded on one worker thread while they play, the listener, rooms (reverb
// presets 1 to 25) and per-voice low-pass, occlusion and obstruction filters.
// Sound files are read through four file callbacks that the sound system
// installs, and decoded (plain and ADPCM WAV, Ogg Vorbis, MP3) into 16-bit
// images.
//
// Coordinates are right-handed here (the engine negates z on the way in).
// Statuses: 1 free (never started), 2 done, 4 playing, 8 stopped or paused.
//
// Output: a program opens a real output device; OpenAL Soft is told which
// backend to use through ALSOFT_DRIVERS, which the programs set themselves
// ("null" unless the user chose one). Tests use the loopback output and
// render the mix themselves with AudioDriver::Render. The mix-file output
// renders through the loopback device too, but on the caller's clock: each
// AdvanceMix appends the time it is given to a 16-bit WAV file, so what the
// file holds follows the game's time, not how the machine scheduled a
// mixing thread.
//
// Threads: everything is called from the main thread, except that the
// stream worker reads stream files through the file callbacks.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum class AudioOutput
{
    Device,
    Loopback,
    MixFile,
};

// Process-wide choices, made before a driver opens.
void AudioSetOutput(AudioOutput output);
AudioOutput AudioGetOutput();
// The file the mix-file output writes (made afresh by the first AdvanceMix
// of a driver).
void AudioSetMixFile(std::string const& path);
// Samples that one driver hands out before AllocateSample fails (streams
// are not counted); 0 leaves the limit to the output library.
void AudioSetVoiceLimit(int voices);
// For tests: channel configurations (the values of AudioDriver::Open) that
// refuse to open.
void AudioSetRefusedChannelConfigs(std::vector<int> const& values);

// The file callbacks (open gives 1 and a handle, or 0; seek returns the new
// position, or 0 when the seek failed). Installed by the sound system.
struct AudioFileCallbacks
{
    int (*open)(char const* name, void** handle);
    void (*close)(void* handle);
    std::uint32_t (*seek)(void* handle, std::int32_t offset, int origin);
    std::uint32_t (*read)(void* handle, void* buffer, std::uint32_t bytes);
};
void AudioSetFileCallbacks(AudioFileCallbacks const& callbacks);
bool AudioHasFileCallbacks();

// ---------------------------------------------------------------- sound files

// File types by their first bytes: 1 plain WAV, 2 ADPCM WAV, 13 MP3,
// 16 Ogg Vorbis, 0 anything else.
int AudioFileType(void const* data, std::uint32_t size);

// Refused above this many bytes of decoded samples.
constexpr std::uint64_t AudioMaxDecodedBytes = 256u << 20;

// A decoded sound: interleaved signed 16-bit frames.
struct SoundImage
{
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 16;
    std::uint32_t frames = 0;
    std::vector<std::int16_t> samples;
    unsigned buffer = 0; // the output library's copy, made on first use

    ~SoundImage();
    std::uint32_t DataLength() const { return frames * channels * (bits / 8); }
};

// Reads a whole file through the callbacks; false when it cannot be opened
// or read.
bool AudioFileRead(char const* name, std::vector<std::uint8_t>& out);
// Decodes a file image of type 1, 2, 13 or 16. Null, with a log line naming
// the file, for another type, a file the decoder refuses, a rate of 0, a
// channel count other than 1 or 2, no frames, or more than
// AudioMaxDecodedBytes of samples.
SoundImage* AudioDecode(void const* data, std::uint32_t size, char const* name);

// ---------------------------------------------------------------- output

class AudioDriver;
class AudioStream;
class AudioFeed;

// One voice: a source of the output library.
class AudioSample
{
public:
    ~AudioSample();
    AudioSample(AudioSample const&) = delete;
    AudioSample& operator=(AudioSample const&) = delete;

    // Binds a decoded sound (2D: at the listener; 3D: in the world), rewinds
    // and resets the loop count to 1. False for a null image.
    bool SetImage(SoundImage* image, bool positional);
    void SetPlaybackRate(int hz);
    int PlaybackRate() const;
    void SetVolume(float volume); // both channels alike
    float Volume() const { return m_volume; }
    void SetLowPass(float cutOff); // 0..1, 1 unfiltered
    float LowPass() const { return m_lowPass; }
    void SetOcclusion(float occlusion);
    float Occlusion() const { return m_occlusion; }
    void SetObstruction(float obstruction);
    float Obstruction() const { return m_obstruction; }
    void SetReverbLevels(float dry, float wet);
    float ReverbWet() const { return m_wet; }

    // Byte position inside the current loop; settable before Start/Resume.
    void SetPosition(std::int32_t bytes);
    std::int32_t Position() const;
    // 0 endless; otherwise the loops still to play.
    void SetLoopCount(int loops);
    int LoopCount() const;
    void Start();  // from the set position (0 unless set)
    void Resume(); // from the set position, or on from where it paused
    void Stop();   // pauses; Position keeps its place
    int Status() const;
    void MsPosition(int* total, int* current) const;

    void Set3DPosition(float x, float y, float z);
    void Get3DPosition(float& x, float& y, float& z) const;
    void Set3DOrientation(float fx, float fy, float fz, float ux, float uy, float uz);
    void Get3DOrientation(float& fx, float& fy, float& fz, float& ux, float& uy, float& uz) const;
    // Direction and magnitude in units per millisecond.
    void Set3DVelocity(float dx, float dy, float dz, float magnitude);
    void Get3DVelocity(float& x, float& y, float& z) const; // units per millisecond
    void Set3DDistances(float maxDistance, float minDistance);
    void Get3DDistances(float& maxDistance, float& minDistance) const;

    // Stops and lets go of the bound sound, so that its image may be freed.
    void Unbind();
    unsigned Source() const { return m_source; }

private:
    friend class AudioDriver;
    friend class AudioStream;
    AudioSample(AudioDriver* driver, unsigned source);
    void ApplyFilters();
    void Queue(std::int32_t frameOffset);

    AudioDriver* m_driver;
    unsigned m_source;
    unsigned m_directFilter = 0;
    unsigned m_sendFilter = 0;
    SoundImage* m_image = nullptr;
    bool m_positional = false;
    std::uint32_t m_baseRate = 0;
    int m_loops = 1;
    int m_queuedLoops = 0;
    std::int32_t m_pendingFrame = 0;
    bool m_started = false;
    float m_volume = 1.0f;
    float m_lowPass = 1.0f;
    float m_occlusion = 0.0f;
    float m_obstruction = 0.0f;
    float m_wet = 0.0f;
    float m_maxDistance = 100.0f;
    float m_minDistance = 1.0f;
    float m_velocity[3] = {0, 0, 0};
    float m_up[3] = {0, 1, 0};
    // The source's position as last set (a new source stands at the origin),
    // kept so that reading it back asks nothing of the output library.
    float m_position[3] = {0, 0, 0};
};

class AudioDriver
{
public:
    // Opens the output at the rate with a channel configuration: 32
    // headphones (HRTF on a device), 2 two speakers, 48 matrix surround (two
    // channels), 80 quad, 96 5.1, 128 7.1. Null when it cannot be opened.
    static AudioDriver* Open(int rate, int channelConfig);
    ~AudioDriver();
    AudioDriver(AudioDriver const&) = delete;
    AudioDriver& operator=(AudioDriver const&) = delete;

    // Null when no voice can be had (the voice limit or the library's own).
    AudioSample* AllocateSample();
    void ReleaseSample(AudioSample* sample);

    void SetListenerPosition(float x, float y, float z);
    void GetListenerPosition(float& x, float& y, float& z) const;
    void SetListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz);
    void GetListenerOrientation(float& fx, float& fy, float& fz, float& ux, float& uy, float& uz) const;
    void SetListenerVelocity(float dx, float dy, float dz, float magnitude);
    void GetListenerVelocity(float& x, float& y, float& z) const; // units per millisecond

    void SetRolloffFactor(float factor);
    float RolloffFactor() const { return m_rolloff; }
    void SetDopplerFactor(float factor);
    // -1 when the output has no reverb; else the room type (0 none, 1..25).
    int RoomType() const;
    void SetRoomType(int room);
    void SetMasterVolume(float volume);
    float MasterVolume() const { return m_master; }
    int CpuPercent() const { return 0; }

    // Streams: opened through the file callbacks; null when the file cannot
    // be opened or decoded.
    AudioStream* OpenStream(char const* name);
    void CloseStream(AudioStream* stream);
    // Feeds: a voice at the listener that plays 16-bit frames the caller
    // hands it while it plays (a movie's sound). Null for a rate outside
    // 1..384000 or a channel count other than 1 or 2.
    // A driver closes the feeds still open when it closes; CloseFeed ignores
    // a feed that is not this driver's.
    AudioFeed* OpenFeed(int rate, int channels);
    void CloseFeed(AudioFeed* feed);

    // Loopback and mix-file outputs: mixes frames into out (interleaved
    // floats, one per output channel), feeding the streams first. False on a
    // device.
    bool Render(float* out, int frames);
    // Mix-file output only (false otherwise, and when the file cannot be
    // written): mixes the seconds given on from the last call and appends
    // them to the file; times short of a frame carry over to the next call.
    // Negative or non-finite times count as none.
    bool AdvanceMix(double seconds);
    // Frames written to the mix file so far.
    std::uint64_t MixFrames() const { return m_mixFrames; }
    int OutputChannels() const { return m_channels; }
    int Rate() const { return m_rate; }
    bool HasReverb() const { return m_effectSlot != 0; }

    // Decodes ahead for every playing stream (the worker does this on its
    // own; Render calls it too).
    void PumpStreams();

private:
    friend class AudioSample;
    friend class AudioStream;
    friend class AudioFeed;
    AudioDriver() = default;
    void WorkerLoop();

    void* m_device = nullptr;
    void* m_context = nullptr;
    int m_rate = 44100;
    int m_channels = 2;
    std::vector<AudioSample*> m_samples; // handed out, for driver-wide settings
    int m_voiceLimit = 0;
    int m_room = 0;
    float m_rolloff = 1.0f;
    float m_master = 1.0f;
    float m_listenerVelocity[3] = {0, 0, 0};
    float m_listenerPosition[3] = {0, 0, 0}; // as last set; the listener starts at the origin
    unsigned m_effectSlot = 0;
    unsigned m_effect = 0;
    struct Worker;
    Worker* m_worker = nullptr;
    // The mix-file output: its file, the time given so far and the frames
    // written for it.
    std::FILE* m_mixFile = nullptr;
    bool m_mixFailed = false;
    double m_mixSeconds = 0.0;
    std::uint64_t m_mixFrames = 0;
};

// Frames handed to a feed play in the order given, after those already
// queued. A feed holds at most MaxQueuedFrames not yet played; Push takes
// what fits and returns how many frames it took. When the caller is late the
// voice runs dry and goes on as soon as frames come again.
class AudioFeed
{
public:
    ~AudioFeed();
    AudioFeed(AudioFeed const&) = delete;
    AudioFeed& operator=(AudioFeed const&) = delete;

    std::uint32_t Push(std::int16_t const* frames, std::uint32_t count);
    void Pause(bool pause);
    bool Paused() const { return m_paused; }
    // Drops every frame not yet played (a seek).
    void Clear();
    void SetVolume(float volume);
    std::uint32_t QueuedFrames() const;
    int Rate() const { return m_rate; }
    int Channels() const { return m_channels; }
    std::uint32_t MaxQueuedFrames() const { return std::uint32_t(m_rate) * 2; }

private:
    friend class AudioDriver;
    AudioFeed() = default;
    void Pump(); // with the driver's stream lock held
    void Recycle();

    AudioDriver* m_driver = nullptr;
    unsigned m_source = 0;
    std::vector<unsigned> m_free;                            // buffers to fill
    std::vector<std::pair<unsigned, std::uint32_t>> m_queue; // queued buffers and their frames
    std::vector<std::int16_t> m_pending;                     // frames short of a whole buffer
    int m_rate = 0;
    int m_channels = 0;
    bool m_paused = false;
};

class AudioStream
{
public:
    ~AudioStream();
    AudioStream(AudioStream const&) = delete;
    AudioStream& operator=(AudioStream const&) = delete;

    void Start(); // from the beginning
    void Pause(bool pause);
    void SetLoopCount(int loops); // 0 endless
    int LoopCount() const;
    int Status() const;
    void MsPosition(int* total, int* current) const;
    // Position in frames of the decoded sound.
    std::uint32_t Position() const;
    void SetPosition(std::uint32_t frame);
    AudioSample* Sample() { return m_sample; }
    void SetUserData(int index, std::intptr_t value);
    std::intptr_t UserData(int index) const;

private:
    friend class AudioDriver;
    AudioStream() = default;
    void Pump(); // with the lock held
    bool Fill(unsigned buffer);

    struct State;
    State* m_state = nullptr;
    AudioSample* m_sample = nullptr;
    AudioDriver* m_driver = nullptr;
};
