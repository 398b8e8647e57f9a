// WPT: the level's waypoints for the scripts: editing (add, move, pick,
// select, move and delete the selection), loading a level's walk map, and
// queries (closest, random, a waypoint's paths, path length).
//
// The editing functions act on the second generation when the active
// view's second-generation flag is set, otherwise on the first; the level
// functions and queries follow the world's generation flag, which WPT.Load
// sets. WPT.EnableWP and WPT.IsEnabled act on the second generation
// whatever the flags.
//
// Indices outside their sets, and a set that does not exist, give the
// answer of "no waypoint" (no position at all from WPT.GetPosition and
// WPT.GetPos) and change nothing. WPT.Load takes only paths
// under "../Data/" of at most 259 bytes (servers and demos name maps).

#include <cfloat>
#include <cstring>
#include <string>

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptArgs.h"
#include "Script/Libraries/WaypointGlue.h"
#include "Script/Script.h"

#include "Core/System/LogBuffer.h"
#include "Navigation/Pathfinder.h"
#include "Navigation/Pathfinder2.h"
#include "Navigation/WaypointGPath2.h"
#include "Navigation/WaypointGPath.h"
#include "Platform/Window/MessageBox.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

using Arg::Bool;
using Arg::Float;
using Arg::Int;
using Arg::Name;
using Arg::Vec;

namespace WaypointGlue
{
namespace
{
// Lets Lua scripts edit, load and query the level's waypoints, which exist in two generations with
// a pathfinder each. Editing2 and Editing choose by the active view's flag, Querying2 and Querying
// by the world's flag; a function tries the second generation first and falls back on the first,
// and both may be null. Indices from scripts are checked with Known2 or SetAt before they reach a
// pathfinder's waypoints. This counter is shared through Edits and NoteEdit, so that code
// elsewhere can notice that waypoints were edited.
uint32_t edits = 0;
}

World* CurrentWorld() { return GEngine ? GEngine->world : nullptr; }

Pathfinder* FirstGeneration()
{
    World* w = CurrentWorld();
    return w ? &w->pathfinder : nullptr;
}

bool SecondGeneration()
{
    World* w = CurrentWorld();
    return w && w->secondGenerationWaypoints;
}

uint32_t Edits() { return edits; }
// The counter is unsigned and wraps to 0 after 4294967295, so compare an earlier value for being
// different, not for being smaller.
void NoteEdit() { ++edits; }
} // namespace WaypointGlue

namespace
{
using namespace WaypointGlue;

View* ActiveView()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g ? g->GetActiveView() : nullptr;
}

bool EditingSecond()
{
    View* v = ActiveView();
    // This can be true while no world exists, so a null from Editing2 does not by itself mean that
    // the first generation is being edited.
    return v && (v->Flags & View::FlagSecondGenerationWaypoints);
}

// The second generation when the active view edits it, else null.
Pathfinder2* Editing2()
{
    World* w = CurrentWorld();
    return w && EditingSecond() ? &w->pathfinder2 : nullptr;
}

// The second generation when the level's waypoints are its, else null.
Pathfinder2* Querying2()
{
    World* w = CurrentWorld();
    return w && SecondGeneration() ? &w->pathfinder2 : nullptr;
}

const Viewport* EditViewport()
{
    View* v = ActiveView();
    // The active view comes first; the world's own viewport is the fallback when there is no view.
    // The result is null when neither exists, and the callers that dereference it test for that.
    if (v)
        return &v->MainViewport;
    World* w = CurrentWorld();
    return w ? w->viewport : nullptr;
}

Vector EditEye()
{
    View* v = ActiveView();
    return v ? v->camera.Position + v->CameraOffset : Vector(0, 0, 0);
}

bool Known2(const Pathfinder2& pf, int index) { return index >= 0 && index < pf.WaypointCount(); }

// The first-generation pathfinder the editing functions work on: null when
// the active view asks for the second generation or there is no world. Its
// viewport is the active view's.
Pathfinder* Editing()
{
    View* v = ActiveView();
    if (EditingSecond())
        return nullptr;
    Pathfinder* pf = FirstGeneration();
    // Set on each call because the active view may have changed since the last one; the first
    // generation's picking and selecting take no viewport argument. A non-null pf proves that the
    // world exists, so CurrentWorld() can be dereferenced here.
    if (pf)
        pf->SetViewport(v ? &v->MainViewport : CurrentWorld()->viewport);
    return pf;
}

// The first generation for the queries, or null when the level's
// waypoints are the second generation's.
Pathfinder* Querying()
{
    return SecondGeneration() ? nullptr : FirstGeneration();
}

const WaypointSet* SetAt(Pathfinder& pf, int set, int index)
{
    // Both the set number and the index come from scripts. The set is returned only if the index
    // lies within it, so a non-null result vouches for the pair.
    const WaypointSet* s = pf.FindSet(set);
    return s && index >= 0 && index < s->NumberOfWaypoints() ? s : nullptr;
}

NavRect Normalised(int x1, int y1, int x2, int y2)
{
    NavRect r;
    // A rectangle may be dragged in any direction: the corners (10, 40) and (3, 5) give left 3,
    // right 10, top 5 and bottom 40.
    r.left = std::min(x1, x2);
    r.right = std::max(x1, x2);
    r.top = std::min(y1, y2);
    r.bottom = std::max(y1, y2);
    return r;
}

int Add(lua_State* L)
{
    if (Pathfinder2* p2 = Editing2())
    {
        Waypoint2 w;
        w.position = Vector(0.5f, 0.5f, 0.5f);
        const int set = p2->GetValidCurrentSet();
        // The set number is compared with the limit while it is still an int. Narrowing it to
        // uint16_t first could turn a number that is too large into a valid one.
        if (set >= Pathfinder2::kMaxSets)
            return PushArgs(L, -1);
        w.set = uint16_t(set);
        return PushArgs(L, p2->AddWaypoint(w));
    }
    // Reached when the view asks for the second generation but there is no world. Leaving here
    // keeps the edit count unchanged, as nothing was added.
    if (EditingSecond())
        return PushArgs(L, -1);
    Pathfinder* pf = Editing();
    NoteEdit();
    return PushArgs(L, pf ? pf->AddWaypoint(Waypoint(0.5f, 0.5f, 0.5f)) : -1);
}

int SetPos(lua_State* L)
{
    auto [index, p] = ReadArgs<Int<>, Vec<>>(L);
    if (Pathfinder2* p2 = Editing2())
    {
        if (Known2(*p2, index))
            p2->MoveWaypoint(index, p, false);
        return 0;
    }
    if (Pathfinder* pf = Editing())
    {
        WaypointSet* set = pf->GetCurrentWaypointSet();
        // In the first generation an index counts within the current set, so the same number means
        // another waypoint once the current set changes. The second generation above has a single
        // numbering.
        if (set && index >= 0 && index < set->NumberOfWaypoints())
            pf->MoveWaypoint(index, p, 0);
    }
    NoteEdit();
    return 0;
}

int Pick(lua_State* L)
{
    auto [x, y, radius] = ReadArgs<Int<>, Int<>, Float<>>(L);
    if (Pathfinder2* p2 = Editing2())
    {
        const Viewport* v = EditViewport();
        // The second generation needs the viewport passed in and cannot pick without one. For the
        // first, Editing has already set it.
        return PushArgs(L, v ? p2->PickWaypoint(*v, x, y, radius, false) : -1);
    }
    Pathfinder* pf = Editing();
    return PushArgs(L, pf ? pf->PickWaypoint(x, y, radius) : -1);
}

int FastPickCurrentSet(lua_State* L)
{
    auto [x, y, radius] = ReadArgs<Int<>, Int<>, Float<>>(L);
    Pathfinder2* p2 = Editing2();
    const Viewport* v = EditViewport();
    // There is no first-generation branch: when the view edits the first generation, p2 is null
    // and the call does nothing.
    if (p2 && v)
        p2->FastPickCurrentSet(*v, x, y, radius);
    return 0;
}

int EnableDisableSet(lua_State* L)
{
    auto [x, y, radius] = ReadArgs<Int<>, Int<>, Float<>>(L);
    Pathfinder2* p2 = Editing2();
    const Viewport* v = EditViewport();
    if (p2 && v)
        p2->SwitchSetEnabling(*v, x, y, radius);
    return 0;
}

int Select(lua_State* L)
{
    auto [x1, y1, x2, y2, radius, add] = ReadArgs<Int<>, Int<>, Int<>, Int<>, Float<>, Int<>>(L);
    const NavRect r = Normalised(x1, y1, x2, y2);
    if (Pathfinder2* p2 = Editing2())
        return PushArgs(L, p2->Selection(EditViewport(), EditEye(), radius, &r, add != 0));
    Pathfinder* pf = Editing();
    return PushArgs(L, pf ? pf->Selection(radius, &r, add) : -1);
}

int UnselectAll(lua_State*)
{
    if (Pathfinder2* p2 = Editing2())
    {
        // These are the calls that Select and SelectFloors make, but with no rectangle and with
        // add off. Waypoints and floors hold separate selections, so both have to be emptied.
        p2->Selection(EditViewport(), EditEye(), 0, nullptr, false);
        p2->floors.SelectInRect(EditViewport(), nullptr, false);
        return 0;
    }
    if (Pathfinder* pf = Editing())
    {
        pf->Selection(0, nullptr, 0);
        pf->FloorSelection(nullptr, 0);
    }
    return 0;
}

int SelectFloors(lua_State* L)
{
    auto [x1, y1, x2, y2, add] = ReadArgs<Int<>, Int<>, Int<>, Int<>, Int<>>(L);
    const NavRect r = Normalised(x1, y1, x2, y2);
    if (Pathfinder2* p2 = Editing2())
        p2->floors.SelectInRect(EditViewport(), &r, add != 0);
    else if (Pathfinder* pf = Editing())
        pf->FloorSelection(&r, add);
    return 0;
}

int MoveSelected(lua_State* L)
{
    auto [d] = ReadArgs<Vec<>>(L);
    if (Pathfinder2* p2 = Editing2())
        p2->Selected_Displace(d);
    else if (Pathfinder* pf = Editing())
        pf->DisplaceSelected(d);
    NoteEdit();
    return 0;
}

int RecalculateSelected(lua_State*)
{
    if (Pathfinder2* p2 = Editing2())
        p2->Selected_Recalculate();
    else if (Pathfinder* pf = Editing())
        pf->RecalculateSelected();
    return 0;
}

int DeleteSelected(lua_State*)
{
    if (Pathfinder2* p2 = Editing2())
        p2->Selected_Remove();
    else if (Pathfinder* pf = Editing())
        pf->RemoveSelected();
    NoteEdit();
    return 0;
}

int GetPos(lua_State* L)
{
    auto [index] = ReadArgs<Int<>>(L);
    // Either flag is enough here, unlike in the other functions, so an editor view on a
    // second-generation level gets an answer whichever flag is set. Editing2 and Querying2 each
    // test one flag, which is why neither is used.
    if (EditingSecond() || SecondGeneration())
    {
        World* w = CurrentWorld();
        if (!w || !Known2(w->pathfinder2, index))
            return 0;
        return PushArgs(L, w->pathfinder2[index].position);
    }
    Pathfinder* pf = Editing();
    WaypointSet* set = pf ? pf->GetCurrentWaypointSet() : nullptr;
    if (!set || index < 0 || index >= set->NumberOfWaypoints())
        return 0;
    return PushArgs(L, (*set)[index].AsVector());
}

// Accepts "../Data/..." (either separator, any case) without a ".."
// component after it, of at most 259 bytes.
bool AcceptableMapPath(const std::string& path)
{
    if (path.size() > 259)
        return false;
    std::string p = path;
    for (char& c : p)
        if (c == '\\')
            c = '/';
    if (p.size() < 8 || strncasecmp(p.c_str(), "../data/", 8) != 0)
        return false;
    size_t at = 8;
    while (at <= p.size())
    {
        // Walks the components after the prefix. For "../Data/a/../b" the first round sees "a" at
        // 8, the second sees ".." at 10 and refuses the path. For the last component find returns
        // npos, which min turns into the end of the string. A name such as "..a" passes, since the
        // whole component must equal "..".
        const size_t end = std::min(p.find('/', at), p.size());
        if (p.compare(at, end - at, "..") == 0)
            return false;
        at = end + 1;
    }
    return true;
}

std::string WithExtension(const std::string& path, size_t at, const char* extension)
{
    // Cuts everything from at onward, not just the extension: "../Data/a.wpm" with at 9 and ".wps"
    // gives "../Data/a.wps".
    return path.substr(0, at) + extension;
}

int Load(lua_State* L)
{
    auto [name, flag] = ReadArgs<Name, Bool<false>>(L);
    World* world = CurrentWorld();
    if (!world)
        return 0;
    const std::string path = name;
    if (!AcceptableMapPath(path))
    {
        GLog.Print("WARNING: WPT.Load refuses the walk map \"%.300s\": not a path under ../Data of at most 259 "
                   "bytes\n",
                   name);
        return 0;
    }
    // Both generations are emptied before the files are tried, so a load that fails leaves the
    // level without waypoints and not with those of the previous map. A refused path returns above
    // and leaves them as they were.
    world->pathfinder2.ClearContents();
    world->pathfinder.ClearContents();
    world->secondGenerationWaypoints = true;
    NoteEdit();
    const size_t wpm = path.find(".wpm");
    if (wpm != std::string::npos)
    {
        // A ".wpm" name is first tried as second-generation data beside it: "a.wpm" loads "a.wps"
        // and then the floors in "a.fls". If that fails, the message is shown and the first
        // generation loads "a.wpm" and "a.flm".
        if (world->pathfinder2.LoadContents(WithExtension(path, wpm, ".wps").c_str(), 1.0f, flag))
        {
            world->pathfinder2.LoadFloors(WithExtension(path, wpm, ".fls").c_str(), 1.0f);
            return 0;
        }
        ShowMessageBox("Old waypoint format don't work with savegame!!", "Warning!!",
                       MessageBoxOk | MessageBoxTopmost);
        // The flag was set to true above, so it has to be taken back here, or the queries would
        // look in the empty second generation.
        world->secondGenerationWaypoints = false;
        world->pathfinder.LoadContents(WithExtension(path, wpm, ".wpm").c_str(), 1.0f, flag);
        world->pathfinder.LoadFloors(WithExtension(path, wpm, ".flm").c_str(), 1.0f);
        return 0;
    }
    const size_t wps = path.find(".wps");
    // Floors are loaded after their waypoints and just when those loaded. A path with neither
    // extension loads nothing, and the level stays on an empty second generation.
    if (wps != std::string::npos && world->pathfinder2.LoadContents(path.c_str(), 1.0f, flag))
        world->pathfinder2.LoadFloors(WithExtension(path, wps, ".fls").c_str(), 1.0f);
    return 0;
}

int FlipZ(lua_State*)
{
    if (Pathfinder2* p2 = Querying2())
        p2->FlipZ();
    else if (Pathfinder* pf = Querying())
        pf->FlipZ();
    NoteEdit();
    return 0;
}

int GetClosest(lua_State* L)
{
    auto [p] = ReadArgs<Vec<>>(L);
    if (Pathfinder2* p2 = Querying2())
    {
        int index = -1;
        float distance = FLT_MAX;
        p2->GetClosestWaypoint(p, index, distance);
        // The second generation has no zones, so the first result is 0 and an index of -1 alone
        // means that nothing was found. The first generation answers -1, -1 in that case, so
        // scripts should test the index, not the zone.
        return PushArgs(L, 0, index);
    }
    Pathfinder* pf = Querying();
    if (!pf)
        return PushArgs(L, 0, -1);
    int zone = -1, index = -1;
    float distance = FLT_MAX;
    pf->GetClosestWaypoint(p, zone, index, distance);
    if (zone == -1)
        return PushArgs(L, -1, -1);
    return PushArgs(L, zone, index);
}

// A generator of this function's own (the engine's shared one is left
// alone), seeded with the whole seconds of the engine's clock: calls within
// one second draw the same numbers.
class SecondsRandom
{
public:
    explicit SecondsRandom(uint32_t seed) : state(seed) {}
    int Next()
    {
        // A linear congruential step that relies on unsigned arithmetic wrapping at 32 bits. The
        // result is taken from bits 16 to 30 and lies between 0 and 32767, so it is not negative
        // and can be used with %. Seed 1 gives state 2745024 and the number 41; among 10 waypoints
        // that picks index 1.
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    }

private:
    uint32_t state;
};

int GetRandomPoint(lua_State* L)
{
    if (Pathfinder2* p2 = Querying2())
    {
        // An empty set has to leave before the modulo below, which would otherwise divide by zero.
        if (p2->WaypointCount() == 0)
            return 0;
        SecondsRandom random(uint32_t(int64_t(GEngine->driver.GetTickCount())));
        const Vector p = (*p2)[random.Next() % p2->WaypointCount()].position;
        // The result is not the waypoint itself but a point shifted by 1 in x and -1 in z: (10, 2,
        // 5) comes back as (11, 2, 4).
        return PushArgs(L, Vector(p.x + 1, p.y, p.z - 1));
    }
    Pathfinder* pf = Querying();
    World* world = CurrentWorld();
    if (!pf || !world || world->zones.Size() == 0)
        return 0;
    SecondsRandom random(uint32_t(int64_t(GEngine->driver.GetTickCount())));
    // The first number drawn picks the zone and the second a waypoint in it. A zone whose set is
    // missing or empty gives no result and no other zone is tried, so a script has to be ready for
    // nil.
    const int zone = random.Next() % world->zones.Size();
    const WaypointSet* set = pf->FindSet(zone);
    if (!set || set->NumberOfWaypoints() == 0)
        return 0;
    const Vector p = (*set)[random.Next() % set->NumberOfWaypoints()].AsVector();
    return PushArgs(L, Vector(p.x + 1, p.y, p.z - 1));
}

int GetPosition(lua_State* L)
{
    auto [set, index] = ReadArgs<Int<>, Int<>>(L);
    if (Pathfinder2* p2 = Querying2())
    {
        // The set argument is ignored in the second generation, where the index alone names the
        // waypoint.
        if (!Known2(*p2, index))
            return 0;
        return PushArgs(L, (*p2)[index].position);
    }
    Pathfinder* pf = Querying();
    // No result for a waypoint that is not there, so that a script can
    // walk a set's indices until they end.
    if (!pf || !SetAt(*pf, set, index))
        return 0;
    return PushArgs(L, pf->GetWaypointPosition(set, index));
}

int GetPathsNumber(lua_State* L)
{
    auto [set, index] = ReadArgs<Int<>, Int<>>(L);
    if (Pathfinder2* p2 = Querying2())
        return PushArgs(L, Known2(*p2, index) ? p2->GetWaypointPaths(index) : 0);
    Pathfinder* pf = Querying();
    if (!pf || !SetAt(*pf, set, index))
        return PushArgs(L, 0);
    return PushArgs(L, pf->GetWaypointPaths(set, index));
}

int GetWaypointByPathNumber(lua_State* L)
{
    auto [set, index, number] = ReadArgs<Int<>, Int<>, Int<>>(L);
    if (Pathfinder2* p2 = Querying2())
    {
        // The path number is compared with the waypoint's own path count, which may be asked for
        // only once Known2 has accepted the index; || keeps that order. The answer -1, -1.0 means
        // no such path.
        if (!Known2(*p2, index) || number < 0 || number >= p2->GetWaypointPaths(index))
            return PushArgs(L, -1, -1.0f);
        int out = -1;
        float length = -1.0f;
        p2->GetWaypointPath(index, number, out, length);
        return PushArgs(L, out, length);
    }
    Pathfinder* pf = Querying();
    if (!pf || !SetAt(*pf, set, index))
        return PushArgs(L, -1, -1.0f);
    int out = -1;
    float length = -1.0f;
    pf->GetWaypointPath(set, index, number, out, length);
    return PushArgs(L, out, length);
}

int GetLength(lua_State* L)
{
    auto [from, to] = ReadArgs<Vec<>, Vec<>>(L);
    if (Pathfinder2* p2 = Querying2())
    {
        // One follower for every call; it is planned anew each time.
        static WaypointGPath2 path2;
        // The object outlives the call, so it is emptied before use to drop any earlier plan, then
        // bound to this level's pathfinder, which may differ from the last one. Emptying it again
        // afterwards keeps no plan between calls.
        path2.Empty();
        path2.Init(p2);
        const float length = p2->GetShortestPath(from, to, path2);
        path2.Empty();
        return PushArgs(L, length);
    }
    Pathfinder* pf = Querying();
    // Without waypoints to search the length is 0, the same number as for a path that goes
    // nowhere.
    if (!pf)
        return PushArgs(L, 0.0f);
    // One path object for every call; it is filled anew each time.
    static WaypointGPath path;
    path.Empty();
    path.Init(pf, GAStarDistanceHeuristic, 0);
    const float length = pf->GetShortestPath(from, to, GAStarDistanceHeuristic, path, 0);
    path.Empty();
    return PushArgs(L, length);
}

int EnableWP(lua_State* L)
{
    auto [index, enabled] = ReadArgs<Int<>, Bool<true>>(L);
    World* w = CurrentWorld();
    if (w && Known2(w->pathfinder2, index))
        w->pathfinder2.EnableWaypoint(index, enabled);
    return 0;
}

int IsEnabled(lua_State* L)
{
    auto [index] = ReadArgs<Int<>>(L);
    World* w = CurrentWorld();
    // The tests run from left to right, so the pathfinder is asked only about an index it has. A
    // missing world or unknown index gives false, the same answer as a disabled waypoint.
    return PushArgs(L, w && Known2(w->pathfinder2, index) && w->pathfinder2.WaypointEnabled(index));
}

// Scripts find the functions by these strings, and the null pair has to stay at the end to stop
// whoever reads the table.
luaL_Reg const kWPT[] = {
    {"Add", Add},
    {"SetPos", SetPos},
    {"Pick", Pick},
    {"FastPickCurrentSet", FastPickCurrentSet},
    {"EnableDisableSet", EnableDisableSet},
    {"Select", Select},
    {"UnselectAll", UnselectAll},
    {"SelectFloors", SelectFloors},
    {"MoveSelected", MoveSelected},
    {"RecalculateSelected", RecalculateSelected},
    {"DeleteSelected", DeleteSelected},
    {"GetPos", GetPos},
    {"Load", Load},
    {"FlipZ", FlipZ},
    {"GetClosest", GetClosest},
    {"GetRandomPoint", GetRandomPoint},
    {"GetPosition", GetPosition},
    {"GetPathsNumber", GetPathsNumber},
    {"GetWaypointByPathNumber", GetWaypointByPathNumber},
    {"GetLength", GetLength},
    {"EnableWP", EnableWP},
    {"IsEnabled", IsEnabled},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetWPTLibrary() { return kWPT; }
