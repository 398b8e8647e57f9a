// The pause stack: ids, independent nested pauses, forgotten sounds while
// paused, streams, the pause around a save, the clean slate.

#include "Audio/AudioFixture.h"

using audiotest::WriteTone;

namespace
{
// Starts sounds and streams, pauses them through the engine and checks which ones play again after
// each resume. A pause takes hold of what is playing at that moment and returns an id, and
// ResumeSounds with that id releases just that group, in whatever order the pauses were made. The
// save-game pair works the same way but keeps its id inside the engine.
class Pausing : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        tone = WriteTone("pause.wav", 440, 1.0);
    }
    // Loop count 0 repeats without end, so when such a sound is found not playing, a pause or stop
    // did it and not the end of the one-second tone.
    int Looping()
    {
        int h = sound->Sound2D_Create(tone.c_str(), 0);
        sound->Sound2D_SetLoopCount(h, 0);
        sound->Sound2D_Play(h);
        return h;
    }
    std::string tone;
};
} // namespace

TEST_F(Pausing, NestedPausesBringBackOnlyTheirOwnSounds)
{
    int first = Looping();
    EXPECT_EQ(sound->PauseCurrentlyPlayingSounds(), 0);
    EXPECT_FALSE(sound->Sound2D_IsPlaying(first));
    // Started while the first is held, so the next pause takes hold of this sound alone.
    int second = Looping();
    EXPECT_EQ(sound->PauseCurrentlyPlayingSounds(), 1);
    sound->ResumeSounds(0);
    EXPECT_TRUE(sound->Sound2D_IsPlaying(first));
    EXPECT_FALSE(sound->Sound2D_IsPlaying(second));
    // The ids were freed in the order 0, 1, and the next pause gets 1, the one freed last.
    sound->ResumeSounds(1);
    EXPECT_TRUE(sound->Sound2D_IsPlaying(second));
    // The freed id comes back first.
    EXPECT_EQ(sound->PauseCurrentlyPlayingSounds(), 1);
    // Ids that name no pause, 7 and -1, must be ignored while pause 1 is still held.
    sound->ResumeSounds(7);
    sound->ResumeSounds(-1);
}

TEST_F(Pausing, AForgottenSoundSurvivesItsPause)
{
    int h = sound->Sound2D_CreateEx(tone.c_str(), 0, 1, false, true, true, 1, false);
    int id = sound->PauseCurrentlyPlayingSounds();
    // Three steps of 500 ms outlast the one-second tone, so a sound that were not held would have
    // finished and been collected here. The same loop after the resume does remove it.
    for (int i = 0; i < 3; ++i)
    {
        Advance(500);
        sound->StopFinishedSounds();
    }
    ASSERT_NE(MilesEngineInspector::Sound(*sound, h, false), nullptr);
    sound->ResumeSounds(id);
    for (int i = 0; i < 3; ++i)
    {
        Advance(500);
        sound->StopFinishedSounds();
    }
    EXPECT_EQ(MilesEngineInspector::Sound(*sound, h, false), nullptr);
}

TEST_F(Pausing, AStreamPausedByItsOwnerStaysPaused)
{
    std::string music = WriteTone("pausemusic.ogg", 440, 2.0, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    int mine = sound->StreamingSound_Create(music.c_str());
    int held = sound->StreamingSound_Create(music.c_str());
    sound->StreamingSound_Play(mine);
    sound->StreamingSound_Play(held);
    // Stopped before the pause, so the pause must not count it among the streams to bring back.
    sound->StreamingSound_Stop(held);
    int id = sound->PauseCurrentlyPlayingSounds();
    EXPECT_FALSE(sound->StreamingSound_IsPlaying(mine));
    sound->ResumeSounds(id);
    EXPECT_TRUE(sound->StreamingSound_IsPlaying(mine));
    EXPECT_FALSE(sound->StreamingSound_IsPlaying(held));
}

TEST_F(Pausing, SaveGamePauseAndResume)
{
    sound->SaveGame_ResumeSounds(); // nothing paused: nothing happens
    int h = Looping();
    sound->SaveGame_PauseSounds();
    EXPECT_FALSE(sound->Sound2D_IsPlaying(h));
    sound->SaveGame_ResumeSounds();
    EXPECT_TRUE(sound->Sound2D_IsPlaying(h));
}

TEST_F(Pausing, LoadResetLeavesACleanSlate)
{
    int core = -1, menu = -1;
    // The engine receives the address of each owner's pause id, and LoadReset writes -1 through
    // it, so both variables must outlive that call.
    sound->corePauseId = [&] { return &core; };
    sound->menuPauseId = [&] { return &menu; };
    Looping();
    core = sound->PauseCurrentlyPlayingSounds();
    menu = sound->PauseCurrentlyPlayingSounds();
    std::string music = WriteTone("resetmusic.ogg", 440, 2.0, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    sound->StreamingSound_Create(music.c_str());
    sound->LoadReset();
    int s2, s3, st, v2, v3, sp, cpu;
    sound->GetSoundCounts(s2, s3, st, v2, v3, sp, cpu);
    EXPECT_EQ(s2 + s3 + st + v2 + v3, 0);
    EXPECT_EQ(MilesEngineInspector::FileRecords(*sound), 0u);
    EXPECT_EQ(core, -1);
    EXPECT_EQ(menu, -1);
    // Handle numbering starts again from 0 for sounds and for streams.
    EXPECT_EQ(sound->Sound2D_Create(tone.c_str(), 0), 0);
    EXPECT_EQ(sound->StreamingSound_Create(music.c_str()), 0);
}

TEST_F(Pausing, StopAllSoundsStopsAndPauses)
{
    int h = Looping();
    std::string music = WriteTone("stopmusic.ogg", 440, 2.0, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    int s = sound->StreamingSound_Create(music.c_str());
    sound->StreamingSound_Play(s);
    sound->StopAllSounds();
    EXPECT_FALSE(sound->Sound2D_IsPlaying(h));
    EXPECT_FALSE(sound->StreamingSound_IsPlaying(s));
    // Reset must not bring back what StopAllSounds has silenced.
    sound->Reset();
    EXPECT_FALSE(sound->Sound2D_IsPlaying(h));
}
