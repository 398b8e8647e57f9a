/*
 * Runs one menu page: it owns the items, draws them in layers and offers them events until one
 * takes them. The Add methods create, set up and append an item, so the order of these calls
 * decides which of two overlapping items is under the mouse and which is offered an event first.
 * Script work requested while the items are being walked waits in a queue. Render and SendEvent
 * drain that queue once their walk is over, because a script may clear the page and build another.
 */
#include "Menu/MenuScreen.h"

#include <cstring>

#include "Hud/HUD.h"
#include "Menu/KilnMenu.h"
#include "Menu/MenuItemBorder.h"
#include "Menu/MenuItemCheckbox.h"
#include "Menu/MenuItemImageButton.h"
#include "Menu/MenuItemList.h"
#include "Menu/MenuItemServerList.h"
#include "Menu/MenuItemSlider.h"
#include "Menu/MenuItemTextButtonEx.h"
#include "Menu/MenuServices.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

using namespace menu;

namespace
{
// Without an engine the time comes from a local driver, created on the first such call and kept,
// so that later calls read the same clock.
double EngineClock()
{
    if (GEngine)
        return GEngine->driver.GetTickCount();
    static SystemDriver clock;
    return clock.GetTickCount();
}

// Counts the passes over the items, so that what an item asks of the
// scripts waits until no pass is walking them.
struct Pass
{
    // A count and not a flag: when a pass starts inside another, the queue stays shut until the
    // outermost one ends. The destructor counts down on every way out of the block.
    explicit Pass(int& d) : depth(d) { ++depth; }
    ~Pass() { --depth; }
    int& depth;
};
} // namespace

// SetWaitTime and SendEvent both read the time through this pointer, so a replacement must count
// in seconds as well.
double (*MenuScreen::Clock)() = EngineClock;

MenuScreen::~MenuScreen()
{
    // As Clear: the array is emptied before the items go.
    std::vector<MenuItem*> old;
    old.swap(items);
    for (MenuItem* item : old)
        delete item;
    Release(background);
}

// ---------------------------------------------------------------- factories

MenuItem* MenuScreen::Append(MenuItem* item)
{
    items.push_back(item);
    return item;
}

namespace
{
// The new item belongs to no page until Append takes it; from then on the screen deletes it.
template <class T> T* Named(String const& name, String const& text, String const& desc)
{
    T* item = new T;
    item->SetName(name);
    item->SetText(text);
    item->SetDesc(desc, 0);
    return item;
}
} // namespace

MenuItem* MenuScreen::AddTextButton(String const& name, String const& text, String const& desc)
{
    return Append(Named<MenuItem>(name, text, desc));
}

MenuItem* MenuScreen::AddCheckbox(String const& name, String const& text, String const& desc)
{
    return Append(Named<MenuItemCheckbox>(name, text, desc));
}

MenuItem* MenuScreen::AddTextButtonEx(String const& name, String const& text, String const& desc,
                                      String const& value)
{
    auto* item = Named<MenuItemTextButtonEx>(name, text, desc);
    item->SetOriginalText(text);
    item->ChangeValue(value);
    return Append(item);
}

namespace
{
// Serves both slider kinds through their common base. The range is set before the value, and the
// scale is updated before the widths.
MenuItemSlider* SetUpSlider(MenuItemSlider* item, int min, int max, bool fraction, int value, int sliderWidth,
                            int controlWidth)
{
    item->SetMinMax(min, max, fraction);
    item->SetValue(value);
    item->UpdateScale();
    item->SetSliderWidth(sliderWidth);
    item->SetControlWidth(controlWidth);
    return item;
}
} // namespace

MenuItem* MenuScreen::AddSlider(String const& name, String const& text, String const& desc, int min, int max,
                                bool fraction, int value, int sliderWidth, int controlWidth)
{
    return Append(SetUpSlider(Named<MenuItemSlider>(name, text, desc), min, max, fraction, value, sliderWidth,
                              controlWidth));
}

MenuItem* MenuScreen::AddSliderImage(String const& name, String const& text, String const& desc, int min, int max,
                                     bool fraction, int value, int sliderWidth, int controlWidth)
{
    return Append(SetUpSlider(Named<MenuItemSliderImage>(name, text, desc), min, max, fraction, value, sliderWidth,
                              controlWidth));
}

// Here the description comes before the text, the reverse of the other factories. Both are
// Strings, so swapped arguments still compile.
MenuItem* MenuScreen::AddSliderEx(String const& name, String const& desc, String const& text, int controlWidth)
{
    auto* item = new MenuItemSliderEx;
    item->SetName(name);
    item->SetDesc(desc, 0);
    item->SetText(text);
    item->SetControlWidth(controlWidth);
    return Append(item);
}

MenuItem* MenuScreen::AddScroller(String const& name, String const& text, String const& desc, int min, int max,
                                  int value, int height)
{
    auto* item = Named<MenuItemScroller>(name, text, desc);
    // Render takes the first shown row from this scroller, so the one added last decides. The
    // pointer does not own; the item is deleted with the others.
    scroller = item;
    item->SetMinMax(min, max);
    item->SetValue(value);
    item->SetScrollerHeight(height);
    return Append(item);
}

MenuItem* MenuScreen::AddList(String const& name, bool header)
{
    auto* item = new MenuItemList;
    item->SetName(name);
    item->SetHeaderUse(header);
    return Append(item);
}

MenuItem* MenuScreen::AddWeaponList(String const& name, bool header)
{
    auto* item = new MenuItemWeaponList;
    item->SetName(name);
    item->SetHeaderUse(header);
    return Append(item);
}

MenuItem* MenuScreen::AddBorder(String const& name)
{
    auto* item = new MenuItemBorder;
    item->SetName(name);
    return Append(item);
}

MenuItem* MenuScreen::AddTabGroup(String const& name)
{
    auto* item = new MenuItemTabGroup;
    item->SetName(name);
    return Append(item);
}

MenuItem* MenuScreen::AddNumRange(String const& name, String const& text, String const& desc, int min, int max,
                                  int value)
{
    auto* item = Named<MenuItemNumRange>(name, text, desc);
    item->SetOriginalText(text);
    item->SetRange(min, max);
    item->SetValue(value);
    return Append(item);
}

MenuItem* MenuScreen::AddStaticText(String const& name, String const& text)
{
    auto* item = new MenuItemStaticText;
    item->SetName(name);
    item->SetText(text);
    return Append(item);
}

MenuItem* MenuScreen::AddImageButtonEx(String const& name, String const& text, String const& desc, int first)
{
    auto* item = Named<MenuItemImageButtonEx>(name, text, desc);
    item->SetIndex(first);
    return Append(item);
}

MenuItem* MenuScreen::AddImageButton(String const& name, String const& text, String const& desc,
                                     String const& normal, String const& highlighted, String const& pressed)
{
    auto* item = Named<MenuItemImageButton>(name, text, desc);
    item->SetTextures(normal, highlighted, pressed);
    return Append(item);
}

MenuItem* MenuScreen::AddPlayerModel(String const& name)
{
    auto* item = new MenuItemPlayerModel;
    item->SetName(name);
    return Append(item);
}

MenuItem* MenuScreen::AddServerList(String const& name, String const& text, String const& desc, bool lan,
                                    bool favourites)
{
    auto* item = Named<MenuItemServerList>(name, text, desc);
    item->SetFlags(lan, favourites);
    return Append(item);
}

// ---------------------------------------------------------------- page

void MenuScreen::Clear(bool)
{
    // Without graphics the page stays as it was, items included.
    if (!GEngine || !GEngine->graphics)
        return;
    Release(background);
    // The array is emptied first: an item's destructor never finds itself
    // or an already deleted neighbour through the screen.
    std::vector<MenuItem*> old;
    old.swap(items);
    for (MenuItem* item : old)
        delete item;
    // The scroller went with the items, and Render would read through a stale pointer. The
    // deferred queue is left alone, so a statement that clears the page does not cancel those
    // queued behind it.
    scroller = nullptr;
    firstShown = 0;
    showItemsFrame = 0;
    movieLoop = false;
}

// With duplicate names the item added first is found. The comparison is case-sensitive.
MenuItem* MenuScreen::FindItem(char const* name) const
{
    if (!name)
        return nullptr;
    for (MenuItem* item : items)
        if (std::strcmp(Text(item->GetName()), name) == 0)
            return item;
    return nullptr;
}

MenuItem* MenuScreen::FindItem(String const& name) const { return FindItem(Text(name)); }

void MenuScreen::SetBackground(char const* name, MenuBGType kind)
{
    if (!GEngine || !GEngine->graphics || kind != MenuBGPicture || !name)
        return;
    Release(background);
    background = LoadTexture(name);
}

void MenuScreen::UpdateMovie() {}

// Goes straight to the exit action: the mouse is hidden and the action queued, to run at the next
// drain. An empty action is dropped by Defer.
void MenuScreen::PlayExitMovie(int, int, String const& a)
{
    exitAction = a;
    playingExitMovie = false;
    if (KilnMenu* m = Manager())
        m->ShowMouse(false);
    Defer(exitAction);
}

void MenuScreen::SetWaitTime(float seconds)
{
    waitTime = seconds;
    waitStart = Clock();
}

void MenuScreen::SetItemsDrawShadow(bool on)
{
    for (MenuItem* item : items)
        item->DrawShadow(on);
}

// ---------------------------------------------------------------- deferred script work

void MenuScreen::Defer(String const& statement)
{
    // Run takes an empty statement as the mark of a method call, so an empty one must not enter
    // the queue.
    if (statement.Len() == 0)
        return;
    Deferred d;
    d.statement = statement;
    deferred.push_back(d);
}

void MenuScreen::DeferMethod(char const* method, String const& name)
{
    Deferred d;
    d.method = method;
    d.name = name;
    deferred.push_back(d);
}

void MenuScreen::DeferMethod(char const* method, String const& name, int value)
{
    Deferred d;
    d.method = method;
    d.name = name;
    // A flag of its own, because 0 is a valid value to pass.
    d.hasValue = true;
    d.value = value;
    deferred.push_back(d);
}

namespace
{
// KilnMenu:<method>(name[, value]) in a protected call.
void CallMethod(char const* method, char const* name, bool hasValue, int value)
{
    lua_State* L = GScript.Initialized() ? GScript.GetState() : nullptr;
    if (!L)
        return;
    const int top = lua_gettop(L);
    lua_getglobal(L, "KilnMenu");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, method);
        if (lua_isfunction(L, -1))
        {
            // The stack holds the table and then the function, so -2 is the table. It goes in as
            // the first argument, as a colon call would do, which makes two arguments, or three
            // with a value.
            lua_pushvalue(L, -2); // self
            lua_pushstring(L, name);
            if (hasValue)
                lua_pushinteger(L, value);
            if (lua_pcall(L, hasValue ? 3 : 2, 0, 0) != 0)
            {
                // The message is null when the error value is neither a string nor a number. It
                // stays on the stack during the _ALERT call, which keeps the pointer valid.
                char const* message = lua_tostring(L, -1);
                lua_getglobal(L, "_ALERT");
                if (lua_isfunction(L, -1))
                {
                    lua_pushstring(L, message ? message : "error in KilnMenu callback");
                    lua_pcall(L, 1, 0, 0);
                }
            }
        }
    }
    // Drops the table, the function and any error value, whichever path was taken.
    lua_settop(L, top);
}
} // namespace

// Calls at once, not through the queue, so a caller that is walking the items must allow for a
// script that changes them.
void MenuScreen::CallFrontEnd(char const* method, String const& name) { CallMethod(method, Text(name), false, 0); }

void MenuScreen::Run(Deferred const& d)
{
    // The statement is passed as an argument and not as the format, so a percent sign in it, as in
    // "x = 7 % 2", reaches Lua unchanged.
    if (d.statement.Len() > 0)
        GScript.DoString("%s", Text(d.statement));
    else
        CallMethod(d.method, Text(d.name), d.hasValue, d.value);
}

void MenuScreen::RunDeferred()
{
    if (passDepth > 0)
        return;
    // In order; what the statements defer in turn runs after them.
    while (!deferred.empty())
    {
        // Running a statement may append to the queue, which would invalidate an iterator into it,
        // hence the swap. With A and B queued and A deferring C, the first batch runs A and B, the
        // second C. A statement that always defers itself again would keep this loop from ending.
        std::vector<Deferred> batch;
        batch.swap(deferred);
        for (Deferred const& d : batch)
            Run(d);
    }
}

// ---------------------------------------------------------------- frame

void MenuScreen::RenderKind(bool (*pick)(MenuItem const*))
{
    // The size is read again at each step, so an item appended while another renders does no harm
    // to the walk.
    for (size_t i = 0; i < items.size(); ++i)
        if (pick(items[i]))
        {
            items[i]->SetTransparency(255);
            items[i]->Render();
        }
}

void MenuScreen::Render()
{
    {
        Pass pass(passDepth);
        // Counts from 1 with a scroller: value 0 gives 1, value 4 gives 5. Without a scroller it
        // is 0.
        firstShown = scroller ? scroller->GetValue() + 1 : 0;
        float w, h;
        ViewSize(w, h);
        HUD* hud = Hud();
        if (background && hud)
            hud->DrawQuad(background, 0, 0, w, h, 0xffffffff, 0, 0, 1, 1);
        bool keyRows = false;
        for (MenuItem* item : items)
        {
            // The key configuration is refreshed once a frame, before the first key row is laid
            // out, and not at all on pages without such rows.
            if (!keyRows && item->GetType() == MenuItemTypeKeyControl)
            {
                keyRows = true;
                UpdateKeyConfig();
            }
            item->UpdateScale();
            item->CalcSize();
            item->CalcPosition();
            item->SetUnderMouse(false);
        }
        // Runs after the whole layout, since the hit test needs final positions. Where items
        // overlap, the one added first wins, and no second item is marked.
        for (MenuItem* item : items)
            if (item->CheckIfUnderMouse())
            {
                item->SetUnderMouse(true);
                break;
            }
        // From here on each pass paints over the ones before it: tab groups lie lowest, then
        // borders with "Settings" in their name, other borders, load/save items, the rest, and
        // checkboxes on top.
        RenderKind([](MenuItem const* i) { return i->GetType() == MenuItemTypeTabGroup; });
        RenderKind([](MenuItem const* i) {
            return i->GetType() == MenuItemTypeBorder && i->GetName().Find("Settings") != nullptr;
        });
        RenderKind([](MenuItem const* i) {
            return i->GetType() == MenuItemTypeBorder && i->GetName().Find("Settings") == nullptr;
        });
        RenderKind([](MenuItem const* i) { return i->GetType() == MenuItemTypeLoadSave; });
        // Must exclude each kind that has a pass of its own, or that kind would be drawn twice.
        RenderKind([](MenuItem const* i) {
            const int t = i->GetType();
            return t != MenuItemTypeCheckbox && t != MenuItemTypeLoadSave && t != MenuItemTypeBorder &&
                   t != MenuItemTypeTabGroup;
        });
        RenderKind([](MenuItem const* i) { return i->GetType() == MenuItemTypeCheckbox; });
        for (MenuItem* item : items)
            item->RenderDesc();
        for (MenuItem* item : items)
        {
            if (item->GetType() != MenuItemTypeWeaponList)
                continue;
            // The cast rests on the type tag: whatever carries the weapon list type must derive
            // from MenuItemList. The border's scroller gets its layout, hit test and drawing here,
            // after the descriptions.
            MenuItemBorder* border = static_cast<MenuItemList*>(item)->GetBorder();
            MenuItemScroller* s = border ? border->GetScroller() : nullptr;
            if (!s)
                continue;
            s->UpdateScale();
            s->CalcSize();
            s->CalcPosition();
            s->SetUnderMouse(false);
            s->SetUnderMouse(s->CheckIfUnderMouse());
            s->Render();
        }
    }
    // The inner block has closed the pass, so the queue can run. No item pointer from above may be
    // used past this point.
    RunDeferred();
    // The front-end scripts print the version; a page built without them
    // (a test, a tool) has none to call.
    if (lua_State* L = GScript.Initialized() ? GScript.GetState() : nullptr)
    {
        lua_getglobal(L, "KilnMenu_PrintGameVersion");
        const bool defined = lua_isfunction(L, -1);
        lua_pop(L, 1);
        if (defined)
            GScript.Call("KilnMenu_PrintGameVersion", 0, "");
    }
}

bool MenuScreen::SendEvent(MenuEvent event, int key, void* data)
{
    // During the wait events count as consumed though no item sees them. With a wait of 0.5 set at
    // time 10, an event at 10.25 is swallowed and one at 10.5 goes through.
    if (Clock() - waitStart < double(waitTime))
        return true;
    bool consumed = false;
    {
        Pass pass(passDepth);
        // These items are offered every event before the others, so one of them can take a key
        // that another item would also react to.
        for (size_t i = 0; i < items.size() && !consumed; ++i)
            if (items[i]->GetType() == MenuItemTypeSimpleKeyConf)
                consumed = items[i]->SendEvent(event, key, data);
        for (size_t i = 0; i < items.size() && !consumed; ++i)
            if (items[i]->GetType() != MenuItemTypeSimpleKeyConf)
                consumed = items[i]->SendEvent(event, key, data);
    }
    // What the items asked for runs now, in the order they asked: the
    // statements may clear the page and build another.
    RunDeferred();
    if (consumed)
    {
        if (pendingAction.Len() > 0)
        {
            // Copied and cleared before it runs, so the script can set a new pending action
            // without losing it, and an event sent from the script does not run the old one twice.
            const String a = pendingAction;
            pendingAction = String();
            GScript.DoString("%s", Text(a));
        }
        return true;
    }
    // Reached only when no item took the event. The button is looked up after the queue has run,
    // so it is found on the page as it is now.
    if (event == MenuEventUp && key == 27)
        if (MenuItem* back = FindItem("BackButton"))
        {
            // A copy, because the statement may clear the page and delete the button that holds
            // the action.
            const String a = back->GetAction();
            GScript.DoString("%s", Text(a));
            return true;
        }
    return false;
}
