// KMENU, the input items: the factories of the key rows, simple keys, text
// edits, pickers, the save list and the server map table; reading keys and
// edits back; the map table's operations; the save slots; the menu sounds;
// and the three bonus flags.
//
// As in the rest of the library every function reads its arguments first,
// looks the named item up on the current screen and leaves an item of
// another kind alone (getters then return nil). Without a graphics device
// nothing is done; the bonus flags need only the engine core.

#include "Menu/KMENU.h"

#include <initializer_list>
#include <string_view>

#include "Menu/KMENUBind.h"
#include "Menu/KilnMenu.h"
#include "Menu/MenuItemColorPicker.h"
#include "Menu/MenuItemKeyControl.h"
#include "Menu/MenuItemLoadSave.h"
#include "Menu/MenuItemMapTable.h"
#include "Menu/MenuItemTextEdit.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
using kmenu::FindAs;
using kmenu::FreshScreen;
using kmenu::Menu;

// Text, password and number edits share the class MenuItemTextEdit, so all three item types are
// accepted and GetTextEditValue reads any of them.
MenuItemTextEdit* FindEdit(char const* n)
{
    return FindAs<MenuItemTextEdit>(n, {MenuItemTypeTextEdit, MenuItemTypePassword, MenuItemTypeNumEdit});
}
MenuItemKeyControl* FindKeyRow(char const* n) { return FindAs<MenuItemKeyControl>(n, {MenuItemTypeKeyControl}); }
MenuItemMapTable* FindMapTable(char const* n) { return FindAs<MenuItemMapTable>(n, {MenuItemTypeMapTable}); }
MenuItemLoadSave* FindSaveList(char const* n) { return FindAs<MenuItemLoadSave>(n, {MenuItemTypeLoadSave}); }

// AsChar may answer null. Passing strings through here gives the scripts an empty string instead,
// so the callers need no check of their own.
char const* Text(String const& s) { return s.AsChar() ? s.AsChar() : ""; }


// A table 1 .. count - 1 of the texts of rows 1 .. count - 1.
int PushRows(Script& s, MenuItemList const* list)
{
    // The Lua index equals the row index, with row 0 left out: a list of 4 rows fills indexes 1, 2
    // and 3, and a list of one row or none gives an empty table.
    const int table = s.NewTable();
    for (int i = 1; i < list->GetNumItems(); ++i)
    {
        // The key is pushed before the value; SetTable then stores the pair in the table that
        // NewTable's result names.
        s.PushInt(i);
        s.PushString(Text(list->GetItem(i)->text));
        s.SetTable(table);
    }
    return 1;
}

// ---------------------------------------------------------------- factories

int AddKeyControl(lua_State* L)
{
    Script s(L, 0);
    char const* a[8];
    for (int i = 0; i < 6; ++i)
        a[i] = s.GetString(i + 1, nullptr);
    // Arguments 7 and 8 fall back to arguments 5 and 6, so the loop above must have run first. A
    // script that passes six strings gets a[6] equal to a[4] and a[7] equal to a[5].
    a[6] = s.GetString(7, a[4]);
    a[7] = s.GetString(8, a[5]);
    if (MenuScreen* screen = FreshScreen(a[0]))
        screen->AddKeyControl(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    return 0;
}

int AddSimpleKeyConf(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* shown = s.GetString(2, nullptr);
    // Without a third argument the shown text serves as the English one too. If both are left out,
    // both are null.
    char const* english = s.GetString(3, shown);
    const int message = s.GetInt(4, 0);
    if (MenuScreen* screen = FreshScreen(name))
        screen->AddSimpleKeyConf(name, shown, english, message);
    return 0;
}

enum class EditKind
{
    Text,
    Password,
    Number
};

// One body serves three script functions. The kind is a template argument rather than a parameter
// because Lua calls every entry with the state alone; each instantiation is a plain function that
// fits the table below.
template <EditKind Kind> int AddEdit(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* text = s.GetString(2, nullptr);
    char const* desc = s.GetString(3, nullptr);
    const int maxLength = s.GetInt(4, 0);
    char const* edit = s.GetString(5, nullptr);
    // The sixth argument is read for number edits only: for the other kinds the && stops at its
    // left side and the flag stays false.
    const bool zeroUnlimited = Kind == EditKind::Number && s.GetBool(6, false);
    MenuScreen* screen = FreshScreen(name);
    if (!screen)
        return 0;
    if (Kind == EditKind::Text)
        screen->AddTextEdit(name, text, desc, maxLength, edit);
    else if (Kind == EditKind::Password)
        screen->AddPassword(name, text, desc, maxLength, edit);
    else
        screen->AddNumEdit(name, text, desc, maxLength, edit, zeroUnlimited);
    return 0;
}

// The screen method to call is a template argument, so the instantiations for AddKeyList and
// AddLoadSave are plain functions without state. A method used here must have exactly this
// signature. The item it returns is dropped, as scripts address items by name.
template <MenuItem* (MenuScreen::*Make)(String const&, bool)> int AddListOf(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const bool header = s.GetBool(2, false);
    if (MenuScreen* screen = FreshScreen(name))
        (screen->*Make)(name, header);
    return 0;
}

int AddMapTable(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    if (MenuScreen* screen = FreshScreen(name))
        screen->AddMapTable(name);
    return 0;
}

// Same scheme as AddListOf, for methods that take a name, a text and a description.
template <MenuItem* (MenuScreen::*Make)(String const&, String const&, String const&)> int AddPicker(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* text = s.GetString(2, nullptr);
    char const* desc = s.GetString(3, nullptr);
    if (MenuScreen* screen = FreshScreen(name))
        (screen->*Make)(name, text, desc);
    return 0;
}

// ---------------------------------------------------------------- keys and edits

int GetTextEditValue(lua_State* L)
{
    Script s(L, 0);
    MenuItemTextEdit* edit = FindEdit(s.GetString(1, nullptr));
    // A missing edit gives an empty string here, where GetKey and GetSimpleKey return no value. A
    // script therefore sees no difference between a missing edit and an empty one.
    s.PushString(edit ? edit->EditText().c_str() : "");
    return 1;
}

// Without a matching row no value is returned, which Lua sees as nil. A row whose key text is null
// gives "" through Text, so a script can tell the two cases apart.
template <bool Primary> int GetKey(lua_State* L)
{
    Script s(L, 0);
    MenuItemKeyControl* row = FindKeyRow(s.GetString(1, nullptr));
    if (!row)
        return 0;
    s.PushString(Text(Primary ? row->GetPrimaryKey() : row->GetAlternativeKey()));
    return 1;
}

int GetSimpleKey(lua_State* L)
{
    Script s(L, 0);
    auto* item = FindAs<MenuItemSimpleKeyConf>(s.GetString(1, nullptr), {MenuItemTypeSimpleKeyConf});
    // As in GetKey, a missing item returns no value and an item without a key text returns "".
    if (!item)
        return 0;
    s.PushString(Text(item->GetKey()));
    return 1;
}

// ---------------------------------------------------------------- map table

int UpdateMapTable(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* mode = s.GetString(2, "Free For All");
    if (MenuItemMapTable* table = FindMapTable(name))
        table->Update(mode);
    return 0;
}

int AddMapToServer(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* map = s.GetString(2, nullptr);
    if (MenuItemMapTable* table = FindMapTable(name))
    {
        // The row lives on the stack until the end of this block, so AddMapToServer must not keep
        // its address.
        const MenuItemList::MenuListItem row{String(map), nullptr};
        table->AddMapToServer(&row);
    }
    return 0;
}

int GetSelectedMap(lua_State* L)
{
    Script s(L, 0);
    MenuItemMapTable* table = FindMapTable(s.GetString(1, nullptr));
    // A missing table and a table without a selected map both give "".
    s.PushString(table ? Text(table->GetSelectedMap()) : "");
    return 1;
}

int GetMapsOnServer(lua_State* L)
{
    Script s(L, 0);
    // The item name is fixed: the scripts must have created the table as "MapSelect". Without it,
    // or without its server list, no value is returned; a list that holds just row 0 gives an
    // empty table.
    MenuItemMapTable* table = FindMapTable("MapSelect");
    MenuItemList* list = table ? table->GetServerMapList() : nullptr;
    return list ? PushRows(s, list) : 0;
}

// ---------------------------------------------------------------- sounds

int PlaySound(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const bool loop = s.GetBool(2, false);
    // The sound goes through the menu and not straight to the sound engine, because the menu keeps
    // the handle of a looping sound that StopSound later needs.
    if (KilnMenu* menu = Menu())
        if (name)
            menu->PlayMenuSound(name, loop);
    return 0;
}

// ---------------------------------------------------------------- saves

int AddSaveGameToList(lua_State* L)
{
    Script s(L, 0);
    char const* a[6];
    for (int i = 0; i < 6; ++i)
        a[i] = s.GetString(i + 1, nullptr);
    if (MenuItemLoadSave* list = FindSaveList(a[0]))
    {
        // Argument 2 becomes the row's text and arguments 3 to 6 fill the record in this order.
        // The record is allocated after the list has been found, so a missing list leaves nothing
        // to free.
        auto* info = new MenuItemLoadSave::SaveInfo{String(a[2]), String(a[3]), String(a[4]), String(a[5])};
        list->AddItem(String(a[1]), info); // the list owns the record from here
    }
    return 0;
}

int GetSelectedSGSlot(lua_State* L)
{
    Script s(L, 0);
    // The default is the name that SetAllowSave uses, so a call without arguments reads the same
    // list.
    MenuItemLoadSave* list = FindSaveList(s.GetString(1, "SaveList"));
    MenuItemList::MenuListItem* row = list ? list->GetSelected() : nullptr;
    char const* text = row ? row->text.AsChar() : nullptr;
    // A row with the text "empty" counts as no selection. The null test must stay first, because a
    // string_view must not be built from a null pointer; the view is what makes this a comparison
    // of characters and not of addresses.
    if (!text || std::string_view(text) == "empty")
        return 0;
    s.PushString(text);
    return 1;
}

int SetAllowSave(lua_State* L)
{
    Script s(L, 0);
    // A call without an argument allows saving.
    const bool allowed = s.GetBool(1, true);
    if (MenuItemLoadSave* list = FindSaveList("SaveList"))
        list->SetAllowSave(allowed);
    return 0;
}

// ---------------------------------------------------------------- bonus flags

bool RegistryManager::*const kBonus[3] = {&RegistryManager::MultiB, &RegistryManager::SingleB,
                                          &RegistryManager::MultiB2};

// N indexes kBonus from 0 while the script names count from 1: SetRegistryBonus3 is SetBonus<2>
// and writes MultiB2. Called without an argument it clears the flag.
template <int N> int SetBonus(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(1, false);
    if (GEngine)
        GEngine->registry.*kBonus[N] = on;
    return 0;
}

// Without an engine no value is returned; the script gets nil, which a Lua condition treats like
// false.
template <int N> int GetBonus(lua_State* L)
{
    Script s(L, 0);
    if (!GEngine)
        return 0;
    s.PushBool(GEngine->registry.*kBonus[N]);
    return 1;
}

// The OnItem entries need no body of their own: the template joins a finder from above with an
// item method and the readers for its arguments. The On entries call a method of the menu itself.
// The null pair marks the end of the table and must stay last.
luaL_Reg const kKmenuInput[] = {
    {"AddKeyControl", AddKeyControl},
    {"AddSimpleKeyConf", AddSimpleKeyConf},
    {"AddTextEdit", AddEdit<EditKind::Text>},
    {"AddPassword", AddEdit<EditKind::Password>},
    {"AddNumEdit", AddEdit<EditKind::Number>},
    {"AddKeyList", AddListOf<&MenuScreen::AddKeyList>},
    {"AddLoadSave", AddListOf<&MenuScreen::AddLoadSave>},
    {"AddMapTable", AddMapTable},
    {"AddColorPicker", AddPicker<&MenuScreen::AddColorPicker>},
    {"AddCharPicker", AddPicker<&MenuScreen::AddCharPicker>},
    {"SetKeyItemIndex", kmenu::OnItem<FindKeyRow, &MenuItemKeyControl::SetIndex, Arg::Int<>>},
    {"GetTextEditValue", GetTextEditValue},
    {"GetPrimaryKey", GetKey<true>},
    {"GetAlternateKey", GetKey<false>},
    {"GetSimpleKey", GetSimpleKey},
    {"FillMapTable", kmenu::OnItem<FindMapTable, &MenuItemMapTable::FillMapList>},
    {"UpdateMapTable", UpdateMapTable},
    {"AddMapToServer", AddMapToServer},
    {"RemoveMapFromTable", kmenu::OnItem<FindMapTable, &MenuItemMapTable::RemoveMap, Arg::Text>},
    {"RemoveAllMapsFromServer", kmenu::OnItem<FindMapTable, &MenuItemMapTable::RemoveAllMapsFromServer>},
    {"GetSelectedMap", GetSelectedMap},
    {"GetMapsOnServer", GetMapsOnServer},
    {"PlaySound", PlaySound},
    {"StopSound", kmenu::On<Menu, &KilnMenu::StopSound>},
    {"ResetRoomType", kmenu::On<Menu, &KilnMenu::ResetRoomType>},
    {"AddSaveGameToList", AddSaveGameToList},
    {"GetSelectedSGSlot", GetSelectedSGSlot},
    {"SetAllowSave", SetAllowSave},
    {"SetRegistryBonus1", SetBonus<0>},
    {"GetRegistryBonus1", GetBonus<0>},
    {"SetRegistryBonus2", SetBonus<1>},
    {"GetRegistryBonus2", GetBonus<1>},
    {"SetRegistryBonus3", SetBonus<2>},
    {"GetRegistryBonus3", GetBonus<2>},
    {nullptr, nullptr},
};
} // namespace

// The loading, map and relay tables are registered under the same library name, so a function name
// should appear in just one of them.
void RegisterMenuInputFunctions() { GScript.RegisterLibrary("KMENU", kKmenuInput, true); }
