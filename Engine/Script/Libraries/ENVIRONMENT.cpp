// ENVIRONMENT: the settings of environments. The first argument is the
// environment's handle: a handle that names nothing does nothing; a handle
// of another kind, or a light argument that names no light, is a script
// error, never a cast.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PackedColour.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include <cstdint>

#include "Entities/Environment.h"
#include "Script/Libraries/WaterArguments.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{

// Null while there is no engine or no world, so a caller tests the result unless an earlier lookup
// has proved it.
World* TheWorld() { return GEngine ? GEngine->world : nullptr; }

Entity* Lookup(lua_State* L, int position)
{
    World* world = TheWorld();
    // The strict type test refuses numeric strings, which lua_tonumber would convert, and keeps a
    // missing argument from being read as handle 0.
    if (!world || lua_type(L, position) != LUA_TNUMBER)
        return nullptr;
    return world->GetEntityByIndex(static_cast<int>(lua_tonumber(L, position)));
}

// Null means the handle named nothing. For a wrong kind luaL_error jumps out and does not return,
// so the cast is reached only by a real environment.
Environment* Env(lua_State* L)
{
    Entity* e = Lookup(L, 1);
    if (!e)
        return nullptr;
    if (e->Kind != EntityKindEnvironment)
        luaL_error(L, "ENVIRONMENT: entity %d is no environment (kind %d)", e->Id, e->Kind);
    return static_cast<Environment*>(e);
}

// Null passes through the cast unchanged, so callers must still test for it.
Light* LightArg(lua_State* L, int position)
{
    Entity* e = Lookup(L, position);
    if (e && e->Kind != EntityKindLight)
        luaL_error(L, "ENVIRONMENT: entity %d is no light (kind %d)", e->Id, e->Kind);
    return static_cast<Light*>(e);
}

void SetFlag(Environment* env, uint32_t flag, bool on)
{
    if (on)
        env->envFlags |= flag;
    else
        env->envFlags &= ~flag;
}

int SetAmbient(lua_State* L)
{
    Script s(L, 0);
    if (Environment* env = Env(L))
    {
        // Flag and colour are written independently: a call with false still stores the colour.
        SetFlag(env, Environment::FlagOwnAmbient, s.GetBool(2, false));
        env->ambient = Color(PackedColour(L, 3));
    }
    return 0;
}

int SetDirLight(lua_State* L)
{
    Script s(L, 0);
    Environment* env = Env(L);
    const int index = s.GetInt(2, 0);
    // Env has already run, so a handle of the wrong kind raises its error even when the index is
    // out of range. Only 0 and 1 are accepted, and a missing index means 0.
    if (!env || index < 0 || index > 1)
        return 0;
    // One flag serves both lights, so the latest call decides for the pair.
    SetFlag(env, Environment::FlagOwnLights, s.GetBool(3, false));
    Light& light = env->dirLights[index];
    light.SetDirection(Vector(s.GetFloat(4, 0), s.GetFloat(5, 0), s.GetFloat(6, 0)));
    light.color = Color(PackedColour(L, 7));
    light.intensity = s.GetFloat(8, 0.0f);
    // This value belongs to the environment, not to the light: giving 2 with light 0 and then 5
    // with light 1 leaves 5.
    env->sharedLightValue = s.GetFloat(9, 0.0f);
    light.SetWeights(s.GetFloat(10, 1.0f), s.GetFloat(11, 1.0f));
    return 0;
}

int SetFog(lua_State* L)
{
    Script s(L, 0);
    Environment* env = Env(L);
    if (!env)
        return 0;
    SetFlag(env, Environment::FlagOwnFog, s.GetBool(2, false));
    FogParams& fog = env->fog;
    fog.Start = s.GetFloat(3, 0.0f);
    fog.End = s.GetFloat(4, 0.0f);
    fog.Density = s.GetFloat(5, 0.0f);
    fog.Color = PackedColour(L, 6);
    // Only the low byte is kept: 256 becomes 0 and -1 becomes 255.
    fog.Mode = static_cast<uint8_t>(s.GetInt(7, 0) & 0xFF);
    // Arguments 8 and 9 go to slots 1 and 0, in that crossed order; 10 and 11 go straight to 2 and
    // 3.
    fog.Further[1] = s.GetFloat(8, 0.0f);
    fog.Further[0] = s.GetFloat(9, 0.0f);
    fog.Further[2] = s.GetFloat(10, 0.0f);
    fog.Further[3] = s.GetFloat(11, 0.0f);
    // The world needs no test here, because Env found the environment through it. The switch is
    // world-wide and follows the stored mode, not the flag from argument 2, so the latest call on
    // any environment decides: mode 256 was cut to 0 above and turns fog off.
    TheWorld()->fogEnabled = fog.Mode != 0;
    return 0;
}

int SetShadows(lua_State* L)
{
    Script s(L, 0);
    Environment* env = Env(L);
    const int set = s.GetInt(2, -1);
    // A missing set reads as -1 and is ignored quietly like any negative one; the error below is
    // for sets that SetShadows itself refuses.
    if (!env || set < 0)
        return 0;
    // The script's order differs from the method's: the colour in argument 8 is passed last, after
    // the grid sizes in 9 and 10.
    const bool ok = env->SetShadows(set, s.GetBool(3, false), s.GetFloat(4, 100.0f), s.GetFloat(5, 1.0f),
                                    s.GetInt(6, 1), PackedColour(L, 7), s.GetInt(9, 1),
                                    s.GetInt(10, 1), PackedColour(L, 8));
    // The sizes are read again with the same defaults, so the message shows the values that were
    // refused.
    if (!ok)
        return luaL_error(L, "ENVIRONMENT.SetShadows: set %d with a grid of %d x %d cells is refused", set,
                          s.GetInt(9, 1), s.GetInt(10, 1));
    return 0;
}

int RenderShadows(lua_State* L)
{
    if (Environment* env = Env(L))
        env->RenderShadows();
    return 0;
}

// Reads no arguments, so no handle can raise an error here.
int RenderAllShadows(lua_State*)
{
    World* world = TheWorld();
    // Only environments the world still holds: empty slots are skipped.
    for (int i = 0; world && i < world->environments.count; ++i)
        if (Environment* env = world->environments.data[i])
            env->RenderShadows();
    return 0;
}

int AddLight(lua_State* L)
{
    Environment* env = Env(L);
    // Checked even when the environment is null, so a handle of the wrong kind in argument 2 is
    // still an error.
    Light* light = LightArg(L, 2);
    if (env && light)
        env->AddLight(light);
    return 0;
}

int RemoveLight(lua_State* L)
{
    Environment* env = Env(L);
    Light* light = LightArg(L, 2);
    if (env && light)
        env->RemoveLight(light);
    return 0;
}

int RemoveLights(lua_State* L)
{
    if (Environment* env = Env(L))
        env->RemoveLights();
    return 0;
}

// Fills the environment's water in place.
int SetWater(lua_State* L)
{
    Script s(L, 0);
    if (Environment* env = Env(L))
        ReadSurfaceWater(s, env->water, true);
    return 0;
}

int ResetReflectList(lua_State* L)
{
    // Empties the list only; what SetWater stored elsewhere in the water stays.
    if (Environment* env = Env(L))
        env->water.reflectList.Clear();
    return 0;
}

int AddReflectMesh(lua_State* L)
{
    // The mesh argument is looked at only once the environment is known, and a null mesh is not
    // added.
    if (Environment* env = Env(L))
        if (WorldMesh* m = ReflectedMesh(L, 2))
            env->water.reflectList.Add(m);
    return 0;
}

luaL_Reg const kENVIRONMENT[] = {
    {"SetAmbient", SetAmbient},
    {"SetDirLight", SetDirLight},
    {"SetFog", SetFog},
    {"SetShadows", SetShadows},
    {"RenderShadows", RenderShadows},
    {"RenderAllShadows", RenderAllShadows},
    {"AddLight", AddLight},
    {"RemoveLight", RemoveLight},
    {"RemoveLights", RemoveLights},
    {"SetWater", SetWater},
    {"ResetReflectList", ResetReflectList},
    {"AddReflectMesh", AddReflectMesh},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetENVIRONMENTLibrary() { return kENVIRONMENT; }
