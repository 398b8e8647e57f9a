#pragma once

// Worlds for the navigation tests: a row of box zones along x, each `width`
// wide and 10 deep, joined by doorway portals in their shared faces (z from
// 4 to 6, y from 0 to 4), each zone holding a 3 x 3 grid of waypoints at
// x = left + 1, 5, 9 and z = 1, 5, 9, connected up to 7.5 apart and
// prepared twice (so that the doorway waypoints are connected too).

#include <string>

#include "Navigation/Pathfinder.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace navtest
{
inline void AddZones(World& world, int count, float width = 10.0f)
{
    for (int i = 0; i < count; ++i)
    {
        Zone* z = new Zone;
        z->SetName(String(("zone_" + std::to_string(i)).c_str()));
        z->Box = BoundingBox(Vector(i * width, -1, 0), Vector((i + 1) * width, 5, 10));
        world.zones.Add(z);
    }
    for (int i = 0; i + 1 < count; ++i)
    {
        Portal* p = new Portal;
        p->SetName(String(("portal_" + std::to_string(i)).c_str()));
        const float x = (i + 1) * width;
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

inline void ConnectAll(WaypointSet& set, float maxDistance = 7.5f)
{
    set.SelectedSetClearAll(1);
    set.ConnectDisconnectSelected(0.5f, maxDistance, 1, 1);
    set.SelectedSetClearAll(0);
}

inline void BuildRow(World& world, int count, float width = 10.0f)
{
    AddZones(world, count, width);
    Pathfinder& pf = world.pathfinder;
    pf.EnsureZoneSets();
    for (int z = 0; z < count; ++z)
    {
        WaypointSet& set = *pf.GetWaypointsInZone(z);
        for (float dx : {1.0f, 5.0f, 9.0f})
            for (float dz : {1.0f, 5.0f, 9.0f})
                set.AddWaypoint(Waypoint(z * width + dx, 0, dz));
        ConnectAll(set);
    }
    pf.PreparePortalNodes(1.0f);
    for (int z = 0; z < count; ++z)
        ConnectAll(*pf.GetWaypointsInZone(z));
    pf.PreparePortalNodes(1.0f);
}
} // namespace navtest
