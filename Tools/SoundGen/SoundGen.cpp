// SoundGen DATA: writes the sample sounds under DATA/Sounds and the sample
// music under DATA/Music, all synthesised here (sines with envelopes and a
// noise generator of our own), so that every sound of the data tree comes
// from this text:
//   Sounds/tone.wav    1 kHz sine, 1 s, mono, 16-bit PCM
//   Sounds/noise.wav   a 0.4 s noise burst, mono, IMA ADPCM
//   Sounds/chime.ogg   a bell-like chime, 1.5 s, mono, Ogg Vorbis (scripts
//                      name it "chime": the engine prefers the .ogg twin)
//   Music/theme.mp3    a 4 s loop of a small melody over a bass, stereo, MP3
//   Sounds/step.wav    a footstep: a 0.12 s thud of low noise, mono, PCM
//   Sounds/jump.wav    a jump: a 0.3 s rising sweep, mono, PCM
//   Sounds/shot.wav    a shot: a 0.2 s crack of bright noise, mono, PCM
//   Sounds/ambient.wav a 4 s loop of a low drone under a slow wind, mono,
//                      PCM (whole cycles of every partial, so it loops
//                      without a click)

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace
{
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

bool Write(std::string const& path, int format, int channels, std::vector<float> const& samples)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
    {
        std::fprintf(stderr, "SoundGen: cannot write %s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    sf_count_t frames = sf_count_t(samples.size()) / channels;
    bool ok = sf_writef_float(f, samples.data(), frames) == frames;
    sf_close(f);
    if (!ok)
        std::fprintf(stderr, "SoundGen: writing %s failed\n", path.c_str());
    return ok;
}

std::vector<float> Tone()
{
    std::vector<float> s(kRate);
    for (int i = 0; i < kRate; ++i)
        s[std::size_t(i)] = float(0.5 * std::sin(2 * kPi * 1000.0 * i / kRate));
    return s;
}

std::vector<float> Noise()
{
    int n = kRate * 2 / 5;
    std::vector<float> s(static_cast<std::size_t>(n));
    std::uint32_t state = 12345;
    for (int i = 0; i < n; ++i)
    {
        state = state * 214013u + 2531011u;
        double r = double((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
        double envelope = std::exp(-6.0 * i / n);
        s[std::size_t(i)] = float(0.6 * r * envelope);
    }
    return s;
}

std::vector<float> Chime()
{
    int n = kRate * 3 / 2;
    std::vector<float> s(static_cast<std::size_t>(n));
    double const partials[3][2] = {{880.0, 0.5}, {1760.0 * 1.003, 0.25}, {2640.0 * 0.998, 0.12}};
    for (int i = 0; i < n; ++i)
    {
        double t = double(i) / kRate;
        double v = 0;
        for (auto const& p : partials)
            v += p[1] * std::sin(2 * kPi * p[0] * t) * std::exp(-3.0 * t * p[0] / 880.0);
        s[std::size_t(i)] = float(v);
    }
    return s;
}

// Eight notes of a half second over a held bass; the loop ends where it
// begins (silence at both ends of every note).
std::vector<float> Theme()
{
    double const melody[8] = {523.25, 659.25, 783.99, 659.25, 587.33, 698.46, 880.00, 698.46};
    double const bass[2] = {130.81, 146.83};
    int note = kRate / 2;
    int n = note * 8;
    std::vector<float> s(std::size_t(n) * 2);
    for (int i = 0; i < n; ++i)
    {
        int k = i / note;
        double t = double(i % note) / kRate;
        double envelope = std::sin(kPi * (i % note) / note);
        double lead = 0.3 * envelope * std::sin(2 * kPi * melody[k] * t);
        double low = 0.2 * std::sin(kPi * (i % (note * 4)) / (note * 4)) *
                     std::sin(2 * kPi * bass[k / 4] * double(i % (note * 4)) / kRate);
        s[std::size_t(i) * 2] = float(lead * 0.8 + low);
        s[std::size_t(i) * 2 + 1] = float(lead + low * 0.8);
    }
    return s;
}
// A footstep: noise through a one-pole low-pass, sharp attack, quick decay.
std::vector<float> Step()
{
    int n = kRate * 12 / 100;
    std::vector<float> s(static_cast<std::size_t>(n));
    std::uint32_t state = 777;
    double low = 0;
    for (int i = 0; i < n; ++i)
    {
        state = state * 214013u + 2531011u;
        double r = double((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
        low += 0.08 * (r - low);
        double t = double(i) / n;
        double envelope = std::min(1.0, i / (0.004 * kRate)) * std::exp(-5.0 * t);
        s[std::size_t(i)] = float(std::clamp(2.5 * low * envelope + 0.3 * envelope * std::sin(2 * kPi * 90.0 * i / kRate), -0.9, 0.9));
    }
    return s;
}

// A jump: a sine sweeping from 200 Hz to 600 Hz, faded in and out.
std::vector<float> Jump()
{
    int n = kRate * 3 / 10;
    std::vector<float> s(static_cast<std::size_t>(n));
    double phase = 0;
    for (int i = 0; i < n; ++i)
    {
        double t = double(i) / n;
        phase += 2 * kPi * (200.0 + 400.0 * t) / kRate;
        s[std::size_t(i)] = float(0.4 * std::sin(kPi * t) * std::sin(phase));
    }
    return s;
}

// A shot: bright noise (a one-pole high-pass) with a sharp attack and a fast
// decay, over a short falling thump.
std::vector<float> Shot()
{
    int n = kRate * 2 / 10;
    std::vector<float> s(static_cast<std::size_t>(n));
    std::uint32_t state = 9001;
    double low = 0;
    for (int i = 0; i < n; ++i)
    {
        state = state * 214013u + 2531011u;
        double r = double((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
        low += 0.3 * (r - low);
        double t = double(i) / n;
        double envelope = std::min(1.0, i / (0.002 * kRate)) * std::exp(-12.0 * t);
        double thump = 0.4 * std::exp(-20.0 * t) * std::sin(2 * kPi * (150.0 - 80.0 * t) * i / kRate);
        s[std::size_t(i)] = float(std::clamp(0.8 * (r - low) * envelope + thump, -0.9, 0.9));
    }
    return s;
}

// The ambient loop: 55, 82.5 and 110 Hz (whole cycles in 4 s) and a wind
// whose loudness swells twice over the loop; the noise is cross-faded with
// its own start so the loop's seam is smooth.
std::vector<float> Ambient()
{
    int n = kRate * 4;
    std::vector<float> noise(static_cast<std::size_t>(n));
    std::uint32_t state = 4242;
    double low = 0;
    for (int i = 0; i < n; ++i)
    {
        state = state * 214013u + 2531011u;
        double r = double((state >> 16) & 0x7FFF) / 16383.5 - 1.0;
        low += 0.02 * (r - low);
        noise[std::size_t(i)] = float(low);
    }
    std::vector<float> s(static_cast<std::size_t>(n));
    int fade = kRate / 2;
    for (int i = 0; i < n; ++i)
    {
        double t = double(i) / kRate;
        double w = noise[std::size_t(i)];
        if (i >= n - fade)
        {
            double k = double(i - (n - fade)) / fade;
            w = w * (1 - k) + noise[std::size_t(i - (n - fade))] * k;
        }
        double swell = 0.5 + 0.5 * std::sin(2 * kPi * 0.5 * t);
        double drone = 0.12 * std::sin(2 * kPi * 55.0 * t) + 0.06 * std::sin(2 * kPi * 82.5 * t) +
                       0.04 * std::sin(2 * kPi * 110.0 * t);
        s[std::size_t(i)] = float(drone + 1.5 * w * swell);
    }
    return s;
}

// The drip: a sine whose pitch falls from 1600 to 700 Hz, struck hard and
// damped within a quarter of a second.
std::vector<float> Drip()
{
    int n = kRate / 4;
    std::vector<float> s(static_cast<std::size_t>(n));
    double phase = 0;
    for (int i = 0; i < n; ++i)
    {
        double t = double(i) / n;
        double hz = 700.0 + 900.0 * std::exp(-8.0 * t);
        phase += 2 * kPi * hz / kRate;
        double envelope = std::min(1.0, i / (0.001 * kRate)) * std::exp(-14.0 * t);
        s[std::size_t(i)] = float(0.7 * envelope * std::sin(phase));
    }
    return s;
}

// ---------------------------------------------------------------- menu sounds
// Short blips of the front-end menus under Sounds/menu/menu/: a click, a
// tick, an option click, a light-on chirp and an accept chord.
std::vector<float> Blip(double seconds, double from, double to, double level)
{
    const int n = int(seconds * kRate);
    std::vector<float> s(static_cast<std::size_t>(n));
    double phase = 0;
    for (int i = 0; i < n; ++i)
    {
        const double k = double(i) / n;
        phase += 2 * kPi * (from + (to - from) * k) / kRate;
        s[std::size_t(i)] = float(level * (1 - k) * std::sin(phase));
    }
    return s;
}

bool WriteFrontEndSounds(std::string const& data)
{
    const std::string dir = data + "/Sounds/menu/menu/";
    mkdir((data + "/Sounds/menu").c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    const int pcm = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    bool ok = Write(dir + "checkbox-click.wav", pcm, 1, Blip(0.05, 1800, 900, 0.5));
    ok = Write(dir + "scroller-move.wav", pcm, 1, Blip(0.03, 1200, 1200, 0.4)) && ok;
    ok = Write(dir + "option-click.wav", pcm, 1, Blip(0.06, 900, 1400, 0.5)) && ok;
    ok = Write(dir + "light-on.wav", pcm, 1, Blip(0.08, 600, 1600, 0.3)) && ok;
    ok = Write(dir + "accept.wav", pcm, 1, Blip(0.2, 440, 880, 0.5)) && ok;
    // The key rows and edits: waiting for a key, a key set (an edit accepted).
    ok = Write(dir + "key-select.wav", pcm, 1, Blip(0.1, 700, 1000, 0.4)) && ok;
    ok = Write(dir + "key-set.wav", pcm, 1, Blip(0.12, 1000, 600, 0.4)) && ok;
    return ok;
}
} // namespace

// MenuSounds.cpp: the map-select screen's and the card board's sounds.
bool WriteMenuSounds(std::string const& data);

// The loading screen's voice-over: a voice-like murmur of eight syllables,
// a pitched buzz whose harmonics are weighted by two vowel formants that
// change from syllable to syllable, 2.4 seconds long.
std::vector<float> Voice()
{
    const int n = kRate * 12 / 5;
    std::vector<float> s(static_cast<std::size_t>(n));
    double const vowels[4][2] = {{730, 1090}, {270, 2290}, {570, 840}, {440, 1020}};
    const int syllable = n / 8;
    double phase = 0;
    for (int i = 0; i < n; ++i)
    {
        const int k = i / syllable;
        const double u = double(i % syllable) / syllable;
        const double pitch = 120.0 + 25.0 * std::sin(2 * kPi * i / n) - 10.0 * u;
        phase += pitch / kRate;
        double v = 0;
        for (int h = 1; h <= 30; ++h)
        {
            const double f = h * pitch;
            double weight = 0;
            for (int m = 0; m < 2; ++m)
            {
                const double d = (f - vowels[(k * 3 + 1) % 4][m]) / 120.0;
                weight += std::exp(-d * d) / (m + 1);
            }
            v += weight * std::sin(2 * kPi * h * phase) / h;
        }
        const double envelope = u < 0.8 ? std::sin(kPi * u / 0.8) : 0.0;
        s[std::size_t(i)] = float(0.5 * envelope * v);
    }
    return s;
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: SoundGen DATA-FOLDER\n");
        return 2;
    }
    std::string data = argv[1];
    mkdir(data.c_str(), 0755);
    mkdir((data + "/Sounds").c_str(), 0755);
    mkdir((data + "/Music").c_str(), 0755);
    bool ok = Write(data + "/Sounds/tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, Tone());
    ok = Write(data + "/Sounds/noise.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, Noise()) && ok;
    ok = Write(data + "/Sounds/chime.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, Chime()) && ok;
    ok = Write(data + "/Music/theme.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, Theme()) && ok;
    ok = Write(data + "/Sounds/step.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, Step()) && ok;
    ok = Write(data + "/Sounds/jump.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, Jump()) && ok;
    ok = Write(data + "/Sounds/shot.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, Shot()) && ok;
    ok = Write(data + "/Sounds/ambient.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, Ambient()) && ok;
    ok = WriteFrontEndSounds(data) && ok;
    ok = Write(data + "/Sounds/drip.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, Drip()) && ok;
    ok = WriteMenuSounds(data) && ok;
    mkdir((data + "/Sounds/loading").c_str(), 0755);
    ok = Write(data + "/Sounds/loading/voice_1.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, Voice()) && ok;
    return ok ? 0 : 1;
}
