// MATERIAL: textures of the material system for the scripts: create, find,
// release, replace, size, priority, and the list of known materials.
// Textures cross as light user data; a pointer that is not a texture of the
// material system's cache is treated as none.
#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptHandles.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Materials/TextureAtlasCache.h"
#include "System/VyxSystem.h"

// Connects scripts to the material system: names go in, texture pointers come out as light user
// data, and later calls hand those pointers back. Light user data carries neither type nor
// lifetime, so CachedTextureArg accepts a pointer only when it equals an entry of the texture
// cache, at the cost of a linear search. It stands outside the unnamed namespace and can be linked
// from other sources. Without a material system the functions that return something answer nil,
// -1, an empty table or false.
Texture* CachedTextureArg(Script& s, int position)
{
    void* p = s.GetLightUD(position, nullptr);
    MaterialSystem* ms = GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
    TextureAtlasCache* cache = ms ? ms->GetTextureCache() : nullptr;
    if (!p || !cache)
        return nullptr;
    // Only the pointer values are compared; p is not dereferenced, so a pointer left over from a
    // released texture can be tested without reading its memory.
    for (int i = 0; i < cache->TextureCount(); ++i)
        if (cache->TextureAt(i) == p)
            return static_cast<Texture*>(p);
    return nullptr;
}

namespace
{
MaterialSystem* Materials()
{
    return GEngine && GEngine->graphics ? GEngine->graphics->materials : nullptr;
}

Texture* TextureArg(Script& s, int position) { return CachedTextureArg(s, position); }

int Create(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, "");
    const int flags = s.GetInt(2, 0);
    const int number = s.GetInt(3, 0);
    MaterialSystem* ms = Materials();
    Texture* t = ms ? ms->CreateTexture(name, static_cast<unsigned long>(flags), number, false) : nullptr;
    // Nil is pushed for a missing texture because Lua treats a null light user data as true, and a
    // script's "if texture" test would then pass.
    if (t)
        s.PushLightUD(t);
    else
        s.PushNil();
    return 1;
}

int Find(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, "");
    MaterialSystem* ms = Materials();
    Texture* t = ms ? ms->FindTexture(name) : nullptr;
    if (t)
        s.PushLightUD(t);
    else
        s.PushNil();
    return 1;
}

int Release(lua_State* L)
{
    Script s(L, 0);
    // Materials() needs no null check here: a texture comes back from TextureArg only when the
    // same material system was found on the way.
    if (Texture* t = TextureArg(s, 1))
        Materials()->ReleaseTexture(t, false);
    return 0;
}

int Replace(lua_State* L)
{
    Script s(L, 0);
    char const* from = s.GetString(1, "");
    char const* to = s.GetString(2, "");
    // Works on two names, not on handles, so the cache check does not apply.
    if (MaterialSystem* ms = Materials())
        ms->ReplaceTexture(from, to);
    return 0;
}

int Size(lua_State* L)
{
    Script s(L, 0);
    Texture* t = TextureArg(s, 1);
    // -1 for both width and height tells the script that the handle named no texture.
    s.PushInt(t ? t->Width : -1);
    s.PushInt(t ? t->Height : -1);
    return 2;
}

int GetMaterials(lua_State* L)
{
    Script s(L, 0);
    const int table = s.NewTable();
    MaterialSystem* ms = Materials();
    // The new table is already on the stack, so the script gets an empty table instead of nil and
    // can loop over it unchecked.
    if (!ms)
        return 1;
    DynamicArray<String> names;
    ms->GetMaterials(names);
    for (int i = 0; i < names.Size(); ++i)
    {
        // Lua sequences start at 1, so names[0] is stored under key 1.
        s.PushInt(i + 1);
        s.PushString(names[i].Size() ? names[i].AsChar() : "");
        s.SetTable(table);
    }
    return 1;
}

int SetPriority(lua_State* L)
{
    Script s(L, 0);
    Texture* t = TextureArg(s, 1);
    const int priority = s.GetInt(2, 1);
    RenderDevice* device = GEngine ? GEngine->GetRenderDevice() : nullptr;
    // Needs the render device as well as a cached texture. The cast wraps negative priorities: -1
    // is passed as 4294967295.
    if (device && t)
        device->SetTexturePriority(t, static_cast<unsigned>(priority));
    return 0;
}

// (name, template, colour map, normal map): MaterialSystem::DefineMaterial;
// true when the material was made or changed. False without a render side.
int Define(lua_State* L)
{
    Script s(L, 0);
    MaterialSystem* ms = Materials();
    const bool made = ms && ms->DefineMaterial(s.GetString(1, ""), s.GetString(2, ""), s.GetString(3, ""),
                                               s.GetString(4, ""));
    s.PushBool(made);
    return 1;
}

luaL_Reg const kMATERIAL[] = {
    {"Create", Create},   {"Find", Find},   {"Release", Release},         {"Replace", Replace},
    {"Size", Size},       {"GetMaterials", GetMaterials}, {"SetPriority", SetPriority},
    {"Define", Define},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetMATERIALLibrary() { return kMATERIAL; }
