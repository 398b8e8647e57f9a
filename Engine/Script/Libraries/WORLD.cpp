// WORLD: the level's life for scripts: loading a map's packages, building
// the level with its physics world, releasing it, the loading-screen flag
// and the lists a script reads back (entities of a kind, portals,
// anti-portals). Without the engine's world every function does nothing and
// the readers give empty answers.
//
// Names from scripts are passed to the world as they are; file text never
// becomes Lua source.

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/PackedColour.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

#include <cmath>
#include <cstdint>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Entity.h"
#include "Input/InputSystem.h"
#include "Menu/KilnMenu.h"
#include "Render/Device/GraphicsDevice.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"
#include "Platform/Window/MessageBox.h"
#include "System/VyxSystem.h"
#include "World/Glass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace
{

// Functions here take their arguments by position through Script and ask TheWorld for the level on
// the spot instead of keeping a pointer, so a missing engine or world is noticed in the call
// itself. LoadMap leaves the map names, the physics scene name and the scale on the world, and
// Init later builds the level with that scale, so LoadMap comes first. Entities cross to scripts
// as integer ids, while portals, ladders and death zones are reached by name. LoadGame puts a
// WorldSnapshot around the engine's load, so that a failed load can be rolled back. The kWORLD
// table at the end ties the script names to the functions.
World* TheWorld() { return GEngine ? GEngine->world : nullptr; }

// LoadMap(path, level, scale, ...): the level and map names are stored before the path is tested,
// so a path containing neither ".dat" nor ".miw" changes the names but loads no meshes. The test
// is case-sensitive and accepts the text anywhere in the path.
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
    // The loading screen goes up before the mesh package is read, so it already covers the
    // loading.
    if (GEngine->graphics && GEngine->graphics->menu)
        GEngine->graphics->menu->loadingScreen.Activate(true, 0, String(""), false);
    s.GetBool(4, false);
    s.GetBool(5, false);
    s.GetInt(6, 128);
    s.GetInt(7, 24);
    world->LoadMeshPak(path);
    // A physics scene beside the map gives the level its static collision.
    const String scene = String::StripExtension(String(path)) + ".hke";
    // Assigned in both cases, so a map with no scene file beside it does not keep the scene name
    // of the map before. For "maps/a.dat" the file looked for is "maps/a.hke".
    world->physicsSceneName = GFileMan.FileExist(scene.AsChar()) ? scene : String("");
    // Without a scale (or with 0) the level keeps its own size.
    const float scale = s.GetFloat(3, 0.0f);
    // Only stored here; Init passes it to World::Init. A scale of 0.5 is kept as it is, 0 becomes
    // 1.
    world->WorldScale = scale == 0.0f ? 1.0f : scale;
    return 0;
}

// Init(mass scale, friction, restitution, period, rest, keepAwake, fromSave). The order matters:
// the old physics world goes, the new one is made and tuned, the level is filled, and only then
// does the physics start. It needs both the world and the physics engine and changes nothing when
// either is absent.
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
        // The lookup compares the pointer without following it, which is why it precedes the
        // delete: a negative index means the object is no longer this engine's to free.
        const int at = physics->worlds.Find(world->physicsWorld);
        if (at >= 0)
        {
            // Taken off the engine's list before it is freed, so the list never holds a pointer to
            // a deleted world.
            physics->worlds.Remove(at);
            delete world->physicsWorld;
        }
        world->physicsWorld = nullptr;
    }
    PhysicsWorld* pw = physics->MakePhysicsWorld(world, period, rest);
    world->physicsWorld = pw;
    if (pw)
    {
        // The defaults are the values the new physics world already has, so a script that leaves
        // out an argument keeps what MakePhysicsWorld set.
        pw->MassScale = s.GetFloat(1, pw->MassScale);
        pw->Friction = s.GetFloat(2, pw->Friction);
        pw->Restitution = s.GetFloat(3, pw->Restitution);
    }
    // A start from a save takes the fast path instead of World::Init, and no panes are built here
    // in that case.
    if (fromSave)
        world->FastWorldInitFromSave();
    else
    {
        // BuildGlasses follows Init because the panes belong to a level that has been set up; with
        // keepAwake set they are left out.
        world->Init(world->WorldScale);
        if (!keepAwake)
            world->BuildGlasses();
    }
    // Started last, once the level's contents are in place. If no physics world could be made, the
    // level is still initialised, just without this step.
    if (pw)
        pw->Start(keepAwake);
    return 0;
}

// Release(withMap, next, forSave): the third argument wins over the first, so Release(true, "x",
// true) takes the save variant and ignores the name. Without arguments the map is released too, as
// withMap defaults to true.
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

// A missing argument counts as false, that is, as leaving the loading screen. The input part below
// does not depend on the world, so it runs even when there is none to carry the flag.
int SetInLoadingScreen(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    const bool on = s.GetBool(1, false);
    if (world)
        world->InLoadingScreen = on;
    // Leaving the loading screen drops what was pressed while it showed and
    // takes the mouse up again from the window's centre.
    if (!on && GEngine && GEngine->input)
    {
        GEngine->input->Reset();
        GEngine->input->UpdateMousePosition();
        GEngine->input->CenterMouse();
    }
    return 0;
}

// Gives the MapFileName that LoadMap stored, which keeps its extension, unlike MapName.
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

// Raises by one, per call, the same counter that GetFrameCounter reads; without a world the call
// does nothing.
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

// The table maps entity id to name, so its keys have gaps and a script must walk it with pairs,
// not ipairs or a count. A missing kind is taken as 0.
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
        // Key first, then value, as SetTable expects them. An unnamed entity still gets an entry,
        // with an empty string as its value, because a nil value would leave it out of the table.
        s.PushInt(e->Id);
        s.PushString(e->GetName().Len() ? e->GetName().AsChar() : "");
        s.SetTable(table);
    }
    return 1;
}

// Shared by the portal and anti-portal lists. Each entry is dereferenced without a test, so a list
// passed here must hold no null pointers.
template <class T>
int EnumerateNames(lua_State* L, const DynamicArray<T*>& list)
{
    Script s(L, 0);
    const int table = s.NewTable();
    for (int i = 0; i < list.count; ++i)
    {
        // Lua sequences start at 1: element 0 goes to key 1, and the result works with ipairs.
        s.PushInt(i + 1);
        s.PushString(list.data[i]->GetName().Len() ? list.data[i]->GetName().AsChar() : "");
        s.SetTable(table);
    }
    return 1;
}

// Without a world an empty list goes through the same code, so the script gets an empty table and
// can loop over it without testing for nil. The temporary lives until the call has returned, which
// is long enough for the reference parameter.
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


// ---------------------------------------------------------------- entities

Entity* Handle(Script& s, int position)
{
    // Turns the id at the argument into an entity. The type must really be a number: a numeric
    // string such as "12", which Lua would convert, gives null. A non-null result also proves that
    // there is a world, and AddEntity and RemoveEntity rely on this when they use TheWorld()
    // untested.
    World* world = TheWorld();
    if (!world || lua_type(s.GetState(), position) != LUA_TNUMBER)
        return nullptr;
    return world->GetEntityByIndex(s.GetInt(position, 0));
}

// Reads three arguments in a row: first = 4 takes positions 4, 5 and 6. Missing components are 0.
Vector GetVector(Script& s, int first)
{
    return Vector(s.GetFloat(first, 0), s.GetFloat(first + 1, 0), s.GetFloat(first + 2, 0));
}

int AddEntity(lua_State* L)
{
    Script s(L, 0);
    Entity* e = Handle(s, 1);
    if (!e)
        return 0;
    TheWorld()->AddEntity(e);
    // The flag can only switch the always-visible state on; passing false leaves the entity as it
    // was.
    if (s.GetBool(2, false))
        e->EnableAlwaysVisible(true);
    return 0;
}

int RemoveEntity(lua_State* L)
{
    Script s(L, 0);
    if (Entity* e = Handle(s, 1))
        TheWorld()->RemoveEntity(e);
    return 0;
}

// The filter shared by the range and box queries. Asking GetEntityListInRange for a kind not
// listed here gives an empty table however close the entities are.
bool TakesPartInRange(const Entity* e)
{
    return e->Kind == EntityKindPlain || e->Kind == EntityKindWorldMesh || e->Kind == EntityKindModel;
}

// GetEntityListInRange(kind, radius, x, y, z): the result has the ids as keys and empty strings as
// values, so the keys carry the answer.
int GetEntityListInRange(lua_State* L)
{
    Script s(L, 0);
    const int kind = s.GetInt(1, 0);
    const float radius = s.GetFloat(2, 0.0f);
    const Vector p = GetVector(s, 3);
    const int table = s.NewTable();
    World* world = TheWorld();
    if (!world)
        return 1;
    for (Entity* e = world->firstEntity; e; e = e->Next)
    {
        if (!TakesPartInRange(e) || e->Kind != kind)
            continue;
        const Vector d = e->GetCenter() - p;
        // Compares squares to avoid a square root. The limit itself is outside: with radius 5, a
        // centre off by (3, 4, 0) gives 25 < 25 and is left out, and radius 0 matches nothing.
        if (Dot(d, d) < radius * radius)
        {
            s.PushInt(e->Id);
            s.PushString("");
            s.SetTable(table);
        }
    }
    return 1;
}

// GetEntityListInBox takes one corner from arguments 1 to 3 and the other from 4 to 6. It has no
// kind argument: all kinds that TakesPartInRange accepts are reported together. An entity counts
// by its centre, not by its extent.
int GetEntityListInBox(lua_State* L)
{
    Script s(L, 0);
    const BoundingBox box(GetVector(s, 1), GetVector(s, 4));
    const int table = s.NewTable();
    World* world = TheWorld();
    if (!world)
        return 1;
    for (Entity* e = world->firstEntity; e; e = e->Next)
        if (TakesPartInRange(e) && box.Contains(e->GetCenter()))
        {
            s.PushInt(e->Id);
            s.PushString("");
            s.SetTable(table);
        }
    return 1;
}

// FindEntityByName(name): the first registered entity in the world's list
// whose name equals the argument, letter case ignored; unnamed entities
// never match. 0 when none does.
int FindEntityByName(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    char const* name = s.GetString(1, nullptr);
    int id = 0;
    // With no world or no name the walk starts at null, so the loop is skipped and the initial 0
    // is returned.
    for (Entity* e = world && name ? world->firstEntity : nullptr; e; e = e->Next)
        if (e->GetName().Len() > 0 && strcasecmp(e->GetName().AsChar(), name) == 0)
        {
            id = e->Id;
            break;
        }
    s.PushInt(id);
    return 1;
}

// Where environments overlap, the first in the world's list wins. Null entries are skipped, and a
// point inside none gives nil, not 0.
int FindEnvironmentAtPoint(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    const Vector p = GetVector(s, 1);
    for (int i = 0; world && i < world->environments.count; ++i)
        if (Environment* env = world->environments.data[i])
            if (env->PointTest(p))
            {
                s.PushInt(env->Id);
                return 1;
            }
    s.PushNil();
    return 1;
}

int UpdateAllEntities(lua_State*)
{
    if (World* world = TheWorld())
        world->UpdateAllEntities();
    return 0;
}

// Here the ids are the values, under keys 1 to n in the stored order, whereas GetEntityList has
// them as keys.
int GetLastExplodedEntities(lua_State* L)
{
    Script s(L, 0);
    const int table = s.NewTable();
    if (World* world = TheWorld())
        for (int i = 0; i < world->lastExploded.count; ++i)
        {
            s.PushInt(i + 1);
            s.PushInt(world->lastExploded.data[i]);
            s.SetTable(table);
        }
    return 1;
}

// Mesh groups: the active group number of world meshes (the low 8 bits of
// the script's integer).
int EnableDrawMeshGroup(lua_State* L)
{
    Script s(L, 0);
    // The cast wraps instead of clamping: 257 addresses group 1 and -1 addresses group 255.
    const auto group = uint8_t(s.GetInt(1, 0));
    const bool on = s.GetBool(2, true);
    if (World* world = TheWorld())
        world->MeshesActiveGroupEnableDraw(group, on);
    return 0;
}

// SetTimeToDeleteMeshGroup(group, time, spread): a time of exactly 0 removes the group at once and
// ignores the spread. A missing time also reads as 0, so naming just the group deletes it
// immediately.
int SetTimeToDeleteMeshGroup(lua_State* L)
{
    Script s(L, 0);
    const auto group = uint8_t(s.GetInt(1, 0));
    const float time = s.GetFloat(2, 0.0f), spread = s.GetFloat(3, 0.0f);
    World* world = TheWorld();
    // Infinite and NaN times are refused here; a NaN is not equal to 0 and would otherwise be
    // handed on as a removal time.
    if (!world || !std::isfinite(time) || !std::isfinite(spread))
        return 0;
    if (time == 0.0f)
        world->MeshesActiveGroupRemove(group);
    else
        world->MeshesActiveGroupSetTimeToRemove(group, time, spread);
    return 0;
}

// Only the mesh group is cut to 8 bits; the collision group goes to the world as the full integer.
int SetCollisionGroupMeshGroup(lua_State* L)
{
    Script s(L, 0);
    const auto group = uint8_t(s.GetInt(1, 0));
    const int collision = s.GetInt(2, 0);
    if (World* world = TheWorld())
        world->MeshesActiveGroupSetCollisionGroup(group, collision);
    return 0;
}

// ---------------------------------------------------------------- volumes by name

// The name argument; null when it is missing or empty, since an empty name
// never matches (unnamed volumes are not reached by name).
char const* NameArg(Script& s)
{
    // Folds the empty name into null, so callers need just one test for both cases.
    char const* name = s.GetString(1, nullptr);
    return name && *name ? name : nullptr;
}

// EnableDeathZone(name, on): the first death zone of that name.
int EnableDeathZone(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    char const* name = NameArg(s);
    // Without a second argument the zone is switched off, as with the portal, anti-portal and
    // ladder switches below.
    const bool on = s.GetBool(2, false);
    for (int i = 0; world && name && i < world->deathZones.count; ++i)
        if (world->deathZones.data[i]->GetName() == String(name))
        {
            // The search stops at the first match, so further zones with the same name keep their
            // state.
            world->deathZones.data[i]->SetEnabled(on);
            break;
        }
    return 0;
}

// The tests answer true for a name nothing has, false for an empty or
// missing name and without a world.
int IsPortalEnabled(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    char const* name = NameArg(s);
    s.PushBool(world && name && world->IsPortalEnabled(name));
    return 1;
}

int EnablePortal(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    // The name is declared inside the if statement, while the condition tests world and name
    // together; the same form is used by the other functions that change a volume by name.
    if (char const* name = NameArg(s); world && name)
        world->EnablePortal(name, s.GetBool(2, false));
    return 0;
}

int IsAntiPortalEnabled(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    char const* name = NameArg(s);
    s.PushBool(world && name && world->IsAntiPortalEnabled(name));
    return 1;
}

int EnableAntiPortal(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    if (char const* name = NameArg(s); world && name)
        world->EnableAntiPortal(name, s.GetBool(2, false));
    return 0;
}

int DeleteAntiPortal(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    if (char const* name = NameArg(s); world && name)
        world->DeleteAntiPortal(name);
    return 0;
}

// The new anti-portal's name, or the empty string when the handle names no
// world mesh or the mesh is not closed.
int CreateEnabledAntiPortalFromClosedConvexMesh(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    Entity* e = world ? world->GetEntityByIndex(s.GetInt(1, 0)) : nullptr;
    // The kind is checked before the cast, since static_cast itself would not notice an entity
    // that is no WorldMesh.
    AntiPortal* a = e && e->Kind == EntityKindWorldMesh
                        ? world->CreateAntiPortalFromMesh(*static_cast<WorldMesh*>(e))
                        : nullptr;
    s.PushString(a ? a->GetName().AsChar() : "");
    return 1;
}

int IsLadderEnabled(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    char const* name = NameArg(s);
    s.PushBool(world && name && world->IsLadderEnabled(name));
    return 1;
}

int EnableLadder(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    if (char const* name = NameArg(s); world && name)
        world->EnableLadder(name, s.GetBool(2, false));
    return 0;
}

// Builds the box from centre (arguments 2 to 4) and full size (5 to 7), argument 1 being the
// ladder's name. Centre (10, 0, 0) with size (4, 2, 2) spans (8, -1, -1) to (12, 1, 1).
BoundingBox LadderBox(Script& s)
{
    const Vector c = GetVector(s, 2), size = GetVector(s, 5);
    return BoundingBox(c - size * 0.5f, c + size * 0.5f);
}

int CreateLadder(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    if (char const* name = NameArg(s); world && name)
        world->AddLadder(name, LadderBox(s));
    return 0;
}

// Takes the same seven arguments as CreateLadder. The box is rebuilt from them entirely, so a
// script that only moves a ladder must pass its size again; components left out count as 0.
int UpdateLadder(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    if (char const* name = NameArg(s); world && name)
        world->UpdateLadder(name, LadderBox(s));
    return 0;
}

int DeleteLadder(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    if (char const* name = NameArg(s); world && name)
        world->DeleteLadder(name);
    return 0;
}

// Defaults to true, unlike the switches by name above: a call without an argument turns the switch
// zones on.
int UseSwitchZones(lua_State* L)
{
    Script s(L, 0);
    if (World* world = TheWorld())
        world->UseSwitchZones(s.GetBool(1, true));
    return 0;
}

// ---------------------------------------------------------------- scene settings

int SetDirLight(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    const int index = s.GetInt(1, 0);
    // The world holds three directional lights; other indices name none.
    if (!world || index < 0 || index >= Environment::NUM_ENV_LIGHTS)
        return 0;
    // A reference into the world's default environment, so the writes below change the light in
    // place. Arguments 2 to 4 give the direction, 5 the packed colour, 6 the intensity and 7 and 8
    // the weights. A missing intensity is 0, missing weights are 1.
    Light& light = world->defaultEnvironment.dirLights[index];
    light.SetDirection(GetVector(s, 2));
    light.color = Color(PackedColour(L, 5));
    light.intensity = s.GetFloat(6, 0.0f);
    light.SetWeights(s.GetFloat(7, 1.0f), s.GetFloat(8, 1.0f));
    return 0;
}

// Keeps the low 8 bits, so values wrap instead of clamping: 256 becomes 0, 300 becomes 44 and -1
// becomes 255. The mask also keeps one channel from spilling into the next when AmbientColor packs
// them.
uint32_t ByteArg(Script& s, int position) { return static_cast<uint32_t>(s.GetInt(position, 0)) & 0xFF; }

int AmbientColor(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    if (!world)
        return 0;
    // Packs the three channels under a full top byte: (255, 128, 0) becomes 0xFFFF8000. The shifts
    // bind tighter than the ors, so no further brackets are needed.
    world->defaultEnvironment.ambient = Color(0xFF000000u | ByteArg(s, 1) << 16 | ByteArg(s, 2) << 8 | ByteArg(s, 3));
    world->ambientIntensity = s.GetFloat(4, 1.0f);
    return 0;
}

// Returns red, green, blue and intensity in the order AmbientColor takes them, so a script can
// save the four values and pass them back. Without a world all four are 0.
int GetAmbientColor(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    const Color c = world ? world->defaultEnvironment.ambient : Color(0u);
    s.PushInt(c.R());
    s.PushInt(c.G());
    s.PushInt(c.B());
    s.PushFloat(world ? world->ambientIntensity : 0.0f);
    return 4;
}

// SetupFog(mode, start, end, density, colour, four more numbers). Testing the world is enough to
// use GEngine afterwards, because TheWorld gives null when there is no engine.
int SetupFog(lua_State* L)
{
    Script s(L, 0);
    World* world = TheWorld();
    if (!world || !GEngine->graphics)
        return 0;
    const int mode = s.GetInt(1, 0);
    FogParams& fog = world->defaultEnvironment.fog;
    // Mode 0 only switches the fog off; distances, density and colour stay stored. Any other mode
    // rewrites them all, with 0 for each number left out.
    if (mode == 0)
    {
        world->fogEnabled = false;
        fog.Mode = 0;
        return 0;
    }
    world->fogEnabled = true;
    fog.Mode = static_cast<uint8_t>(mode);
    fog.Start = s.GetFloat(2, 0.0f);
    fog.End = s.GetFloat(3, 0.0f);
    fog.Density = s.GetFloat(4, 0.0f);
    fog.Color = PackedColour(L, 5);
    // The order is crossed on purpose of the argument list: argument 6 goes to element 1 and
    // argument 7 to element 0, while 8 and 9 go to elements 2 and 3.
    fog.Further[1] = s.GetFloat(6, 0.0f);
    fog.Further[0] = s.GetFloat(7, 0.0f);
    fog.Further[2] = s.GetFloat(8, 0.0f);
    fog.Further[3] = s.GetFloat(9, 0.0f);
    return 0;
}

// SetFarClipDist(distance): no distance sets 0, as every number argument
// defaults to 0.
int SetFarClipDist(lua_State* L)
{
    Script s(L, 0);
    if (World* world = TheWorld())
        world->FarClipDistance = s.GetFloat(1, 0.0f);
    return 0;
}


// ---------------------------------------------------------------- save games

// What a failed load must give back: the entities that existed and the
// switchable states of the level.
struct WorldSnapshot
{
    // The size of the entity table including its empty slots, not the number of living entities.
    int entityCount = 0;
    // One byte per slot or volume, in the order of the world's lists. Restore matches them by
    // index, so it depends on those lists keeping their order.
    DynamicArray<uint8_t> present, portals, antiPortals, deathZones;
    Entity* pinned = nullptr;
    int32_t pinJoint = -1;
    float pinOffset[3] = {0, 0, 0};
    // Stays empty when there were no panes or they could not be saved; Restore then leaves the
    // glass alone.
    std::string glassBlock;
    std::vector<const Entity*> glassPieces; // compared, never followed

    explicit WorldSnapshot(World& w)
        : pinned(w.pinnedModel), pinJoint(w.pinnedJoint), pinOffset{w.pinOffset[0], w.pinOffset[1], w.pinOffset[2]}
    {
        entityCount = w.entities.count;
        // Empty slots are noted as well, so that an entity the load puts into a former gap can be
        // told from one that was there before.
        for (int i = 0; i < w.entities.count; ++i)
            present.Add(w.entities.data[i] ? 1 : 0);
        for (int i = 0; i < w.portals.count; ++i)
            portals.Add(w.portals.data[i]->Flags);
        for (int i = 0; i < w.antiPortals.count; ++i)
            antiPortals.Add(w.antiPortals.data[i]->Disabled ? 1 : 0);
        for (int i = 0; i < w.deathZones.count; ++i)
            deathZones.Add(w.deathZones.data[i]->Flags);
        // The panes as their own block, and which entities were their pieces.
        if (w.glasses.count > 0)
        {
            GMemFile f;
            f.OpenBlock(std::malloc(64), 0, 64, true);
            if (w.SaveGlasses(&f))
                glassBlock.assign(static_cast<char*>(f.GetPtr()), size_t(f.GetSize()));
            // The bytes are copied into glassBlock above before the memory file is closed.
            f.Close();
            for (int i = 0; i < w.glasses.count; ++i)
                for (int k = 0; k < w.glasses.data[i]->pieces.count; ++k)
                    if (const Entity* e = w.glasses.data[i]->pieces.data[k])
                        glassPieces.push_back(e);
        }
    }

    // Undoes a failed load in order: entities the load made, then the panes and their pieces, then
    // the volume states, and the camera pin last.
    void Restore(World& w) const
    {
        // Entities are collected first and deleted afterwards, so the table is not changed while
        // it is scanned.
        DynamicArray<Entity*> made;
        // An entity is new when its slot lies past the old table or was empty. With entityCount 10
        // and slot 4 empty, those now in slot 4 and from slot 10 on are removed. The size is
        // tested first, which keeps the index into present within bounds. Slot 0 is not examined.
        for (int i = 1; i < w.entities.count; ++i)
            if (Entity* e = w.entities.data[i])
                if (i >= entityCount || !present.data[i])
                    made.Add(e);
        // Runs backwards, so the highest slots are emptied first.
        for (int i = made.count - 1; i >= 0; --i)
        {
            made.data[i]->UnregisterAllChildren(-1);
            w.DeleteEntity(made.data[i]);
        }
        if (!glassBlock.empty())
        {
            // The panes' pieces of before leave with whatever the load made
            // of them, and the panes come back from their own block.
            DynamicArray<Entity*> pieces;
            // Walks the world's own list and looks each entity up among the noted pointers. A
            // piece the load has already deleted is not in that list, so it is not deleted a
            // second time.
            for (Entity* e = w.firstEntity; e; e = e->Next)
                if (std::find(glassPieces.begin(), glassPieces.end(), e) != glassPieces.end())
                    pieces.Add(e);
            // A separate pass, because deleting inside the walk would free the entity whose Next
            // is read to go on.
            for (int i = 0; i < pieces.count; ++i)
                w.DeleteEntity(pieces.data[i]);
            for (int i = 0; i < w.glasses.count; ++i)
                w.glasses.data[i]->MakeWhole();
            // Restore is const and Open needs a writable buffer, hence the copy. It is declared
            // before the file and so outlives it.
            std::string bytes = glassBlock;
            GMemFile f;
            if (f.Open(bytes.data(), int32_t(bytes.size()), false))
                w.LoadGlasses(&f);
            f.Close();
        }
        // Bounded by both counts, since the load may have left the list longer or shorter than the
        // snapshot.
        for (int i = 0; i < w.portals.count && i < portals.count; ++i)
            w.portals.data[i]->Flags = portals.data[i];
        for (int i = 0; i < w.antiPortals.count && i < antiPortals.count; ++i)
            w.antiPortals.data[i]->Disabled = antiPortals.data[i] != 0;
        for (int i = 0; i < w.deathZones.count && i < deathZones.count; ++i)
            w.deathZones.data[i]->Flags = deathZones.data[i];
        // The pin comes back while its model is still in the world's table.
        if (!pinned || w.GetEntityByIndex(pinned->Id) == pinned)
            w.PinCamera2Model(pinned, pinJoint, pinOffset[0], pinOffset[1], pinOffset[2]);
    }
};

// True when the save was written whole; a failed save leaves the file that
// was there before untouched.
int SaveGame(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    // A missing engine, a missing name and a failed write all end as false, with the same message
    // box.
    const bool ok = GEngine && name && GEngine->SaveGameToFile(name);
    if (!ok)
        ShowMessageBox("SaveGame failed!!!", "Error", MessageBoxOk | MessageBoxTopmost);
    s.PushBool(ok);
    return 1;
}

// True when the save was read whole; a load that fails part-way takes back
// what it restored (the entities it made, the portal and zone states).
int LoadGame(lua_State* L)
{
    Script s(L, 0);
    char const* name = s.GetString(1, nullptr);
    World* world = TheWorld();
    bool ok = false;
    if (GEngine && name)
    {
        if (world)
        {
            // Must be taken before the load touches the world; afterwards the old entity slots and
            // states could no longer be told apart from the loaded ones.
            WorldSnapshot before(*world);
            ok = GEngine->LoadGameFromFile(name);
            if (!ok)
                before.Restore(*world);
        }
        else
            ok = GEngine->LoadGameFromFile(name);
    }
    // Shown after the rollback, so the level is already back in its earlier state while the box is
    // open. Without a world the load is still tried, but there is nothing to roll back.
    if (!ok)
        ShowMessageBox("LoadGame failed!!!", "Error", MessageBoxOk | MessageBoxTopmost);
    s.PushBool(ok);
    return 1;
}

// A function is reachable from scripts only through its row here. The closing null pair marks the
// end for Lua's registration loop and must stay last.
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
    {"AddEntity", AddEntity},
    {"RemoveEntity", RemoveEntity},
    {"GetEntityListInRange", GetEntityListInRange},
    {"GetEntityListInBox", GetEntityListInBox},
    {"FindEntityByName", FindEntityByName},
    {"FindEnvironmentAtPoint", FindEnvironmentAtPoint},
    {"UpdateAllEntities", UpdateAllEntities},
    {"GetLastExplodedEntities", GetLastExplodedEntities},
    {"EnableDrawMeshGroup", EnableDrawMeshGroup},
    {"SetTimeToDeleteMeshGroup", SetTimeToDeleteMeshGroup},
    {"SetCollisionGroupMeshGroup", SetCollisionGroupMeshGroup},
    {"EnableDeathZone", EnableDeathZone},
    {"IsPortalEnabled", IsPortalEnabled},
    {"EnablePortal", EnablePortal},
    {"IsAntiPortalEnabled", IsAntiPortalEnabled},
    {"EnableAntiPortal", EnableAntiPortal},
    {"DeleteAntiPortal", DeleteAntiPortal},
    {"CreateEnabledAntiPortalFromClosedConvexMesh", CreateEnabledAntiPortalFromClosedConvexMesh},
    {"IsLadderEnabled", IsLadderEnabled},
    {"EnableLadder", EnableLadder},
    {"CreateLadder", CreateLadder},
    {"UpdateLadder", UpdateLadder},
    {"DeleteLadder", DeleteLadder},
    {"UseSwitchZones", UseSwitchZones},
    {"SetDirLight", SetDirLight},
    {"AmbientColor", AmbientColor},
    {"GetAmbientColor", GetAmbientColor},
    {"SetupFog", SetupFog},
    {"SetFarClipDist", SetFarClipDist},
    {"SaveGame", SaveGame},
    {"LoadGame", LoadGame},
    {nullptr, nullptr},
};
} // namespace

// The table has static storage, so the returned pointer stays valid for the whole run and the
// caller must not free it.
luaL_Reg const* GetWORLDLibrary() { return kWORLD; }
