// LIGHT: sets up a light entity (kind 2) made by ENTITY.Create. A handle
// that names no entity or an entity of another kind does nothing.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PackedColour.h"
#include "Script/Script.h"

#include "Entities/Light.h"
#include "System/VyxSystem.h"
#include "World/World.h"

#include <cmath>

namespace
{
// Lets scripts configure lights by handle: each function resolves its first argument to a light,
// then passes the remaining arguments on to it. LightArg is the gate, and when it gives null the
// setter returns without changing anything. Float arguments go through Number, which keeps NaN and
// infinity out of the light's values. No function returns a result to Lua, so a script cannot tell
// a refused handle from a successful call.
constexpr uint32_t kLitParentFlag = 0x00800000u;
// Pi divided by 180; 90 degrees become about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

Light* LightArg(Script& s)
{
    World* world = GEngine ? GEngine->world : nullptr;
    // The type itself must be number. The string "12", which lua_isnumber would accept, is refused
    // here.
    if (!world || lua_type(s.GetState(), 1) != LUA_TNUMBER)
        return nullptr;
    Entity* e = world->GetEntityByIndex(s.GetInt(1, 0));
    // The kind is compared before the cast, because static_cast does no check of its own.
    return e && e->Kind == EntityKindLight ? static_cast<Light*>(e) : nullptr;
}

// A number argument; a value that is not finite counts as the default.
float Number(Script& s, int position, float def)
{
    const float v = s.GetFloat(position, def);
    return std::isfinite(v) ? v : def;
}

int Setup(lua_State* L)
{
    Script s(L, 0);
    Light* light = LightArg(s);
    if (!light)
        return 0;
    light->SetType(s.GetInt(2, 0));
    light->color = Color(PackedColour(L, 3));
    Vector d(Number(s, 4, 0), Number(s, 5, 0), Number(s, 6, 0));
    // No axis may be 0 (so the direction never has length 0).
    if (d.x == 0.0f)
        d.x = 0.001f;
    if (d.y == 0.0f)
        d.y = 0.001f;
    if (d.z == 0.0f)
        d.z = 0.001f;
    // Normalizing divides by the length, which the steps above keep from being 0. An input of (0,
    // 0, 0) has become (0.001, 0.001, 0.001) and ends as about 0.577 on each axis; (0, -1, 0)
    // stays almost exactly straight down.
    d.Normalize();
    light->SetDirection(d);
    light->UpdateProj();
    // Same field as SetIntensity writes. A Setup call without argument 7 therefore sets the
    // intensity to 0, whatever was set before.
    light->intensity = Number(s, 7, 0);
    return 0;
}

int SetupBlinkParams(lua_State* L)
{
    Script s(L, 0);
    if (Light* light = LightArg(s))
        light->SetBlinkParams(Number(s, 2, 0), Number(s, 3, 1), Number(s, 4, 0), s.GetBool(5, false),
                              s.GetBool(6, false), Number(s, 7, 0), Number(s, 8, 0));
    return 0;
}

int SetWeights(lua_State* L)
{
    Script s(L, 0);
    if (Light* light = LightArg(s))
        light->SetWeights(Number(s, 2, 1), Number(s, 3, 1));
    return 0;
}

// The cone angles are given in degrees; the light keeps their cosines.
int SetFalloff(lua_State* L)
{
    Script s(L, 0);
    Light* light = LightArg(s);
    if (!light)
        return 0;
    light->SetFalloff(Number(s, 2, 0));
    light->SetRadius(Number(s, 3, 0));
    // 60 degrees are stored as 0.5, and a missing angle as cos 0, which is 1. Between 0 and 180
    // degrees a wider cone has a smaller cosine, so comparisons with the stored value run the
    // other way round from comparisons of angles.
    light->SetConeAngleCos(std::cos(Number(s, 4, 0) * kDegreesToRadians));
    light->SetInnerConeCos(std::cos(Number(s, 5, 0) * kDegreesToRadians));
    return 0;
}

int SetPriority(lua_State* L)
{
    Script s(L, 0);
    if (Light* light = LightArg(s))
        light->SetPriority(Number(s, 2, 0));
    return 0;
}

int SetIntensity(lua_State* L)
{
    Script s(L, 0);
    if (Light* light = LightArg(s))
        light->intensity = Number(s, 2, 0);
    return 0;
}

int SetDynamicFlag(lua_State* L)
{
    Script s(L, 0);
    // The switch defaults to true, here and in the other flag setters below, so a call with the
    // handle alone turns the feature on.
    if (Light* light = LightArg(s))
        light->EnableDynamic(s.GetBool(2, true));
    return 0;
}

int SetFakeSpecularFlag(lua_State* L)
{
    Script s(L, 0);
    if (Light* light = LightArg(s))
        light->EnableFakeSpecular(s.GetBool(2, true));
    return 0;
}

int SetLitParentFlag(lua_State* L)
{
    Script s(L, 0);
    if (Light* light = LightArg(s))
    {
        // Only this one bit of Flags changes: switching it off turns 0x00800001 into 0x00000001.
        if (s.GetBool(2, true))
            light->Flags |= kLitParentFlag;
        else
            light->Flags &= ~kLitParentFlag;
    }
    return 0;
}

int SetImportant(lua_State* L)
{
    Script s(L, 0);
    if (Light* light = LightArg(s))
        light->SetImportantDynamic(s.GetBool(2, true));
    return 0;
}

int SetCastShadow(lua_State* L)
{
    Script s(L, 0);
    if (Light* light = LightArg(s))
        light->SetCastShadow(s.GetBool(2, true));
    return 0;
}

int SetProjector(lua_State* L)
{
    Script s(L, 0);
    if (Light* light = LightArg(s))
    {
        // lua_isstring also accepts numbers, so 5 gives the name "5". Every other type, nil
        // included, gives an empty name, which is still passed on to the light.
        char const* name = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
        light->SetProjectorTexture(String(name ? name : ""));
    }
    return 0;
}

luaL_Reg const kLIGHT[] = {
    {"Setup", Setup},
    {"SetupBlinkParams", SetupBlinkParams},
    {"SetWeights", SetWeights},
    {"SetFalloff", SetFalloff},
    {"SetPriority", SetPriority},
    {"SetIntensity", SetIntensity},
    {"SetDynamicFlag", SetDynamicFlag},
    {"SetFakeSpecularFlag", SetFakeSpecularFlag},
    {"SetLitParentFlag", SetLitParentFlag},
    {"SetImportant", SetImportant},
    {"SetCastShadow", SetCastShadow},
    {"SetProjector", SetProjector},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetLIGHTLibrary() { return kLIGHT; }
