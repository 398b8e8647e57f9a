// The overlays' menu sounds (16-bit WAV under Sounds/menu/ and Sounds/misc/):
// the map-select dial's slides (longer as the dial turns further), its
// buttons' light-on and accept blips, and the card board's take, put,
// wrong-place, counter-roll and end-of-purchase sounds.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Sizes the blips and goes into the WAV header alike; if the two differed, lengths and pitches
// would shift on playback.
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

// A decaying tone sweeping from f0 to f1 Hz over the given seconds.
std::vector<float> Blip(double seconds, double f0, double f1, double level)
{
    // Truncates to whole samples: 0.25 s gives 5512.
    const int n = int(seconds * kRate);
    // At least one sample, so a zero or negative length yields a single silent sample.
    std::vector<float> s(size_t(n > 0 ? n : 1));
    double phase = 0;
    for (int i = 0; i < n; ++i)
    {
        const double t = double(i) / n;
        // The phase is summed step by step because the frequency changes: sin(2 * kPi * f * time)
        // with a moving f would sweep twice as far, ending a 180 to 120 Hz slide at 60 Hz.
        phase += 2 * kPi * (f0 + (f1 - f0) * t) / kRate;
        // The level falls linearly to almost nothing at the last sample, and the first 100 samples
        // (about 4.5 ms) ramp up from zero, so neither end clicks.
        s[size_t(i)] = float(level * std::sin(phase) * (1.0 - t) * std::min(1.0, i / 100.0));
    }
    return s;
}

bool WriteWav(std::string const& path, std::vector<float> const& samples)
{
    // This overload throws on failure instead of returning false.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f)
        return false;
    // With one channel a frame is one sample, so the vector's size is the frame count; a short
    // write counts as failure.
    const bool ok = sf_writef_float(f, samples.data(), sf_count_t(samples.size())) == sf_count_t(samples.size());
    sf_close(f);
    return ok;
}
} // namespace

bool WriteMenuSounds(std::string const& data)
{
    const std::string root = data + "/Sounds/";
    bool ok = true;
    // From 0.15 s for slide1 to 0.75 s for slide5. The &= does not short-circuit, so one failed
    // file does not stop the rest.
    for (int i = 1; i <= 5; ++i)
        ok &= WriteWav(root + "menu/mapselect/slide" + std::to_string(i) + ".wav",
                       Blip(0.15 * i, 180, 120, 0.4));
    struct Named
    {
        // Path below Sounds/ without the extension.
        char const* name;
        double seconds, f0, f1;
    };
    // Equal frequencies, as in 1500 and 1500, hold the pitch while the level still decays.
    const Named sounds[] = {
        {"menu/mapselect/option-light-on", 0.08, 900, 1100},  {"menu/mapselect/card-light-on", 0.08, 700, 900},
        {"menu/mapselect/card-accept", 0.2, 500, 800},        {"menu/mapselect/pent-light-on", 0.08, 400, 500},
        {"menu/mapselect/pent-accept", 0.25, 300, 200},       {"menu/mapselect/sign_pact-light-on", 0.1, 600, 1200},
        {"menu/mapselect/option-sign_pact", 0.6, 200, 600},   {"menu/mapselect/chapter-accept", 0.2, 650, 450},
        {"menu/magicboard/card-take", 0.1, 800, 600},         {"menu/magicboard/card-put_off", 0.12, 500, 300},
        {"menu/magicboard/card-put_off-special_place", 0.3, 400, 900},
        {"menu/magicboard/card-put_off-special_place2", 0.3, 350, 800},
        {"menu/magicboard/wrong_place", 0.25, 150, 120},      {"menu/magicboard/money-rollnumbers-loop", 0.2, 1500, 1500},
        {"menu/magicboard/money-end_transaction", 0.3, 1200, 1800}, {"misc/card-cannot_use", 0.2, 140, 100},
    };
    for (Named const& s : sounds)
        ok &= WriteWav(root + s.name + ".wav", Blip(s.seconds, s.f0, s.f1, 0.4));
    return ok;
}
