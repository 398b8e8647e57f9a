// Streams: slots and their reuse, volumes, low-pass, pausing, playing out,
// and what stream creation leaves alone.

#include "Audio/AudioFixture.h"

using audiotest::WriteTone;

namespace
{
// Drives streams by slot number on a three-second Ogg Vorbis tone, and a feed by the pointer the
// audio driver hands out. Positions advance with the rendered output, so a test moves a stream
// along by calling Render and then checks its place, its playing state and the level heard.
class Streams : public AudioTest
{
protected:
    void SetUp() override
    {
        AudioTest::SetUp();
        music = WriteTone("music.ogg", 440, 3.0, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    }
    std::string music;
};
} // namespace

TEST_F(Streams, SlotsAreReusedAndAReusedSlotStartsAtFullVolume)
{
    int a = sound->StreamingSound_Create(music.c_str());
    ASSERT_EQ(a, 0);
    // Starting from -1 shows that the call really wrote the 0: a slot used for the first time
    // starts silent, unlike the reused one below.
    float v = -1;
    sound->StreamingSound_GetVolume(a, v);
    EXPECT_FLOAT_EQ(v, 0.0f);
    int b = sound->StreamingSound_Create(music.c_str());
    EXPECT_EQ(b, 1);
    sound->StreamingSound_Delete(a);
    // Slot 1 is still taken, so getting 0 means the freed slot is filled before a new one is
    // opened.
    EXPECT_EQ(sound->StreamingSound_Create(music.c_str()), 0);
    sound->StreamingSound_GetVolume(0, v);
    EXPECT_FLOAT_EQ(v, 1.0f);

    // Invalid slots: nothing happens, defaults come back.
    for (int slot : {-1, 7})
    {
        // An output value no volume call would leave by chance: it must come back untouched for a
        // slot below the range or one not yet created.
        float out = 0.25f;
        sound->StreamingSound_GetVolume(slot, out);
        EXPECT_FLOAT_EQ(out, 0.25f);
        EXPECT_FLOAT_EQ(sound->StreamingSound_GetLowPass(slot), 1.0f);
        EXPECT_FALSE(sound->StreamingSound_IsPlaying(slot));
        EXPECT_EQ(sound->StreamingSound_TotalMS(slot), 0);
        sound->StreamingSound_Play(slot);
    }
    // A file that cannot be opened gives -1, which is itself one of the slots the calls above
    // ignore.
    EXPECT_EQ(sound->StreamingSound_Create((audiotest::Folder() + "/missing.mp3").c_str()), -1);
}

TEST_F(Streams, VolumeAndLowPassAreKeptAsGiven)
{
    int s = sound->StreamingSound_Create(music.c_str());
    float v = 0;
    // Volume has no upper limit at 1, but a negative one becomes 0.
    sound->StreamingSound_SetVolume(s, 2.0f);
    sound->StreamingSound_GetVolume(s, v);
    EXPECT_FLOAT_EQ(v, 2.0f);
    sound->StreamingSound_SetVolume(s, -1.0f);
    sound->StreamingSound_GetVolume(s, v);
    EXPECT_FLOAT_EQ(v, 0.0f);
    sound->StreamingSound_SetLowPass(s, 0.1f);
    EXPECT_FLOAT_EQ(sound->StreamingSound_GetLowPass(s), 0.1f);
}

TEST_F(Streams, CreatingAStreamLeavesTheWorldSpeedAlone)
{
    sound->SetSpeed(0.5f, 0);
    // Stops the test here if the speed did not take, since the comparison after the creation would
    // then prove nothing.
    ASSERT_FLOAT_EQ(sound->GetCurrentSpeed(), 0.5f);
    sound->StreamingSound_Create(music.c_str());
    EXPECT_FLOAT_EQ(sound->GetCurrentSpeed(), 0.5f);
}

TEST_F(Streams, PlaysPausesAndResumesWhereItPaused)
{
    int s = sound->StreamingSound_Create(music.c_str());
    EXPECT_EQ(sound->StreamingSound_TotalMS(s), 3000);
    // A first-use slot starts at volume 0, so without this the stream would play but the level
    // check would hear silence.
    sound->StreamingSound_SetVolume(s, 1.0f);
    sound->StreamingSound_Play(s);
    EXPECT_TRUE(sound->StreamingSound_IsPlaying(s));
    audiotest::Signal heard = Render(600);
    EXPECT_GT(heard.Rms(0), 0.1);
    EXPECT_NEAR(heard.Frequency(0, 44100), 440, 10);
    EXPECT_NEAR(sound->StreamingSound_CurrentMS(s), 600, 30);

    sound->StreamingSound_Stop(s);
    EXPECT_FALSE(sound->StreamingSound_IsPlaying(s));
    // These 200 ms are silent and do not move the position: 600 ms before the stop plus 400 after
    // the resume give 1000.
    EXPECT_LT(Render(200).Rms(0), 0.001);
    sound->StreamingSound_Resume(s);
    Render(400);
    EXPECT_NEAR(sound->StreamingSound_CurrentMS(s), 1000, 30);

    // Played once, it ends (rendered a frame's worth at a time, as a
    // device would).
    for (int i = 0; i < 12; ++i)
        Render(200);
    EXPECT_FALSE(sound->StreamingSound_IsPlaying(s));
}

TEST_F(Streams, AnEndlessStreamLoops)
{
    int s = sound->StreamingSound_Create(music.c_str());
    sound->StreamingSound_SetVolume(s, 1.0f);
    sound->StreamingSound_SetLoopCount(s, 0);
    sound->StreamingSound_Play(s);
    // 4000 ms rendered over a 3000 ms file wraps once and leaves the position at 1000 ms.
    for (int i = 0; i < 20; ++i)
        Render(200);
    EXPECT_TRUE(sound->StreamingSound_IsPlaying(s));
    EXPECT_NEAR(sound->StreamingSound_CurrentMS(s), 1000, 30);
    EXPECT_GT(Render(200).Rms(0), 0.1);
}

// Feeds play frames handed to them while they play (a movie's sound).
TEST_F(Streams, AFeedPlaysWhatItIsGivenAndHoldsAtMostTwoSeconds)
{
    AudioDriver* d = sound->GetDigitalDriver();
    // A feed needs a nonzero rate that is not too high and one or two channels; otherwise no feed
    // is opened. Only the first pair spells out its type, because the list's element type is
    // deduced from it.
    for (auto [rate, channels] : {std::pair{0, 1}, {22050, 0}, {22050, 3}, {400000, 2}})
        EXPECT_EQ(d->OpenFeed(rate, channels), nullptr) << rate << " Hz, " << channels << " channels";

    AudioFeed* feed = d->OpenFeed(22050, 1);
    ASSERT_NE(feed, nullptr);
    // Three seconds of frames, one more than the feed holds, so that the first Push has to cut the
    // data short.
    std::vector<std::int16_t> tone(22050 * 3);
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = std::int16_t(16383 * std::sin(2 * M_PI * 440 * double(i) / 22050));
    // Push takes what fits and returns that count, 2 * 22050 = 44100 of 66150 frames; the caller
    // keeps the remainder.
    EXPECT_EQ(feed->Push(tone.data(), std::uint32_t(tone.size())), 44100u) << "two seconds fit, the rest is refused";
    EXPECT_EQ(feed->Push(tone.data(), 100), 0u) << "full";
    // Playing 200 ms uses up about 22050 * 0.2 = 4410 queued frames, which makes the room the next
    // Push needs.
    audiotest::Signal heard = Render(200);
    EXPECT_GT(heard.Rms(0), 0.2);
    EXPECT_NEAR(heard.Frequency(0, d->Rate()), 440, 15);
    EXPECT_GT(feed->Push(tone.data(), 100), 0u) << "room again after playing";

    // Pausing silences the feed but keeps its queue, so sound returns without another Push.
    feed->Pause(true);
    EXPECT_LT(Render(100).Rms(0), 0.01);
    feed->Pause(false);
    EXPECT_GT(Render(100).Rms(0), 0.2);

    feed->Clear();
    EXPECT_EQ(feed->QueuedFrames(), 0u);
    EXPECT_LT(Render(100).Rms(0), 0.01) << "cleared: nothing left to play";
    // Fed again after running dry, it plays at once.
    feed->Push(tone.data(), 22050);
    EXPECT_GT(Render(100).Rms(0), 0.2);
    // Of the 22050 frames just pushed only about 2205 have played, so the silence comes from
    // closing and not from an empty queue.
    d->CloseFeed(feed);
    EXPECT_LT(Render(100).Rms(0), 0.01);
    // A feed the driver does not know (closed already) is left alone.
    d->CloseFeed(feed);
}
