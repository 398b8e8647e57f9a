// PATH: path followers for the scripts. A follower made while the level's
// waypoints are the first generation's is handed out as a light user data;
// the library keeps every follower it made and answers a handle it did not
// make (or one already released) with its defaults: length 0, six zeros,
// finished 1. A follower made while the waypoints are the second
// generation's is an integer, its slot in the world's second-generation
// follower table (released slots are reused first); save games carry that
// table, so a handle names the same follower after a load. Slots outside
// the table and free slots give the defaults and release nothing.
//
// A first-generation follower points into the waypoints of the world's
// pathfinder; when those are emptied (a walk map loaded, a level left) or
// edited, the follower is emptied before its next use, and the script plans
// again.

#include <memory>
#include <unordered_map>
#include <vector>

#include "Script/Libraries/Libraries.h"
#include "Script/Libraries/ScriptArgs.h"
#include "Script/Libraries/WaypointGlue.h"
#include "Script/Script.h"

#include "Navigation/Pathfinder.h"
#include "Navigation/WaypointGPath.h"
#include "Navigation/WaypointGPath2.h"
#include "World/World.h"

using Arg::Float;
using Arg::Int;
using Arg::LightUD;
using Arg::Skip;
using Arg::Vec;

namespace
{
struct Follower
{
    WaypointGPath path;
    Pathfinder* boundTo = nullptr;
    uint32_t contents = 0;
    uint32_t edits = 0;
};

std::unordered_map<void*, std::unique_ptr<Follower>>& Followers()
{
    static std::unordered_map<void*, std::unique_ptr<Follower>> followers;
    return followers;
}

Pathfinder2* SecondPathfinder()
{
    World* w = WaypointGlue::CurrentWorld();
    return w ? &w->pathfinder2 : nullptr;
}

// The second-generation follower the number names, or null.
WaypointGPath2* Resolve2(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TNUMBER)
        return nullptr;
    Pathfinder2* pf = SecondPathfinder();
    const double n = lua_tonumber(L, 1);
    if (!pf || !(n >= 0 && n < double(Pathfinder2::kMaxSaveSlots) * 1024))
        return nullptr;
    return pf->FollowerAt(int(n));
}

// The follower the handle names, bound to the current world's pathfinder
// and emptied when the waypoints changed since it was filled; null for a
// handle the library does not know or when there is no world.
Follower* Resolve(void* handle)
{
    auto it = Followers().find(handle);
    if (it == Followers().end())
        return nullptr;
    Follower& f = *it->second;
    Pathfinder* pf = WaypointGlue::FirstGeneration();
    if (f.boundTo != pf || (pf && (f.contents != pf->ContentsVersion() || f.edits != WaypointGlue::Edits())))
    {
        f.path.Empty();
        if (pf)
            f.path.Init(pf, GAStarDistanceHeuristic, 0);
        f.boundTo = pf;
        f.contents = pf ? pf->ContentsVersion() : 0;
        f.edits = WaypointGlue::Edits();
    }
    return pf ? &f : nullptr;
}

bool IsLightHandle(lua_State* L) { return lua_type(L, 1) == LUA_TLIGHTUSERDATA; }

int Create(lua_State* L)
{
    if (WaypointGlue::SecondGeneration())
    {
        Pathfinder2* pf = SecondPathfinder();
        auto* follower = new WaypointGPath2();
        follower->Init(pf);
        return PushArgs(L, pf->RegisterFollower(follower));
    }
    auto f = std::make_unique<Follower>();
    Follower* raw = f.get();
    Followers().emplace(raw, std::move(f));
    Resolve(raw);
    return PushArgs(L, static_cast<void*>(raw));
}

int Release(lua_State* L)
{
    if (IsLightHandle(L))
    {
        auto [handle] = ReadArgs<LightUD>(L);
        Followers().erase(handle);
        return 0;
    }
    if (lua_isnoneornil(L, 1))
        return 0;
    auto [index] = ReadArgs<Int<-1>>(L);
    if (Pathfinder2* pf = SecondPathfinder())
        pf->ReleaseFollower(index);
    return 0;
}

int GetShortest(lua_State* L)
{
    if (!IsLightHandle(L))
    {
        auto [handle, from, to, minimum, maximum] = ReadArgs<Skip<1>, Vec<>, Vec<>, Float<>, Float<10000>>(L);
        (void)handle;
        WaypointGPath2* f = Resolve2(L);
        if (!f)
            return PushArgs(L, 0.0f);
        f->Empty();
        f->SetMoveConstraints(minimum, maximum);
        return PushArgs(L, f->GetPathfinder()->GetShortestPath(from, to, *f));
    }
    auto [handle, from, to, a, b] = ReadArgs<LightUD, Vec<>, Vec<>, Float<>, Float<10000>>(L);
    (void)a;
    (void)b;
    Follower* f = Resolve(handle);
    if (!f)
        return PushArgs(L, 0.0f);
    return PushArgs(L, f->boundTo->GetShortestPath(from, to, GAStarDistanceHeuristic, f->path, 0));
}

int GetNextPoint(lua_State* L)
{
    if (!IsLightHandle(L))
    {
        WaypointGPath2* f = Resolve2(L);
        Vector position(0, 0, 0), direction(0, 0, 0);
        if (f)
        {
            f->PeekDir(0, direction);
            if (!f->PeekPos(0, position))
                position = direction = Vector(0, 0, 0);
            f->Step();
        }
        return PushArgs(L, position, direction);
    }
    Follower* f = IsLightHandle(L) ? Resolve(std::get<0>(ReadArgs<LightUD>(L))) : nullptr;
    Vector position(0, 0, 0), direction(0, 0, 0);
    if (f)
    {
        if (!f->path.Peek(0, position, direction))
            position = direction = Vector(0, 0, 0);
        f->path.Step();
    }
    return PushArgs(L, position, direction);
}

int IsFinished(lua_State* L)
{
    if (!IsLightHandle(L))
    {
        WaypointGPath2* f = Resolve2(L);
        return PushArgs(L, f ? f->Finished() : 1);
    }
    Follower* f = IsLightHandle(L) ? Resolve(std::get<0>(ReadArgs<LightUD>(L))) : nullptr;
    return PushArgs(L, f ? f->path.Finished() : 1);
}

} // namespace

WaypointGPath* WaypointGlue::FirstGenerationFollower(void* handle)
{
    Follower* f = Resolve(handle);
    return f ? &f->path : nullptr;
}

namespace
{
luaL_Reg const kPATH[] = {
    {"Create", Create},
    {"Release", Release},
    {"GetShortest", GetShortest},
    {"GetNextPoint", GetNextPoint},
    {"IsFinished", IsFinished},
    {nullptr, nullptr},
};
} // namespace

luaL_Reg const* GetPATHLibrary() { return kPATH; }
