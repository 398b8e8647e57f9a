// NET functions that work on this machine's engine rather than on the
// network device: the HUD's voice-message list that a player picks chat
// messages from, and the enemy-prediction interpolation switch of the
// physics engine. The voice-message functions need the graphics device (its
// HUD); without it they do nothing and AddVoiceMsgGroup returns nothing.
#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptArgs.h"

#include "Hud/HUD.h"
#include "Physics/PhysicsEngine.h"
#include "Render/Device/GraphicsDevice.h"
#include "System/VyxSystem.h"

using Arg::Bool;
using Arg::Int;
using Arg::Name;

namespace
{
VoiceMessageMenu* Menu()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g && g->hud ? &g->hud->voiceMessageMenu : nullptr;
}

int AddVoiceMsgGroup(lua_State* L)
{
    auto [name, flag] = ReadArgs<Name, Bool<false>>(L);
    VoiceMessageMenu* menu = Menu();
    return menu ? PushArgs(L, menu->AddGroup(String(name), flag)) : 0;
}

int AddVoiceMsg(lua_State* L)
{
    auto [group, s1, s2, s3, s4, n1, n2, n3, n4] =
        ReadArgs<Int<0>, Name, Name, Name, Name, Int<0>, Int<0>, Int<0>, Int<0>>(L);
    VoiceMessageMenu* menu = Menu();
    if (VoiceMessageGroup* g = menu ? menu->GetGroup(group) : nullptr)
        g->AddMessage(String(s1), String(s2), String(s3), String(s4), n1, n2, n3, n4);
    return 0;
}

int ClearVoiceMsgData(lua_State*)
{
    if (VoiceMessageMenu* menu = Menu())
        menu->ClearGroups();
    return 0;
}

int ActivateVoiceMsg(lua_State* L)
{
    auto [on] = ReadArgs<Bool<false>>(L);
    if (VoiceMessageMenu* menu = Menu())
        menu->Activate(on);
    return 0;
}

int SetupVoiceMsgWindow(lua_State* L)
{
    auto [title, x, y, c1, c2, c3, c4, c5] =
        ReadArgs<Name, Int<0>, Int<0>, Int<0>, Int<0>, Int<0>, Int<0>, Int<0>>(L);
    VoiceMessageMenu* menu = Menu();
    if (!menu)
        return 0;
    menu->SetTitle(String(title));
    menu->SetPosition(x, y);
    menu->SetColors(uint32_t(c1), uint32_t(c2), uint32_t(c3), uint32_t(c4), uint32_t(c5));
    return 0;
}

int SetEnemyPredictionInterpolation(lua_State* L)
{
    auto [on] = ReadArgs<Bool<false>>(L);
    if (PhysicsEngine* physics = GEngine ? GEngine->physics : nullptr)
        physics->Cfg.NetcodeEnemyPredictionInterpolation = on;
    return 0;
}

luaL_Reg const kNETLocal[] = {
    {"AddVoiceMsgGroup", AddVoiceMsgGroup},
    {"AddVoiceMsg", AddVoiceMsg},
    {"ClearVoiceMsgData", ClearVoiceMsgData},
    {"ActivateVoiceMsg", ActivateVoiceMsg},
    {"SetupVoiceMsgWindow", SetupVoiceMsgWindow},
    {"SetEnemyPredictionInterpolation", SetEnemyPredictionInterpolation},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetNETLocalLibrary() { return kNETLocal; }
