// The script libraries SOUND, SOUND3D and SOUND2D over a real sound engine,
// and without one.

#include "Audio/AudioFixture.h"

#include "System/VyxSystem.h"

using audiotest::WriteTone;

namespace
{
// Runs Lua chunks against the script libraries and then reads the engine back to see what they
// did. Run puts this process's file names into a chunk, RunText executes it and fetches the global
// `result`, and the test compares that number or inspects the engine's sounds, streams and
// settings. The libraries reach the engine through GEngine->sound, so SetUp connects it after the
// base fixture has made the engine, and the last test cuts that link. `result` lives on between
// chunks, which is why Run("") can read a value left by an earlier DoString.
class SoundLibraries : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        WriteTone("lib.wav", 1000, 2.0);
        WriteTone("libmusic.ogg", 440, 3.0, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
        // The music path ends in .mp3; the stream reads whatever the bytes are.
        music = "libmusic-" + std::to_string(getpid());
        musicPath = std::string(GH_TEST_BINARY_DIR) + "/Data/Music/" + music + ".mp3";
        std::rename((audiotest::Folder() + "/libmusic.ogg").c_str(), musicPath.c_str());
        // Scripts name a sound without its extension: this ends in /lib while the file is lib.wav.
        lib = audiotest::SubFolder() + "/lib";
        GScript.DoString("Game = { OnSwitchToState = function() end }");
        GEngine = new VyxSystem;
        GEngine->sound = sound;
    }
    void TearDown() override
    {
        // The engine belongs to the base fixture, whose TearDown still follows, so VyxSystem is
        // destroyed without a pointer to it.
        GEngine->sound = nullptr;
        delete GEngine;
        GEngine = nullptr;
        AudioTest::TearDown();
        std::remove(musicPath.c_str());
    }
    // Runs the chunk with the names of this process's files in place of
    // LIB and MUSIC.
    double Run(std::string chunk)
    {
        // The search starts again from the front after each replacement, so a value must not
        // contain its own key or the loop would not end. Case matters: "libmusic" in a value does
        // not match LIB or MUSIC.
        for (auto [key, value] : {std::pair<std::string, std::string>{"LIB", lib}, {"MUSIC", music}})
            for (std::string::size_type at; (at = chunk.find(key)) != std::string::npos;)
                chunk.replace(at, key.size(), value);
        return RunText(chunk.c_str());
    }
    // lib and music are the names a script uses; musicPath is where the music file lies on disk,
    // kept for removing it.
    std::string lib, music, musicPath;
    // Runs the chunk and returns the global `result` as a number.
    double RunText(char const* chunk)
    {
        GScript.DoBuffer(chunk, "test");
        lua_State* L = GScript.GetState();
        lua_getglobal(L, "result");
        // lua_tonumber yields 0 for nil and for booleans, so chunks turn a truth value into a
        // number with "and 1 or 0". The pop after it keeps the Lua stack level across calls.
        double v = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
};
} // namespace

TEST_F(SoundLibraries, AOneShotPlaysAtFortyPercentAndForgetsItself)
{
    int h = int(Run("result = SOUND.Play2D('LIB')"));
    ASSERT_NE(h, -1);
    EXPECT_FLOAT_EQ(sound->Sound2D_GetVolume(h), 0.4f);
    Render(50);
    double soft = Render(200).Rms(0);
    // The soft sound has to go before the loud one starts, or the second measurement would hear
    // both.
    sound->Sound2D_Delete(h);
    int full = int(Run("result = SOUND.Play2D('LIB', 100)"));
    Render(50);
    double loud = Render(200).Rms(0);
    EXPECT_NEAR(soft / loud, 0.4, 0.02);
    // Twelve steps of 200 ms make 2400 ms, more than the tone's two seconds, so the sound has
    // ended before the finished ones are collected.
    for (int i = 0; i < 12; ++i)
        Advance(200);
    sound->StopFinishedSounds();
    EXPECT_FALSE(sound->Sound2D_IsPlaying(full));
    EXPECT_EQ(MilesEngineInspector::Sound(*sound, full, false), nullptr);
}

TEST_F(SoundLibraries, ThreeDOneShotsAndObjects)
{
    int h = int(Run("result = SOUND.Play3D('LIB', 1, 2, 3)"));
    MilesSound* s = MilesEngineInspector::Sound(*sound, h, true);
    ASSERT_NE(s, nullptr);
    // The script gave a position only; 6 and 30 are the distances the library fills in.
    EXPECT_FLOAT_EQ(s->minDistance, 6);
    EXPECT_FLOAT_EQ(s->maxDistance, 30);
    EXPECT_TRUE(s->flags & SoundForget);

    // The volume is given in percent with a two-second fade, so 50 shows up as a target of 0.5 at
    // once. A speed of 0 is raised to 0.001.
    int o = int(Run("local h = SOUND3D.Create('LIB'); SOUND3D.SetPosition(h, 0, 0, 5); "
                    "SOUND3D.SetLoopCount(h, 0); SOUND3D.Play(h); SOUND3D.SetVolume(h, 50, 2); "
                    "SOUND3D.SetSoundSpeed(h, 0); result = h"));
    MilesSound* obj = MilesEngineInspector::Sound(*sound, o, true);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->loopCount, 0);
    EXPECT_FLOAT_EQ(obj->volume.target, 0.5f);
    EXPECT_FLOAT_EQ(obj->speed, 0.001f);
    GScript.DoString("result = SOUND3D.IsPlaying(%d) and 1 or 0", o);
    EXPECT_EQ(Run(""), 1);
    GScript.DoString("SOUND3D.Delete(%d)", o);
    GScript.DoString("result = SOUND3D.IsPlaying(%d) and 1 or 0", o);
    EXPECT_EQ(Run(""), 0);
    EXPECT_EQ(MilesEngineInspector::Sound(*sound, o, true), nullptr);
    // Handles that name nothing are ignored, and each low-pass getter called without a handle
    // answers 1, which makes the sum 2.
    EXPECT_EQ(Run("SOUND3D.Play(-1); SOUND3D.Stop(99); result = SOUND3D.GetLowPass() + SOUND2D.GetLowPass()"), 2);
}

TEST_F(SoundLibraries, MusicStreamsInFourSlots)
{
    Run("SOUND.StreamLoad(1, 'MUSIC'); SOUND.StreamPlay(1)");
    // The script counts slots 0 to 3; this array maps such a slot to the engine's stream handle,
    // with -1 for an empty one.
    int slot = GSoundScriptStreamSlots[1];
    ASSERT_NE(slot, -1);
    EXPECT_TRUE(sound->StreamingSound_IsPlaying(slot));
    EXPECT_LT(Render(200).Rms(0), 0.001); // silent until raised
    EXPECT_EQ(Run("SOUND.StreamSetVolume(1, 50); result = SOUND.StreamGetVolume(1)"), 50);
    EXPECT_GT(Render(200).Rms(0), 0.05);
    EXPECT_EQ(Run("SOUND.StreamPause(1); result = SOUND.IsStreamPlaying(1) and 1 or 0"), 0);
    // Replaced: the old stream is closed.
    Run("SOUND.StreamLoad(1, 'MUSIC')");
    int s2, s3, open, v2, v3, sp, cpu;
    sound->GetSoundCounts(s2, s3, open, v2, v3, sp, cpu);
    // One open stream after two loads into slot 1 shows that the first was closed and did not
    // leak.
    EXPECT_EQ(open, 1);
    Run("SOUND.StreamDelete(1)");
    EXPECT_EQ(GSoundScriptStreamSlots[1], -1);
    // Slots outside 0..3 and empty slots are ignored.
    EXPECT_EQ(Run("SOUND.StreamLoad(4, 'MUSIC'); SOUND.StreamPlay(-1); result = SOUND.StreamGetLowPass(2)"), 1);
    for (int s : GSoundScriptStreamSlots)
        EXPECT_EQ(s, -1);
}

TEST_F(SoundLibraries, PathsThatDoNotFitAreRefused)
{
    std::string longName(300, 'a');
    GScript.DoString("result = SOUND.Play2D('%s')", longName.c_str());
    EXPECT_EQ(Run(""), -1);
    GScript.DoString("result = SOUND2D.Create('%s')", longName.c_str());
    EXPECT_EQ(Run(""), -1);
    GScript.DoString("result = SOUND3D.Create('%s')", longName.c_str());
    EXPECT_EQ(Run(""), -1);
    GScript.DoString("SOUND.StreamLoad(0, '%s')", longName.c_str());
    EXPECT_EQ(GSoundScriptStreamSlots[0], -1);
    // No record at all means the 300-character names were turned away before they reached the file
    // cache.
    EXPECT_EQ(MilesEngineInspector::FileRecords(*sound), 0u);
}

TEST_F(SoundLibraries, SettingsThroughTheLibrary)
{
    EXPECT_EQ(Run("result = SOUND.GetNumOfProviders()"), 6);
    // Room type 30 is not accepted and ends as room 0, while the intensity given with it still
    // takes effect.
    Run("SOUND.SetRoomType(30, 0.5, 0)");
    EXPECT_EQ(sound->GetCurrentRoomType(), 0);
    EXPECT_FLOAT_EQ(sound->GetCurrent3DIntensity(), 0.5f);
    Run("SOUND.ApplySoundSettings(50, nil, 100, 'headphones', nil, false, 'Four Speakers')");
    EXPECT_NEAR(sound->GetMasterVolumeLevel(), 0.5f, 1e-6);
    EXPECT_EQ(sound->GetCurrentSoundProvider(), 3);
    // The unknown name "Nonesuch" leaves provider 3 in place, even with "Two Speakers" as the
    // fourth argument.
    Run("SOUND.ApplySoundSettings(100, nil, 100, 'Two Speakers', nil, false, 'Nonesuch')");
    EXPECT_EQ(sound->GetCurrentSoundProvider(), 3);
    Run("SOUND.SetSoundProperties('default', 4, 20)");
    EXPECT_EQ(Run("result = SOUND.Get3DSoundFalloff()"), 0.5);
}

TEST_F(SoundLibraries, EveryFunctionIsHarmlessWithoutASoundEngine)
{
    // The loop below calls each function of the three tables without arguments and counts those
    // that return without a Lua error. The sum is 73, so a function added to or removed from a
    // library changes the expected number.
    GEngine->sound = nullptr;
    // Every function with its defaults runs without error.
    EXPECT_EQ(Run(R"(
        local n = 0
        for _, lib in ipairs({SOUND, SOUND2D, SOUND3D}) do
            for name, f in pairs(lib) do
                if pcall(f) then n = n + 1 end
            end
        end
        result = n)"), 35 + 16 + 22);
    EXPECT_EQ(Run("result = SOUND.Play2D('LIB')"), -1);
    EXPECT_EQ(Run("result = SOUND2D.Create('LIB')"), -1);
    EXPECT_EQ(Run("result = SOUND.GetNumOfProviders()"), 0);
    EXPECT_EQ(Run("local a, b = SOUND.StreamGetMS(); result = a + b"), 0);
    EXPECT_EQ(Run("result = SOUND.GetCurrent3DSoundProviderName() == 'No Audio' and "
                  "SOUND.SetNextSuccesful3DSoundProvider() == 'None' and not SOUND.Set3DSoundProvider('Headphones') "
                  "and 1 or 0"), 1);
}
