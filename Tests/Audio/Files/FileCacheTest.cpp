// The cache of sound files: one record a path, the .ogg twin, playing
// rules, unloading, the decoder path and the files it refuses.

#include "Audio/AudioFixture.h"

#include <algorithm>

using audiotest::WriteBytes;
using audiotest::WavBytes;
using audiotest::WriteTone;

namespace
{
// Writes small sound files, opens them through the engine held by the fixture and checks what the
// cache made of them. The outcome is judged in two ways: by the pitch of the rendered output, or
// by looking at the cache records through MilesEngineInspector. Records are addressed by index in
// the order their paths were first seen, so the order of creates, preloads and rule settings in a
// test decides which index means which file. Where the age of a file matters, the test moves the
// clock itself through audiotest::Now().
class FileCache : public AudioTest
{
protected:
    double PlayedFrequency(char const* path)
    {
        int h = sound->Sound2D_CreateEx(path, 0, 1, false, true, false, 1, false);
        // A fatal ASSERT cannot be used in a function that returns a value, so a failed create is
        // reported here and the helper runs on with -1.
        EXPECT_NE(h, -1) << path;
        sound->Sound2D_Play(h);
        // The first 50 ms are rendered and dropped, so the start of the sound does not enter the
        // measurement. With the 500 ms measured next, a file must last at least 550 ms.
        Render(50);
        double f = Render(500).Frequency(0, 44100);
        sound->Sound2D_Delete(h);
        return f;
    }
};

std::string Upper(std::string s)
{
    // The parameter is unsigned char because std::toupper is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}
} // namespace

TEST_F(FileCache, NamesDifferingInCaseOrSeparatorShareOneRecord)
{
    std::string path = WriteTone("shared.wav", 440, 0.5);
    std::string back = path;
    std::replace(back.begin(), back.end(), '/', '\\');
    // Only the file's own name is raised, to SHARED.WAV; the folder keeps its spelling. The true
    // path is created first, so the record exists before the two other spellings are looked up.
    std::string upper = audiotest::Folder() + "/" + Upper("shared.wav");
    for (std::string const& name : {path, back, upper})
        EXPECT_NE(sound->Sound2D_Create(name.c_str(), 0), -1) << name;
    EXPECT_EQ(MilesEngineInspector::FileRecords(*sound), 1u);
    // Three creates and no delete leave three users on the one record.
    EXPECT_EQ(MilesEngineInspector::File(*sound, 0)->users, 3);
    EXPECT_EQ(MilesEngineInspector::LoadedFileCount(*sound), 1);
}

TEST_F(FileCache, AWavNamePlaysItsOggTwin)
{
    std::string wav = WriteTone("twin.wav", 1000, 1.0);
    // The twins differ in pitch so that the output tells which was opened: 1000 Hz would mean the
    // .wav, and 430 to 450 Hz means the .ogg.
    WriteTone("twin.ogg", 440, 1.0, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    EXPECT_NEAR(PlayedFrequency(wav.c_str()), 440, 10);
}

TEST_F(FileCache, EveryFormatDecodes)
{
    struct Case
    {
        char const* name;
        int format;
        int channels;
    } const cases[] = {
        {"pcm.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1},
        {"pcm8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1},
        {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
        {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1},
        {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1},
        // Sounds are named .wav or .ogg; the bytes decide how they decode.
        {"layer3.wav", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1},
    };
    for (Case const& c : cases)
    {
        std::string path = WriteTone(c.name, 500, 1.0, c.format, c.channels);
        // A wrong channel count would shift the pitch by an octave: stereo data read as mono gives
        // 250 Hz, mono read as stereo 1000 Hz, both far outside 488 to 512.
        EXPECT_NEAR(PlayedFrequency(path.c_str()), 500, 12) << c.name;
    }
}

TEST_F(FileCache, BadFilesAreRefused)
{
    std::vector<std::uint8_t> garbage(200, 0x41);
    // The first five cases each spoil one header value or leave out the samples. The three-channel
    // file has 600 bytes, 100 whole frames of 6 bytes, so the channel count is its one fault.
    struct Case
    {
        char const* name;
        std::vector<std::uint8_t> bytes;
    } const cases[] = {
        {"rate0.wav", WavBytes(1, 1, 0, 16, 400)},
        {"channels3.wav", WavBytes(1, 3, 44100, 16, 600)},
        {"channels0.wav", WavBytes(1, 0, 44100, 16, 400)},
        {"bits0.wav", WavBytes(1, 1, 44100, 0, 400)},
        {"empty.wav", WavBytes(1, 1, 44100, 16, 0)},
        {"garbage.wav", garbage},
        {"truncated.wav", std::vector<std::uint8_t>{'R', 'I', 'F', 'F'}},
        {"zero.wav", std::vector<std::uint8_t>{}},
    };
    for (Case const& c : cases)
    {
        std::string path = WriteBytes(c.name, c.bytes);
        EXPECT_EQ(sound->Sound2D_Create(path.c_str(), 0), -1) << c.name;
        EXPECT_EQ(sound->Sound3D_Create(path.c_str(), 0), -1) << c.name;
        EXPECT_EQ(sound->StreamingSound_Create(path.c_str()), -1) << c.name;
    }
    EXPECT_EQ(sound->Sound2D_Create((audiotest::Folder() + "/absent.wav").c_str(), 0), -1);
    EXPECT_EQ(sound->Sound2D_Create(nullptr, 0), -1);
}

TEST_F(FileCache, PlayingRulesAndDefaults)
{
    std::string before = WriteTone("before.wav", 440, 0.2);
    std::string after = WriteTone("after.wav", 440, 0.2);
    sound->Sound2D_Create(before.c_str(), 0);
    // The name "default" sets the rules for records made later; before.wav already has its record
    // and keeps 100 voices and interval 0.
    sound->SetSoundProperties(String("default"), 3, 40);
    // Rules for a path no sound has used yet make an empty record that the
    // first use keeps.
    std::string ruled = WriteTone("ruled.wav", 440, 0.2);
    // This makes record 1, ahead of after.wav, which becomes record 2. Its own 5 and 60 must win
    // over the defaults 3 and 40 set just before.
    sound->SetSoundProperties(String(ruled.c_str()), 5, 60);
    sound->Sound2D_Create(after.c_str(), 0);
    sound->Sound2D_Create(ruled.c_str(), 0);
    ASSERT_EQ(MilesEngineInspector::FileRecords(*sound), 3u);
    MilesLoadedFile* b = MilesEngineInspector::File(*sound, 0);
    MilesLoadedFile* r = MilesEngineInspector::File(*sound, 1);
    MilesLoadedFile* a = MilesEngineInspector::File(*sound, 2);
    EXPECT_EQ(b->maxVoices, 100);
    EXPECT_EQ(b->minStartInterval, 0u);
    EXPECT_EQ(a->maxVoices, 3);
    EXPECT_EQ(a->minStartInterval, 40u);
    EXPECT_EQ(r->maxVoices, 5);
    EXPECT_EQ(r->minStartInterval, 60u);
    EXPECT_NE(r->data, nullptr);
}

TEST_F(FileCache, PreloadedFilesCanBeUnloadedAndComeBack)
{
    std::string path = WriteTone("preload.wav", 440, 0.2);
    sound->PreloadFile(path.c_str());
    ASSERT_EQ(MilesEngineInspector::FileRecords(*sound), 1u);
    MilesLoadedFile* f = MilesEngineInspector::File(*sound, 0);
    EXPECT_EQ(f->users, 0);
    EXPECT_GT(sound->GetMemoryUsage(), 0);
    // Unloading frees the data but keeps the record, so the pointer f stays usable and the create
    // below fills the same record again.
    sound->LoadFilesOffMemory();
    EXPECT_EQ(f->data, nullptr);
    EXPECT_EQ(sound->GetMemoryUsage(), 0);
    int h = sound->Sound2D_Create(path.c_str(), 0);
    EXPECT_NE(h, -1);
    EXPECT_NE(f->data, nullptr);
    EXPECT_EQ(MilesEngineInspector::FileRecords(*sound), 1u);
    // The memory of the file, and once more for the sound that uses it.
    EXPECT_EQ(sound->GetMemoryUsage(), int(2 * f->dataLength));
}

TEST_F(FileCache, MoreThanTheLimitUnloadsTheOldestUnused)
{
    std::vector<std::string> paths;
    for (int i = 0; i < 258; ++i)
        paths.push_back(WriteTone("many" + std::to_string(i) + ".wav", 440, 0.01));
    // 257 files held by sounds: nothing can go.
    for (int i = 0; i < 257; ++i)
        ASSERT_NE(sound->Sound2D_Create(paths[std::size_t(i)].c_str(), 0), -1);
    EXPECT_EQ(MilesEngineInspector::LoadedFileCount(*sound), 257);
    // The count rises to 258 because files with users may not be unloaded, even over the limit.
    ASSERT_NE(sound->Sound2D_Create(paths[257].c_str(), 0), -1);
    EXPECT_EQ(MilesEngineInspector::LoadedFileCount(*sound), 258);

    // Released files: the one used longest ago goes first.
    sound->LoadReset();
    // Moving the clock after each preload gives the files distinct ages, file 0 being the oldest.
    // The reset before has emptied the record list, so index and file number agree again.
    for (int i = 0; i < 257; ++i)
    {
        sound->PreloadFile(paths[std::size_t(i)].c_str());
        audiotest::Now() += 1;
    }
    sound->PreloadFile(paths[257].c_str());
    EXPECT_EQ(MilesEngineInspector::LoadedFileCount(*sound), 257);
    // The last preload pushed out file 0 alone: its record remains without data, and file 1, the
    // next oldest, is still loaded.
    EXPECT_EQ(MilesEngineInspector::File(*sound, 0)->data, nullptr);
    EXPECT_NE(MilesEngineInspector::File(*sound, 1)->data, nullptr);
}
