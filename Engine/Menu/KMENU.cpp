// KMENU: the scripts' handle on the front-end menu. Without a graphics
// device (the dedicated server) every function does nothing and the readers
// answer false or nil.
//
// Every function reads all of its arguments before it makes anything (a
// wrong-typed argument raises a Lua error that unwinds past this frame).
// An item named by argument 1 is looked up on the current screen; a missing
// item, or one of another kind than the function is written for, is left
// alone and the getters return nil. Indexes from the scripts are checked
// against the item's bounds; one outside them does nothing.

#include "Menu/KMENU.h"

#include <cstdio>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "Hud/Movies/Movie.h"
#include "Hud/Text/TextPrinter.h"
#include "Menu/KMENUBind.h"
#include "Menu/KilnMenu.h"
#include "Menu/MenuItemBorder.h"
#include "Menu/MenuItemCheckbox.h"
#include "Menu/MenuItemImageButton.h"
#include "Menu/MenuItemList.h"
#include "Menu/MenuItemSlider.h"
#include "Menu/MenuItemTextButtonEx.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/EngineGame.h"
#include "System/VyxSystem.h"

namespace
{
using kmenu::Find;
using kmenu::FindAs;
using kmenu::FreshScreen;
using kmenu::Menu;
using kmenu::Screen;

// The game object's menu switches need the graphics device as well.
EngineGame* Game() { return Menu() ? GEngine->game : nullptr; }

// FindAs casts with static_cast and no runtime check, so the kinds listed are the only guard: each
// must belong to the class named or to one derived from it. A wrong kind here would make the
// setters write through a pointer of the wrong type. These finders are named functions because
// kmenu::OnItem and kmenu::ItemValue take one as a template argument.
MenuItemSlider* FindSlider(char const* n) { return FindAs<MenuItemSlider>(n, {MenuItemTypeSlider, MenuItemTypeSliderImage}); }
// Every kind built on the list: key rows, lists, the map table, save
// lists, key lists, weapon lists and the server browser.
MenuItemList* FindList(char const* n)
{
    // A kind added to this list becomes reachable by all the list functions at once, ClearList and
    // SelectItem among them, so its class has to derive from MenuItemList. Weapon lists and server
    // lists are included, so those calls work on them too.
    return FindAs<MenuItemList>(n, {MenuItemTypeKeyControl, MenuItemTypeList, MenuItemTypeMapTable,
                                    MenuItemTypeLoadSave, MenuItemTypeKeyList, MenuItemTypeWeaponList,
                                    MenuItemTypeServerList});
}
// A tab group counts as a border, so the SetBorder functions and both scroller attachers accept
// either kind. AddBorderKind relies on the same relation when it casts a new tab group.
MenuItemBorder* FindBorder(char const* n) { return FindAs<MenuItemBorder>(n, {MenuItemTypeBorder, MenuItemTypeTabGroup}); }
MenuItemCheckbox* FindCheckbox(char const* n) { return FindAs<MenuItemCheckbox>(n, {MenuItemTypeCheckbox}); }
MenuItemScroller* FindScroller(char const* n) { return FindAs<MenuItemScroller>(n, {MenuItemTypeScroller}); }
MenuItemNumRange* FindNumRange(char const* n) { return FindAs<MenuItemNumRange>(n, {MenuItemTypeNumRange}); }
// Narrower than FindList, which also finds weapon lists but only as MenuItemList. The separator
// functions need the members of the weapon list itself, so a plain list gives null here.
MenuItemWeaponList* FindWeaponList(char const* n)
{
    return FindAs<MenuItemWeaponList>(n, {MenuItemTypeWeaponList});
}
// The match is on the exact kind. An item of kind MenuItemTypeImageButton is not found here, just
// as SetButtonGlowAnim does not find an item of this kind.
MenuItemImageButtonEx* FindImageButtonEx(char const* n)
{
    return FindAs<MenuItemImageButtonEx>(n, {MenuItemTypeImageButtonEx});
}
MenuItemTextButtonEx* FindTextButtonEx(char const* n)
{
    return FindAs<MenuItemTextButtonEx>(n, {MenuItemTypeTextButtonEx});
}

// ---------------------------------------------------------------- menu control

int Activate(lua_State* L)
{
    // A call without an argument passes false to the menu.
    Script s(L, 0);
    const bool active = s.GetBool(1, false);
    if (KilnMenu* menu = Menu())
        menu->Activate(active);
    return 0;
}

int Active(lua_State* L)
{
    // Both operands are needed: without a menu the test stops before the member is read, and the
    // script gets false instead of nil.
    Script s(L, 0);
    KilnMenu* menu = Menu();
    s.PushBool(menu && menu->Active);
    return 1;
}

// Acts on the current screen, whereas the script function Clear, registered beside it, calls
// KilnMenu::Clear on the whole menu. It is written out by hand because kmenu::On takes its
// arguments from Lua and cannot supply the constant false.
int ClearScreen(lua_State* L)
{
    Script s(L, 0);
    if (MenuScreen* screen = Screen())
        screen->Clear(false);
    return 0;
}

int ShowMenu(lua_State* L)
{
    Script s(L, 0);
    // Game() asks Menu() first, which proves GEngine non-null before GEngine->game is read. The
    // game pointer can still be null, hence the test here and in the two functions that follow.
    if (EngineGame* game = Game())
        game->ShowMenu(false);
    return 0;
}

int ReturnToGame(lua_State* L)
{
    Script s(L, 0);
    if (EngineGame* game = Game())
        game->HideMenu();
    return 0;
}

int SwitchToMenu(lua_State* L)
{
    Script s(L, 0);
    if (EngineGame* game = Game())
        game->SwitchMenu(true);
    return 0;
}

int SetSwitchMenuImage(lua_State* L)
{
    Script s(L, 0);
    // Without a name the call changes nothing. SetBackground differs: it hands an absent name on
    // to the screen as null.
    char const* name = s.GetString(1, nullptr);
    if (KilnMenu* menu = Menu())
        if (name)
            menu->SetSwitchMenuImage(name);
    return 0;
}

int SetBackground(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int kind = s.GetInt(2, 0);
    if (MenuScreen* screen = Screen())
        screen->SetBackground(name, MenuBGType(kind));
    return 0;
}

// A movie full screen with its subtitles (a modal loop of its own).
int PlayMovie(lua_State* L)
{
    // Movie::PlayMovie is called without the menu pointer; Menu() serves only as the test that
    // there is a graphics device with a menu. An absent track is passed as -1.
    Script s(L, 0);
    char const* file = s.GetString(1, "");
    const int track = s.GetInt(2, -1);
    if (Menu())
        Movie::PlayMovie(file, track);
    return 0;
}

// False only while the menu is open with no level loaded.
int RunningInGame(lua_State* L)
{
    Script s(L, 0);
    // Lev._Name is read as a plain value, and anything but a string counts as "NoName". The object
    // has to stay alive as long as level is used, because level may point at the text it gave.
    ScriptObject name = s.Globals()["Lev"]["_Name"];
    const char* level = name.IsString() ? name.GetString() : "NoName";
    KilnMenu* menu = Menu();
    // With the menu open, "NoName" answers false and any other level name true. With the menu
    // closed, or without a graphics device, the answer is true whatever the name, so a script on
    // the dedicated server sees a running game.
    s.PushBool(!(menu && menu->Active && std::string_view(level) == "NoName"));
    return 1;
}

// ---------------------------------------------------------------- factories

// The three leading strings of most factories; creates nothing when an item
// of that name exists already.
struct Head
{
    // The fields are plain pointers to the script's strings and nothing is copied, so a Head must
    // not be kept beyond the Lua call that filled it. An absent argument leaves its field null.
    char const* name;
    char const* text;
    char const* desc;
};
// Fills the fields strictly by position from arguments 1 to 3, so the factories read their own
// extra arguments from 4 on. It has to run before FreshScreen is asked, so that a wrong type stops
// the call before an item is made.
Head ReadHead(Script& s)
{
    Head h;
    h.name = s.GetString(1, nullptr);
    h.text = s.GetString(2, nullptr);
    h.desc = s.GetString(3, nullptr);
    return h;
}

int AddTextButton(lua_State* L)
{
    Script s(L, 0);
    const Head h = ReadHead(s);
    // FreshScreen gives null for two reasons, no screen or a name already in use, and the script
    // is told of neither. Calling a factory twice with one name therefore keeps the first item and
    // ignores the second call's texts.
    if (MenuScreen* screen = FreshScreen(h.name))
        screen->AddTextButton(h.name, h.text, h.desc);
    return 0;
}

int AddCheckbox(lua_State* L)
{
    Script s(L, 0);
    const Head h = ReadHead(s);
    const bool checked = s.GetBool(4, false);
    // An absent width becomes -1 and still goes to SetMaxWidth, so that member has to give -1 a
    // meaning of its own.
    const int maxWidth = s.GetInt(5, -1);
    if (MenuScreen* screen = FreshScreen(h.name))
    {
        // The factory's result is cast and used without a null test, so this depends on
        // AddCheckbox returning a MenuItemCheckbox each time. The state and width are set
        // afterwards because the factory takes only the three strings.
        auto* box = static_cast<MenuItemCheckbox*>(screen->AddCheckbox(h.name, h.text, h.desc));
        box->SetChecked(checked);
        box->SetMaxWidth(maxWidth);
    }
    return 0;
}

int AddTextButtonEx(lua_State* L)
{
    Script s(L, 0);
    const Head h = ReadHead(s);
    // Absent, the value is an empty string and not null, unlike the three leading strings.
    char const* value = s.GetString(4, "");
    if (MenuScreen* screen = FreshScreen(h.name))
        screen->AddTextButtonEx(h.name, h.text, h.desc, value);
    return 0;
}

// One body serves AddSlider and AddSliderImage, which take the same nine arguments; the template
// flag picks the factory. A change to the argument positions here alters both script functions.
template <bool Image> int AddSliderKind(lua_State* L)
{
    Script s(L, 0);
    const Head h = ReadHead(s);
    const int min = s.GetInt(4, 0), max = s.GetInt(5, 0);
    const bool fraction = s.GetBool(6, false);
    const int value = s.GetInt(7, 0), sliderWidth = s.GetInt(8, 0), controlWidth = s.GetInt(9, 0);
    MenuScreen* screen = FreshScreen(h.name);
    if (!screen)
        return 0;
    if (Image)
        screen->AddSliderImage(h.name, h.text, h.desc, min, max, fraction, value, sliderWidth, controlWidth);
    else
        screen->AddSlider(h.name, h.text, h.desc, min, max, fraction, value, sliderWidth, controlWidth);
    return 0;
}

// Arguments 2 and 3 are the description and the label, in that order.
int AddSliderEx(lua_State* L)
{
    Script s(L, 0);
    const Head h = ReadHead(s);
    const int controlWidth = s.GetInt(4, 0);
    if (MenuScreen* screen = FreshScreen(h.name))
        screen->AddSliderEx(h.name, h.text, h.desc, controlWidth);
    return 0;
}

// Without the duplicate-name check: a page may hold two scrollers of one name.
int AddScroller(lua_State* L)
{
    // As the name is not checked, a later lookup by a shared name yields whichever scroller
    // FindItem returns. Scripts that set the height or attach a scroller by name reach only that
    // one.
    Script s(L, 0);
    const Head h = ReadHead(s);
    const int min = s.GetInt(4, 0), max = s.GetInt(5, 0), value = s.GetInt(6, 0), height = s.GetInt(7, 0);
    if (MenuScreen* screen = Screen())
        screen->AddScroller(h.name, h.text, h.desc, min, max, value, height);
    return 0;
}

int AddNumRange(lua_State* L)
{
    Script s(L, 0);
    const Head h = ReadHead(s);
    const int min = s.GetInt(4, 0), max = s.GetInt(5, 0), value = s.GetInt(6, 0);
    if (MenuScreen* screen = FreshScreen(h.name))
        screen->AddNumRange(h.name, h.text, h.desc, min, max, value);
    return 0;
}

// Shared by AddList and AddWeaponList. Only the factory differs, and with it the kind of the item,
// which decides whether the separator functions will find it later.
template <bool Weapon> int AddListKind(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    // The header is on unless the script passes false, while most other switches in these
    // functions default to off.
    const bool header = s.GetBool(2, true);
    if (MenuScreen* screen = FreshScreen(name))
    {
        if (Weapon)
            screen->AddWeaponList(name, header);
        else
            screen->AddList(name, header);
    }
    return 0;
}

int AddStaticText(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* text = s.GetString(2, nullptr);
    if (MenuScreen* screen = FreshScreen(name))
        screen->AddStaticText(name, text);
    return 0;
}

int AddImageButtonEx(lua_State* L)
{
    Script s(L, 0);
    const Head h = ReadHead(s);
    const int first = s.GetInt(4, 0);
    if (MenuScreen* screen = FreshScreen(h.name))
        screen->AddImageButtonEx(h.name, h.text, h.desc, first);
    return 0;
}

int AddImageButton(lua_State* L)
{
    Script s(L, 0);
    const Head h = ReadHead(s);
    // The three picture names go to the factory in this order, and any that is absent goes as
    // null.
    char const* normal = s.GetString(4, nullptr);
    char const* highlighted = s.GetString(5, nullptr);
    char const* pressed = s.GetString(6, nullptr);
    if (MenuScreen* screen = FreshScreen(h.name))
        screen->AddImageButton(h.name, h.text, h.desc, normal, highlighted, pressed);
    return 0;
}

int AddPlayerModel(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    if (MenuScreen* screen = FreshScreen(name))
        screen->AddPlayerModel(name);
    return 0;
}

template <bool Tabs> int AddBorderKind(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const bool dark = s.GetBool(2, false);
    if (MenuScreen* screen = FreshScreen(name))
    {
        // Both factories' results are held as MenuItem and cast to MenuItemBorder, which is valid
        // only while the tab group's class derives from the border's. SetDark runs on every new
        // item, so an absent argument sets it to false explicitly.
        MenuItem* item = Tabs ? screen->AddTabGroup(name) : screen->AddBorder(name);
        static_cast<MenuItemBorder*>(item)->SetDark(dark);
    }
    return 0;
}

// ---------------------------------------------------------------- common item properties

int SetItemText(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    // If the script passes no text, this placeholder is set on the item, so a forgotten argument
    // shows up on the screen instead of leaving the old text.
    char const* text = s.GetString(2, "MISSING TEXT");
    if (MenuItem* item = Find(name))
        item->SetText(text);
    return 0;
}

int SetAdditionalDescColors(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const uint32_t a = uint32_t(s.GetInt(2, 0)), b = uint32_t(s.GetInt(3, 0));
    if (MenuItem* item = Find(name))
        item->SetAdditionalDescColors(a, b);
    return 0;
}

int SetItemFonts(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* big = s.GetString(2, nullptr);
    const int bigSize = s.GetInt(3, 0);
    char const* small = s.GetString(4, nullptr);
    const int smallSize = s.GetInt(5, 0);
    // Both fonts are set on each call. A script that wants to change only the big one must pass
    // the small one again, because an absent name is handed on as null and an absent size as 0.
    if (MenuItem* item = Find(name))
    {
        item->SetBigFont(big, bigSize);
        item->SetSmallFont(small, smallSize);
    }
    return 0;
}

int SetItemFontsTex(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* big = s.GetString(2, nullptr);
    char const* small = s.GetString(3, nullptr);
    if (MenuItem* item = Find(name))
    {
        item->SetBigFontTex(big);
        item->SetSmallFontTex(small);
    }
    return 0;
}

int SetItemSounds(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* accept = s.GetString(2, nullptr);
    char const* lightOn = s.GetString(3, nullptr);
    // As with the fonts, both sounds are replaced together: leaving out the third argument passes
    // null for the light-on sound and does not keep the former one.
    if (MenuItem* item = Find(name))
    {
        item->SetAcceptSound(accept);
        item->SetLightOnSound(lightOn);
    }
    return 0;
}

// Colours are ARGB numbers up to 0xFFFFFFFF: read as numbers, not as ints.
uint32_t GetColour(Script& s, lua_State* L, int position)
{
    // An absent colour gives 0, which as ARGB is fully transparent black. This test comes first so
    // that nil is accepted and does not reach the number check.
    if (lua_isnoneornil(L, position))
        return 0;
    // The float is used only for its type check. It holds 24 significant bits, so 0xFFFFFFFF read
    // this way would round up to 4294967296 and lose the colour.
    const float check = s.GetFloat(position, 0.0f); // raises the type error for non-numbers
    (void)check;
    // A double holds every 32-bit whole number exactly, so the value is read again in that form.
    const double n = lua_tonumber(L, position);
    // Values from 0 up to 0xFFFFFFFF convert directly. A negative one goes through int64_t first,
    // because converting a negative double straight to an unsigned type is undefined: -1 becomes
    // 0xFFFFFFFF and -16777216 becomes 0xFF000000.
    return n >= 0 && n < 4294967296.0 ? uint32_t(n) : uint32_t(int64_t(n));
}

int SetItemColors(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    // The four colours are read left to right before the item is looked up, so an error in the
    // last leaves the item's colours untouched. All four are then set together, an absent one as
    // 0.
    const uint32_t a = GetColour(s, L, 2), b = GetColour(s, L, 3), c = GetColour(s, L, 4), d = GetColour(s, L, 5);
    if (MenuItem* item = Find(name))
        item->SetColors(a, b, c, d);
    return 0;
}

int SetItemAlign(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int a = s.GetInt(2, 0);
    if (MenuItem* item = Find(name))
        item->SetAlign(MenuAlign(a));
    return 0;
}

int SetItemVisibility(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const bool on = s.GetBool(2, false);
    // Screen() is used below without a null test because Find returns an item only when there is a
    // screen. The visibility must be set before UpdateKeyConfig runs, so that the rows it works
    // from include this change.
    if (MenuItem* item = Find(name))
    {
        item->SetVisibility(on);
        // A key row changes how many rows the page's scroller spans.
        if (item->GetType() == MenuItemTypeKeyControl)
            Screen()->UpdateKeyConfig();
    }
    return 0;
}

// ---------------------------------------------------------------- kind setters

int AddImageToSlider(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* image = s.GetString(2, nullptr);
    // Only the image kind is accepted, not the plain slider that FindSlider also finds, since
    // AddImage is called on MenuItemSliderImage. An absent picture name adds nothing.
    if (auto* slider = FindAs<MenuItemSliderImage>(name, {MenuItemTypeSliderImage}))
        if (image)
            slider->AddImage(image);
    return 0;
}

// An empty name, or none, releases the glow picture.
int SetButtonGlowAnim(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* glow = s.GetString(2, "");
    if (auto* button = FindAs<MenuItemImageButton>(name, {MenuItemTypeImageButton}))
        button->SetGlowTexture(glow && *glow ? glow : nullptr);
    return 0;
}

int SetStaticTextRect(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    // The braces evaluate left to right, so arguments 2 to 5 are read in order. The array lives
    // only until this function returns, so SetTextRect may use the pointer only during the call.
    const int r[4] = {s.GetInt(2, 0), s.GetInt(3, 0), s.GetInt(4, 0), s.GetInt(5, 0)};
    if (auto* text = FindAs<MenuItemStaticText>(name, {MenuItemTypeStaticText}))
        text->SetTextRect(r);
    return 0;
}

int SetBorderColumn(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int column = s.GetInt(2, 0), w = s.GetInt(3, 0);
    // Columns count from 0: a border with 3 columns takes 0, 1 and 2, and 3 is ignored. Scripts
    // therefore have to call SetBorderColCount before they set widths.
    if (MenuItemBorder* border = FindBorder(name))
        if (column >= 0 && column < border->ColumnCount())
            border->SetColumnWidth(column, w);
    return 0;
}

// Returns argument `result` (1 the border, 2 the scroller) in every case.
template <int Result> int AttachScroller(lua_State* L)
{
    Script s(L, 0);
    char const* borderName = s.GetString(1, nullptr);
    char const* scrollerName = s.GetString(2, nullptr);
    // Both script functions take the border first and the scroller second; they differ only in the
    // name they return. The name comes back even when nothing was attached, so it is no sign of
    // success.
    MenuItemBorder* border = FindBorder(borderName);
    auto* scroller = FindAs<MenuItemScroller>(scrollerName, {MenuItemTypeScroller});
    if (border && scroller)
        border->AddScroller(scroller);
    s.PushString(Result == 1 ? borderName : scrollerName);
    return 1;
}

// ---------------------------------------------------------------- lists

int AddItemToList(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* text = s.GetString(2, nullptr);
    if (MenuItemList* list = FindList(name))
        list->AddItem(text, nullptr);
    return 0;
}

int ClearList(lua_State* L)
{
    Script s(L, 0);
    // Called without a name, this clears the list named "SaveList". The other list functions have
    // no such default and do nothing without a name.
    char const* name = s.GetString(1, "SaveList");
    if (MenuItemList* list = FindList(name))
        list->RemoveAll();
    return 0;
}

template <bool Up> int MoveListItem(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    // The index is the list's own selection and not a number from the script, so no bounds are
    // checked here. What happens at the first and last row is decided by MoveItemUp and
    // MoveItemDown.
    if (MenuItemList* list = FindList(name))
    {
        if (Up)
            list->MoveItemUp(list->GetSelectedIndex());
        else
            list->MoveItemDown(list->GetSelectedIndex());
    }
    return 0;
}

int SelectItem(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int index = s.GetInt(2, 0);
    // Rows count from 0 here, so a list of 3 rows takes 0 to 2. The keys of the table made by
    // GetListItems are the same indexes and can be passed in unchanged.
    if (MenuItemList* list = FindList(name))
        if (index >= 0 && index < list->GetNumItems())
            list->SelectItem(index);
    return 0;
}

int GetListItems(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    MenuItemList* list = FindList(name);
    // Returning no values reads as nil in the script, which keeps an absent list apart from one
    // that yields an empty table.
    if (!list)
        return 0;
    const int table = s.NewTable();
    // Row 0 is left out and each key equals the row's index in the list: 3 rows give keys 1 and 2,
    // and a list of one row gives an empty table.
    for (int i = 1; i < list->GetNumItems(); ++i)
    {
        s.PushInt(i);
        // A row without text is stored as an empty string. Storing nil would leave a gap in the
        // table, and Lua's length operator is unreliable on a table with gaps.
        s.PushString(list->GetItem(i)->text.AsChar() ? list->GetItem(i)->text.AsChar() : "");
        s.SetTable(table);
    }
    return 1;
}

int GetSelectedItemFromList(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    MenuItemList* list = FindList(name);
    MenuItemList::MenuListItem* row = list ? list->GetSelected() : nullptr;
    char const* text = row && row->text.AsChar() ? row->text.AsChar() : nullptr;
    // No list, no selected row, a row without text and a row that reads exactly "empty" all give
    // nil, so a script needs only one test for nothing chosen. The comparison is case-sensitive.
    if (!text || std::string_view(text) == "empty")
        return 0;
    s.PushString(text);
    return 1;
}

// ---------------------------------------------------------------- values

// A code outside the palette gives the first entry.
int GetTextColor(lua_State* L)
{
    Script s(L, 0);
    char const* code = s.GetString(1, "0");
    unsigned index = 0;
    // The code is read as hexadecimal: "a" gives entry 10, while "1f" gives 31 and falls back to
    // 0, as does text that holds no number. The bound of 15 keeps the index inside the 16 entries
    // used.
    if (!code || std::sscanf(code, "%x", &index) != 1 || index > 15)
        index = 0;
    // The entry is split into red, green and blue, returned as three numbers from 0 to 255; the
    // top byte is dropped. An entry of 0xFFFF8040 returns 255, 128 and 64.
    const uint32_t c = ColorCodePalette[index];
    s.PushInt(int((c >> 16) & 255));
    s.PushInt(int((c >> 8) & 255));
    s.PushInt(int(c & 255));
    return 3;
}
} // namespace

// ---------------------------------------------------------------- registration

namespace
{
// The setters among the items' overloaded members.
constexpr auto kPlayExitMovie = static_cast<void (MenuItem::*)(int, int)>(&MenuItem::PlayExitMovie);
// An overloaded member name has no single type, so it cannot be given directly to OnItem's auto
// template parameter. The cast selects the form that takes a bool; without it the table row would
// not compile.
constexpr auto kApplyRequired = static_cast<void (MenuItem::*)(bool)>(&MenuItem::ApplyRequired);
} // namespace

// Rows that only pass script arguments to one member use kmenu::On; the rest have a function
// above. The kinds after the member must match its parameters in number and order. The closing
// null pair is what stops the loop in RegisterMenuLibrary, so new rows go before it.
luaL_Reg const kKmenuControl[] = {
    {"Activate", Activate},
    {"Active", Active},
    {"Clear", kmenu::On<Menu, &KilnMenu::Clear>},
    {"ClearScreen", ClearScreen},
    {"ShowMenu", ShowMenu},
    {"ReturnToGame", ReturnToGame},
    {"SwitchToMenu", SwitchToMenu},
    {"ShowMouse", kmenu::On<Menu, &KilnMenu::ShowMouse, Arg::Bool<true>>},
    {"ShowSwitchMenuImage", kmenu::On<Menu, &KilnMenu::ShowSwitchMenuImage, Arg::Float<>, Arg::Bool<>, Arg::Float<>>},
    {"SetSwitchMenuImage", SetSwitchMenuImage},
    {"SetMenuWidth", kmenu::On<Screen, &MenuScreen::SetMenuWidth, Arg::Int<>>},
    {"SetTopPosition", kmenu::On<Screen, &MenuScreen::SetTopPos, Arg::Int<>>},
    {"SetMovieLoop", kmenu::On<Screen, &MenuScreen::SetMovieLoop, Arg::Int<>, Arg::Int<>>},
    {"SetItemsFadeLength", kmenu::On<Screen, &MenuScreen::SetItemsFadeLength, Arg::Int<>>},
    {"SetItemsDrawShadow", kmenu::On<Screen, &MenuScreen::SetItemsDrawShadow, Arg::Bool<>>},
    {"SetShowItemsFrame", kmenu::On<Screen, &MenuScreen::SetShowItemsFrame, Arg::Int<>>},
    {"SetBackground", SetBackground},
    {"SetWaitTime", kmenu::On<Screen, &MenuScreen::SetWaitTime, Arg::Float<>>},
    {"PlayMovie", PlayMovie},
    {"RunningInGame", RunningInGame},
    {"PauseSounds", kmenu::On<Menu, &KilnMenu::PauseSounds>},
    {"ResumeSounds", kmenu::On<Menu, &KilnMenu::ResumeSounds>},
    {nullptr, nullptr},
};

// The paired factories appear as two instances of one template, and the flag must match the script
// name: AddSliderKind<true> is the image slider and AddBorderKind<true> the tab group.
luaL_Reg const kKmenuFactories[] = {
    {"AddTextButton", AddTextButton},
    {"AddCheckbox", AddCheckbox},
    {"AddTextButtonEx", AddTextButtonEx},
    {"AddSlider", AddSliderKind<false>},
    {"AddSliderImage", AddSliderKind<true>},
    {"AddSliderEx", AddSliderEx},
    {"AddScroller", AddScroller},
    {"AddNumRange", AddNumRange},
    {"AddList", AddListKind<false>},
    {"AddWeaponList", AddListKind<true>},
    {"AddStaticText", AddStaticText},
    {"AddImageButtonEx", AddImageButtonEx},
    {"AddImageButton", AddImageButton},
    {"AddPlayerModel", AddPlayerModel},
    {"AddBorder", AddBorderKind<false>},
    {"AddTabGroup", AddBorderKind<true>},
    {nullptr, nullptr},
};

// The finder in each row decides which kinds the function works on, and it must return the class
// that owns the member. OnItem and ItemValue take the item's name from argument 1 themselves, so
// the kinds listed here start at argument 2.
luaL_Reg const kKmenuItemProperties[] = {
    {"SetItemText", SetItemText},
    {"SetItemDesc", kmenu::OnItem<Find, &MenuItem::SetDesc, Arg::Text, Arg::Int<>>},
    {"SetAdditionalDescColors", SetAdditionalDescColors},
    {"SetItemPosition", kmenu::OnItem<Find, &MenuItem::SetPosition, Arg::Int<>, Arg::Int<>>},
    {"SetItemAction", kmenu::OnItem<Find, &MenuItem::SetAction, Arg::Name>},
    {"SetItemFonts", SetItemFonts},
    {"SetItemFontsTex", SetItemFontsTex},
    {"SetItemSounds", SetItemSounds},
    {"SetItemColors", SetItemColors},
    {"SetItemExitMovie", kmenu::OnItem<Find, kPlayExitMovie, Arg::Int<>, Arg::Int<>>},
    {"SetItemAlign", SetItemAlign},
    {"SetItemWidth", kmenu::OnItem<Find, &MenuItem::SetWidth, Arg::Int<>>},
    {"SetItemVisibility", SetItemVisibility},
    {"SetItemApplyRequired", kmenu::OnItem<Find, kApplyRequired, Arg::Bool<>>},
    {"SetItemWarning", kmenu::OnItem<Find, &MenuItem::SetWarning, Arg::Bool<>>},
    {"DisableItem", kmenu::OnItem<Find, &MenuItem::Disable>},
    {"EnableItem", kmenu::OnItem<Find, &MenuItem::Enable>},
    {"EnableItemBG", kmenu::OnItem<Find, &MenuItem::SetBackground, Arg::Text>},
    {"SetCheckboxValue", kmenu::OnItem<FindCheckbox, &MenuItemCheckbox::SetChecked, Arg::Bool<>>},
    {"SetSliderFullWidth", kmenu::OnItem<FindSlider, &MenuItemSlider::SetFullWidth, Arg::Bool<>>},
    {"SetSliderMinMax", kmenu::OnItem<FindSlider, &MenuItemSlider::SetBounds, Arg::Int<>, Arg::Int<>>},
    {"AddImageToSlider", AddImageToSlider},
    {"AddImageToButtonEx", kmenu::OnItem<FindImageButtonEx, &MenuItemImageButtonEx::AddImage, Arg::Name>},
    {"SetButtonGlowAnim", SetButtonGlowAnim},
    {"ChangeTextButtonExValue", kmenu::OnItem<FindTextButtonEx, &MenuItemTextButtonEx::ChangeValue, Arg::Name>},
    {"SetStaticTextRect", SetStaticTextRect},
    {"SetScrollerHeight", kmenu::OnItem<FindScroller, &MenuItemScroller::SetScrollerHeight, Arg::Int<>>},
    {"SetBorderSize", kmenu::OnItem<FindBorder, &MenuItemBorder::SetSize, Arg::Int<>, Arg::Int<>>},
    {"SetBorderHeader", kmenu::OnItem<FindBorder, &MenuItemBorder::SetHeader, Arg::Int<>>},
    {"SetBorderDark", kmenu::OnItem<FindBorder, &MenuItemBorder::SetDark, Arg::Bool<>>},
    {"SetBorderColCount", kmenu::OnItem<FindBorder, &MenuItemBorder::SetColumnsCount, Arg::Int<>>},
    {"SetBorderColumn", SetBorderColumn},
    {"SetBorderScroller", AttachScroller<1>},
    {"SetScrollerForBorder", AttachScroller<2>},
    {"SetListMaxHeight", kmenu::OnItem<FindList, &MenuItemList::SetMaxHeight, Arg::Int<>>},
    {"SetListBorderWidth", kmenu::OnItem<FindList, &MenuItemList::SetBorderWidth, Arg::Int<300>>},
    {"SetListSeparatorPos", kmenu::OnItem<FindWeaponList, &MenuItemWeaponList::SetSeparatorPos, Arg::Int<>>},
    {"AddItemToList", AddItemToList},
    {"ClearList", ClearList},
    {"MoveListItemUp", MoveListItem<true>},
    {"MoveListItemDown", MoveListItem<false>},
    {"SelectItem", SelectItem},
    {"SelectItemByName", kmenu::OnItem<FindList, &MenuItemList::SelectItemByName, Arg::Text>},
    {"GetListItems", GetListItems},
    {"GetSelectedItemFromList", GetSelectedItemFromList},
    {"GetDoubleClickedIndex", kmenu::ItemValue<FindList, &MenuItemList::GetDoubleClickedIndex>},
    {"GetListSeparatorPos", kmenu::ItemValue<FindWeaponList, &MenuItemWeaponList::GetSeparatorPos>},
    {"IsItemChecked", kmenu::ItemValue<FindCheckbox, &MenuItemCheckbox::IsChecked>},
    {"IsSliderFloat", kmenu::ItemValue<FindSlider, &MenuItemSlider::IsFloat>},
    {"GetSliderValue", kmenu::ItemValue<FindSlider, &MenuItemSlider::GetValue>},
    {"GetNumRangeValue", kmenu::ItemValue<FindNumRange, &MenuItemNumRange::GetValue>},
    {"GetImageButtonExValue", kmenu::ItemValue<FindImageButtonEx, &MenuItemImageButtonEx::GetIndex>},
    {"GetTextColor", GetTextColor},
    {nullptr, nullptr},
};

namespace
{
// The blocks of the library, each ended by an empty pair. Blocks of other
// menu screens join this list.
luaL_Reg const* const kKmenuBlocks[] = {
    kKmenuControl,
    kKmenuFactories,
    kKmenuItemProperties,
};
} // namespace

void RegisterMenuLibrary()
{
    // RegisterLibrary is given one array, so the blocks are joined into one. The vector is freed
    // on return, so the array can be used only during that call; the names and functions it points
    // to last as long as the program.
    std::vector<luaL_Reg> table;
    // Each block is copied up to its null pair, which is not copied, since one in the middle would
    // end the joined table early. The first two blocks give 22 and 16 rows, so the third starts at
    // index 38.
    for (luaL_Reg const* block : kKmenuBlocks)
        for (luaL_Reg const* r = block; r->name; ++r)
            table.push_back(*r);
    table.push_back({nullptr, nullptr});
    GScript.RegisterLibrary("KMENU", table.data(), true);
}
