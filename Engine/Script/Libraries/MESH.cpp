// MESH: the settings of world meshes. The first argument is the mesh's
// handle: a handle that names nothing does nothing (queries answer their
// empty values); a handle that names an entity of another kind is a script
// error, never a cast.

#include "Script/Libraries/Libraries.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include <cstdint>

#include "Core/Math/Color.h"
#include "Entities/Light.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{

// A packed colour: a number up to 0xFFFFFFFF (or a negative 32-bit value).
uint32_t PackedColour(lua_State* L, int position)
{
    if (lua_type(L, position) != LUA_TNUMBER)
        return 0;
    const double v = lua_tonumber(L, position);
    if (!(v >= -2147483648.0 && v <= 4294967295.0))
        return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}
Entity* Lookup(lua_State* L, int position)
{
    World* world = GEngine ? GEngine->world : nullptr;
    if (!world || lua_type(L, position) != LUA_TNUMBER)
        return nullptr;
    return world->GetEntityByIndex(static_cast<int>(lua_tonumber(L, position)));
}

WorldMesh* Mesh(lua_State* L)
{
    Entity* e = Lookup(L, 1);
    if (!e)
        return nullptr;
    if (e->Kind != EntityKindWorldMesh)
        luaL_error(L, "MESH: entity %d is no world mesh (kind %d)", e->Id, e->Kind);
    return static_cast<WorldMesh*>(e);
}

int SetMeshGroup(lua_State* L)
{
    Script s(L, 0);
    if (WorldMesh* m = Mesh(L))
        m->activeGroup = static_cast<uint8_t>(s.GetInt(2, 0) & 0xFF);
    return 0;
}

int UseDirLight(lua_State* L)
{
    Script s(L, 0);
    if (WorldMesh* m = Mesh(L))
        m->SetupLightWeights(s.GetBool(2, false), s.GetFloat(3, 1.0f), s.GetFloat(4, 1.0f));
    return 0;
}

int SetLMapScale(lua_State* L)
{
    Script s(L, 0);
    if (WorldMesh* m = Mesh(L))
        m->lightMapScale = s.GetFloat(2, 1.0f);
    return 0;
}

int SetReflect(lua_State* L)
{
    Mesh(L);
    return 0;
}

int SetSubmeshSurface(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    const int surface = s.GetInt(2, -1);
    if (m && surface >= 1)
        m->SetSurface(surface, Color(PackedColour(L, 3)), s.GetFloat(4, 0.0f));
    return 0;
}

int SetFadeDistance(lua_State* L)
{
    Script s(L, 0);
    if (WorldMesh* m = Mesh(L))
    {
        m->SetFadeDist(s.GetFloat(2, 0.0f), s.GetFloat(3, 0.0f));
        m->fadeExponent = s.GetFloat(4, 0.0f);
        m->SetFarClipBlending(s.GetBool(5, false));
    }
    return 0;
}

int SetSpecular(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    if (!m)
        return 0;
    if (!lua_isnoneornil(L, 3))
        m->SetSpecular(s.GetInt(2, -1), s.GetFloat(3, 8.0f));
    else
        m->SetSpecular(-1, s.GetFloat(2, 8.0f));
    return 0;
}

int SetVisibility(lua_State* L)
{
    Script s(L, 0);
    if (WorldMesh* m = Mesh(L))
        m->SetVisible(s.GetInt(2, -1), s.GetBool(3, true));
    return 0;
}

int AddSpecularLight(lua_State* L)
{
    WorldMesh* m = Mesh(L);
    if (!m)
        return 0;
    Entity* e = Lookup(L, 2);
    if (e && e->Kind != EntityKindLight)
        return luaL_error(L, "MESH.AddSpecularLight: entity %d is no light (kind %d)", e->Id, e->Kind);
    m->AddSpecularLight(static_cast<Light*>(e));
    return 0;
}

int ResetSpecularLights(lua_State* L)
{
    if (WorldMesh* m = Mesh(L))
        m->specularLights[0] = m->specularLights[1] = nullptr;
    return 0;
}

int GetRandomPoint(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    const Vector p = m ? m->GetRandomPoint() : Vector(0, 0, 0);
    s.PushFloat(p.x);
    s.PushFloat(p.y);
    s.PushFloat(p.z);
    return 3;
}

BoundingBox WorldSpaceBox(const WorldMesh* m)
{
    BoundingBox box;
    box.Reset();
    const BoundingBox& b = m->LocalBox;
    for (int c = 0; c < 8; ++c)
        box += Vector((c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y, (c & 4) ? b.max.z : b.min.z) *
               m->WorldMatrix;
    return box;
}

int GetCenterAndSize(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    float v[6] = {0, 0, 0, 0, 0, 0};
    if (m)
    {
        const BoundingBox b = WorldSpaceBox(m);
        const Vector c = (b.min + b.max) * 0.5f, size = b.max - b.min;
        const float all[6] = {c.x, c.y, c.z, size.x, size.y, size.z};
        for (int i = 0; i < 6; ++i)
            v[i] = all[i];
    }
    for (float f : v)
        s.PushFloat(f);
    return 6;
}

int GetBox(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    float v[6] = {0, 0, 0, 0, 0, 0};
    if (m)
    {
        const BoundingBox b = WorldSpaceBox(m);
        const float all[6] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
        for (int i = 0; i < 6; ++i)
            v[i] = all[i];
    }
    for (float f : v)
        s.PushFloat(f);
    return 6;
}

int SetDetailMap(lua_State*) { return 0; }

int GetDetailMap(lua_State* L)
{
    Script s(L, 0);
    s.PushString("");
    s.PushInt(0);
    s.PushInt(0);
    return 3;
}

luaL_Reg const kMESH[] = {
    {"SetMeshGroup", SetMeshGroup},
    {"UseDirLight", UseDirLight},
    {"SetLMapScale", SetLMapScale},
    {"SetReflect", SetReflect},
    {"SetSubmeshSurface", SetSubmeshSurface},
    {"SetFadeDistance", SetFadeDistance},
    {"SetSpecular", SetSpecular},
    {"SetVisibility", SetVisibility},
    {"AddSpecularLight", AddSpecularLight},
    {"ResetSpecularLights", ResetSpecularLights},
    {"GetRandomPoint", GetRandomPoint},
    {"GetCenterAndSize", GetCenterAndSize},
    {"GetBox", GetBox},
    {"SetDetailMap", SetDetailMap},
    {"GetDetailMap", GetDetailMap},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetMESHLibrary() { return kMESH; }
