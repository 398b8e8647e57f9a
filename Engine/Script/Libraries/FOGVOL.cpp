// FOGVOL: the colour and depth of a fog or light volume (kind 7). A handle
// that names no entity or an entity of another kind does nothing.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PackedColour.h"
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

// Setup(volume, colour, distance): no distance writes 0; a distance that is
// not a finite number keeps the volume's.
int Setup(lua_State* L)
{
    Script s(L, 0);
    Volume* v = VolumeArg(s);
    if (!v)
        return 0;
    v->color = Color(PackedColour(L, 2));
    const float d = s.GetFloat(3, 0.0f);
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
