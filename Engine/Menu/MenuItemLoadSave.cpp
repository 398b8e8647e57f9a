/*
 * Draws the save slots as four columns of text and keeps the screen's buttons in step with the
 * chosen slot. DrawElem calls CalcSize for each row it draws, and CalcSize ends in UpdateButtons,
 * so a changed selection reaches the buttons the next time a row is drawn. Each row's user pointer
 * holds a SaveInfo that must be freed exactly once: by AddItem when the row is refused, by
 * RemoveItem, or by the destructor.
 */
#include "Menu/MenuItemLoadSave.h"

#include <string>

#include "Hud/HUD.h"
#include "Menu/MenuItemBorder.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"
#include "Script/Script.h"

using namespace menu;

namespace
{
String TextOf(ScriptObject const& table, char const* key)
{
    const ScriptObject v = table.IsTable() ? table[key] : ScriptObject();
    return v.IsString() ? String(v.GetString()) : String();
}

float Number(ScriptObject const& table, char const* key)
{
    const ScriptObject v = table.IsTable() ? table[key] : ScriptObject();
    return v.IsNumber() ? v.GetFloat() : 0.0f;
}

ScriptObject Layout() { return GScript.Initialized() ? GScript.Globals()["LoadSaveMenu"] : ScriptObject(); }

MenuItemLoadSave::SaveInfo* Info(MenuItemList::MenuListItem* row)
{
    return row ? static_cast<MenuItemLoadSave::SaveInfo*>(row->user) : nullptr;
}
} // namespace

String MenuItemLoadSave::mAutoPrefix, MenuItemLoadSave::mCheckptPrefix, MenuItemLoadSave::mQuickPrefix;

// The prefixes are static, so each new list overwrites them for all lists. Without a running
// script they keep what they held.
MenuItemLoadSave::MenuItemLoadSave()
{
    type = MenuItemTypeLoadSave;
    if (GScript.Initialized())
    {
        const ScriptObject menuText = GScript.Globals()["TXT"]["Menu"];
        mAutoPrefix = TextOf(menuText, "AutoPrefix");
        mCheckptPrefix = TextOf(menuText, "CheckptPrefix");
        mQuickPrefix = TextOf(menuText, "QuickPrefix");
    }
}

// The records are freed here because the base class sees only a void pointer, and a base
// destructor no longer reaches this class's overrides.
MenuItemLoadSave::~MenuItemLoadSave()
{
    for (MenuListItem* row : rows)
    {
        delete Info(row);
        row->user = nullptr;
    }
}

void MenuItemLoadSave::AddItem(String const& t, void* user)
{
    // The base AddItem returns nothing, so an unchanged row count is the sign that the text was
    // already taken.
    const int before = GetNumItems();
    MenuItemList::AddItem(t, user);
    if (GetNumItems() == before)
        delete static_cast<SaveInfo*>(user);
}

void MenuItemLoadSave::RemoveItem(int index)
{
    if (MenuListItem* row = GetItem(index))
    {
        // The record goes first: once the base has removed the row, its user pointer can no longer
        // be reached.
        delete Info(row);
        row->user = nullptr;
    }
    MenuItemList::RemoveItem(index);
}

void MenuItemLoadSave::UpdateButtons()
{
    MenuScreen* screen = Screen();
    if (!screen)
        return;
    MenuItem* del = screen->FindItem("DeleteButton");
    MenuItem* save = screen->FindItem("SaveButton");
    MenuItem* load = screen->FindItem("LoadButton");
    // All three start disabled, so the early return for no selection leaves them that way. An
    // "empty" slot then gets Save alone, and only while allowSave is on.
    for (MenuItem* b : {del, save, load})
        if (b)
            b->Disable();
    MenuListItem* row = GetSelected();
    if (!row)
        return;
    if (save && allowSave)
        save->Enable();
    if (!(row->text == String("empty")))
    {
        if (del)
            del->Enable();
        if (load)
            load->Enable();
    }
}

void MenuItemLoadSave::CalcSize()
{
    MenuItemList::CalcSize();
    float w, h;
    ViewSize(w, h);
    // 854 of 1024 layout units: a view 1600 wide gives 1334 pixels.
    width = int(w / 1024.0f * 854.0f);
    if (border)
    {
        const ScriptObject layout = Layout();
        border->SetSize(int(Number(layout, "BorderSize")), maxHeight + 40);
        border->SetColumnsCount(4);
        static char const* const kColumns[4] = {"ColumnWidth0", "ColumnWidth1", "ColumnWidth2", "ColumnWidth3"};
        for (int i = 0; i < 4; ++i)
            border->SetColumnWidth(i, int(Number(layout, kColumns[i])));
        border->SetHeader(40);
    }
    UpdateButtons();
}

void MenuItemLoadSave::DrawElem(MenuListItem* row, int x, int y, bool isHeader)
{
    HUD* hud = Hud();
    if (!hud || !row)
        return;
    CalcSize();
    underMouse = false;
    underMouse = CheckIfUnderMouse();
    SelectBigFont();
    SaveInfo const* info = Info(row);
    // A row without a record, such as a header added with a null user pointer, is drawn with four
    // empty texts.
    static SaveInfo const blank;
    if (!info)
        info = &blank;
    float W, H;
    ViewSize(W, H);
    const float sx = W / 1024.0f;
    const ScriptObject layout = Layout();
    auto tw = [&](String const& s) { return float(hud->GetTextWidth(Text(s))); };
    const int nameX = isHeader ? int((Number(layout, "NamePosition") * sx - tw(info->name)) * 0.5f + float(x)) : x;
    // Centres a text in a span as wide as the offset value that begins at the position value. With
    // sx 1, position 300, offset 100 and a text 40 wide, it starts 300 + 30 = 330 from x.
    auto column = [&](char const* pos, char const* off, String const& s) {
        return int(Number(layout, pos) * sx + (Number(layout, off) * sx - tw(s)) * 0.5f + float(x));
    };
    const int elapsedX = column("ElapsedPosition", "ElapsedOffset", info->elapsed);
    const int dateX = column("DatePosition", "DateOffset", info->date);
    const int difficultyX = column("DifficultyPosition", "DifficultyOffset", info->difficulty);
    auto print4 = [&](int dx, uint32_t c) {
        hud->Print(nameX + dx, y + dx, Text(info->name), c, false, 1.0f, 800, 600);
        hud->Print(elapsedX + dx, y + dx, Text(info->elapsed), c, false, 1.0f, 800, 600);
        hud->Print(dateX + dx, y + dx, Text(info->date), c, false, 1.0f, 800, 600);
        hud->Print(difficultyX + dx, y + dx, Text(info->difficulty), c, false, 1.0f, 800, 600);
    };
    if (drawShadow)
        print4(1, CalcTransColor(0x50000000));
    int mx, my;
    Mouse(mx, my);
    const int th = hud->GetTextHeight();
    const bool hover = underMouse && y < my && my < y + th;
    const bool isSelected = selected != -1 && GetItem(selected) == row;
    uint32_t c;
    if (disabled || isSelected)
        c = isHeader ? normalColor : disabledColor;
    else
        c = isHeader ? normalColor : hover ? underMouseColor : normalColor;
    print4(0, CalcTransColor(c));
    // The kind of save: the prefix's inner letters in grey over its own.
    const std::string saveName = Text(info->name);
    for (String const* prefix : {&mCheckptPrefix, &mAutoPrefix, &mQuickPrefix})
    {
        const std::string p = Text(*prefix);
        if (p.empty() || saveName.find(p) == std::string::npos)
            continue;
        if (p.size() > 2)
        {
            // The first and last characters are dropped, so "[A]" leaves "A". It is drawn one "["
            // width in from the name's start, over the same letter of a name that begins with the
            // prefix.
            const std::string inner = p.substr(1, std::min<size_t>(p.size() - 2, 255));
            hud->Print(nameX + hud->GetTextWidth("["), y, inner.c_str(), 0xFFAFAFAF, false, 1.0f, 800, 600);
        }
        break;
    }
}
