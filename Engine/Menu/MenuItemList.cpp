/*
 * Keeps a list of text rows and owns them together with its scroller and border. Sizing works out
 * how many rows fit, which decides whether a scroller is needed; the scroller's value is then the
 * first row for both drawing and hit testing, so those two must use the same layout. With a
 * header, row 0 stays fixed and is left out of moving and clearing. The weapon list adds a
 * separator that rows cross without changing their order.
 */
#include "Menu/MenuItemList.h"

#include <algorithm>
#include <cmath>

#include "Hud/HUD.h"
#include "Menu/MenuItemBorder.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"

using namespace menu;

MenuItemList::~MenuItemList()
{
    for (MenuListItem* r : rows)
        delete r;
    rows.clear();
    delete scroller;
    delete border;
}

void MenuItemList::CalcSize()
{
    if (rows.empty())
    {
        width = height = rowsThatFit = 0;
        return;
    }
    // With borderWidth 300 at scale 1 the text area is 260 wide, which leaves 20 on each side of
    // the border set up in CalcPosition. An empty list has returned before this with zero sizes.
    width = int(float(borderWidth - 40) * scaleX);
    if (HUD* hud = Hud())
    {
        SelectBigFont();
        const int th = hud->GetTextHeight();
        // Rounded down, so only whole rows count: maxHeight 200 at a text height of 24 holds 8.
        rowsThatFit = th > 0 ? int(std::floor(float(maxHeight) * scaleY / float(th))) : 0;
    }
    height = int(float(maxHeight + 14) * scaleY);
    if (border)
    {
        border->SetSize(borderWidth, maxHeight + 40);
        if (header)
            border->SetHeader(40);
    }
}

void MenuItemList::CalcPosition()
{
    // Created on the first call, which is why Render calls this before it uses the border without
    // a null test.
    if (!border)
        border = new MenuItemBorder;
    float w, h;
    ViewSize(w, h);
    MenuScreen* screen = Screen();
    const float menuWidth = screen ? float(screen->GetMenuWidth()) : 0.0f;
    // An x of -1 centres the menu's width in the view.
    screenX = positionX == -1 ? int((w - menuWidth * scaleX) * 0.5f) : int(float(positionX) * scaleX);
    screenY = int(scaleY * float(positionY));
    border->SetPosition(positionX - 20, positionY - 20);
}

void MenuItemList::SetPosition(int x, int y)
{
    MenuItem::SetPosition(0, y);
    CalcSize();
    MenuItem::SetPosition(x, y);
    if (scroller)
    {
        float w, h;
        ViewSize(w, h);
        // The width is in pixels but the scroller's x is in units of a view 1024 wide: 520 pixels
        // in a view of 2048 add 260.
        scroller->SetPosition(x + int(float(width) * 1024.0f / w), positionY);
    }
}

void MenuItemList::SetColors(uint32_t normal, uint32_t dis, uint32_t under, uint32_t desc)
{
    MenuItem::SetColors(normal, dis, under, desc);
    if (scroller)
        scroller->SetColors(normal, dis, under, desc);
}

void MenuItemList::Render()
{
    if (!visible)
        return;
    UpdateScale();
    CalcPosition();
    border->Render();
    HUD* hud = Hud();
    if (!hud)
        return;
    const int count = int(rows.size());
    if (header && count > 0)
        DrawElem(rows[0], screenX, int(float(screenY) - 4.0f * scaleY), true);
    int first = scroller ? scroller->GetValue() : 0;
    int shown = std::min(rowsThatFit, count);
    int offset = 0, line = 0;
    if (header)
    {
        first += 1;
        shown -= 1;
        offset = int(16.0f * scaleY);
        line = 1;
    }
    for (int j = 0; j < shown; ++j)
    {
        const int index = first + j;
        // Keeps a scroll value past the end from reading outside the rows.
        if (index < int(rows.size()))
            DrawElem(rows[size_t(index)], screenX, screenY + offset + (line + j) * hud->GetTextHeight(), false);
    }
}

void MenuItemList::DrawElem(MenuListItem* row, int x, int y, bool isHeader)
{
    HUD* hud = Hud();
    if (!hud)
        return;
    CalcSize();
    underMouse = false;
    underMouse = CheckIfUnderMouse();
    SelectBigFont();
    if (drawShadow)
        hud->Print(x + 1, y + 1, Text(row->text), CalcTransColor(0x50000000), false, 1.0f, 800, 600);
    int mx, my;
    Mouse(mx, my);
    const int th = hud->GetTextHeight();
    const bool hover = underMouse && y < my && my < y + th;
    // Compared by row pointer, because this method is not given the row's index.
    const bool isSelected = selected != -1 && GetItem(selected) == row;
    uint32_t c;
    // The disabled colour also marks the selected row, while a header keeps the normal colour
    // throughout.
    if (disabled || isSelected)
        c = isHeader ? normalColor : disabledColor;
    else
        c = isHeader ? normalColor : hover ? underMouseColor : normalColor;
    hud->Print(x, y, Text(row->text), CalcTransColor(c), false, 1.0f, 800, 600);
}

void MenuItemList::UpdateScrollerRange()
{
    if (scroller)
        scroller->SetMinMax(0, int(rows.size()) - rowsThatFit);
}

void MenuItemList::AddItem(String const& t, void* user)
{
    // Texts are unique within a list. A repeated one is dropped together with its user pointer.
    for (MenuListItem* r : rows)
        if (r->text == t)
            return;
    rows.push_back(new MenuListItem{t, user});
    // Must follow the insertion, since an empty list reports that 0 rows fit and the test below
    // would use that.
    CalcSize();
    const int count = int(rows.size());
    if (count > rowsThatFit && count > 1)
    {
        if (!scroller)
        {
            float w, h;
            ViewSize(w, h);
            scroller = new MenuItemScroller;
            scroller->SetName(name + "Scroller");
            scroller->SetValue(0);
            scroller->SetBarLength(maxHeight);
            scroller->SetPosition(positionX + int(float(width + 10) * 1024.0f / w), positionY);
            scroller->SetColors(normalColor, disabledColor, underMouseColor, descColor);
            scroller->CalcSize();
            scroller->CalcPosition();
            if (border)
                border->AddScroller(scroller);
        }
        UpdateScrollerRange();
    }
    doubleClicked = -1;
}

void MenuItemList::RemoveItem(int index)
{
    if (index < 0 || index >= int(rows.size()))
        return;
    delete rows[size_t(index)];
    rows.erase(rows.begin() + index);
    // Once the rows fit again the scroller goes, and the border has to let go of it before it is
    // deleted. The selection is reset because later indexes have shifted.
    if (rowsThatFit < int(rows.size()))
        UpdateScrollerRange();
    else if (scroller)
    {
        if (border)
            border->RemoveScroller();
        delete scroller;
        scroller = nullptr;
    }
    selected = -1;
    doubleClicked = -1;
}

void MenuItemList::RemoveAll()
{
    const int keep = header ? 1 : 0;
    // Each removal shifts the rest down, so the same index is removed until only the header, if
    // there is one, remains.
    while (int(rows.size()) > keep)
        RemoveItem(keep);
    doubleClicked = -1;
}

void MenuItemList::MoveItemUp(int i)
{
    if (i < 1 || (i == 1 && header) || i >= int(rows.size()))
        return;
    // Expects i to be the selected row: the selection steps along by one instead of being set from
    // i. The list then scrolls if the row has left the view at the top.
    SwapRows(i, i - 1);
    --selected;
    if (scroller && selected < scroller->GetValue())
        scroller->ScrollUp();
    doubleClicked = -1;
}

void MenuItemList::MoveItemDown(int i)
{
    const int count = int(rows.size());
    if (i >= count - 1 || count <= 1 || i < 0 || (i == 0 && header))
        return;
    SwapRows(i, i + 1);
    ++selected;
    // With scroll value 3 and 8 rows fitting, index 11 is the first one below the view.
    if (scroller && selected >= scroller->GetValue() + rowsThatFit)
        scroller->ScrollDown();
    doubleClicked = -1;
}

void MenuItemList::SelectItemByName(String const& t)
{
    // The first match wins; without one the selection stays as it was.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i]->text == t)
        {
            selected = int(i);
            return;
        }
}

void MenuItemList::SetMaxHeight(int h)
{
    maxHeight = h;
    // CalcSize multiplies by the scale, so that is refreshed first.
    UpdateScale();
    CalcSize();
    if (scroller)
    {
        scroller->SetBarLength(h);
        UpdateScrollerRange();
    }
}

void MenuItemList::SetBorderWidth(int w)
{
    borderWidth = w;
    UpdateScale();
    CalcSize();
}

bool MenuItemList::SendEvent(MenuEvent event, int key, void* data)
{
    // The scroller gets each event first, even when the mouse is not over the list.
    if (scroller)
        scroller->SendEvent(event, key, data);
    if (event != MenuEventUp || key != 1)
        return false;
    doubleClicked = -1;
    if (!underMouse || disabled)
        return false;
    HUD* hud = Hud();
    if (!hud)
        return false;
    SelectBigFont();
    const int th = hud->GetTextHeight();
    const int first = scroller ? scroller->GetValue() : 0;
    // A double click here means two left releases in a row on the same row, with no time limit, so
    // the old selection is kept for comparison before it is reset.
    const int previous = selected;
    selected = -1;
    int mx, my;
    Mouse(mx, my);
    const int n = std::min(rowsThatFit, int(rows.size()));
    for (int k = 0; k < n; ++k)
    {
        const int top = int(14.0f * scaleY) + k * th + screenY;
        if (top < my && my < top + th)
        {
            selected = first + k;
            if (selected == previous)
                doubleClicked = selected;
        }
    }
    if (doubleClicked < 1)
        doubleClicked = -1;
    // A click between rows triggers no action, but the selection is already gone.
    if (doubleClicked == -1 && selected == -1)
        return false;
    if (MenuScreen* screen = Screen())
        screen->SetItemAction(action);
    return true;
}

// ---------------------------------------------------------------- weapon list

MenuItemWeaponList::MenuItemWeaponList()
{
    type = MenuItemTypeWeaponList;
    normalColor = 0xff505050;
    // The list draws the selected row in this colour, so it is the lighter of the two.
    disabledColor = 0xffa0a0a0;
}

void MenuItemWeaponList::MoveItemUp(int i)
{
    if (i < 1 || (i == 1 && header))
    {
        if (separator == 0 && int(rows.size()) > 1)
            separator = 1;
        return;
    }
    // The separator is the index of the last row above the line. The first row below it moves up
    // by crossing the line, not by swapping: with separator 2, moving row 3 up makes it 3, and
    // only the next move swaps rows 3 and 2.
    if (i == separator + 1)
    {
        ++separator;
        doubleClicked = -1;
        return;
    }
    MenuItemList::MoveItemUp(i);
}

void MenuItemWeaponList::MoveItemDown(int i)
{
    const int count = int(rows.size());
    if (i >= count - 1 || count <= 1 || i < 0 || (i == 0 && header))
    {
        // The bottom row has nothing to swap with but can still cross the line: with 6 rows and
        // separator 5 it becomes 4, leaving row 5 below.
        if (count == separator + 1 && separator > 0)
            --separator;
        return;
    }
    // The mirror of moving up: the last row above the line drops below it and keeps its index, so
    // the selection stays valid.
    if (i == separator)
    {
        if (separator > 0)
            --separator;
        doubleClicked = -1;
        return;
    }
    MenuItemList::MoveItemDown(i);
}
