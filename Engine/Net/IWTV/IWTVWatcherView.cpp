// The watcher's view of relay frames: the frame's map is loaded through the
// game scripts (the name passed as a value, and only when it names a level),
// the records' entities are made (or found: the level's own entities have
// the same ids on both sides), placed, attached to their parents and removed
// by their relay id, and the header's world effects are applied.
//
// Models, world meshes, lights, particle effects, billboards and trails are
// made. Decals are not: their triangles are cut from the target mesh when
// they are spawned and a record carries neither them nor the spawn matrix.
// Names from the wire (resources, textures, emitters) must stay inside the
// data tree; numbers that are not finite are not applied.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <unordered_map>
#include <unordered_set>

#include "Entities/Billboard.h"
#include "Entities/Entity.h"
#include "Entities/Light.h"
#include "Entities/ParticleEffect.h"
#include "Net/IWTV/IWTVFrame.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/View.h"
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

namespace
{
bool Finite(float f) { return std::isfinite(f); }
bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool Finite(const Quaternion& q) { return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z); }

bool Shows(uint32_t kind)
{
    switch (kind)
    {
    case EntityKindModel:
    case EntityKindWorldMesh:
    case EntityKindLight:
    case EntityKindParticleEffect:
    case EntityKindBillboard:
    case EntityKindTrail: return true;
    default: return false;
    }
}

void ApplyLight(Light* l, const IWTVLightRecord& r)
{
    if (r.lightType <= uint32_t(Light::TypeSpot) && int(r.lightType) != l->GetType())
        l->SetType(int(r.lightType));
    l->color = Color(r.color);
    if (Finite(r.intensity))
        l->intensity = r.intensity;
    if (Finite(r.direction))
        l->SetDirection(r.direction);
    if (Finite(r.coneAngle))
        l->SetConeAngleCos(r.coneAngle);
    if (Finite(r.innerConeAngle))
        l->SetInnerConeCos(r.innerConeAngle);
    if (Finite(r.falloffStart))
        l->SetFalloff(r.falloffStart);
    if (Finite(r.radius) && r.radius >= 0.0f && !(r.radius == l->GetRadius()))
        l->SetRadius(r.radius);
    if (WireNameAcceptable(r.projectorTexture))
        l->SetProjectorTexture(r.projectorTexture);
    l->EnableDynamic((r.flags & Light::FlagDynamic) != 0);
}

void ApplyBillboard(Billboard* b, const IWTVBillboardRecord& r)
{
    for (float v : r.values)
        if (!Finite(v))
            return;
    if (!Finite(r.trailing[0]) || !Finite(r.trailing[1]))
        return;
    b->mode = int32_t(r.coronaMode);
    if (!(r.textureName == b->textureName) && WireNameAcceptable(r.textureName))
        b->SetTexture(r.textureName.Len() > 0 ? r.textureName.AsChar() : nullptr, 0);
    b->color = r.spriteColor;
    b->SetCorona((r.billboardFlags & Billboard::FlagCorona) != 0);
    b->billboardFlags = r.billboardFlags;
    b->fadeTime = r.values[0], b->fadeInTime = r.values[1], b->fadeOutTime = r.values[2];
    b->alpha = r.values[3], b->maxAlpha = r.values[4], b->cameraDistance = r.values[5];
    b->farDistance = r.values[6], b->nearDistance = r.values[7], b->farSize = r.values[8];
    b->nearSize = r.values[9], b->maxDistance = r.values[10], b->traceEndOffset = r.values[11];
}

// The emitters come from their definitions by name, once, when the effect
// is made; later frames move the placements.
void MakeEmitters(ParticleEffect* p, const IWTVParticleRecord& r)
{
    ParticleSystem* system = p->GetParticleSystem();
    if (!system)
        return;
    for (const IWTVEmitterState& s : r.emitters)
    {
        if (s.name.Len() == 0 || !WireNameAcceptable(s.name))
            continue;
        ParticleEmitter* e = system->CreateEmitter(s.name.AsChar(), false);
        if (p->AddEmitter(e) < 0 && e && !e->Owner)
            e->Flags &= ~EmitterFlagActive;
    }
}

void ApplyEffect(ParticleEffect* p, const IWTVParticleRecord& r)
{
    if (Finite(r.parentOffset) && Finite(r.secondOffset))
    {
        p->parentOffset = r.parentOffset;
        p->cameraPull = r.secondOffset;
    }
    if (Finite(r.rotationOffset))
    {
        p->hasRotationOffset = r.hasRotationOffset ? 1 : 0;
        p->rotationOffset = r.rotationOffset;
    }
    p->immortal = r.immortal ? 1 : 0;
    const int n = std::min(p->emitterCount, int(r.emitters.size()));
    for (int i = 0; i < n; ++i)
    {
        ParticleEffect::EmitterDef& d = p->emitters[i];
        const IWTVEmitterState& s = r.emitters[size_t(i)];
        float scale = 1.0f;
        std::memcpy(&scale, &s.trailing, 4);
        if (Finite(s.definitionPosition) && Finite(s.definitionAngles) && Finite(scale) && scale > 0.0f && scale < 1.0e6f)
        {
            d.offset = s.definitionPosition;
            d.angles = s.definitionAngles;
            d.emitterScale = scale;
        }
    }
    if (!r.active && p->alive)
        p->Deactivate(0);
    else if (r.active && !p->alive)
        p->Restart();
    p->SetupEmitters(false);
}

void ApplyBlock(Entity* e, const IWTVRecord& r)
{
    switch (r.GetKind())
    {
    case EntityKindLight: ApplyLight(static_cast<Light*>(e), static_cast<const IWTVLightRecord&>(r)); break;
    case EntityKindBillboard:
        ApplyBillboard(static_cast<Billboard*>(e), static_cast<const IWTVBillboardRecord&>(r));
        break;
    case EntityKindParticleEffect:
        ApplyEffect(static_cast<ParticleEffect*>(e), static_cast<const IWTVParticleRecord&>(r));
        break;
    default: break;
    }
}

// The header's world effects; the camera only when the header carries a
// view (a hosted game's has none, and the watcher keeps its own camera).
void ApplyHeader(const IWTVHeader& h, World* w)
{
    if (Finite(h.warp))
    {
        w->ghostsFX = h.ghosts;
        w->demonFX = h.demon;
        w->superDemonFX = h.superDemon;
        w->settings.demonWarp = h.warp;
    }
    View* view = GEngine && GEngine->graphics ? GEngine->graphics->GetActiveView() : nullptr;
    if (!view || !(h.fov > 0.0f && h.fov < 180.0f) || !Finite(h.cameraPosition) || !Finite(h.cameraRotation))
        return;
    view->camera.SetPosition(h.cameraPosition);
    view->camera.SetDispPosition(Vector(0, 0, 0));
    view->camera.SetRotation(h.cameraRotation);
    view->camera.InverseTransform();
    view->camera.SetFOV(h.fov);
}
} // namespace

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
    ApplyHeader(frame.header, w);
    std::unordered_set<uint32_t> present;
    present.reserve(frame.records.size());
    std::vector<std::pair<Entity*, const IWTVRecord*>> placed;
    placed.reserve(frame.records.size());
    // The local entities shown already, so that none is taken twice.
    std::unordered_set<int32_t> localIds;
    localIds.reserve(shown.size() + frame.records.size());
    for (const auto& entry : shown)
        localIds.insert(entry.second);
    for (const auto& r : frame.records)
    {
        present.insert(r->Id());
        const uint32_t kind = r->GetKind();
        const String& resource = r->identity->resourceName;
        Entity* e = nullptr;
        auto it = shown.find(r->Id());
        if (it != shown.end())
        {
            e = w->GetEntityByIndex(it->second);
            // Another entity under the same id (a restarted server numbers
            // its entities anew): made again.
            if (e && (uint32_t(e->Kind) != kind || !(e->ResourceName == resource)))
            {
                w->DeleteEntity(e);
                e = nullptr;
            }
            if (!e)
                shown.erase(it);
        }
        if (!e && Shows(kind))
        {
            // Both sides load the level the same way, so its own entities
            // (a listen server's placed lights, say) have the same ids here:
            // such an entity is the one shown, not a copy beside it.
            Entity* own = w->GetEntityByIndex(int32_t(r->Id()));
            if (own && uint32_t(own->Id) == r->Id() && uint32_t(own->Kind) == kind && own->ResourceName == resource)
            {
                if (!localIds.count(own->Id))
                {
                    e = own;
                    shown[r->Id()] = e->Id;
                    localIds.insert(e->Id);
                }
            }
        }
        if (!e)
        {
            if (!Shows(kind))
                continue;
            const String& name = r->identity->name;
            // Resource names stay inside the data tree.
            if (!WireNameAcceptable(resource) || !WireNameAcceptable(name) || resource.Len() == 0 ||
                !(r->scale > 0.0f && r->scale < 1.0e6f))
                continue;
            e = w->CreateEntity(int(kind), resource.AsChar(), name.AsChar(), r->scale, false, -1);
            if (!e)
                continue;
            if (kind == EntityKindParticleEffect)
                MakeEmitters(static_cast<ParticleEffect*>(e), static_cast<const IWTVParticleRecord&>(*r));
            w->AddEntity(e);
            shown[r->Id()] = e->Id;
            localIds.insert(e->Id);
        }
        if (Finite(r->position) && Finite(r->rotation))
            e->SetPositionAndRotation(r->position, r->rotation);
        if (!(e->Scale == r->scale) && r->scale > 0.0f && r->scale < 1.0e6f)
            e->SetScale(r->scale);
        ApplyBlock(e, *r);
        placed.emplace_back(e, r.get());
    }
    // Parents are attached once every entity of the frame exists: records
    // come highest id first, and a parent may have the lower id.
    for (auto [e, r] : placed)
    {
        Entity* parent = nullptr;
        if (r->parentId != 0)
        {
            auto it = shown.find(r->parentId);
            parent = it != shown.end() ? w->GetEntityByIndex(it->second) : nullptr;
        }
        if (parent == e)
            parent = nullptr;
        if (parent != e->parent || (parent && (e->followParent != r->followsParent || e->parentJoint != uint8_t(r->parentJoint))))
        {
            if (parent)
                parent->RegisterChild(e, r->followsParent, uint8_t(r->parentJoint));
            else if (e->parent)
                e->parent->UnregisterChild(e);
        }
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
