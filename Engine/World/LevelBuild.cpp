// Building a loaded level for play (World::Init) and taking it down again.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Core/Files/GFile.h"
#include "Core/Object/ObjectPackage.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Audio/MilesEngine.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/TextureAtlasCache.h"
#include "Entities/Entity.h"
#include "Entities/Volume.h"
#include "Menu/LoadingScreen.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/EnvironmentBlender.h"
#include "World/Meshes/WorldMesh.h"
#include "World/Glass.h"
#include "World/World.h"

#include "Render/Device/GraphicsDevice.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
template <class T>
void DeleteAll(DynamicArray<T*>& list)
{
    for (int i = 0; i < list.count; ++i)
        delete list.data[i];
    list.Clear();
}

bool BoxSet(const BoundingBox& b) { return b.min.x < FLT_MAX && b.min.y < FLT_MAX && b.min.z < FLT_MAX; }

void RemoveFrom(DynamicArray<Portal*>& portalList, DynamicArray<int>& indexList, Portal* portal)
{
    for (int i = 0; i < portalList.count;)
        if (portalList.data[i] == portal)
        {
            portalList.Remove(i);
            if (i < indexList.count)
                indexList.Remove(i);
        }
        else
            ++i;
}
} // namespace

namespace
{
// A step of the loading screen with its text (when it is shown; none for
// a null text).
void ShowStep(char const* text)
{
    if (LoadingScreen* s = text ? World::ActiveLoadingScreen() : nullptr)
    {
        s->SetLoadingText(text, false);
        s->Progress(1, false);
    }
}

void ShowNow(char const* text)
{
    if (LoadingScreen* s = text ? World::ActiveLoadingScreen() : nullptr)
    {
        s->SetLoadingText(text, true);
        s->Progress(1, false);
    }
}
} // namespace

void World::Init(float scale)
{
    focusTracker.Init();
    BuildLevel(scale, false);
}

void World::FastWorldInitFromSave()
{
    // The release for a save took the level down and the level script
    // loaded the map again, so the level's structure is built as Init
    // builds it; the physics comes back from the level's meshes without a
    // new start, and the loading screen is not advanced.
    BuildLevel(WorldScale, true);
}

void World::BuildLevel(float scale, bool fromSave)
{
    blender.Reset();
    if (LoadingScreen* s = fromSave ? nullptr : ActiveLoadingScreen())
    {
        s->OverallSteps += 10;
        s->PercentPerStep = 1.0f;
    }
    if (scale == 0.0f)
        scale = 1.0f; // an unscaled level
    if (scale != 1.0f)
    {
        for (int i = 0; i < volumes.count; ++i)
            if (Volume* v = Volume::Of(volumes.data[i]))
                v->PreScale(scale);
        for (int i = 0; i < meshes.count; ++i)
            if (meshes.data[i])
                meshes.data[i]->PreScale(scale);
        for (DynamicArray<Zone*>* list : {&zones, &switchZones, &deathZones, &iceZones, &ladderZones})
            for (int i = 0; i < list->count; ++i)
                list->data[i]->Scale(scale);
        for (int i = 0; i < antiPortals.count; ++i)
            antiPortals.data[i]->Scale(scale);
        for (int i = 0; i < portals.count; ++i)
        {
            Portal* p = portals.data[i];
            p->Scale(scale);
            if (p->Polygon.UsedVerts() >= 3)
                p->PlaneIndex = CreatePlane(p->Polygon.verts[0], p->Polygon.verts[1], p->Polygon.verts[2]);
        }
        WorldScale = scale;
    }
    ShowStep(fromSave ? nullptr : "Building zones");
    BuildZones();
    ShowStep(fromSave ? nullptr : "Building volumetrics");
    BuildVolumetrics();
    ShowStep(fromSave ? nullptr : "Building rendering targets");
    // With a graphics device each mesh and volume is set up for drawing
    // (which derives its flags from its name too); without one (the
    // dedicated server) only the flags are derived.
    GraphicsDevice* graphics = GEngine ? GEngine->graphics : nullptr;
    for (int i = 0; i < meshes.count; ++i)
        if (WorldMesh* m = meshes.data[i])
        {
            if (graphics)
                m->RenderInitialize(graphics->device, graphics->materials, "");
            else
                m->SetupFlags();
        }
    for (int i = 0; graphics && i < volumes.count; ++i)
        if (volumes.data[i])
            volumes.data[i]->RenderInitialize(graphics->device, graphics->materials, "");
    // A new level starts from the environment blender's rest and from a
    // fresh luminance: the last level's adapted brightness does not carry
    // over into the first frames of this one.
    if (graphics && graphics->deferred)
    {
        blender.Reset();
        graphics->deferred->ResetLuminance();
    }
    // The panes are known before the physics makes their bodies.
    CollectGlassPanes();
    ShowNow(fromSave ? nullptr : "Loading physics");
    if (physicsWorld)
    {
        if (physicsSceneName.Len() > 0)
            physicsWorld->GetFromHKE(physicsSceneName.AsChar());
        else if (fromSave)
            physicsWorld->ReloadWorldFromSave();
        else
            physicsWorld->ReloadWorld();
    }
    // Each zone's potentially visible set, once the zones know their
    // portals.
    SceneRender::RecalculateWorldPVS(this);
    ShowNow(fromSave ? nullptr : "World init done");
    initialised = true;
    // The screen effects of the last level (a depth of field a script left
    // on, say) do not carry over into this one.
    if (View* view = graphics ? graphics->GetActiveView() : nullptr)
        view->effects.dof.Clear();
}

void World::CollectGlassPanes()
{
    for (int i = 0; i < meshes.count; ++i)
    {
        WorldMesh* m = meshes.data[i];
        if (!m || !m->GetName().Len() || !std::strstr(m->GetName().AsChar(), "breakglass"))
            continue;
        bool known = false;
        for (int k = 0; k < glasses.count && !known; ++k)
            known = glasses.data[k]->pane == m;
        if (!known)
            glasses.Add(new Glass(m));
    }
}

namespace
{
// The cut list of a pane: planes square to the pane at turning angles, each
// splitting one of the earlier pieces, so that the pane breaks into
// shards of similar size.
std::vector<uint8_t> PaneCutList(const WorldMesh& pane, int cuts)
{
    const BoundingBox& box = pane.WorldBox;
    const Vector thin = MinorAxis((box.max - box.min) * 0.5f);
    // thin is an axis; u and v span the pane.
    const Vector u = Cross(thin, thin.y != 0.0f ? Vector(1, 0, 0) : Vector(0, 1, 0));
    const Vector v = Cross(thin, u);
    std::vector<uint8_t> bytes;
    auto put = [&bytes](const void* p, size_t n) {
        bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const int32_t count = cuts;
    put(&count, 4);
    for (int32_t i = 0; i < count; ++i)
    {
        const float angle = 0.7f + 2.39996323f * float(i);
        const Vector n = u * std::cos(angle) + v * std::sin(angle);
        const int32_t piece = i / 2;
        put(&n.x, 4);
        put(&n.y, 4);
        put(&n.z, 4);
        put(&piece, 4);
    }
    return bytes;
}
} // namespace

void World::BuildGlasses()
{
    for (int i = 0; i < glasses.count; ++i)
    {
        Glass* g = glasses.data[i];
        if (!g->pane || g->broken || g->pieces.count > 0)
            continue;
        g->pane->RecomputeBox();
        std::vector<uint8_t> bytes = PaneCutList(*g->pane, 7);
        GMemFile f;
        if (f.Open(bytes.data(), int32_t(bytes.size()), false) && !g->BuildPieces(&f))
            ReportRefusal("WARNING: World: pane \"%s\" cannot be cut into pieces\n", g->pane->GetName().AsChar());
        f.Close();
    }
}

void World::TickGlasses()
{
    for (int i = 0; i < glasses.count; ++i)
        if (Glass* g = glasses.data[i]; g->hit && !g->broken)
            g->Break(g->hitPoint, g->hitValue, g->hitDirection);
}

void World::BuildZones()
{
    for (int i = 0; i < portals.count; ++i)
    {
        portals.data[i]->Zones.Clear();
        portals.data[i]->ZoneIndices.Clear();
    }
    for (int i = 0; i < zones.count; ++i)
    {
        Zone* z = zones.data[i];
        z->Portals.Clear();
        z->PortalIndices.Clear();
        z->AntiPortals.Clear();
        z->ClearEntityList();
    }
    for (int i = 0; i < zones.count; ++i)
        for (int a = 0; a < antiPortals.count; ++a)
            if (zones.data[i]->BoxTest(antiPortals.data[a]->Box))
                zones.data[i]->AntiPortals.Add(antiPortals.data[a]);

    // A portal must lie in two zones at least.
    for (int p = 0; p < portals.count;)
    {
        int found = 0;
        for (int z = 0; z < zones.count; ++z)
            if (zones.data[z]->PortalTest(*portals.data[p], 2.0f))
                ++found;
        if (found < 2)
        {
            ReportRefusal("WARNING: Portal %s lies in %d zones; dropped\n",
                       portals.data[p]->GetName().Len() ? portals.data[p]->GetName().AsChar() : "", found);
            delete portals.data[p];
            portals.FastRemove(p);
        }
        else
            ++p;
    }

    for (int iz = 0; iz < zones.count; ++iz)
    {
        Zone* z = zones.data[iz];
        for (int ip = 0; ip < portals.count; ++ip)
        {
            Portal* p = portals.data[ip];
            if (!z->PortalTest(*p, 0.1f))
                continue;
            p->Zones.Add(z);
            z->Portals.Add(p);
            p->ZoneIndices.Add(iz);
            z->PortalIndices.Add(ip);
        }
        for (Entity* e = firstEntity; e; e = e->Next)
            if (BoxSet(e->WorldBox) && z->BoxTest(e->WorldBox))
                z->AddEntity(e);
    }

    // A portal found in more than two zones: both of its lists are trimmed
    // alike (from the fourth entry on, each visited entry takes the last
    // one's place), and the zones it no longer names forget it.
    for (int ip = 0; ip < portals.count; ++ip)
    {
        Portal* p = portals.data[ip];
        for (int i = 3; i < p->Zones.count; ++i)
        {
            Zone* dropped = p->Zones.data[i];
            const int last = p->Zones.count - 1;
            p->Zones.data[i] = p->Zones.data[last];
            p->ZoneIndices.data[i] = p->ZoneIndices.data[last];
            p->Zones.RemoveLast();
            p->ZoneIndices.RemoveLast();
            if (p->Zones.Find(dropped) < 0)
                RemoveFrom(dropped->Portals, dropped->PortalIndices, p);
        }
    }
}

void World::BuildVolumetrics()
{
    // The level's meshes inside each volume (boxes that touch count), drawn
    // between its two passes; "fast" volumes take none.
    for (int v = 0; v < volumes.count; ++v)
    {
        Volume* volume = Volume::Of(volumes.data[v]);
        String const& name = volume ? volume->GetName() : String();
        if (!volume || (name.Len() > 0 && std::strstr(name.AsChar(), "fast")))
            continue;
        for (int i = 0; i < meshes.count; ++i)
            if (WorldMesh* m = meshes.data[i];
                m && m->Kind == EntityKindWorldMesh && Volume::BoxesTouch(m->WorldBox, volume->WorldBox))
                volume->staticMembers.Add(m);
    }
}

void World::AddLadder(char const* name, const BoundingBox& box)
{
    Zone* zone = new Zone;
    zone->SetName(String(name ? name : ""));
    zone->Box = box;
    zone->Flags |= Zone::FlagBox;
    ladderZones.Add(zone);
}

void World::SortEnvironmentByNames()
{
    // An exchange sort: unnamed environments stay ahead of named ones,
    // named ones ascend without regard to case; equal names may swap.
    for (int i = 0; i + 1 < environments.count; ++i)
        for (int j = i + 1; j < environments.count; ++j)
        {
            Environment* a = environments.data[i];
            Environment* b = environments.data[j];
            if (!a || !b || a->GetName().Len() == 0)
                continue;
            if (b->GetName().Len() == 0 || a->GetName().GreaterNoCase(b->GetName()))
            {
                environments.data[i] = b;
                environments.data[j] = a;
                SetKindSlot(b, i);
                SetKindSlot(a, j);
            }
        }
}

// ---------------------------------------------------------------- release

void World::FlushStaticMeshPool()
{
    initialised = false;
    for (int i = 0; i < staticMeshPool.count; ++i)
        DeleteEntityDelayed(staticMeshPool.data[i]);
    staticMeshPool.Clear();
    selectedEntity = nullptr;
    HighlightSubmesh(nullptr, -1);
}

void World::Release(char const* nextMap)
{
    // The tracked model goes with the level's entities.
    focusTracker.Stop();
    focusTracker.model = nullptr;
    FlushStaticMeshPool();
    // The same map coming again keeps what it would only make again: the
    // render targets and the cached models.
    const bool sameMap =
        nextMap && MapFileName.Len() > 0 && String(nextMap).EqualsNoCase(MapFileName);
    GraphicsDevice* graphics = GEngine ? GEngine->graphics : nullptr;
    if (graphics && graphics->materials)
        if (TextureAtlasCache* cache = graphics->materials->GetTextureCache())
            cache->ReleaseAll();
    DeleteDelayedEntities();
    if (settings.sceneCubeMap)
    {
        if (graphics && graphics->materials)
            graphics->materials->ReleaseTexture(settings.sceneCubeMap, false);
        settings.sceneCubeMap = nullptr;
    }
    if (!sameMap)
        ReleaseRenderTargets();
    if (graphics)
        sky.RenderCleanup(graphics->materials);
    sky.Unload();
    ReleaseCore();
    if (!sameMap)
        modelCache.Release();
    if (GEngine && GEngine->sound)
        GEngine->sound->LoadFilesOffMemory();
    AntiPortal::Counter = 0;
}

void World::ReleaseWithoutMapForSave()
{
    // The level goes; the render targets, the sky, the cached models and
    // the loaded sounds stay for the same level read back from the save.
    FlushStaticMeshPool();
    DeleteDelayedEntities();
    ReleaseCore();
    AntiPortal::Counter = 0;
}

void World::ReleaseWithoutMap()
{
    DeleteDelayedEntities();
    DynamicArray<Entity*> runTime;
    for (Entity* e = firstEntity; e; e = e->Next)
        if (e->Flags & EntityFlagRunTime)
            runTime.Add(e);
    for (int i = 0; i < runTime.count; ++i)
    {
        runTime.data[i]->UnregisterAllChildren(-1);
        DeleteEntity(runTime.data[i]);
    }
}

void World::ReleaseCore()
{
    physicsSceneName = String("");
    for (int i = 0; i < glasses.count; ++i)
        delete glasses.data[i];
    glasses.Resize(0);
    GraphicsDevice* graphics = GEngine ? GEngine->graphics : nullptr;
    for (DynamicArray<Entity*>* list : {&volumes})
        for (int i = 0; i < list->count; ++i)
            if (Entity* e = list->data[i])
            {
                if (graphics)
                    e->RenderCleanup(graphics->device, graphics->materials);
                RemoveEntity(e);
                if (e->Id > 0 && e->Id < entities.count && entities.data[e->Id] == e)
                    entities.data[e->Id] = nullptr;
                list->data[i] = nullptr; // the deletes below walk the list
                delete e;
            }
    for (int i = 0; i < meshes.count; ++i)
        if (WorldMesh* m = meshes.data[i])
        {
            RemoveEntity(m);
            if (m->Id > 0 && m->Id < entities.count && entities.data[m->Id] == m)
                entities.data[m->Id] = nullptr;
            meshes.data[i] = nullptr; // the deletes below walk the list
            delete m;
        }
    while (firstEntity)
    {
        Entity* e = firstEntity;
        e->UnregisterAllChildren(-1);
        DeleteEntity(e);
    }
    volumes.Clear();
    meshes.Clear();
    // The level's meshes are gone: the world's waters reflect none of them.
    settings.water.reflectList.Clear();
    defaultEnvironment.water.reflectList.Clear();
    lights.Clear();
    particleEffects.Clear();
    models.Clear();
    environments.Clear();
    dynamicLights.Clear();
    blender.Reset();
    demonFX = superDemonFX = ghostsFX = false;
    // The walk map points into the zones and portals going now.
    pathfinder.ClearContents();
    DeleteAll(portals);
    portals2.Clear();
    DeleteAll(antiPortals);
    DeleteAll(zones);
    DeleteAll(switchZones);
    currentSwitchZone = -1;
    currentSwitchZoneName = String("(none)");
    DeleteAll(deathZones);
    DeleteAll(iceZones);
    DeleteAll(ladderZones);
    if (physicsWorld)
    {
        // The physics engine lists the worlds it made and deletes those
        // still listed when it goes: a physics world no longer listed there
        // has gone with an earlier physics engine.
        bool owned = !GEngine;
        if (GEngine && GEngine->physics)
        {
            DynamicArray<PhysicsWorld*>& list = GEngine->physics->worlds;
            const int at = list.Find(physicsWorld);
            if (at >= 0)
            {
                list.Remove(at);
                owned = true;
            }
        }
        if (owned)
        {
            physicsWorld->ReleaseStaticMeshes();
            delete physicsWorld;
        }
        physicsWorld = nullptr;
    }
    for (int i = 0; i < packageCount; ++i)
    {
        delete packages[i];
        packages[i] = nullptr;
    }
    packageCount = 0;
    meshCounter = 0;
    MapFileName = String("");
    MapName = String("");
    LevelName = String("");
    firstEntity = nullptr;
    // Entities made but never put into the world are still owned here.
    for (int i = 1; i < entities.count; ++i)
        if (Entity* e = entities.data[i])
        {
            entities.data[i] = nullptr;
            if (e->Id == i)
                e->Id = 0;
            DeleteEntity(e);
        }
    entities.Clear();
    entities.Add(nullptr);
    nameTable.Clear();
    entityToSlot.Clear();
    worldBox.Reset();
}
