// KMENU, the spectator relay: watching a match through a relay and recording
// what the relay holds.

#include <cstdio>
#include <cstring>

#include "Core/Containers/DynamicArray.h"
#include "Core/Files/GFileManager.h"
#include "Menu/KMENU.h"
#include "Net/IWTVRelay.h"
#include "Script/Libraries/ScriptArgs.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"

namespace
{
// A recording's name: 1 to 32 letters, digits, "_" or "-", never a path.
bool RecordingNameValid(const char* name)
{
    const size_t n = std::strlen(name);
    if (n < 1 || n > 32)
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

// JoinIWTV("host[:port] [password]"): leaves the level, switches to the
// spectator state and joins the relay. An empty text joins nothing.
int JoinIWTV(lua_State* L)
{
    auto [text] = ReadArgs<Arg::Name>(L);
    DynamicArray<String> words;
    String::Tokenize(text, " ", words);
    const String address = words.count > 0 ? words.data[0] : String("");
    const String password = words.count > 1 ? words.data[1] : String("");
    words.Clear(0);
    if (!GEngine)
        return PushArgs(L, false);
    GScript.DoString("Game:NewLevel('NoName','','',0.3); WORLD.Release()");
    GEngine->SwitchToState(EngineStateSpectator);
    bool joined = false;
    if (GEngine->relay && address.Len() > 0)
        joined = GEngine->relay->Join(address.AsChar(), password.AsChar() ? password.AsChar() : "",
                                      GEngine->interfaceAddress.AsChar() ? GEngine->interfaceAddress.AsChar() : "");
    // Whether the relay connects is told later, by the relay itself.
    (void)joined;
    return PushArgs(L, true);
}

// IWTVRecordStart(name): "../Recordings/NAME.iwtv" of what the relay holds
// and receives; a name that is no recording name records nothing.
int IWTVRecordStart(lua_State* L)
{
    auto [name] = ReadArgs<Arg::Name>(L);
    IWTVRelay* relay = GEngine ? GEngine->relay : nullptr;
    if (!relay)
        return 0;
    if (!RecordingNameValid(name))
    {
        std::fprintf(stderr, "WARNING: a recording name is 1 to 32 letters, digits, _ or -\n");
        return 0;
    }
    GFileMan.CreateDirectoryA("../Recordings");
    const String file = String::Sprintf("../Recordings/%s.iwtv", name);
    if (relay->StartRecording(file.AsChar()))
        relay->SetRecording(true);
    return 0;
}

int IWTVRecordStop(lua_State*)
{
    if (IWTVRelay* relay = GEngine ? GEngine->relay : nullptr)
    {
        relay->StopRecording();
        relay->SetRecording(false);
    }
    return 0;
}

// IWTVStatus(): the relay's own clock (ms: a hosted game's relay time, a
// node's broadcast clock, a spectator's time of the frame it showed last),
// the time and the number of the newest frame it served (a spectator:
// showed); nothing without a relay.
int IWTVStatus(lua_State* L)
{
    IWTVRelay* relay = GEngine ? GEngine->relay : nullptr;
    if (!relay)
        return 0;
    lua_pushnumber(L, lua_Number(relay->ClockTime()));
    lua_pushnumber(L, lua_Number(relay->servedTime));
    lua_pushnumber(L, lua_Number(relay->servedNumber));
    return 3;
}

luaL_Reg const kKMENURelay[] = {
    {"IWTVStatus", IWTVStatus},
    {"JoinIWTV", JoinIWTV},
    {"IWTVRecordStart", IWTVRecordStart},
    {"IWTVRecordStop", IWTVRecordStop},
    {nullptr, nullptr},
};
} // namespace

void RegisterMenuRelayFunctions() { GScript.RegisterLibrary("KMENU", kKMENURelay, true); }
