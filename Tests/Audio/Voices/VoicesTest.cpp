// Voices and virtual sounds: stealing by priority and age, per-file voice
// limits and start intervals, virtual sounds that keep their timelines and
// start where they stand, finished and forgotten sounds.

#include "Audio/AudioFixture.h"

using audiotest::WriteTone;

namespace
{
class Voices : public AudioTest
{
protected:
    int VoiceLimit() const override { return 8; }
    void SetUp() override
    {
        AudioTest::SetUp();
        second = WriteTone("second.wav", 440, 1.0);
        other = WriteTone("other.wav", 660, 1.0);
    }
    int Looping2D(char const* path, unsigned char priority)
    {
        int h = sound->Sound2D_Create(path, priority);
        sound->Sound2D_SetLoopCount(h, 0);
        sound->Sound2D_Play(h);
        return h;
    }
    int Voice(int h, bool is3D = false) const { return MilesEngineInspector::VoiceOf(*sound, h, is3D); }
    std::string second, other;
};
} // namespace

TEST_F(Voices, TheNinthSoundStaysVirtualAndLaterStartsWhereItsTimelineStands)
{
    std::vector<int> playing;
    for (int i = 0; i < 8; ++i)
        playing.push_back(Looping2D(other.c_str(), 50));
    EXPECT_EQ(Voices2D(), 8);
    // Started in the same millisecond as the others, it takes no voice.
    int late = sound->Sound2D_Create(second.c_str(), 50);
    sound->Sound2D_SetLoopCount(late, 3);
    sound->Sound2D_Play(late);
    EXPECT_EQ(Voice(late), -1);
    EXPECT_TRUE(sound->Sound2D_IsPlaying(late));

    // 2.5 loops later a voice comes free: the sound starts half-way with one
    // loop left.
    audiotest::Now() += 2500;
    sound->Sound2D_Delete(playing[3]);
    ASSERT_NE(Voice(late), -1);
    int total = 0, current = 0;
    sound->Sound2DGetMs(late, &total, &current);
    EXPECT_EQ(total, 1000);
    EXPECT_NEAR(current, 500, 2);
    EXPECT_EQ(MilesEngineInspector::Sound(*sound, late, false)->loopCount, 1);
}

TEST_F(Voices, StealingFollowsPriorityAndAge)
{
    struct Case
    {
        int heldPriority;
        int newPriority;
        bool takesAVoice;
    } const cases[] = {
        {50, 100, true},  // the oldest priority-50 sound gives way
        {50, 0, true},    // the newcomer's own priority is not weighed
        {250, 0, true},   // 250 still gives way
        {251, 255, false}, // above 250 never
    };
    for (Case const& c : cases)
    {
        std::vector<int> held;
        for (int i = 0; i < 8; ++i)
        {
            held.push_back(Looping2D(other.c_str(), (unsigned char)c.heldPriority));
            audiotest::Now() += 10;
        }
        int h = Looping2D(second.c_str(), (unsigned char)c.newPriority);
        EXPECT_EQ(Voice(h) != -1, c.takesAVoice) << c.heldPriority << " " << c.newPriority;
        if (c.takesAVoice)
        {
            EXPECT_EQ(Voice(held[0]), -1) << "the oldest gave way";
            for (int i = 1; i < 8; ++i)
                EXPECT_NE(Voice(held[std::size_t(i)]), -1);
        }
        sound->LoadReset();
    }
}

TEST_F(Voices, AnEarlierStartDoesNotTakeAVoice)
{
    for (int i = 0; i < 8; ++i)
        Looping2D(other.c_str(), 50);
    // Resumed from a kept position, its start lies before the others'.
    int h = sound->Sound2D_Create(second.c_str(), 50);
    sound->Sound2D_SetLoopCount(h, 0);
    MilesEngineInspector::Sound(*sound, h, false)->keptPosition = 44100; // half a second of 16-bit mono
    sound->Sound2D_Resume(h);
    EXPECT_EQ(Voice(h), -1);
}

TEST_F(Voices, AFileAtItsVoiceLimitTakesOnlyItsOwnVoices)
{
    sound->SetSoundProperties(String(second.c_str()), 2, 0);
    int a1 = Looping2D(second.c_str(), 0);
    audiotest::Now() += 10;
    int a2 = Looping2D(second.c_str(), 0);
    audiotest::Now() += 10;
    int b1 = Looping2D(other.c_str(), 0);
    audiotest::Now() += 10;
    int a3 = Looping2D(second.c_str(), 0);
    EXPECT_EQ(Voice(a1), -1);
    EXPECT_NE(Voice(a2), -1);
    EXPECT_NE(Voice(a3), -1);
    EXPECT_NE(Voice(b1), -1);
    EXPECT_EQ(Voices2D(), 3);
}

TEST_F(Voices, TheMinimumStartIntervalKeepsTheSecondVirtual)
{
    sound->SetSoundProperties(String(second.c_str()), 100, 500);
    int first = Looping2D(second.c_str(), 0);
    audiotest::Now() += 100;
    int again = Looping2D(second.c_str(), 0);
    EXPECT_NE(Voice(first), -1);
    EXPECT_EQ(Voice(again), -1);
    EXPECT_TRUE(sound->Sound2D_IsPlaying(again));
}

TEST_F(Voices, ThreeDSoundsOutOfRangeGiveWayAndComeBackInRange)
{
    Vector here(0, 0, 0), far(0, 0, 200);
    sound->SetPlayerPosition(here);
    int h = sound->Sound3D_CreateEx(second.c_str(), 0, true, 0, far, 1, 100, 1, true, false, false, 1);
    EXPECT_EQ(Voice(h, true), -1);
    EXPECT_TRUE(sound->Sound3D_IsPlaying(h));
    audiotest::Now() += 1250;
    Vector near(0, 0, 150);
    sound->SetPlayerPosition(near);
    sound->Tick(0.016f);
    ASSERT_NE(Voice(h, true), -1);
    int total = 0, current = 0;
    sound->Sound3DGetMs(h, &total, &current);
    EXPECT_NEAR(current, 250, 2);

    // Walking away again takes the voice on the next tick.
    sound->SetPlayerPosition(here);
    sound->Tick(0.016f);
    EXPECT_EQ(Voice(h, true), -1);
    EXPECT_EQ(Voices3D(), 0);
}

TEST_F(Voices, FinishedSoundsAndForgottenOnes)
{
    std::string shortTone = WriteTone("short.wav", 440, 0.2);
    // Heard: deleted by the first check after its voice finished.
    int heard = sound->Sound2D_CreateEx(shortTone.c_str(), 0, 1, false, true, true, 1, false);
    ASSERT_NE(Voice(heard), -1);
    Advance(100);
    sound->StopFinishedSounds();
    EXPECT_TRUE(sound->Sound2D_IsPlaying(heard));
    Advance(200);
    sound->StopFinishedSounds();
    EXPECT_EQ(MilesEngineInspector::Sound(*sound, heard, false), nullptr);
    EXPECT_EQ(Voices2D(), 0);

    // Virtual: deleted once its expected duration has run out.
    for (int i = 0; i < 8; ++i)
        Looping2D(other.c_str(), 251);
    int quiet = sound->Sound2D_CreateEx(shortTone.c_str(), 0, 1, false, true, true, 1, false);
    EXPECT_EQ(Voice(quiet), -1);
    audiotest::Now() += 150;
    sound->StopFinishedSounds();
    EXPECT_TRUE(sound->Sound2D_IsPlaying(quiet));
    audiotest::Now() += 100;
    sound->StopFinishedSounds();
    EXPECT_EQ(MilesEngineInspector::Sound(*sound, quiet, false), nullptr);
}

TEST_F(Voices, StopKeepsThePlaceForResume)
{
    int h = sound->Sound2D_Create(second.c_str(), 0);
    sound->Sound2D_Play(h);
    Advance(300);
    sound->Sound2D_Stop(h);
    EXPECT_FALSE(sound->Sound2D_IsPlaying(h));
    EXPECT_EQ(Voices2D(), 0);
    Advance(1000);
    sound->Sound2D_Resume(h);
    int total = 0, current = 0;
    sound->Sound2DGetMs(h, &total, &current);
    EXPECT_NEAR(current, 300, 25);
    // The end moved by the time spent stopped: 700 ms are left.
    audiotest::Now() += 650;
    EXPECT_TRUE(MilesEngineInspector::Sound(*sound, h, false)->expectedDuration > 0);
    std::uint32_t start = MilesEngineInspector::Sound(*sound, h, false)->startTime;
    EXPECT_NEAR(double(audiotest::Now() - start), 950.0, 25.0);
}

TEST_F(Voices, LoopCountsAreTruncatedAndSpeedRescalesTheTimeline)
{
    int h = sound->Sound3D_CreateEx(second.c_str(), 0, true, 2.9f, Vector(0, 0, 1), 1, 100, 1, true, false, false, 1);
    MilesSound* s = MilesEngineInspector::Sound(*sound, h, true);
    EXPECT_EQ(s->loopCount, 2);
    EXPECT_EQ(s->expectedDuration, 2000);
    audiotest::Now() += 500;
    sound->Sound3D_SetSoundSpeed(h, 2.0f);
    EXPECT_EQ(s->expectedDuration, 1000);
    // Half a second at speed 1 is a quarter at speed 2.
    EXPECT_EQ(audiotest::Now() - s->startTime, 250u);
    // 0 plays at a thousandth.
    sound->Sound3D_SetSoundSpeed(h, 0);
    EXPECT_FLOAT_EQ(s->speed, 0.001f);
}

// Resumed while it still plays on a voice (a demo's sound block can do it),
// a sound keeps one voice: the one it gave up no longer names it as owner,
// so nothing reaches the sound once it is deleted.
TEST_F(Voices, AResumeWhileHoldingAVoiceKeepsOneVoice)
{
    int h = Looping2D(other.c_str(), 50);
    ASSERT_NE(Voice(h), -1);
    audiotest::Now() += 10;
    sound->Sound2D_Resume(h);
    EXPECT_NE(Voice(h), -1);
    EXPECT_EQ(MilesEngineInspector::OwnedVoices(*sound, false), 1);
    sound->Sound2D_Delete(h);
    EXPECT_EQ(MilesEngineInspector::OwnedVoices(*sound, false), 0);
    // A change of world speed walks every voice's owner.
    sound->SetSpeed(0.5f, 0.0f);
    audiotest::Now() += 10;
    sound->Tick(0.016f);
}
