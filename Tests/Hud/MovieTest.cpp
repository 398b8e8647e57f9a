// Movies made here with FFmpeg's encoder from generated frames, played into
// a texture of the second device and full screen; and the subtitle reader.

#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <unistd.h>

#include "HudDeviceFixture.h"
#include "Hud/MovieWriter.h"
#include "Audio/MilesEngine.h"
#include "Platform/Audio/PlatformAudio.h"
#include "Script/Script.h"
#include "Hud/Movies/Movie.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"

namespace
{
// Plays small generated movies through Movie and compares what reaches the texture, the screen and
// the sound output with the colours and tone they were made from. Time comes from a function put
// into Movie::Clock, so a test can step to the moment a frame is due, or let time run by itself
// while PlayMovie loops. The fixture keeps the files in a private folder and restores the clock
// afterwards, and a helper class provides a sound engine whose output the test pulls itself. The
// subtitle tests call static functions on text and lists in memory.
double GMovieNow = 0;
// Stands still until a test moves GMovieNow, so two updates in a row see the same moment.
double MovieClock() { return GMovieNow; }
// A clock that moves on by a millisecond at every reading: a movie played
// by its own loop then counts its time in the loop's passes, however slowly
// a loaded machine runs them.
double TickingClock() { return GMovieNow += 0.001; }

class MovieDevice : public HudDevice
{
protected:
    void SetUp() override
    {
        tree = std::make_unique<PrivateTree>(std::initializer_list<char const*>{});
        folder = tree->root + "/";
        HudDevice::SetUp();
    }
    void TearDown() override
    {
        Movie::Clock = savedClock;
        HudDevice::TearDown();
        tree.reset();
    }
    // A movie in the test folder, by the name the engine opens it with.
    std::string Make(char const* name, int w, int h, int frames, int fps = 25, double toneHz = 0)
    {
        const std::string path = folder + name;
        made.push_back(path);
        EXPECT_TRUE(WriteMovie(path, w, h, frames, fps, toneHz)) << path;
        return path;
    }
    // Reads one pixel back as alpha, red, green, blue from the high byte down, on either device.
    // The pitch is the length of a row in bytes and need not be the width times 4.
    uint32_t TexturePixel(Movie& m, int x, int y)
    {
        int pitch = 0;
        uint8_t* p = static_cast<uint8_t*>(device->LockTexture(m.GetTexture(), &pitch));
        EXPECT_NE(p, nullptr);
        uint32_t v = p ? *reinterpret_cast<uint32_t*>(p + y * pitch + x * 4) : 0;
        device->UnlockTexture(m.GetTexture());
        // Swaps the lowest byte with the third and leaves green and alpha in place: 0xFF3366CC
        // becomes 0xFFCC6633.
        if (GetParam() == 2) // red, green, blue, alpha in memory
            v = (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
        // Alpha is forced to opaque so that comparisons depend on the colour alone.
        return v | 0xFF000000u;
    }

    std::unique_ptr<PrivateTree> tree;
    std::string folder;
    std::vector<std::string> made;
    // Read when the fixture is constructed, before a test body replaces the clock. The clock is
    // static, so TearDown has to put it back for the tests that follow.
    double (*savedClock)() = Movie::Clock;
};

TEST_P(MovieDevice, FramesLandInTheTextureInOrderWhenDue)
{
    const std::string path = Make("frames.mkv", 64, 32, 6, 25);
    Movie::Clock = MovieClock;
    // Starting at 10 and not 0 shows that frames are timed from the call to Play.
    GMovieNow = 10.0;
    Movie m;
    ASSERT_TRUE(m.Open(path.c_str(), false, -1));
    EXPECT_EQ(m.Width(), 64);
    EXPECT_EQ(m.Height(), 32);
    EXPECT_EQ(m.FrameCount(), 6);
    ASSERT_NE(m.GetTexture(), nullptr);
    EXPECT_FALSE(m.Update()) << "not playing";
    m.Play(false);
    for (int i = 0; i < 6; ++i)
    {
        // Before an update this is the frame about to be shown, not the one last shown.
        EXPECT_EQ(m.GetCurrentFrame(), i);
        ASSERT_TRUE(m.Update()) << "frame " << i << " is due";
        EXPECT_TRUE(Near(TexturePixel(m, 10, 10), FrameColour(i), 2)) << "frame " << i;
        if (i < 5)
        {
            EXPECT_FALSE(m.Update()) << "the next frame waits for its time";
        }
        // Worked out from the start and not added up, so rounding does not build up. The extra
        // 1e-6 puts the clock just past the due time: frame 1 is asked for at 10.040001.
        GMovieNow = 10.0 + (i + 1) / 25.0 + 1e-6;
    }
    // The update that showed frame 5 also ended the play and set the counter back.
    EXPECT_FALSE(m.IsPlaying()) << "stopped at the end";
    EXPECT_EQ(m.GetCurrentFrame(), 0);

    // Looping a range starts again at its first frame.
    m.PlayFrames(2, 4, true);
    ASSERT_TRUE(m.Update());
    EXPECT_TRUE(Near(TexturePixel(m, 0, 0), FrameColour(2), 2));
    // A whole second late, yet the next update shows frame 3, the very next one; late frames are
    // not skipped here.
    GMovieNow += 1.0;
    ASSERT_TRUE(m.Update());
    EXPECT_TRUE(Near(TexturePixel(m, 0, 0), FrameColour(3), 2));
    EXPECT_EQ(m.GetCurrentFrame(), 2) << "back to the loop's start";
    EXPECT_TRUE(m.IsPlaying());
    // The clock has not moved since the last update, but the loop's first frame is due at once.
    ASSERT_TRUE(m.Update());
    EXPECT_TRUE(Near(TexturePixel(m, 0, 0), FrameColour(2), 2));
}

// The sound engine on the output library's loopback device, so the test
// renders the mix itself.
class MovieSound
{
public:
    MovieSound()
    {
        // Set before the engine opens its output, so that OpenAL Soft uses its null backend and
        // needs no sound hardware. The 1 replaces a value already in the environment.
        setenv("ALSOFT_DRIVERS", "null", 1);
        AudioSetOutput(AudioOutput::Loopback);
        // The script system is shared, so it is released at the end only if it was started here.
        ownScript = !GScript.Initialized();
        if (ownScript)
            GScript.Init();
        GScript.DoString("Cfg = Cfg or {}; Cfg.SpeakersSetup = \"Two Speakers\"");
        engine = new MilesEngine;
        GEngine->sound = engine;
    }
    ~MovieSound()
    {
        // Cleared before the delete, so nothing can reach the dead engine through GEngine.
        GEngine->sound = nullptr;
        delete engine;
        // The output choice is global; later tests get the normal device back.
        AudioSetOutput(AudioOutput::Device);
        if (ownScript)
            GScript.Release();
    }
    bool Started() const { return engine->StartedOk() && engine->GetDigitalDriver(); }
    // The RMS of the first channel over the next ms of output.
    double Rms(int ms)
    {
        // Rendering moves the mix on by ms, so a call whose result is ignored serves to drain
        // queued sound. The samples are interleaved, which puts the first channel of frame i at i
        // * ch.
        AudioDriver* d = engine->GetDigitalDriver();
        const int ch = d->OutputChannels(), frames = d->Rate() * ms / 1000;
        std::vector<float> out(size_t(frames) * size_t(ch));
        if (!d->Render(out.data(), frames))
            return -1;
        double sum = 0;
        for (int i = 0; i < frames; ++i)
            sum += double(out[size_t(i * ch)]) * out[size_t(i * ch)];
        return std::sqrt(sum / frames);
    }
    MilesEngine* engine = nullptr;
    bool ownScript = false;
};

// Plays the movie for `frames` frames of 25 a second, rendering the output
// beside it; the RMS of the last 200 ms rendered.
double PlayAndListen(Movie& m, MovieSound& out, int frames)
{
    double rms = 0, sum = 0;
    int counted = 0;
    for (int i = 0; i < frames; ++i)
    {
        m.Update();
        // Slightly more than the 40 ms a frame lasts, so rounding cannot leave the next frame just
        // short of due.
        GMovieNow += 0.0401;
        const double r = out.Rms(40);
        // The last five steps of 40 ms make up the 200 ms measured. Earlier steps give a change of
        // state time to be heard.
        if (i >= frames - 5)
        {
            // RMS values cannot be averaged directly; their squares are averaged and the root is
            // taken at the end.
            sum += r * r;
            ++counted;
        }
    }
    rms = counted ? std::sqrt(sum / counted) : 0;
    return rms;
}

TEST_P(MovieDevice, TheSoundTrackPlaysThroughTheSoundEngineAndStopsWithTheMovie)
{
    const std::string toned = Make("toned.mkv", 32, 32, 50, 25, 440.0);
    const std::string mute = Make("mute.mkv", 32, 32, 50, 25);
    // Declared before the movies and so destroyed after them: a movie still open at the end of the
    // test closes while the engine exists.
    MovieSound out;
    if (!out.Started())
        GTEST_SKIP() << "the sound output's loopback device does not open";
    Movie::Clock = MovieClock;
    GMovieNow = 10.0;

    Movie m;
    ASSERT_TRUE(m.Open(toned.c_str(), false, -1));
    m.Play(false);
    // A sine of amplitude 0.5 has an RMS of about 0.35 at full volume.
    EXPECT_GT(PlayAndListen(m, out, 20), 0.2) << "the sound track is heard while the pictures play";
    m.Pause(true);
    out.Rms(200); // what was queued before the pause
    EXPECT_LT(PlayAndListen(m, out, 5), 0.01) << "a paused movie is silent";
    m.Pause(false);
    EXPECT_GT(PlayAndListen(m, out, 10), 0.2) << "and sounds again when it goes on";
    m.Stop();
    EXPECT_LT(PlayAndListen(m, out, 5), 0.01) << "a stopped movie is silent at once";
    m.Close();

    // A sound track the movie does not have: the pictures play, silent.
    Movie other;
    ASSERT_TRUE(other.Open(toned.c_str(), false, 3));
    other.Play(false);
    EXPECT_LT(PlayAndListen(other, out, 10), 0.01);
    // Ten updates gave ten frames, so the pictures keep their own time without a sound track to
    // follow.
    EXPECT_EQ(other.GetCurrentFrame(), 10) << "the pictures play on";

    Movie silent;
    ASSERT_TRUE(silent.Open(mute.c_str(), false, -1));
    silent.Play(false);
    EXPECT_LT(PlayAndListen(silent, out, 10), 0.01);

    // With no sound output at all the movie plays as before.
    GEngine->sound = nullptr;
    Movie unheard;
    ASSERT_TRUE(unheard.Open(toned.c_str(), false, -1));
    unheard.Play(false);
    for (int i = 0; i < 5; ++i, GMovieNow += 0.0401)
        EXPECT_TRUE(unheard.Update());
    GEngine->sound = out.engine;
}

TEST_P(MovieDevice, TheQuadKeepsTheMoviesAspectOrItsOwnPlace)
{
    ScreenVertex::FX = 1024;
    ScreenVertex::FY = 768;
    const std::string path = Make("wide.mkv", 640, 360, 1);
    Movie m;
    ASSERT_TRUE(m.Open(path.c_str(), false, -1));
    float x, y, w, h;
    // With no position set the movie is fitted to the view: 1024 / 640 = 1.6, so the height is 360
    // * 1.6 = 576, and (768 - 576) / 2 = 96 is left above and below.
    m.DrawRect(x, y, w, h);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FLOAT_EQ(y, 96);
    EXPECT_FLOAT_EQ(w, 1024);
    EXPECT_FLOAT_EQ(h, 576);
    // Once a position is set, the movie is drawn there at its own size, unscaled.
    m.SetPosition(100, 50);
    m.DrawRect(x, y, w, h);
    EXPECT_FLOAT_EQ(x, 100);
    EXPECT_FLOAT_EQ(y, 50);
    EXPECT_FLOAT_EQ(w, 640);
    EXPECT_FLOAT_EQ(h, 360);
    // Drawn over the viewport with the movie material.
    ScreenVertex::FX = float(W);
    ScreenVertex::FY = float(H);
    m.SetPosition(0, 0);
    m.Play(false);
    ASSERT_TRUE(Begin(0xFF000000u));
    // No update comes first: drawing alone has to bring frame 0 to the screen.
    m.Draw();
    Frame f = End();
    EXPECT_TRUE(Near(f.At(W / 2, H / 2), FrameColour(0), 3));
}

TEST_P(MovieDevice, DamagedAndOversizedMoviesAreRefused)
{
    // The same object is used throughout, so a refused Open must leave it fit for the next one.
    Movie m;
    EXPECT_FALSE(m.Open((folder + "no_such_movie.mkv").c_str(), false, -1));
    const std::string junk = folder + "junk.mkv";
    made.push_back(junk);
    // The unnamed stream closes at the end of the statement, so the file is complete before it is
    // opened.
    std::ofstream(junk) << std::string(5000, 'x');
    EXPECT_FALSE(m.Open(junk.c_str(), false, -1));
    // Only 2 pixels high, so the width alone is the reason to refuse it.
    const std::string wide = Make("too_wide.mkv", 4100, 2, 1);
    EXPECT_FALSE(m.Open(wide.c_str(), false, -1)) << "wider than any texture";
    // A movie cut short reads what it has and stops.
    const std::string whole = Make("cut.mkv", 32, 32, 10);
    std::string bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string cut = folder + "cut_short.mkv";
    made.push_back(cut);
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);
    Movie::Clock = MovieClock;
    // Either answer from Open is accepted for a cut file; what matters is that play comes to an
    // end if it starts.
    if (m.Open(cut.c_str(), false, -1))
    {
        m.Play(false);
        // The bound makes a movie that never stops fail the check below instead of hanging the
        // test. Its ten frames need far fewer than 20 steps.
        for (int i = 0; i < 20 && m.IsPlaying(); ++i)
        {
            GMovieNow += 1.0;
            m.Update();
        }
        EXPECT_FALSE(m.IsPlaying());
    }
}

TEST_P(MovieDevice, PlayMovieEndsAtAKeyReleaseAndNotAtAClick)
{
    View* view = graphics->CreateView();
    graphics->SetViewAsActive(view);
    view->MainViewport.Width = W;
    view->MainViewport.Height = H;
    WindowHandle top = view->GetTopmostWindow();
    ASSERT_NE(top, nullptr);
    ShowPlatformWindow(top, true);
    SetForegroundPlatformWindow(top);
    if (GetForegroundPlatformWindow() != top)
        GTEST_SKIP() << "the window system gives no foreground window";
    const std::string path = Make("long.mkv", 32, 32, 250, 25); // ten seconds
    Movie::Clock = TickingClock;
    GMovieNow = 0;
    // PlayMovie returns only when the movie is over, so the messages are queued beforehand for its
    // loop to find. The click lies ahead of the key.
    PostWindowMessage(top, WindowMessageLeftButtonDown, 0, 0);
    PostWindowMessage(top, WindowMessageLeftButtonUp, 0, 0);
    PostWindowMessage(top, WindowMessageKeyDown, 65, 0);
    PostWindowMessage(top, WindowMessageKeyUp, 65, 0);
    EXPECT_TRUE(Movie::PlayMovie(path.c_str(), -1));
    // The clock gains a millisecond at a reading, so this allows fewer than a thousand readings of
    // a movie ten seconds long.
    EXPECT_LT(GMovieNow, 1.0) << "the key release ended it";

    const std::string shortMovie = Make("short.mkv", 32, 32, 5, 25);
    PostWindowMessage(top, WindowMessageLeftButtonDown, 0, 0);
    PostWindowMessage(top, WindowMessageLeftButtonUp, 0, 0);
    GMovieNow = 0;
    EXPECT_TRUE(Movie::PlayMovie(shortMovie.c_str(), -1));
    // The fifth frame is due 4/25 s after the start.
    EXPECT_GT(GMovieNow, 0.15) << "a click does not end it: the five frames play";
    EXPECT_LT(GMovieNow, 1.0) << "and then it ends";

    // A network game plays it as a local one does.
    for (int state : {EngineStateClient, EngineStateListenServer, EngineStateSpectator})
    {
        // No messages are queued for these runs, so the movie has to end by itself in each state.
        GEngine->state = state;
        GMovieNow = 0;
        EXPECT_TRUE(Movie::PlayMovie(shortMovie.c_str(), -1)) << "state " << state;
        EXPECT_GT(GMovieNow, 0.15) << "state " << state << ": the five frames play";
    }
    GEngine->state = EngineStateClosed;
    // False stands for a movie that could not be opened; ending by a key or at the last frame both
    // return true.
    EXPECT_FALSE(Movie::PlayMovie((folder + "missing.mkv").c_str(), -1));
}

// The parameters are the device numbers TexturePixel tells apart. The names the function returns
// must be unique and made of letters, digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(BothDevices, MovieDevice, ::testing::Values(1, 2),
                         [](::testing::TestParamInfo<int> const& info) {
                             return info.param == 1 ? std::string("Lumen") : std::string("Lumen10");
                         });

TEST(Subtitles, TimeLinesSetTheTimesOfTheTextLinesAfterThem)
{
    const std::string srt = "1\n00:00:01,500 --> 00:00:03,000\nFirst #line\n\n"
                            "10\n00:01:00,000 --> 00:01:02,250\nSecond\n42 is a number\nafter it\n"
                            "00:00:05,000 --> xx\nbad end\n";
    DynamicArray<Subtitle> subs;
    Movie::ParseSubtitles(srt.data(), srt.size(), subs);
    ASSERT_EQ(subs.Size(), 4);
    EXPECT_STREQ(subs[0].text.AsChar(), "First  line") << "# becomes a space";
    EXPECT_FLOAT_EQ(subs[0].start, 1.5f);
    EXPECT_FLOAT_EQ(subs[0].end, 3.0f);
    EXPECT_STREQ(subs[1].text.AsChar(), "Second");
    EXPECT_FLOAT_EQ(subs[1].start, 60.0f);
    EXPECT_FLOAT_EQ(subs[1].end, 62.25f);
    // A text line starting with a number is a time line: 42 seconds for both.
    EXPECT_STREQ(subs[2].text.AsChar(), "after it");
    // The first number counts as hours, 42 * 3600 = 151200 seconds, and an end that is not given
    // is 0.
    EXPECT_FLOAT_EQ(subs[2].start, 42.0f * 3600);
    EXPECT_FLOAT_EQ(subs[2].end, 0.0f);
    EXPECT_STREQ(subs[3].text.AsChar(), "bad end");
    EXPECT_FLOAT_EQ(subs[3].start, 5.0f);
    // An end that cannot be read becomes 0, while the start before it is kept.
    EXPECT_FLOAT_EQ(subs[3].end, 0.0f);

    // A line longer than the reader's line is cut into pieces.
    const std::string longLine = "00:00:00,000 --> 00:00:09,000\n" + std::string(3000, 'z') + "\n";
    subs.Clear();
    Movie::ParseSubtitles(longLine.data(), longLine.size(), subs);
    // 3000 characters in pieces of at most 1023 give 1023, 1023 and 954.
    ASSERT_EQ(subs.Size(), 3);
    EXPECT_EQ(subs[0].text.Len(), 1023);
    EXPECT_EQ(subs[2].text.Len(), 3000 - 2046);
    // Huge numbers stay finite.
    const std::string huge = "99999999999999999999:1:1,1 --> 1:1:1,1\nx y\n";
    subs.Clear();
    Movie::ParseSubtitles(huge.data(), huge.size(), subs);
    ASSERT_EQ(subs.Size(), 1);
    // The exact value is left open; the overlong hour just must not turn into infinity or NaN.
    EXPECT_TRUE(std::isfinite(subs[0].start));
}

TEST(Subtitles, AtMostThreeShowAtOnce)
{
    DynamicArray<Subtitle> subs;
    for (int i = 0; i < 5; ++i)
    {
        Subtitle s;
        // Four entries run from 1 to 5 seconds and the fifth from 10 to 12.
        s.start = i == 4 ? 10.0f : 1.0f;
        s.end = i == 4 ? 12.0f : 5.0f;
        s.text = "x";
        subs.Add(s);
    }
    // first is carried from call to call as the place where scanning starts, so the times asked
    // for go forward: 2, 11, 20.
    int first = 0, shown[3] = {};
    // Four entries cover 2 seconds, but shown has room for three, and the earliest in the list
    // win.
    EXPECT_EQ(Movie::ActiveSubtitles(subs, 2.0f, first, shown), 3);
    EXPECT_EQ(shown[0], 0);
    EXPECT_EQ(shown[2], 2);
    EXPECT_EQ(Movie::ActiveSubtitles(subs, 11.0f, first, shown), 1);
    EXPECT_EQ(first, 4) << "scanning goes on from the first shown";
    EXPECT_EQ(Movie::ActiveSubtitles(subs, 20.0f, first, shown), 0);
}
} // namespace
