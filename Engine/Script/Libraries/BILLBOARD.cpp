// BILLBOARD: sets up a billboard (kind 8) as a corona or a plain sprite. A
// handle that names no entity or an entity of another kind does nothing.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PackedColour.h"
#include "Script/Script.h"

#include "Entities/Billboard.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// SetupCorona(h, max alpha, fade in, fade out, near size, near distance,
// far size, far distance, max distance, trace end offset, texture, colour,
// mode, plain, text, text colour, camera offset).
int SetupCorona(lua_State* L)
{
    Script s(L, 0);
    World* world = GEngine ? GEngine->world : nullptr;
    Entity* e = world && lua_type(L, 1) == LUA_TNUMBER ? world->GetEntityByIndex(s.GetInt(1, 0)) : nullptr;
    Billboard* b = e ? e->AsBillboard() : nullptr;
    if (!b)
        return 0;
    b->maxAlpha = s.GetFloat(2, 0.0f);
    b->fadeInTime = s.GetFloat(3, 0.0f);
    b->fadeOutTime = s.GetFloat(4, 0.0f);
    b->nearSize = s.GetFloat(5, 0.0f);
    b->nearDistance = s.GetFloat(6, 0.0f);
    b->farSize = s.GetFloat(7, 0.0f);
    b->farDistance = s.GetFloat(8, 0.0f);
    b->maxDistance = s.GetFloat(9, 0.0f);
    b->traceEndOffset = s.GetFloat(10, 0.0f);
    const int t15 = lua_type(L, 15);
    const bool given15 = t15 != LUA_TNONE && t15 != LUA_TNIL && !(t15 == LUA_TBOOLEAN && !lua_toboolean(L, 15));
    b->SetTexture(s.GetString(11, nullptr), given15 ? 8 : 0);
    b->color = uint32_t(PackedColour(L, 12));
    const int m = s.GetInt(13, 0);
    b->mode = m == 1 ? 1 : m == 2 ? 2 : m == 3 ? 4 : m == 4 ? 5 : 0;
    b->SetCorona(!s.GetBool(14, false));
    // A text is a string or a number; any other value sets none.
    if (t15 == LUA_TSTRING || t15 == LUA_TNUMBER)
        b->SetScreenText(String(lua_tostring(L, 15)), s.GetInt(16, 0));
    b->cameraOffset = s.GetFloat(17, 0.75f);
    b->size = b->farSize;
    b->UpdateBBox();
    return 0;
}

luaL_Reg const kBILLBOARD[] = {
    {"SetupCorona", SetupCorona},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetBILLBOARDLibrary() { return kBILLBOARD; }
