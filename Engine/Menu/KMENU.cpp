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
KilnMenu* Menu() { return GEngine && GEngine->graphics ? GEngine->graphics->menu : nullptr; }
MenuScreen* Screen()
{
    KilnMenu* m = Menu();
    return m ? &m->screen : nullptr;
}

// The game object's menu switches need the graphics device as well.
EngineGame* Game() { return Menu() ? GEngine->game : nullptr; }

MenuItem* Find(char const* name)
{
    MenuScreen* screen = Screen();
    return screen && name ? screen->FindItem(name) : nullptr;
}

// The item of that name when it is of one of the kinds, else null.
template <class T> T* FindAs(char const* name, std::initializer_list<int> kinds)
{
    MenuItem* item = Find(name);
    if (!item)
        return nullptr;
    for (int k : kinds)
        if (item->GetType() == k)
            return static_cast<T*>(item);
    return nullptr;
}

MenuItemSlider* FindSlider(char const* n) { return FindAs<MenuItemSlider>(n, {MenuItemTypeSlider, MenuItemTypeSliderImage}); }
// Every kind built on the list: key rows, lists, the map table, save
// lists, key lists and weapon lists.
MenuItemList* FindList(char const* n)
{
    return FindAs<MenuItemList>(n, {MenuItemTypeKeyControl, MenuItemTypeList, MenuItemTypeMapTable,
                                    MenuItemTypeLoadSave, MenuItemTypeKeyList, MenuItemTypeWeaponList});
}
MenuItemBorder* FindBorder(char const* n) { return FindAs<MenuItemBorder>(n, {MenuItemTypeBorder, MenuItemTypeTabGroup}); }

// ---------------------------------------------------------------- menu control

int Activate(lua_State* L)
{
    Script s(L, 0);
    const bool active = s.GetBool(1, false);
    if (KilnMenu* menu = Menu())
        menu->Activate(active);
    return 0;
}

int Active(lua_State* L)
{
    Script s(L, 0);
    KilnMenu* menu = Menu();
    s.PushBool(menu && menu->Active);
    return 1;
}

int Clear(lua_State* L)
{
    Script s(L, 0);
    if (KilnMenu* menu = Menu())
        menu->Clear();
    return 0;
}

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

int ShowMouse(lua_State* L)
{
    Script s(L, 0);
    const bool show = s.GetBool(1, true);
    if (KilnMenu* menu = Menu())
        menu->ShowMouse(show);
    return 0;
}

int ShowSwitchMenuImage(lua_State* L)
{
    Script s(L, 0);
    const float a = s.GetFloat(1, 0.0f);
    const bool b = s.GetBool(2, false);
    const float c = s.GetFloat(3, 0.0f);
    if (KilnMenu* menu = Menu())
        menu->ShowSwitchMenuImage(a, b, c);
    return 0;
}

int SetSwitchMenuImage(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    if (KilnMenu* menu = Menu())
        if (name)
            menu->SetSwitchMenuImage(name);
    return 0;
}

template <void (MenuScreen::*Set)(int)> int ScreenInt(lua_State* L)
{
    Script s(L, 0);
    const int v = s.GetInt(1, 0);
    if (MenuScreen* screen = Screen())
        (screen->*Set)(v);
    return 0;
}

int SetMovieLoop(lua_State* L)
{
    Script s(L, 0);
    const int a = s.GetInt(1, 0), b = s.GetInt(2, 0);
    if (MenuScreen* screen = Screen())
        screen->SetMovieLoop(a, b);
    return 0;
}

int SetItemsDrawShadow(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(1, false);
    if (MenuScreen* screen = Screen())
        screen->SetItemsDrawShadow(on);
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

int SetWaitTime(lua_State* L)
{
    Script s(L, 0);
    const float seconds = s.GetFloat(1, 0.0f);
    if (MenuScreen* screen = Screen())
        screen->SetWaitTime(seconds);
    return 0;
}

// A movie full screen with its subtitles (a modal loop of its own).
int PlayMovie(lua_State* L)
{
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
    ScriptObject name = s.Globals()["Lev"]["_Name"];
    const char* level = name.IsString() ? name.GetString() : "NoName";
    KilnMenu* menu = Menu();
    s.PushBool(!(menu && menu->Active && std::string_view(level) == "NoName"));
    return 1;
}

int PauseSounds(lua_State* L)
{
    Script s(L, 0);
    if (KilnMenu* menu = Menu())
        menu->PauseSounds();
    return 0;
}

int ResumeSounds(lua_State* L)
{
    Script s(L, 0);
    if (KilnMenu* menu = Menu())
        menu->ResumeSounds();
    return 0;
}

// ---------------------------------------------------------------- factories

// The three leading strings of most factories; creates nothing when an item
// of that name exists already.
struct Head
{
    char const* name;
    char const* text;
    char const* desc;
};
Head ReadHead(Script& s)
{
    Head h;
    h.name = s.GetString(1, nullptr);
    h.text = s.GetString(2, nullptr);
    h.desc = s.GetString(3, nullptr);
    return h;
}
MenuScreen* FreshScreen(char const* name)
{
    MenuScreen* screen = Screen();
    return screen && !screen->FindItem(name) ? screen : nullptr;
}

int AddTextButton(lua_State* L)
{
    Script s(L, 0);
    const Head h = ReadHead(s);
    if (MenuScreen* screen = FreshScreen(h.name))
        screen->AddTextButton(h.name, h.text, h.desc);
    return 0;
}

int AddCheckbox(lua_State* L)
{
    Script s(L, 0);
    const Head h = ReadHead(s);
    const bool checked = s.GetBool(4, false);
    const int maxWidth = s.GetInt(5, -1);
    if (MenuScreen* screen = FreshScreen(h.name))
    {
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
    char const* value = s.GetString(4, "");
    if (MenuScreen* screen = FreshScreen(h.name))
        screen->AddTextButtonEx(h.name, h.text, h.desc, value);
    return 0;
}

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
    MenuItemSlider* slider = Image ? new MenuItemSliderImage : new MenuItemSlider;
    slider->SetName(h.name);
    slider->SetText(h.text);
    slider->SetDesc(h.desc, 0);
    slider->SetMinMax(min, max, fraction);
    slider->SetValue(value);
    slider->UpdateScale();
    slider->SetSliderWidth(sliderWidth);
    slider->SetControlWidth(controlWidth);
    screen->Append(slider);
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

template <bool Weapon> int AddListKind(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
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
    char const* text = s.GetString(2, "MISSING TEXT");
    if (MenuItem* item = Find(name))
        item->SetText(text);
    return 0;
}

int SetItemDesc(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* text = s.GetString(2, nullptr);
    const int line = s.GetInt(3, 0);
    if (MenuItem* item = Find(name))
        item->SetDesc(text, line);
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

int SetItemPosition(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int x = s.GetInt(2, 0), y = s.GetInt(3, 0);
    if (MenuItem* item = Find(name))
        item->SetPosition(x, y);
    return 0;
}

int SetItemAction(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* action = s.GetString(2, "");
    if (MenuItem* item = Find(name))
        item->SetAction(action);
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
    if (lua_isnoneornil(L, position))
        return 0;
    const float check = s.GetFloat(position, 0.0f); // raises the type error for non-numbers
    (void)check;
    const double n = lua_tonumber(L, position);
    return n >= 0 && n < 4294967296.0 ? uint32_t(n) : uint32_t(int64_t(n));
}

int SetItemColors(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const uint32_t a = GetColour(s, L, 2), b = GetColour(s, L, 3), c = GetColour(s, L, 4), d = GetColour(s, L, 5);
    if (MenuItem* item = Find(name))
        item->SetColors(a, b, c, d);
    return 0;
}

int SetItemExitMovie(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int a = s.GetInt(2, 0), b = s.GetInt(3, 0);
    if (MenuItem* item = Find(name))
        item->PlayExitMovie(a, b);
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

int SetItemWidth(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int w = s.GetInt(2, 0);
    if (MenuItem* item = Find(name))
        item->SetWidth(w);
    return 0;
}

int SetItemVisibility(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const bool on = s.GetBool(2, false);
    if (MenuItem* item = Find(name))
    {
        item->SetVisibility(on);
        // A key row changes how many rows the page's scroller spans.
        if (item->GetType() == MenuItemTypeKeyControl)
            Screen()->UpdateKeyConfig();
    }
    return 0;
}

template <void (*Apply)(MenuItem*, bool)> int ItemFlag(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const bool on = s.GetBool(2, false);
    if (MenuItem* item = Find(name))
        Apply(item, on);
    return 0;
}
void ApplyRequiredFlag(MenuItem* i, bool on) { i->ApplyRequired(on); }
void WarningFlag(MenuItem* i, bool on) { i->SetWarning(on); }

int DisableItem(lua_State* L)
{
    Script s(L, 0);
    if (MenuItem* item = Find(s.GetString(1, nullptr)))
        item->Disable();
    return 0;
}

int EnableItem(lua_State* L)
{
    Script s(L, 0);
    if (MenuItem* item = Find(s.GetString(1, nullptr)))
        item->Enable();
    return 0;
}

int EnableItemBG(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* plate = s.GetString(2, nullptr);
    if (MenuItem* item = Find(name))
        item->SetBackground(plate);
    return 0;
}

// ---------------------------------------------------------------- kind setters

int SetCheckboxValue(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const bool on = s.GetBool(2, false);
    if (auto* box = FindAs<MenuItemCheckbox>(name, {MenuItemTypeCheckbox}))
        box->SetChecked(on);
    return 0;
}

int SetSliderFullWidth(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const bool on = s.GetBool(2, false);
    if (MenuItemSlider* slider = FindSlider(name))
        slider->SetFullWidth(on);
    return 0;
}

int SetSliderMinMax(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int min = s.GetInt(2, 0), max = s.GetInt(3, 0);
    if (MenuItemSlider* slider = FindSlider(name))
        slider->SetBounds(min, max);
    return 0;
}

int AddImageToSlider(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* image = s.GetString(2, nullptr);
    if (auto* slider = FindAs<MenuItemSliderImage>(name, {MenuItemTypeSliderImage}))
        if (image)
            slider->AddImage(image);
    return 0;
}

int AddImageToButtonEx(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* image = s.GetString(2, "");
    if (auto* button = FindAs<MenuItemImageButtonEx>(name, {MenuItemTypeImageButtonEx}))
        button->AddImage(image);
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

int ChangeTextButtonExValue(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* value = s.GetString(2, "");
    if (auto* button = FindAs<MenuItemTextButtonEx>(name, {MenuItemTypeTextButtonEx}))
        button->ChangeValue(value);
    return 0;
}

int SetStaticTextRect(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int r[4] = {s.GetInt(2, 0), s.GetInt(3, 0), s.GetInt(4, 0), s.GetInt(5, 0)};
    if (auto* text = FindAs<MenuItemStaticText>(name, {MenuItemTypeStaticText}))
        text->SetTextRect(r);
    return 0;
}

int SetScrollerHeight(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int h = s.GetInt(2, 0);
    if (auto* scroller = FindAs<MenuItemScroller>(name, {MenuItemTypeScroller}))
        scroller->SetScrollerHeight(h);
    return 0;
}

int SetBorderSize(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int w = s.GetInt(2, 0), h = s.GetInt(3, 0);
    if (MenuItemBorder* border = FindBorder(name))
        border->SetSize(w, h);
    return 0;
}

int SetBorderHeader(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int h = s.GetInt(2, 0);
    if (MenuItemBorder* border = FindBorder(name))
        border->SetHeader(h);
    return 0;
}

int SetBorderDark(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const bool on = s.GetBool(2, false);
    if (MenuItemBorder* border = FindBorder(name))
        border->SetDark(on);
    return 0;
}

int SetBorderColCount(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int n = s.GetInt(2, 0);
    if (MenuItemBorder* border = FindBorder(name))
        border->SetColumnsCount(n);
    return 0;
}

int SetBorderColumn(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int column = s.GetInt(2, 0), w = s.GetInt(3, 0);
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
    MenuItemBorder* border = FindBorder(borderName);
    auto* scroller = FindAs<MenuItemScroller>(scrollerName, {MenuItemTypeScroller});
    if (border && scroller)
        border->AddScroller(scroller);
    s.PushString(Result == 1 ? borderName : scrollerName);
    return 1;
}

int SetListMaxHeight(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int h = s.GetInt(2, 0);
    if (MenuItemList* list = FindList(name))
        list->SetMaxHeight(h);
    return 0;
}

int SetListBorderWidth(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int w = s.GetInt(2, 300);
    if (MenuItemList* list = FindList(name))
        list->SetBorderWidth(w);
    return 0;
}

int SetListSeparatorPos(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    const int p = s.GetInt(2, 0);
    if (auto* list = FindAs<MenuItemWeaponList>(name, {MenuItemTypeWeaponList}))
        list->SetSeparatorPos(p);
    return 0;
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
    char const* name = s.GetString(1, "SaveList");
    if (MenuItemList* list = FindList(name))
        list->RemoveAll();
    return 0;
}

template <bool Up> int MoveListItem(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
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
    if (MenuItemList* list = FindList(name))
        if (index >= 0 && index < list->GetNumItems())
            list->SelectItem(index);
    return 0;
}

int SelectItemByName(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    char const* text = s.GetString(2, nullptr);
    if (MenuItemList* list = FindList(name))
        list->SelectItemByName(text);
    return 0;
}

int GetListItems(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    MenuItemList* list = FindList(name);
    if (!list)
        return 0;
    const int table = s.NewTable();
    for (int i = 1; i < list->GetNumItems(); ++i)
    {
        s.PushInt(i);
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
    if (!text || std::string_view(text) == "empty")
        return 0;
    s.PushString(text);
    return 1;
}

int GetDoubleClickedIndex(lua_State* L)
{
    Script s(L, 0);
    MenuItemList* list = FindList(s.GetString(1, nullptr));
    if (!list)
        return 0;
    s.PushInt(list->GetDoubleClickedIndex());
    return 1;
}

int GetListSeparatorPos(lua_State* L)
{
    Script s(L, 0);
    auto* list = FindAs<MenuItemWeaponList>(s.GetString(1, nullptr), {MenuItemTypeWeaponList});
    if (!list)
        return 0;
    s.PushInt(list->GetSeparatorPos());
    return 1;
}

// ---------------------------------------------------------------- values

int IsItemChecked(lua_State* L)
{
    Script s(L, 0);
    auto* box = FindAs<MenuItemCheckbox>(s.GetString(1, nullptr), {MenuItemTypeCheckbox});
    if (!box)
        return 0;
    s.PushBool(box->IsChecked());
    return 1;
}

int IsSliderFloat(lua_State* L)
{
    Script s(L, 0);
    MenuItemSlider* slider = FindSlider(s.GetString(1, nullptr));
    if (!slider)
        return 0;
    s.PushBool(slider->IsFloat());
    return 1;
}

int GetSliderValue(lua_State* L)
{
    Script s(L, 0);
    MenuItemSlider* slider = FindSlider(s.GetString(1, nullptr));
    if (!slider)
        return 0;
    s.PushInt(slider->GetValue());
    return 1;
}

int GetNumRangeValue(lua_State* L)
{
    Script s(L, 0);
    auto* range = FindAs<MenuItemNumRange>(s.GetString(1, nullptr), {MenuItemTypeNumRange});
    if (!range)
        return 0;
    s.PushInt(range->GetValue());
    return 1;
}

int GetImageButtonExValue(lua_State* L)
{
    Script s(L, 0);
    auto* button = FindAs<MenuItemImageButtonEx>(s.GetString(1, nullptr), {MenuItemTypeImageButtonEx});
    if (!button)
        return 0;
    s.PushInt(button->GetIndex());
    return 1;
}

// A code outside the palette gives the first entry.
int GetTextColor(lua_State* L)
{
    Script s(L, 0);
    char const* code = s.GetString(1, "0");
    unsigned index = 0;
    if (!code || std::sscanf(code, "%x", &index) != 1 || index > 15)
        index = 0;
    const uint32_t c = ColorCodePalette[index];
    s.PushInt(int((c >> 16) & 255));
    s.PushInt(int((c >> 8) & 255));
    s.PushInt(int(c & 255));
    return 3;
}
} // namespace

// ---------------------------------------------------------------- registration

luaL_Reg const kKmenuControl[] = {
    {"Activate", Activate},
    {"Active", Active},
    {"Clear", Clear},
    {"ClearScreen", ClearScreen},
    {"ShowMenu", ShowMenu},
    {"ReturnToGame", ReturnToGame},
    {"SwitchToMenu", SwitchToMenu},
    {"ShowMouse", ShowMouse},
    {"ShowSwitchMenuImage", ShowSwitchMenuImage},
    {"SetSwitchMenuImage", SetSwitchMenuImage},
    {"SetMenuWidth", ScreenInt<&MenuScreen::SetMenuWidth>},
    {"SetTopPosition", ScreenInt<&MenuScreen::SetTopPos>},
    {"SetMovieLoop", SetMovieLoop},
    {"SetItemsFadeLength", ScreenInt<&MenuScreen::SetItemsFadeLength>},
    {"SetItemsDrawShadow", SetItemsDrawShadow},
    {"SetShowItemsFrame", ScreenInt<&MenuScreen::SetShowItemsFrame>},
    {"SetBackground", SetBackground},
    {"SetWaitTime", SetWaitTime},
    {"PlayMovie", PlayMovie},
    {"RunningInGame", RunningInGame},
    {"PauseSounds", PauseSounds},
    {"ResumeSounds", ResumeSounds},
    {nullptr, nullptr},
};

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

luaL_Reg const kKmenuItemProperties[] = {
    {"SetItemText", SetItemText},
    {"SetItemDesc", SetItemDesc},
    {"SetAdditionalDescColors", SetAdditionalDescColors},
    {"SetItemPosition", SetItemPosition},
    {"SetItemAction", SetItemAction},
    {"SetItemFonts", SetItemFonts},
    {"SetItemFontsTex", SetItemFontsTex},
    {"SetItemSounds", SetItemSounds},
    {"SetItemColors", SetItemColors},
    {"SetItemExitMovie", SetItemExitMovie},
    {"SetItemAlign", SetItemAlign},
    {"SetItemWidth", SetItemWidth},
    {"SetItemVisibility", SetItemVisibility},
    {"SetItemApplyRequired", ItemFlag<ApplyRequiredFlag>},
    {"SetItemWarning", ItemFlag<WarningFlag>},
    {"DisableItem", DisableItem},
    {"EnableItem", EnableItem},
    {"EnableItemBG", EnableItemBG},
    {"SetCheckboxValue", SetCheckboxValue},
    {"SetSliderFullWidth", SetSliderFullWidth},
    {"SetSliderMinMax", SetSliderMinMax},
    {"AddImageToSlider", AddImageToSlider},
    {"AddImageToButtonEx", AddImageToButtonEx},
    {"SetButtonGlowAnim", SetButtonGlowAnim},
    {"ChangeTextButtonExValue", ChangeTextButtonExValue},
    {"SetStaticTextRect", SetStaticTextRect},
    {"SetScrollerHeight", SetScrollerHeight},
    {"SetBorderSize", SetBorderSize},
    {"SetBorderHeader", SetBorderHeader},
    {"SetBorderDark", SetBorderDark},
    {"SetBorderColCount", SetBorderColCount},
    {"SetBorderColumn", SetBorderColumn},
    {"SetBorderScroller", AttachScroller<1>},
    {"SetScrollerForBorder", AttachScroller<2>},
    {"SetListMaxHeight", SetListMaxHeight},
    {"SetListBorderWidth", SetListBorderWidth},
    {"SetListSeparatorPos", SetListSeparatorPos},
    {"AddItemToList", AddItemToList},
    {"ClearList", ClearList},
    {"MoveListItemUp", MoveListItem<true>},
    {"MoveListItemDown", MoveListItem<false>},
    {"SelectItem", SelectItem},
    {"SelectItemByName", SelectItemByName},
    {"GetListItems", GetListItems},
    {"GetSelectedItemFromList", GetSelectedItemFromList},
    {"GetDoubleClickedIndex", GetDoubleClickedIndex},
    {"GetListSeparatorPos", GetListSeparatorPos},
    {"IsItemChecked", IsItemChecked},
    {"IsSliderFloat", IsSliderFloat},
    {"GetSliderValue", GetSliderValue},
    {"GetNumRangeValue", GetNumRangeValue},
    {"GetImageButtonExValue", GetImageButtonExValue},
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
    std::vector<luaL_Reg> table;
    for (luaL_Reg const* block : kKmenuBlocks)
        for (luaL_Reg const* r = block; r->name; ++r)
            table.push_back(*r);
    table.push_back({nullptr, nullptr});
    GScript.RegisterLibrary("KMENU", table.data(), true);
}
