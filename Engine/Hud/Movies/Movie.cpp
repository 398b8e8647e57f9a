/*
 * Decodes a movie file frame by frame into a 32-bit texture, feeds its sound to an audio voice and
 * draws the texture as a HUD quad. Open must succeed first; Play or PlayFrames then sets the frame
 * range and the time origin, and Draw calls Update, which decodes at most one frame once the clock
 * says it is due. The frame wanted next (current) and the decoder's own position (decoded) are
 * kept apart, so a jump only changes current and Update moves the decoder later. PlayMovie wraps
 * this in a blocking loop with message pumping, key checks and subtitles.
 */
#include "Hud/Movies/Movie.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Audio/MilesEngine.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Core/System/MessageHandler.h"
#include "Core/System/SystemDriver.h"
#include "Hud/HUD.h"
#include "Input/InputSystem.h"
#include "Platform/Audio/PlatformAudio.h"
#include "Platform/Video/PlatformVideo.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
double SystemClock()
{
    static SystemDriver clock;
    return clock.GetTickCount();
}

GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
MaterialSystem* Materials() { return Graphics() ? Graphics()->materials : nullptr; }
RenderDevice* Device() { return Graphics() ? Graphics()->device : nullptr; }

int ReadFile(void* user, uint8_t* buffer, int size) { return static_cast<GFile*>(user)->Read(buffer, size); }

int64_t SeekFile(void* user, int64_t offset, int whence)
{
    GFile* f = static_cast<GFile*>(user);
    if (whence == VideoSource::VideoSeekSize)
        return f->GetSize();
    // The whence constants are mapped by name to the origins 0, 1 and 2 passed to GFile. Any other
    // value becomes -1 and is refused, as is a seek for which GFile returns non-zero.
    const int origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? 1 : whence == SEEK_END ? 2 : -1;
    if (origin < 0 || f->Seek(offset, origin) != 0)
        return -1;
    return f->Tell();
}

// Sleeps requested microseconds, carrying what is below a millisecond and
// what the last sleep overslept into the next call (one amount for the whole
// program).
void PreciseSleep(int64_t microseconds)
{
    static int64_t pending = 0, overslept = 0;
    pending += microseconds;
    // With calls of 500, the first two only add up to 1000 and return; the third reaches 1500 and
    // sleeps 1 ms, leaving 500 pending. If that sleep took 1200 microseconds, overslept is 200, so
    // the next call sees 1000 - 200 = 800 and returns, and the one after sees 1300 and sleeps
    // again.
    if (pending - overslept < 1001)
        return;
    const int64_t ms = (pending - overslept) / 1000;
    const auto before = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const int64_t real =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - before).count();
    overslept = real - ms * 1000;
    pending -= ms * 1000;
    // A negative overslept, from a sleep measured short, can make ms larger than pending covers;
    // the floor keeps that debt from being carried on.
    if (pending < 0)
        pending = 0;
}

// A number as sscanf's %d reads it (leading white space, a sign, digits),
// held to a range that keeps the time arithmetic finite.
bool ReadNumber(char const*& p, long& out)
{
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')
        ++p;
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    // No digits: out is left unset, and p has moved past white space only.
    if (end == p)
        return false;
    out = v > 100000000L ? 100000000L : v < -100000000L ? -100000000L : v;
    p = end;
    return true;
}

// Matches text at p and steps over it; on a mismatch p stays where it was. A text starting with a
// space stands for a run of white space, even an empty one, so it always matches and nothing after
// that space is compared.
bool Literal(char const*& p, char const* text)
{
    if (*text == ' ')
    {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        return true;
    }
    const size_t n = std::strlen(text);
    if (std::strncmp(p, text, n) != 0)
        return false;
    p += n;
    return true;
}

// "%d:%d:%d,%d --> %d:%d:%d,%d": the numbers read before the first mismatch.
int ReadTimeLine(char const* line, long v[8])
{
    static char const* const seps[7] = {":", ":", ",", " -->", ":", ":", ","};
    char const* p = line;
    // "00:01:02,500 --> 00:01:05,000" gives 8 and v = 0, 1, 2, 500, 0, 1, 5, 0; a bare "12" gives
    // 1 and plain words give 0. Entries past the count are not written, so the caller clears v
    // beforehand.
    int n = 0;
    for (int i = 0; i < 8; ++i)
    {
        if (!ReadNumber(p, v[i]))
            break;
        ++n;
        if (i == 7)
            break;
        // The arrow is matched in three parts, which makes the white space on both sides of it
        // optional; seps[3] is therefore never used.
        if (i == 3)
        {
            Literal(p, " ");
            if (!Literal(p, "-->"))
                break;
            Literal(p, " ");
            continue;
        }
        if (!Literal(p, seps[i]))
            break;
    }
    return n;
}

// Watches the window's keyboard and mouse messages while a movie plays: they
// are consumed, and a key release ends the movie.
class MovieKeyWatcher : public MessageHandler
{
public:
    explicit MovieKeyWatcher(WindowHandle window) : MessageHandler(window) {}
    std::int32_t HandleMessages(WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t) override
    {
        // Nothing resets released, so one key release is remembered until the caller looks at it.
        if (message == WindowMessageKeyUp)
            released = true;
        if (message == WindowMessageKeyDown || message == WindowMessageKeyUp || message == WindowMessageChar ||
            (message >= WindowMessageMouseMove && message <= WindowMessageMouseWheel))
            return 1;
        return 0;
    }
    bool released = false;
};

} // namespace

// Must count in seconds: FrameDue adds a number of frames divided by frames per second to it.
double (*Movie::Clock)() = SystemClock;

Movie::~Movie() { Close(); }

bool Movie::Open(char const* name, bool, int track)
{
    // Lets one Movie be opened again: the old voice, decoder, file and texture go first.
    Close();
    if (!name)
        return false;
    MaterialSystem* ms = Materials();
    file = GFileMan.CreateFileReader(name, "rb");
    if (!file)
    {
        ReportRefusal("ERROR: movie %s cannot be opened\n", name);
        return false;
    }
    VideoSource source;
    // The decoder reads through this file for as long as it is open, so Close shuts the video
    // before the file.
    source.user = file;
    source.read = ReadFile;
    source.seek = SeekFile;
    std::string error;
    video = OpenVideo(source, error);
    if (!video)
    {
        ReportRefusal("ERROR: movie %s: %s\n", name, error.c_str());
        Close();
        return false;
    }
    logo = std::strstr(name, "grim_logo_fin") != nullptr;
    width = VideoWidth(video);
    height = VideoHeight(video);
    frameCount = VideoFrameCount(video);
    fps = VideoFramesPerSecond(video);
    decoded = 0;
    texture = ms ? ms->CreateEmptyTexture(name, width, height, 32, 0x10802) : nullptr;
    // Without a material system the texture is null, so the test ends before ms is used.
    if (!texture || texture == ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex))
    {
        // Forgotten before Close runs, which would otherwise release the built-in texture.
        texture = nullptr;
        ReportRefusal("ERROR: movie %s: no texture of %d x %d\n", name, width, height);
        Close();
        return false;
    }
    current = 0;
    // Sound is optional: whatever happens in OpenSound, Open still succeeds.
    OpenSound(name, track);
    return true;
}

void Movie::OpenSound(char const* name, int track)
{
    AudioDriver* driver = GEngine && GEngine->sound ? GEngine->sound->GetDigitalDriver() : nullptr;
    if (!driver)
        return; // no sound output: silent
    if (!VideoOpenSound(video, track))
    {
        // Track -1 asks for no particular track, so a movie without sound then plays silent with
        // no warning.
        if (track != -1)
            ReportRefusal("WARNING: movie %s has no sound track %d that can be played; it plays silent\n", name, track);
        return;
    }
    sound = driver->OpenFeed(VideoSoundRate(video), VideoSoundChannels(video));
    // Kept beside the voice so that Sound can tell whether the engine still has the same output
    // before the voice is touched.
    soundDriver = driver;
    if (!sound)
        ReportRefusal("WARNING: movie %s: no voice for its sound; it plays silent\n", name);
    // The feed plays at full gain under the output's master volume, so the
    // movie sounds at the sound engine's master volume level.
}

// The voice, while the output it was opened on is still the engine's (an
// output that closed took its voices with it).
AudioFeed* Movie::Sound() const
{
    AudioDriver* driver = GEngine && GEngine->sound ? GEngine->sound->GetDigitalDriver() : nullptr;
    return sound && driver == soundDriver ? sound : nullptr;
}

// Hands what the decoder produced to the voice.
void Movie::FeedSound()
{
    AudioFeed* sound = Sound();
    if (!sound)
        return;
    soundFrames.clear();
    VideoTakeSound(video, soundFrames);
    const uint32_t channels = uint32_t(sound->Channels());
    // Push counts frames of one sample per channel: 2048 samples in stereo are 1024 frames.
    if (!soundFrames.empty())
        sound->Push(soundFrames.data(), uint32_t(soundFrames.size()) / channels);
}

void Movie::DropSound()
{
    AudioFeed* sound = Sound();
    if (!sound)
        return;
    soundFrames.clear();
    // Takes and discards what the decoder has produced but not yet handed over; otherwise sound
    // from before the jump would reach the voice at the next FeedSound.
    VideoTakeSound(video, soundFrames);
    soundFrames.clear();
    sound->Clear();
}

// Play and PlayFrames start over: the sound queued so far is dropped and
// the voice plays on as soon as frames come.
void Movie::RestartSound()
{
    DropSound();
    // Play and PlayFrames clear paused directly, so a call to Pause(false) would return at its
    // first test and leave a paused voice silent. The voice is resumed here instead.
    if (AudioFeed* voice = Sound())
        voice->Pause(false);
}

void Movie::Close()
{
    if (AudioFeed* voice = Sound())
        static_cast<AudioDriver*>(soundDriver)->CloseFeed(voice);
    sound = nullptr;
    soundDriver = nullptr;
    CloseVideo(video);
    video = nullptr;
    if (file)
        GFileMan.Close(file);
    file = nullptr;
    if (texture)
        if (MaterialSystem* ms = Materials())
            ms->ReleaseTexture(texture, true);
    texture = nullptr;
    playing = false;
    current = -1;
}

// Sets only the time origin: this frame is due now and later ones are timed from it. The caller
// sets current, and Update moves the decoder when decoded differs from it.
void Movie::Goto(int frame)
{
    startFrame = frame;
    startTime = Clock();
}

bool Movie::Play(bool l)
{
    loop = l;
    endFrame = frameCount;
    current = 0;
    playing = true;
    loopStart = 0;
    paused = false;
    Goto(0);
    RestartSound();
    return true;
}

bool Movie::PlayFrames(int start, int end, bool l)
{
    loop = l;
    playing = true;
    loopStart = start > 0 ? start : 0;
    // The end is exclusive, and a negative one means the end of the movie: PlayFrames(10, 20,
    // true) decodes frames 10 to 19 and then starts again at 10.
    endFrame = end < 0 ? frameCount : std::min(end, frameCount);
    current = std::min(loopStart, frameCount);
    paused = false;
    Goto(current);
    RestartSound();
    return true;
}

void Movie::Stop()
{
    current = 0;
    playing = false;
    Goto(0);
    DropSound();
    // Silences the voice and leaves paused set. Pause(false) alone does not start the movie again,
    // because playing is false by now; Play or PlayFrames does.
    Pause(true);
}

void Movie::Pause(bool on)
{
    // A second Pause(true) must not overwrite pausedAt, and a second Pause(false) must not shift
    // startTime again.
    if (on == paused)
        return;
    paused = on;
    // Resuming moves the time origin by the length of the pause, so frames do not rush to catch
    // up: with startTime 100, a pause at 103 and a resume at 108, startTime becomes 105 and the
    // movie is still 3 seconds in.
    if (on)
        pausedAt = Clock();
    else
        startTime += Clock() - pausedAt;
    if (AudioFeed* voice = Sound())
        voice->Pause(on);
}

// Changes neither playing nor the picture in the texture. A paused movie keeps its old picture
// until it is resumed, since Update decodes nothing while paused.
bool Movie::Seek(int frame, bool pause)
{
    current = std::min(std::max(frame, 0), frameCount);
    Goto(current);
    DropSound();
    if (pause)
        Pause(true);
    return true;
}

bool Movie::FrameDue() const
{
    // Without a positive frame rate no frame is ever due, which also keeps zero out of the
    // division below.
    if (paused || fps <= 0)
        return false;
    // At 25 frames per second, with startTime 100 and startFrame 0, frame 50 is due at 102. A late
    // movie skips nothing: each Update decodes one frame until the due time lies ahead again.
    return Clock() >= startTime + double(current - startFrame) / fps;
}

bool Movie::Update()
{
    if (!playing || !video || !texture)
        return false;
    if (!FrameDue())
    {
        // Gives up some processor time, since a caller such as PlayMovie would otherwise spin
        // between frames.
        PreciseSleep(500);
        return false;
    }
    RenderDevice* device = Device();
    int pitch = 0;
    uint8_t* pixels = device ? static_cast<uint8_t*>(device->LockTexture(texture, &pitch)) : nullptr;
    // current has not moved, so the same frame is tried again at the next call.
    if (!pixels)
        return false;
    // A row must hold width pixels of 4 bytes each, or the decoder would write past it.
    bool ok = pitch >= width * 4;
    // After a Seek or a loop the decoder stands elsewhere. In straight play both counters step
    // together and no seek is made.
    if (ok && decoded != current)
    {
        ok = VideoSeekFrame(video, current);
        decoded = current;
    }
    if (ok)
    {
        // The second device keeps lockable 32-bit textures as red, green,
        // blue, alpha; the first as blue, green, red, alpha.
        const bool rgba = Graphics() && Graphics()->DeviceType == 2;
        ok = VideoNextFrame(video, pixels, pitch, rgba);
        if (ok)
            ++decoded;
    }
    FeedSound();
    device->UnlockTexture(texture);
    // A failed seek or decode is handled like the last frame: a looping movie goes back to
    // loopStart, any other stops.
    if (ok && current + 1 < endFrame)
        ++current;
    else if (loop)
    {
        current = std::min(loopStart, frameCount);
        Goto(current);
    }
    else
        Stop();
    return true;
}

void Movie::DrawRect(float& qx, float& qy, float& qw, float& qh) const
{
    float vw, vh;
    HUD::ViewSize(vw, vh);
    const float sx = vw / 1024.0f, sy = vh / 768.0f;
    if (x != 0 || y != 0)
    {
        qx = float(x) * sx;
        qy = float(y) * sy;
        qw = float(width) * sx;
        qh = float(height) * sy;
    }
    else if (logo || width <= 0)
    {
        qx = qy = 0;
        qw = vw;
        qh = vh;
    }
    else
    {
        // Full width, with the height following from the movie's shape in the virtual screen: 1280
        // x 544 in a 1024 x 768 view gives qh = 544 * 0.8 = 435.2 and qy = 166, leaving bands
        // above and below.
        qw = vw;
        qh = float(height) * (1024.0f / float(width)) * sy;
        qx = 0;
        qy = float(int((vh - qh) / 2));
    }
}

bool Movie::Draw()
{
    // The result is not needed: when no frame was due, the last one in the texture is drawn again.
    Update();
    HUD* hud = Graphics() ? Graphics()->hud : nullptr;
    MaterialSystem* ms = Materials();
    if (!hud || !ms || !texture)
        return true;
    Material* m = ms->LookupMaterial("def_emufvf_movie");
    float qx, qy, qw, qh;
    DrawRect(qx, qy, qw, qh);
    // The texture may be larger than the movie: 640 pixels in a texture 1024 wide use u from 0 to
    // 0.625.
    const float u1 = texture->Width > 0 ? float(width) / float(texture->Width) : 1.0f;
    const float v1 = texture->Height > 0 ? float(height) / float(texture->Height) : 1.0f;
    MaterialInput input;
    input.Textures[0] = texture;
    hud->DrawQuadShader(m, qx, qy, qw, qh, &input, 0xFFFFFFFF, 0, 0, u1, v1);
    if (m)
        ms->ReleaseMaterial(m, false);
    return true;
}

// ---------------------------------------------------------------- subtitles

void Movie::ParseSubtitles(char const* text, size_t size, DynamicArray<Subtitle>& out)
{
    float start = 0, end = 0;
    size_t at = 0;
    std::string line;
    while (at < size)
    {
        // A line as a 1024-byte line reader takes it: up to 1023
        // characters, the rest of a longer one being the next line.
        line.clear();
        while (at < size && line.size() < 1023)
        {
            const char c = text[at++];
            line += c;
            if (c == '\n')
                break;
        }
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        // A zero byte would cut the line short where it is read through c_str.
        for (char& c : line)
            if (c == '#' || c == '\0')
                c = ' ';
        long v[8] = {};
        // One number is enough here, so a counter line such as "7" also sets the times (start
        // 25200, end 0); the time line that follows replaces them.
        if (ReadTimeLine(line.c_str(), v) >= 1)
        {
            start = float(double(v[0]) * 3600 + double(v[1]) * 60 + double(v[2]) + double(v[3]) * 0.001);
            end = float(double(v[4]) * 3600 + double(v[5]) * 60 + double(v[6]) + double(v[7]) * 0.001);
        }
        else if (line.size() > 1)
        {
            // Lines of one character or none are skipped, which also drops a blank line holding
            // just a carriage return. Each text line becomes an entry of its own, so a subtitle of
            // two lines gives two entries with the same times.
            Subtitle s;
            s.start = start;
            s.end = end;
            s.text = line.c_str();
            out.Add(s);
        }
    }
}

int Movie::ActiveSubtitles(DynamicArray<Subtitle> const& subs, float elapsed, int& first, int shown[3])
{
    int n = 0;
    if (first < 0 || first >= subs.Size())
        first = 0;
    int firstShown = -1;
    for (int i = first; i < subs.Size() && n < 3; ++i)
        if (subs[i].start <= elapsed && elapsed <= subs[i].end)
        {
            if (firstShown < 0)
                firstShown = i;
            shown[n++] = i;
        }
    // Later calls start here and do not look at earlier entries, which relies on entries in time
    // order and on elapsed not going back. With nothing shown, first stays where it was.
    if (firstShown >= 0)
        first = firstShown;
    return n;
}

// ---------------------------------------------------------------- full screen

bool Movie::PlayMovie(char const* name, int track)
{
    GraphicsDevice* g = Graphics();
    View* view = g ? g->GetActiveView() : nullptr;
    RenderDevice* device = Device();
    HUD* hud = g ? g->hud : nullptr;
    if (!view || !device || !hud || !name)
        return false;
    WindowHandle top = view->GetTopmostWindow();
    if (!top || IsPlatformWindowMinimized(top) || GetForegroundPlatformWindow() != top)
        return false;
    Movie movie;
    if (!movie.Open(name, false, track))
        return false;

    DynamicArray<Subtitle> subs;
    std::string language;
    if (GScript.Initialized())
    {
        ScriptObject lang = GScript.Globals()["Cfg"]["Language"];
        if (lang.IsString())
            language = lang.GetString();
    }
    // Movie "a.mpg" with language "german" looks for "a.mpg-german.srt". If it cannot be opened,
    // the movie plays without subtitles.
    const String subName = String::Sprintf("%s-%s.srt", name, language.c_str());
    if (GFile* f = GFileMan.CreateFileReader(subName.AsChar(), "rb"))
    {
        const int64_t size = f->GetSize();
        if (size > 0 && size <= 16 * 1024 * 1024)
        {
            std::string bytes(size_t(size), '\0');
            const int got = f->Read(bytes.data(), int(size));
            if (got > 0)
                ParseSubtitles(bytes.data(), size_t(got), subs);
        }
        GFileMan.Close(f);
    }

    const double start = Clock();
    movie.Play(false);
    const uint32_t savedClear = view->MainViewport.ClearColor;
    view->MainViewport.ClearColor = 0;
    hud->SetFont("timesbd", 30);
    InputSystem* input = GEngine ? GEngine->input : nullptr;
    if (input)
        input->SetUseDInput(false);

    MovieKeyWatcher watcher(top);
    int firstSub = 0;
    bool quit = false;
    while (movie.IsPlaying())
    {
        // Messages are pumped before released is read, so a key let go since the last pass ends
        // the movie in this one.
        while (PumpWindowMessage(&quit))
        {
        }
        if (quit)
            break;
        // The input system is ticked by this loop because the engine's own tick does not run
        // meanwhile; the key states read below depend on it.
        if (input)
            input->Tick();
        bool released = watcher.released;
        if (input && !released)
            for (int key = 8; key < 256 && !released; ++key)
                released = input->GetKeyStatus(key) == 3;
        if (released)
        {
            if (input)
                input->Reset();
            break;
        }
        if (device->Lock(&view->MainViewport))
        {
            movie.Draw();
            // Subtitles follow the time since the start, not the frame number.
            const float elapsed = float(Clock() - start);
            int shown[3];
            const int n = ActiveSubtitles(subs, elapsed, firstSub, shown);
            float vw, vh;
            HUD::ViewSize(vw, vh);
            hud->SetFont("timesbd", 30);
            for (int k = 0; k < n; ++k)
            {
                char const* text = subs[shown[k]].text.AsChar() ? subs[shown[k]].text.AsChar() : "";
                const int x = (int(vw) - hud->GetTextWidth(text)) / 2;
                // Three line places are counted from the bottom: in a view 768 high with text 30
                // high they lie at 678, 708 and 738, and a single line takes the topmost.
                const int y = int(vh) - (3 - k) * hud->GetTextHeight(text);
                hud->Print(x, y, text, 0xFFFFFFFF, false, 1.0f, 800, 600);
            }
            device->Unlock();
            device->Present(view->GetActiveWindow());
        }
    }
    // The pump above took the quit request, so it is posted again for the message loop outside.
    if (quit)
        PostQuitMessage();
    // An empty frame, presented while ClearColor is still 0, takes the place of the last movie
    // picture.
    if (device->Lock(&view->MainViewport))
    {
        device->Unlock();
        device->Present(view->GetActiveWindow());
    }
    movie.Stop();
    movie.Close();
    if (input)
    {
        input->SetUseDInput(true);
        input->Reset();
    }
    view->MainViewport.ClearColor = savedClear;
    return true;
}
