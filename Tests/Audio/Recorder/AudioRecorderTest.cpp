// The sound recorder of demos: what the recorded operations write, how the
// step's sound block is cut into messages, and what a replay does with a
// block, damaged ones included.
#include "Audio/AudioFixture.h"

#include "Audio/Recorder/AudioRecorder.h"

#include <functional>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Compares the recorder's output byte by byte with messages built by hand, then feeds blocks back
// into an engine. A block is a count byte followed by the messages, each with a two-byte length
// and its commands; a command is an opcode byte and its arguments, numbers lowest byte first and
// texts closed by a zero. A recorder is bound to an engine when constructed and collects the
// engine calls made from then on, until WriteCommands takes out a step's block. For replay,
// BeginPlaying must first load a saved audio state, and PlayCommands then runs a block against it.
void U32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}
void F32(Bytes& b, float f)
{
    // The bit pattern is copied, not the value converted: 0.5f is 0x3F000000 and is written as 00
    // 00 00 3F.
    std::uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(b, v);
}
void Text(Bytes& b, char const* t)
{
    b.insert(b.end(), t, t + std::strlen(t));
    b.push_back(0);
}

// The sound block of one message.
Bytes Block(Bytes const& message)
{
    // Count 1, then the length with its low byte first: 1295 bytes would give 0F 05. An empty
    // message gives 1, 0, 0, the block of a step without sound.
    Bytes b{1, std::uint8_t(message.size()), std::uint8_t(message.size() >> 8)};
    b.insert(b.end(), message.begin(), message.end());
    return b;
}

// Replay opens only names inside the sound and music folders, so the file is named relative to the
// program's folder; an absolute path would be refused.
std::string SoundName(char const* file) { return "../Data/Sounds/" + audiotest::SubFolder() + "/" + file; }

class AudioRecorderTest : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        audiotest::WriteTone("beep.wav", 440, 0.3);
        beep = SoundName("beep.wav");
    }

    // Taking the block also empties the recorder, so a second call in a test shows only what was
    // recorded since.
    Bytes WriteBlock(AudioRecorder& r)
    {
        GMemFile* f = NewMemFile();
        EXPECT_TRUE(r.WriteCommands(f));
        Bytes b = Contents(f);
        delete f;
        return b;
    }

    // Replays a block into the engine; the recorder is made for playing.
    bool Play(Bytes const& block, bool skip = false)
    {
        AudioRecorder r(sound);
        GMemFile* audio = NewMemFile();
        // The engine's own current state serves as the starting state, so the replay goes on from
        // where the test left the engine. Saving leaves the file at its end, hence the seek back
        // to 0.
        EXPECT_TRUE(sound->SaveAudio(audio));
        audio->Seek(0, 0);
        r.BeginPlaying(audio, false);
        delete audio;
        GMemFile* in = ReadFile(block);
        const bool ok = r.PlayCommands(in, skip);
        delete in;
        return ok;
    }

    std::string beep;
};

TEST_F(AudioRecorderTest, RecordedOperationsWriteTheirOpcodeAndArgumentsAsReceived)
{
    // `expected` appends only the commands; the loop adds the count and length through Block.
    struct Case
    {
        char const* what;
        std::function<void(MilesEngine&)> call;
        std::function<void(Bytes&)> expected;
    };
    // For pause and resume the message is 16, then 17 with the id 0 the pause returned: six bytes,
    // so the block reads 1, 6, 0, 16, 17, 0, 0, 0, 0.
    const std::vector<Case> cases = {
        {"master volume 0 stays 0 (the engine raises it)", [](MilesEngine& m) { m.SetMasterVolumeLevel(0); },
         [](Bytes& b) { b.push_back(3), F32(b, 0); }},
        {"world speed", [](MilesEngine& m) { m.SetSpeed(0.5f, 2.0f); },
         [](Bytes& b) { b.push_back(1), F32(b, 0.5f), F32(b, 2.0f); }},
        {"room", [](MilesEngine& m) { m.SetRoom(3, true); },
         [](Bytes& b) { b.push_back(13), U32(b, 3), b.push_back(1); }},
        {"speakers flip", [](MilesEngine& m) { m.SetSpeakersFlip(true); },
         [](Bytes& b) { b.push_back(8), b.push_back(1); }},
        {"pause and resume", [](MilesEngine& m) { m.ResumeSounds(m.PauseCurrentlyPlayingSounds()); },
         [](Bytes& b) { b.push_back(16), b.push_back(17), U32(b, 0); }},
        {"a handle passes unchanged, even one naming nothing", [](MilesEngine& m) { m.Sound2D_Play(77); },
         [](Bytes& b) { b.push_back(23), U32(b, 77); }},
        {"3D volume with its fade", [](MilesEngine& m) { m.Sound3D_SetVolume(5, 0.25f, 1.5f); },
         [](Bytes& b) { b.push_back(47), U32(b, 5), F32(b, 0.25f), F32(b, 1.5f); }},
        {"listener orientation", [](MilesEngine& m) {
             Vector f(0, 0, 1), u(0, 1, 0);
             m.SetPlayerOrientation(f, u);
         },
         [](Bytes& b) { b.push_back(66), F32(b, 0), F32(b, 0), F32(b, 1), F32(b, 0), F32(b, 1), F32(b, 0); }},
        {"sound properties by name", [](MilesEngine& m) { m.SetSoundProperties(String("default"), 4, 30); },
         [](Bytes& b) { b.push_back(20), Text(b, "default"), U32(b, 4), U32(b, 30); }},
    };
    for (Case const& c : cases)
    {
        // The recorder has to exist before the call, and each case gets a new one so that no
        // command of an earlier case is left in its block.
        AudioRecorder r(sound);
        c.call(*sound);
        Bytes message;
        c.expected(message);
        EXPECT_EQ(Block(message), WriteBlock(r)) << c.what;
        r.Clear();
    }
}

TEST_F(AudioRecorderTest, ACreateIsRecordedOnceWithItsFileNameLastAndReplaysToTheSameHandle)
{
    AudioRecorder r(sound);
    GMemFile* state = NewMemFile();
    // This stores the engine's state at the start of the recording. Replay needs it because
    // handles are not written with a create: they match only if both runs count from the same
    // state.
    ASSERT_TRUE(r.BeginRecording(state));
    EXPECT_EQ(Block({}), WriteBlock(r)) << "the state's own pause and resume are not recorded";

    const int h2 = sound->Sound2D_Create(beep.c_str(), 5);
    sound->Sound2D_SetVolume(h2, 0.5f, 0);
    const int h3 = sound->Sound3D_CreateEx(beep.c_str(), 7, false, 2.0f, Vector(1, 2, 3), 4, 40, 0.75f, false, false,
                                           false, 0.5f);
    sound->Sound3D_SetIntensity(h3, 0.3f, 0);
    sound->Sound3D_SetHearingDistance(h3, 6, 60);
    ASSERT_GE(h2, 0);
    ASSERT_GE(h3, 0);
    const Bytes block = WriteBlock(r);
    r.Clear();

    Bytes expected;
    expected.push_back(21), Text(expected, beep.c_str()), expected.push_back(5);
    expected.push_back(31), U32(expected, std::uint32_t(h2)), F32(expected, 0.5f), F32(expected, 0);
    // Opcode 37 carries the arguments first and the file name last, unlike opcode 21 above, where
    // the name comes before the priority byte.
    expected.push_back(37), expected.push_back(7), expected.push_back(0), F32(expected, 2.0f);
    F32(expected, 1), F32(expected, 2), F32(expected, 3), F32(expected, 4), F32(expected, 40), F32(expected, 0.75f);
    expected.push_back(0), expected.push_back(0), expected.push_back(0), F32(expected, 0.5f);
    Text(expected, beep.c_str());
    expected.push_back(48), U32(expected, std::uint32_t(h3)), F32(expected, 0.3f), F32(expected, 0);
    expected.push_back(49), U32(expected, std::uint32_t(h3)), F32(expected, 6), F32(expected, 60);
    EXPECT_EQ(Block(expected), block) << "the create's own position and distances are not recorded apart";

    // A second engine loads the state of the recording's start and replays:
    // the creates hand out the recorded handles again.
    delete sound;
    // The fixture's pointer is replaced, so the rest of the test and its teardown work on the new
    // engine.
    sound = new MilesEngine;
    ASSERT_TRUE(sound->StartedOk());
    state->Seek(0, 0);
    AudioRecorder p(sound);
    ASSERT_TRUE(p.BeginPlaying(state, false));
    delete state;
    GMemFile* in = ReadFile(block);
    ASSERT_TRUE(p.PlayCommands(in, false));
    delete in;
    MilesSound* s2 = MilesEngineInspector::Sound(*sound, h2, false);
    MilesSound* s3 = MilesEngineInspector::Sound(*sound, h3, true);
    ASSERT_NE(nullptr, s2);
    ASSERT_NE(nullptr, s3);
    // The target is compared because a volume may still be on its way there; what the command sets
    // is the target.
    EXPECT_FLOAT_EQ(0.5f, s2->volume.target);
    EXPECT_FLOAT_EQ(0.3f, s3->intensity) << "opcode 48 is the intensity";
    EXPECT_FLOAT_EQ(6.0f, s3->minDistance) << "opcode 49 is the hearing distance";
    EXPECT_FLOAT_EQ(60.0f, s3->maxDistance);
    EXPECT_EQ(Block({}), WriteBlock(p)) << "replayed operations are not recorded again";
}

// Without a driver the falloff, effects and streaming volumes do nothing at
// all, not even recording; the room still records (and stores).
TEST_F(AudioRecorderTest, WithoutADriverThreeSettingsAreNotRecorded)
{
    // With these channel layouts refused, the new engine finds no output and has no driver.
    AudioSetRefusedChannelConfigs({32, 2, 48, 80, 96, 128});
    std::unique_ptr<MilesEngine> mute(new MilesEngine);
    // The list is shared by engines created later, so it is emptied as soon as this one has been
    // built.
    AudioSetRefusedChannelConfigs({});
    ASSERT_EQ(nullptr, mute->GetDigitalDriver());
    AudioRecorder r(mute.get());
    mute->SetFalloffSpeed(2.0f);
    mute->Set3DDigitalEffectsVolume(0.5f);
    mute->SetStreamingVolume(0.5f);
    EXPECT_EQ((Bytes{1, 0, 0}), WriteBlock(r));
    // The call with 2.0 changed nothing: the factor still reads 0.5.
    EXPECT_EQ(0.5f, mute->GetFalloffSpeed()) << "the stored factor is kept";
    mute->SetRoom(3, true);
    Bytes room;
    room.push_back(13), U32(room, 3), room.push_back(1);
    EXPECT_EQ(Block(room), WriteBlock(r));
    r.Clear();
}

TEST_F(AudioRecorderTest, MessagesStayBelow1300BytesOldestFirstAndAQuietStepIsOneEmptyMessage)
{
    AudioRecorder r(sound);
    EXPECT_EQ((Bytes{1, 0, 0}), WriteBlock(r));
    // 5-byte commands: the 260th would bring the message to 1300.
    for (int i = 0; i < 300; ++i)
        sound->Sound2D_Play(i);
    const Bytes b = WriteBlock(r);
    ASSERT_EQ(2, b[0]);
    // The length 1295 is 0x050F: b[1] holds 15 and b[2] holds 5, and 15 + 5 * 256 = 1295. The
    // opcode is at b[3], the handle's low byte at b[4].
    const std::size_t first = std::size_t(b[1] | (b[2] << 8));
    EXPECT_EQ(259u * 5u, first);
    EXPECT_EQ(0u, b[4]) << "the oldest command (handle 0) comes first";
    // The second message's length follows the first message directly, at 3 + 1295 = 1298. Its
    // opcode is at 1300 and its handle starts at 1301.
    const std::size_t second = std::size_t(b[3 + first] | (b[4 + first] << 8));
    EXPECT_EQ(259u, unsigned(b[6 + first] | (b[7 + first] << 8))) << "the second message goes on with handle 259";
    EXPECT_EQ(41u * 5u, second);
    // One count byte, two lengths of two bytes, and 1295 + 205 bytes of commands make 1505.
    EXPECT_EQ(5 + first + second, b.size());
    EXPECT_EQ((Bytes{1, 0, 0}), WriteBlock(r)) << "the block is emptied after each step";
}

TEST_F(AudioRecorderTest, AStepOfMoreThan255MessagesCarriesTheRestOver)
{
    AudioRecorder r(sound);
    // 1295 bytes of one text fill a message each.
    const std::string name = "../Data/Sounds/" + std::string(1280, 'x');
    for (int i = 0; i < 257; ++i)
        sound->PreloadFile(name.c_str());
    // The count is a single byte and cannot say more than 255. Of 257 messages the first block
    // takes 255, the next the remaining 2, and the third is empty.
    Bytes b = WriteBlock(r);
    EXPECT_EQ(255, b[0]);
    b = WriteBlock(r);
    EXPECT_EQ(2, b[0]);
    EXPECT_EQ((Bytes{1, 0, 0}), WriteBlock(r));
}

TEST_F(AudioRecorderTest, ATimeDemoReadsTheCommandsWithoutPlayingThem)
{
    Bytes m;
    m.push_back(21), Text(m, beep.c_str()), m.push_back(0);
    m.push_back(3), F32(m, 0.5f);
    const Bytes block = Block(m);
    // Skipping still has to parse the block and report success, but neither the create nor the
    // volume may reach the engine. Playing the same block afterwards proves that its create was
    // valid.
    EXPECT_TRUE(Play(block, true));
    EXPECT_EQ(nullptr, MilesEngineInspector::Sound(*sound, 0, false));
    EXPECT_FLOAT_EQ(1.0f, sound->GetMasterVolumeLevel());
    EXPECT_TRUE(Play(block, false));
    EXPECT_NE(nullptr, MilesEngineInspector::Sound(*sound, 0, false));
}

TEST_F(AudioRecorderTest, DamagedBlocksAreBoundedByWhatTheyHold)
{
    auto play2D = [](Bytes& b, std::uint32_t h) { b.push_back(23), U32(b, h); };
    // `ok` is the result of PlayCommands. It is false when the count or a length does not fit the
    // bytes; a bad command inside a well-formed message is dropped and the result stays true.
    struct Case
    {
        char const* what;
        Bytes block;
        bool ok;
        bool created; // the create of "beep" ran
    };
    Bytes create;
    create.push_back(21), Text(create, beep.c_str()), create.push_back(0);
    // 66 is the highest opcode, so 67 and 200 are each skipped as one byte, and the create behind
    // them must still run.
    Bytes afterUnknown{67, 200};
    afterUnknown.insert(afterUnknown.end(), create.begin(), create.end());
    Bytes cut = create;
    cut.pop_back(); // the priority byte is missing
    Bytes outside;
    outside.push_back(21), Text(outside, "/etc/passwd"), outside.push_back(0);
    Bytes climbing;
    climbing.push_back(36), Text(climbing, "../Data/Sounds/../../../etc/passwd"), climbing.push_back(0);
    Bytes unknownHandle;
    play2D(unknownHandle, 12345);
    // 0x0515 is 1301, one above the bound. The message is filled to its full length, so the length
    // itself is the reason for the refusal and not missing bytes.
    Bytes longMessage{1, 0x15, 0x05}; // 1301 bytes
    longMessage.resize(3 + 1301, 67);
    const std::vector<Case> cases = {
        {"no count byte", {}, false, false},
        {"a message without its length", {1, 4}, false, false},
        {"a message shorter than its length", {1, 9, 0, 23, 0}, false, false},
        {"a length above 1300", longMessage, false, false},
        {"bytes above 66 are passed over", Block(afterUnknown), true, true},
        {"a command past its message's end is dropped", Block(cut), true, false},
        {"a file outside the sound folders", Block(outside), true, false},
        {"a file climbing out of them", Block(climbing), true, false},
        {"an unknown handle does nothing", Block(unknownHandle), true, false},
        {"the count may be zero", {0}, true, false},
    };
    for (Case const& c : cases)
    {
        EXPECT_EQ(c.ok, Play(c.block)) << c.what;
        EXPECT_EQ(c.created, MilesEngineInspector::Sound(*sound, 0, false) != nullptr) << c.what;
        EXPECT_EQ(nullptr, MilesEngineInspector::Sound(*sound, 0, true)) << c.what;
        // Each case gets an empty engine, so that a create would take handle 0, the one looked up
        // above, and no sound of an earlier case can be mistaken for it.
        sound->LoadReset();
        delete sound;
        sound = new MilesEngine;
    }
}

TEST(AudioRecorderNames, OnlyTheSoundAndMusicFoldersAreOpened)
{
    EXPECT_TRUE(AudioRecorder::IsSoundFolderName("../Data/Sounds/step.wav"));
    EXPECT_TRUE(AudioRecorder::IsSoundFolderName("..\\data\\MUSIC\\theme.mp3"));
    // A step up is allowed as long as the result stays inside: this one comes out as
    // ../Data/Sounds/b.wav.
    EXPECT_TRUE(AudioRecorder::IsSoundFolderName("../Data/Sounds/a/../b.wav"));
    // The refused names include a folder with no file behind it and Soundsx, which merely begins
    // like the allowed folder, so comparing the prefix without its closing slash would not do.
    for (char const* bad : {"", "step.wav", "/etc/passwd", "../Data/Sounds/../Maps/x.miw", "../Data/Sounds/",
                            "../Data/Sounds/../../../x", "../Data/Soundsx/a.wav", "C:/x.wav"})
        EXPECT_FALSE(AudioRecorder::IsSoundFolderName(bad)) << bad;
}
} // namespace
