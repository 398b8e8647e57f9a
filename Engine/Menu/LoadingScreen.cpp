#include "Menu/LoadingScreen.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFileManager.h"
#include "Core/System/LogBuffer.h"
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
constexpr float kTipBand = 0.16015625f;

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }
MaterialSystem* Materials() { return Graphics() ? Graphics()->materials : nullptr; }
HUD* Hud() { return Graphics() ? Graphics()->hud : nullptr; }
char const* C(String const& s) { return s.AsChar() ? s.AsChar() : ""; }

Texture* Load(char const* name)
{
    MaterialSystem* m = Materials();
    return m ? m->CreateTexture(name, kFlags, 0, false) : nullptr;
}
void Release(Texture*& t)
{
    if (t)
        if (MaterialSystem* m = Materials())
            m->ReleaseTexture(t, false);
    t = nullptr;
}
int ImageWidth(Texture const* t) { return t ? (t->FileWidth ? t->FileWidth : t->Width) : 0; }
int ImageHeight(Texture const* t) { return t ? (t->FileHeight ? t->FileHeight : t->Height) : 0; }

bool Defined(char const* function)
{
    if (!GScript.Initialized())
        return false;
    lua_State* L = GScript.GetState();
    lua_getglobal(L, function);
    const bool yes = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return yes;
}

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

LoadingScreen::~LoadingScreen()
{
    Cleanup();
    Release(background);
    Release(bar);
    Release(barMask);
}

void LoadingScreen::Activate(bool on, int, String level, bool)
{
    Text = String("");
    if (on == Active)
        return;
    if (!on)
    {
        Cleanup();
        Active = false;
        return;
    }
    Active = true;
    if (!Materials())
        return; // counted, never drawn
    if (!background)
        background = Load("HUD/loading/loading");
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
    if (MultiplayerName(level))
    {
        // The folder's own spelling, whatever case the caller used.
        levelName = level;
        DynamicArray<String> folders;
        GFileMan.FindFiles("../Data/Levels/*", folders, 4);
        for (int i = 0; i < folders.count; ++i)
            if (strcasecmp(C(folders.data[i]), C(level)) == 0)
            {
                levelName = folders.data[i];
                break;
            }
        GFileManager::ClearFiles(folders);
    }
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
    tipTimer = 0;
    OverallSteps = DoneSteps = 0;
    PercentPerStep = Percent = m_drawnPercent = 0.0f;
    levelName = String("");
}

void LoadingScreen::Progress(int steps, bool redraw)
{
    if (!Active || OverallSteps == 0)
        return;
    const double now = Now();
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
    const float moved = Percent - m_drawnPercent;
    if (moved > 0.09f || moved < -0.09f)
    {
        m_drawnPercent = Percent;
        due = true;
    }
    if (due)
    {
        m_drawnTime = now;
        ++Draws;
        Draw();
    }
}

void LoadingScreen::Draw() { Render(false); }

void LoadingScreen::SetLoadingText(char const* text, bool redraw)
{
    Text = String(text ? text : "");
    if (redraw)
        Progress(0, true);
}

void LoadingScreen::SetOverall(int target, float percent)
{
    if (target == OverallSteps)
        return;
    PercentPerStep = percent / float(target - OverallSteps);
    OverallSteps = target;
}

bool LoadingScreen::SetIcon(int index, int x, int y, String const& texture, String const& voice,
                            String const& letter, float displayTime, float letterX, float letterY,
                            String const& letterTexture, float letterWidth, float letterHeight)
{
    if (index < 0 || index >= TableSize)
        return false;
    if (index == 0)
        iconCount = 0;
    if (iconCount >= TableSize)
        return false;
    Icon& i = icons[index];
    i.x = x;
    i.y = y;
    i.texture = texture;
    if (texture.Len() > 0)
    {
        if (voice.Len() > 0)
            i.voice = voice;
        if (letter.Len() > 0)
            i.letter = letter;
        i.displayTime = displayTime;
    }
    i.letterX = letterX;
    i.letterY = letterY;
    i.letterWidth = letterWidth;
    i.letterHeight = letterHeight;
    i.letterTexture = letterTexture;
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

uint8_t LoadingScreen::Threshold() const
{
    const uint8_t t = static_cast<uint8_t>(static_cast<int>(255.0f - Percent * 2.54f));
    return t == 0 ? 1 : t;
}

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

void LoadingScreen::DrawProgress()
{
    HUD* hud = Hud();
    if (!hud)
        return;
    float w, h;
    HUD::ViewSize(w, h);
    const float sx = w / 1024.0f;
    if (tipCount > 0)
    {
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
        hud->DrawProgressWires(pair, 0, h - th, tw * sx, th, Threshold(), 0, 0, 1, 1, 1, 1);
    }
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
        input->SetUseDInput(true);
        input->Reset();
    }
    Activate(false, 0, String(""), false);
}
