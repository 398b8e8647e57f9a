/*
 * Builds a map rotation out of two lists and six buttons that it owns, places and draws itself.
 * Update scans the level folders into the available list and then drops the maps whose names lack
 * the mode's prefix; double clicks and buttons in SendEvent copy rows to the server list or take
 * them out. Both lists keep a header in row 0, so maps begin at index 1 and a list with one row
 * holds no map. Changes to the server list are followed by UpdateJoinButton, which keeps "Start"
 * in step.
 */
#include "Menu/MenuItemMapTable.h"

#include <cstring>
#include <strings.h>
#include <vector>

#include "Core/Files/GFileManager.h"
#include "Menu/MenuItemBorder.h"
#include "Menu/MenuScreen.h"
#include "Menu/MenuServices.h"
#include "Script/DataPresence.h"
#include "Script/Script.h"

using namespace menu;

namespace
{
// The order must match the enum below, which indexes buttons. The same words serve as item names
// and as keys into TXT.Menu and TXT.MenuDesc, so renaming one also changes which text is looked
// up.
char const* const kButtons[6] = {"Add", "Remove", "Up", "Down", "AddAll", "RemoveAll"};
enum
{
    kAdd,
    kRemove,
    kUp,
    kDown,
    kAddAll,
    kRemoveAll
};

String MenuText(char const* table, char const* key)
{
    if (!GScript.Initialized())
        return String();
    const ScriptObject v = GScript.Globals()["TXT"][table][key];
    return v.IsString() ? String(v.GetString()) : String();
}

// The header is added as the first row, which is what lets the other methods treat index 0 as no
// map. The caller owns the list.
MenuItemList* NewList(char const* name, String const& header)
{
    auto* list = new MenuItemList;
    list->SetName(name);
    list->SetHeaderUse(true);
    list->AddItem(header, nullptr);
    return list;
}
} // namespace

MenuItemMapTable::MenuItemMapTable()
{
    type = MenuItemTypeMapTable;
    available = NewList("Available", MenuText("Menu", "AvailableMaps"));
    onServer = NewList("OnServer", MenuText("Menu", "ServerMaps"));
    for (int i = 0; i < 6; ++i)
    {
        buttons[i] = new MenuItem;
        buttons[i]->SetName(kButtons[i]);
        buttons[i]->SetText(MenuText("Menu", kButtons[i]));
        buttons[i]->SetDesc(MenuText("MenuDesc", kButtons[i]), 0);
    }
    frame = new MenuItemBorder;
    frame->SetDark(true);
}

MenuItemMapTable::~MenuItemMapTable()
{
    delete frame;
    delete available;
    delete onServer;
    for (MenuItem*& b : buttons)
    {
        delete b;
        b = nullptr;
    }
}

char const* MenuItemMapTable::PrefixOf(char const* m)
{
    if (!m)
        return "DM_";
    if (std::strcmp(m, "Skyvault") == 0)
        return "DMVyx_";
    if (std::strcmp(m, "Capture The Flag") == 0)
        return "CTF_";
    if (std::strcmp(m, "Capture The Artifact") == 0)
        return "CTA_";
    return "DM_";
}

// ---------------------------------------------------------------- placement and look

void MenuItemMapTable::SetPosition(int x, int y)
{
    // -1 asks for centring in the 1024-unit layout: a menu 824 wide starts at 100.
    if (x == -1)
    {
        MenuScreen* screen = Screen();
        x = int((1024.0f - float(screen ? screen->GetMenuWidth() : 0)) * 0.5f);
    }
    MenuItemList::SetPosition(x, y);
    available->SetPosition(x, y);
    // The list's width is in pixels, so it is divided by the scale to get layout units; a zero
    // scale counts as width 0. With x 100 and 300 pixels at scale 1.5, a is 200: the frame starts
    // at 310, the buttons at 370 and the server list at 540, ten units past the frame's right edge
    // at 530.
    const float a = available->GetScaleX() > 0.0f ? float(available->GetWidth()) / available->GetScaleX() : 0.0f;
    onServer->SetPosition(int(a + float(x) + 240.0f), y);
    const int bx = int(a + float(x) + 70.0f);
    buttons[kUp]->SetPosition(bx, y + 24);
    buttons[kAdd]->SetPosition(bx, y + 48);
    buttons[kAddAll]->SetPosition(bx, y + 72);
    buttons[kRemoveAll]->SetPosition(bx, y + 96);
    buttons[kRemove]->SetPosition(bx, y + 120);
    buttons[kDown]->SetPosition(bx, y + 144);
    frame->SetPosition(int(a + float(x) + 10.0f), y - 20);
    frame->SetSize(220, 220);
}

void MenuItemMapTable::SetSmallFont(String const& n, int size)
{
    MenuItemList::SetSmallFont(n, size);
    available->SetSmallFont(n, size);
    onServer->SetSmallFont(n, size);
    for (MenuItem* b : buttons)
        b->SetSmallFont(n, size);
}

void MenuItemMapTable::SetBigFont(String const& n, int size)
{
    MenuItemList::SetBigFont(n, size);
    available->SetBigFont(n, size);
    onServer->SetBigFont(n, size);
    for (MenuItem* b : buttons)
        b->SetBigFont(n, size);
}

void MenuItemMapTable::SetColors(uint32_t normal, uint32_t dis, uint32_t under, uint32_t desc)
{
    MenuItemList::SetColors(normal, dis, under, desc);
    available->SetColors(normal, dis, under, desc);
    onServer->SetColors(normal, dis, under, desc);
    for (MenuItem* b : buttons)
        b->SetColors(normal, dis, under, desc);
}

void MenuItemMapTable::SetMaxHeight(int h)
{
    MenuItemList::SetMaxHeight(h);
    available->SetMaxHeight(h);
    onServer->SetMaxHeight(h);
}

// ---------------------------------------------------------------- maps

void MenuItemMapTable::UpdateJoinButton()
{
    MenuScreen* screen = Screen();
    if (MenuItem* start = screen ? screen->FindItem("Start") : nullptr)
    {
        // The header counts as a row, so fewer than two rows means no map.
        if (onServer->GetNumItems() < 2)
            start->Disable();
        else
            start->Enable();
    }
}

void MenuItemMapTable::AddFolders(char const* mask, bool optionalPack)
{
    DynamicArray<String> names;
    GFileMan.FindFiles(mask, names, 4);
    const bool installed = optionalPack && IsIWInstalled();
    for (int i = 0; i < names.Size(); ++i)
    {
        char const* folder = Text(names[i]);
        if (folder[0] == '_' || folder[0] == 0)
            continue;
        // Folders of the optional pack are listed only when that pack is installed. The check is
        // made just for masks that ask for it, here the "dm" one.
        if (optionalPack && !installed && IsOptionalMapPackFolder(folder))
            continue;
        available->AddItem(names[i], nullptr);
    }
    // Must follow the loop, since folder points into these names.
    GFileManager::ClearFiles(names);
}

// Only adds: rows already present stay, and AddItem refuses a repeated name. Update empties the
// list before calling this. Sizes are worked out again after the folders are added because the row
// count has changed.
void MenuItemMapTable::FillMapList()
{
    available->UpdateScale();
    available->CalcSize();
    available->CalcPosition();
    AddFolders("../Data/Levels/dm*.*", true);
    AddFolders("../Data/Levels/ctf*.*", false);
    AddFolders("../Data/Levels/cta*.*", false);
    available->UpdateScale();
    available->CalcSize();
    available->CalcPosition();
    UpdateJoinButton();
}

void MenuItemMapTable::Update(String const& m)
{
    if (!available)
        return;
    available->RemoveAll();
    FillMapList();
    char const* prefix = PrefixOf(Text(m));
    const size_t n = std::strlen(prefix);
    // The names are copied first and removed afterwards, because RemoveMap deletes rows and shifts
    // the indexes this loop walks. The comparison is case sensitive: "DM_" keeps "DM_Pit" but not
    // "DMVyx_Pit", whose third character differs.
    std::vector<String> other;
    for (int i = 1; i < available->GetNumItems(); ++i)
    {
        String const& t = available->GetItem(i)->text;
        if (std::strncmp(Text(t), prefix, n) != 0)
            other.push_back(t);
    }
    // RemoveMap works on both lists, so a map of another mode also leaves the server's rotation.
    for (String const& t : other)
        RemoveMap(t);
    // m may be mode itself, as when Render passes it, so mode is not written before the last use
    // of m.
    mode = m;
    UpdateJoinButton();
}

void MenuItemMapTable::AddMapToServer(MenuListItem const* row)
{
    if (row)
        onServer->AddItem(row->text, row->user);
    UpdateJoinButton();
}

// An index of -1, meaning nothing is selected, is ignored like the header.
void MenuItemMapTable::RemoveMapFromServer(int index)
{
    // The header row is not a map.
    if (index >= 1)
        onServer->RemoveItem(index);
    UpdateJoinButton();
}

void MenuItemMapTable::AddAllMapsToServer()
{
    for (int i = 1; i < available->GetNumItems(); ++i)
        AddMapToServer(available->GetItem(i));
    // Needed for an available list without maps, where the loop never reaches AddMapToServer.
    UpdateJoinButton();
}

void MenuItemMapTable::RemoveAllMapsFromServer()
{
    onServer->RemoveAll();
    UpdateJoinButton();
}

void MenuItemMapTable::RemoveMap(String const& n)
{
    for (MenuItemList* list : {available, onServer})
        for (int i = list->GetHeaderUse() ? 1 : 0; i < list->GetNumItems(); ++i)
            if (list->GetItem(i)->text == n)
            {
                list->RemoveItem(i);
                // AddItem refuses repeated texts, so one match per list is enough, and i no longer
                // names the same row after the removal.
                break;
            }
    UpdateJoinButton();
}

String MenuItemMapTable::GetSelectedMap() const
{
    // GetFirst skips the header and gives null when no map follows it.
    MenuListItem* first = onServer->GetFirst();
    return first ? first->text : String("");
}

// ---------------------------------------------------------------- frame

void MenuItemMapTable::Render()
{
    if (!visible)
        return;
    // The constructor does not scan for maps, so the first drawing does. An empty mode counts as
    // "DM_".
    if (available->GetNumItems() <= 1)
        Update(mode);
    frame->UpdateScale();
    frame->CalcPosition();
    frame->Render();
    for (MenuItem* item : {static_cast<MenuItem*>(available), static_cast<MenuItem*>(onServer)})
    {
        item->UpdateScale();
        item->CalcSize();
        item->CalcPosition();
        item->SetUnderMouse(false);
        item->SetUnderMouse(item->CheckIfUnderMouse());
        item->Render();
    }
    for (MenuItem* b : buttons)
    {
        b->UpdateScale();
        b->CalcSize();
        b->CalcPosition();
        b->SetUnderMouse(false);
        b->SetUnderMouse(b->CheckIfUnderMouse());
        b->Render();
        b->RenderDesc();
    }
}

bool MenuItemMapTable::SendEvent(MenuEvent event, int key, void* data)
{
    MenuScreen* screen = Screen();
    // The lists hand their own (empty) action to the screen: what was
    // pending before stays.
    const String pending = screen ? screen->GetItemAction() : String();
    available->SendEvent(event, key, data);
    if (MenuListItem* row = available->GetDoubleClicked())
        AddMapToServer(row);
    onServer->SendEvent(event, key, data);
    const int twice = onServer->GetDoubleClickedIndex();
    // Leaves out both -1, no double click, and 0, the header.
    if (twice >= 1)
    {
        onServer->RemoveItem(twice);
        UpdateJoinButton();
    }
    if (screen)
        screen->SetItemAction(pending);
    // Buttons act on release of key 1, and only the first one under the mouse does. The lists have
    // had the event before this, so the indexes used below already reflect it.
    if (event == MenuEventUp && key == 1 && !disabled)
        for (int i = 0; i < 6; ++i)
        {
            if (!buttons[i]->CheckIfUnderMouse())
                continue;
            switch (i)
            {
            case kAdd:
                if (available->GetSelectedIndex() >= 1) // the header is no map
                    AddMapToServer(available->GetSelected());
                break;
            case kRemove: RemoveMapFromServer(onServer->GetSelectedIndex()); break;
            case kUp: onServer->MoveItemUp(onServer->GetSelectedIndex()); break;
            case kDown: onServer->MoveItemDown(onServer->GetSelectedIndex()); break;
            case kAddAll: AddAllMapsToServer(); break;
            case kRemoveAll: RemoveAllMapsFromServer(); break;
            }
            break;
        }
    return false;
}
