/*
 * Shows progress during a level load by drawing and presenting frames from inside the loader's own
 * calls. Activate lets the scripts fill the icon and tip tables, SetOverall sets what a step is
 * worth, and Progress turns finished steps into a percentage and decides whether a frame is due. A
 * frame runs through Render, which holds the device lock, then DrawFrame and DrawProgress, where
 * the picture cycle, voice-overs and letter fades also advance, so these depend on frames being
 * drawn. Icons borrow their textures from the pictures store, which outlives one load, while
 * Cleanup resets records and counters.
 */
#include "Menu/LoadingScreen.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "Audio/MilesEngine.h"
#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFileManager.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Core/System/MessageHandler.h"
#include "Hud/HUD.h"
#include "Input/InputSystem.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
constexpr unsigned long kFlags = 0x8000a;
// The tip band's share of the view height: 123 of 768 rows, so 123 pixels at a height of 768.
constexpr float kTipBand = 0.16015625f;

double SteadyNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Goes through the replaceable pointer, so the timers in this class follow whatever clock has been
// set there.
double Now() { return LoadingScreen::Clock(); }
// These lookups start from GEngine at each call and give null while the engine or its graphics
// device is absent, so callers test the result before using it.
MilesEngine* SoundEngine() { return GEngine ? GEngine->sound : nullptr; }
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
MaterialSystem* Materials() { return Graphics() ? Graphics()->materials : nullptr; }
HUD* Hud() { return Graphics() ? Graphics()->hud : nullptr; }
char const* C(String const& s) { return s.AsChar() ? s.AsChar() : ""; }

Texture* Load(char const* name)
{
    MaterialSystem* m = Materials();
    return m ? m->CreateTexture(name, kFlags, 0, false) : nullptr;
}
// Nulls the caller's pointer even when there is no material system to give the texture back to, so
// a second call on it does nothing.
void Release(Texture*& t)
{
    if (t)
        if (MaterialSystem* m = Materials())
            m->ReleaseTexture(t, false);
    t = nullptr;
}
// The file's own size wins over the texture's, which serves when the file size is zero. A null
// texture measures 0, so code that divides by the result has to test it first.
int ImageWidth(Texture const* t) { return t ? (t->FileWidth ? t->FileWidth : t->Width) : 0; }
int ImageHeight(Texture const* t) { return t ? (t->FileHeight ? t->FileHeight : t->Height) : 0; }

bool Defined(char const* function)
{
    if (!GScript.Initialized())
        return false;
    lua_State* L = GScript.GetState();
    // lua_getglobal pushes a value even for an undefined name (nil), so the pop must run for both
    // answers; otherwise the Lua stack would grow with each query.
    lua_getglobal(L, function);
    const bool yes = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return yes;
}

// The comparison is case-sensitive and knows just the listed spellings: "DM_" and "dm_" match,
// "Dm_" does not.
bool MultiplayerName(String const& level)
{
    static char const* const kPrefixes[] = {"DM_", "DMVyx_", "CTF_", "CTA_", "dm_", "dmvyx_", "ctf_", "cta_"};
    char const* s = C(level);
    for (char const* p : kPrefixes)
        if (std::strncmp(s, p, std::strlen(p)) == 0)
            return true;
    return false;
}
} // namespace

double (*LoadingScreen::Clock)() = SteadyNow;

LoadingScreen::~LoadingScreen()
{
    // Runs first because it stops the voice-over and clears the icons' borrowed texture pointers
    // before the store gives those textures back.
    Cleanup();
    Release(background);
    Release(bar);
    Release(barMask);
    for (int i = 0; i < pictures.Size(); ++i)
        Release(pictures[i].texture);
    pictures.Clear();
}

// Failed loads are stored too, as null, so asking again for the same name neither reads nor
// reports the file again. Without a material system nothing is stored, and a later call can still
// load the picture.
Texture* LoadingScreen::LoadPicture(String const& name, char const* what)
{
    for (int i = 0; i < pictures.Size(); ++i)
        if (pictures[i].name == name)
            return pictures[i].texture;
    MaterialSystem* m = Materials();
    if (!m)
        return nullptr;
    const unsigned said = RefusalCount();
    Texture* t = m->CreateTexture(C(name), kFlags, 0, false);
    // The material system answers a file it cannot read with its stand-in
    // texture, which the screen does not show. One line names the file:
    // the texture reader's own when it gave one.
    if (t == m->GetBuiltinTexture(MaterialSystem::BuiltinNoTex))
    {
        if (RefusalCount() == said)
            ReportRefusal("ERROR: the loading screen's %s \"%s\" is missing or damaged", what, C(name));
        t = nullptr;
    }
    pictures.Add(Picture{name, t});
    return t;
}

// The text is emptied before the test for an unchanged state, so switching on twice clears the
// text again but ignores the second level name and quiet flag.
void LoadingScreen::Activate(bool on, int, String level, bool quiet)
{
    Text = String("");
    if (on == Active)
        return;
    if (!on)
    {
        Cleanup();
        Active = false;
        voiceAndLetters = !quiet;
        return;
    }
    Active = true;
    voiceAndLetters = !quiet;
    if (MultiplayerName(level))
    {
        // The folder's own spelling, whatever case the caller used.
        levelName = level;
        DynamicArray<String> folders;
        GFileMan.FindFiles("../Data/Levels/*", folders, 4);
        // When no folder matches apart from case, the caller's spelling stays in levelName.
        for (int i = 0; i < folders.count; ++i)
            if (strcasecmp(C(folders.data[i]), C(level)) == 0)
            {
                levelName = folders.data[i];
                break;
            }
        GFileManager::ClearFiles(folders);
    }
    if (!Materials())
        return; // counted, never drawn
    if (!background)
        background = Load("HUD/loading/loading");
    // The counts restart before the script hooks run, because SetIcon and SetLoadingTip count the
    // records up again. The tip time is set far in the past so that the first counted Progress
    // call already moves on to the next tip.
    iconCount = 0;
    currentTip = 0;
    tipTimer = -9999.0;
    if (Defined("LoadScreen_FillIcons"))
        GScript.Call("LoadScreen_FillIcons", 0, "");
    if (Defined("LoadScreen_FillTips"))
        GScript.Call("LoadScreen_FillTips", 0, "");
    if (!bar)
        bar = Load("HUD/progress_bar");
    if (!barMask)
        barMask = Load("HUD/progress_bar_a");
    iconStarted = false;
    if (background)
        Render(false);
}

void LoadingScreen::Cleanup()
{
    // The pictures stay loaded for the next loading screen: on the second
    // render device a texture given back once the level is in left the
    // level drawn black.
    for (Icon& i : icons)
        i = Icon();
    for (Tip& t : tips)
        t = Tip();
    iconCount = tipCount = currentTip = 0;
    highestIcon = currentIcon = 0;
    // Zero means the picture cycle has not started; DrawProgress then takes the current time and
    // begins at icon 1.
    iconTimer = 0.0;
    iconStarted = false;
    StopVoice();
    tipTimer = 0;
    OverallSteps = DoneSteps = 0;
    PercentPerStep = Percent = m_drawnPercent = 0.0f;
    levelName = String("");
}

// Steps are weighted by PercentPerStep: at 0.25 percent a step, 8 steps add 2 percent, and the sum
// is capped at 100. Steps reported before SetOverall are dropped, because OverallSteps is still
// zero.
void LoadingScreen::Progress(int steps, bool redraw)
{
    if (!Active || OverallSteps == 0)
        return;
    const double now = Now();
    // A tip stays for at least 10 seconds and changes on the next progress report after that, not
    // while drawing. Past the last tip the index returns to 0, where it also stays when there are
    // no tips.
    if (now - tipTimer > 10.0)
    {
        if (++currentTip >= tipCount)
            currentTip = 0;
        tipTimer = now;
    }
    DoneSteps += steps;
    Percent += static_cast<float>(steps) * PercentPerStep;
    if (Percent > 100.0f)
        Percent = 100.0f;
    bool due = redraw || now - m_drawnTime > 0.02;
    // Measured against the percentage recorded at the last large enough move, so small moves add
    // up: two reports of 0.05 percent make 0.10 and draw on the second.
    const float moved = Percent - m_drawnPercent;
    if (moved > 0.09f || moved < -0.09f)
    {
        m_drawnPercent = Percent;
        due = true;
    }
    if (due)
    {
        ++Draws;
        Draw();
        // A letter's fade runs to its end inside this call: each frame
        // steps it once, so 255 frames end any fade. The pictures do not
        // turn meanwhile (a fade slower than its picture's time turned it
        // away mid-fade, and the letter, no longer drawn, faded no further
        // while every call drew its 255 frames), and the frames stop as
        // soon as one steps no fade.
        m_fadeFrames = true;
        for (int frame = 0; frame < 255 && LetterFading() && Active && background; ++frame)
        {
            const int steps = m_fadeSteps;
            ++Draws;
            Draw();
            if (m_fadeSteps == steps)
                break;
        }
        m_fadeFrames = false;
        // The next frame of the time rule is due 0.02 s of loading after
        // this one was presented, not after this call began: a frame that
        // takes longer than that (a slow renderer, a busy machine, a
        // letter's whole fade) would otherwise make every following call
        // draw, and the load would do little but draw.
        m_drawnTime = Now();
    }
}

// Starts at 1 because icon 0 is the progress picture and takes no part in the letter loop of
// DrawProgress.
bool LoadingScreen::LetterFading() const
{
    for (int i = 1; i <= highestIcon && i < TableSize; ++i)
        if (icons[i].fadeDir != 0)
            return true;
    return false;
}

void LoadingScreen::Draw() { Render(false); }

// A null text counts as empty. The redraw is a progress report of zero steps, so the percentage
// does not move, and no frame appears unless the screen is active with an overall count set.
void LoadingScreen::SetLoadingText(char const* text, bool redraw)
{
    Text = String(text ? text : "");
    if (redraw)
        Progress(0, true);
}

// Spreads percent over the steps added since the previous target. From 0 to 200 for 50 percent
// gives 0.25 a step; going on to 300 for another 50 gives 0.5.
void LoadingScreen::SetOverall(int target, float percent)
{
    if (target == OverallSteps)
        return;
    PercentPerStep = percent / float(target - OverallSteps);
    OverallSteps = target;
}

// Index 0 starts a new set, so records are to be filled in from 0 upwards. The count rises with
// each accepted call, not with each distinct index, and DrawProgress uses it as the end of the
// picture cycle: setting one index twice lengthens the cycle.
bool LoadingScreen::SetIcon(int index, int x, int y, String const& texture, String const& voice,
                            String const& letter, float displayTime, float letterX, float letterY,
                            String const& letterTexture, float letterWidth, float letterHeight)
{
    if (index < 0 || index >= TableSize)
        return false;
    if (index == 0)
        iconCount = highestIcon = 0;
    if (iconCount >= TableSize)
        return false;
    Icon& i = icons[index];
    i.x = x;
    i.y = y;
    // Cleared first, so an empty texture or letter name does not leave the pointer of the record
    // that was here before. The textures stay in the store.
    i.picture = i.mask = i.letterPicture = nullptr;
    i.texture = texture;
    if (texture.Len() > 0)
    {
        i.picture = LoadPicture(texture, "picture");
        if (voice.Len() > 0)
            i.voice = voice;
        if (letter.Len() > 0)
            i.letter = letter;
        i.displayTime = displayTime;
        if (texture.Find("loading_screen_pasek"))
            i.mask = LoadPicture(texture + "_a", "picture mask");
    }
    i.letterX = letterX;
    i.letterY = letterY;
    i.letterWidth = letterWidth;
    i.letterHeight = letterHeight;
    i.letterTexture = letterTexture;
    if (letterTexture.Len() > 0)
        i.letterPicture = LoadPicture(letterTexture, "letter");
    ++iconCount;
    return true;
}

bool LoadingScreen::SetLoadingTip(int index, int a, int b, String const& text)
{
    if (index < 0)
    {
        tipCount = currentTip = 0;
        return true;
    }
    if (index >= TableSize)
        return false;
    if (index == 0)
        tipCount = currentTip = 0;
    if (tipCount >= TableSize)
        return false;
    tips[index].text = text;
    tips[index].a = a;
    tips[index].b = b;
    ++tipCount;
    return true;
}

// Falls from 255 at 0 percent to 1 at 100; at 25 percent it is 255 - 63.5, cut to 191. A result of
// 0 is raised to 1, so rounding near the end cannot push it below that.
uint8_t LoadingScreen::Threshold() const
{
    const uint8_t t = static_cast<uint8_t>(static_cast<int>(255.0f - Percent * 2.54f));
    return t == 0 ? 1 : t;
}

// Having nothing to draw counts as success. False means that no frame could be shown, which
// ContinueAfterLoading takes as the end of its wait.
bool LoadingScreen::Render(bool continueMode)
{
    if (!continueMode && (!Active || !background))
        return true;
    GraphicsDevice* g = Graphics();
    View* view = g ? g->GetActiveView() : nullptr;
    RenderDevice* device = g ? g->device : nullptr;
    if (!view || !device)
        return false;
    float w, h;
    HUD::ViewSize(w, h);
    Viewport& vp = view->MainViewport;
    // The viewport belongs to the view, so its clear colour is borrowed for this frame and put
    // back both when the lock fails and after the present. A new exit in between must restore it
    // too.
    const uint32_t clear = vp.ClearColor;
    vp.ClearColor = 0;
    vp.Resize(int(w), int(h));
    device->RestoreDefaultTargets();
    if (!device->Lock(&vp))
    {
        vp.ClearColor = clear;
        return false;
    }
    DrawFrame(continueMode);
    device->Unlock();
    device->Present(view->GetActiveWindow());
    vp.ClearColor = clear;
    return true;
}

// Positions are laid out for 1024 by 768 and scaled to the view: at 1280 by 960 the caption's 80,
// 645 becomes 100, 806. The background goes first because what follows is drawn over it.
void LoadingScreen::DrawFrame(bool continueMode)
{
    HUD* hud = Hud();
    if (!hud)
        return;
    float w, h;
    HUD::ViewSize(w, h);
    const float sx = w / 1024.0f, sy = h / 768.0f;
    if (background)
        hud->DrawQuad(background, 0, 0, w, h, 0xffffffff, 0, 0, 1, 1);
    DrawProgress();
    if (!continueMode && levelName.Len() > 0)
    {
        String caption;
        if (GScript.Initialized())
        {
            // The word before the level name comes from the script table TXT. If the entry is not
            // a string the caption stays empty and the name is still printed.
            ScriptObject t = GScript.Globals()["TXT"]["Loading"];
            if (t.IsString())
                caption = String(t.GetString());
        }
        // The level's name is printed as text, never formatted as a pattern.
        const String text = caption + "\n" + levelName + "...";
        hud->SetFont("timesbd", 28);
        hud->Print(int(sx * 80.0f), int(sy * 645.0f), C(text), 0xffffba7a, false, 1.0f, 800, 600);
    }
    if (continueMode)
    {
        hud->SetFont("timesbd", 40);
        // A pulse between 12 and 242.
        const int alpha = int((std::sin(Now() * 3.0) * 0.45 + 0.5) * 255.0);
        if (Defined("Hud_PressAnyKeyToContinue"))
            GScript.Call("Hud_PressAnyKeyToContinue", 0, "%d", alpha);
    }
}

// Moves the animation on as well as drawing it: each call steps the fading letters once and may
// switch the picture, so an extra call changes what the next frame shows.
void LoadingScreen::DrawProgress()
{
    // The cycle, the voice-overs and the fades run on without a HUD; only
    // the drawing needs one.
    HUD* hud = Hud();
    float w, h;
    HUD::ViewSize(w, h);
    const float sx = w / 1024.0f, sy = h / 768.0f;
    const double now = Now();

    // The picture cycle through icons 1 and up.
    if (iconCount > 1)
    {
        if (iconTimer == 0.0)
        {
            iconTimer = now;
            currentIcon = 1;
        }
        // Starts the first icon's voice-over; later ones start at the switch below. It comes
        // before the time test because PlayVoiceSound can replace the icon's displayTime.
        if (!iconStarted)
        {
            iconStarted = true;
            if (voiceAndLetters)
                PlayVoiceSound();
            icons[currentIcon].fade = 0;
        }
        // Wraps to 1, not 0, since icon 0 is the progress picture: with four icons the order is 1,
        // 2, 3, 1. The zeroed fade makes the new icon's letter appear from nothing again.
        if (!m_fadeFrames && now - iconTimer > icons[currentIcon].displayTime)
        {
            if (++currentIcon >= iconCount)
                currentIcon = 1;
            iconTimer = now;
            if (voiceAndLetters)
                PlayVoiceSound();
            icons[currentIcon].fade = 0;
        }
        Icon const& i = icons[currentIcon];
        if (Texture* t = hud ? i.picture : nullptr)
        {
            // The icon's offset is counted in the picture's own pixels: x = 64 in a picture 1024
            // wide lands at 100 on a view 1600 wide. The size test below keeps an empty picture
            // from dividing by zero.
            const float tw = float(ImageWidth(t)), th = float(ImageHeight(t));
            if (tw > 0 && th > 0)
                hud->DrawQuad(t, float(i.x) * w / tw, float(i.y) * h / th, w, h, 0xffffffff, 0, 0, 1, 1);
        }
    }

    // The progress picture of icon 0, revealed as the percentage rises.
    const uint8_t threshold = Threshold();
    if (Texture* t = hud ? icons[0].picture : nullptr)
    {
        Icon const& i = icons[0];
        const float tw = float(ImageWidth(t)), th = float(ImageHeight(t));
        if (i.mask)
        {
            Texture* pair[2] = {t, i.mask};
            hud->DrawProgressWires(pair, float(i.x), float(i.y) * sy, tw * sx, th * sy, threshold, 0, 0, 1, 1, 1, 1);
        }
        else
            hud->DrawQuadAlphaTest(t, float(i.x), float(i.y) * sy, tw * sx, th * sy, threshold, 0, 0, 1, 1);
    }

    if (hud && GScript.Initialized() && GScript.Globals()["Tweak"]["ShowLoadingProgress"].GetBool())
    {
        const String line = String::Sprintf("Percent: %.1f\n", double(Percent)) + Text;
        hud->SetFont("tahomabd", 20);
        hud->Print(10, 0, C(line), 0xffffffff, false, 1.0f, 800, 600);
    }

    // The letters: the newest fades in, the oldest fades out.
    if (voiceAndLetters && currentIcon > 0)
    {
        if (highestIcon < currentIcon)
            highestIcon = currentIcon;
        Icon& current = icons[currentIcon];
        if (current.letter.Len() > 0)
        {
            int index = currentIcon;
            // Walks from the icon after the current one round to the current one, which is drawn
            // last and so on top. With three icons shown and icon 2 current the order is 3, 1, 2,
            // from oldest to newest.
            for (int step = 0; step < highestIcon; ++step)
            {
                if (++index > highestIcon)
                    index = 1;
                // With a single icon shown, the first index is the current letter itself, which
                // must not be sent out again.
                if (step == 0 && highestIcon != 1 && icons[index].fade > 0)
                    icons[index].fadeDir = -1;
                DrawLetter(index);
            }
            // Set after drawing, so a new letter spends its first frame at level 0 and climbs from
            // the next. At 255 DrawLetter clears the direction and this test leaves it idle.
            if (current.fade < 255)
                current.fadeDir = +1;
        }
    }

    if (!hud)
        return;
    if (tipCount > 0)
    {
        // The band goes down before the script hook runs, so the tip's text lies on top of it.
        hud->DrawQuad(nullptr, 0, h - h * kTipBand, w, h * kTipBand, 0xc8000000, 0, 0, 1, 1);
        if (Defined("HUD_ShowTip") && currentTip >= 0 && currentTip < TableSize)
        {
            Tip const& t = tips[currentTip];
            GScript.Call("HUD_ShowTip", 0, "%s,%d,%d,%d", C(t.text), t.a, t.b, 255);
        }
    }
    if (Defined("HUD_ShowLoadLevelName"))
        GScript.Call("HUD_ShowLoadLevelName", 0, "");
    if (bar)
    {
        Texture* pair[2] = {bar, barMask};
        const float tw = float(ImageWidth(bar)), th = float(ImageHeight(bar));
        hud->DrawProgressWires(pair, 0, h - th, tw * sx, th, threshold, 0, 0, 1, 1, 1, 1);
    }
}

// Steps the fade by one level even without a HUD or a letter text, because Progress keeps drawing
// while a direction is set. The alpha is read before the step, so a frame shows the level the fade
// had on entry.
void LoadingScreen::DrawLetter(int index)
{
    HUD* hud = Hud();
    if (index < 0 || index >= TableSize)
        return;
    float w, h;
    HUD::ViewSize(w, h);
    // A view size of zero falls back to a factor of 1, which keeps the division by sx in the
    // script call valid. That division hands the hook its width in layout units, while x and y are
    // in view pixels.
    const float sx = w > 0 ? w / 1024.0f : 1.0f, sy = h > 0 ? h / 768.0f : 1.0f;
    Icon& i = icons[index];
    const float x = i.letterX * sx, y = i.letterY * sy, lw = i.letterWidth * sx, lh = i.letterHeight * sy;
    const int alpha = i.fade;
    if (i.fadeDir != 0)
        ++m_fadeSteps;
    if (i.fadeDir > 0 && ++i.fade >= 255)
    {
        i.fade = 255;
        i.fadeDir = 0;
    }
    else if (i.fadeDir < 0 && --i.fade <= 0)
    {
        i.fade = 0;
        i.fadeDir = 0;
    }
    if (i.letter.Len() == 0)
        return;
    if (hud && i.letterPicture)
        hud->DrawQuad(i.letterPicture, x, y, lw, lh, uint32_t(alpha) << 24 | 0xffffffu, 0, 0, 1, 1);
    if (Defined("Hud_ShowLetter"))
        GScript.Call("Hud_ShowLetter", 0, "%f,%f,%f,%d,%s", double(x), double(y), double(lw / sx), alpha,
                     C(i.letter));
}

// The handle is forgotten even when no sound engine is left, so a stale one cannot be stopped
// later.
void LoadingScreen::StopVoice()
{
    if (voiceSound == -1)
        return;
    if (MilesEngine* sound = SoundEngine())
    {
        sound->Sound2D_Stop(voiceSound);
        sound->Sound2D_Delete(voiceSound);
    }
    voiceSound = -1;
}

void LoadingScreen::PlayVoiceSound()
{
    MilesEngine* sound = SoundEngine();
    if (!sound)
        return;
    // Comes before the voice test, so moving to an icon without a voice-over still ends the
    // previous one.
    StopVoice();
    if (currentIcon < 0 || currentIcon >= TableSize)
        return;
    Icon& i = icons[currentIcon];
    if (i.voice.Len() == 0)
        return;
    const String file = String("../Data/Sounds/") + i.voice + ".wav";
    const unsigned said = RefusalCount();
    const int h = sound->Sound2D_Create(C(file), 0);
    if (h == -1)
    {
        // Reported once (by the sound reader when it said why): the icon
        // goes on without its voice-over.
        if (RefusalCount() == said)
            ReportRefusal("ERROR: the loading screen's voice-over \"%s\" is missing or damaged", C(file));
        i.voice = String("");
        return;
    }
    sound->Sound2D_SetLoopCount(h, 1);
    sound->Sound2D_SetAlwaysSameSpeed(h, true);
    sound->Sound2D_SetVolume(h, 1.0f, 0);
    sound->Sound2D_NoSpeedRandomize(h);
    sound->Sound2D_Play(h);
    voiceSound = h;
    int total = 0, current = 0;
    sound->Sound2DGetMs(h, &total, &current);
    // Whole seconds plus 3: a recording of 4700 ms gives 4 + 3 = 7 seconds. This replaces the time
    // set through SetIcon, so the picture outlasts its voice-over.
    i.displayTime = float(total / 1000 + 3);
}

namespace
{
// Watches the window during the key wait: a key message ends the wait and
// still reaches the window; mouse messages are dropped.
class KeyWaitWatcher : public MessageHandler
{
public:
    explicit KeyWaitWatcher(WindowHandle window) : MessageHandler(window) {}
    std::int32_t HandleMessages(WindowHandle, std::uint32_t message, std::uintptr_t, std::intptr_t) override
    {
        // The flag is read by the wait loop after each pumped message. Returning 0 lets the
        // message through, 1 holds it back.
        if (message == WindowMessageKeyDown || message == WindowMessageKeyUp)
        {
            pressed = true;
            return 0;
        }
        if (message >= WindowMessageMouseMove && message <= WindowMessageMouseWheel)
            return 1;
        return 0;
    }
    bool pressed = false;
};
} // namespace

// Keeps drawing in continue mode at 100 percent until a key message, a quit request or a failed
// frame ends the wait. Direct input is off meanwhile, as keys are taken from the window's
// messages.
void LoadingScreen::ContinueAfterLoading()
{
    InputSystem* input = GEngine ? GEngine->input : nullptr;
    GraphicsDevice* g = Graphics();
    View* view = g ? g->GetActiveView() : nullptr;
    WindowHandle top = view ? view->GetTopmostWindow() : nullptr;
    if (input)
    {
        input->Reset();
        if (top)
            input->SetWindow(top);
        input->SetUseDInput(false);
    }
    Percent = 100.0f;
    // Without a window no frame can be shown, so there is nothing to wait on.
    if (top)
    {
        KeyWaitWatcher watcher(top);
        bool quit = false;
        for (;;)
        {
            // Waiting messages are worked off one per pass before another frame is drawn, so a key
            // press ends the wait without one more frame.
            if (PumpWindowMessage(&quit))
            {
                if (quit)
                {
                    // The frame loop still has to see the request to end.
                    PostQuitMessage();
                    break;
                }
                if (watcher.pressed)
                {
                    if (input)
                        input->Reset();
                    break;
                }
                continue;
            }
            if (input)
                input->Tick();
            if (!Render(true))
                break;
        }
    }
    if (input)
    {
        // Reached from every way out of the loop, so the input mode changed above is put back
        // after a quit or a failed frame as well.
        input->SetUseDInput(true);
        input->Reset();
    }
    Activate(false, 0, String(""), false);
}
