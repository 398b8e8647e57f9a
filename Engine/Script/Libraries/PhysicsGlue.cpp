/*
 * Turns script arguments into engine objects and engine results back into Lua values. An entity
 * lookup runs from stack number to world index to physics object, and each step passes null on, so
 * callers need to test only the last pointer. Bodies cross in both directions as handles.
 */
#include "Script/Libraries/PhysicsGlue.h"

#include "Entities/Entity.h"
#include "Physics/HitData.h"
#include "Physics/Objects/BodyHandles.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/World.h"

#include <cmath>

namespace PhysicsGlue
{
Entity* EntityOf(Script& s, int position)
{
    World* w = GEngine ? GEngine->world : nullptr;
    if (!w || !lua_isnumber(s.GetState(), position))
        return nullptr;
    const double id = lua_tonumber(s.GetState(), position);
    // Written as a negated range so that NaN fails too; the bounds keep the cast to int defined,
    // and a fraction is cut, so 7.9 looks up index 7.
    if (!(id >= 1 && id < 2147483647.0))
        return nullptr;
    return w->GetEntityByIndex(int(id));
}

PhysicsObject* ObjectOf(Script& s, int position)
{
    Entity* e = EntityOf(s, position);
    return e ? e->GetPO() : nullptr;
}

PhysicsWorld* LevelPhysics()
{
    World* w = GEngine ? GEngine->world : nullptr;
    return w ? w->physicsWorld : nullptr;
}

bool ReadVector(Script& s, int position, float out[3], float def)
{
    for (int i = 0; i < 3; ++i)
    {
        out[i] = s.GetFloat(position + i, def);
        // Components read so far stay written in out, so it is complete only after true.
        if (!std::isfinite(out[i]))
            return false;
    }
    return true;
}

void* BodyArg(Script& s, int position)
{
    void* handle = s.GetLightUD(position, nullptr);
    // Resolving only tests the handle here; the caller gets the handle, not the body.
    return ResolveBodyHandle(handle) ? handle : nullptr;
}

void PushBody(lua_State* L, void* body)
{
    void* handle = BodyHandle(static_cast<kit::Body*>(body));
    if (handle)
        lua_pushlightuserdata(L, handle);
    else
        lua_pushnil(L);
}

int PushTrace(lua_State* L, int result, const HitData& hit)
{
    if (!result)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, 1);
    lua_pushnumber(L, hit.distance);
    lua_pushnumber(L, hit.point.x);
    lua_pushnumber(L, hit.point.y);
    lua_pushnumber(L, hit.point.z);
    lua_pushnumber(L, hit.normal.x);
    lua_pushnumber(L, hit.normal.y);
    lua_pushnumber(L, hit.normal.z);
    PushBody(L, hit.body);
    if (hit.entity)
        lua_pushnumber(L, ScriptEntityHandle(hit.entity));
    else
        lua_pushnil(L);
    // Flag and distance, two vectors of three, body and entity: 2 + 6 + 2, with nil holding an
    // empty place.
    return 10;
}
} // namespace PhysicsGlue
