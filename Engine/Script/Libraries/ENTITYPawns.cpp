// ENTITY, pawn part: the action bits scripts give a pawn's or monster's
// physics object, the pawn's head and feet, its floor, ladder, jump, shock
// and flight, the monster's sight and movement settings, the body's state
// switches and the vehicle calls. A bad handle or an entity without a body does nothing and
// gives the else values; non-finite numbers are refused.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PhysicsGlue.h"
#include "Script/Script.h"

#include "Entities/Entity.h"
#include "Physics/PhysicsObject.h"
#include "System/VyxSystem.h"

#include <algorithm>
#include <cmath>

using namespace PhysicsGlue;

namespace
{
// Leaves three values on the stack in the order x, y, z. The caller must count them in its return
// value, as PO_IsOnFloor does with 4 for a flag and a vector.
void PushVector(Script& s, const Vector& v)
{
    s.PushFloat(v.x);
    s.PushFloat(v.y);
    s.PushFloat(v.z);
}

// A bit word: the number truncated to 32 bits; false when it is not a
// finite number.
bool Bits(lua_State* L, int position, uint32_t& out)
{
    // A missing argument is a valid empty word, not a failure, so a script may give the first word
    // alone.
    if (lua_isnoneornil(L, position))
    {
        out = 0;
        return true;
    }
    if (!lua_isnumber(L, position))
        return false;
    const double d = lua_tonumber(L, position);
    // The bound lies just under 2^63, about 9.22e18, which keeps the conversion to int64_t
    // defined. NaN and the infinities are stopped by the first test.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18)
        return false;
    // Going through the signed type keeps the bit pattern of negative numbers: -1 becomes
    // 0xFFFFFFFF, 2.9 becomes 2, and 4294967297 (2^32 + 1) wraps to 1.
    out = uint32_t(uint64_t(int64_t(d)));
    return true;
}

int PO_Move(lua_State* L)
{
    Script s(L, 0);
    float v[3];
    // The body is tested first and the vector read second, so v is used only after ReadVector has
    // filled it.
    if (PhysicsObject* po = ObjectOf(s, 1); po && ReadVector(s, 2, v))
        po->SetMoveVector(Vector(v[0], v[1], v[2]));
    return 0;
}

// Falls back in two steps: the body's own floor position, then the entity's position when it has
// no body, then the origin when the handle is bad. The entity is therefore looked up apart from
// its body.
int PO_GetPawnFloorPos(lua_State* L)
{
    Script s(L, 0);
    Entity* e = EntityOf(s, 1);
    PhysicsObject* po = e ? ObjectOf(s, 1) : nullptr;
    PushVector(s, po ? po->GetPawnFloorPos() : e ? e->Position : Vector(0, 0, 0));
    return 3;
}

// Unlike PO_GetPawnFloorPos, an entity without a body gives the origin here, not its own position.
int PO_GetPawnHeadPos(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    PushVector(s, po ? po->GetPawnHeadPos() : Vector(0, 0, 0));
    return 3;
}

int PO_SetPawnHeadPos(lua_State* L)
{
    Script s(L, 0);
    float v[3];
    if (PhysicsObject* po = ObjectOf(s, 1); po && ReadVector(s, 2, v))
        po->SetPawnHeadPos(Vector(v[0], v[1], v[2]));
    return 0;
}

// Calls the form of SetPlayerShocked that takes a number, while the function after it calls the
// one without. Argument 2 is that number, 0 when left out.
int PO_SetPlayerFlying(lua_State* L)
{
    Script s(L, 0);
    const float t = s.GetFloat(2, 0.0f);
    if (PhysicsObject* po = ObjectOf(s, 1); po && std::isfinite(t))
        po->SetPlayerShocked(t);
    return 0;
}

int PO_SetPlayerShocked(lua_State* L)
{
    Script s(L, 0);
    if (PhysicsObject* po = ObjectOf(s, 1))
        po->SetPlayerShocked();
    return 0;
}

// The answer is the floor check turned round. False is also given when there is no body, so it
// does not prove that something stands on a floor.
int PO_IsFlying(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    s.PushBool(po && !po->MonsterFloorCheck(-7.0f, 4.5f, nullptr, false));
    return 1;
}

// Reads the contact state stored in the body and runs no floor check of its own, unlike
// PO_IsFlying. Four results: the flag, then the normal, which is straight up (0, 1, 0) without a
// body.
int PO_IsOnFloor(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    s.PushBool(po && po->onFloor);
    PushVector(s, po ? po->floorNormal : Vector(0, 1, 0));
    return 4;
}

int PO_IsOnLadder(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    s.PushBool(po && po->onLadder);
    return 1;
}

int PO_JumpedInLastAction(lua_State* L) { return BodyValue<&PhysicsObject::JumpedInLastAction, false>(L); }

// One function behind PO_AddAction (0), PO_RemoveAction (1) and PO_SetAction (2). With action bits
// 6 and argument 3, adding gives 7, removing gives 4 and setting gives 3.
template <int Op> int ChangeAction(lua_State* L)
{
    Script s(L, 0);
    uint32_t a = 0, b = 0;
    PhysicsObject* po = ObjectOf(s, 1);
    // Both words are read before either is changed, so a bad second word leaves the first
    // untouched as well. An omitted second word counts as 0: adding and removing then keep
    // secondActionBits, but setting clears it.
    if (!po || !Bits(L, 2, a) || !Bits(L, 3, b))
        return 0;
    if (Op == 0)
    {
        po->actionBits |= a;
        po->secondActionBits |= b;
    }
    else if (Op == 1)
    {
        po->actionBits &= ~a;
        po->secondActionBits &= ~b;
    }
    else
    {
        po->actionBits = a;
        po->secondActionBits = b;
    }
    return 0;
}

int PO_GetAction(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    // Pushed as a double, which holds every 32-bit word exactly; a signed int would turn a word
    // with the top bit set negative.
    s.PushNumber(po ? double(po->actionBits) : 0.0);
    s.PushNumber(po ? double(po->secondActionBits) : 0.0);
    return 2;
}

int PO_IsActionState(lua_State* L)
{
    Script s(L, 0);
    uint32_t a = 0, b = 0;
    PhysicsObject* po = ObjectOf(s, 1);
    bool r = false;
    // One shared bit is enough: a = 6 matches action bits 2. The second word is looked at only
    // when the first is 0, so with both given b has no effect, and with both 0 the answer is
    // false.
    if (po && Bits(L, 2, a) && Bits(L, 3, b))
        r = a ? (a & po->actionBits) != 0 : b ? (b & po->secondActionBits) != 0 : false;
    s.PushBool(r);
    return 1;
}

int PO_SetMonsterMovementConst(lua_State* L)
{
    Script s(L, 0);
    const float v = s.GetFloat(2, 0.5f);
    // The two fields change together; a non-finite blend leaves skipFloorCheck as it was too.
    if (PhysicsObject* po = ObjectOf(s, 1); po && std::isfinite(v))
    {
        po->moveBlend = v;
        po->skipFloorCheck = s.GetBool(3, false);
    }
    return 0;
}

int PO_SetSightParams(lua_State* L)
{
    Script s(L, 0);
    const float range = s.GetFloat(2, 20.0f), nearRange = s.GetFloat(3, 2.0f);
    // Both angles come in degrees but are scaled differently below: cone by pi/360, which is half
    // the angle in radians, and pitch by pi/180. The defaults of 180 thus become about 1.571 and
    // 3.142.
    const float cone = s.GetFloat(4, 180.0f), pitch = s.GetFloat(5, 180.0f);
    constexpr float kPi = 3.14159265f;
    PhysicsObject* po = ObjectOf(s, 1);
    if (po && std::isfinite(range) && std::isfinite(nearRange) && std::isfinite(cone) && std::isfinite(pitch))
        po->SetMonsterVisionProperties(range, nearRange, cone * kPi / 360.0f, pitch * kPi / 180.0f);
    return 0;
}

int PO_SetMonsterType(lua_State* L)
{
    Script s(L, 0);
    // Only adds the flag and keeps the others; no second argument is read, so this call cannot
    // take the flag away again.
    if (PhysicsObject* po = ObjectOf(s, 1))
        po->flags |= PhysicsObject::FlagMonster;
    return 0;
}

// The switches of the state flag word, each with its default.
template <void (PhysicsObject::*Set)(bool), bool Default> int FlagSwitch(lua_State* L)
{
    Script s(L, 0);
    // The setter is a template argument, not a parameter, because Lua accepts only functions that
    // take a lua_State. Each table entry thus gets its own instance.
    if (PhysicsObject* po = ObjectOf(s, 1))
        (po->*Set)(s.GetBool(2, Default));
    return 0;
}

int PO_HideFromPrediction(lua_State* L)
{
    Script s(L, 0);
    if (PhysicsObject* po = ObjectOf(s, 1))
        po->SetNotPredictionAffected();
    return 0;
}

// A missile flown by its network controller of that type; only in a
// network game (the engine has a network device). A type that is no finite
// number does nothing.
int PO_SetMissile(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    if (!po || !GEngine || !GEngine->network || !lua_isnumber(L, 2))
        return 0;
    const double type = lua_tonumber(L, 2);
    // The limit stays below the largest int, 2147483647, so the cast is defined. Fractions are cut
    // off: 3.7 gives type 3.
    if (std::isfinite(type) && std::fabs(type) < 2.0e9)
        po->SetMPMissileController(int(type));
    return 0;
}

// Tanks. Non-finite input is refused; the steering and the pedal are
// held to -1 .. 1, the slowdown to 0 .. 1 (a negative one would turn the
// tank's motion round).
int VEHICLE_SetInputPosition(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    if (!po)
        return 0;
    // A value of the wrong type counts as missing and takes the default, so it does not stop the
    // call; only a non-finite number does.
    auto number = [L](int i, double def) { return lua_isnumber(L, i) ? lua_tonumber(L, i) : def; };
    const double x = number(2, 0.0), y = number(3, 0.0), slowdown = number(5, 1.0);
    // Has to come before the clamping, because std::clamp lets NaN through.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(slowdown))
        return 0;
    // Only a real boolean true pulls the handbrake; the number 1, which Lua itself treats as true,
    // does not.
    const bool handbrake = lua_isboolean(L, 4) && lua_toboolean(L, 4);
    po->SetVehicleSteringRates(float(std::clamp(x, -1.0, 1.0)), float(std::clamp(y, -1.0, 1.0)), handbrake,
                               float(std::clamp(slowdown, 0.0, 1.0)));
    return 0;
}

int VEHICLE_GetWheelInfo(lua_State* L)
{
    Script s(L, 0);
    bool contact = false;
    float friction = 0, spin = 0, angle = 0, slip = 0;
    PhysicsObject* po = ObjectOf(s, 1);
    // A missing wheel number becomes -1, which fails the range test below. The query is then
    // skipped and the script still gets five results, false and four zeros.
    const double wheel = lua_isnumber(L, 2) ? lua_tonumber(L, 2) : -1.0;
    if (po && std::isfinite(wheel) && wheel >= 0.0 && wheel < 65536.0)
        po->GetWheelInfo(int(wheel), contact, friction, spin, angle, slip);
    s.PushBool(contact);
    s.PushNumber(friction);
    s.PushNumber(spin);
    s.PushNumber(angle);
    s.PushNumber(slip);
    return 5;
}

int VEHICLE_GetVehicleInfo(lua_State* L)
{
    Script s(L, 0);
    float rpm = 0, torque = 0, speed = 0;
    // The locals start at 0, so without a body the script still receives three numbers.
    if (PhysicsObject* po = ObjectOf(s, 1))
        po->GetVehicleInfo(rpm, torque, speed);
    s.PushNumber(rpm);
    s.PushNumber(torque);
    s.PushNumber(speed);
    return 3;
}

int VEHICLE_AddVehicleAction(lua_State* L)
{
    Script s(L, 0);
    if (PhysicsObject* po = ObjectOf(s, 1))
        po->AddVehicleAction();
    return 0;
}

// FlagSwitch's second argument is the value used when the script leaves out the flag:
// PO_SetGrenade alone switches on, PO_SetFlying alone switches off. The cast at
// PO_SetMovedByExplosions names the form that takes a bool, since a template argument must be one
// definite function.
luaL_Reg const kENTITYPawns[] = {
    {"PO_Move", PO_Move},
    {"PO_GetPawnFloorPos", PO_GetPawnFloorPos},
    {"PO_GetPawnHeadPos", PO_GetPawnHeadPos},
    {"PO_SetPawnHeadPos", PO_SetPawnHeadPos},
    {"PO_SetPlayerFlying", PO_SetPlayerFlying},
    {"PO_SetPlayerShocked", PO_SetPlayerShocked},
    {"PO_IsFlying", PO_IsFlying},
    {"PO_IsOnFloor", PO_IsOnFloor},
    {"PO_IsOnLadder", PO_IsOnLadder},
    {"PO_JumpedInLastAction", PO_JumpedInLastAction},
    {"PO_AddAction", ChangeAction<0>},
    {"PO_RemoveAction", ChangeAction<1>},
    {"PO_SetAction", ChangeAction<2>},
    {"PO_GetAction", PO_GetAction},
    {"PO_IsActionState", PO_IsActionState},
    {"PO_SetMonsterMovementConst", PO_SetMonsterMovementConst},
    {"PO_SetSightParams", PO_SetSightParams},
    {"PO_SetMonsterType", PO_SetMonsterType},
    {"PO_SetFlying", FlagSwitch<&PhysicsObject::SetFlying, false>},
    {"PO_SetEntitySteered", FlagSwitch<&PhysicsObject::SetEntitySteered, true>},
    {"PO_SetMovedByExplosions", FlagSwitch<static_cast<void (PhysicsObject::*)(bool)>(&PhysicsObject::IsMovedByExplosions), false>},
    {"PO_SetGrenade", FlagSwitch<&PhysicsObject::SetGrenade, true>},
    {"PO_HideFromPrediction", PO_HideFromPrediction},
    {"PO_SetMissile", PO_SetMissile},
    {"VEHICLE_SetInputPosition", VEHICLE_SetInputPosition},
    {"VEHICLE_GetWheelInfo", VEHICLE_GetWheelInfo},
    {"VEHICLE_GetVehicleInfo", VEHICLE_GetVehicleInfo},
    {"VEHICLE_AddVehicleAction", VEHICLE_AddVehicleAction},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetENTITYPawnsLibrary() { return kENTITYPawns; }
