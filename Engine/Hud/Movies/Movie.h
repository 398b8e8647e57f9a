#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Text/String.h"

#include <vector>

class AudioFeed;
class GFile;
class Texture;
class VideoStream;

// One subtitle: shown while start <= elapsed seconds <= end.
struct Subtitle
{
    float start = 0;
    float end = 0;
    String text;
};

// A movie decoded into a texture that the HUD draws as one quad; or, with
// PlayMovie, played full screen in a loop of its own with subtitles in the
// game's language until it ends or a key is released. Positions are in the
// 1024 x 768 virtual screen, (0, 0) meaning full screen.
//
// Sound: the movie's sound track (the main one, or the track asked for)
// plays through the sound engine's output as it is decoded, at the master
// volume; with no sound output, or a movie without that track, the movie
// plays silent.
class Movie
{
public:
    Movie() = default;
    ~Movie();
    Movie(Movie const&) = delete;
    Movie& operator=(Movie const&) = delete;

    bool Open(char const* file, bool preload, int track);
    void Close();
    bool Play(bool loop);
    bool PlayFrames(int start, int end, bool loop);
    void Stop();
    void Pause(bool paused);
    bool Seek(int frame, bool pause);
    // Decodes the next frame into the texture when it is due; false when
    // nothing was decoded.
    bool Update();
    // Update, then draws the texture.
    bool Draw();

    void SetPosition(int px, int py)
    {
        x = px;
        y = py;
    }
    Texture* GetTexture() const { return texture; }
    int GetCurrentFrame() const { return current; }
    bool IsPlaying() const { return playing; }
    bool LoopEnabled() const { return loop; }
    void Loop(bool on) { loop = on; }
    int Width() const { return width; }
    int Height() const { return height; }
    int FrameCount() const { return frameCount; }
    bool IsLogo() const { return logo; }

    // The quad Draw puts the texture in, in pixels.
    void DrawRect(float& qx, float& qy, float& qw, float& qh) const;

    // Plays a movie full screen (see the class comment); false when nothing
    // could be played: no active view, render device or HUD, a render
    // window that is minimised or not in the foreground, or a movie that
    // cannot be opened. It plays in a network game too; the engine does not
    // tick while it plays.
    static bool PlayMovie(char const* file, int track);

    // Reads a subtitle file's text ("%d:%d:%d,%d --> %d:%d:%d,%d" time lines,
    // text lines taking the current times); lines are cut at 1023
    // characters.
    static void ParseSubtitles(char const* text, size_t size, DynamicArray<Subtitle>& out);
    // The entries shown at that time: at most three, scanning from `first`
    // (updated to the first shown).
    static int ActiveSubtitles(DynamicArray<Subtitle> const& subs, float elapsed, int& first, int shown[3]);

    // The clock frames are timed by; tests may replace it.
    static double (*Clock)();

private:
    bool FrameDue() const;
    void Goto(int frame);
    void OpenSound(char const* name, int track);
    void FeedSound();
    void DropSound();
    void RestartSound();
    AudioFeed* Sound() const;

    int32_t width = 0, height = 0;
    bool loop = false;
    bool playing = false;
    Texture* texture = nullptr;
    int32_t current = -1;
    int32_t loopStart = 0, endFrame = 0;
    int32_t x = 0, y = 0;
    int32_t frameCount = 0;
    VideoStream* video = nullptr;
    GFile* file = nullptr;
    bool logo = false;
    double fps = 0;
    double startTime = 0;  // the clock when frame `startFrame` was due
    int32_t startFrame = 0;
    int32_t decoded = 0;   // the next frame the decoder hands out
    bool paused = false;
    double pausedAt = 0;
    AudioFeed* sound = nullptr;
    void* soundDriver = nullptr; // the output the voice belongs to
    std::vector<int16_t> soundFrames;
};
