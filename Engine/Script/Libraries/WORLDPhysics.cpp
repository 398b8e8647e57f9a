// WORLD, physics part: line traces against the level's physics world, the
// fixed step rate and the movement tweaks.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PhysicsGlue.h"
#include "Script/Script.h"

#include "Physics/HitData.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"

using namespace PhysicsGlue;

namespace
{
PhysicsEngine* Engine() { return GEngine ? GEngine->physics : nullptr; }

template <int (PhysicsWorld::*Trace)(const Vector&, const Vector&, HitData&)>
int LineTraceOf(lua_State* L)
{
    Script s(L, 0);
    float a[3], b[3];
    PhysicsWorld* w = LevelPhysics();
    if (!w || !ReadVector(s, 1, a) || !ReadVector(s, 4, b))
        return PushTrace(L, 0, HitData());
    HitData hit;
    const int r = (w->*Trace)(Vector(a[0], a[1], a[2]), Vector(b[0], b[1], b[2]), hit);
    return PushTrace(L, r, hit);
}

int LineTraceFirstHit(lua_State* L)
{
    Script s(L, 0);
    float a[3], b[3];
    PhysicsWorld* w = LevelPhysics();
    const bool ok = w && ReadVector(s, 1, a) && ReadVector(s, 4, b);
    s.PushBool(ok && w->LineTraceFirstHit(Vector(a[0], a[1], a[2]), Vector(b[0], b[1], b[2])) != 0);
    return 1;
}

// Arguments 5 to 8 have no effect on the pane.
int CheckStartGlass(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* body = BodyArg(s, 1);
    float p[3];
    const bool ok = w && body && ReadVector(s, 2, p) &&
                    w->CheckStartGlass(body, Vector(p[0], p[1], p[2]), 0.5f, Vector(0, 0, 0));
    s.PushBool(ok);
    return 1;
}

int HitPhysicObject(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    void* body = BodyArg(s, 1);
    float p[3], impulse[3];
    if (w && body && ReadVector(s, 2, p) && ReadVector(s, 5, impulse))
        w->HitEntity(body, Vector(p[0], p[1], p[2]), Vector(impulse[0], impulse[1], impulse[2]));
    return 0;
}

int IsUnderwater(lua_State* L)
{
    Script s(L, 0);
    PhysicsWorld* w = LevelPhysics();
    s.PushBool(w && w->IsUnderwaterWorld());
    return 1;
}

int MakeUnderwater(lua_State* L)
{
    Script s(L, 0);
    const bool on = s.GetBool(1, false);
    if (PhysicsWorld* w = LevelPhysics())
        w->EnableUnderwaterWorld(on);
    return 0;
}

int SetPhysicsFPS(lua_State* L)
{
    Script s(L, 0);
    const int rate = s.GetInt(1, 45);
    if (PhysicsEngine* e = Engine())
        e->SetPhysicsFPS(rate);
    return 0;
}

int ApplyTweaks(lua_State*)
{
    if (PhysicsEngine* e = Engine())
        e->GetTweaksFromScript();
    return 0;
}

int ChangeTweaks(lua_State* L)
{
    Script s(L, 0);
    const int set = s.GetInt(1, 0);
    if (PhysicsEngine* e = Engine())
        e->ChangePMTweaksFromScript(set);
    return 0;
}

luaL_Reg const kWORLDPhysics[] = {
    {"LineTrace", LineTraceOf<&PhysicsWorld::LineTrace>},
    {"LineTraceWithoutWater", LineTraceOf<&PhysicsWorld::LineTraceWithoutWater>},
    {"LineTraceHitPlayerBalls", LineTraceOf<&PhysicsWorld::LineTraceHitPlayer>},
    {"LineTraceFixedGeom", LineTraceOf<&PhysicsWorld::LineTraceFixedGeom>},
    {"LineTraceFirstHit", LineTraceFirstHit},
    {"CheckStartGlass", CheckStartGlass},
    {"HitPhysicObject", HitPhysicObject},
    {"IsUnderwater", IsUnderwater},
    {"MakeUnderwater", MakeUnderwater},
    {"SetPhysicsFPS", SetPhysicsFPS},
    {"ApplyTweaks", ApplyTweaks},
    {"ChangeTweaks", ChangeTweaks},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetWORLDPhysicsLibrary() { return kWORLDPhysics; }
