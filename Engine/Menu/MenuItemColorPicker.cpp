/*
 * Two picker items lay out their cells by hand and turn a mouse press back into a cell by dividing
 * the mouse position by the same cell size. Neither keeps a pointer to its target: each press
 * looks the other items up again by name and checks their type. A colour press writes to both the
 * edit and the character grid, while a character press reaches the edit only in edit mode. Both
 * handlers return false on every path, even for a press they have used.
 */
#include "Menu/MenuItemColorPicker.h"

#include "Hud/HUD.h"
#include "Hud/Text/TextPrinter.h"
#include "Menu/MenuItemTextEdit.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"

using namespace menu;

namespace
{
// The type test has to come before the cast, because static_cast checks nothing at run time.
// Callers must expect null.
MenuItemTextEdit* NameEdit()
{
    MenuScreen* screen = Screen();
    MenuItem* item = screen ? screen->FindItem("PlayerName") : nullptr;
    if (!item)
        return nullptr;
    const int t = item->GetType();
    return t == MenuItemTypeTextEdit || t == MenuItemTypePassword || t == MenuItemTypeNumEdit
               ? static_cast<MenuItemTextEdit*>(item)
               : nullptr;
}
} // namespace

// ---------------------------------------------------------------- colours

void MenuItemColorPicker::CalcSize()
{
    width = int(608.0f * scaleX);
    height = int(38.0f * scaleY);
}

void MenuItemColorPicker::Render()
{
    HUD* hud = Hud();
    if (!visible || !hud)
        return;
    const float sx = scaleX, sy = scaleY;
    // The marker is drawn first so that the swatch covers its middle and leaves a rim of 3 units.
    // With index 2 at scale 1 it spans 73 to 111 from screenX, around the swatch at 76 to 108.
    hud->DrawQuad(nullptr, float(screenX) + float(index % 16) * 38.0f * sx - 3.0f * sx, float(screenY) - 3.0f * sy,
                  38.0f * sx, 38.0f * sy, 0xFFFFCB8B);
    for (int i = 0; i < 16; ++i)
        hud->DrawQuad(nullptr, float(screenX) + float(i) * 38.0f * sx, float(screenY), 32.0f * sx, 32.0f * sy,
                      ColorCodePalette[i]);
}

bool MenuItemColorPicker::SendEvent(MenuEvent event, int key, void*)
{
    if (event != MenuEventDown || key != 1 || !underMouse || scaleX <= 0.0f)
        return false;
    int mx, my;
    Mouse(mx, my);
    // Takes the scale out before the hit test: scaleX 2, mouse x 300 and positionX 50 give 100,
    // and 100 / 38 is swatch 2. The gap to the right of a swatch counts as part of it.
    const int offset = int(float(mx) / scaleX) - positionX;
    // A click at the very edge (or on an item placed without an x of its
    // own) would name no swatch.
    if (offset < 0 || offset / 38 > 15)
        return false;
    index = offset / 38;
    if (MenuItemTextEdit* edit = NameEdit())
        edit->SetCurrColor(index);
    MenuScreen* screen = Screen();
    if (MenuItem* grid = screen ? screen->FindItem("CharPicker") : nullptr)
        if (grid->GetType() == MenuItemTypeCharPicker)
            static_cast<MenuItemCharPicker*>(grid)->SetTextColor(ColorCodePalette[index]);
    return false;
}

// ---------------------------------------------------------------- characters

MenuItemCharPicker::MenuItemCharPicker()
{
    type = MenuItemTypeCharPicker;
    textColor = ColorCodePalette[0];
}

void MenuItemCharPicker::CalcSize()
{
    HUD* hud = Hud();
    if (!hud)
        return;
    SelectBigFont();
    width = 40 * hud->GetTextWidth("W");
    height = 3 * hud->GetTextHeight();
}

void MenuItemCharPicker::Render()
{
    HUD* hud = Hud();
    if (!visible || !hud)
        return;
    SelectBigFont();
    const int cw = hud->GetTextWidth("W");
    const int th = hud->GetTextHeight();
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 32; ++i)
        {
            // Row r starts at code 32 * (r + 1), so r = 2 with i = 1 is 97, an 'a'.
            const char c[2] = {char((r + 1) * 32 + i), 0};
            if (c[0] == '#')
                continue;
            const int x = screenX + i * cw + (cw - hud->GetTextWidth(c)) / 2;
            hud->Print(x, screenY + r * th, c, textColor, false, 1.0f, 800, 600);
        }
}

bool MenuItemCharPicker::SendEvent(MenuEvent event, int key, void*)
{
    HUD* hud = Hud();
    if (event != MenuEventDown || key != 1 || !underMouse || !hud)
        return false;
    SelectBigFont();
    const int cw = hud->GetTextWidth("W");
    const int th = hud->GetTextHeight();
    // Both sizes are divisors below.
    if (cw <= 0 || th <= 0)
        return false;
    int mx, my;
    Mouse(mx, my);
    const int column = (mx - screenX) / cw;
    const int row = (my - screenY) / th;
    if (column < 0 || row < 0 || row > 2)
        return false;
    MenuItemTextEdit* edit = NameEdit();
    const bool typing = edit && edit->IsInEditMode();
    if (column <= 31)
    {
        // The inverse of the codes in Render: column 1 of row 1 is 65, an 'A'. It is remembered
        // even when no edit is open, but 127 is never typed.
        const int code = column + row * 32 + 32;
        lastChar = static_cast<unsigned char>(code);
        if (typing && code < 127)
            edit->OnPrintable(lastChar, false);
    }
    else if (typing)
    {
        if (my - screenY > height / 2)
            edit->OnEnter();
        else
            edit->OnBackspace();
    }
    return false;
}
