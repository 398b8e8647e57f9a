// Rooms, obstruction, low-pass, world speed and the speed spread: the values
// the settings keep and what they do to the sounds.

#include "Audio/AudioFixture.h"

using audiotest::WriteTone;

namespace
{
// Every test gets a fresh fixture whose SetUp writes the two-second tone after the base set-up. A
// test changes a setting through the shared sound engine, moves the audiotest::Now() clock where
// time matters, then compares the public getters with the state MilesEngineInspector reads from
// single sounds.
class Settings : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        tone = WriteTone("settings.wav", 440, 2.0);
    }
    std::string tone;
};

// Trace has no argument to carry a wanted answer, so it reads this flag; set it before creating
// the sound whose line is traced.
bool gWall = false;
bool Trace(Vector const&, Vector const&) { return gWall; }
} // namespace

TEST_F(Settings, RoomTypesOutsideOneToTwentyFiveAreNone)
{
    for (int room : {26, -3, 0})
    {
        // Going through room 5 first shows that a bad number replaces the current room with 0 and
        // is not merely ignored, which would leave 5.
        sound->SetRoom(5, true);
        sound->SetRoom(room, true);
        EXPECT_EQ(sound->GetCurrentRoomType(), 0) << room;
    }
    sound->SetRoom(25, true);
    EXPECT_EQ(sound->GetCurrentRoomType(), 25);
    EXPECT_EQ(sound->GetDigitalDriver()->RoomType(), 25);
}

TEST_F(Settings, RoomIntensitiesFadeTheReverbOfEverySound)
{
    int h = sound->Sound2D_Create(tone.c_str(), 0);
    MilesSound* s = MilesEngineInspector::Sound(*sound, h, false);
    s->intensity = 1.0f;
    sound->SetRoomIntensity2D(-1, 0);
    EXPECT_FLOAT_EQ(sound->GetCurrent2DIntensity(), 1.0f);
    // The target changes at once but the value follows over one second: from 1.0 to 0.5 it is 0.75
    // after 500 ms. Tick gets 0 here, so the progress comes from the clock and not from its
    // argument.
    sound->SetRoomIntensity2D(0.5f, 1);
    EXPECT_FLOAT_EQ(s->reverb.target, 0.5f);
    audiotest::Now() += 500;
    sound->Tick(0);
    EXPECT_NEAR(s->reverb.value, 0.75f, 0.01f);
    audiotest::Now() += 500;
    sound->Tick(0);
    EXPECT_FLOAT_EQ(s->reverb.value, 0.5f);
}

TEST_F(Settings, ObstructionPropertiesAndDistances)
{
    // Both distances are given as 0 and come back as 0.01 and 0.02, which keeps far above near, so
    // the span between them is never zero.
    sound->SetObstructionProperties(1, 1, 2, -1, 3, 0, 0);
    EXPECT_FLOAT_EQ(MilesEngineInspector::NearDistance(*sound), 0.01f);
    EXPECT_FLOAT_EQ(MilesEngineInspector::FarDistance(*sound), 0.02f);

    // Between 10 and 30 the obstruction is interpolated: 20 is half-way, so 0.4 + 0.5 * 0.4 = 0.6.
    // Nearer than 10 it holds at 0.4, beyond 30 at 0.8.
    sound->SetObstructionProperties(0, 0, 0, 0.4f, 0.8f, 10, 30);
    EXPECT_FLOAT_EQ(sound->ObstructionAtDistance(5), 0.4f);
    EXPECT_FLOAT_EQ(sound->ObstructionAtDistance(20), 0.6f);
    EXPECT_FLOAT_EQ(sound->ObstructionAtDistance(40), 0.8f);

    // Behind a wall 20 units away the voice starts at 0.6; in plain view at 0.
    sound->LineTrace = Trace;
    for (bool wall : {true, false})
    {
        gWall = wall;
        int h = sound->Sound3D_CreateEx(tone.c_str(), 0, true, 0, Vector(0, 0, 20), 1, 100, 1, true, false, true, 1);
        EXPECT_FLOAT_EQ(MilesEngineInspector::Sound(*sound, h, true)->obstruction.value, wall ? 0.6f : 0.0f);
        sound->Sound3D_Delete(h);
    }
}

TEST_F(Settings, GlobalLowPassCapsSoundsAboveIt)
{
    sound->SetLowPass(0.1f);
    EXPECT_FLOAT_EQ(MilesEngineInspector::LowPassCap(*sound), 0.2f);
    // The cap is opened again so that both sounds start unfiltered and the later 0.5 is what
    // changes them.
    sound->SetLowPass(1.0f);

    int capped = sound->Sound2D_Create(tone.c_str(), 0);
    int exempt = sound->Sound2D_CreateEx(tone.c_str(), 0, 1, true, true, false, 1, false);
    sound->Sound2D_Play(capped);
    sound->Sound2D_Play(exempt);
    // The cap reaches sounds that are already playing, with no Tick in between.
    sound->SetLowPass(0.5f);
    EXPECT_FLOAT_EQ(MilesEngineInspector::Sound(*sound, capped, false)->appliedLowPass, 0.5f);
    EXPECT_FLOAT_EQ(MilesEngineInspector::Sound(*sound, exempt, false)->appliedLowPass, 1.0f);

    // Unlike the cap, this changes the value each sound reports as its own, and the exempt sound
    // is passed over here as well.
    sound->SetAllSoundsToLowPass(0.3f);
    EXPECT_FLOAT_EQ(sound->Sound2D_GetLowPass(capped), 0.3f);
    EXPECT_FLOAT_EQ(sound->Sound2D_GetLowPass(exempt), 1.0f);
}

TEST_F(Settings, WorldSpeedRescalesTimelinesButNotAlwaysSameSpeed)
{
    int normal = sound->Sound2D_Create(tone.c_str(), 0);
    // The fourth argument, true, is what makes this sound ignore the world speed.
    int fixed = sound->Sound2D_CreateEx(tone.c_str(), 0, 1, true, true, false, 1, false);
    sound->Sound2D_Play(normal);
    sound->Sound2D_Play(fixed);
    MilesSound* n = MilesEngineInspector::Sound(*sound, normal, false);
    MilesSound* f = MilesEngineInspector::Sound(*sound, fixed, false);
    ASSERT_EQ(n->expectedDuration, 2000);
    // Half speed doubles the timeline, 2000 / 0.5 = 4000 ms, and halves the playback rate, 44100 *
    // 0.5 = 22050.
    sound->SetSpeed(0.5f, 0);
    EXPECT_EQ(n->expectedDuration, 4000);
    EXPECT_EQ(f->expectedDuration, 2000);
    EXPECT_EQ(n->Sample()->PlaybackRate(), 22050);
    EXPECT_EQ(f->Sample()->PlaybackRate(), 44100);

    // A fade over a second, a step a tick.
    sound->SetSpeed(1.0f, 1.0f);
    audiotest::Now() += 500;
    sound->Tick(0);
    EXPECT_NEAR(sound->GetCurrentSpeed(), 0.75f, 0.01f);
    // 1100 ms into a 1000 ms fade the speed must rest on its target; carried on in a line it would
    // be 1.05.
    audiotest::Now() += 600;
    sound->Tick(0);
    EXPECT_FLOAT_EQ(sound->GetCurrentSpeed(), 1.0f);

    // A world speed of 0 stops nothing for ever.
    sound->SetSpeed(0.0f, 0);
    EXPECT_FLOAT_EQ(sound->GetCurrentSpeed(), 0.001f);
    EXPECT_GT(n->expectedDuration, 0);
}

TEST_F(Settings, SpeedSpreadIsBounded)
{
    // The spread stays below 1, so even the slowest factor, 1 - 0.99 = 0.01, is above zero.
    sound->SetSoundSpeedRandomizer(-2);
    EXPECT_FLOAT_EQ(sound->GetSoundSpeedRandomizer(), 0.99f);
    sound->SetSoundSpeedRandomizer(0.2f);
    // Each sound draws its own speed, so twenty are sampled against 1 - 0.2 and 1 + 0.2.
    for (int i = 0; i < 20; ++i)
    {
        int h = sound->Sound2D_Create(tone.c_str(), 0);
        float speed = MilesEngineInspector::Sound(*sound, h, false)->speed;
        EXPECT_GE(speed, 0.8f);
        EXPECT_LE(speed, 1.2f);
    }
}
