// Arbitrary calls into the scoreboard (MPSTATS), card board (MBOARD) and
// map-select (KMENU map rows) libraries. Each call takes one byte for the
// function and one for the argument count, then per argument one kind byte
// (number, text, bool or nil) and its bytes: a 32-bit number, or a text of
// up to 15 bytes. Argument errors are expected; a crash, a sanitizer report
// or a leak is a bug.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Hud/Overlays/MagicBoard.h"
#include "Hud/Overlays/MapSelectScreen.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
struct Function
{
    char const* library;
    char const* name;
};
constexpr Function kFunctions[] = {
    {"MPSTATS", "Update"}, {"MPSTATS", "RemovePlayer"}, {"MPSTATS", "SetPlayerGameTime"},
    {"MPSTATS", "ClearAll"}, {"MPSTATS", "Show"}, {"MPSTATS", "Hide"}, {"MPSTATS", "IsActive"},
    {"MPSTATS", "SetCaptureLimit"}, {"MPSTATS", "SetLMSLives"}, {"MPSTATS", "SetFragLimit"},
    {"MPSTATS", "SetTimeLimit"}, {"MPSTATS", "SetTimeLeft"}, {"MPSTATS", "GetTeamsScore"},
    {"MPSTATS", "SetTeamsScore"}, {"MPSTATS", "GetPlayerTime"}, {"MPSTATS", "Draw"},
    {"MPSTATS", "ShowClassSelector"}, {"MPSTATS", "HideClassSelector"}, {"MPSTATS", "IsActiveClassSelector"},
    {"MPSTATS", "GetSelectedClass"}, {"MPSTATS", "AddPlayerClass"}, {"MPSTATS", "ClearPlayerClasses"},
    {"MPSTATS", "AddPlayerTeam"}, {"MPSTATS", "ShowTeamSelector"}, {"MPSTATS", "SetSelectedClass"},
    {"MBOARD", "SetupSlots"}, {"MBOARD", "AddCard"}, {"MBOARD", "SetSlotPosition"},
    {"MBOARD", "IsCardInSlot"}, {"MBOARD", "SetCashCheat"},
    {"KMENU", "MapReset"}, {"KMENU", "AddLevelToMap"}, {"KMENU", "MapNextLevel"},
    {"KMENU", "MapSetCurrLevel"}, {"KMENU", "MapGetCurrLevel"}, {"KMENU", "MapGetCurrChapter"},
    {"KMENU", "MapGetCurrLevelName"}, {"KMENU", "MapGetCurrLevelCardCondition"},
    {"KMENU", "MapGetCurrLevelCardIndex"}, {"KMENU", "MapGetLevelCardCondition"},
};
constexpr int kCount = int(sizeof(kFunctions) / sizeof(kFunctions[0]));

void Setup()
{
    static bool done = [] {
        GScript.Init();
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        return true;
    }();
    (void)done;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup();
    lua_State* L = GScript.GetState();
    size_t at = 0;
    auto byte = [&]() -> int { return at < size ? data[at++] : -1; };
    for (int calls = 0; calls < 64 && at < size; ++calls)
    {
        const int pick = byte();
        const int args = byte();
        if (pick < 0 || args < 0)
            break;
        Function const& f = kFunctions[pick % kCount];
        const int top = lua_gettop(L);
        lua_getglobal(L, f.library);
        lua_getfield(L, -1, f.name);
        lua_remove(L, -2);
        const int n = args % 12;
        for (int i = 0; i < n; ++i)
        {
            const int kind = byte();
            if (kind < 0 || kind % 4 == 3)
                lua_pushnil(L);
            else if (kind % 4 == 0)
            {
                uint32_t v = 0;
                for (int b = 0; b < 4; ++b)
                    v = v << 8 | uint32_t(std::max(byte(), 0));
                lua_pushnumber(L, lua_Number(int32_t(v)));
            }
            else if (kind % 4 == 1)
            {
                const int len = std::max(byte(), 0) % 16;
                std::string text;
                for (int b = 0; b < len && at < size; ++b)
                    text += char(data[at++]);
                lua_pushlstring(L, text.data(), text.size());
            }
            else
                lua_pushboolean(L, std::max(byte(), 0) & 1);
        }
        lua_pcall(L, n, LUA_MULTRET, 0);
        lua_settop(L, top);
    }
    // Every input starts from empty overlays.
    GScript.DoString("MPSTATS.ClearAll() MPSTATS.ClearPlayerClasses() MPSTATS.Hide() MPSTATS.HideClassSelector() "
                     "KMENU.MapReset()");
    GEngine->graphics->mapSelect->Release();
    delete GEngine->graphics->cardBoard;
    GEngine->graphics->cardBoard = new MagicBoard;
    return 0;
}
