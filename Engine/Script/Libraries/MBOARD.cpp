// MBOARD: the scripts' description of the card board in the graphics
// device's slot: slot groups, slot positions, cards and money. With no board
// in the slot (the dedicated server, or a device without one) every function
// does nothing and IsCardInSlot answers false. Groups outside 0 to 4, slots
// outside 0 to 23 and slot counts above 24 are refused without effect.

#include "Hud/Overlays/MagicBoard.h"
#include "Render/Device/GraphicsDevice.h"
#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptArgs.h"
#include "System/VyxSystem.h"

namespace
{
MagicBoard* Board() { return GEngine && GEngine->graphics ? GEngine->graphics->cardBoard : nullptr; }

// A number read as the board's unsigned money or price: negative values are
// 0, values above the board's limit the limit.
uint32_t Amount(lua_State* L, int position)
{
    const lua_Number v = lua_isnumber(L, position) ? lua_tonumber(L, position) : 0;
    if (!(v > 0))
        return 0;
    return v >= lua_Number(MagicBoard::MaxMoney) ? MagicBoard::MaxMoney : uint32_t(v);
}

int SetupSlots(lua_State* L)
{
    auto [group, count, firstY, width, height, ignored, secondY] =
        ReadArgs<Arg::Int<>, Arg::Int<>, Arg::Int<>, Arg::Int<>, Arg::Int<>, Arg::Int<>, Arg::Int<>>(L);
    if (MagicBoard* b = Board())
        b->SetupSlots(group, count, firstY, width, height, ignored, secondY);
    return 0;
}

int AddCard(lua_State* L)
{
    auto [kind, name, picture, description, priceArg, owned, active, zoom] =
        ReadArgs<Arg::Int<>, Arg::Name, Arg::Name, Arg::Name, Arg::Int<>, Arg::Bool<>, Arg::Bool<>, Arg::Name>(L);
    (void)priceArg;
    if (MagicBoard* b = Board())
        b->AddCard(kind, String(name), String(picture), String(description), Amount(L, 5), owned, active,
                   String(zoom));
    return 0;
}

int SetSlotPosition(lua_State* L)
{
    auto [group, slot, x] = ReadArgs<Arg::Int<>, Arg::Int<>, Arg::Int<>>(L);
    if (MagicBoard* b = Board())
        b->SetSlotPosition(group, slot, x);
    return 0;
}

int IsCardInSlot(lua_State* L)
{
    auto [group, slot] = ReadArgs<Arg::Int<>, Arg::Int<>>(L);
    MagicBoard* b = Board();
    return PushArgs(L, b && b->IsCardInSlot(group, slot));
}

int SetCashCheat(lua_State* L)
{
    ReadArgs<Arg::Int<>>(L);
    if (MagicBoard* b = Board())
        b->SetCashCheat(Amount(L, 1));
    return 0;
}

const luaL_Reg kMBOARD[] = {
    {"SetupSlots", SetupSlots},
    {"AddCard", AddCard},
    {"SetSlotPosition", SetSlotPosition},
    {"IsCardInSlot", IsCardInSlot},
    {"SetCashCheat", SetCashCheat},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetMBOARDLibrary() { return kMBOARD; }
