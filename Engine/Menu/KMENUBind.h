#pragma once

// The one shape of KMENU's plain functions: find the target (the menu, the
// current screen, or the item named by argument 1 when it is of the right
// kind), read the arguments by their kinds (Script/Libraries/ScriptArgs.h),
// and call one member on the target; nothing happens without a target, and
// every argument is read first, so a wrong-typed one raises its error before
// anything is done.
//
//     {"SetWaitTime", kmenu::On<Screen, &MenuScreen::SetWaitTime, Arg::Float<>>},
//     {"SetItemWidth", kmenu::OnItem<Find, &MenuItem::SetWidth, Arg::Int<>>},
//     {"GetSliderValue", kmenu::ItemValue<FindSlider, &MenuItemSlider::GetValue>},

#include <initializer_list>
#include <tuple>
#include <utility>

#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Libraries/ScriptArgs.h"
#include "System/VyxSystem.h"

namespace kmenu
{
// The menu, none without a graphics device (the dedicated server).
inline KilnMenu* Menu() { return GEngine && GEngine->graphics ? GEngine->graphics->menu : nullptr; }

inline MenuScreen* Screen()
{
    KilnMenu* m = Menu();
    return m ? &m->screen : nullptr;
}

// The item of that name on the current screen, null for none.
inline MenuItem* Find(char const* name)
{
    MenuScreen* screen = Screen();
    return screen && name ? screen->FindItem(name) : nullptr;
}

// The item of that name when it is of one of the kinds, else null.
template <class T>
T* FindAs(char const* name, std::initializer_list<int> kinds)
{
    MenuItem* item = Find(name);
    if (!item)
        return nullptr;
    for (int k : kinds)
        if (item->GetType() == k)
            return static_cast<T*>(item);
    return nullptr;
}

// A screen to build on: none when an item of that name exists already.
inline MenuScreen* FreshScreen(char const* name)
{
    MenuScreen* screen = Screen();
    return screen && !screen->FindItem(name) ? screen : nullptr;
}

// Target() names the target; Method gets the arguments read by the kinds,
// from argument 1 on.
template <auto Target, auto Method, class... K>
int On(lua_State* L)
{
    auto args = ReadArgs<K...>(L);
    if (auto* target = Target())
        std::apply([target](auto const&... a) { (target->*Method)(a...); }, args);
    return 0;
}

// Find(name) names the target from argument 1; Method gets the arguments
// read by the kinds, from argument 2 on.
template <auto Find, auto Method, class... K>
int OnItem(lua_State* L)
{
    auto args = ReadArgs<Arg::Text, K...>(L);
    if (auto* target = Find(std::get<0>(args)))
        std::apply([target](char const*, auto const&... a) { (target->*Method)(a...); }, args);
    return 0;
}

// The value Method gives on the item named by argument 1; nothing (nil)
// without the item.
template <auto Find, auto Method>
int ItemValue(lua_State* L)
{
    auto [name] = ReadArgs<Arg::Text>(L);
    auto* target = Find(name);
    return target ? PushArgs(L, (target->*Method)()) : 0;
}
} // namespace kmenu
