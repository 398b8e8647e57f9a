// REGION: a world region's shape from a table of points.
#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PhysicsGlue.h"
#include "Script/Script.h"

#include "Entities/WorldRegion.h"

namespace
{
// BuildFromPoint(region, {{X=, Y=, Z=}, ...}): a missing element or field
// counts as 0. Anything but a region, or anything but a table, does nothing.
int BuildFromPoint(lua_State* L)
{
    Script s(L, 0);
    Entity* e = PhysicsGlue::EntityOf(s, 1);
    WorldRegion* region = e && e->Kind == EntityKindRegion ? dynamic_cast<WorldRegion*>(e) : nullptr;
    if (!region || !lua_istable(L, 2))
        return 0;
    DynamicArray<Vector> points;
    const int n = int(lua_objlen(L, 2));
    for (int i = 1; i <= n; ++i)
    {
        lua_rawgeti(L, 2, i);
        float c[3] = {0, 0, 0};
        if (lua_istable(L, -1))
        {
            char const* keys[3] = {"X", "Y", "Z"};
            for (int k = 0; k < 3; ++k)
            {
                lua_getfield(L, -1, keys[k]);
                if (lua_isnumber(L, -1))
                    c[k] = float(lua_tonumber(L, -1));
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
        points.Add(Vector(c[0], c[1], c[2]));
    }
    region->CreateRegionFromPoints(points, 1.0f);
    return 0;
}

luaL_Reg const kREGION[] = {
    {"BuildFromPoint", BuildFromPoint},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetREGIONLibrary() { return kREGION; }
