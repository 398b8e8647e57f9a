// KMENU, the map-select rows: switching to the map-select screen (and from
// it to the card board), and filling and steering its chapters and levels.
// Without a graphics device every function does nothing; the getters then
// answer 0 or nothing.

#include "Menu/KMENU.h"

#include <algorithm>

#include "Hud/Overlays/MapSelectScreen.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "Script/Libraries/ScriptArgs.h"
#include "System/EngineGame.h"
#include "System/VyxSystem.h"

namespace
{
// The map-select pointer may itself be null while the device exists; callers see null in both
// cases.
MapSelectScreen* Screen() { return GEngine && GEngine->graphics ? GEngine->graphics->mapSelect : nullptr; }
// The game hangs directly from the engine, yet the graphics device is tested as well. SwitchToMap
// relies on this: once it has a game it uses GEngine->graphics without another check.
EngineGame* Game() { return GEngine && GEngine->graphics ? GEngine->game : nullptr; }

// ActivateMap, SwitchToMap and SwitchToLevelSel: one behaviour under three
// names. Keep world false also clears the frame behind the map.
int SwitchToMap(lua_State* L)
{
    auto [keepWorld] = ReadArgs<Arg::Bool<true>>(L);
    EngineGame* game = Game();
    if (!game)
        return 0;
    game->SwitchMapSelect(true);
    // The bit is added to the active view's flags and the others stay as they are.
    // KilnMenu::Activate(false) takes it off the active view again.
    if (!keepWorld)
        if (View* view = GEngine->graphics->GetActiveView())
            view->Flags |= View::FlagSceneHidden;
    return 0;
}

int SwitchToBoard(lua_State*)
{
    if (EngineGame* game = Game())
        game->SwitchMagicBoard(true);
    return 0;
}

int MapReset(lua_State*)
{
    if (MapSelectScreen* s = Screen())
        s->Reset();
    return 0;
}

int AddLevelToMap(lua_State* L)
{
    auto [chapter, map, label, picture, condition, number, state] =
        ReadArgs<Arg::Int<>, Arg::Name, Arg::Name, Arg::Name, Arg::Name, Arg::Int<1>, Arg::Int<>>(L);
    if (MapSelectScreen* s = Screen())
    {
        // The record is a local, so AddLevel must copy whatever it keeps. The sixth script
        // argument, called number here, ends up as the card index and is 1 when left out.
        MapLevelInfo level;
        level.mapName = map;
        level.label = label;
        level.pictureName = picture;
        level.cardCondition = condition;
        level.cardIndex = number;
        level.state = state;
        s->AddLevel(chapter, level);
    }
    return 0;
}

int MapNextLevel(lua_State*)
{
    if (MapSelectScreen* s = Screen())
        s->NextLevel();
    return 0;
}

int MapSetCurrLevel(lua_State* L)
{
    auto [level, chapter] = ReadArgs<Arg::Int<1>, Arg::Int<1>>(L);
    // Scripts count from 1 and the screen from 0: level 3 of chapter 2 becomes 2 and 1. Values
    // below 1 are raised to 1 first, so 0 and -5 both end as 0. The level comes first here, while
    // AddLevelToMap takes the chapter first and passes it on unchanged.
    if (MapSelectScreen* s = Screen())
        s->SetCurrentLevel(std::max(level, 1) - 1, std::max(chapter, 1) - 1); // negatives select 0 anyway
    return 0;
}

int MapGetCurrLevel(lua_State* L)
{
    MapSelectScreen* s = Screen();
    // The screen's number goes out as it is; the 1 that MapSetCurrLevel subtracts is not added
    // back.
    return PushArgs(L, s ? s->GetCurrentLevel() : 0);
}

int MapGetCurrChapter(lua_State* L)
{
    MapSelectScreen* s = Screen();
    return PushArgs(L, s ? s->GetChapter() : 0);
}

// Null when there is no screen and also when the screen has no current level. The three getters
// below then return no value. The pointer is meant for use at once, not for keeping.
MapLevelInfo const* Current()
{
    MapSelectScreen* s = Screen();
    return s ? s->CurrentLevelInfo() : nullptr;
}

char const* Text(String const& s) { return s.AsChar() ? s.AsChar() : ""; }

int MapGetCurrLevelName(lua_State* L)
{
    MapLevelInfo const* l = Current();
    return l ? PushArgs(L, Text(l->mapName)) : 0;
}

int MapGetCurrLevelCardCondition(lua_State* L)
{
    MapLevelInfo const* l = Current();
    return l ? PushArgs(L, Text(l->cardCondition)) : 0;
}

int MapGetCurrLevelCardIndex(lua_State* L)
{
    MapLevelInfo const* l = Current();
    return l ? PushArgs(L, l->cardIndex) : 0;
}

int MapGetLevelCardCondition(lua_State* L)
{
    MapSelectScreen* s = Screen();
    // This asks the screen for the started level's condition and not for that of the current
    // record, so it needs a screen but no current level.
    return s ? PushArgs(L, Text(s->StartedCardCondition())) : 0;
}

// Three names share SwitchToMap, so a change to that function reaches all of them.
luaL_Reg const kKMENUMap[] = {
    {"SwitchToBoard", SwitchToBoard},
    {"ActivateMap", SwitchToMap},
    {"SwitchToMap", SwitchToMap},
    {"SwitchToLevelSel", SwitchToMap},
    {"MapReset", MapReset},
    {"AddLevelToMap", AddLevelToMap},
    {"MapNextLevel", MapNextLevel},
    {"MapSetCurrLevel", MapSetCurrLevel},
    {"MapGetCurrLevel", MapGetCurrLevel},
    {"MapGetCurrChapter", MapGetCurrChapter},
    {"MapGetCurrLevelName", MapGetCurrLevelName},
    {"MapGetCurrLevelCardCondition", MapGetCurrLevelCardCondition},
    {"MapGetCurrLevelCardIndex", MapGetCurrLevelCardIndex},
    {"MapGetLevelCardCondition", MapGetLevelCardCondition},
    {nullptr, nullptr},
};
} // namespace

void RegisterMenuMapFunctions() { GScript.RegisterLibrary("KMENU", kKMENUMap, true); }
