// WORLD: the level's life for scripts: loading a map's packages, building
// the level with its physics world, releasing it, the loading-screen flag
// and the lists a script reads back (entities of a kind, portals,
// anti-portals). Without the engine's world every function does nothing and
// the readers give empty answers.
//
// Names from scripts are passed to the world as they are; file text never
// becomes Lua source.

#include "Script/Libraries/Libraries.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include "Entities/Entity.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/Zones/Portal.h"

#include <cstring>

namespace
{
World* TheWorld() { return GEngine ? GEngine->world : nullptr; }

int LoadMap(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    char const* path = s.GetString(1, nullptr);
    char const* level = s.GetString(2, nullptr);
    if (!world || !path)
        return 0;
    world->LevelName = String(level ? level : "");
    world->MapName = String::StripExtension(String::BaseName(String(path)));
    world->MapFileName = String::BaseName(String(path));
    if (!std::strstr(path, ".dat") && !std::strstr(path, ".miw"))
        return 0;
    if (GEngine->graphics && GEngine->graphics->menu)
        GEngine->graphics->menu->loadingScreen.Activate(true, 0, String(""), false);
    s.GetBool(4, false);
    s.GetBool(5, false);
    s.GetInt(6, 128);
    s.GetInt(7, 24);
    world->LoadMeshPak(path);
    // Without a scale (or with 0) the level keeps its own size.
    const float scale = s.GetFloat(3, 0.0f);
    world->WorldScale = scale == 0.0f ? 1.0f : scale;
    return 0;
}

int Init(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    PhysicsEngine* physics = GEngine ? GEngine->physics : nullptr;
    if (!world || !physics)
        return 0;
    const bool keepAwake = s.GetBool(6, false);
    const float period = s.GetFloat(4, 5.0f);
    const float rest = s.GetFloat(5, 0.3f);
    const bool fromSave = s.GetBool(7, false);
    // A physics world of an earlier start goes; one the physics engine no
    // longer lists went with an earlier physics engine.
    if (world->physicsWorld)
    {
        const int at = physics->worlds.Find(world->physicsWorld);
        if (at >= 0)
        {
            physics->worlds.Remove(at);
            delete world->physicsWorld;
        }
        world->physicsWorld = nullptr;
    }
    PhysicsWorld* pw = physics->MakePhysicsWorld(world, period, rest);
    world->physicsWorld = pw;
    if (pw)
    {
        pw->MassScale = s.GetFloat(1, pw->MassScale);
        pw->Friction = s.GetFloat(2, pw->Friction);
        pw->Restitution = s.GetFloat(3, pw->Restitution);
    }
    // A level restored from a save is rebuilt by the save's own blocks,
    // which are not read yet: it is built as a fresh level.
    (void)fromSave;
    world->Init(world->WorldScale);
    if (pw)
        pw->Start(keepAwake);
    return 0;
}

int Release(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    if (!world)
        return 0;
    const bool withMap = s.GetBool(1, true);
    char const* next = s.GetString(2, nullptr);
    if (s.GetBool(3, false))
        world->ReleaseWithoutMapForSave();
    else if (withMap)
        world->Release(next);
    else
        world->ReleaseWithoutMap();
    return 0;
}

int SetInLoadingScreen(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    const bool on = s.GetBool(1, false);
    if (world)
        world->InLoadingScreen = on;
    // The input system has no mouse placement yet: leaving the loading
    // screen only resets it.
    if (!on && GEngine && GEngine->input)
        GEngine->input->Reset();
    return 0;
}

int GetFileName(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    s.PushString(world && world->MapFileName.Size() ? world->MapFileName.AsChar() : nullptr);
    return 1;
}

int GetFrameCounter(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    s.PushInt(world ? world->FrameCounter : 0);
    return 1;
}

int AdvanceFrameCounter(lua_State*)
{
    if (World* world = TheWorld())
        ++world->FrameCounter;
    return 0;
}

int DeleteDelayedEntities(lua_State*)
{
    if (World* world = TheWorld())
        world->DeleteDelayedEntities();
    return 0;
}

int DeleteDyingEntities(lua_State*)
{
    if (World* world = TheWorld())
        world->DeleteDyingEntities();
    return 0;
}

int GetEntityList(lua_State* L)
{
    Script s(L, 0);
    const int kind = s.GetInt(1, 0);
    const int table = s.NewTable();
    World* world = TheWorld();
    if (!world)
        return 1;
    for (Entity* e = world->firstEntity; e; e = e->Next)
    {
        if (e->Kind != kind)
            continue;
        s.PushInt(e->Id);
        s.PushString(e->GetName().Len() ? e->GetName().AsChar() : "");
        s.SetTable(table);
    }
    return 1;
}

template <class T>
int EnumerateNames(lua_State* L, const DynamicArray<T*>& list)
{
    Script s(L, 0);
    const int table = s.NewTable();
    for (int i = 0; i < list.count; ++i)
    {
        s.PushInt(i + 1);
        s.PushString(list.data[i]->GetName().Len() ? list.data[i]->GetName().AsChar() : "");
        s.SetTable(table);
    }
    return 1;
}

int EnumeratePortals(lua_State* L)
{
    World* world = TheWorld();
    if (!world)
        return EnumerateNames(L, DynamicArray<Portal*>());
    return EnumerateNames(L, world->portals);
}

int EnumerateAntiPortals(lua_State* L)
{
    World* world = TheWorld();
    if (!world)
        return EnumerateNames(L, DynamicArray<AntiPortal*>());
    return EnumerateNames(L, world->antiPortals);
}

luaL_Reg const kWORLD[] = {
    {"LoadMap", LoadMap},
    {"Init", Init},
    {"Release", Release},
    {"SetInLoadingScreen", SetInLoadingScreen},
    {"GetFileName", GetFileName},
    {"GetFrameCounter", GetFrameCounter},
    {"AdvanceFrameCounter", AdvanceFrameCounter},
    {"DeleteDelayedEntities", DeleteDelayedEntities},
    {"DeleteDyingEntities", DeleteDyingEntities},
    {"GetEntityList", GetEntityList},
    {"EnumeratePortals", EnumeratePortals},
    {"EnumerateAntiPortals", EnumerateAntiPortals},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetWORLDLibrary() { return kWORLD; }
