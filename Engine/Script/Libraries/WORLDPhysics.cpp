// WORLD, physics part: line traces against the level's physics world, the
// fixed step rate and the movement tweaks.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PhysicsGlue.h"
#include "Script/Script.h"

#include "Physics/HitData.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"

#include <cmath>

using namespace PhysicsGlue;

namespace
{
// Gives Lua scripts access to the physics: traces, impulses, explosions and the underwater switch
// go to the level's physics world, the step rate and tweaks to the engine-wide physics engine.
// Either can be missing, in which case queries return an empty or false answer and commands do
// nothing. The explosion functions read their arguments through NumberArg, IntArg and VectorArg,
// which share one ok flag, and call the physics world just when that flag is still true after the
// last argument.
PhysicsEngine* Engine() { return GEngine ? GEngine->physics : nullptr; }

template <int (PhysicsWorld::*Trace)(const Vector&, const Vector&, HitData&)>
int LineTraceOf(lua_State* L)
{
    Script s(L, 0);
    float a[3], b[3];
    PhysicsWorld* w = LevelPhysics();
    // The two points are arguments 1 to 3 and 4 to 6. A missing world or an unreadable point goes
    // through PushTrace with result 0 and an empty hit, so a script gets its answer by the same
    // route as after a real trace.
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
    // a and b are left uninitialised until ReadVector fills them, so the test of ok has to stay to
    // the left of the trace: && then skips the call that would read them.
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
    // The point is arguments 2 to 4, and the 0.5 and the zero vector are fixed here. The order of
    // the tests matters, as p holds nothing until ReadVector succeeds.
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

// A number argument: the default when absent or nil; ok turns false for
// anything else that is no finite number.
float NumberArg(lua_State* L, int position, float def, bool& ok)
{
    if (lua_isnoneornil(L, position))
        return def;
    if (!lua_isnumber(L, position))
    {
        ok = false;
        return def;
    }
    const double v = lua_tonumber(L, position);
    // The bound lies a little below the largest float, about 3.4e38, so an accepted double still
    // fits when narrowed: 1e39 is finite as a double but is refused. ok is cleared and not set to
    // true here, so one flag can run through a whole list of arguments.
    if (!std::isfinite(v) || std::fabs(v) > 3.0e38)
        ok = false;
    return float(v);
}

// An integer argument, truncated; refused outside the 32-bit range.
int IntArg(lua_State* L, int position, int def, bool& ok)
{
    if (lua_isnoneornil(L, position))
        return def;
    const double v = lua_isnumber(L, position) ? lua_tonumber(L, position) : NAN;
    // NAN stands in for a value that is not a number, so one test refuses both cases. The bounds
    // allow for truncation toward zero: -2147483648.5 is accepted and becomes -2147483648, and
    // 2147483647.9 becomes 2147483647.
    if (!std::isfinite(v) || v <= -2147483649.0 || v >= 2147483648.0)
    {
        ok = false;
        return def;
    }
    return int(v);
}

Vector VectorArg(lua_State* L, int position, bool& ok)
{
    const float x = NumberArg(L, position, 0.0f, ok), y = NumberArg(L, position + 1, 0.0f, ok),
                z = NumberArg(L, position + 2, 0.0f, ok);
    return Vector(x, y, z);
}

// Explosions: a missing or non-finite value does nothing.
int Explosion2(lua_State* L)
{
    // Absent arguments take their defaults and leave ok true; one value of the wrong kind or out
    // of range clears it and cancels the whole explosion. The arguments are read in full before
    // the world is looked up.
    bool ok = true;
    const Vector c = VectorArg(L, 1, ok);
    const float strength = NumberArg(L, 4, 0.0f, ok), radius = NumberArg(L, 5, 0.0f, ok);
    const int a = IntArg(L, 6, -1, ok), b = IntArg(L, 7, 0, ok);
    const float damage = NumberArg(L, 8, 0.0f, ok);
    if (PhysicsWorld* w = LevelPhysics(); w && ok)
        w->Explosion(c, strength, radius, a, b, damage);
    return 0;
}

int MultiplayerExplosion(lua_State* L)
{
    bool ok = true;
    const Vector c = VectorArg(L, 1, ok);
    const float strength = NumberArg(L, 4, 0.0f, ok), radius = NumberArg(L, 5, 0.0f, ok);
    const int a = IntArg(L, 6, -1, ok), b = IntArg(L, 7, 0, ok);
    const float damage = NumberArg(L, 8, 0.0f, ok), up = NumberArg(L, 9, 1.0f, ok);
    if (PhysicsWorld* w = LevelPhysics(); w && ok)
        w->MultiplayerExplosion(c, strength, radius, a, b, damage, up);
    return 0;
}

int ExplosionUp(lua_State* L)
{
    bool ok = true;
    const Vector c = VectorArg(L, 1, ok);
    const float speed = NumberArg(L, 4, 0.0f, ok), radius = NumberArg(L, 5, 0.0f, ok),
                maxSpeed = NumberArg(L, 6, 0.0f, ok), spread = NumberArg(L, 7, 0.0f, ok);
    if (PhysicsWorld* w = LevelPhysics(); w && ok)
        w->ExplosionUp(c, speed, radius, maxSpeed, spread);
    return 0;
}

int ExplosionParabolic(lua_State* L)
{
    bool ok = true;
    const Vector c = VectorArg(L, 1, ok);
    const float time = NumberArg(L, 4, 0.0f, ok), radius = NumberArg(L, 5, 0.0f, ok);
    // The target point takes arguments 6 to 8, right after time and radius, and shares the ok flag
    // with the centre.
    const Vector target = VectorArg(L, 6, ok);
    if (PhysicsWorld* w = LevelPhysics(); w && ok)
        w->ExplosionParabolic(c, time, radius, target);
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
    {"Explosion2", Explosion2},
    {"MultiplayerExplosion", MultiplayerExplosion},
    {"ExplosionUp", ExplosionUp},
    {"ExplosionParabolic", ExplosionParabolic},
    {"IsUnderwater", IsUnderwater},
    {"MakeUnderwater", MakeUnderwater},
    {"SetPhysicsFPS", SetPhysicsFPS},
    {"ApplyTweaks", ApplyTweaks},
    {"ChangeTweaks", ChangeTweaks},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetWORLDPhysicsLibrary() { return kWORLDPhysics; }
