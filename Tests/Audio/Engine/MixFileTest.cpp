// The mix written to a file on the game's time: the engine's tick moves it
// on by the time it is given, so where a sound lands in the file and how
// long the file is follow the ticks alone.

#include "Audio/AudioFixture.h"

#include <cstdio>

using audiotest::WriteTone;

namespace
{
// Records the engine's mix to a WAV file, drives it with Tick alone and reads the file back to
// count frames. The path must be set before AudioTest::SetUp, which builds the engine, and
// TearDown deletes the engine before it resets the global output and path. ReadMix runs while that
// engine is still alive, so the file must already be readable and complete right after the last
// tick.
class MixFile : public AudioTest
{
protected:
    AudioOutput Output() const override { return AudioOutput::MixFile; }
    void SetUp() override
    {
        path = audiotest::Folder() + "/mix.wav";
        AudioSetMixFile(path);
        AudioTest::SetUp();
    }
    void TearDown() override
    {
        AudioTest::TearDown();
        AudioSetOutput(AudioOutput::Loopback);
        AudioSetMixFile("");
    }

    // The file's frames (channel 0) as the sound-file library reads it.
    std::vector<float> ReadMix(int* channels = nullptr)
    {
        // For reading, sf_open wants the format field zero and fills in the rest itself.
        SF_INFO info{};
        SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        if (!f)
            return {};
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        std::vector<float> all(std::size_t(info.frames) * std::size_t(info.channels));
        sf_readf_float(f, all.data(), info.frames);
        sf_close(f);
        if (channels)
            *channels = info.channels;
        std::vector<float> left(std::size_t(info.frames));
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = all[i * std::size_t(info.channels)];
        return left;
    }

    std::string path;
};
} // namespace

TEST_F(MixFile, ASoundLandsWhereTheTicksPutIt)
{
    std::string tone = WriteTone("mixtone.wav", 1000, 0.1);
    // 30 ticks of 1/60 s make 0.5 s, or 22050 frames at 44100 Hz, so the tone should start there
    // and the second 30 ticks end the file at 44100.
    for (int i = 0; i < 30; ++i)
        sound->Tick(1.0f / 60.0f);
    int h = sound->Sound2D_CreateEx(tone.c_str(), 0, 1.0f, false, true, false, 1.0f, false);
    sound->Sound2D_Play(h);
    for (int i = 0; i < 30; ++i)
        sound->Tick(1.0f / 60.0f);

    int channels = 0;
    std::vector<float> mix = ReadMix(&channels);
    EXPECT_EQ(channels, 2);
    ASSERT_NEAR(double(mix.size()), 44100.0, 1.0);
    // With no sample above the threshold, first stays at the size, which the ASSERT_LT below
    // catches.
    std::size_t first = mix.size(), last = 0;
    for (std::size_t i = 0; i < mix.size(); ++i)
        if (std::fabs(mix[i]) > 0.01f)
        {
            first = std::min(first, i);
            last = i;
        }
    ASSERT_LT(first, mix.size()) << "the tone is not in the mix";
    // Silence for the first 30 ticks, then the tone's own 0.1 s.
    EXPECT_NEAR(double(first), 22050.0, 2.0);
    // The sine is near zero at both ends, so a few outer samples fall under 0.01; the slack covers
    // them.
    EXPECT_NEAR(double(last - first), 4410.0, 30.0);
}

TEST_F(MixFile, TheFileIsAsLongAsTheTimeTicked)
{
    struct Case
    {
        char const* what;
        std::vector<float> ticks;
        double seconds;
    };
    // In the second case each tick is half a frame: 1000 of them must give 500 frames, where
    // rounding each tick down would give none.
    Case const cases[] = {
        {"whole frames", {0.5f, 0.25f}, 0.75},
        {"times short of a frame carry over", std::vector<float>(1000, 1.0f / 88200.0f), 1000.0 / 88200.0},
        {"a long frame in one tick (streams fed on the way)", {2.5f}, 2.5},
        {"negative and non-finite times count as none", {0.1f, -1.0f, NAN, INFINITY, 0.1f}, 0.2},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh driver writes a fresh file.
        TearDown();
        // The engine of the last case is left to the test's normal TearDown.
        SetUp();
        for (float dt : c.ticks)
            sound->Tick(dt);
        EXPECT_NEAR(double(ReadMix().size()), c.seconds * 44100.0, 1.0);
    }
}

TEST_F(MixFile, AFileThatCannotBeWrittenIsReportedOnceAndTheGameGoesOn)
{
    TearDown();
    path = audiotest::Folder() + "/no such folder/mix.wav";
    AudioSetOutput(AudioOutput::MixFile);
    AudioSetMixFile(path);
    // The base SetUp is called directly, since MixFile::SetUp would put the writable path back.
    AudioTest::SetUp();
    // Capturing starts after set-up, so the single message has to come from the five ticks.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 5; ++i)
        sound->Tick(0.1f);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "ERROR: the sound mix cannot be written to \"" + path + "\"; it is not recorded\n");
    EXPECT_FALSE(sound->GetDigitalDriver()->AdvanceMix(0.1));
    EXPECT_TRUE(sound->StartedOk());
}
