#include "Menu/MenuItem.h"

#include "Hud/HUD.h"

void MenuItem::SetPosition(int x, int y)
{
    positionX = x;
    positionY = y;
    UpdateScale();
    CalcPosition();
}

void MenuItem::UpdateScale()
{
    float w, h;
    HUD::ViewSize(w, h);
    scaleX = w * 0.0009765625f;
    scaleY = h * 0.0013020834f;
}

void MenuItem::CalcPosition()
{
    float w, h;
    HUD::ViewSize(w, h);
    if (positionX == -1)
    {
        // Without the menu screen's column the column rules place the item
        // as the centred rule does.
        if (align == MenuAlignCentre || align == MenuAlignLeftColumn || align == MenuAlignRight)
            screenX = (int(w) - width) / 2;
    }
    else if (align == MenuAlignRight)
        screenX = int(float(positionX) * scaleX) - width;
    else if (align == MenuAlignCentredOnX)
        screenX = int(float(positionX) * scaleX) - width / 2;
    else
        screenX = int(float(positionX) * scaleX);
    screenY = int(float(positionY) * scaleY);
}

uint32_t MenuItem::CalcTransColor(uint32_t c) const
{
    if (transparency == 255)
        return c;
    const uint32_t a = uint32_t(int(float(transparency) * (1.0f / 255.0f) * float(c >> 24)));
    return (a << 24) | (c & 0xFFFFFFu);
}
