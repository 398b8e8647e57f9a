/*
 * Gives menu code null-tolerant access to the engine's services and implements the basic text item
 * built on them. Positions are set in a 1024 by 768 layout; UpdateScale and CalcPosition turn them
 * into view pixels, which drawing and the mouse test then share. SendEvent turns a press and
 * release over the item into an action handed to the menu screen. It relies on the underMouse
 * flag, which CheckIfUnderMouse reports on but does not set itself. The optional background plate
 * is measured by SetBGWidth and drawn behind the text.
 */
#include "Menu/MenuItem.h"

#include <cmath>

#include "Hud/HUD.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "System/VyxSystem.h"

// ---------------------------------------------------------------- services

namespace menu
{
// These lookups yield null, or zero values further down, while the engine or the service is
// absent, so items can be created and measured without a running device.
HUD* Hud() { return GEngine && GEngine->graphics ? GEngine->graphics->hud : nullptr; }
MaterialSystem* Materials() { return GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr; }
KilnMenu* Manager() { return GEngine && GEngine->graphics ? GEngine->graphics->menu : nullptr; }
MenuScreen* Screen()
{
    KilnMenu* m = Manager();
    return m ? &m->screen : nullptr;
}
void Mouse(int& x, int& y)
{
    x = y = 0;
    if (GEngine && GEngine->input)
        GEngine->input->GetMousePosition(x, y);
}
double Now() { return MenuScreen::Clock(); }
float FrameTime() { return GEngine ? GEngine->frameTime : 0.0f; }
void ViewSize(float& w, float& h) { HUD::ViewSize(w, h); }
Texture* LoadTexture(char const* name, unsigned long flags)
{
    MaterialSystem* ms = Materials();
    return ms ? ms->CreateTexture(name, flags, 0, false) : nullptr;
}
void Release(Texture*& t)
{
    if (t)
        if (MaterialSystem* ms = Materials())
            ms->ReleaseTexture(t, false);
    t = nullptr;
}
int TextureWidth(Texture const* t) { return t ? (t->FileWidth ? t->FileWidth : t->Width) : 0; }
int TextureHeight(Texture const* t) { return t ? (t->FileHeight ? t->FileHeight : t->Height) : 0; }
bool Drawable(Texture const* t) { return t && !(t->Flags & 1u); }
void PlaySound(char const* name, bool loop)
{
    if (KilnMenu* m = Manager())
        m->PlayMenuSound(name, loop);
}
void StopSound()
{
    if (KilnMenu* m = Manager())
        m->StopSound();
}
} // namespace menu

using namespace menu;

// ---------------------------------------------------------------- MenuItem

MenuItem::~MenuItem()
{
    for (Texture*& t : plate)
        Release(t);
}

// The scale has to be current before CalcPosition multiplies by it. Centred and right-aligned
// items without an x also use width, so CalcSize belongs before this call.
void MenuItem::SetPosition(int x, int y)
{
    positionX = x;
    positionY = y;
    UpdateScale();
    CalcPosition();
}

void MenuItem::SetSmallFont(String const& n, int size)
{
    smallFont = n;
    smallFontSize = size;
}

void MenuItem::SetBigFont(String const& n, int size)
{
    bigFont = n;
    bigFontSize = size;
}

void MenuItem::SetSmallFontTex(String const& n) { smallFontTex = n; }
void MenuItem::SetBigFontTex(String const& n) { bigFontTex = n; }
void MenuItem::SetLightOnSound(String const& n) { lightOnSound = n; }
void MenuItem::SetAcceptSound(String const& n) { acceptSound = n; }

void MenuItem::SetColors(uint32_t normal, uint32_t dis, uint32_t under, uint32_t desc)
{
    normalColor = normal;
    disabledColor = dis;
    underMouseColor = under;
    descColor = desc;
}

// Lines other than 0, 1 and 2 are ignored here, whereas GetDesc answers them with the main
// description.
void MenuItem::SetDesc(String const& t, int line)
{
    String* target = line == 0 ? &description : line == 1 ? &descLine1 : line == 2 ? &descLine2 : nullptr;
    if (target)
        *target = HUD::PrepareString(t);
}

String const& MenuItem::GetDesc(int line) const { return line == 1 ? descLine1 : line == 2 ? descLine2 : description; }

// The factors are 1/1024 and 1/768: a view 1600 wide gives scaleX 1.5625.
void MenuItem::UpdateScale()
{
    float w, h;
    ViewSize(w, h);
    scaleX = w * 0.0009765625f;
    scaleY = h * 0.0013020834f;
}

void MenuItem::SelectBigFont() const
{
    if (HUD* hud = Hud())
        hud->SetFont(Text(bigFont), Text(bigFontTex), bigFontSize);
}

void MenuItem::SelectSmallFont() const
{
    if (HUD* hud = Hud())
        hud->SetFont(Text(smallFont), Text(smallFontTex), smallFontSize);
}

// The font is selected first because the HUD measures with its current font. Without a HUD the old
// size stays.
void MenuItem::CalcSize()
{
    HUD* hud = Hud();
    if (!hud)
        return;
    SelectBigFont();
    width = hud->GetTextWidth(Text(text));
    height = hud->GetTextHeight(Text(text));
}

void MenuItem::CalcPosition()
{
    float w, h;
    ViewSize(w, h);
    const int W = int(w);
    MenuScreen* screen = Screen();
    const float menuWidth = screen ? float(screen->GetMenuWidth()) : 0.0f;
    HUD* hud = Hud();
    // An x of -1 asks for automatic placement. On a view 1024 wide, with a menu width of 600 and a
    // text of 200, centring gives 412, the left column 212 and the right edge 1024 - 212 - 200 =
    // 612.
    if (positionX == -1)
    {
        if (align == MenuAlignCentre)
            screenX = (W - width) / 2;
        else if (align == MenuAlignLeftColumn)
            screenX = int((w - menuWidth * scaleX) * 0.5f);
        else if (align == MenuAlignRight)
            screenX = int(w - (w - menuWidth * scaleX) * 0.5f - float(width));
    }
    else if (align == MenuAlignRight || align == MenuAlignCentredOnX)
    {
        // Here x names the text's right edge or its centre. At scale 1, x = 500 and a text of 200
        // start at 300 or 400. The text is measured anew, so this branch does not depend on
        // CalcSize.
        SelectBigFont();
        const int tw = hud ? hud->GetTextWidth(Text(text)) : 0;
        screenX = int(float(positionX) * scaleX) - (align == MenuAlignRight ? tw : tw / 2);
    }
    else
        screenX = int(float(positionX) * scaleX);
    screenY = int(float(positionY) * scaleY);
}

// Scales the colour's own alpha and leaves its red, green and blue alone: transparency 100 turns
// the shadow's alpha of 80 into 31. At 255 the colour passes unchanged, without float rounding.
uint32_t MenuItem::CalcTransColor(uint32_t c) const
{
    if (transparency == 255)
        return c;
    const uint32_t a = uint32_t(int(float(transparency) * (1.0f / 255.0f) * float(c >> 24)));
    return (a << 24) | (c & 0xFFFFFFu);
}

// Disabled wins over hovering, so a disabled item does not light up.
uint32_t MenuItem::StateColor() const
{
    return disabled ? disabledColor : underMouse ? underMouseColor : normalColor;
}

void MenuItem::Render()
{
    if (!visible)
        return;
    // Back to front: plate, shadow one pixel down and right, then the text.
    DrawBackground();
    if (drawShadow)
        DrawAt(screenX + 1, screenY + 1, CalcTransColor(0x50000000));
    DrawAt(screenX, screenY, CalcTransColor(StateColor()));
}

void MenuItem::DrawAt(int x, int y, uint32_t colour)
{
    HUD* hud = Hud();
    if (!hud)
        return;
    SelectBigFont();
    hud->Print(x, y, Text(text), colour, false, 1.0f, 800, 600);
}

// Shown for a hovered item at full opacity, so descriptions stay away during a fade. With -1 for
// both coordinates the text is centred at row 700 of 768.
void MenuItem::RenderDesc()
{
    HUD* hud = Hud();
    if (!hud || !underMouse || description.Len() == 0 || transparency != 255)
        return;
    float w, h;
    ViewSize(w, h);
    SelectSmallFont();
    const int x = descX == -1 ? (int(w) - hud->GetTextWidth(Text(description))) / 2 : int(float(descX) * scaleX);
    const int y = int(scaleY * float(descY == -1 ? 700 : descY));
    if (warning)
    {
        const double now = Now();
        // One pulse a second: the first half is mirrored, so the alpha falls from 255 to 128 and
        // then climbs back. After 0.25 s the product is 63, giving 192; after 0.75 s it is 191.
        // Past 255 the start time is renewed.
        int m = int((now - double(hoverTime)) * 255.0);
        if (m < 128)
            m = 255 - m;
        if (m > 255)
        {
            hoverTime = float(now);
            m = 255;
        }
        hud->Print(x + 1, y + 1, Text(description), uint32_t(m) << 24, false, 1.0f, 800, 600);
        hud->Print(x, y, Text(description), (descColor & 0xFFFFFFu) | (uint32_t(m) << 24), false, 1.0f, 800, 600);
    }
    else
    {
        hud->Print(x + 1, y + 1, Text(description), 0xff000000, false, 1.0f, 800, 600);
        hud->Print(x, y, Text(description), descColor, false, 1.0f, 800, 600);
    }
    // Spacing between description lines: the text's height plus 10 layout rows. The extra lines
    // stack upwards, and the second takes the first one's place when that is empty.
    const int u = int(float(hud->GetTextHeight(Text(description))) + scaleY * 10.0f);
    auto line = [&](String const& s, int ly) {
        const int lx = (int(w) - hud->GetTextWidth(Text(s))) / 2;
        hud->Print(lx + 1, ly + 1, Text(s), 0xff000000, false, 1.0f, 800, 600);
        hud->Print(lx, ly, Text(s), descColor, false, 1.0f, 800, 600);
    };
    if (descLine1.Len() > 0)
        line(descLine1, y - u);
    if (descLine2.Len() > 0)
        line(descLine2, descLine1.Len() > 0 ? y - 2 * u : y - u);
}

// The edges count as inside. The hover sound plays once per visit, since lightOnPlayed is cleared
// when the mouse leaves. A disabled item does not set the flag, so it can still sound if enabled
// under the mouse.
bool MenuItem::CheckIfUnderMouse()
{
    if (!visible)
        return false;
    int mx, my;
    Mouse(mx, my);
    const bool over = screenX <= mx && mx <= screenX + width && screenY <= my && my <= screenY + height;
    if (over)
    {
        if (!lightOnPlayed && !disabled && lightOnSound.Len() > 0)
        {
            PlaySound(Text(lightOnSound), false);
            lightOnPlayed = true;
        }
        if (hoverTime == 0.0f)
            hoverTime = float(Now());
        return true;
    }
    lightOnPlayed = false;
    hoverTime = 0.0f;
    return false;
}

bool MenuItem::SendEvent(MenuEvent event, int key, void*)
{
    if (key != 1)
        return false;
    if (event == MenuEventDown)
    {
        // The press arms the item; the release fires it. A button pressed elsewhere and released
        // here therefore does nothing.
        pressed = underMouse && !disabled;
        return false;
    }
    if (event != MenuEventUp)
        return false;
    MenuScreen* screen = Screen();
    if (underMouse && action.Len() > 0 && !disabled && pressed)
    {
        pressed = false;
        // With an exit movie the action goes to the screen along with the movie's range, the
        // accept sound is skipped, and the event is reported as not consumed.
        if (PlayExitMovie())
        {
            if (screen)
                screen->PlayExitMovie(exitMovieStart, exitMovieEnd, action);
            return false;
        }
        PlaySound(Text(acceptSound), false);
        if (screen)
        {
            screen->SetItemAction(action);
            if (applyRequired)
                screen->Defer("KilnMenu:EnableApplyButton()");
        }
        return true;
    }
    // An item without an action still confirms the click with its sound.
    if (underMouse && !disabled && pressed && acceptSound.Len() > 0)
        PlaySound(Text(acceptSound), false);
    pressed = false;
    return false;
}

// ---------------------------------------------------------------- background plate

void MenuItem::SetBackground(String const& n)
{
    static char const* const kSuffix[3] = {"_lewa", "_centrum", "_prawa"};
    for (int i = 0; i < 3; ++i)
    {
        Release(plate[i]);
        plate[i] = LoadTexture(Text(String("HUD/blachy_menu/") + n + kSuffix[i]));
        if (!plate[i])
        {
            backgroundEnabled = false;
            return;
        }
    }
    backgroundEnabled = true;
    SetBGWidth(400);
}

// Works in layout units from positionY, scaleY and the big font, so it has to run again when these
// change. A width of 400 puts the middle part at (1024 - 400) / 2 = 312.
void MenuItem::SetBGWidth(int w)
{
    HUD* hud = Hud();
    SelectBigFont();
    const int th = hud ? hud->GetTextHeight() : 0;
    middleX = (1024 - w) / 2;
    middleY = positionY - 23;
    middleH = 42;
    const int lh = TextureHeight(plate[0]);
    const float s = lh > 0 && scaleY > 0 ? (float(th) / scaleY + 42.0f) / float(lh) : 0.0f;
    leftW = int(float(TextureWidth(plate[0])) * s);
    tileW = int(float(TextureWidth(plate[1])) * s * 0.8f);
    // Rounded up so the tiles cover the whole width: 400 with tiles of 60 needs 7, which span 420.
    tileCount = tileW > 0 ? (w + tileW - 1) / tileW : 0;
    leftH = rightH = 42;
    rightW = leftW;
    // Both end pieces overlap the middle part by one unit, which hides a seam.
    leftX = middleX - leftW + 1;
    rightX = middleX + w - 1;
    leftY = rightY = middleY;
}

void MenuItem::DrawBackground()
{
    HUD* hud = Hud();
    if (!hud || !backgroundEnabled || !plate[0] || !plate[1] || !plate[2])
        return;
    if (tileCount == 0)
        SetBGWidth(400);
    SelectBigFont();
    const float th = float(hud->GetTextHeight());
    const float sx = scaleX, sy = scaleY;
    hud->DrawQuad(plate[0], float(int(float(leftX) * sx)), float(int(float(leftY) * sy)),
                  float(int(float(leftW) * sx)), float(int(float(leftH) * sy + th)), 0xffffffff, 0, 0, 1, 1);
    // The step is the same truncated width the tile is drawn with, so neighbours meet exactly: 60
    // units at scale 1.5625 make 93 pixels for both.
    for (int i = 0; i < tileCount; ++i)
        hud->DrawQuad(plate[1], float(int(float(middleX) * sx) + i * int(float(tileW) * sx)),
                      float(int(float(middleY) * sy)), float(int(float(tileW) * sx)),
                      float(int(float(middleH) * sy + th)), 0xffffffff, 0, 0, 1, 1);
    hud->DrawQuad(plate[2], float(int(float(rightX) * sx)), float(int(float(rightY) * sy)),
                  float(int(float(rightW) * sx)), float(int(float(rightH) * sy + th)), 0xffffffff, 0, 0, 1, 1);
}

// ---------------------------------------------------------------- static text

void MenuItemStaticText::SetTextRect(int const* ltrb)
{
    hasRect = ltrb != nullptr;
    if (ltrb)
        for (int i = 0; i < 4; ++i)
            rect[i] = ltrb[i];
}

void MenuItemStaticText::DrawAt(int x, int y, uint32_t colour)
{
    HUD* hud = Hud();
    if (!hud)
        return;
    SelectBigFont();
    // The rectangle replaces the position passed in and goes to the HUD as given, without the
    // layout scale.
    if (hasRect)
    {
        HudRect r;
        r.left = rect[0];
        r.top = rect[1];
        r.right = rect[2];
        r.bottom = rect[3];
        hud->Print(r, Text(text), colour, false, 1.0f, 800, 600);
    }
    else
        hud->Print(x, y, Text(text), colour, false, 1.0f, 800, 600);
}
