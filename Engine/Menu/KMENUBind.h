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

#include <tuple>
#include <utility>

#include "Script/Libraries/ScriptArgs.h"

namespace kmenu
{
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
