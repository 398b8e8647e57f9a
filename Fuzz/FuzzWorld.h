#pragma once

// The small level the world's save and record fuzz targets read into: an
// engine with a world and a bare graphics device (so lights and environments
// can be made), two portals, two anti-portals and two death zones.
#include "Render/Decals/DecalLibrary.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Particles/TrailSystem.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace fuzzworld
{
inline void AddFixtures(World* w)
{
    for (char const* n : {"door", "gate"})
    {
        Portal* p = new Portal;
        p->SetName(String(n));
        w->portals.Add(p);
    }
    for (char const* n : {"pillar", "wall"})
    {
        AntiPortal* a = new AntiPortal;
        a->SetName(String(n));
        w->antiPortals.Add(a);
    }
    for (char const* n : {"pit", "lava"})
    {
        Zone* z = new Zone;
        z->SetName(String(n));
        w->deathZones.Add(z);
    }
}

inline World* MakeEngineWorld()
{
    GEngine = new VyxSystem;
    GEngine->graphics = new GraphicsDevice;
    GEngine->world = new World;
    AddFixtures(GEngine->world);
    return GEngine->world;
}

inline void DestroyEngineWorld()
{
    delete GEngine->world;
    GEngine->world = nullptr;
    delete GEngine->graphics;
    GEngine->graphics = nullptr;
    delete GEngine;
    GEngine = nullptr;
}

// The same level on an engine and a graphics device kept for the whole run:
// a device costs more to make than most inputs (its particle pool alone is
// several megabytes). Each input gets a new world; the device is made anew
// only when an input left something in it (an emitter, particles); its
// trail and decal effects are forgotten after each input, so every input
// starts from the same state.
namespace kept
{
inline VyxSystem*& Engine()
{
    static VyxSystem* engine = nullptr;
    return engine;
}

inline bool DeviceIsAsNew(GraphicsDevice const* d)
{
    return d->particles->GetInstances() == nullptr && d->particles->GetParticlesCount() == 0 &&
           d->particles->GetWarpCount() == 0 && d->particles->GetBatcherCount() == 0;
}
} // namespace kept

inline World* MakeKeptEngineWorld()
{
    VyxSystem*& engine = kept::Engine();
    if (!engine)
    {
        engine = new VyxSystem;
        engine->graphics = new GraphicsDevice;
    }
    GEngine = engine;
    GEngine->world = new World;
    AddFixtures(GEngine->world);
    return GEngine->world;
}

inline void ReleaseKeptEngineWorld()
{
    delete GEngine->world;
    GEngine->world = nullptr;
    // Trail effects are kept once loaded: a new trail system (small) forgets
    // them.
    if (GEngine->graphics->trails->EffectCount() != 0)
    {
        delete GEngine->graphics->trails;
        GEngine->graphics->trails = new TrailSystem;
    }
    // So are decal effects: a new library (without a render device, as
    // here, it holds nothing else) forgets them.
    delete GEngine->graphics->decals;
    GEngine->graphics->decals = new DecalLibrary;
    if (!kept::DeviceIsAsNew(GEngine->graphics))
    {
        delete GEngine->graphics;
        GEngine->graphics = new GraphicsDevice;
    }
}
} // namespace fuzzworld
