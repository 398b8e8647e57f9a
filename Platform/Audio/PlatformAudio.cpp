// The audio layer over OpenAL Soft with EFX: drivers, samples, rooms,
// filters and streams. See PlatformAudio.h.

#define AL_ALEXT_PROTOTYPES
#include "Platform/Audio/PlatformAudio.h"
#include "Platform/Audio/SoundFileIO.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <AL/efx-presets.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace
{
// These settings belong to the process, not to a driver. Open copies the voice limit into the
// driver it makes, so a later change reaches only drivers opened afterwards, while Open, Render
// and AdvanceMix read the output mode afresh at each call.
AudioOutput gOutput = AudioOutput::Device;
std::string gMixFile;
int gVoiceLimit = 0;
// Channel configurations that Open turns down before it touches a device, even when its own switch
// knows them.
std::vector<int> gRefused;

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Rooms 1 to 25; room 0 has no reverb.
EFXEAXREVERBPROPERTIES const kRooms[26] = {
    EFX_REVERB_PRESET_GENERIC,         EFX_REVERB_PRESET_PADDEDCELL,     EFX_REVERB_PRESET_ROOM,
    EFX_REVERB_PRESET_BATHROOM,        EFX_REVERB_PRESET_LIVINGROOM,     EFX_REVERB_PRESET_STONEROOM,
    EFX_REVERB_PRESET_AUDITORIUM,      EFX_REVERB_PRESET_CONCERTHALL,    EFX_REVERB_PRESET_CAVE,
    EFX_REVERB_PRESET_ARENA,           EFX_REVERB_PRESET_HANGAR,         EFX_REVERB_PRESET_CARPETEDHALLWAY,
    EFX_REVERB_PRESET_HALLWAY,         EFX_REVERB_PRESET_STONECORRIDOR,  EFX_REVERB_PRESET_ALLEY,
    EFX_REVERB_PRESET_FOREST,          EFX_REVERB_PRESET_CITY,           EFX_REVERB_PRESET_MOUNTAINS,
    EFX_REVERB_PRESET_QUARRY,          EFX_REVERB_PRESET_PLAIN,          EFX_REVERB_PRESET_PARKINGLOT,
    EFX_REVERB_PRESET_SEWERPIPE,       EFX_REVERB_PRESET_UNDERWATER,     EFX_REVERB_PRESET_DRUGGED,
    EFX_REVERB_PRESET_DIZZY,           EFX_REVERB_PRESET_PSYCHOTIC,
};

// Copies one of the presets into an effect object. The presets are written for the EAX reverb;
// only the fields the standard reverb also has are taken over, so the EAX-only ones have no effect
// here.
void LoadReverb(ALuint effect, EFXEAXREVERBPROPERTIES const& r)
{
    // The type comes first: it decides which parameters the object accepts, and setting it resets
    // them to their defaults.
    alEffecti(effect, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    alEffectf(effect, AL_REVERB_DENSITY, r.flDensity);
    alEffectf(effect, AL_REVERB_DIFFUSION, r.flDiffusion);
    alEffectf(effect, AL_REVERB_GAIN, r.flGain);
    alEffectf(effect, AL_REVERB_GAINHF, r.flGainHF);
    alEffectf(effect, AL_REVERB_DECAY_TIME, r.flDecayTime);
    alEffectf(effect, AL_REVERB_DECAY_HFRATIO, r.flDecayHFRatio);
    alEffectf(effect, AL_REVERB_REFLECTIONS_GAIN, r.flReflectionsGain);
    alEffectf(effect, AL_REVERB_REFLECTIONS_DELAY, r.flReflectionsDelay);
    alEffectf(effect, AL_REVERB_LATE_REVERB_GAIN, r.flLateReverbGain);
    alEffectf(effect, AL_REVERB_LATE_REVERB_DELAY, r.flLateReverbDelay);
    alEffectf(effect, AL_REVERB_AIR_ABSORPTION_GAINHF, r.flAirAbsorptionGainHF);
    alEffectf(effect, AL_REVERB_ROOM_ROLLOFF_FACTOR, r.flRoomRolloffFactor);
    alEffecti(effect, AL_REVERB_DECAY_HFLIMIT, r.iDecayHFLimit);
}

// Samples are 16-bit here, and anything but two channels is treated as mono.
ALenum FormatOf(std::uint32_t channels) { return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }

// Takes an item off a list the worker walks; false when it was not on it.
template <class T>
bool Unlist(std::mutex& lock, std::vector<T*>& list, T* item)
{
    // The worker holds this same lock for a whole walk of its lists. Once the item is off the list
    // and the lock is released, the worker can no longer reach it, so the caller may delete it.
    std::lock_guard<std::mutex> hold(lock);
    auto at = std::find(list.begin(), list.end(), item);
    if (at == list.end())
        return false;
    list.erase(at);
    return true;
}

// Stream decoding: four buffers of a quarter second each.
constexpr int kStreamBuffers = 4;
// The count is in frames whatever the file's rate: 11025 frames last a quarter second at 44100 Hz
// and half a second at 22050 Hz.
constexpr int kStreamFrames = 11025;
} // namespace

void AudioSetOutput(AudioOutput output) { gOutput = output; }
AudioOutput AudioGetOutput() { return gOutput; }
void AudioSetMixFile(std::string const& path) { gMixFile = path; }
void AudioSetVoiceLimit(int voices) { gVoiceLimit = voices < 0 ? 0 : voices; }
void AudioSetRefusedChannelConfigs(std::vector<int> const& values) { gRefused = values; }

SoundImage::~SoundImage()
{
    // Deleting a buffer needs a current context, so an image that outlives the driver leaves the
    // call out. OpenAL also refuses to delete a buffer still attached to a source, so samples have
    // to let go of the image first.
    if (buffer && alcGetCurrentContext())
        alDeleteBuffers(1, &buffer);
}

// ---------------------------------------------------------------- driver

struct AudioDriver::Worker
{
    std::thread thread;
    // It guards the feed list and the feeds' queues as well. The mutex is not recursive: the Pump
    // and Fill methods expect it to be held already, and the public stream and feed methods that
    // take it must not call one another while holding it.
    std::mutex lock; // the stream list and every stream's decoder
    std::condition_variable wake;
    // Set under the lock, so that the worker sees it at its next test of the loop condition.
    bool quit = false;
    std::vector<AudioStream*> streams;
    std::vector<AudioFeed*> feeds;
};

// Opens a device or, for the outputs that are not played, a loopback device whose mix Render
// fetches. Returns null when the configuration is refused or unknown, or when the device or
// context cannot be made; what was opened by then is closed again.
AudioDriver* AudioDriver::Open(int rate, int channelConfig)
{
    if (std::find(gRefused.begin(), gRefused.end(), channelConfig) != gRefused.end())
        return nullptr;
    // The channel layout is asked for only on a loopback device. For a real device the switch
    // merely accepts or rejects the configuration, and the output library picks the layout.
    ALCint channels = ALC_STEREO_SOFT;
    int count = 2;
    switch (channelConfig)
    {
    case 32: case 2: case 48: break;
    case 80: channels = ALC_QUAD_SOFT; count = 4; break;
    case 96: channels = ALC_5POINT1_SOFT; count = 6; break;
    case 128: channels = ALC_7POINT1_SOFT; count = 8; break;
    default: return nullptr;
    }
    ALCdevice* device = nullptr;
    std::vector<ALCint> attributes;
    if (gOutput != AudioOutput::Device)
    {
        device = alcLoopbackOpenDeviceSOFT(nullptr);
        if (!device)
            return nullptr;
        // A loopback device renders only in formats it supports, so this is asked before a context
        // is made with that format. The samples are floats, which is what Render hands out.
        if (!alcIsRenderFormatSupportedSOFT(device, rate, channels, ALC_FLOAT_SOFT))
        {
            alcCloseDevice(device);
            return nullptr;
        }
        attributes = {ALC_FREQUENCY, rate, ALC_FORMAT_CHANNELS_SOFT, channels, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT};
    }
    else
    {
        device = alcOpenDevice(nullptr);
        if (!device)
            return nullptr;
        attributes = {ALC_FREQUENCY, rate};
        // Configuration 32 gives stereo like 2 and 48, but on a real device it also asks for
        // head-related filtering where the extension exists.
        if (channelConfig == 32 && alcIsExtensionPresent(device, "ALC_SOFT_HRTF"))
            attributes.insert(attributes.end(), {ALC_HRTF_SOFT, ALC_TRUE});
    }
    bool efx = alcIsExtensionPresent(device, "ALC_EXT_EFX");
    // One auxiliary send for each source is enough: the driver has a single effect slot, shared by
    // its samples.
    if (efx)
        attributes.insert(attributes.end(), {ALC_MAX_AUXILIARY_SENDS, 1});
    // The attribute list is pairs ended by a zero, so nothing may be appended after this.
    attributes.push_back(0);
    ALCcontext* context = alcCreateContext(device, attributes.data());
    if (!context)
    {
        alcCloseDevice(device);
        return nullptr;
    }
    // The current context is process-wide, so the worker thread started below uses it without
    // making it current itself.
    alcMakeContextCurrent(context);
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);

    AudioDriver* d = new AudioDriver;
    d->m_device = device;
    d->m_context = context;
    d->m_rate = rate;
    d->m_channels = count;
    d->m_voiceLimit = gVoiceLimit;
    if (efx)
    {
        // OpenAL keeps an error until it is read. Reading it here drops older ones, so that the
        // check below sees only the two calls in between; the same pattern recurs wherever objects
        // are generated.
        alGetError();
        alGenAuxiliaryEffectSlots(1, &d->m_effectSlot);
        alGenEffects(1, &d->m_effect);
        if (alGetError() != AL_NO_ERROR)
        {
            // A zero slot is how the rest of the code knows there are no effects: samples then
            // make no filters, SetRoomType does nothing and RoomType answers -1.
            d->m_effectSlot = 0;
            d->m_effect = 0;
        }
    }
    d->m_worker = new Worker;
    // Started last, because the loop uses the worker and the context at once.
    d->m_worker->thread = std::thread([d] { d->WorkerLoop(); });
    return d;
}

// The worker is stopped and joined first, so nothing pumps while streams and feeds are torn down.
// Their sources and buffers go while the context still exists, then the effect objects, then the
// context, and the device last.
AudioDriver::~AudioDriver()
{
    {
        std::lock_guard<std::mutex> hold(m_worker->lock);
        m_worker->quit = true;
    }
    m_worker->wake.notify_all();
    m_worker->thread.join();
    // CloseStream takes the stream off this list itself, which is what ends the loop; the feeds
    // below work the same way.
    while (!m_worker->streams.empty())
        CloseStream(m_worker->streams.back());
    while (!m_worker->feeds.empty())
        CloseFeed(m_worker->feeds.back());
    delete m_worker;
    if (m_mixFile)
        std::fclose(m_mixFile);
    alcMakeContextCurrent(static_cast<ALCcontext*>(m_context));
    if (m_effectSlot)
    {
        // The slot is emptied before the effect it uses is deleted.
        alAuxiliaryEffectSloti(m_effectSlot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        alDeleteAuxiliaryEffectSlots(1, &m_effectSlot);
        alDeleteEffects(1, &m_effect);
    }
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(static_cast<ALCcontext*>(m_context));
    alcCloseDevice(static_cast<ALCdevice*>(m_device));
}

AudioSample* AudioDriver::AllocateSample()
{
    // A limit of 0 means none. Only samples made here count towards it: the voices of streams and
    // feeds are not in m_samples.
    if (m_voiceLimit > 0 && int(m_samples.size()) >= m_voiceLimit)
        return nullptr;
    // Even without a limit this can fail, since the output library has a finite number of sources;
    // the caller then gets null.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR || source == 0)
        return nullptr;
    AudioSample* sample = new AudioSample(this, source);
    m_samples.push_back(sample);
    return sample;
}

void AudioDriver::ReleaseSample(AudioSample* sample)
{
    if (!sample)
        return;
    m_samples.erase(std::remove(m_samples.begin(), m_samples.end(), sample), m_samples.end());
    delete sample;
}

void AudioDriver::SetListenerPosition(float x, float y, float z)
{
    alListener3f(AL_POSITION, x, y, z);
    // The library refuses a position that is not finite and keeps the old one.
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z))
        m_listenerPosition[0] = x, m_listenerPosition[1] = y, m_listenerPosition[2] = z;
}
void AudioDriver::GetListenerPosition(float& x, float& y, float& z) const
{
    x = m_listenerPosition[0], y = m_listenerPosition[1], z = m_listenerPosition[2];
}

void AudioDriver::SetListenerOrientation(float fx, float fy, float fz, float ux, float uy, float uz)
{
    // A zero direction would leave the listener without a frame: keep the
    // previous one.
    if (fx == 0 && fy == 0 && fz == 0)
        return;
    float v[6] = {fx, fy, fz, ux, uy, uz};
    alListenerfv(AL_ORIENTATION, v);
}

void AudioDriver::GetListenerOrientation(float& fx, float& fy, float& fz, float& ux, float& uy, float& uz) const
{
    float v[6] = {};
    alGetListenerfv(AL_ORIENTATION, v);
    fx = v[0], fy = v[1], fz = v[2], ux = v[3], uy = v[4], uz = v[5];
}

void AudioDriver::SetListenerVelocity(float dx, float dy, float dz, float magnitude)
{
    m_listenerVelocity[0] = dx * magnitude;
    m_listenerVelocity[1] = dy * magnitude;
    m_listenerVelocity[2] = dz * magnitude;
    // The output library wants units per second.
    alListener3f(AL_VELOCITY, m_listenerVelocity[0] * 1000, m_listenerVelocity[1] * 1000,
                 m_listenerVelocity[2] * 1000);
}

void AudioDriver::GetListenerVelocity(float& x, float& y, float& z) const
{
    x = m_listenerVelocity[0], y = m_listenerVelocity[1], z = m_listenerVelocity[2];
}

void AudioDriver::SetRolloffFactor(float factor)
{
    // Every positional voice takes the new factor at once.
    m_rolloff = factor;
    for (AudioSample* s : m_samples)
        if (s->m_positional && s->m_image)
            alSourcef(s->m_source, AL_ROLLOFF_FACTOR, factor);
}

// A negative factor is an error in OpenAL and would leave the old one in force, so it is turned
// into 0, which switches the Doppler shift off.
void AudioDriver::SetDopplerFactor(float factor) { alDopplerFactor(factor < 0 ? 0 : factor); }

// -1 means there is no reverb at all, as opposed to room 0, which is reverb switched off.
int AudioDriver::RoomType() const { return m_effectSlot ? m_room : -1; }

void AudioDriver::SetRoomType(int room)
{
    if (!m_effectSlot)
        return;
    // An unknown room falls back to no reverb, which also keeps the index below within the table's
    // 26 entries.
    if (room < 0 || room > 25)
        room = 0;
    m_room = room;
    if (room == 0)
    {
        alAuxiliaryEffectSloti(m_effectSlot, AL_EFFECTSLOT_EFFECT, AL_EFFECT_NULL);
        return;
    }
    LoadReverb(m_effect, kRooms[room]);
    // A slot copies the effect's parameters when the effect is attached. Loading the object alone
    // would not be heard, so it has to be attached again after each change.
    alAuxiliaryEffectSloti(m_effectSlot, AL_EFFECTSLOT_EFFECT, ALint(m_effect));
}

void AudioDriver::SetMasterVolume(float volume)
{
    m_master = Clamp01(volume);
    alListenerf(AL_GAIN, m_master);
}

// Mixes the next frames of a loopback output into out, which must have room for frames times the
// channel count of the configuration. False, with out untouched, for a real device or a count of 0
// or less.
bool AudioDriver::Render(float* out, int frames)
{
    if (gOutput == AudioOutput::Device || frames <= 0)
        return false;
    // The mix may be fetched faster than real time, when the worker's wake-ups come too rarely.
    // Feeding the streams here ties the supply to the mixing and not to the clock.
    PumpStreams();
    alcRenderSamplesSOFT(static_cast<ALCdevice*>(m_device), out, frames);
    return true;
}

namespace
{
// Writes the low bytes of value, lowest first, whatever the machine's byte order: 0x1234 in two
// bytes becomes 34 12.
void PutLE(std::uint8_t* at, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        at[i] = std::uint8_t(value >> (8 * i));
}

// The canonical 44-byte header of 16-bit PCM with the sizes of the frames
// written so far.
void WaveHeader(std::uint8_t (&h)[44], int rate, int channels, std::uint64_t frames)
{
    // Two bytes for each sample. For example, 735 stereo frames are 2940 bytes of data, and the
    // size in the RIFF field is 36 more, 2976. The data size is capped so that this sum still fits
    // into 32 bits.
    std::uint64_t data = frames * std::uint64_t(channels) * 2u;
    if (data > 0xFFFFFFFFu - 36u)
        data = (0xFFFFFFFFu - 36u) & ~std::uint64_t(channels * 2 - 1);
    std::memcpy(h, "RIFF", 4);
    PutLE(h + 4, std::uint32_t(36u + data), 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE(h + 16, 16, 4);
    PutLE(h + 20, 1, 2);
    PutLE(h + 22, std::uint32_t(channels), 2);
    PutLE(h + 24, std::uint32_t(rate), 4);
    PutLE(h + 28, std::uint32_t(rate * channels * 2), 4);
    PutLE(h + 32, std::uint32_t(channels * 2), 2);
    PutLE(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    PutLE(h + 40, std::uint32_t(data), 4);
}
} // namespace

// Moves the mix file on by a span of game time and writes the frames that became due. False when
// the output is not a mix file or writing has failed, now or earlier.
bool AudioDriver::AdvanceMix(double seconds)
{
    if (gOutput != AudioOutput::MixFile || m_mixFailed)
        return false;
    // Said once; the mix is not written after a failure.
    auto fail = [this] {
        std::fprintf(stderr, "ERROR: the sound mix cannot be written to \"%s\"; it is not recorded\n",
                     gMixFile.c_str());
        if (m_mixFile)
            std::fclose(m_mixFile);
        m_mixFile = nullptr;
        m_mixFailed = true;
        return false;
    };
    // The file is created on the first call, with a header that states no frames, so that a run
    // without sound still leaves a valid file.
    if (!m_mixFile)
    {
        std::uint8_t header[44];
        WaveHeader(header, m_rate, m_channels, 0);
        m_mixFile = gMixFile.empty() ? nullptr : std::fopen(gMixFile.c_str(), "wb");
        if (!m_mixFile || std::fwrite(header, 1, sizeof header, m_mixFile) != sizeof header)
            return fail();
    }
    if (std::isfinite(seconds) && seconds > 0.0)
        m_mixSeconds += seconds;
    // The target comes from the total time, not from this call's share, so fractions of a frame
    // are not lost. At 22050 Hz two steps of 1/64 s are 344.5 frames each: the first call writes
    // 344, the second goes up to 689 and writes 345.
    const std::uint64_t target = std::uint64_t(m_mixSeconds * double(m_rate));
    if (target <= m_mixFrames)
        return true;
    // In blocks short enough that the streams are fed between them (each
    // holds about a second decoded ahead).
    constexpr int kBlock = 1024;
    std::vector<float> mixed(std::size_t(kBlock) * std::size_t(m_channels));
    std::vector<std::int16_t> pcm(mixed.size());
    bool ok = true;
    while (m_mixFrames < target && ok)
    {
        // The last block is the remainder: 3000 frames due are written as 1024, 1024 and 952.
        const int frames = int(std::min<std::uint64_t>(kBlock, target - m_mixFrames));
        Render(mixed.data(), frames);
        const std::size_t values = std::size_t(frames) * std::size_t(m_channels);
        for (std::size_t i = 0; i < values; ++i)
        {
            // Loud mixes go beyond 1.0 and would wrap round in 16 bits, so they are clipped first.
            // The range written is -32767 to 32767.
            const float v = std::clamp(mixed[i], -1.0f, 1.0f) * 32767.0f;
            pcm[i] = std::int16_t(std::lrint(v));
        }
        ok = std::fwrite(pcm.data(), sizeof(std::int16_t), values, m_mixFile) == values;
        if (ok)
            m_mixFrames += std::uint64_t(frames);
    }
    // The header always states what the file holds, so a program that ends
    // without closing its driver leaves a readable file.
    std::uint8_t header[44];
    WaveHeader(header, m_rate, m_channels, m_mixFrames);
    // The write position is kept and restored round the header, so that the next call appends
    // after the samples. The flush puts both on disk even if the program ends abruptly.
    const long end = std::ftell(m_mixFile);
    ok = ok && std::fseek(m_mixFile, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, m_mixFile) == sizeof header &&
         std::fseek(m_mixFile, end, SEEK_SET) == 0 && std::fflush(m_mixFile) == 0;
    return ok || fail();
}

// ---------------------------------------------------------------- samples

AudioSample::AudioSample(AudioDriver* driver, unsigned source) : m_driver(driver), m_source(source)
{
    // Filters exist only with an effect slot. Without one m_directFilter stays 0, which
    // ApplyFilters and the destructor test before touching either filter.
    if (driver->m_effectSlot)
    {
        alGenFilters(1, &m_directFilter);
        alGenFilters(1, &m_sendFilter);
        alFilteri(m_directFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        alFilteri(m_sendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    }
    ApplyFilters();
}

AudioSample::~AudioSample()
{
    // The source has to give up its buffer, filters and slot before they can be deleted, so it is
    // stopped and cleared first and goes last itself.
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    if (m_directFilter)
    {
        alSourcei(m_source, AL_DIRECT_FILTER, AL_FILTER_NULL);
        alSource3i(m_source, AL_AUXILIARY_SEND_FILTER, AL_EFFECTSLOT_NULL, 0, AL_FILTER_NULL);
        alDeleteFilters(1, &m_directFilter);
        alDeleteFilters(1, &m_sendFilter);
    }
    alDeleteSources(1, &m_source);
}

void AudioSample::ApplyFilters()
{
    // Only negative volumes are cut off; above 1 the value is passed on as an amplification.
    alSourcef(m_source, AL_GAIN, std::max(0.0f, m_volume));
    if (!m_directFilter)
        return;
    // Occlusion muffles both the direct sound and what reaches the reverb, obstruction only the
    // direct sound. With a low pass of 0.8, occlusion 0.5 and obstruction 0.25, the high-frequency
    // gain is 0.8 * 0.5 * 0.75 = 0.3 direct and 0.8 * 0.5 = 0.4 on the send.
    float open = 1.0f - Clamp01(m_occlusion);
    float direct = Clamp01(m_lowPass) * open * (1.0f - Clamp01(m_obstruction));
    alFilterf(m_directFilter, AL_LOWPASS_GAIN, 1.0f);
    alFilterf(m_directFilter, AL_LOWPASS_GAINHF, direct);
    // A source copies a filter's values when it is attached, so changing the filter object is not
    // enough; both filters are attached again on each call.
    alSourcei(m_source, AL_DIRECT_FILTER, ALint(m_directFilter));
    alFilterf(m_sendFilter, AL_LOWPASS_GAIN, Clamp01(m_wet));
    alFilterf(m_sendFilter, AL_LOWPASS_GAINHF, Clamp01(m_lowPass) * open);
    alSource3i(m_source, AL_AUXILIARY_SEND_FILTER, ALint(m_driver->m_effectSlot), 0, ALint(m_sendFilter));
}

bool AudioSample::SetImage(SoundImage* image, bool positional)
{
    // An image with no frames or no rate is refused here because later methods divide by both
    // numbers.
    if (!image || image->frames == 0 || image->rate == 0)
        return false;
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    // The image is uploaded once, by the first sample that uses it; other samples then share the
    // buffer. A failed upload resets it to 0, so the next attempt tries again.
    if (!image->buffer)
    {
        alGetError();
        alGenBuffers(1, &image->buffer);
        alBufferData(image->buffer, FormatOf(image->channels), image->samples.data(),
                     ALsizei(image->samples.size() * sizeof(std::int16_t)), ALsizei(image->rate));
        if (alGetError() != AL_NO_ERROR)
        {
            alDeleteBuffers(1, &image->buffer);
            image->buffer = 0;
            return false;
        }
    }
    m_image = image;
    m_baseRate = image->rate;
    m_positional = positional;
    // Binding starts from a clean state: one pass, from the beginning, not started. Loop count and
    // position must therefore be set after the image. Nothing is queued on the source until Start.
    m_loops = 1;
    m_queuedLoops = 0;
    m_pendingFrame = 0;
    m_started = false;
    // A voice that is not positional is placed relative to the listener, at distance 0 and without
    // rolloff, so moving the listener does not change it.
    alSourcei(m_source, AL_SOURCE_RELATIVE, positional ? AL_FALSE : AL_TRUE);
    if (!positional)
    {
        alSource3f(m_source, AL_POSITION, 0, 0, 0);
        m_position[0] = m_position[1] = m_position[2] = 0;
        alSourcef(m_source, AL_ROLLOFF_FACTOR, 0.0f);
    }
    else
        alSourcef(m_source, AL_ROLLOFF_FACTOR, m_driver->m_rolloff);
    alSourcef(m_source, AL_PITCH, 1.0f);
    return true;
}

void AudioSample::Unbind()
{
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    m_image = nullptr;
    m_started = false;
    m_pendingFrame = 0;
}

void AudioSample::SetPlaybackRate(int hz)
{
    if (m_baseRate == 0)
        return;
    // The rate is expressed as pitch: 11025 Hz for an image of 22050 Hz gives 0.5, an octave
    // lower. Without a base rate there is nothing to divide by, hence the test above.
    float pitch = float(hz) / float(m_baseRate);
    // The output library takes pitches from just above 0.
    alSourcef(m_source, AL_PITCH, std::clamp(pitch, 0.001f, 255.0f));
}

int AudioSample::PlaybackRate() const
{
    float pitch = 1.0f;
    alGetSourcef(m_source, AL_PITCH, &pitch);
    // Computed back from the pitch in force, so a rate that was clamped on setting reads back as
    // the clamped one.
    return int(std::lround(pitch * float(m_baseRate)));
}

void AudioSample::SetVolume(float volume)
{
    m_volume = volume;
    alSourcef(m_source, AL_GAIN, std::max(0.0f, volume));
}

void AudioSample::SetLowPass(float cutOff)
{
    m_lowPass = Clamp01(cutOff);
    ApplyFilters();
}

void AudioSample::SetOcclusion(float occlusion)
{
    m_occlusion = Clamp01(occlusion);
    ApplyFilters();
}

void AudioSample::SetObstruction(float obstruction)
{
    m_obstruction = Clamp01(obstruction);
    ApplyFilters();
}

void AudioSample::SetReverbLevels(float, float wet)
{
    // Only the wet level is used; it becomes the gain of the send filter. The first argument is
    // ignored.
    m_wet = Clamp01(wet);
    ApplyFilters();
}

// Queues the image once a loop (a loop count of 0 loops the one buffer),
// starting at the frame.
void AudioSample::Queue(std::int32_t frameOffset)
{
    // A source holding a single buffer and one holding a queue are different kinds in OpenAL, so
    // it is stopped and emptied before it switches. Looping goes off too, since on a queue it
    // would repeat the whole queue.
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    alSourcei(m_source, AL_LOOPING, AL_FALSE);
    if (!m_image)
        return;
    if (m_loops <= 0)
    {
        alSourcei(m_source, AL_BUFFER, ALint(m_image->buffer));
        alSourcei(m_source, AL_LOOPING, AL_TRUE);
        m_queuedLoops = 0;
    }
    else
    {
        // Very long counts are queued up to a bound; past it the sound ends
        // early.
        m_queuedLoops = std::min(m_loops, 1024);
        // Each loop is one more entry of the same buffer, so the sample offset runs on through the
        // loops. Position and LoopCount rely on this when they divide by the image's length.
        std::vector<ALuint> copies(std::size_t(m_queuedLoops), m_image->buffer);
        alSourceQueueBuffers(m_source, ALsizei(copies.size()), copies.data());
    }
    if (frameOffset > 0)
        alSourcei(m_source, AL_SAMPLE_OFFSET, frameOffset);
}

void AudioSample::SetPosition(std::int32_t bytes)
{
    if (!m_image)
        return;
    // A position in bytes is rounded down to a whole frame: in a stereo image a frame is 4 bytes,
    // so byte 10 is frame 2. Negative values go to the start, and values past the end to the last
    // frame.
    std::int32_t frameBytes = std::int32_t(m_image->channels * 2);
    std::int32_t frame = bytes < 0 ? 0 : bytes / frameBytes;
    if (frame >= std::int32_t(m_image->frames))
        frame = std::int32_t(m_image->frames) - 1;
    // Before the first Start the position is only remembered; Start passes it to Queue.
    m_pendingFrame = frame;
    if (m_started)
    {
        // Moving a voice that has played: queue again from there.
        ALint state = AL_INITIAL;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        // Queuing again stops the source, so its state is read beforehand and restored afterwards.
        // The loops start over too: the full loop count is queued from the new position.
        Queue(frame);
        m_pendingFrame = 0;
        if (state == AL_PLAYING)
            alSourcePlay(m_source);
        else if (state == AL_PAUSED)
        {
            // A source can be paused only while it plays, so it is started for a moment to get
            // back to the paused state at the new offset.
            alSourcePlay(m_source);
            alSourcePause(m_source);
        }
        else
            m_started = false, m_pendingFrame = frame;
    }
}

std::int32_t AudioSample::Position() const
{
    if (!m_image)
        return 0;
    if (!m_started)
        return m_pendingFrame * std::int32_t(m_image->channels * 2);
    ALint state = AL_INITIAL, offset = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED)
        return 0;
    alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts across the queued loops and the remainder is the place within the image.
    // With 1000 mono frames an offset of 2500 is frame 500, byte 1000.
    return std::int32_t(std::uint32_t(offset) % m_image->frames) * std::int32_t(m_image->channels * 2);
}

void AudioSample::SetLoopCount(int loops)
{
    // Only stored here; a voice already playing keeps the queue it has until the next Queue.
    // Negative counts become 0, endless.
    m_loops = loops < 0 ? 0 : loops;
}

int AudioSample::LoopCount() const
{
    if (m_loops <= 0 || !m_image || !m_started)
        return m_loops;
    ALint state = AL_INITIAL, offset = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED)
        return 0;
    alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
    // Whole passes already played: with 5 loops of 1000 frames and an offset of 2500, two are done
    // and 3 remain, counting the current one. A voice that still plays never reports less than 1,
    // as 0 also stands for endless.
    int done = int(std::uint32_t(offset) / m_image->frames);
    return std::max(1, m_loops - done);
}

void AudioSample::Start()
{
    if (!m_image)
        return;
    // The remembered position is used once and then cleared, so a later Start without a new
    // SetPosition begins at frame 0.
    Queue(m_pendingFrame);
    m_pendingFrame = 0;
    m_started = true;
    alSourcePlay(m_source);
}

void AudioSample::Resume()
{
    if (!m_image)
        return;
    ALint state = AL_INITIAL;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // Only a paused voice continues where it was. One that ended or never started goes through
    // Start and is queued afresh.
    if (m_started && state == AL_PAUSED)
    {
        alSourcePlay(m_source);
        return;
    }
    Start();
}

void AudioSample::Stop()
{
    ALint state = AL_INITIAL;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    // The voice is paused, not stopped, because the source then keeps its offset and Resume can go
    // on from there.
    if (state == AL_PLAYING)
        alSourcePause(m_source);
}

int AudioSample::Status() const
{
    ALint state = AL_INITIAL;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    switch (state)
    {
    case AL_PLAYING: return 4;
    case AL_PAUSED: return 8;
    case AL_STOPPED: return 2;
    // A source without play history counts as stopped if the sample was started, and as 1, not
    // started yet, otherwise.
    default: return m_started ? 2 : 1;
    }
}

void AudioSample::MsPosition(int* total, int* current) const
{
    if (!m_image)
        return;
    std::uint64_t frames = m_image->frames;
    // 64-bit arithmetic, because frames times 1000 leaves 32 bits after about 4.3 million frames,
    // some 97 seconds at 44100 Hz. Without an image both outputs are left as they were.
    if (total)
        *total = int(frames * 1000 / m_image->rate);
    if (current)
        *current = int(std::uint64_t(Position() / std::int32_t(m_image->channels * 2)) * 1000 / m_image->rate);
}

void AudioSample::Set3DPosition(float x, float y, float z)
{
    alSource3f(m_source, AL_POSITION, x, y, z);
    // The library refuses a position that is not finite and keeps the old one.
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(z))
        m_position[0] = x, m_position[1] = y, m_position[2] = z;
}
void AudioSample::Get3DPosition(float& x, float& y, float& z) const
{
    x = m_position[0], y = m_position[1], z = m_position[2];
}

void AudioSample::Set3DOrientation(float fx, float fy, float fz, float ux, float uy, float uz)
{
    // Sources here are omnidirectional; the frame is kept for reading back.
    alSource3f(m_source, AL_DIRECTION, fx, fy, fz);
    // A source has a direction but no up vector, so that half of the frame is kept here and
    // Get3DOrientation joins the two.
    m_up[0] = ux, m_up[1] = uy, m_up[2] = uz;
}

void AudioSample::Get3DOrientation(float& fx, float& fy, float& fz, float& ux, float& uy, float& uz) const
{
    alGetSource3f(m_source, AL_DIRECTION, &fx, &fy, &fz);
    ux = m_up[0], uy = m_up[1], uz = m_up[2];
}

void AudioSample::Set3DVelocity(float dx, float dy, float dz, float magnitude)
{
    m_velocity[0] = dx * magnitude, m_velocity[1] = dy * magnitude, m_velocity[2] = dz * magnitude;
    // The velocity is kept in the caller's units and scaled by 1000 for the output library, as for
    // the listener.
    alSource3f(m_source, AL_VELOCITY, m_velocity[0] * 1000, m_velocity[1] * 1000, m_velocity[2] * 1000);
}

void AudioSample::Get3DVelocity(float& x, float& y, float& z) const
{
    x = m_velocity[0], y = m_velocity[1], z = m_velocity[2];
}

void AudioSample::Set3DDistances(float maxDistance, float minDistance)
{
    // The values are kept as given, so Get3DDistances does not show the limits applied below.
    // Those keep the maximum from falling below the reference distance.
    m_maxDistance = maxDistance;
    m_minDistance = minDistance;
    // The reference distance must be above 0 for the distance model.
    alSourcef(m_source, AL_REFERENCE_DISTANCE, std::max(minDistance, 0.0001f));
    alSourcef(m_source, AL_MAX_DISTANCE, std::max(maxDistance, std::max(minDistance, 0.0001f)));
    alSourcef(m_source, AL_ROLLOFF_FACTOR, m_positional ? m_driver->m_rolloff : 0.0f);
}

void AudioSample::Get3DDistances(float& maxDistance, float& minDistance) const
{
    maxDistance = m_maxDistance;
    minDistance = m_minDistance;
}

// ---------------------------------------------------------------- streams

struct AudioStream::State
{
    CallbackFile file;
    SNDFILE* sound = nullptr;
    SF_INFO info{};
    ALuint buffers[kStreamBuffers] = {};
    std::deque<std::pair<ALuint, std::uint32_t>> queued; // buffer, first frame
    // One buffer's worth of interleaved samples, sized once the channel count is known and reused
    // by each Fill.
    std::vector<std::int16_t> scratch;
    std::uint32_t readFrame = 0; // next frame to decode
    // Passes still to decode, the current one included; 0 repeats without end. Fill counts it down
    // when it wraps, which is ahead of what is heard.
    int loops = 1;
    int status = 8;      // 8 opened or paused, 4 playing, 2 done
    bool paused = false;
    bool ended = false; // decoding reached the last loop's end
    std::intptr_t user[8] = {};
};

AudioStream* AudioDriver::OpenStream(char const* name)
{
    AudioStream* s = new AudioStream;
    s->m_driver = this;
    s->m_state = new AudioStream::State;
    AudioStream::State& st = *s->m_state;
    if (!st.file.Open(name))
    {
        // Nothing but the state exists yet. It is freed by hand and cleared, because the
        // destructor returns at once without a state; the failures further down leave the cleanup
        // to the destructor.
        delete s->m_state;
        s->m_state = nullptr;
        delete s;
        return nullptr;
    }
    st.sound = sf_open_virtual(CallbackFileIO(), SFM_READ, &st.info, &st.file);
    if (!st.sound || !CheckSoundInfo(st.info, name))
    {
        delete s; // closes what was opened
        return nullptr;
    }
    alGetError();
    alGenBuffers(kStreamBuffers, st.buffers);
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR || source == 0)
    {
        delete s;
        return nullptr;
    }
    s->m_sample = new AudioSample(this, source);
    // The stream sample plays at the listener, at the file's rate.
    s->m_sample->m_baseRate = std::uint32_t(st.info.samplerate);
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    st.scratch.resize(std::size_t(kStreamFrames) * std::size_t(st.info.channels));
    std::lock_guard<std::mutex> hold(m_worker->lock);
    // Listed last and under the lock, so the worker never sees a half-built stream.
    m_worker->streams.push_back(s);
    return s;
}

void AudioDriver::CloseStream(AudioStream* stream)
{
    if (!stream)
        return;
    Unlist(m_worker->lock, m_worker->streams, stream);
    delete stream;
}

void AudioDriver::PumpStreams()
{
    std::lock_guard<std::mutex> hold(m_worker->lock);
    for (AudioStream* s : m_worker->streams)
        s->Pump();
    for (AudioFeed* f : m_worker->feeds)
        f->Pump();
}

void AudioDriver::WorkerLoop()
{
    std::unique_lock<std::mutex> hold(m_worker->lock);
    while (!m_worker->quit)
    {
        for (AudioStream* s : m_worker->streams)
            s->Pump();
        for (AudioFeed* f : m_worker->feeds)
            f->Pump();
        // The wait gives up the lock, which is when the other threads get their turn. Waking every
        // 10 ms is frequent next to buffers that each last a good part of a second.
        m_worker->wake.wait_for(hold, std::chrono::milliseconds(10));
    }
}

AudioStream::~AudioStream()
{
    if (!m_state)
        return;
    if (m_sample)
    {
        // The source lets go of its buffers before they are deleted. The sound is closed before
        // the file, since it reads through the file's callbacks.
        alSourceStop(m_sample->m_source);
        alSourcei(m_sample->m_source, AL_BUFFER, 0);
        delete m_sample;
    }
    if (m_state->buffers[0])
        alDeleteBuffers(kStreamBuffers, m_state->buffers);
    if (m_state->sound)
        sf_close(m_state->sound);
    m_state->file.Close();
    delete m_state;
}

// Decodes one buffer's worth from the read position; loops back to the
// start while loops remain. False when nothing was left to decode.
bool AudioStream::Fill(unsigned buffer)
{
    State& st = *m_state;
    std::uint32_t channels = std::uint32_t(st.info.channels);
    std::size_t got = 0;
    // The file frame this buffer begins with. It is queued along with the buffer, so that Position
    // can translate the source's offset back to a place in the file.
    std::uint32_t first = st.readFrame;
    while (got < std::size_t(kStreamFrames) && !st.ended)
    {
        // One read may return less than asked for, so the loop goes on until the buffer is full or
        // the file ends.
        sf_count_t n = sf_readf_short(st.sound, st.scratch.data() + got * channels, kStreamFrames - sf_count_t(got));
        if (n > 0)
        {
            got += std::size_t(n);
            st.readFrame += std::uint32_t(n);
            continue;
        }
        // The end of the file: another loop or the end of the stream.
        if (st.loops == 1)
        {
            st.ended = true;
            break;
        }
        if (st.loops > 1)
            --st.loops;
        if (sf_seek(st.sound, 0, SEEK_SET) < 0)
        {
            st.ended = true;
            break;
        }
        st.readFrame = 0;
        // With nothing decoded yet, the buffer can simply begin at the start of the file.
        // Otherwise it is handed over short: a file of 40000 frames gives three buffers of 11025
        // and one of 6925 before the next loop.
        if (got == 0)
            first = 0;
        else
            break; // a buffer never spans the loop point, so positions stay exact
    }
    if (got == 0)
        return false;
    alBufferData(buffer, FormatOf(channels), st.scratch.data(), ALsizei(got * channels * sizeof(std::int16_t)),
                 st.info.samplerate);
    alSourceQueueBuffers(m_sample->m_source, 1, &buffer);
    st.queued.emplace_back(buffer, first);
    return true;
}

void AudioStream::Pump()
{
    State& st = *m_state;
    // Only a playing stream is fed; an opened, paused or finished one keeps its buffers as they
    // are.
    if (st.status != 4)
        return;
    ALuint source = m_sample->m_source;
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !st.queued.empty())
    {
        ALuint b = 0;
        alSourceUnqueueBuffers(source, 1, &b);
        // The list mirrors the source's own queue, oldest first, so each buffer taken off one is
        // taken off the other.
        st.queued.pop_front();
        if (!Fill(b))
            break;
    }
    ALint state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
    {
        if (st.queued.empty() || (st.ended && state == AL_STOPPED))
        {
            ALint left = 0;
            alGetSourcei(source, AL_BUFFERS_QUEUED, &left);
            // The end of decoding is not yet the end of the sound: the stream is done only when
            // the source has also played what was queued, or has nothing left.
            if (st.ended && (state == AL_STOPPED || left == 0))
                st.status = 2;
        }
        else
            alSourcePlay(source); // ran dry before the worker came: go on
    }
}

void AudioStream::Start()
{
    std::lock_guard<std::mutex> hold(m_driver->m_worker->lock);
    State& st = *m_state;
    ALuint source = m_sample->m_source;
    // Stopping and clearing the source frees the four buffers at once, played or not, so that all
    // can be filled again from the start of the file. The lock keeps the worker from pumping in
    // between.
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    st.queued.clear();
    sf_seek(st.sound, 0, SEEK_SET);
    st.readFrame = 0;
    st.ended = false;
    st.paused = false;
    // A short file may not need every buffer; filling stops as soon as there is nothing left to
    // decode.
    for (ALuint b : st.buffers)
        if (!Fill(b))
            break;
    st.status = 4;
    alSourcePlay(source);
}

void AudioStream::Pause(bool pause)
{
    std::lock_guard<std::mutex> hold(m_driver->m_worker->lock);
    State& st = *m_state;
    ALuint source = m_sample->m_source;
    if (pause)
    {
        if (st.status == 4)
        {
            alSourcePause(source);
            // The state changes together with the source, so the worker does not take the pause
            // for a voice that ran dry and start it again.
            st.status = 8;
            st.paused = true;
        }
        return;
    }
    if (st.status != 8)
        return;
    // An empty queue tells a stream that was never started from a paused one, which still holds
    // its buffers and goes on at the exact spot.
    if (st.queued.empty())
    {
        // Opened (or repositioned) and never started: start from the read
        // position.
        st.ended = false;
        for (ALuint b : st.buffers)
            if (!Fill(b))
                break;
    }
    st.status = 4;
    st.paused = false;
    alSourcePlay(source);
}

void AudioStream::SetLoopCount(int loops)
{
    std::lock_guard<std::mutex> hold(m_driver->m_worker->lock);
    m_state->loops = loops < 0 ? 0 : loops;
    // The decoder may have reached the end while the last buffers still play. Clearing the mark
    // lets the next Fill wrap round instead of letting the stream finish.
    if (m_state->loops != 1 && m_state->ended && m_state->status == 4)
        m_state->ended = false;
}

int AudioStream::LoopCount() const { return m_state->loops; }

int AudioStream::Status() const
{
    std::lock_guard<std::mutex> hold(m_driver->m_worker->lock);
    return m_state->status;
}

std::uint32_t AudioStream::Position() const
{
    std::lock_guard<std::mutex> hold(m_driver->m_worker->lock);
    State const& st = *m_state;
    // With nothing queued there is no offset to ask for: a finished stream reports 0, another the
    // frame it would start from.
    if (st.queued.empty())
        return st.status == 2 ? 0 : st.readFrame;
    ALint offset = 0;
    alGetSourcei(m_sample->m_source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the first queued buffer; buffers never span the
    // loop point, so walk them.
    std::uint32_t left = std::uint32_t(offset);
    for (std::size_t i = 0; i < st.queued.size(); ++i)
    {
        ALint size = 0;
        alGetBufferi(st.queued[i].first, AL_SIZE, &size);
        std::uint32_t frames = std::uint32_t(size) / (std::uint32_t(st.info.channels) * 2);
        // In a file of 40000 frames, suppose the first queued buffer begins at 33075 and holds
        // 6925 frames, and the next begins at 0. An offset of 7000 passes the first and leaves 75,
        // so the answer is frame 75.
        if (left < frames || i + 1 == st.queued.size())
            return st.queued[i].second + std::min(left, frames);
        left -= frames;
    }
    return 0;
}

void AudioStream::SetPosition(std::uint32_t frame)
{
    std::lock_guard<std::mutex> hold(m_driver->m_worker->lock);
    State& st = *m_state;
    // A position at or past the end goes back to the start.
    if (frame >= std::uint32_t(st.info.frames))
        frame = 0;
    ALuint source = m_sample->m_source;
    bool playing = st.status == 4;
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    // Dropping the queue is what makes the move take effect. A playing stream is refilled right
    // away; a paused one is left empty, and Pause(false) then fills it from the new read position.
    st.queued.clear();
    sf_seek(st.sound, frame, SEEK_SET);
    st.readFrame = frame;
    st.ended = false;
    if (playing)
    {
        for (ALuint b : st.buffers)
            if (!Fill(b))
                break;
        alSourcePlay(source);
    }
    else if (st.status == 2)
        st.status = 8;
}

void AudioStream::MsPosition(int* total, int* current) const
{
    std::uint32_t rate = std::uint32_t(m_state->info.samplerate);
    if (total)
        *total = int(std::uint64_t(m_state->info.frames) * 1000 / rate);
    if (current)
        *current = int(std::uint64_t(Position()) * 1000 / rate);
}

void AudioStream::SetUserData(int index, std::intptr_t value)
{
    // An index outside 0 to 7 is ignored here and reads back as 0.
    if (index >= 0 && index < 8)
        m_state->user[index] = value;
}

std::intptr_t AudioStream::UserData(int index) const
{
    return index >= 0 && index < 8 ? m_state->user[index] : 0;
}

// ---------------------------------------------------------------- feeds

namespace
{
// A feed buffer holds a twentieth of a second.
std::uint32_t FeedBufferFrames(int rate) { return std::max<std::uint32_t>(std::uint32_t(rate) / 20, 64); }
} // namespace

AudioFeed* AudioDriver::OpenFeed(int rate, int channels)
{
    // The limits keep the later arithmetic in range: the rate is not 0, and the channel count
    // divides the sizes and picks the format.
    if (rate < 1 || rate > 384000 || (channels != 1 && channels != 2))
        return nullptr;
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR || source == 0)
        return nullptr;
    AudioFeed* f = new AudioFeed;
    f->m_driver = this;
    f->m_source = source;
    f->m_rate = rate;
    f->m_channels = channels;
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
    alSource3f(source, AL_POSITION, 0, 0, 0);
    std::lock_guard<std::mutex> hold(m_worker->lock);
    m_worker->feeds.push_back(f);
    return f;
}

void AudioDriver::CloseFeed(AudioFeed* feed)
{
    if (!feed)
        return;
    if (!Unlist(m_worker->lock, m_worker->feeds, feed))
        return; // not this driver's
    delete feed;
}

AudioFeed::~AudioFeed()
{
    // The source goes first, as attached buffers cannot be deleted. The queued ones then join the
    // free ones, so that a single call deletes them all.
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    alDeleteSources(1, &m_source);
    for (auto const& q : m_queue)
        m_free.push_back(q.first);
    if (!m_free.empty())
        alDeleteBuffers(ALsizei(m_free.size()), m_free.data());
}

void AudioFeed::Recycle()
{
    ALint processed = 0;
    // Played buffers are taken off the source in the order they were queued and kept for reuse, so
    // a steady feed soon needs no new ones. m_queue follows the source's queue entry for entry.
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0 && !m_queue.empty())
    {
        ALuint b = 0;
        alSourceUnqueueBuffers(m_source, 1, &b);
        m_queue.erase(m_queue.begin());
        m_free.push_back(b);
    }
}

void AudioFeed::Pump()
{
    ALint state = AL_INITIAL;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state != AL_PLAYING)
    {
        // Paused, ran dry or never started: a standing voice counts the
        // buffers queued since as played, so start it before recycling.
        if (m_paused || m_queue.empty())
            return;
        alSourcePlay(m_source);
    }
    Recycle();
}

// Takes as many frames as fit under the queue limit and returns that number; the caller has to
// offer the rest again later.
std::uint32_t AudioFeed::Push(std::int16_t const* frames, std::uint32_t count)
{
    if (!frames || count == 0)
        return 0;
    std::lock_guard<std::mutex> hold(m_driver->m_worker->lock);
    Recycle(); // a voice that ran dry has played all it held
    const std::uint32_t ch = std::uint32_t(m_channels);
    // Frames that did not fill a buffer last time still wait in m_pending and count towards the
    // limit.
    const std::uint32_t held = std::uint32_t(m_pending.size()) / ch;
    std::uint32_t queued = held;
    for (auto const& q : m_queue)
        queued += q.second;
    const std::uint32_t room = queued < MaxQueuedFrames() ? MaxQueuedFrames() - queued : 0;
    const std::uint32_t take = std::min(count, room);
    m_pending.insert(m_pending.end(), frames, frames + std::size_t(take) * ch);
    const std::uint32_t per = FeedBufferFrames(m_rate);
    std::size_t used = 0;
    // Only full buffers are queued. At 48000 Hz a buffer is 2400 frames: with 1000 waiting and
    // 6000 taken, two go out and 2200 wait for the next call.
    while ((m_pending.size() - used) / ch >= per)
    {
        ALuint b = 0;
        if (!m_free.empty())
        {
            b = m_free.back();
            m_free.pop_back();
        }
        else
        {
            alGetError();
            alGenBuffers(1, &b);
            // When no buffer can be made, the frames stay in m_pending and the next Push tries
            // again; they still count as taken.
            if (alGetError() != AL_NO_ERROR || b == 0)
                break;
        }
        alBufferData(b, FormatOf(ch), m_pending.data() + used, ALsizei(per * ch * sizeof(std::int16_t)), m_rate);
        alSourceQueueBuffers(m_source, 1, &b);
        m_queue.emplace_back(b, per);
        used += std::size_t(per) * ch;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(used));
    Pump();
    return take;
}

void AudioFeed::Pause(bool pause)
{
    std::lock_guard<std::mutex> hold(m_driver->m_worker->lock);
    m_paused = pause;
    if (pause)
        alSourcePause(m_source);
    else
        Pump();
}

void AudioFeed::Clear()
{
    std::lock_guard<std::mutex> hold(m_driver->m_worker->lock);
    alSourceStop(m_source);
    alSourcei(m_source, AL_BUFFER, 0);
    // Both the queued buffers and the frames still waiting are dropped. The buffers are kept for
    // reuse, and the pause state does not change.
    for (auto const& q : m_queue)
        m_free.push_back(q.first);
    m_queue.clear();
    m_pending.clear();
}

// Unlike a sample's volume, this one is limited to 1 at the top.
void AudioFeed::SetVolume(float volume) { alSourcef(m_source, AL_GAIN, Clamp01(volume)); }

std::uint32_t AudioFeed::QueuedFrames() const
{
    std::lock_guard<std::mutex> hold(m_driver->m_worker->lock);
    std::uint32_t n = std::uint32_t(m_pending.size()) / std::uint32_t(m_channels);
    for (auto const& q : m_queue)
        n += q.second;
    ALint offset = 0;
    if (!m_queue.empty())
        alGetSourcei(m_source, AL_SAMPLE_OFFSET, &offset);
    // The offset counts from the first queued buffer. With 200 frames waiting, two buffers of 2400
    // and an offset of 1000, 4000 are still to be heard. The comparison keeps the unsigned result
    // from wrapping below 0.
    return n > std::uint32_t(offset) ? n - std::uint32_t(offset) : 0;
}
