// The watcher's view of relay frames: the frame's map is loaded through the
// game scripts (the name passed as a value, and only when it names a level),
// and the records' entities are made, placed and removed by their relay id.

#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <unordered_map>
#include <unordered_set>

#include "Entities/Entity.h"
#include "Net/IWTV/IWTVFrame.h"
#include "Net/Protocol/EntitySynchro.h"
#include "Script/Script.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// A level's name as the data tree names its maps: letters, digits, "_",
// "-", "." and blanks, never a path.
bool IsLevelName(const char* name)
{
    const size_t n = std::strlen(name);
    if (n < 1 || n > 127 || std::strstr(name, ".."))
        return false;
    for (size_t i = 0; i < n; ++i)
    {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
              c == '.' || c == ' '))
            return false;
    }
    return true;
}

// Calls a global script function with one text argument; the result, when
// wanted and a string, comes back.
bool CallGlobal(const char* function, const char* argument, String* result)
{
    lua_State* L = GScript.Initialized() ? GScript.GetState() : nullptr;
    if (!L)
        return false;
    lua_getglobal(L, function);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return false;
    }
    int args = 0;
    if (argument)
    {
        lua_pushstring(L, argument);
        args = 1;
    }
    if (lua_pcall(L, args, 1, 0) != 0)
    {
        std::fprintf(stderr, "ERROR: %s: %s\n", function, lua_tostring(L, -1) ? lua_tostring(L, -1) : "script error");
        lua_pop(L, 1);
        return false;
    }
    if (result && lua_isstring(L, -1))
        *result = String(lua_tostring(L, -1));
    lua_pop(L, 1);
    return true;
}

World* TheWorld() { return GEngine ? GEngine->world : nullptr; }
} // namespace

String IWTVScriptMapName()
{
    String name("");
    CallGlobal("Game_DemoGetMapName", nullptr, &name);
    return name;
}

// Network errors reach the menu scripts as the other network errors do.
void IWTVScriptError(const String& text)
{
    lua_State* L = GScript.Initialized() ? GScript.GetState() : nullptr;
    if (!L)
        return;
    lua_getglobal(L, "KilnMenu_MultiplayerErrorCallback");
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        return;
    }
    lua_pushnumber(L, 1);
    lua_pushstring(L, text.AsChar() ? text.AsChar() : "");
    if (lua_pcall(L, 2, 0, 0) != 0)
        lua_pop(L, 1);
}

void IWTVShowFrame(const IWTVFrame& frame, std::unordered_map<uint32_t, int32_t>& shown, String& shownMap)
{
    if (frame.mapName.Len() > 0 && !(frame.mapName == shownMap))
    {
        shownMap = frame.mapName;
        shown.clear(); // the level's world is made anew
        if (IsLevelName(frame.mapName.AsChar()))
            CallGlobal("Game_DemoLoadLevel", frame.mapName.AsChar(), nullptr);
        else
            std::fprintf(stderr, "WARNING: a relay frame names no level of the data tree\n");
    }
    World* w = TheWorld();
    if (!w)
        return;
    std::unordered_set<uint32_t> present;
    present.reserve(frame.records.size());
    for (const auto& r : frame.records)
    {
        present.insert(r->Id());
        Entity* e = nullptr;
        auto it = shown.find(r->Id());
        if (it != shown.end())
        {
            e = w->GetEntityByIndex(it->second);
            if (e && uint32_t(e->Kind) != r->GetKind())
                e = nullptr;
        }
        if (!e)
        {
            const uint32_t kind = r->GetKind();
            if (kind != EntityKindModel && kind != EntityKindWorldMesh)
                continue; // the other kinds are not shown yet
            const String& resource = r->identity->resourceName;
            const String& name = r->identity->name;
            // Resource names stay inside the data tree.
            if (!WireNameAcceptable(resource) || !WireNameAcceptable(name) || resource.Len() == 0 ||
                !(r->scale > 0.0f && r->scale < 1.0e6f))
                continue;
            e = w->CreateEntity(int(kind), resource.AsChar(), name.AsChar(), r->scale, false, -1);
            if (!e)
                continue;
            w->AddEntity(e);
            shown[r->Id()] = e->Id;
        }
        e->SetPositionAndRotation(r->position, r->rotation);
        if (!(e->Scale == r->scale) && r->scale > 0.0f && r->scale < 1.0e6f)
            e->SetScale(r->scale);
    }
    for (auto it = shown.begin(); it != shown.end();)
    {
        if (present.count(it->first))
        {
            ++it;
            continue;
        }
        if (Entity* e = w->GetEntityByIndex(it->second))
            w->DeleteEntity(e);
        it = shown.erase(it);
    }
}
