// MESH: the settings of world meshes. The first argument is the mesh's
// handle: a handle that names nothing does nothing (queries answer their
// empty values); a handle that names an entity of another kind is a script
// error, never a cast.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PackedColour.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include <cstdint>
#include <cstring>

#include "Core/Math/Color.h"
#include "Entities/Light.h"
#include "Render/Materials/Material.h"
#include "Script/Libraries/WaterArguments.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{

// Turns script calls into changes to, and queries on, a single world mesh. A function that works
// on a mesh first gets it through Mesh, which has Lookup find the entity by its index and then
// checks the kind; the rest of the arguments start at position 2. Lookup accepts real numbers
// alone: the string "7" finds nothing, and 7.9 is cut to 7. Without an engine or a world it
// answers null, so callers must test before use. Setters write the mesh directly or, for textures,
// store a name and then ask for a reload. The table at the end binds the script names.
Entity* Lookup(lua_State* L, int position)
{
    World* world = GEngine ? GEngine->world : nullptr;
    if (!world || lua_type(L, position) != LUA_TNUMBER)
        return nullptr;
    return world->GetEntityByIndex(static_cast<int>(lua_tonumber(L, position)));
}

// Null means there is no such entity and is left to the caller to handle. luaL_error does not
// return, so the cast is reached just by entities whose kind has been checked; a new kind of mesh
// would have to be let through here first.
WorldMesh* Mesh(lua_State* L)
{
    Entity* e = Lookup(L, 1);
    if (!e)
        return nullptr;
    if (e->Kind != EntityKindWorldMesh)
        luaL_error(L, "MESH: entity %d is no world mesh (kind %d)", e->Id, e->Kind);
    return static_cast<WorldMesh*>(e);
}

// The group is kept in one byte, so the argument wraps: 256 selects group 0 and -1 selects 255.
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

// Changes nothing on the mesh. The lookup stays for its check: a handle of another kind of entity
// is still a script error here, as in the other setters.
int SetReflect(lua_State* L)
{
    Mesh(L);
    return 0;
}

// Surface numbers below 1 are ignored, and so is a missing one, which reads as -1. The colour at
// position 3 is read just when there is a mesh and a usable surface.
int SetSubmeshSurface(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    const int surface = s.GetInt(2, -1);
    if (m && surface >= 1)
        m->SetSurface(surface, Color(PackedColour(L, 3)), s.GetFloat(4, 0.0f));
    return 0;
}

// Every value left out goes back to its default: a call with the two distances alone also sets the
// exponent to 0 and switches far clip blending off.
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

// Takes two forms, told apart by the third argument. With (mesh, 2, 12) surface 2 gets the value
// 12; with (mesh, 12) the number is the value itself and the surface is passed as -1. An explicit
// nil in third place counts as the short form.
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

// The kind is tested before the cast, since Lookup returns any entity. A second argument that
// names no entity is no error: it goes on to the mesh as a null light.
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

// Empties both slots by dropping the pointers; the lights themselves are not touched.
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

// Carries the eight corners of the local box into world space and grows a fresh box around them.
// Moving just min and max would not do, because under a rotation other corners can become the
// outermost ones.
BoundingBox WorldSpaceBox(const WorldMesh* m)
{
    BoundingBox box;
    box.Reset();
    const BoundingBox& b = m->LocalBox;
    // The three low bits of c choose max or min for x, y and z: c = 5 (binary 101) is the corner
    // max.x, min.y, max.z, and 0 to 7 give each corner once.
    for (int c = 0; c < 8; ++c)
        box += Vector((c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y, (c & 4) ? b.max.z : b.min.z) *
               m->WorldMatrix;
    return box;
}

// Six numbers are returned even without a mesh, all zero then, so a script can unpack them
// unconditionally. A world box from (0, 0, 0) to (4, 2, 6) gives the centre 2, 1, 3 and the full
// size 4, 2, 6, not the half extents.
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

// Same box as GetCenterAndSize, but as its corners: the three minimum values first, then the three
// maximum ones, or six zeros without a mesh.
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

// The flag has the opposite sense of the argument: true clears FlagNoLight, while false or a
// missing argument sets it.
int SetLighting(lua_State* L)
{
    Script s(L, 0);
    if (WorldMesh* m = Mesh(L))
    {
        if (s.GetBool(2, false))
            m->Flags &= ~WorldMesh::FlagNoLight;
        else
            m->Flags |= WorldMesh::FlagNoLight;
    }
    return 0;
}

// Every surface and the mesh take the colour and the third value; the
// three values become the mesh's surface values, the first one switching
// the mesh's surface shading bit.
int SetSurface(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    if (!m)
        return 0;
    const uint32_t c = PackedColour(L, 2);
    // Red is in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, each scaled to 0..1; 0xFF8000
    // becomes about (1, 0.502, 0). Bits above 23 are not used.
    const Vector colour(float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                        float(c & 0xFF) / 255.0f);
    const float first = s.GetFloat(3, 0.0f), second = s.GetFloat(4, 0.0f), third = s.GetFloat(5, 0.0f);
    // The surfaces get their own copies of the colour and the third value, so this overwrites what
    // was set on them one by one before.
    for (int i = 0; i < m->submeshes.count; ++i)
    {
        m->submeshes[i].surfaceColor = colour;
        m->submeshes[i].surfaceValue = third;
    }
    m->surfaceColor = colour;
    m->surfaceValues[0] = first;
    // The bit follows the first value on every call, so a later call with 0 or a negative number
    // clears it again. The other bits of flagByte keep their state.
    if (first > 0.0f)
        m->flagByte |= 0x08;
    else
        m->flagByte &= ~0x08;
    m->surfaceValues[1] = second;
    m->surfaceValues[2] = third;
    return 0;
}

// Hands back the first two of the three values SetSurface stored; the third and the colour are not
// among the results.
int GetSurface(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    s.PushFloat(m ? m->surfaceValues[0] : 0.0f);
    s.PushFloat(m ? m->surfaceValues[1] : 0.0f);
    return 2;
}

// Switching off leaves the stored distance as it was. A missing argument switches on.
int SetLOD(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    if (!m)
        return 0;
    m->lod = s.GetBool(2, true);
    if (m->lod)
    {
        // The world pointer needs no test here, because Lookup could not have found the mesh
        // without one. Half the far clip distance is kept squared: 1000 gives 500 and so 250000.
        // It is taken at the time of the call, so a later change of the far clip distance has no
        // effect on it until SetLOD is called again.
        const float half = GEngine->world->FarClipDistance * 0.5f;
        m->lodDistanceSq = half * half;
    }
    return 0;
}

// The name getters pass null when there is no mesh, which gives the script an empty string instead
// of nil.
int PushName(lua_State* L, const String* name)
{
    Script s(L, 0);
    s.PushString(name ? name->AsChar() : "");
    return 1;
}

int GetCubeMap(lua_State* L)
{
    WorldMesh* m = Mesh(L);
    return PushName(L, m ? &m->cubeMapName : nullptr);
}

int GetNormalMap(lua_State* L)
{
    WorldMesh* m = Mesh(L);
    return PushName(L, m ? &m->normalMapName : nullptr);
}

int GetLightMap(lua_State* L)
{
    WorldMesh* m = Mesh(L);
    // The slot holds the blend mask when one is set, else the light map.
    return PushName(L, m ? (m->blendMask.name.Len() ? &m->blendMask.name : &m->lightMapName) : nullptr);
}

// A table 1..n of one name per surface.
template <class NameOf>
int SurfaceNames(lua_State* L, NameOf nameOf)
{
    // Without a mesh the loop does not run and the script gets an empty table. Surfaces count from
    // 0 here and from 1 in the table, hence i + 1; lua_rawseti pops the name, which leaves the
    // table on top as the result.
    WorldMesh* m = Mesh(L);
    lua_newtable(L);
    for (int i = 0; m && i < m->submeshes.count; ++i)
    {
        // An empty name is the empty string, so that the list has no hole.
        const String name = nameOf(*m, m->submeshes[i]);
        lua_pushstring(L, name.Len() ? name.AsChar() : "");
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int GetTextures(lua_State* L)
{
    return SurfaceNames(L, [](const WorldMesh&, const Submesh& sub) { return sub.textureName; });
}

int GetMaterials(lua_State* L)
{
    // The mesh's default material is the one it draws with, named or
    // chosen by its kind.
    return SurfaceNames(L, [](const WorldMesh& m, const Submesh& sub) {
        // A surface's own material comes first, before the defaults of the mesh.
        if (sub.material)
            return sub.material->Name;
        // A default name that is set wins over the material's name. If it is empty, the mesh's
        // material supplies the name when there is one; with neither, the entry ends up as the
        // empty string.
        return m.defaultMaterialName.Len() == 0 && m.material ? m.material->Name : m.defaultMaterialName;
    });
}

// A new water record from the arguments, replacing the mesh's own.
int SetWaterSurface(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    if (!m)
        return 0;
    // The record is filled before it replaces the old one. The old record goes with its reflect
    // list, so scripts must call AddReflectMesh after this function and not before it.
    auto water = std::make_unique<TWater>();
    ReadSurfaceWater(s, *water, false);
    m->water = std::move(water);
    m->ownWater = 1;
    return 0;
}

// Clears the list of the mesh's water record; a mesh without one has no list and is left alone.
int ResetReflectList(lua_State* L)
{
    WorldMesh* m = Mesh(L);
    if (m && m->water)
        m->water->reflectList.Clear();
    return 0;
}

// The mesh to reflect is looked up just when the first mesh has water to hold it. The list stores
// a pointer and does not own the mesh.
int AddReflectMesh(lua_State* L)
{
    WorldMesh* m = Mesh(L);
    if (m && m->water)
        if (WorldMesh* r = ReflectedMesh(L, 2))
            m->water->reflectList.Add(r);
    return 0;
}

int SetBlendMap1Tile(lua_State* L)
{
    Script s(L, 0);
    if (WorldMesh* m = Mesh(L))
        m->SetBlendMapTile(TexCoord(s.GetFloat(2, 0.0f), s.GetFloat(3, 0.0f)));
    return 0;
}

int SetBlendMap2Tile(lua_State* L)
{
    Script s(L, 0);
    if (WorldMesh* m = Mesh(L))
        m->SetColorMapTile(TexCoord(s.GetFloat(2, 0.0f), s.GetFloat(3, 0.0f)));
    return 0;
}

// The level's default detail maps change nothing on its meshes; the
// arguments are read and left.
int SetDefaultDetailMaps(lua_State* L)
{
    Script s(L, 0);
    s.GetString(1, nullptr);
    s.GetFloat(2, 8.2f);
    s.GetFloat(3, 7.1f);
    return 0;
}

// Ignores its arguments, handle included; GetDetailMap answers the matching fixed values, an empty
// name and two zeros.
int SetDetailMap(lua_State*) { return 0; }

int GetDetailMap(lua_State* L)
{
    Script s(L, 0);
    s.PushString("");
    s.PushInt(0);
    s.PushInt(0);
    return 3;
}

// ---------------------------------------------------------------- textures and materials

bool HasGraphics() { return GEngine && GEngine->graphics; }

// Has an effect just while there is a graphics device; without one the mesh keeps its blending
// state.
int SetBlending(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    const bool on = s.GetBool(2, false);
    if (m && HasGraphics())
        m->SetBlending(on);
    return 0;
}

// The name is stored first so that the reload that follows works with the new one; the flag limits
// the reload to the blend layers. A missing name stores the empty string.
int SetBlendMap1(lua_State* L)
{
    Script s(L, 0);
    if (WorldMesh* m = Mesh(L))
    {
        m->SetBlendMapName(String(s.GetString(2, "")));
        m->ReloadTextures(WorldMesh::TexBlendLayers);
    }
    return 0;
}

int SetBlendMap2(lua_State* L)
{
    Script s(L, 0);
    if (WorldMesh* m = Mesh(L))
    {
        m->SetColorMapName(String(s.GetString(2, "")));
        m->ReloadTextures(WorldMesh::TexSubmeshMaps);
    }
    return 0;
}

// The name goes to two places, the mesh's blend mask and texture slot 1. GetLightMap depends on
// the first: it reports the mask's name for as long as that isn't empty.
int SetBlendMask(lua_State* L)
{
    Script s(L, 0);
    if (WorldMesh* m = Mesh(L))
    {
        const String name(s.GetString(2, ""));
        m->SetBlendMaskName(name);
        m->SetTextureName(1, name);
        m->ReloadTextures(WorldMesh::TexBlendMask);
    }
    return 0;
}

int SetNormalMap(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    if (!m)
        return 0;
    const String name(s.GetString(2, ""));
    // Setting the name the mesh already has, in upper or lower case, costs no reload. For a mesh
    // without a normal map this also covers a missing argument.
    if (name.EqualsNoCase(m->normalMapName))
        return 0;
    m->SetTextureName(2, name);
    m->ReloadTextures(0);
    return 0;
}

int SetCubeMap(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    // A missing name does not clear the cube map, as it would with the blend maps: the second
    // argument must be a real string, and nil or a number leaves the mesh as it is. The empty
    // string is accepted.
    if (!m || lua_type(L, 2) != LUA_TSTRING)
        return 0;
    m->SetTextureName(4, String(s.GetString(2, "")));
    m->ReloadTextures(WorldMesh::TexCubeMap);
    return 0;
}

int SetDefaultMaterial(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    if (!m)
        return 0;
    const String name(s.GetString(2, ""));
    // The third argument is read and dropped.
    s.GetInt(3, -23);
    // The mesh with this name, compared without regard to case, keeps its default material
    // whatever the script asks for.
    if (m->GetName().EqualsNoCase(String("vtfwater_tralalal")))
        return 0;
    // Far clip blending follows the material's name, compared with regard to case, and is switched
    // off for any other name. It is the same setting as the fifth argument of SetFadeDistance, so
    // whichever call comes later decides.
    m->SetFarClipBlending(name.Len() > 0 && std::strstr(name.AsChar(), "defaultsoftNTUtrans") != nullptr);
    m->SetDefaultMaterial(name.AsChar());
    return 0;
}

int SetMaterial(lua_State* L)
{
    Script s(L, 0);
    WorldMesh* m = Mesh(L);
    if (!m)
        return 0;
    const int surface = s.GetInt(2, -1);
    const String name(s.GetString(3, ""));
    // Any material but this one ends the mesh's water: the record is freed and ownWater is cleared
    // with it, so that the mark does not outlive the record. Afterwards AddReflectMesh does
    // nothing until SetWaterSurface makes a new record.
    if (m->water && std::strcmp(name.AsChar(), "water_ntu") != 0)
    {
        m->water.reset();
        m->ownWater = 0;
    }
    // The name becomes the mesh's default material as well as the material of the given surface; a
    // missing surface number is passed on as -1.
    m->SetDefaultMaterial(name.AsChar());
    m->SetMaterial(surface, name.AsChar());
    return 0;
}

// Takes no mesh handle: the first argument is the name, and the world applies it to its meshes.
int SetDefaultCubeMaps(lua_State* L)
{
    Script s(L, 0);
    if (World* w = GEngine ? GEngine->world : nullptr)
        w->MeshesSetDefaultCubeMaps(String(s.GetString(1, "")));
    return 0;
}

int SetDefaultNormalMaps(lua_State* L)
{
    Script s(L, 0);
    if (World* w = GEngine ? GEngine->world : nullptr)
        w->MeshesSetDefaultNormalMaps(String(s.GetString(1, "")));
    return 0;
}

// The names scripts see, each with its function; a function missing here can't be called from a
// script. The null pair ends the list and must stay last.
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
    {"SetLighting", SetLighting},
    {"SetBlendMap1Tile", SetBlendMap1Tile},
    {"SetBlendMap2Tile", SetBlendMap2Tile},
    {"SetDefaultDetailMaps", SetDefaultDetailMaps},
    {"SetSurface", SetSurface},
    {"GetSurface", GetSurface},
    {"SetLOD", SetLOD},
    {"GetCubeMap", GetCubeMap},
    {"GetNormalMap", GetNormalMap},
    {"GetLightMap", GetLightMap},
    {"GetTextures", GetTextures},
    {"GetMaterials", GetMaterials},
    {"SetWaterSurface", SetWaterSurface},
    {"ResetReflectList", ResetReflectList},
    {"AddReflectMesh", AddReflectMesh},
    {"SetBlending", SetBlending},
    {"SetBlendMap1", SetBlendMap1},
    {"SetBlendMap2", SetBlendMap2},
    {"SetBlendMask", SetBlendMask},
    {"SetNormalMap", SetNormalMap},
    {"SetCubeMap", SetCubeMap},
    {"SetDefaultMaterial", SetDefaultMaterial},
    {"SetMaterial", SetMaterial},
    {"SetDefaultCubeMaps", SetDefaultCubeMaps},
    {"SetDefaultNormalMaps", SetDefaultNormalMaps},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetMESHLibrary() { return kMESH; }
