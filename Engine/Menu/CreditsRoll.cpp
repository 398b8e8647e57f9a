/*
 * Plays the credits as scrolling text over a movie, inside a loop of its own that returns when the
 * roll is over. ShowCredits measures the text window, opens the movie, has ReadLines turn the
 * language's credits file into styled lines, then pauses other sounds and switches the input mode.
 * Each pass of the loop either handles one window message or draws a frame and lets
 * Scroll::Advance move the text by the clock. The roll ends when the movie stops, a key is
 * released, the program quits or the text has run out. Sound and input are then put back and a
 * menu screen is opened.
 */
#include "Menu/CreditsRoll.h"

#include <cstring>
#include <memory>

#include "Audio/MilesEngine.h"
#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Core/System/MessageHandler.h"
#include "Hud/HUD.h"
#include "Hud/Movies/Movie.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Scene/View.h"
#include "Script/DataPresence.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace credits
{
// Appends to out, and lines already there count towards MaxLines. ShowCredits relies on this by
// passing a list that already starts with blank lines.
void ReadLines(char const* bytes, size_t n, std::vector<CreditLine>& out)
{
    static const int kSizes[4] = {40, 32, 24, 20};
    static const uint32_t kColours[4] = {0xFFFFFF, 0xFFBA7A, 0xD1D1D1, 0xD60017};
    auto push = [&](std::string const& s) {
        // The loop's own limit is not enough, because one title adds three lines in a single pass.
        if (out.size() >= MaxLines)
            return;
        CreditLine l;
        l.text = String(s.c_str());
        // Needs both codes and at least one character of text. "13Cast" is drawn at size 40 in
        // 0xD1D1D1, while "11" alone or "5 Cast" becomes a blank line.
        if (s.size() >= 3 && s[0] >= '1' && s[0] <= '4' && s[1] >= '1' && s[1] <= '4')
        {
            l.drawn = true;
            l.size = kSizes[s[0] - '1'];
            l.colour = kColours[s[1] - '1'];
        }
        out.push_back(std::move(l));
    };
    size_t at = 0;
    while (at < n && out.size() < MaxLines)
    {
        // One read of at most 1023 characters, up to and with a line feed.
        std::string line;
        while (at < n && line.size() < 1023)
        {
            const char c = bytes[at++];
            line += c;
            if (c == '\n')
                break;
        }
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        // A zero byte ends the text as the reader of a line sees it.
        line = line.c_str();
        for (char& c : line)
            if (c == '#')
                c = ' ';
        // Judged by the first character alone, so a line such as "1" is not drawn itself but still
        // adds its two blank neighbours.
        const bool title = !line.empty() && (line[0] == '1' || line[0] == '2');
        if (title)
            push("");
        push(line);
        if (title)
            push("");
    }
}

// Fades so that a line keeps its brightness when it moves up a slot. With lineHeight 22 and scroll
// 11, f is 64: the top two slots get 64 and 191, the bottom two 192 and 64. At the end of a step
// slot 1 is close to 128, which is where slot 0 begins. The top slots are tested first and win in
// a very small window.
int SlotAlpha(int slot, int visible, int scroll, int lineHeight)
{
    const int f = lineHeight > 0 ? scroll * 128 / lineHeight : 0;
    if (slot == 0)
        return 128 - f;
    if (slot == 1)
        return 255 - f;
    if (slot == visible - 1)
        return f;
    if (slot == visible - 2)
        return 128 + f;
    return 255;
}

// Call once per pass with the same clock that set lastStep. A stepTime of 0 or less stops the
// scrolling.
void Scroll::Advance(double now)
{
    if (stepTime > 0 && now - lastStep > stepTime)
    {
        // Whole pixels only: with a step of 0.02, a gap of 0.05 seconds moves 2 pixels, and
        // lastStep then starts afresh from now.
        scroll += int((now - lastStep) / stepTime);
        lastStep = now;
    }
    // Moves on by one line per call at most and restarts at pixel 0, which keeps scroll below
    // lineHeight for SlotAlpha.
    if (scroll >= lineHeight)
    {
        ++first;
        scroll = 0;
    }
}
} // namespace credits

namespace
{
// Takes the window's keyboard and mouse messages during the roll; a key
// release ends it.
class CreditsKeyWatcher : public MessageHandler
{
public:
    explicit CreditsKeyWatcher(WindowHandle window) : MessageHandler(window) {}
    std::int32_t HandleMessages(WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t) override
    {
        if (message == WindowMessageKeyUp)
            released = true;
        // Returns 1 for the keyboard and mouse messages it takes and 0 for the rest. Key presses
        // are taken too, but only a release sets the flag.
        if (message == WindowMessageKeyDown || message == WindowMessageKeyUp || message == WindowMessageChar ||
            (message >= WindowMessageMouseMove && message <= WindowMessageMouseWheel))
            return 1;
        return 0;
    }
    bool released = false;
};

String ScriptText(ScriptObject v) { return v.IsString() ? String(v.GetString()) : String(""); }

// The whole credits file, or false; files over 4 MB are not read.
bool ReadFile(String const& path, std::string& bytes)
{
    GFile* f = GFileMan.CreateFileReader(path.AsChar(), "rb");
    if (!f)
        return false;
    const int64_t size = f->GetSize();
    bool ok = size >= 0 && size <= 4 * 1024 * 1024;
    if (ok)
    {
        bytes.assign(size_t(size), '\0');
        const int got = size > 0 ? f->Read(bytes.data(), int(size)) : 0;
        bytes.resize(size_t(got > 0 ? got : 0));
    }
    GFileMan.Close(f);
    return ok;
}
} // namespace

// Does nothing unless the view, device, HUD and scripts exist and the window is in front and not
// minimized. The early returns all come before sound or input is changed, so they have nothing to
// undo.
void KilnMenu::ShowCredits(bool)
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    View* view = g ? g->GetActiveView() : nullptr;
    RenderDevice* device = g ? g->device : nullptr;
    HUD* hud = g ? g->hud : nullptr;
    if (!view || !device || !hud || !GScript.Initialized())
        return;
    WindowHandle top = view->GetTopmostWindow();
    if (!top || IsPlatformWindowMinimized(top) || GetForegroundPlatformWindow() != top)
        return;
    ScriptObject globals = GScript.Globals();
    const String language = ScriptText(globals["Cfg"]["Language"]);
    float W, H;
    HUD::ViewSize(W, H);
    hud->SetFont("credits", 20);
    const int lineHeight = hud->GetTextHeight() + 2;
    // The text window scales with the screen height. At a height of 768 it starts at 220 and is
    // about 430 tall, which gives 19 slots of 22 pixels when the font measures 20.
    const int visible = lineHeight > 0 ? int(float(430 * int(H)) * 0.0013020834f / float(lineHeight)) : 0;
    const int textTop = int(H * 0.28645834f);
    credits::Scroll scroll;
    scroll.lineHeight = lineHeight;
    ScriptObject speed = globals["Tweak"]["HUD"]["CreditsScrollSpeed"];
    // The script gives milliseconds and the clock counts seconds, so 20 becomes 0.02. Without a
    // number the default of Scroll stays.
    if (speed.IsNumber())
        scroll.stepTime = double(speed.GetFloat()) * 0.001;

    const String movieName = ScriptText(globals["Tweak"]["Credits"]["Movie1"]);
    if (movieName.Len() == 0)
        return;
    auto movie = std::make_unique<Movie>();
    if (!movie->Open(movieName.AsChar(), false, -1))
        return;
    std::string bytes;
    if (!ReadFile(String::Sprintf("../Data/LScripts/Main/Credits_%s.txt", language.AsChar() ? language.AsChar() : ""),
                  bytes))
        return;
    // One blank line per slot comes first, so the window starts empty and the text enters from the
    // bottom.
    std::vector<CreditLine> lines(size_t(visible > 0 ? visible : 0));
    credits::ReadLines(bytes.data(), bytes.size(), lines);

    MilesEngine* sound = GEngine->sound;
    // -1 means there is nothing to delete or resume at the end.
    int paused = -1, music = -1;
    if (sound)
    {
        // Done before the credits music is created, so the music is not among the paused sounds.
        paused = sound->PauseCurrentlyPlayingSounds();
        const String musicName = ScriptText(globals["Tweak"]["Credits"]["Music1"]);
        if (musicName.Len() > 0)
        {
            music = sound->StreamingSound_Create(musicName.AsChar());
            if (music != -1)
            {
                sound->StreamingSound_SetVolume(music, 1.0f);
                sound->StreamingSound_Play(music);
            }
        }
    }
    InputSystem* input = GEngine->input;
    if (input)
    {
        input->Reset();
        input->SetUseDInput(false);
    }
    movie->Play(true);
    // lastStep starts at 0, so without this the first Advance would count all the time on the
    // clock: at 10 seconds and a step of 0.02 the text would jump 500 pixels.
    scroll.lastStep = Movie::Clock();
    CreditsKeyWatcher watcher(top);
    bool quit = false;
    while (movie->IsPlaying())
    {
        // Waiting messages are handled one per pass before anything is drawn, so a release or quit
        // takes effect before the next frame.
        if (PumpWindowMessage(&quit))
        {
            if (quit || watcher.released)
            {
                if (input)
                    input->Reset();
                break;
            }
            continue; // a pass that took a message draws nothing
        }
        if (input)
            input->Tick();
        if (device->Lock(&view->MainViewport))
        {
            hud->DrawQuad(nullptr, 0, 0, W, H, 0xff000000, 0, 0, 1, 1);
            const bool drew = movie->Draw();
            if (drew)
                for (int k = 0; k < visible; ++k)
                {
                    const size_t i = size_t(scroll.first + k);
                    if (i >= lines.size() || !lines[i].drawn)
                        continue;
                    const uint32_t alpha = uint32_t(credits::SlotAlpha(k, visible, scroll.scroll, lineHeight)) & 0xFF;
                    hud->SetFont("credits", lines[i].size);
                    char const* text = lines[i].Shown();
                    const int h = hud->GetTextHeight();
                    const int w = hud->GetTextWidth(text);
                    // Centres the text in its slot, since sizes differ. With textTop 220, slot 2,
                    // lineHeight 22, scroll 5 and a height of 20, y is 220 + 44 - 5 + 1 = 260.
                    // Text taller than the slot spills over evenly above and below.
                    const int y = textTop + k * lineHeight - scroll.scroll + (lineHeight - h) / 2;
                    const int x = (int(W) - w) / 2;
                    // A black copy one pixel down and right, drawn first so that it lies under the
                    // coloured text as a shadow with the same alpha.
                    hud->Print(x + 1, y + 1, text, alpha << 24, false, 1.0f, 800, 600);
                    hud->Print(x, y, text, lines[i].colour | alpha << 24, false, 1.0f, 800, 600);
                }
            device->Unlock();
            // A frame is shown only when the movie drew one. The device is unlocked either way.
            if (drew)
                device->Present(view->GetActiveWindow());
        }
        scroll.Advance(Movie::Clock());
        // True once all lines have left the top of the window. Stopping the movie is what ends the
        // loop, through IsPlaying.
        if (size_t(scroll.first) > lines.size())
        {
            movie->Seek(0, false);
            movie->Stop();
        }
    }
    // The quit message was taken by the loop above, so it is posted again for the program's own
    // message handling.
    if (quit)
        PostQuitMessage();
    if (input)
    {
        // Undoes the switch made before the roll, setting the mode first and resetting afterwards.
        input->SetUseDInput(true);
        input->Reset();
    }
    lines.clear();
    movie->Stop();
    movie->Close();
    movie.reset();
    if (sound)
    {
        // The credits music goes before the paused sounds come back, so the two do not overlap.
        if (music != -1)
            sound->StreamingSound_Delete(music);
        if (paused != -1)
            sound->ResumeSounds(paused);
    }
    GScript.DoString(IsOnyxEdition() ? "KilnMenu:ActivateScreen(OptionsMenu)" : "KilnMenu:ActivateScreen(MainMenu)");
}
