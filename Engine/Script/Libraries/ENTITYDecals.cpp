// ENTITY, decal part: spawning decals onto world meshes, moving them, and
// reloading the decal definitions.

#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"


#include "Entities/Decal.h"
#include "Entities/Trail.h"
#include "Render/Particles/TrailSystem.h"
#include "Render/Decals/DecalLibrary.h"
#include "Render/Device/GraphicsDevice.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

#include <cmath>
#include <cstring>

namespace
{
// Null without an engine or a world. The spawn functions hand the result to MakeDecal unchecked,
// which holds because Arg has by then given them an entity, and it can do that only with a world.
World* TheWorld() { return GEngine ? GEngine->world : nullptr; }
bool HaveGraphics() { return GEngine && GEngine->graphics; }

// The type test is strict: a numeric string such as "12" gives null here, although lua_isnumber
// would accept it.
Entity* Arg(Script& s, int position)
{
    World* world = TheWorld();
    if (!world || lua_type(s.GetState(), position) != LUA_TNUMBER)
        return nullptr;
    return world->GetEntityByIndex(s.GetInt(position, 0));
}

// Takes three arguments in a row, so first = 6 reads 6, 7 and 8. A caller that adds a vector has
// to move its later arguments by three.
Vector VectorArg(Script& s, int first)
{
    return Vector(s.GetFloat(first, 0.0f), s.GetFloat(first + 1, 0.0f), s.GetFloat(first + 2, 0.0f));
}

// A hidden target or one in the translucent group takes no decal.
bool TakesNoDecal(Entity const* target) { return (target->Flags & 0x40) || target->RenderGroup == 4; }

// Made, projected and linked into the world: its handle; -1 when the world
// makes none.
int MakeDecal(World* world, char const* name, float scale, auto&& spawn)
{
    Entity* e = world->CreateEntity(EntityKindDecal, name, "", scale, false, -1);
    if (!e)
        return -1;
    // The cast rests on EntityKindDecal having been asked for above. The callback runs before this
    // function returns, so callers may capture their locals by reference, and before AddEntity, so
    // the world receives a decal that is already placed.
    spawn(static_cast<Decal*>(e));
    world->AddEntity(e);
    return e->Id;
}

// Scripts can tell three outcomes apart: nil without graphics, 0 when the target is missing or
// takes no decal, and otherwise MakeDecal's handle or -1.
int SpawnDecal(lua_State* L)
{
    Script s(L, 0);
    if (!HaveGraphics())
    {
        s.PushNil();
        return 1;
    }
    Entity* target = Arg(s, 1);
    if (!target || TakesNoDecal(target))
    {
        // A water mesh takes a "WaterImpulse" as a drop on its surface.
        char const* name = target ? s.GetString(2, "") : nullptr;
        // Reached only for a target that takes no decal. A water mesh that does take decals goes
        // on to the ordinary spawn, even under this name.
        if (target && target->Kind == EntityKindWorldMesh && name && std::strcmp(name, "WaterImpulse") == 0 &&
            (target->Flags & (WorldMesh::FlagWater | WorldMesh::FlagVtfWater)))
        {
            const Vector p = VectorArg(s, 3);
            if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))
                static_cast<WorldMesh*>(target)->AddWaterDrop(p.x, p.y, p.z);
        }
        // The answer is 0 whether or not a drop was added, since no entity was made.
        s.PushInt(0);
        return 1;
    }
    char const* name = s.GetString(2, "");
    const Vector p = VectorArg(s, 3), n = VectorArg(s, 6);
    const float scale = s.GetFloat(9, 1.0f);
    s.PushInt(MakeDecal(TheWorld(), name ? name : "", scale,
                        [&](Decal* d) { d->Spawn(target, p, n); }));
    return 1;
}

// Works as SpawnDecal does, without the water case. The extra up vector in arguments 9 to 11 moves
// the scale from 9 to 12.
int SpawnOrientedDecal(lua_State* L)
{
    Script s(L, 0);
    if (!HaveGraphics())
    {
        s.PushNil();
        return 1;
    }
    Entity* target = Arg(s, 1);
    if (!target || TakesNoDecal(target))
    {
        s.PushInt(0);
        return 1;
    }
    char const* name = s.GetString(2, "");
    const Vector p = VectorArg(s, 3), n = VectorArg(s, 6), up = VectorArg(s, 9);
    const float scale = s.GetFloat(12, 1.0f);
    Vector right = Cross(n, up);
    // When n and up are parallel or one of them is zero, the cross product has no length to divide
    // by, so right is passed on as the zero vector.
    if (right.Length() > 0.0f)
        right.Normalize();
    s.PushInt(MakeDecal(TheWorld(), name ? name : "", scale,
                        [&](Decal* d) { d->Spawn(target, p, n, up, right); }));
    return 1;
}

// Takes four points instead of a point and a normal. Neither the graphics test nor TakesNoDecal
// applies here, so a hidden target is accepted and nil is not among the results.
int SpawnStaticDecal(lua_State* L)
{
    Script s(L, 0);
    Entity* target = Arg(s, 1);
    if (!target)
    {
        s.PushInt(0);
        return 1;
    }
    char const* texture = s.GetString(2, "");
    const Vector a = VectorArg(s, 3), b = VectorArg(s, 6), c = VectorArg(s, 9), d4 = VectorArg(s, 12);
    // The entity name and the scale are fixed; the script's string becomes the texture, set after
    // Spawn but still before the decal enters the world.
    s.PushInt(MakeDecal(TheWorld(), "static", 1.0f, [&](Decal* d) {
        d->Spawn(target, a, b, c, d4);
        d->SetTexture(String(texture ? texture : ""));
    }));
    return 1;
}

// Moves an existing decal by running the same Spawn as SpawnDecal on it, so the handle stays
// valid. The kind test guards the cast, as the script may pass the handle of some other entity.
int UpdateDecal(lua_State* L)
{
    Script s(L, 0);
    Entity* target = Arg(s, 1);
    Entity* decal = Arg(s, 2);
    if (target && decal && decal->Kind == EntityKindDecal)
        static_cast<Decal*>(decal)->Spawn(target, VectorArg(s, 3), VectorArg(s, 6));
    return 0;
}

int ReloadDecalSystem(lua_State*)
{
    // The decals and the trails are tested separately, so that a missing one does not keep the
    // other from reloading.
    if (HaveGraphics() && GEngine->graphics->decals)
        GEngine->graphics->decals->Reload();
    if (HaveGraphics() && GEngine->graphics->trails)
        GEngine->graphics->trails->Reload();
    return 0;
}

// AttachTrailToBones(entity, trail, joint names...): the names run from
// argument 3 to the first nil; the trail is not killed with the entity's
// children.
int AttachTrailToBones(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Arg(s, 1);
    Entity* t = Arg(s, 2);
    Trail* trail = t ? t->AsTrail() : nullptr;
    if (!e || !trail)
        return 0;
    DynamicArray<String> names;
    // An argument that has no string form, such as a table, is added as an empty name rather than
    // skipped, so the later names keep their places in the list.
    for (int i = 3; lua_type(L, i) != LUA_TNONE && lua_type(L, i) != LUA_TNIL; ++i)
        names.Add(String(lua_tostring(L, i) ? lua_tostring(L, i) : ""));
    // The flag is cleared only after a successful attachment; a failed one leaves the trail's
    // lifetime as it was.
    if (trail->AttachToBones(e, names))
        trail->killByParent = false;
    return 0;
}

// The null pair ends the list for Lua's registration and has to stay last.
luaL_Reg const kENTITYDecals[] = {
    {"SpawnDecal", SpawnDecal},
    {"SpawnOrientedDecal", SpawnOrientedDecal},
    {"SpawnStaticDecal", SpawnStaticDecal},
    {"UpdateDecal", UpdateDecal},
    {"ReloadDecalSystem", ReloadDecalSystem},
    {"AttachTrailToBones", AttachTrailToBones},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetENTITYDecalsLibrary() { return kENTITYDecals; }
