// The audio save block: its empty form, round trips, a save that plays on
// from where it stood, timing across runs, and refused blocks.

#include "Audio/AudioFixture.h"

#include <cctype>
#include <filesystem>
#include <memory>

#include <unistd.h>

using audiotest::Folder;
using audiotest::WriteTone;

namespace
{
class AudioSave : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        // Named as the game names them, from the program's folder: a save
        // opens only names inside the data tree's sound folders.
        WriteTone("save.wav", 440, 1.0);
        WriteTone("savemusic.ogg", 440, 4.0, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
        tone = Relative("save.wav");
        music = Relative("savemusic.ogg");
    }

    std::vector<std::uint8_t> Save()
    {
        std::unique_ptr<GMemFile> f(NewMemFile());
        EXPECT_TRUE(sound->SaveAudio(f.get()));
        return Contents(f.get());
    }

    bool Load(std::vector<std::uint8_t> const& bytes)
    {
        std::unique_ptr<GMemFile> f(ReadFile(bytes));
        return sound->LoadAudio(f.get());
    }

    // A fresh engine, as a later run of the program would have.
    void Restart()
    {
        delete sound;
        sound = new MilesEngine;
        ASSERT_TRUE(sound->StartedOk());
    }

    static std::string Relative(std::string const& name)
    {
        return "../Data/Sounds/" + audiotest::SubFolder() + "/" + name;
    }

    static std::size_t Find(std::vector<std::uint8_t> const& b, std::vector<std::uint8_t> const& what, int nth = 0)
    {
        for (std::size_t i = 0; i + what.size() <= b.size(); ++i)
            if (std::equal(what.begin(), what.end(), b.begin() + std::ptrdiff_t(i)) && nth-- == 0)
                return i;
        return std::string::npos;
    }

    static void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
    }

    std::string tone, music;
};
} // namespace

// The table of the block gives 2 + 21 x 4 bytes of header, five counts, four
// script stream slots and four section magics: 130 bytes.
TEST_F(AudioSave, AnEmptyBlockIs130BytesAndRoundTrips)
{
    std::vector<std::uint8_t> empty = Save();
    ASSERT_EQ(empty.size(), 130u);
    EXPECT_EQ(empty[0], 0x60);
    EXPECT_EQ(empty[1], 0x5E);
    EXPECT_EQ(empty[128], 0x03);
    EXPECT_EQ(empty[129], 0x5F);
    ASSERT_TRUE(Load(empty));
    EXPECT_EQ(Save(), empty);
    Restart();
    ASSERT_TRUE(Load(empty));
    EXPECT_EQ(Save(), empty);
}

TEST_F(AudioSave, SoundsStreamsAndSettingsRoundTrip)
{
    int a = sound->Sound2D_Create(tone.c_str(), 7);
    sound->Sound2D_SetLoopCount(a, 0);
    sound->Sound2D_Play(a);
    int hidden = sound->Sound2D_Create(tone.c_str(), 0);
    sound->Sound2D_SetDontSave(hidden);
    int b = sound->Sound3D_CreateEx(tone.c_str(), 3, true, 0, Vector(1, 2, 3), 2, 40, 0.5f, true, false, true, 0.7f);
    int s = sound->StreamingSound_Create(music.c_str());
    GSoundScriptStreamSlots[2] = s;
    sound->SetObstructionProperties(1, 2, 0.3f, 0.4f, 0.6f, 5, 25);
    sound->SaveGame_PauseSounds();
    std::vector<std::uint8_t> saved = Save();
    sound->SaveGame_ResumeSounds();

    Restart();
    GSoundScriptStreamSlots[2] = -1;
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(Save(), saved);
    EXPECT_EQ(GSoundScriptStreamSlots[2], s);
    EXPECT_EQ(MilesEngineInspector::Sound(*sound, hidden, false), nullptr);
    MilesSound* a2 = MilesEngineInspector::Sound(*sound, a, false);
    MilesSound* b3 = MilesEngineInspector::Sound(*sound, b, true);
    ASSERT_NE(a2, nullptr);
    ASSERT_NE(b3, nullptr);
    EXPECT_EQ(a2->priority, 7);
    EXPECT_EQ(b3->position, Vector(1, 2, 3));
    EXPECT_FLOAT_EQ(b3->maxDistance, 40);
    EXPECT_TRUE(sound->Sound3D_IsObstructed(b));
    // Nothing plays before the scripts resume the save's pause.
    EXPECT_FALSE(sound->Sound2D_IsPlaying(a));
    sound->SaveGame_ResumeSounds();
    EXPECT_TRUE(sound->Sound2D_IsPlaying(a));
    EXPECT_TRUE(sound->Sound3D_IsPlaying(b));
    // New sounds go on from the saved counters.
    EXPECT_EQ(sound->Sound2D_Create(tone.c_str(), 0), 2);
}

TEST_F(AudioSave, AGamePlaysOnFromWhereItWasSaved)
{
    int s = sound->StreamingSound_Create(music.c_str());
    sound->StreamingSound_SetVolume(s, 1.0f);
    sound->StreamingSound_Play(s);
    int h = sound->Sound2D_Create(tone.c_str(), 0);
    sound->Sound2D_SetLoopCount(h, 0);
    sound->Sound2D_Play(h);
    for (int i = 0; i < 7; ++i)
        Advance(100);
    // Half-way through a two-second fade.
    sound->Sound2D_SetVolume(h, 0.2f, 2.0f);
    Advance(100);
    sound->Tick(0);
    Advance(900);
    sound->Tick(0);
    float fading = sound->Sound2D_GetVolume(h);
    ASSERT_GT(fading, 0.45f);
    ASSERT_LT(fading, 0.75f);

    sound->SaveGame_PauseSounds();
    std::vector<std::uint8_t> saved = Save();
    sound->SaveGame_ResumeSounds();

    Restart();
    audiotest::Now() += 5000;
    ASSERT_TRUE(Load(saved));
    EXPECT_FALSE(sound->StreamingSound_IsPlaying(s));
    EXPECT_NEAR(sound->StreamingSound_CurrentMS(s), 1700, 40);
    sound->SaveGame_ResumeSounds();
    EXPECT_TRUE(sound->StreamingSound_IsPlaying(s));
    int total = 0, current = 0;
    sound->Sound2DGetMs(h, &total, &current);
    EXPECT_NEAR(current, 700, 40);
    audiotest::Signal heard = Render(300);
    EXPECT_GT(heard.Rms(0), 0.1);
    EXPECT_NEAR(sound->StreamingSound_CurrentMS(s), 2000, 40);

    EXPECT_FLOAT_EQ(sound->Sound2D_GetVolume(h), fading);
    // The fade's end read back as 0: it completes on the next tick.
    sound->Tick(0);
    EXPECT_FLOAT_EQ(sound->Sound2D_GetVolume(h), 0.2f);
}

TEST_F(AudioSave, ASpeedFadeKeepsItsTimingInAnotherRun)
{
    audiotest::Now() = 5000000;
    sound->SetSpeed(0.5f, 2.0f);
    audiotest::Now() += 1000;
    sound->Tick(0);
    std::vector<std::uint8_t> saved = Save();

    // The next run's clock started later than this one's.
    Restart();
    audiotest::Now() = 100000;
    ASSERT_TRUE(Load(saved));
    EXPECT_FLOAT_EQ(MilesEngineInspector::TargetSpeed(*sound), 0.5f);
    EXPECT_LE(std::int32_t(MilesEngineInspector::SpeedFadeEnd(*sound) - audiotest::Now()), 0);
    sound->Tick(0);
    EXPECT_FLOAT_EQ(sound->GetCurrentSpeed(), 0.5f);
}

TEST_F(AudioSave, DamagedBlocksAreRefused)
{
    int first = sound->Sound2D_Create(tone.c_str(), 0);
    sound->Sound2D_SetLoopCount(first, 0);
    sound->Sound2D_Play(first);
    int second = sound->Sound2D_Create(tone.c_str(), 0);
    (void)second;
    sound->SaveGame_PauseSounds();
    std::vector<std::uint8_t> good = Save();
    sound->SaveGame_ResumeSounds();

    std::size_t tag1 = Find(good, {0x57, 0x5E}, 0);
    std::size_t tag2 = Find(good, {0x57, 0x5E}, 1);
    std::size_t end2D = Find(good, {0x02, 0x5F});
    ASSERT_NE(tag2, std::string::npos);
    ASSERT_NE(end2D, std::string::npos);
    // The first sound is in the save's pause: its record ends with the slot
    // index and the kept flag.
    std::size_t firstEnd = tag2;

    struct Case
    {
        char const* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
    } const cases[] = {
        {"block magic", [](std::vector<std::uint8_t>& b) { b[0] ^= 1; }},
        {"file count past the bytes", [](std::vector<std::uint8_t>& b) { Put32(b, 86, 0xFFFFFFFFu); }},
        {"file name length 0", [](std::vector<std::uint8_t>& b) { Put32(b, 90, 0); }},
        {"file name past its bound", [](std::vector<std::uint8_t>& b) { Put32(b, 90, 100000); }},
        {"sound tag", [=](std::vector<std::uint8_t>& b) { b[tag1] ^= 1; }},
        {"duplicate handle", [=](std::vector<std::uint8_t>& b) { Put32(b, tag2 + 2, 0); }},
        {"handle past the counter", [=](std::vector<std::uint8_t>& b) { Put32(b, tag2 + 2, 9); }},
        {"pause slot out of range", [=](std::vector<std::uint8_t>& b) { Put32(b, firstEnd - 5, 3); }},
        {"2D sound count past the bytes", [=](std::vector<std::uint8_t>& b) { Put32(b, tag1 - 4, 1000000); }},
        {"cut short", [](std::vector<std::uint8_t>& b) { b.resize(b.size() - 3); }},
    };
    for (Case const& c : cases)
    {
        std::vector<std::uint8_t> bad = good;
        c.damage(bad);
        EXPECT_FALSE(Load(bad)) << c.what;
    }
    EXPECT_TRUE(Load(good));
}

TEST_F(AudioSave, ASoundRecordOnItsOwn)
{
    int h = sound->Sound3D_CreateEx(tone.c_str(), 9, true, 0, Vector(4, 5, 6), 1, 50, 1, true, true, false, 1);
    std::unique_ptr<GMemFile> f(NewMemFile());
    ASSERT_TRUE(sound->Sound3D_Save(h, f.get()));
    EXPECT_FALSE(sound->Sound3D_Save(h + 1, f.get()));
    std::vector<std::uint8_t> record = Contents(f.get());
    sound->Sound3D_Delete(h);

    std::unique_ptr<GMemFile> in(ReadFile(record));
    EXPECT_EQ(sound->Sound3D_Create(in.get()), h);
    EXPECT_EQ(MilesEngineInspector::Sound(*sound, h, true)->position, Vector(4, 5, 6));
    // The handle is taken now.
    std::unique_ptr<GMemFile> again(ReadFile(record));
    EXPECT_EQ(sound->Sound3D_Create(again.get()), -1);
    // A 2D reader refuses the 3D tag.
    std::unique_ptr<GMemFile> wrong(ReadFile(record));
    EXPECT_EQ(sound->Sound2D_Create(wrong.get()), -1);
}

// A save (or a demo, which carries the same block) names its files: a name
// that leaves the sound folders is never opened, though a file is there.
TEST_F(AudioSave, NamesOutsideTheSoundFoldersAreNotOpened)
{
    int a = sound->Sound2D_Create(tone.c_str(), 0);
    int s = sound->StreamingSound_Create(music.c_str());
    GSoundScriptStreamSlots[1] = s;
    std::vector<std::uint8_t> good = Save();
    ASSERT_NE(a, -1);

    // The block keeps names as the cache keys them (lower case).
    auto Lower = [](std::string t) {
        for (char& ch : t)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        return t;
    };
    const std::string bin = GH_TEST_BINARY_DIR;
    // An outside name of the same length as the one it replaces, so that
    // the rest of the block stays as it was, with a real file behind it: a
    // copy of the sound it replaces, at `folder` + the name's end.
    std::vector<std::string> made;
    auto Outside = [&](std::string const& replaced, std::string const& prefix, std::string const& folder) {
        const std::string ext = replaced.substr(replaced.size() - 4);
        EXPECT_LT(prefix.size() + ext.size() + 8, replaced.size());
        std::string stem = std::to_string(getpid());
        stem.resize(replaced.size() - prefix.size() - ext.size(), 'o');
        std::filesystem::copy_file(Folder() + "/" + replaced.substr(replaced.rfind('/') + 1), folder + "/" + stem + ext,
                                   std::filesystem::copy_options::overwrite_existing);
        made.push_back(folder + "/" + stem + ext);
        return prefix + stem + ext;
    };
    struct Case
    {
        char const* what;
        std::string replaced, by;
    } const cases[] = {
        {"a file above the data tree", tone, Outside(tone, "../data/sounds/../../", bin)},
        {"a file in the data tree's root", tone, Outside(tone, "../data/", bin + "/Data")},
        {"a file by an absolute path", tone, Outside(tone, "/tmp/", "/tmp")},
        {"a stream above the data tree", music, Outside(music, "../data/music/../../", bin)},
    };
    for (Case const& c : cases)
    {
        ASSERT_EQ(c.by.size(), c.replaced.size()) << c.what;
        std::vector<std::uint8_t> bad = good;
        const std::string key = Lower(c.replaced);
        std::size_t at = Find(bad, std::vector<std::uint8_t>(key.begin(), key.end()));
        if (at == std::string::npos)
            at = Find(bad, std::vector<std::uint8_t>(c.replaced.begin(), c.replaced.end()));
        ASSERT_NE(at, std::string::npos) << c.what;
        std::copy(c.by.begin(), c.by.end(), bad.begin() + std::ptrdiff_t(at));
        Restart();
        GSoundScriptStreamSlots[1] = -1;
        ASSERT_TRUE(Load(bad)) << c.what;
        if (c.replaced == tone)
        {
            // The file record is passed over; the sound loads without it.
            ASSERT_NE(MilesEngineInspector::Sound(*sound, a, false), nullptr) << c.what;
            EXPECT_EQ(MilesEngineInspector::Sound(*sound, a, false)->file, nullptr) << c.what;
            EXPECT_EQ(GSoundScriptStreamSlots[1], s) << c.what;
        }
        else
            EXPECT_EQ(GSoundScriptStreamSlots[1], -1) << c.what;
    }
    for (std::string const& m : made)
        std::remove(m.c_str());
    Restart();
    ASSERT_TRUE(Load(good));
    EXPECT_NE(MilesEngineInspector::Sound(*sound, a, false)->file, nullptr);
    EXPECT_EQ(GSoundScriptStreamSlots[1], s);
}

TEST_F(AudioSave, SoundsWhoseFileIsGoneLoadWithoutIt)
{
    WriteTone("gone.wav", 440, 1.0);
    std::string gone = Relative("gone.wav");
    sound->Sound3D_CreateEx(gone.c_str(), 0, false, 1, Vector(0, 0, 1), 1, 10, 1, true, false, false, 1);
    sound->Sound2D_Create(gone.c_str(), 0);
    std::vector<std::uint8_t> saved = Save();
    std::remove(gone.c_str());
    Restart();
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(MilesEngineInspector::Sound(*sound, 0, true)->file, nullptr);
    // Saved again, the sounds carry empty names, the shortest records there
    // are, and still load.
    std::vector<std::uint8_t> again = Save();
    EXPECT_LT(again.size(), saved.size());
    ASSERT_TRUE(Load(again));
    EXPECT_EQ(Save(), again);
}
