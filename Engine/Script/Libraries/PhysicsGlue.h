#pragma once

#include <lua.hpp>

#include "Script/Libraries/ScriptArgs.h"

class Entity;
class PhysicsObject;
class PhysicsWorld;
class Script;
struct HitData;

// Helpers the physics script libraries share.
namespace PhysicsGlue
{
// The entity a script handle names, null for a bad handle.
Entity* EntityOf(Script& s, int position);
// The current physics object of that entity, or null.
PhysicsObject* ObjectOf(Script& s, int position);
// The level's physics world, or null.
PhysicsWorld* LevelPhysics();
// Three numbers from the position on; false when one is not finite.
bool ReadVector(Script& s, int position, float out[3], float def = 0.0f);
// A body handle from the scripts: its handle (light user data), or null
// for nil and for a body that is gone.
void* BodyArg(Script& s, int position);
// Pushes a body as its handle (nil for none).
void PushBody(lua_State* L, void* body);
// The results of a line trace: true, distance, point, normal, body,
// entity id or nil; or the single false.
int PushTrace(lua_State* L, int result, const HitData& hit);

// A glue function answering one value of the named entity's current body:
// (body->*Get)(), or the default without a body (an integer or bool even
// for a float result: not every compiler the engine is built with takes a
// float as a template argument).
template <auto Get, auto Def>
int BodyValue(lua_State* L)
{
    auto [po] = ReadArgs<Arg::Body>(L);
    using Result = decltype((po->*Get)());
    return PushArgs(L, po ? (po->*Get)() : Result(Def));
}
} // namespace PhysicsGlue
