/*
 * Shows a two-state picture beside a label and flips the state on a full click. The size covers
 * picture and label together, and CalcPosition uses that width, so CalcSize has to run before it.
 * A press arms the item, and a release over it flips the state and passes the action on to the
 * menu screen.
 */
#include "Menu/MenuItemCheckbox.h"

#include <string>

#include "Hud/HUD.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"

using namespace menu;

MenuItemCheckbox::MenuItemCheckbox()
{
    type = MenuItemTypeCheckbox;
    checkedTex = LoadTexture("HUD/ikonki/checkbox_zaznaczony");
    uncheckedTex = LoadTexture("HUD/ikonki/checkbox_pusty");
}

MenuItemCheckbox::~MenuItemCheckbox()
{
    Release(checkedTex);
    Release(uncheckedTex);
}

// The old picture is released before its replacement is loaded, so the item holds one texture per
// state. The bits of 10 are set whatever flags the caller passes.
void MenuItemCheckbox::SetTextureChecked(String const& n, unsigned long value, unsigned long flags)
{
    Release(checkedTex);
    checkedTex = LoadTexture(Text(n), flags | 10);
    checkedValue = value;
}

void MenuItemCheckbox::SetTextureUnchecked(String const& n, unsigned long value, unsigned long flags)
{
    Release(uncheckedTex);
    uncheckedTex = LoadTexture(Text(n), flags | 10);
    uncheckedValue = value;
}

// Small fonts get a half-size picture, halved after scaling: 32 pixels at scale 1.25 become 40,
// then 20.
void MenuItemCheckbox::PictureSize(int& w, int& h) const
{
    Texture* t = CurrentPicture();
    w = int(float(TextureWidth(t)) * scaleX);
    h = int(float(TextureHeight(t)) * scaleY);
    if (bigFontSize <= 10)
    {
        w /= 2;
        h /= 2;
    }
}

// The base must measure the label first, since its width is extended here: a label of 100 with a
// picture of 20 gives 124. The height becomes the picture's alone.
void MenuItemCheckbox::CalcSize()
{
    MenuItem::CalcSize();
    int pw, ph;
    PictureSize(pw, ph);
    height = ph;
    width = width + pw + 4;
}

void MenuItemCheckbox::CalcPosition()
{
    float w, h;
    ViewSize(w, h);
    MenuScreen* screen = Screen();
    const float menuWidth = screen ? float(screen->GetMenuWidth()) : 0.0f;
    // An x of -1 means placement by alignment. With a view 1280 wide, scaleX 1.25, a menu width of
    // 800 and an item 124 wide, centre gives 578, the left column 127 and right 1028.
    if (positionX == -1)
    {
        if (align == MenuAlignCentre)
            screenX = (int(w) - width) / 2;
        else if (align == MenuAlignLeftColumn)
            screenX = int((w - menuWidth * scaleX) * 0.5f - 10.0f * scaleX);
        else if (align == MenuAlignRight)
            screenX = int(w - (w - menuWidth * scaleX) * 0.5f - float(width) + 10.0f * scaleX);
    }
    else
        screenX = int(float(positionX) * scaleX);
    screenY = int(float(positionY) * scaleY);
}

void MenuItemCheckbox::Render()
{
    HUD* hud = Hud();
    if (!visible || !hud)
        return;
    SelectBigFont();
    int pw, ph;
    PictureSize(pw, ph);
    Texture* pic = CurrentPicture();
    if (Drawable(pic))
    {
        const int px = align == MenuAlignRight ? screenX + width - pw - 3 : screenX;
        hud->DrawQuad(pic, float(px), float(screenY), float(pw), float(ph),
                      disabled ? CalcTransColor(disabledColor) : 0xffffffff, 0, 0, 1, 1);
    }
    // The break is written into the text itself and maxWidth reset to -1, so later frames skip
    // this work. A first word that is too wide stays unbroken, because line is still empty.
    if (maxWidth != -1 && hud->GetTextWidth(Text(text)) > maxWidth)
    {
        // One break, before the first word that would overflow.
        const std::string label = Text(text);
        std::string out, line;
        bool broken = false;
        size_t at = 0;
        while (at < label.size())
        {
            size_t end = label.find(' ', at);
            end = end == std::string::npos ? label.size() : end + 1;
            const std::string word = label.substr(at, end - at);
            if (!broken && !line.empty() && hud->GetTextWidth((line + word).c_str()) > maxWidth)
            {
                out += "\n";
                broken = true;
            }
            line += word;
            out += word;
            at = end;
        }
        text = String(out.c_str());
        maxWidth = -1;
    }
    // Measured after any break, so a two-line label is centred on the picture too. Text taller
    // than the picture starts above it: heights 40 and 50 give an offset of -5.
    const int ty = screenY + (ph - hud->GetTextHeight(Text(text))) / 2;
    const int tx = align == MenuAlignRight ? screenX : screenX + pw + 3;
    if (drawShadow)
        hud->Print(tx + 1, ty + 1, Text(text), CalcTransColor(0x50000000), false, 1.0f, 800, 600);
    hud->Print(tx, ty, Text(text), CalcTransColor(StateColor()), false, 1.0f, 800, 600);
}

// Each press of key 1 sets pressed afresh, so a press begun elsewhere cannot flip the box on
// release. The press itself is reported as not consumed; only the completed click returns true.
bool MenuItemCheckbox::SendEvent(MenuEvent event, int key, void*)
{
    if (key != 1)
        return false;
    if (event == MenuEventDown)
    {
        pressed = underMouse && !disabled;
        return false;
    }
    if (event != MenuEventUp || !underMouse || disabled || !pressed)
        return false;
    PlaySound("menu/menu/checkbox-click", false);
    MenuScreen* screen = Screen();
    // Flipped before the screen is told, so handlers see the new state. Without a screen the box
    // still changes.
    checked = !checked;
    if (screen)
    {
        screen->SetItemAction(action);
        if (applyRequired)
            screen->Defer("KilnMenu:EnableApplyButton()");
        screen->DeferMethod("AfterControlChange", name);
    }
    return true;
}
