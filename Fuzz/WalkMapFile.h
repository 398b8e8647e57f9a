#pragma once

// The world the walk-map fuzz target loads into: three box zones in a row
// along x ("zone_0" to "zone_2", 10 wide) joined by two doorway portals
// ("portal_0", "portal_1"). The seeds are walk maps the engine's writer
// made for it.

#include <string>

#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace walkmapfuzz
{
inline void AddZones(World& world)
{
    for (int i = 0; i < 3; ++i)
    {
        Zone* z = new Zone;
        z->SetName(String(("zone_" + std::to_string(i)).c_str()));
        z->Box = BoundingBox(Vector(i * 10.0f, -1, 0), Vector((i + 1) * 10.0f, 5, 10));
        world.zones.Add(z);
    }
    for (int i = 0; i < 2; ++i)
    {
        Portal* p = new Portal;
        p->SetName(String(("portal_" + std::to_string(i)).c_str()));
        const float x = (i + 1) * 10.0f;
        p->Box = BoundingBox(Vector(x, 0, 4), Vector(x, 4, 6));
        p->Polygon.count = 4;
        p->Polygon.verts[0] = Vector(x, 0, 4);
        p->Polygon.verts[1] = Vector(x, 4, 4);
        p->Polygon.verts[2] = Vector(x, 4, 6);
        p->Polygon.verts[3] = Vector(x, 0, 6);
        p->PlaneIndex = world.planes.Size();
        world.planes.Add(Plane(1, 0, 0, x));
        p->ZoneIndices.Add(i);
        p->ZoneIndices.Add(i + 1);
        world.portals.Add(p);
    }
}
} // namespace walkmapfuzz
