#include "Tools/WalkMapBuilder/WalkMapBuilder.h"

#include "Navigation/Pathfinder.h"
#include "Navigation/Pathfinder2.h"
#include "World/World.h"

namespace WalkMapBuilder
{
namespace
{
// Connects every waypoint of the zone's set within the range, then drops
// the connections that pass through the zone's geometry.
void Connect(World& world, int zone)
{
    WaypointSet& set = *world.pathfinder.GetWaypointsInZone(zone);
    set.SelectedSetClearAll(1);
    set.ConnectDisconnectSelected(MinConnection, MaxConnection, 1, 1);
    set.RemoveConnectionsCollidingWithGeometryInSelected(world, zone);
    set.SelectedSetClearAll(0);
}
} // namespace

void Build(World& world)
{
    Pathfinder& pf = world.pathfinder;
    pf.ClearContents();
    pf.PrepareFloors();
    for (int z = 0; z < pf.ZoneSetCount(); ++z)
    {
        WaypointSet& set = *pf.GetWaypointsInZone(z);
        if (PathfinderFloorSet* floors = set.GetFloorSet())
            floors->SelectAll(true);
        set.AddGridOnSelectedFloors(GridStep);
        if (PathfinderFloorSet* floors = set.GetFloorSet())
            floors->SelectAll(false);
        set.RemoveWaypointsOutsideOfZoneOrItsPortals(world, z, 1.0f);
        Connect(world, z);
    }
    // The portal preparation adds the doorways' waypoints; they are joined
    // to the grid and the nodes prepared again with them connected.
    pf.PreparePortalNodes(10.0f);
    for (int z = 0; z < pf.ZoneSetCount(); ++z)
        Connect(world, z);
    pf.PreparePortalNodes(10.0f);
}

bool SaveSecondGeneration(World& world, char const* wps, char const* fls)
{
    Pathfinder2& pf = world.pathfinder2;
    pf.ImportFromOldPathfinder(world.pathfinder);
    pf.PrepareFloors();
    return pf.SaveContents(wps, 1.0f, true) && pf.SaveFloors(fls, 1.0f);
}

bool LoadLevel(World& world, char const* meshPackage, char const* objectPackage)
{
    if (world.LoadMeshPak(meshPackage) != 1)
        return false;
    if (objectPackage && *objectPackage && world.LoadMeshPak(objectPackage) != 1)
        return false;
    world.Init(1.0f);
    return true;
}
} // namespace WalkMapBuilder
