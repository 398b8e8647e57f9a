/*
 * Handles option buttons that go forward on a left click and back on a right click. A press arms
 * the button and the release over it acts, so a press that began elsewhere does nothing. The text
 * button leaves the new value to the scripts, the number button steps its own value, and the
 * picture button only moves its index.
 */
#include "Menu/MenuItemTextButtonEx.h"

#include <cstring>

#include "Hud/HUD.h"
#include "Menu/MenuItemSlider.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"

using namespace menu;

void MenuItemTextButtonEx::ChangeValue(String const& value) { text = label + ": " + value; }

bool MenuItemTextButtonEx::Clicked(MenuEvent event, int key)
{
    if (key != 1 && key != 2)
        return false;
    // Pressing only records whether the button was hit while enabled; the release then has to find
    // it hit and enabled again.
    if (event == MenuEventDown)
    {
        pressed = underMouse && !disabled;
        return false;
    }
    return event == MenuEventUp && underMouse && !disabled && pressed;
}

void MenuItemTextButtonEx::Changed()
{
    MenuScreen* screen = Screen();
    if (!screen)
        return;
    if (applyRequired)
        screen->Defer("KilnMenu:EnableApplyButton()");
    // strcmp gives 0 for equal names, so the item named "GraphicsQuality" sends no change report.
    if (std::strcmp(Text(name), "GraphicsQuality") != 0)
        screen->DeferMethod("AfterControlChange", name);
}

bool MenuItemTextButtonEx::SendEvent(MenuEvent event, int key, void*)
{
    if (!Clicked(event, key))
        return false;
    PlaySound("menu/menu/option-click", false);
    // Deferred before Changed, so the swap request goes to the screen ahead of the change report.
    // The last argument is 1 for next, 0 for previous.
    if (MenuScreen* screen = Screen())
        screen->DeferMethod("SwapTextButtonEx", name, key == 1 ? 1 : 0);
    Changed();
    return false;
}

void MenuItemNumRange::SetValue(int v)
{
    value = v;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    ChangeValue(String(buf));
}

bool MenuItemNumRange::SendEvent(MenuEvent event, int key, void*)
{
    if (!Clicked(event, key))
        return false;
    // A click at a limit does nothing, not even a sound: with a range of 1 to 3, a left click at 3
    // leaves it.
    if (key == 1 && (maximum == -1 || value < maximum))
    {
        PlaySound("menu/menu/option-click", false);
        SetValue(value + 1);
        Changed();
    }
    else if (key == 2 && value > minimum)
    {
        PlaySound("menu/menu/option-click", false);
        SetValue(value - 1);
        Changed();
    }
    return false;
}

MenuItemImageButtonEx::~MenuItemImageButtonEx()
{
    for (Texture*& t : images)
        Release(t);
}

void MenuItemImageButtonEx::AddImage(String const& n)
{
    if (n.Len() == 0)
        return;
    if (Texture* t = LoadTexture(Text(n)))
        images.push_back(t);
}

void MenuItemImageButtonEx::CalcSize()
{
    width = int(32.0f * scaleX);
    height = int(32.0f * scaleY);
}

bool MenuItemImageButtonEx::CheckIfUnderMouse()
{
    if (!visible || !HasImage())
        return false;
    int mx, my;
    Mouse(mx, my);
    // screenX and screenY are the centre, so the square starts half of its 32 units before them.
    const float x0 = float(screenX) - 16.0f * scaleX, y0 = float(screenY) - 16.0f * scaleY;
    const bool over = x0 <= float(mx) && float(mx) <= x0 + float(width) && y0 <= float(my) &&
                      float(my) <= y0 + float(height);
    if (over)
    {
        // The flag lets the sound play once per visit; it is cleared when the mouse leaves.
        if (!lightOnPlayed && !disabled && lightOnSound.Len() > 0)
        {
            PlaySound(Text(lightOnSound), false);
            lightOnPlayed = true;
        }
        return true;
    }
    lightOnPlayed = false;
    return false;
}

void MenuItemImageButtonEx::Render()
{
    HUD* hud = Hud();
    CalcSize();
    if (!hud || !HasImage())
        return;
    uint32_t alpha = 255;
    // The opacity follows the slider named "Crosshair": 50 gives 127. Without such a slider the
    // picture is opaque.
    if (MenuScreen* screen = Screen())
        if (MenuItem* c = screen->FindItem("Crosshair"))
            if (c->GetType() == MenuItemTypeSlider || c->GetType() == MenuItemTypeSliderImage)
                alpha = uint32_t(int(float(static_cast<MenuItemSlider*>(c)->GetValue()) * 2.55f)) & 0xFFu;
    Texture* t = images[size_t(index)];
    if (!Drawable(t))
        return;
    const float w = float(TextureWidth(t)) * scaleX, h = float(TextureHeight(t)) * scaleY;
    hud->DrawQuad(t, float(screenX) - w / 2, float(screenY) - h / 2, w, h, (alpha << 24) | 0xFFFFFFu, 0, 0, 1, 1);
}

bool MenuItemImageButtonEx::SendEvent(MenuEvent event, int key, void*)
{
    if (key != 1 && key != 2)
        return false;
    if (event == MenuEventDown)
    {
        pressed = underMouse && !disabled;
        return false;
    }
    if (event != MenuEventUp || !underMouse || disabled || !pressed || images.empty())
        return false;
    const int n = int(images.size());
    // Wraps both ways: with 3 pictures, left goes from 2 to 0 and right from 0 to (0 + 3 - 1) % 3
    // = 2. Adding n keeps the remainder from going negative.
    index = key == 1 ? (index + 1) % n : (index + n - 1) % n;
    return false;
}
