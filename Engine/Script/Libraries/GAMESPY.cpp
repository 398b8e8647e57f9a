// GAMESPY: the values a server reports to game-listing queries. Every
// function does nothing without the network device.

#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"

#include "Net/NetworkDevice2.h"
#include "System/VyxSystem.h"

namespace
{
// Copies what the scripts know about a running match into the reportInfo of the network device,
// looked up anew on each call. Text and Number turn missing or unsuitable arguments into "" and 0,
// so a short call overwrites the remaining fields with these. SetGameMode also tells the device
// about the change; the others only store.
NetworkDevice2* Net() { return GEngine ? GEngine->network : nullptr; }

// Lua counts numbers as strings here, so 16 arrives as "16".
String Text(lua_State* L, int i) { return String(lua_isstring(L, i) ? lua_tostring(L, i) : ""); }
int Number(lua_State* L, int i) { return lua_isnumber(L, i) ? int(lua_tointeger(L, i)) : 0; }

int SetServerInfo(lua_State* L)
{
    NetworkDevice2* n = Net();
    if (!n)
        return 0;
    ServerReportInfo& r = n->reportInfo;
    r.gameVersion = Text(L, 1);
    r.hostName = Text(L, 2);
    r.extraText = Text(L, 3);
    r.mapName = Text(L, 4);
    r.gameType = Text(L, 5);
    r.maxPlayers = Number(L, 6);
    r.maxSpectators = Number(L, 7);
    r.fragLimit = Number(L, 8);
    r.timeLimit = Number(L, 9);
    r.timeElapsed = Number(L, 10);
    r.gameState = Text(L, 11);
    r.numPlayers = Number(L, 12);
    r.numSpectators = Number(L, 13);
    return 0;
}

int SetPlayerInfo(lua_State* L)
{
    NetworkDevice2* n = Net();
    const int row = Number(L, 1);
    // Rows run from 0 to 15. A missing row number reads as 0 and so addresses the first row.
    if (!n || row < 0 || row > 15)
        return 0;
    auto& p = n->reportInfo.players[row];
    p.used = true;
    p.name = Text(L, 2);
    p.score = Number(L, 3);
    p.ping = uint16_t(Number(L, 4));
    p.deaths = Number(L, 5);
    p.team = Number(L, 6);
    return 0;
}

int SetGameMode(lua_State* L)
{
    NetworkDevice2* n = Net();
    const int mode = Number(L, 1);
    // A missing mode reads as 0 and is refused.
    if (!n || mode < 1 || mode > 3)
        return 0;
    n->reportInfo.gamePhase = mode;
    n->UpdateReportedGameState();
    return 0;
}

int RemoveAllPlayers(lua_State*)
{
    // Clears just the mark; names and scores stay until SetPlayerInfo fills the row again.
    if (NetworkDevice2* n = Net())
        for (auto& p : n->reportInfo.players)
            p.used = false;
    return 0;
}

luaL_Reg const kGAMESPY[] = {
    {"SetServerInfo", SetServerInfo},
    {"SetPlayerInfo", SetPlayerInfo},
    {"SetGameMode", SetGameMode},
    {"RemoveAllPlayers", RemoveAllPlayers},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetGAMESPYLibrary() { return kGAMESPY; }
