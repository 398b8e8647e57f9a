/*
 * Draws a vertical scroll bar and turns mouse input into a whole number between a minimum and a
 * maximum. SendEvent steps the value when an arrow is released but for the thumb only notes that
 * it is held; the drag itself is worked out in CalcSize, which Render calls, so a held thumb moves
 * the value as the bar is drawn. CheckMouse names the part under the mouse: 1 the up arrow, 2 the
 * down arrow, 3 the thumb, 0 none.
 */
#include <algorithm>

#include "Hud/HUD.h"
#include "Menu/MenuItem.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"

using namespace menu;

MenuItemScroller::MenuItemScroller()
{
    type = MenuItemTypeScroller;
    // Both arrows use one picture, and Render flips it vertically for the upper one. Each is
    // loaded on its own because the destructor releases each on its own.
    upArrow = LoadTexture("HUD/border/strzalka_mala");
    downArrow = LoadTexture("HUD/border/strzalka_mala");
    thumb = LoadTexture("HUD/border/dzwigienka_mala");
    track = LoadTexture("HUD/border/kreska_mala");
}

MenuItemScroller::~MenuItemScroller()
{
    Release(upArrow);
    Release(downArrow);
    Release(thumb);
    Release(track);
}

void MenuItemScroller::SetMinMax(int min, int max)
{
    minimum = min;
    maximum = max;
    // A value left outside a new range is pulled in: 8 becomes 5 in 0 to 5. A range of one value
    // has nothing to scroll, so the bar is hidden.
    value = std::min(std::max(value, min), max);
    const bool empty = min == max;
    visible = !empty;
    disabled = empty;
}

void MenuItemScroller::CalcPosition()
{
    float w, h;
    ViewSize(w, h);
    MenuScreen* screen = Screen();
    if (positionX == -1)
    {
        const float menuWidth = screen ? float(screen->GetMenuWidth()) : 0.0f;
        // Puts the bar against the right edge of the centred menu. A view of 1024, a menu of 800,
        // scale 1 and a bar 16 wide give 1024 - 112 - 16 = 896. It reads width, so CalcSize has to
        // run first.
        screenX = int(w - (w - menuWidth * scaleX) * 0.5f - float(width));
    }
    else
        screenX = int(float(positionX) * scaleX);
    if (positionY == -1 && screen)
        positionY = screen->GetTopPos();
    screenY = int(float(positionY) * scaleY);
}

void MenuItemScroller::CalcSize()
{
    MenuItem::CalcSize();
    width = int(float(TextureWidth(thumb)) * scaleX);
    height = int(float(barLength) * scaleY);
    const int upH = TextureHeight(upArrow), downH = TextureHeight(downArrow);
    topY = int(float(positionY) * scaleY);
    bottomY = int(float(topY) + float(barLength) * scaleY - float(downH));
    const int first = upH + topY - 2;
    int mx, my;
    Mouse(mx, my);
    if (pressedPart == 3)
    {
        const int last = int(float(barLength) * scaleY) - 16 - downH + topY;
        // While dragged, the thumb follows the mouse less the grip distance dragY, held between
        // the two arrows.
        thumbY = std::max(first, std::min(my - dragY, last));
    }
    else if (minimum < maximum && value >= 1)
        // The distance into the range is value - minimum: a range that does
        // not start at 0 still puts its minimum at the top.
        thumbY = int((float(barLength) * scaleY - 14.0f - 2.0f * float(downH)) * float(value - minimum) /
                         float(maximum - minimum) +
                     float(topY + upH) - 2.0f);
    else
        thumbY = first;
    if (pressedPart == 3)
    {
        if (my < topY + upH)
            value = minimum;
        else if (my > bottomY + downH)
            value = maximum;
        else
        {
            const float span = float(barLength) * scaleY - float(2 * downH + 14);
            // The reverse of the placement above: in the same bar, a thumb at 213 gives int(99 *
            // 10 / 200) = 4, and the step below makes it 5. The bottom position 314 gives 11,
            // which is cut to 10.
            int v = span > 0 ? minimum + int(float(thumbY - topY - upH + 2) * float(maximum - minimum) / span)
                             : minimum;
            if (topY + upH < thumbY + 2)
                v += 1;
            value = std::max(std::min(v, maximum), minimum);
        }
    }
}

int MenuItemScroller::CheckMouse()
{
    if (!underMouse)
        return 0;
    int mx, my;
    Mouse(mx, my);
    const int upH = TextureHeight(upArrow), downH = TextureHeight(downArrow);
    if (topY < my && my < topY + upH)
    {
        dragX = dragY = 0;
        return 1;
    }
    if (bottomY < my && my < bottomY + downH)
    {
        dragX = dragY = 0;
        return 2;
    }
    if (thumbY + 2 < my && my < thumbY + 16)
    {
        // Remembers where the thumb was gripped, so that it does not jump to put its top at the
        // mouse.
        dragY = my - thumbY;
        dragX = mx - positionX;
        return 3;
    }
    return 0;
}

bool MenuItemScroller::SendEvent(MenuEvent event, int key, void*)
{
    if (!visible || key != 1)
        return false;
    const int part = CheckMouse();
    // A release is handled even off the bar; otherwise a drag let go outside would never end.
    // Other events there leave pressedPart alone, so the drag goes on.
    if (part == 0 && event != MenuEventUp)
        return false;
    if (event == MenuEventDown || event == MenuEventRepeat)
        pressedPart = part;
    else if (event == MenuEventUp)
    {
        if (part == 1)
        {
            if (value > minimum)
            {
                PlaySound("menu/menu/scroller-move", false);
                --value;
            }
            else
                StopSound();
        }
        else if (part == 2)
        {
            if (value < maximum)
            {
                PlaySound("menu/menu/scroller-move", false);
                ++value;
            }
            else
                StopSound();
        }
        pressedPart = 0;
    }
    return false;
}

void MenuItemScroller::Render()
{
    HUD* hud = Hud();
    if (!visible || !hud)
        return;
    SelectBigFont();
    CalcSize();
    const int upH = TextureHeight(upArrow);
    const uint32_t c = disabled ? CalcTransColor(disabledColor) : 0xffffffff;
    if (Drawable(track))
        hud->DrawTiles(track, float(screenX), float(upH + topY), 0, float(barLength) * scaleY - 2.0f * float(upH),
                       false);
    if (Drawable(upArrow))
        hud->DrawQuad(upArrow, float(screenX), float(topY), float(TextureWidth(upArrow)), float(upH), c, 0, 1, 1, 0);
    if (Drawable(thumb))
        hud->DrawQuad(thumb, float(screenX), float(thumbY), float(TextureWidth(thumb)), float(TextureHeight(thumb)),
                      c, 0, 0, 1, 1);
    if (Drawable(downArrow))
        hud->DrawQuad(downArrow, float(screenX), float(bottomY), float(TextureWidth(downArrow)),
                      float(TextureHeight(downArrow)), c, 0, 0, 1, 1);
}
