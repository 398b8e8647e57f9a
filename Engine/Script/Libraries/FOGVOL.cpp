// FOGVOL: the colour and depth of a fog or light volume (kind 7). A handle
// that names no entity or an entity of another kind does nothing.

#include "Script/Libraries/Libraries.h"
#include "Script/Script.h"

#include "Entities/Volume.h"
#include "System/VyxSystem.h"
#include "World/World.h"

#include <cmath>

namespace
{
Volume* VolumeArg(Script& s)
{
    World* world = GEngine ? GEngine->world : nullptr;
    if (!world || lua_type(s.GetState(), 1) != LUA_TNUMBER)
        return nullptr;
    return Volume::Of(world->GetEntityByIndex(s.GetInt(1, 0)));
}

// A packed colour 0xAARRGGBB: a number up to 0xFFFFFFFF (or a negative
// 32-bit value); anything else is 0.
uint32_t PackedColour(lua_State* L, int position)
{
    if (lua_type(L, position) != LUA_TNUMBER)
        return 0;
    const double v = lua_tonumber(L, position);
    if (!(v >= -2147483648.0 && v <= 4294967295.0))
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}

// Setup(volume, colour, distance): a distance that is not a finite number
// keeps the volume's.
int Setup(lua_State* L)
{
    Script s(L, 0);
    Volume* v = VolumeArg(s);
    if (!v)
        return 0;
    v->color = Color(PackedColour(L, 2));
    const float d = s.GetFloat(3, v->fogDistance);
    if (std::isfinite(d))
        v->fogDistance = d;
    return 0;
}

// GetProperties(volume): red, green, blue (0 to 255), distance; nothing for
// a bad handle.
int GetProperties(lua_State* L)
{
    Script s(L, 0);
    Volume* v = VolumeArg(s);
    if (!v)
        return 0;
    s.PushInt(v->color.R());
    s.PushInt(v->color.G());
    s.PushInt(v->color.B());
    s.PushFloat(v->fogDistance);
    return 4;
}

luaL_Reg const kFOGVOL[] = {
    {"GetProperties", GetProperties},
    {"Setup", Setup},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetFOGVOLLibrary() { return kFOGVOL; }
