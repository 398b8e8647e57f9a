#pragma once

// The small level the world's save and record fuzz targets read into: an
// engine with a world and a bare graphics device (so lights and environments
// can be made), two portals, two anti-portals and two death zones.
#include "Render/Device/GraphicsDevice.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace fuzzworld
{
inline World* MakeEngineWorld()
{
    GEngine = new VyxSystem;
    GEngine->graphics = new GraphicsDevice;
    GEngine->world = new World;
    World* w = GEngine->world;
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
    return w;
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
} // namespace fuzzworld
