// PHYSICS: single kit bodies (by their handles), three movement settings of
// the physics engine, the level's static meshes and its active-mesh groups. A handle of a body
// that is gone acts as nil.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PhysicsGlue.h"
#include "Script/Script.h"

#include "Entities/Entity.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"

#include <cmath>

using namespace PhysicsGlue;

namespace
{
// The engine-wide settings go through this pointer, while body and mesh calls go through
// LevelPhysics(). Either can be null, so callers test before use.
PhysicsEngine* Engine() { return GEngine ? GEngine->physics : nullptr; }

// Pushes three numbers in every case, with zeros when there is no body or level physics. A script
// cannot tell that answer from a body resting at the origin.
int GetHavokBodyPosition(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* b = BodyArg(s, 1);
    const Vector p = w && b ? w->GetHavokBodyPosition(b) : Vector(0, 0, 0);
    s.PushFloat(p.x);
    s.PushFloat(p.y);
    s.PushFloat(p.z);
    return 3;
}

int SetHavokBodyPosition(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* b = BodyArg(s, 1);
    float v[3];
    // The body is moved only when ReadVector accepts the three numbers from argument 2 on;
    // otherwise it stays where it is.
    if (w && b && ReadVector(s, 2, v))
        w->SetHavokBodyPosition(b, Vector(v[0], v[1], v[2]));
    return 0;
}

int GetHavokBodyRotation(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* b = BodyArg(s, 1);
    // The fallback is the identity rotation, not four zeros, so a script can go on calculating
    // with it. The values are pushed with w first.
    const Quaternion q = w && b ? w->GetHavokBodyRotation(b) : Quaternion(1, 0, 0, 0);
    s.PushFloat(q.w);
    s.PushFloat(q.x);
    s.PushFloat(q.y);
    s.PushFloat(q.z);
    return 4;
}

// Takes an angle in radians and an axis, unlike the getter, which returns a quaternion. A result
// of the getter therefore cannot be passed straight back in.
int SetHavokBodyRotation(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* b = BodyArg(s, 1);
    const float a = s.GetFloat(2, 0.0f);
    float axis[3];
    if (!w || !b || !std::isfinite(a) || !ReadVector(s, 3, axis))
        return 0;
    // Half the angle goes into each part: a turn of pi about (0, 0, 1) gives a cosine of about 0
    // and a sine of 1, hence the quaternion (0, 0, 0, 1). The axis is used as given, without
    // normalising, so it has to be of unit length for the result to be a unit quaternion.
    const float c = std::cos(a / 2), si = std::sin(a / 2);
    w->SetHavokBodyRotation(b, Quaternion(c, si * axis[0], si * axis[1], si * axis[2]));
    return 0;
}

int GetHavokBodyVelocity(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* b = BodyArg(s, 1);
    const Vector v = w && b ? w->GetHavokBodyVelocity(b) : Vector(0, 0, 0);
    s.PushFloat(v.x);
    s.PushFloat(v.y);
    s.PushFloat(v.z);
    // The speed follows the three components as a fourth result, which saves the script the square
    // root.
    s.PushFloat(v.Length());
    return 4;
}

int SetHavokBodyVelocity(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* b = BodyArg(s, 1);
    float v[3];
    if (w && b && ReadVector(s, 2, v))
        w->SetHavokBodyVelocity(b, Vector(v[0], v[1], v[2]));
    return 0;
}

// The number of results depends on the kind found: 0 comes alone, 1 is followed by the owner's
// handle, and other kinds add a joint number as well. Scripts should look at the first result
// before using the rest.
int GetHavokBodyInfo(lua_State* L)
{
    Script s(L, 0);
    PhysicsEngine* e = Engine();
    // The engine's queries take the body itself, so the handle is resolved here, whereas the level
    // physics calls take the handle as it is.
    kit::Body* b = ResolveBodyHandle(BodyArg(s, 1));
    void* owner = nullptr;
    int joint = -1;
    const int kind = e && b ? e->RigidBodyInfo(b, &owner, joint) : 0;
    s.PushInt(kind);
    if (kind == 0)
        return 1;
    // The owner comes back as an untyped pointer and is treated as an Entity for every kind other
    // than 0, so RigidBodyInfo has to keep to that.
    s.PushInt(ScriptEntityHandle(static_cast<Entity*>(owner)));
    if (kind == 1)
        return 2;
    s.PushInt(joint);
    return 3;
}

// Answers 0 when the engine is missing or the handle names no body.
int GetHavokBodyBarrierInfo(lua_State* L)
{
    Script s(L, 0);
    PhysicsEngine* e = Engine();
    kit::Body* b = ResolveBodyHandle(BodyArg(s, 1));
    s.PushInt(e && b ? e->BarrierInfo(b) : 0);
    return 1;
}

// Pins by default; a script passes false to release the body.
int PinHavokBody(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* b = BodyArg(s, 1);
    const bool on = s.GetBool(2, true);
    if (w && b)
        w->PinHavokBody(b, on);
    return 0;
}

int IsHavokBodyPinned(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* b = BodyArg(s, 1);
    // With no body or no level physics the answer is true, the opposite of the in-world query
    // below, which answers false.
    s.PushBool(w && b ? w->IsHavokBodyPinned(b) : true);
    return 1;
}

int IsHavokBodyInWorld(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* b = BodyArg(s, 1);
    s.PushBool(w && b && w->IsHavokBodyInWorld(b));
    return 1;
}

int RemoveHavokBodyFromIS(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* b = BodyArg(s, 1);
    // Left out, the flag counts as true, so the plain call removes and an explicit false asks for
    // the reverse.
    const bool on = s.GetBool(2, true);
    if (w && b)
        w->RemoveHavokBodyFromIS(b, on);
    return 0;
}

int GetHavokBodyActiveGroup(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* b = BodyArg(s, 1);
    s.PushInt(w && b ? w->GetHavokBodyActiveGroup(b) : 0);
    return 1;
}

// Writes straight into the engine's global data, so the value is not tied to one level's physics
// world. An infinite or NaN number is ignored, but a missing argument counts as 0 and switches
// gravity off.
int SetGravity(lua_State* L)
{
    Script s(L, 0);
    const float g = s.GetFloat(1, 0.0f);
    if (PhysicsEngine* e = Engine(); e && std::isfinite(g))
        e->GlobalData.Gravity = g;
    return 0;
}

// Follows the same rules as the gravity setting: 0 when the argument is left out, and no change
// for a number that is not finite.
int SetBunnyHopAcceleration(lua_State* L)
{
    Script s(L, 0);
    const float a = s.GetFloat(1, 0.0f);
    if (PhysicsEngine* e = Engine(); e && std::isfinite(a))
        e->PlayerMove.BunnyHopAcceleration = a;
    return 0;
}

int SetRealisticGamePlayMode(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(1, false);
    if (PhysicsEngine* e = Engine())
        e->realisticGamePlayMode = on;
    return 0;
}

int GetRealisticGamePlayMode(lua_State* L)
{
    Script s(L, 0);
    PhysicsEngine* e = Engine();
    // Without a physics engine the mode reads as off.
    s.PushBool(e && e->realisticGamePlayMode);
    return 1;
}

int WarmUp(lua_State* L)
{
    Script s(L, 0);
    const float t = s.GetFloat(1, 2.0f);
    // Ten minutes of warming is more than any level asks for.
    if (PhysicsWorld* w = LevelPhysics(); w && std::isfinite(t))
        w->WarmUp(std::fmin(t, 600.0f));
    return 0;
}

int StaticMeshEnable(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    // The mesh is named by its entity, unlike the group functions below, which take a group
    // number.
    Entity* e = EntityOf(s, 1);
    const bool on = s.GetBool(2, true);
    if (w && e)
        w->StaticMeshEnable(e, on);
    return 0;
}

// The group functions act on the low byte of the group number and do
// nothing without a level physics world.
uint8_t GroupArg(Script& s) { return uint8_t(s.GetInt(1, 0) & 0xFF); }

int ActiveMeshGroupEnable(lua_State* L)
{
    Script s(L, 0);
    // A group number beyond a byte wraps round: 256 addresses group 0 and -1 addresses group 255.
    if (PhysicsWorld* w = LevelPhysics())
        w->ActiveMeshGroupEnable(GroupArg(s), s.GetBool(2, false));
    return 0;
}

int StaticMeshGroupEnable(lua_State* L)
{
    Script s(L, 0);
    // The flag defaults to true here, but to false in the other group switches, so a call with the
    // group alone enables static meshes.
    if (PhysicsWorld* w = LevelPhysics())
        w->StaticMeshesEnableByGroup(GroupArg(s), s.GetBool(2, true));
    return 0;
}

int ActiveMeshGroupStaticMeshEnable(lua_State* L)
{
    Script s(L, 0);
    if (PhysicsWorld* w = LevelPhysics())
        w->ActiveMeshGroupStaticMeshEnable(GroupArg(s), s.GetBool(2, false));
    return 0;
}

int ActiveMeshGroupRecurrentActivationEnable(lua_State* L)
{
    Script s(L, 0);
    if (PhysicsWorld* w = LevelPhysics())
        w->ActiveMeshGroupRecurrentActivationEnable(GroupArg(s), s.GetBool(2, false));
    return 0;
}

int ActiveMeshGroupActivate(lua_State* L)
{
    Script s(L, 0);
    if (PhysicsWorld* w = LevelPhysics())
        w->ActiveMeshGroupActivate(GroupArg(s));
    return 0;
}

// Arguments are the group, a flag, then seven numbers, each with its own default when left out.
// All seven are checked before anything is passed on, so one that is not finite drops the whole
// call and the group keeps its earlier settings.
int ActiveMeshGroupSetActivationParams(lua_State* L)
{
    Script s(L, 0);
    const float v[7] = {s.GetFloat(3, 0.6f), s.GetFloat(4, 8.0f),   s.GetFloat(5, 150.0f), s.GetFloat(6, 5000.0f),
                        s.GetFloat(7, 10.0f), s.GetFloat(8, 10.0f), s.GetFloat(9, 10.0f)};
    for (float f : v)
        if (!std::isfinite(f))
            return 0;
    if (PhysicsWorld* w = LevelPhysics())
        w->ActiveMeshGroupSetActivationSettings(GroupArg(s), s.GetBool(2, false), v[0], v[1], v[2], v[3], v[4], v[5],
                                                v[6]);
    return 0;
}

int SetMaxRecursiveActivationDistance(lua_State* L)
{
    Script s(L, 0);
    const float d = s.GetFloat(1, 1000000.0f);
    // Only NaN is refused. Infinity passes, unlike in the other number settings here, and reaches
    // the physics world as a distance.
    if (PhysicsWorld* w = LevelPhysics(); w && !std::isnan(d))
        w->SetActiveMeshMaxRecursiveActivationDistance(d);
    return 0;
}

// Scripts find the functions under these strings, so renaming one breaks the scripts that call it.
// The null pair has to stay last, as it ends the list.
luaL_Reg const kPHYSICS[] = {
    {"GetHavokBodyPosition", GetHavokBodyPosition},
    {"SetHavokBodyPosition", SetHavokBodyPosition},
    {"GetHavokBodyRotation", GetHavokBodyRotation},
    {"SetHavokBodyRotation", SetHavokBodyRotation},
    {"GetHavokBodyVelocity", GetHavokBodyVelocity},
    {"SetHavokBodyVelocity", SetHavokBodyVelocity},
    {"GetHavokBodyInfo", GetHavokBodyInfo},
    {"GetHavokBodyBarrierInfo", GetHavokBodyBarrierInfo},
    {"PinHavokBody", PinHavokBody},
    {"IsHavokBodyPinned", IsHavokBodyPinned},
    {"IsHavokBodyInWorld", IsHavokBodyInWorld},
    {"RemoveHavokBodyFromIS", RemoveHavokBodyFromIS},
    {"GetHavokBodyActiveGroup", GetHavokBodyActiveGroup},
    {"SetGravity", SetGravity},
    {"SetBunnyHopAcceleration", SetBunnyHopAcceleration},
    {"SetRealisticGamePlayMode", SetRealisticGamePlayMode},
    {"GetRealisticGamePlayMode", GetRealisticGamePlayMode},
    {"WarmUp", WarmUp},
    {"StaticMeshEnable", StaticMeshEnable},
    {"ActiveMeshGroupEnable", ActiveMeshGroupEnable},
    {"StaticMeshGroupEnable", StaticMeshGroupEnable},
    {"ActiveMeshGroupStaticMeshEnable", ActiveMeshGroupStaticMeshEnable},
    {"ActiveMeshGroupRecurrentActivationEnable", ActiveMeshGroupRecurrentActivationEnable},
    {"ActiveMeshGroupActivate", ActiveMeshGroupActivate},
    {"ActiveMeshGroupSetActivationParams", ActiveMeshGroupSetActivationParams},
    {"SetMaxRecursiveActivationDistance", SetMaxRecursiveActivationDistance},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetPHYSICSLibrary() { return kPHYSICS; }
