// PLAYER: how the game scripts move the player and the bots, read their
// floor, underbody, camera and movement values, and record and replay a
// multiplayer pawn's movement ("movement.bin"). A bad handle or an
// entity without a physics object does nothing and gives the fallback
// values; non-finite numbers are refused.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PhysicsGlue.h"
#include "Script/Script.h"

#include "Entities/Entity.h"
#include "Net/NetworkDevice2.h"
#include "Physics/Multiplayer/PawnController.h"
#include "Physics/Pawns/PawnState.h"
#include "Physics/PhysicsObject.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/Camera.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

#include <algorithm>
#include <cmath>

using namespace PhysicsGlue;

namespace
{
void PushVector(Script& s, const Vector& v)
{
    s.PushFloat(v.x);
    s.PushFloat(v.y);
    s.PushFloat(v.z);
}

// Turns the entity and its body to face the direction about the vertical.
void Face(Entity* e, PhysicsObject* po, const float (&dir)[3])
{
    const float yaw = std::atan2(dir[0], dir[2]);
    e->SetOrientation(yaw);
    po->SetOrientation(yaw);
}

int ExecAction(lua_State* L)
{
    Script s(L, 0);
    Entity* e = EntityOf(s, 1);
    PhysicsObject* po = e ? ObjectOf(s, 1) : nullptr;
    float dir[3], side[3];
    if (!po || !ReadVector(s, 3, dir) || !ReadVector(s, 6, side))
        return 0;
    Face(e, po, dir);
    // The scripts' action bits stay for the next action.
    const uint32_t kept = po->actionBits;
    po->PlayerAction(Vector(dir[0], dir[1], dir[2]), Vector(side[0], side[1], side[2]));
    po->actionBits = kept;
    return 0;
}

int ExecMultiPlayerAction(lua_State* L)
{
    Script s(L, 0);
    Entity* e = EntityOf(s, 1);
    PhysicsObject* po = e ? ObjectOf(s, 1) : nullptr;
    float dir[3];
    if (po && ReadVector(s, 3, dir))
        Face(e, po, dir);
    return 0;
}

// A bot's multiplayer command: the buttons, its view angle (turned by half
// a turn into -pi .. pi), the pitch and the seconds. Numbers that are not
// finite refuse the call; the pitch is held within a quarter turn.
int BotAction(lua_State* L)
{
    Script s(L, 0);
    Entity* e = EntityOf(s, 1);
    PhysicsObject* po = e ? ObjectOf(s, 1) : nullptr;
    if (!po)
        return 0;
    if (GEngine && GEngine->network && GEngine->network->GetLocalPlayer() == e)
        return 0;
    // Flags, angle, pitch and seconds: a missing one is 0; a value that is no
    // finite number refuses the whole call.
    double v[4];
    for (int i = 2; i <= 5; ++i)
    {
        if (lua_isnoneornil(L, i))
            v[i - 2] = 0.0;
        else if (lua_isnumber(L, i) && std::isfinite(lua_tonumber(L, i)))
            v[i - 2] = lua_tonumber(L, i);
        else
            return 0;
    }
    constexpr double kPi = 3.14159265358979323846;
    double a = std::fmod(v[1], 2 * kPi);
    a = std::fmod(a + kPi, 2 * kPi);
    if (a > kPi)
        a -= 2 * kPi;
    const double pitch = std::clamp(v[2], -kPi / 2, kPi / 2);
    po->actionBits = uint32_t(int64_t(v[0]));
    po->MultiPlayerActionNonPhysic(float(a), float(pitch), float(v[3]));
    return 0;
}

int GetPitch(lua_State* L) { return BodyValue<&PhysicsObject::GetPlayerPitch, 0>(L); }

int GetMPByte(lua_State* L) { return BodyValue<&PhysicsObject::GetMPByte, 0>(L); }

int SetMPByte(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    if (po && lua_isnumber(L, 2) && std::isfinite(lua_tonumber(L, 2)))
        po->SetMPByte(uint8_t(int64_t(lua_tonumber(L, 2))));
    return 0;
}

int GetCameraFix(lua_State* L) { return BodyValue<&PhysicsObject::GetCameraFix, 0>(L); }

int FloorCheck(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    s.PushBool(po && po->FloorCheck(-8.5f, 4.5f, nullptr, false, true));
    return 1;
}

// The multiplayer floor probe over the given part of the pawn's height
// (0.65 by default); false without a controller or for a length that is
// not a number.
int FloorCheckMP(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    const float x = s.GetFloat(2, 0.65f);
    s.PushBool(po && std::isfinite(x) && po->FloorCheckMP(x));
    return 1;
}

int GetResetItem(lua_State* L) { return BodyValue<&PhysicsObject::GetResetItem, false>(L); }

int SetResetItem(lua_State* L)
{
    Script s(L, 0);
    if (PhysicsObject* po = ObjectOf(s, 1))
        po->SetResetItem(lua_toboolean(L, 2) != 0);
    return 0;
}

// Recording and replaying a multiplayer pawn's commands ("movement.bin",
// in the game's folder); nothing for an object without a controller.
PawnController* ControllerOf(Script& s)
{
    PhysicsObject* po = ObjectOf(s, 1);
    return po && po->pawnState ? po->pawnState->controller : nullptr;
}

int RecordMovement(lua_State* L)
{
    Script s(L, 0);
    if (PawnController* c = ControllerOf(s))
        c->StartMovementRecording("movement.bin");
    return 0;
}

int TestMovement(lua_State* L)
{
    Script s(L, 0);
    if (PawnController* c = ControllerOf(s))
        c->PlayMovementRecording("movement.bin");
    return 0;
}

int AttachToUnderBody(lua_State* L)
{
    Script s(L, 0);
    if (PhysicsObject* po = ObjectOf(s, 1); po && po->pawnState)
        po->pawnState->Set(PawnState::AttachRequested, true);
    return 0;
}

int DetachFromUnderBody(lua_State* L)
{
    Script s(L, 0);
    if (PhysicsObject* po = ObjectOf(s, 1))
        po->DetachPlayerFromUnderbody();
    return 0;
}

int GetDistanceFromPoint(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    float p[3];
    if (!po || !ReadVector(s, 2, p))
    {
        s.PushNumber(10000000.0);
        return 1;
    }
    s.PushFloat(po->GetDistanceFromPoint(Vector(p[0], p[1], p[2])));
    return 1;
}

// The camera vectors of the pawn (zero for a bad handle).
template <Vector (PhysicsObject::*Get)() const> int CameraVector(lua_State* L)
{
    Script s(L, 0);
    PhysicsObject* po = ObjectOf(s, 1);
    PushVector(s, po ? (po->*Get)() : Vector(0, 0, 0));
    return 3;
}

int SetHeightScale(lua_State* L)
{
    Script s(L, 0);
    const float v = s.GetFloat(2, 0.2f);
    if (std::isfinite(v))
        pawnHeightScale = v;
    return 0;
}

int GetHeightScale(lua_State* L)
{
    Script s(L, 0);
    s.PushFloat(pawnHeightScale);
    return 1;
}

luaL_Reg const kPLAYER[] = {
    {"ExecAction", ExecAction},
    {"ExecMultiPlayerAction", ExecMultiPlayerAction},
    {"FloorCheck", FloorCheck},
    {"FloorCheckMP", FloorCheckMP},
    {"BotAction", BotAction},
    {"GetPitch", GetPitch},
    {"GetMPByte", GetMPByte},
    {"SetMPByte", SetMPByte},
    {"GetResetItem", GetResetItem},
    {"SetResetItem", SetResetItem},
    {"RecordMovement", RecordMovement},
    {"TestMovement", TestMovement},
    {"GetCameraFix", GetCameraFix},
    {"AttachToUnderBody", AttachToUnderBody},
    {"DetachFromUnderBody", DetachFromUnderBody},
    {"GetDistanceFromPoint", GetDistanceFromPoint},
    {"GetCamForwardVector", CameraVector<&PhysicsObject::GetCamForwardVector>},
    {"GetCamRightVector", CameraVector<&PhysicsObject::GetCamRightVector>},
    {"GetCamPosition", CameraVector<&PhysicsObject::GetCamPosition>},
    {"SetHeightScale", SetHeightScale},
    {"GetHeightScale", GetHeightScale},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetPLAYERLibrary() { return kPLAYER; }
