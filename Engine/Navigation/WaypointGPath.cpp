/*
 * Feeds a walker the points of a route through zones joined by portals, planning local paths on
 * demand. A request to PeekPos pulls points through InternalGetNext into the look-ahead; when the
 * local path is used up, CalculatePreciselyNextZone consumes portalPath from its end and plans the
 * next one. Positions, zones and indices are parallel and must grow and shrink together, while
 * PeekDir fills directions at its own pace. Step drops the front entries and shortens the
 * remaining length, and RecalculatePath plans anew when a waypoint in the look-ahead has been
 * disabled.
 */
#include "Navigation/WaypointGPath.h"

#include <memory>

#include "Navigation/Pathfinder.h"
#include "World/World.h"
#include "World/Zones/Portal.h"

WaypointGPath& WaypointGPath::operator=(const WaypointGPath& other)
{
    // Without this test Empty would delete the very path that is about to be copied.
    if (this == &other)
        return *this;
    Empty();
    pathfinder = other.pathfinder;
    heuristic = other.heuristic;
    active = other.active;
    allMonstersOnly = other.allMonstersOnly;
    currentPath = other.currentPath ? new WaypointPath(*other.currentPath) : nullptr;
    // The portal nodes are shared: the list holds plain pointers, and Empty clears it without
    // deleting them.
    portalPath = other.portalPath;
    target = other.target;
    remainingLength = other.remainingLength;
    startPoint = other.startPoint;
    zone = other.zone;
    positions = other.positions;
    zones = other.zones;
    indices = other.indices;
    directions = other.directions;
    return *this;
}

void WaypointGPath::Empty()
{
    delete currentPath;
    currentPath = nullptr;
    portalPath.Clear();
    positions.Clear();
    zones.Clear();
    indices.Clear();
    directions.Clear();
    remainingLength = 0.0f;
}

WaypointSet* WaypointGPath::SetOf(int z)
{
    return pathfinder ? pathfinder->FindSet(z) : nullptr;
}

int WaypointGPath::PeekPos(int i, Vector& out)
{
    // Fetches until entry i exists. If the route ends first, out gets the last known point and the
    // result is 0: with two points held and i = 5, out is positions[1].
    while (positions.Size() <= i)
    {
        const Vector prev = GetPosLast();
        Vector p;
        int z, index;
        do
        {
            // A point equal to the one before it is skipped, so that neighbouring entries differ
            // and give a usable direction.
            if (!InternalGetNext(p, z, index))
            {
                out = prev;
                return 0;
            }
        } while (p == prev);
        positions.Add(p);
        zones.Add(z);
        indices.Add(index);
    }
    out = positions[i];
    return 1;
}

void WaypointGPath::PeekDir(int i, Vector& out)
{
    while (directions.Size() <= i)
    {
        // Direction k runs from the point before entry k to the point after it, which rounds off
        // corners; without a point after it, entry k itself is the end.
        const int k = directions.Size();
        const Vector prev = k == 0 ? startPoint : positions[k - 1];
        Vector next = prev;
        if (k + 1 < positions.Size())
            next = positions[k + 1];
        else if (k < positions.Size())
            next = positions[k];
        Vector d = next - prev;
        d.Normalize();
        directions.Add(d);
    }
    out = directions[i];
}

int WaypointGPath::PeekZoneAndWaypointIndex(int i, int& outZone, int& outIndex)
{
    Vector p;
    if (!PeekPos(i, p))
        return 0;
    outZone = zones[i];
    outIndex = indices[i];
    return 1;
}

void WaypointGPath::Step()
{
    Vector d;
    // Peeking first makes sure that there is an entry 0 to remove.
    PeekDir(0, d);
    directions.Remove(0);
    Vector p0, p1;
    PeekPos(0, p0);
    // Fetching the second point before the first is dropped gives the length of the leg: from
    // (0,0,0) to (3,4,0) takes off 5. The final point takes off nothing.
    if (PeekPos(1, p1))
        remainingLength -= (p1 - p0).Length();
    if (positions.Size())
    {
        positions.Remove(0);
        zones.Remove(0);
        indices.Remove(0);
    }
}

Vector WaypointGPath::Next(Vector& direction)
{
    Vector p;
    // Position and direction are read before Step removes them.
    Peek(0, p, direction);
    Step();
    return p;
}

int WaypointGPath::DisableWaypoint(int i)
{
    Vector p;
    if (!PeekPos(i, p))
        return -1;
    if (WaypointSet* set = SetOf(zones[i]))
        set->DisableWaypoint(indices[i]);
    // The zone is returned so that the caller can later pass it to EnableAllWaypointsInZone; -1
    // means that the route has no entry i.
    return zones[i];
}

void WaypointGPath::EnableAllWaypointsInZone(int z)
{
    if (WaypointSet* set = SetOf(z))
        set->EnableAllWaypoints();
}

void WaypointGPath::RecalculatePath()
{
    Vector p;
    if (!PeekPos(0, p) || !pathfinder)
        return;
    const int z = zones[0];
    WaypointSet* set = SetOf(z);
    if (!set)
        return;
    // Looks at the points already fetched, from the one after next up to the first in another
    // zone; later points are not fetched for this check.
    for (int k = 1; k < positions.Size() && zones[k] == z; ++k)
        if (set->IsDisabled(indices[k]))
        {
            // Both ends are copied because the call is given this same object to fill.
            const Vector from = positions[0];
            const Vector to = target;
            pathfinder->GetShortestPath(from, to, GAStarDistanceHeuristic, *this, allMonstersOnly);
            return;
        }
}

int WaypointGPath::InternalGetNext(Vector& position, int& outZone, int& outIndex)
{
    if (!currentPath)
        return 0;
    // A loop, since the new path may hold a single point, which is dropped below, and then the
    // next zone is needed at once.
    while (currentPath->Size() == 0)
    {
        WaypointPath* next = CalculatePreciselyNextZone();
        if (!next)
            return 0;
        next->GetNextFromPath();
    }
    // Read after the loop, which may have moved zone on, and the index before the point is taken
    // from the path.
    outZone = zone;
    outIndex = currentPath->PeekNextIndex(*pathfinder, zone);
    position = currentPath->GetNextFromPath();
    return 1;
}

WaypointPath* WaypointGPath::CalculatePreciselyNextZone()
{
    if (!active || !pathfinder)
        return nullptr;
    if (portalPath.Size() == 0)
    {
        // With no portal left the last zone is done; a null currentPath makes later calls of
        // InternalGetNext return at once.
        delete currentPath;
        currentPath = nullptr;
        return nullptr;
    }
    auto path = std::make_unique<WaypointPath>();
    int newZone = zone;
    // The last portal leads into the target's own zone, so the goal is the waypoint closest to the
    // target.
    if (portalPath.Size() == 1)
    {
        PathfinderPortalNode* n = portalPath[0];
        World* world = pathfinder->GetWorld();
        newZone = world ? world->FindZone(target) : -1;
        portalPath.RemoveLast();
        WaypointSet* set = SetOf(newZone);
        const int side = n->portal ? n->portal->ZoneIndices.Find(newZone) : -1;
        if (set)
        {
            const int start = n->GetClosestWaypoint(GetPosLast(), *set, side < 0 ? 0 : side);
            const int goal = set->GetIndexOfWaypointClosestTo(target, FLT_MAX);
            if (start >= 0 && goal >= 0)
                set->GetShortestPath(start, &goal, 1, heuristic, *path, 0);
        }
    }
    else
    {
        PathfinderPortalNode* n1 = portalPath[portalPath.Size() - 1];
        PathfinderPortalNode* n2 = portalPath[portalPath.Size() - 2];
        Vector aim = target;
        // Aims at the nearest portal ahead that is not wide, or else at the target. With four
        // portals left, k starts at 2; if that one is wide and number 1 is not, the aim is the
        // centre of number 1.
        for (int k = portalPath.Size() - 2; k >= 0; --k)
            if (!portalPath[k]->wide)
            {
                aim = portalPath[k]->BoxCentre();
                break;
            }
        if (n1->portal && n2->portal)
        {
            const DynamicArray<int>& z1 = n1->portal->ZoneIndices;
            const DynamicArray<int>& z2 = n2->portal->ZoneIndices;
            // Tries the zones that both portals touch until one yields a path. For zones {3, 5}
            // and {5, 8}, l = 1 and m = 0 meet in zone 5.
            for (int l = 0; l < z1.Size() && path->Size() == 0; ++l)
            {
                const int m = z2.Find(z1[l]);
                if (m < 0 || m >= n2->Sides())
                    continue;
                WaypointSet* set = SetOf(z1[l]);
                if (!set)
                    continue;
                const int start = n1->GetClosestWaypoint(GetPosLast(), *set, l);
                if (start < 0)
                    continue;
                const int32_t* goals = n2->Row(m);
                bool usable = true;
                // One goal outside the set's range rules out the whole row before the search could
                // index with it.
                for (int k = 0; k < n2->perSide; ++k)
                    usable = usable && goals[k] >= 0 && goals[k] < set->NumberOfWaypoints();
                if (!usable)
                    continue;
                set->GetShortestPath(start, goals, n2->perSide, heuristic, *path, allMonstersOnly, &aim);
                if (path->Size())
                    newZone = z1[l];
            }
        }
        portalPath.RemoveLast();
    }
    // A zone that cannot be crossed ends the walk where its portal is: the
    // look-ahead keeps the points already taken before it, but nothing is
    // left to go on with past that portal (a walk resumed in a zone beyond
    // would lead through the one that cannot be crossed).
    if (path->Size() == 0)
    {
        delete currentPath;
        currentPath = nullptr;
        portalPath.Clear();
        return nullptr;
    }
    delete currentPath;
    // Ownership passes to the raw pointer, which Empty deletes. The zone changes only here, so a
    // failed crossing leaves it as it was.
    currentPath = path.release();
    zone = newZone;
    return currentPath;
}
