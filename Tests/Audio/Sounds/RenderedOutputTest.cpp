// What reaches the output, measured from the rendered mix: volume, the side
// a 3D sound is heard on, playback speed, low-pass.

#include "Audio/AudioFixture.h"

using audiotest::WriteTone;

namespace
{
// Plays a 1 kHz tone through the engine and measures the rendered signal by level and frequency,
// per channel. The tests render a short stretch first and discard it, so a start or a changed
// setting is not part of the measured window. Levels are mostly judged as ratios to another
// measurement, which keeps them independent of the absolute output level.
class RenderedOutput : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        tone = WriteTone("tone1k.wav", 1000, 2.0);
    }
    std::string tone;
};
} // namespace

TEST_F(RenderedOutput, VolumeScalesTheRenderedLevel)
{
    int full = sound->Sound2D_CreateEx(tone.c_str(), 0, 1.0f, false, true, false, 1.0f, false);
    sound->Sound2D_Play(full);
    Render(50); // settle
    double fullRms = Render(200).Rms(0);
    // Only one sound may be in the mix while a level is measured, so the reference goes before the
    // softer one starts.
    sound->Sound2D_Delete(full);
    // The later checks divide by this level; near silence would make their ratios meaningless.
    ASSERT_GT(fullRms, 0.05);

    int soft = sound->Sound2D_CreateEx(tone.c_str(), 0, 0.4f, false, true, false, 1.0f, false);
    sound->Sound2D_Play(soft);
    Render(50);
    double softRms = Render(200).Rms(0);
    EXPECT_NEAR(softRms / fullRms, 0.4, 0.02);

    // A fade to 0.2 over a second, one tick a step.
    sound->Sound2D_SetVolume(soft, 0.2f, 1.0f);
    // Twenty ticks of 50 ms make up the one-second fade. With the 250 ms before and 200 ms after
    // it, the sound needs 1450 ms of its 2000 ms tone.
    for (int i = 0; i < 20; ++i)
    {
        Advance(50);
        sound->Tick(0.05f);
    }
    EXPECT_FLOAT_EQ(sound->Sound2D_GetVolume(soft), 0.2f);
    EXPECT_NEAR(Render(200).Rms(0) / fullRms, 0.2, 0.02);
}

TEST_F(RenderedOutput, ThreeDSoundIsHeardOnItsSide)
{
    struct Case
    {
        bool flipped;
        float x;
        // Index of the channel expected to be louder, 0 left and 1 right; 1 - louder is then the
        // opposite one. Flipping the speakers swaps it for the same x.
        int louder;
    } const cases[] = {{false, 5, 1}, {false, -5, 0}, {true, 5, 0}, {true, -5, 1}};
    for (Case const& c : cases)
    {
        sound->SetSpeakersFlip(c.flipped);
        sound->SetPlayerOrientation(forward, up);
        int h = sound->Sound3D_CreateEx(tone.c_str(), 0, true, 0, Vector(c.x, 0, 0), 2, 50, 1.0f, true, false, false, 1);
        Render(50);
        audiotest::Signal s = Render(200);
        double loud = s.Rms(c.louder), quiet = s.Rms(1 - c.louder);
        EXPECT_GT(loud, 0.02) << c.flipped << " " << c.x;
        // The far channel may still carry some of the sound, so only a clear lead is asked for,
        // not silence.
        EXPECT_GT(loud, quiet * 1.5) << c.flipped << " " << c.x;
        sound->Sound3D_Delete(h);
    }
}

TEST_F(RenderedOutput, SpeedsChangeTheFrequency)
{
    int h = sound->Sound2D_CreateEx(tone.c_str(), 0, 1.0f, false, true, false, 1.0f, false);
    // A count of 0 loops without end, so the tone cannot run out during the four renders below.
    sound->Sound2D_SetLoopCount(h, 0);
    sound->Sound2D_Play(h);
    Render(50);
    EXPECT_NEAR(Render(500).Frequency(0, 44100), 1000, 20);

    // World speed at once.
    sound->SetSpeed(0.5f, 0);
    Render(50);
    EXPECT_NEAR(Render(500).Frequency(0, 44100), 500, 15);

    // The sound's own speed on top.
    sound->SetSpeed(1.0f, 0);
    sound->Sound2D_SetSoundSpeed(h, 0.5f);
    Render(50);
    EXPECT_NEAR(Render(500).Frequency(0, 44100), 500, 15);

    // A sound that keeps its speed whatever the world does.
    sound->Sound2D_SetSoundSpeed(h, 1.0f);
    sound->Sound2D_SetAlwaysSameSpeed(h, true);
    sound->Sound2D_Stop(h);
    sound->Sound2D_Resume(h);
    sound->SetSpeed(0.5f, 0);
    Render(50);
    EXPECT_NEAR(Render(500).Frequency(0, 44100), 1000, 20);
}

TEST_F(RenderedOutput, LowPassTakesTheHighs)
{
    std::string high = WriteTone("tone8k.wav", 8000, 2.0);
    int h = sound->Sound2D_CreateEx(high.c_str(), 0, 1.0f, false, true, false, 1.0f, false);
    sound->Sound2D_SetLoopCount(h, 0);
    sound->Sound2D_Play(h);
    Render(50);
    double open = Render(200).Rms(0);
    // A single sound keeps 0.1 as given, whereas the global SetLowPass raises the same value to
    // 0.2.
    sound->Sound2D_SetLowPass(h, 0.1f);
    EXPECT_FLOAT_EQ(sound->Sound2D_GetLowPass(h), 0.1f);
    Render(50);
    double filtered = Render(200).Rms(0);
    EXPECT_LT(filtered, open * 0.6);
}

TEST_F(RenderedOutput, MasterVolumeKeepsTheEffectsRelative)
{
    // A master level of 0 is held as 0.0001, so volumes kept relative to it still have a nonzero
    // base.
    sound->SetMasterVolumeLevel(0);
    EXPECT_FLOAT_EQ(sound->GetMasterVolumeLevel(), 0.0001f);
    sound->SetMasterVolumeLevel(1.0f);
    sound->Set3DDigitalEffectsVolume(0.5f);
    EXPECT_FLOAT_EQ(sound->Get3DDigitalEffectsVolume(), 0.5f);
    // The effects volume reads back as a share of the master: 0.5 stays 0.5 while the level in use
    // becomes 0.5 * 0.8 = 0.4.
    sound->SetMasterVolumeLevel(0.8f);
    EXPECT_NEAR(sound->Get3DDigitalEffectsVolume(), 0.5f, 1e-5);
    EXPECT_NEAR(MilesEngineInspector::EffectsVolume(*sound), 0.4f, 1e-5);
}
