// Movies made here with FFmpeg's encoder from generated frames, played into
// a texture of the second device and full screen; and the subtitle reader.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <iterator>
#include <string>
#include <unistd.h>

#include "HudDeviceFixture.h"
#include "Core/System/SystemDriver.h"
#include "Hud/Movies/Movie.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"

namespace
{
// Frame i of a test movie is one colour (0xFFrrggbb).
uint32_t FrameColour(int i) { return 0xFF000000u | uint32_t(20 + i * 37 % 200) << 16 | uint32_t(250 - i * 23 % 200) << 8 | 0x40u; }

// Writes a lossless (FFV1) Matroska movie of solid-colour frames.
bool WriteMovie(std::string const& path, int w, int h, int frames, int fps)
{
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, "matroska", path.c_str()) < 0 || !oc)
        return false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    AVStream* st = codec ? avformat_new_stream(oc, nullptr) : nullptr;
    AVCodecContext* c = codec ? avcodec_alloc_context3(codec) : nullptr;
    bool ok = st && c;
    if (ok)
    {
        c->width = w;
        c->height = h;
        c->time_base = AVRational{1, fps};
        c->framerate = AVRational{fps, 1};
        c->pix_fmt = AV_PIX_FMT_RGB32; // blue, green, red, alpha in memory
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        ok = avcodec_open2(c, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, c) >= 0;
        st->time_base = c->time_base;
    }
    ok = ok && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
    AVFrame* f = av_frame_alloc();
    AVPacket* p = av_packet_alloc();
    auto drain = [&]() {
        while (avcodec_receive_packet(c, p) == 0)
        {
            av_packet_rescale_ts(p, c->time_base, st->time_base);
            p->stream_index = st->index;
            av_interleaved_write_frame(oc, p);
        }
    };
    if (ok)
    {
        f->format = c->pix_fmt;
        f->width = w;
        f->height = h;
        ok = av_frame_get_buffer(f, 0) >= 0;
    }
    for (int i = 0; ok && i < frames; ++i)
    {
        av_frame_make_writable(f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                reinterpret_cast<uint32_t*>(f->data[0] + y * f->linesize[0])[x] = FrameColour(i);
        f->pts = i;
        ok = avcodec_send_frame(c, f) >= 0;
        drain();
    }
    if (ok)
    {
        avcodec_send_frame(c, nullptr);
        drain();
        av_write_trailer(oc);
    }
    av_frame_free(&f);
    av_packet_free(&p);
    avcodec_free_context(&c);
    if (oc->pb)
        avio_closep(&oc->pb);
    avformat_free_context(oc);
    return ok;
}

double GMovieNow = 0;
double MovieClock() { return GMovieNow; }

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
    std::string Make(char const* name, int w, int h, int frames, int fps = 25)
    {
        const std::string path = folder + name;
        made.push_back(path);
        EXPECT_TRUE(WriteMovie(path, w, h, frames, fps)) << path;
        return path;
    }
    uint32_t TexturePixel(Movie& m, int x, int y)
    {
        int pitch = 0;
        uint8_t* p = static_cast<uint8_t*>(device->LockTexture(m.GetTexture(), &pitch));
        EXPECT_NE(p, nullptr);
        uint32_t v = p ? *reinterpret_cast<uint32_t*>(p + y * pitch + x * 4) : 0;
        device->UnlockTexture(m.GetTexture());
        if (GetParam() == 2) // red, green, blue, alpha in memory
            v = (v & 0xFF00FF00u) | (v & 0xFFu) << 16 | (v >> 16 & 0xFFu);
        return v | 0xFF000000u;
    }

    std::unique_ptr<PrivateTree> tree;
    std::string folder;
    std::vector<std::string> made;
    double (*savedClock)() = Movie::Clock;
};

TEST_P(MovieDevice, FramesLandInTheTextureInOrderWhenDue)
{
    const std::string path = Make("frames.mkv", 64, 32, 6, 25);
    Movie::Clock = MovieClock;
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
        EXPECT_EQ(m.GetCurrentFrame(), i);
        ASSERT_TRUE(m.Update()) << "frame " << i << " is due";
        EXPECT_TRUE(Near(TexturePixel(m, 10, 10), FrameColour(i), 2)) << "frame " << i;
        if (i < 5)
        {
            EXPECT_FALSE(m.Update()) << "the next frame waits for its time";
        }
        GMovieNow = 10.0 + (i + 1) / 25.0 + 1e-6;
    }
    EXPECT_FALSE(m.IsPlaying()) << "stopped at the end";
    EXPECT_EQ(m.GetCurrentFrame(), 0);

    // Looping a range starts again at its first frame.
    m.PlayFrames(2, 4, true);
    ASSERT_TRUE(m.Update());
    EXPECT_TRUE(Near(TexturePixel(m, 0, 0), FrameColour(2), 2));
    GMovieNow += 1.0;
    ASSERT_TRUE(m.Update());
    EXPECT_TRUE(Near(TexturePixel(m, 0, 0), FrameColour(3), 2));
    EXPECT_EQ(m.GetCurrentFrame(), 2) << "back to the loop's start";
    EXPECT_TRUE(m.IsPlaying());
    ASSERT_TRUE(m.Update());
    EXPECT_TRUE(Near(TexturePixel(m, 0, 0), FrameColour(2), 2));
}

TEST_P(MovieDevice, TheQuadKeepsTheMoviesAspectOrItsOwnPlace)
{
    ScreenVertex::FX = 1024;
    ScreenVertex::FY = 768;
    const std::string path = Make("wide.mkv", 640, 360, 1);
    Movie m;
    ASSERT_TRUE(m.Open(path.c_str(), false, -1));
    float x, y, w, h;
    m.DrawRect(x, y, w, h);
    EXPECT_FLOAT_EQ(x, 0);
    EXPECT_FLOAT_EQ(y, 96);
    EXPECT_FLOAT_EQ(w, 1024);
    EXPECT_FLOAT_EQ(h, 576);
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
    m.Draw();
    Frame f = End();
    EXPECT_TRUE(Near(f.At(W / 2, H / 2), FrameColour(0), 3));
}

TEST_P(MovieDevice, DamagedAndOversizedMoviesAreRefused)
{
    Movie m;
    EXPECT_FALSE(m.Open((folder + "no_such_movie.mkv").c_str(), false, -1));
    const std::string junk = folder + "junk.mkv";
    made.push_back(junk);
    std::ofstream(junk) << std::string(5000, 'x');
    EXPECT_FALSE(m.Open(junk.c_str(), false, -1));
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
    if (m.Open(cut.c_str(), false, -1))
    {
        m.Play(false);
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
    SystemDriver clock;
    double t0 = clock.GetTickCount();
    PostWindowMessage(top, WindowMessageLeftButtonDown, 0, 0);
    PostWindowMessage(top, WindowMessageLeftButtonUp, 0, 0);
    PostWindowMessage(top, WindowMessageKeyDown, 65, 0);
    PostWindowMessage(top, WindowMessageKeyUp, 65, 0);
    EXPECT_TRUE(Movie::PlayMovie(path.c_str(), -1));
    EXPECT_LT(clock.GetTickCount() - t0, 5.0) << "the key release ended it";

    const std::string shortMovie = Make("short.mkv", 32, 32, 5, 25);
    PostWindowMessage(top, WindowMessageLeftButtonDown, 0, 0);
    PostWindowMessage(top, WindowMessageLeftButtonUp, 0, 0);
    t0 = clock.GetTickCount();
    EXPECT_TRUE(Movie::PlayMovie(shortMovie.c_str(), -1));
    EXPECT_GE(clock.GetTickCount() - t0, 0.14) << "a click does not end it: the five frames play";

    GEngine->state = EngineStateClient;
    EXPECT_FALSE(Movie::PlayMovie(shortMovie.c_str(), -1)) << "not in a network game";
    GEngine->state = EngineStateClosed;
    EXPECT_FALSE(Movie::PlayMovie((folder + "missing.mkv").c_str(), -1));
}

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
    EXPECT_FLOAT_EQ(subs[2].start, 42.0f * 3600);
    EXPECT_FLOAT_EQ(subs[2].end, 0.0f);
    EXPECT_STREQ(subs[3].text.AsChar(), "bad end");
    EXPECT_FLOAT_EQ(subs[3].start, 5.0f);
    EXPECT_FLOAT_EQ(subs[3].end, 0.0f);

    // A line longer than the reader's line is cut into pieces.
    const std::string longLine = "00:00:00,000 --> 00:00:09,000\n" + std::string(3000, 'z') + "\n";
    subs.Clear();
    Movie::ParseSubtitles(longLine.data(), longLine.size(), subs);
    ASSERT_EQ(subs.Size(), 3);
    EXPECT_EQ(subs[0].text.Len(), 1023);
    EXPECT_EQ(subs[2].text.Len(), 3000 - 2046);
    // Huge numbers stay finite.
    const std::string huge = "99999999999999999999:1:1,1 --> 1:1:1,1\nx y\n";
    subs.Clear();
    Movie::ParseSubtitles(huge.data(), huge.size(), subs);
    ASSERT_EQ(subs.Size(), 1);
    EXPECT_TRUE(std::isfinite(subs[0].start));
}

TEST(Subtitles, AtMostThreeShowAtOnce)
{
    DynamicArray<Subtitle> subs;
    for (int i = 0; i < 5; ++i)
    {
        Subtitle s;
        s.start = i == 4 ? 10.0f : 1.0f;
        s.end = i == 4 ? 12.0f : 5.0f;
        s.text = "x";
        subs.Add(s);
    }
    int first = 0, shown[3] = {};
    EXPECT_EQ(Movie::ActiveSubtitles(subs, 2.0f, first, shown), 3);
    EXPECT_EQ(shown[0], 0);
    EXPECT_EQ(shown[2], 2);
    EXPECT_EQ(Movie::ActiveSubtitles(subs, 11.0f, first, shown), 1);
    EXPECT_EQ(first, 4) << "scanning goes on from the first shown";
    EXPECT_EQ(Movie::ActiveSubtitles(subs, 20.0f, first, shown), 0);
}
} // namespace
