// MPSTATS: the scripts' side of the multiplayer scoreboard and of the class
// and team selector of the graphics device's HUD. Without a graphics device
// (the dedicated server) every function does nothing and returns nothing.

#include "Hud/HUD.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptArgs.h"
#include "System/VyxSystem.h"

namespace
{
// Connects the scripts with two parts of the HUD: mpStats, which holds the scoreboard, and
// classSelector, which serves for both the class and the team choice. Hud walks from the engine
// over the graphics device to the HUD and answers null if a link is absent, so each function tests
// the result. Functions with arguments read them through ReadArgs, whose type list sets their
// order and kind, and then make one call on the HUD. Queries push their answer through PushArgs,
// or return no value at all without a HUD.
HUD* Hud() { return GEngine && GEngine->graphics ? GEngine->graphics->hud : nullptr; }

int Update(lua_State* L)
{
    // The names on the left match the types on the right by position alone. Most of them are plain
    // integers, so two swapped names would still compile and put values in the wrong columns.
    auto [id, name, frags, kills, deaths, ping, loss, team, ready, spectator] =
        ReadArgs<Arg::Int<>, Arg::Name, Arg::Int<>, Arg::Int<>, Arg::Int<>, Arg::Int<>, Arg::Int<>, Arg::Int<>,
                 Arg::Int<>, Arg::Int<>>(L);
    if (HUD* hud = Hud())
    {
        // The whole row is sent each time; a script can't change one value, such as the ping,
        // without giving the others too.
        MPStatsPlayer p;
        p.id = id;
        p.name = name;
        p.frags = frags;
        p.kills = kills;
        p.deaths = deaths;
        p.ping = ping;
        p.packetLoss = loss;
        p.team = team;
        p.ready = ready;
        p.spectator = spectator;
        hud->mpStats.Update(p);
    }
    return 0;
}

int RemovePlayer(lua_State* L)
{
    auto [id] = ReadArgs<Arg::Int<>>(L);
    if (HUD* hud = Hud())
        hud->mpStats.RemovePlayer(id);
    return 0;
}

int SetPlayerGameTime(lua_State* L)
{
    auto [id, seconds] = ReadArgs<Arg::Int<>, Arg::Int<>>(L);
    if (HUD* hud = Hud())
        hud->mpStats.SetPlayerGameTime(id, seconds);
    return 0;
}

// Clears the scoreboard through mpStats; the lists of the class selector are emptied by
// ClearPlayerClasses.
int ClearAll(lua_State*)
{
    if (HUD* hud = Hud())
        hud->mpStats.Clear();
    return 0;
}

int Show(lua_State*)
{
    if (HUD* hud = Hud())
        hud->mpStats.Activate(true);
    return 0;
}

int Hide(lua_State*)
{
    if (HUD* hud = Hud())
        hud->mpStats.Activate(false);
    return 0;
}

// With no HUD there is no result, which a Lua condition takes as nil and so as false.
int IsActive(lua_State* L)
{
    HUD* hud = Hud();
    return hud ? PushArgs(L, hud->mpStats.Active) : 0;
}

// One body for the five setters that take a text. The member function is a template argument, so
// each use in the table below makes a plain function with the signature Lua needs. The limits go
// on as text, even where they are numbers.
template <void (MPStats::*Set)(String const&)>
int SetLimit(lua_State* L)
{
    auto [text] = ReadArgs<Arg::Name>(L);
    if (HUD* hud = Hud())
        (hud->mpStats.*Set)(String(text));
    return 0;
}

// Returns two values, the first and second team's score in the order SetTeamsScore takes them, or
// none without a HUD.
int GetTeamsScore(lua_State* L)
{
    HUD* hud = Hud();
    if (!hud)
        return 0;
    int first, second;
    hud->mpStats.GetTeamsScore(first, second);
    return PushArgs(L, first, second);
}

int SetTeamsScore(lua_State* L)
{
    auto [first, second] = ReadArgs<Arg::Int<>, Arg::Int<>>(L);
    if (HUD* hud = Hud())
        hud->mpStats.SetTeamsScore(first, second);
    return 0;
}

int GetPlayerTime(lua_State* L)
{
    auto [id] = ReadArgs<Arg::Int<>>(L);
    HUD* hud = Hud();
    return hud ? PushArgs(L, hud->mpStats.GetPlayerTime(id)) : 0;
}

// Draws the scoreboard at the moment of the call, whereas Show and Hide switch its active state.
int Draw(lua_State*)
{
    if (HUD* hud = Hud())
        hud->mpStats.Draw();
    return 0;
}

// The flag is passed on to the selector as it is; the team choice has its own function,
// ShowTeamSelector, which takes none.
int ShowClassSelector(lua_State* L)
{
    auto [high] = ReadArgs<Arg::Bool<>>(L);
    if (HUD* hud = Hud())
        hud->classSelector.ShowClassSelector(high);
    return 0;
}

// Deactivates the selector object that ShowTeamSelector works on too; the table holds no separate
// function to hide the team choice.
int HideClassSelector(lua_State*)
{
    if (HUD* hud = Hud())
        hud->classSelector.Activate(false);
    return 0;
}

int IsActiveClassSelector(lua_State* L)
{
    HUD* hud = Hud();
    return hud ? PushArgs(L, hud->classSelector.Shown) : 0;
}

int GetSelectedClass(lua_State* L)
{
    HUD* hud = Hud();
    return hud ? PushArgs(L, hud->classSelector.GetSelected()) : 0;
}

// The picture is given by name, as a string, and so is the label. AddPlayerTeam takes the same
// three arguments but adds to the teams.
int AddPlayerClass(lua_State* L)
{
    auto [id, label, picture] = ReadArgs<Arg::Int<>, Arg::Name, Arg::Name>(L);
    if (HUD* hud = Hud())
        hud->classSelector.AddClass(id, String(label), String(picture));
    return 0;
}

// Calls ClearEntries on the object that receives both the classes and the teams.
int ClearPlayerClasses(lua_State*)
{
    if (HUD* hud = Hud())
        hud->classSelector.ClearEntries();
    return 0;
}

int AddPlayerTeam(lua_State* L)
{
    auto [id, label, picture] = ReadArgs<Arg::Int<>, Arg::Name, Arg::Name>(L);
    if (HUD* hud = Hud())
        hud->classSelector.AddTeam(id, String(label), String(picture));
    return 0;
}

int ShowTeamSelector(lua_State*)
{
    if (HUD* hud = Hud())
        hud->classSelector.ShowTeamSelector();
    return 0;
}

int SetSelectedClass(lua_State* L)
{
    auto [id] = ReadArgs<Arg::Int<>>(L);
    if (HUD* hud = Hud())
        hud->classSelector.SetSelected(id);
    return 0;
}

// The five setters for limits, lives and time are instances of SetLimit; another text setter of
// MPStats with the same signature needs just one more line here. The null pair must stay last.
const luaL_Reg kMPSTATS[] = {
    {"Update", Update},
    {"RemovePlayer", RemovePlayer},
    {"SetPlayerGameTime", SetPlayerGameTime},
    {"ClearAll", ClearAll},
    {"Show", Show},
    {"Hide", Hide},
    {"IsActive", IsActive},
    {"SetCaptureLimit", SetLimit<&MPStats::SetCaptureLimit>},
    {"SetLMSLives", SetLimit<&MPStats::SetLMSLives>},
    {"SetFragLimit", SetLimit<&MPStats::SetFragLimit>},
    {"SetTimeLimit", SetLimit<&MPStats::SetTimeLimit>},
    {"SetTimeLeft", SetLimit<&MPStats::SetTimeLeft>},
    {"GetTeamsScore", GetTeamsScore},
    {"SetTeamsScore", SetTeamsScore},
    {"GetPlayerTime", GetPlayerTime},
    {"Draw", Draw},
    {"ShowClassSelector", ShowClassSelector},
    {"HideClassSelector", HideClassSelector},
    {"IsActiveClassSelector", IsActiveClassSelector},
    {"GetSelectedClass", GetSelectedClass},
    {"AddPlayerClass", AddPlayerClass},
    {"ClearPlayerClasses", ClearPlayerClasses},
    {"AddPlayerTeam", AddPlayerTeam},
    {"ShowTeamSelector", ShowTeamSelector},
    {"SetSelectedClass", SetSelectedClass},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetMPSTATSLibrary() { return kMPSTATS; }
