#pragma once

// The sound engine on the output library's loopback device: the tests render
// the mix themselves and measure it. The engine clock is a counter the tests
// move; sound files are written by the tests into a folder of their own.

#include <gtest/gtest.h>

#include "Audio/MilesEngine.h"
#include "Core/Files/GFile.h"
#include "Platform/Audio/PlatformAudio.h"
#include "Platform/Clock/PlatformClock.h"
#include "Script/Script.h"

#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Reads the engine's private state for the few checks no public call gives.
struct MilesEngineInspector
{
    static int LoadedFileCount(MilesEngine const& m) { return m.loadedFileCount; }
    static std::size_t FileRecords(MilesEngine const& m) { return m.fileList.size(); }
    static MilesLoadedFile* File(MilesEngine const& m, std::size_t i) { return m.fileList[i]; }
    static int VoiceOf(MilesEngine const& m, int h, bool is3D)
    {
        MilesSound* s = m.Find(h, is3D);
        return s ? s->voice : -2;
    }
    static MilesSound* Sound(MilesEngine const& m, int h, bool is3D) { return m.Find(h, is3D); }
    // How many voices of a set name an owner.
    static int OwnedVoices(MilesEngine const& m, bool is3D)
    {
        int n = 0;
        for (MilesSound* o : (is3D ? m.set3D : m.set2D).owners)
            n += o != nullptr;
        return n;
    }
    static float EffectsVolume(MilesEngine const& m) { return m.effectsVolume; }
    static float LowPassCap(MilesEngine const& m) { return m.globalLowPassCap; }
    static float NearDistance(MilesEngine const& m) { return m.nearDistance; }
    static float FarDistance(MilesEngine const& m) { return m.farDistance; }
    static bool RestartsBlocked(MilesEngine const& m) { return m.restartsBlocked; }
    static bool ReverbAvailable(MilesEngine const& m) { return m.reverbAvailable; }
    static float TargetSpeed(MilesEngine const& m) { return m.targetWorldSpeed; }
    static std::uint32_t SpeedFadeEnd(MilesEngine const& m) { return m.speedFadeEndTime; }
};

namespace audiotest
{
inline std::uint32_t& Now()
{
    static std::uint32_t now = 100000;
    return now;
}

inline ClockSource const& TestClock()
{
    static ClockSource const source = {
        [](std::int64_t* v) {
            *v = std::int64_t(Now()) * 1000000;
            return true;
        },
        [] { return std::int64_t(1000000000); },
        [] { return Now(); },
        [](std::uint32_t ms) { Now() += ms; },
    };
    return source;
}

// Each test process writes its own files (CTest runs them side by side).
inline std::string SubFolder() { return "AudioTests-" + std::to_string(getpid()); }

// Removes the process's folder when the tests end.
struct FolderRemover
{
    std::string path;
    ~FolderRemover()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline std::string Folder()
{
    static FolderRemover remover;
    static std::string const folder = [] {
        // Beside the staged sample sounds, so that the script libraries'
        // "../Data/Sounds/<name>.wav" paths reach them as "AudioTests/<name>".
        std::string data = std::string(GH_TEST_BINARY_DIR) + "/Data";
        mkdir(data.c_str(), 0755);
        mkdir((data + "/Sounds").c_str(), 0755);
        mkdir((data + "/Music").c_str(), 0755);
        std::string f = data + "/Sounds/" + SubFolder();
        mkdir(f.c_str(), 0755);
        remover.path = f;
        return f;
    }();
    return folder;
}

// A mono or stereo sine (0 Hz: silence) of the given length, written with
// the sound-file library; returns its path.
inline std::string WriteTone(std::string const& name, double hz, double seconds, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                             int channels = 1, int rate = 44100, double amplitude = 0.5)
{
    std::string path = Folder() + "/" + name;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << path;
    if (!f)
        return path;
    int frames = int(seconds * rate);
    std::vector<float> s(std::size_t(frames) * std::size_t(channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[std::size_t(i * channels + c)] = float(amplitude * std::sin(2 * M_PI * hz * i / rate));
    sf_writef_float(f, s.data(), frames);
    sf_close(f);
    return path;
}

inline std::string WriteBytes(std::string const& name, std::vector<std::uint8_t> const& bytes)
{
    std::string path = Folder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f)
    {
        if (!bytes.empty())
            std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    return path;
}

// A canonical 44-byte WAV header with the given fields and `dataBytes` of
// zero samples.
inline std::vector<std::uint8_t> WavBytes(std::uint16_t format, std::uint16_t channels, std::uint32_t rate,
                                          std::uint16_t bits, std::uint32_t dataBytes)
{
    std::vector<std::uint8_t> b;
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](std::uint16_t v) {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    };
    auto tag = [&](char const* t) { b.insert(b.end(), t, t + 4); };
    tag("RIFF");
    u32(36 + dataBytes);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    u16(format);
    u16(channels);
    u32(rate);
    u32(rate * channels * bits / 8);
    u16(std::uint16_t(channels * bits / 8));
    u16(bits);
    tag("data");
    u32(dataBytes);
    b.resize(b.size() + dataBytes, 0);
    return b;
}

struct Signal
{
    std::vector<float> samples; // interleaved
    int channels = 2;

    double Rms(int channel) const
    {
        double sum = 0;
        std::size_t n = 0;
        for (std::size_t i = std::size_t(channel); i < samples.size(); i += std::size_t(channels), ++n)
            sum += double(samples[i]) * samples[i];
        return n ? std::sqrt(sum / double(n)) : 0;
    }
    // Zero crossings upward per second of the channel.
    double Frequency(int channel, int rate) const
    {
        int crossings = 0;
        std::size_t frames = samples.size() / std::size_t(channels);
        for (std::size_t i = 1; i < frames; ++i)
        {
            float a = samples[(i - 1) * std::size_t(channels) + std::size_t(channel)];
            float b = samples[i * std::size_t(channels) + std::size_t(channel)];
            if (a < 0 && b >= 0)
                ++crossings;
        }
        return double(crossings) * rate / double(frames);
    }
};
} // namespace audiotest

class AudioTest : public ::testing::Test
{
protected:
    // The voice limit of the output for this fixture (0: the library's).
    virtual int VoiceLimit() const { return 0; }
    virtual char const* Speakers() const { return "Two Speakers"; }
    virtual AudioOutput Output() const { return AudioOutput::Loopback; }

    void SetUp() override
    {
        setenv("ALSOFT_DRIVERS", "null", 1);
        AudioSetOutput(Output());
        AudioSetVoiceLimit(VoiceLimit());
        AudioSetRefusedChannelConfigs({});
        SetClockSource(&audiotest::TestClock());
        ASSERT_TRUE(GScript.Init());
        GScript.DoString("Cfg = { SpeakersSetup = \"%s\" }", Speakers());
        for (int& slot : GSoundScriptStreamSlots)
            slot = -1;
        sound = new MilesEngine;
        ASSERT_TRUE(sound->StartedOk());
        sound->SetPlayerOrientation(forward, up);
    }

    void TearDown() override
    {
        delete sound;
        sound = nullptr;
        GScript.Release();
        SetClockSource(nullptr);
    }

    // Moves the engine clock and renders the same time of output.
    audiotest::Signal Advance(std::uint32_t ms)
    {
        audiotest::Now() += ms;
        return Render(ms);
    }

    // Renders output without moving the clock.
    audiotest::Signal Render(std::uint32_t ms)
    {
        audiotest::Signal s;
        AudioDriver* d = sound->GetDigitalDriver();
        s.channels = d->OutputChannels();
        int frames = int(std::uint64_t(ms) * std::uint64_t(d->Rate()) / 1000);
        s.samples.assign(std::size_t(frames) * std::size_t(s.channels), 0.0f);
        EXPECT_TRUE(d->Render(s.samples.data(), frames));
        return s;
    }

    int Voices2D() const
    {
        int a, b, c, v2, v3, e, f;
        sound->GetSoundCounts(a, b, c, v2, v3, e, f);
        return v2;
    }
    int Voices3D() const
    {
        int a, b, c, v2, v3, e, f;
        sound->GetSoundCounts(a, b, c, v2, v3, e, f);
        return v3;
    }

    MilesEngine* sound = nullptr;
    Vector forward{0, 0, 1};
    Vector up{0, 1, 0};
};

// Memory files for the save block.
inline GMemFile* NewMemFile()
{
    GMemFile* f = new GMemFile;
    f->OpenBlock(std::malloc(64), 0, 64, true);
    return f;
}

inline std::vector<std::uint8_t> Contents(GMemFile* f)
{
    std::uint8_t const* p = static_cast<std::uint8_t const*>(f->GetPtr());
    return std::vector<std::uint8_t>(p, p + f->GetSize());
}

inline GMemFile* ReadFile(std::vector<std::uint8_t> const& bytes)
{
    GMemFile* f = new GMemFile;
    void* copy = std::malloc(bytes.size() + 1);
    if (!bytes.empty())
        std::memcpy(copy, bytes.data(), bytes.size());
    f->Open(copy, std::int32_t(bytes.size()), true);
    return f;
}
