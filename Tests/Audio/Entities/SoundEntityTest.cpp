// The placed sound entity on the loopback output: its flags, the fade-in,
// playing once and leaving, the distance cut, Stop of either voice, an
// empty name list, SND.Setup3D's defaults and the save record.
#include "../AudioFixture.h"

#include "Core/Files/GFileManager.h"
#include "Script/Script.h"
#include "Entities/Sound.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

namespace
{
// Plays Sound entities through a real MilesEngine on the loopback output, with a GEngine holding
// just the sound, graphics and world they are tested with. Entities reach the engine through
// GEngine->sound, while the tests check the same engine through the fixture's own pointer. Some
// tests keep the entity on the stack and tick it by hand; others give it to the world, which then
// deletes it. A soundHandle of -1 means that no voice was started.
class SoundEntity : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function only, so without this check
        // the set-up would go on with an engine that did not start.
        if (HasFatalFailure())
            return;
        GFileManager::SetQuiet(true);
        GEngine = new VyxSystem;
        GEngine->sound = sound;
        GEngine->graphics = new GraphicsDevice;
        GEngine->world = new World;
        view = GEngine->graphics->CreateView();
        GEngine->graphics->SetViewAsActive(view);
        // Distances are easy to read from here: an entity at (0, 0, 25) is 25 units from the
        // camera.
        view->camera.SetPosition(Vector(0, 0, 0));
        audiotest::WriteTone("drip.wav", 440, 0.2);
        audiotest::WriteTone("drop.wav", 660, 0.2);
    }
    void TearDown() override
    {
        // GEngine is not created when SetUp stopped early.
        if (GEngine)
        {
            delete GEngine->world;
            delete GEngine->graphics;
            // The MilesEngine belongs to AudioTest, whose TearDown deletes it, so GEngine lets go
            // of it first.
            GEngine->sound = nullptr;
            delete GEngine;
            GEngine = nullptr;
        }
        GFileManager::SetQuiet(false);
        AudioTest::TearDown();
    }
    // The path is relative to the sounds folder and has no extension; the file itself is written
    // as <name>.wav.
    std::string Name(const char* n) { return audiotest::SubFolder() + "/" + n; }
    double Global(const char* name)
    {
        lua_State* L = GScript.GetState();
        lua_getglobal(L, name);
        // A global that is nil or not a number reads as 0.
        const double n = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return n;
    }
    View* view = nullptr;
};

TEST_F(SoundEntity, FlagsFollowTheEnginesDefaultObstruction)
{
    Sound plain;
    EXPECT_EQ(0x19, plain.flags);
    // Flags, the entity's general flags, and flags, the sound's own, are two members that differ
    // only in case.
    EXPECT_TRUE(plain.Flags & EntityFlagNoDraw);
    sound->SetDefaultObstruction(true);
    Sound obstructed;
    // 0x1B is 0x19 with bit 0x02 added. The default counts at construction, so it has to be set
    // before the entity is built.
    EXPECT_EQ(0x1B, obstructed.flags);
    sound->SetDefaultObstruction(false);
}

// The voice rises from 0 to the full volume over the fade-in, in step with
// the part of the fade gone by, whatever the volume.
TEST_F(SoundEntity, AFadeInRisesLinearlyToTheVolume)
{
    for (float vol : {100.0f, 50.0f})
    {
        Sound s;
        s.Setup3D(Name("drip").c_str(), 5, 10, 0, 0, true);
        s.volume = vol;
        // The fade lasts 2 s and follows the time given to Tick; the test clock does not move
        // here. At volume 50 the full level is 0.5, so 1 s in the voice should be at 0.25.
        s.Play(2.0f);
        ASSERT_NE(-1, s.soundHandle);
        const float full = vol * 0.01f;
        s.Tick(1.0f);
        EXPECT_NEAR(0.5f * full, sound->Sound3D_GetVolume(s.soundHandle), 1e-4f) << vol;
        EXPECT_GE(s.FadeVolume(), 0.0f);
        // 2.5 s have now gone by, past the end of the fade, so the volume must stop at the full
        // level and not overshoot.
        s.Tick(1.5f);
        EXPECT_NEAR(full, sound->Sound3D_GetVolume(s.soundHandle), 1e-4f) << vol;
    }
}

TEST_F(SoundEntity, PlayedOnceItLeavesTheWorldAndBeyondTwiceItsReachAtOnce)
{
    World* world = GEngine->world;
    auto* s = new Sound;
    // The repeat interval of -1 and the final false (do not keep) make this a sound that plays
    // once and then removes its entity.
    s->Setup3D(Name("drip").c_str(), 5, 10, -1, 0, false);
    world->AddEntity(s);
    s->Play(-1.0f);
    ASSERT_NE(-1, s->soundHandle);
    // The id is copied because the world frees the entity during the loop; s must not be used
    // after that.
    const int id = s->Id;
    // The tone lasts 0.2 s, about 10 steps of 20 ms; the limit of 100 only stops a voice that
    // never ends. Advance renders the output as well as moving the clock, so the voice can run
    // out.
    for (int i = 0; i < 100 && world->GetEntityByIndex(id); ++i)
    {
        Advance(20);
        s->Tick(0.02f);
        world->DeleteDelayedEntities();
    }
    EXPECT_EQ(nullptr, world->GetEntityByIndex(id)) << "the voice ended and the entity went";

    auto* far = new Sound;
    far->Setup3D(Name("drip").c_str(), 5, 10, -1, 0, false);
    world->AddEntity(far);
    far->SetPosition(Vector(0, 0, 25));
    const int farId = far->Id;
    far->Play(-1.0f);
    // Its reach is 10, so the cut is at 20 and 25 lies beyond it. Reading the entity is still
    // valid, since it is freed only by DeleteDelayedEntities below.
    EXPECT_EQ(-1, far->soundHandle) << "beyond 20 units nothing starts";
    world->DeleteDelayedEntities();
    EXPECT_EQ(nullptr, world->GetEntityByIndex(farId));
}

TEST_F(SoundEntity, StopSilencesEitherVoiceAndAnEmptyListPlaysNothing)
{
    for (bool is3D : {true, false})
    {
        SCOPED_TRACE(is3D ? "3D" : "2D");
        Sound s;
        if (is3D)
            s.Setup3D(Name("drip").c_str(), 5, 10, 0, 0, true);
        else
            s.Setup2D(Name("drip").c_str(), 100, 0);
        s.Play(-1.0f);
        ASSERT_NE(-1, s.soundHandle);
        s.Stop();
        EXPECT_FALSE(is3D ? sound->Sound3D_IsPlaying(s.soundHandle) : sound->Sound2D_IsPlaying(s.soundHandle));
        EXPECT_TRUE(s.flags & Sound::FlagStopped);
        // With a repeat interval of 0 a tick could start the sound again; FlagStopped has to
        // prevent that.
        s.Tick(0.1f);
        EXPECT_FALSE(is3D ? sound->Sound3D_IsPlaying(s.soundHandle) : sound->Sound2D_IsPlaying(s.soundHandle))
            << "a stopped sound is not started again";
    }
    Sound none;
    none.Setup3D("", 5, 10, 0, 0, true);
    none.Play(-1.0f);
    EXPECT_EQ(-1, none.soundHandle);
    // Semicolons separate the names, so this list has separators but no name and must act like the
    // empty one.
    none.Setup3D(";;", 5, 10, 0, 0, true);
    none.Play(-1.0f);
    EXPECT_EQ(-1, none.soundHandle);
}

TEST_F(SoundEntity, Setup3DThroughTheScriptTakesItsDefaults)
{
    // Only the entity and the names are passed, so the distances, the repeat values and the delete
    // flag checked below are the script function's defaults. ENTITY.Create returns the id that
    // GetEntityByIndex takes.
    GScript.DoString("s = ENTITY.Create(11, '', 'drip') WORLD.AddEntity(s) "
                     "SND.Setup3D(s, 'a;b') p = SND.GetSound3DPtr(0) q = SND.IsPlaying(s) r = SND.IsPlaying(0)");
    Entity* e = GEngine->world->GetEntityByIndex(int(Global("s")));
    ASSERT_NE(nullptr, e);
    Sound* s = e->AsSound();
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("a;b", s->ResourceName.AsChar());
    EXPECT_FLOAT_EQ(10.0f, s->minDistance);
    EXPECT_FLOAT_EQ(20.0f, s->maxDistance);
    EXPECT_FLOAT_EQ(-1.0f, s->repeatInterval);
    EXPECT_FLOAT_EQ(10.0f, s->repeatRandom);
    EXPECT_TRUE(s->flags & Sound::FlagDeleteWhenDone) << "keep defaults to false";
    EXPECT_EQ(-1, int(Global("p")));
}

TEST_F(SoundEntity, TheSaveRecordBringsTheVoiceBackAndWithoutAnEngineSkipsIt)
{
    std::string bytes;
    // Written straight after the record, this value is read back intact only if loading consumed
    // exactly the bytes that saving wrote.
    const uint32_t sentinel = 0xABCDu;
    {
        // The voice goes with the entity before the record is read back, as
        // a loaded game replaces the world.
        Sound s;
        s.ResourceName = String(Name("drip").c_str());
        s.Setup3D(Name("drip").c_str(), 3, 12, 0, 0, true);
        s.volume = 80;
        s.Play(-1.0f);
        ASSERT_NE(-1, s.soundHandle);
        worldtest::MemWriter w;
        ASSERT_TRUE(s.SaveEntity(&w.file));
        w.file.Write(&sentinel, 4);
        bytes = w.Bytes();
    }
    for (bool engine : {true, false})
    {
        SCOPED_TRACE(engine ? "with the engine" : "without");
        // Without an engine no voice can be made, yet LoadEntity must still move past the voice's
        // data. The fixture keeps its own pointer, so clearing this one loses nothing.
        GEngine->sound = engine ? sound : nullptr;
        worldtest::MemReader r(bytes);
        EntityCreationHeader h;
        // SaveEntity writes the creation header first, while LoadEntity expects to start after it,
        // so the header is read separately.
        ASSERT_TRUE(h.Read(&r.file));
        EXPECT_EQ(EntityKindSound, h.kind);
        Sound back;
        ASSERT_TRUE(back.LoadEntity(&r.file));
        EXPECT_FLOAT_EQ(80.0f, back.volume);
        EXPECT_FLOAT_EQ(12.0f, back.maxDistance);
        EXPECT_EQ(engine, back.soundHandle != -1);
        uint32_t after = 0;
        EXPECT_EQ(4, r.file.Read(&after, 4));
        EXPECT_EQ(sentinel, after) << "the voice's section was read or skipped whole";
    }
    // The last pass left this null; it is put back so that the world is torn down with the engine
    // in place.
    GEngine->sound = sound;
}
} // namespace
