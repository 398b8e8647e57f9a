#include "Tools/WalkMapBuilder/WalkMapBuilder.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <vector>

#include "Navigation/Pathfinder.h"
#include "Navigation/Pathfinder2.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace WalkMapBuilder
{
namespace
{
constexpr float kRaise = 0.25f, kHalfWidth = 0.3f, kThin = 0.05f;

struct Box
{
    Vector lo, hi;
};

// The bounds of every world mesh of the level that has vertices, in the
// zones' order.
std::vector<Box> WorldMeshBounds(World& world)
{
    std::vector<Box> boxes;
    for (int z = 0; z < world.zones.Size(); ++z)
        for (Entity* e = world.zones[z]->FirstEntity; e; e = world.zones[z]->NextEntity(e))
        {
            if (e->Kind != EntityKindWorldMesh)
                continue;
            const WorldMesh& mesh = *static_cast<const WorldMesh*>(e);
            if (mesh.vertices.Size() == 0)
                continue;
            Vector lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
            for (int v = 0; v < mesh.vertices.Size(); ++v)
            {
                const Vector& q = mesh.vertices[v].pos;
                lo = Vector(std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z));
                hi = Vector(std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z));
            }
            boxes.push_back({lo, hi});
        }
    return boxes;
}

// The bounds of the level's solid meshes. A mesh with no thickness (a pane,
// a roof, water) holds no one.
std::vector<Box> MeshBoxes(World& world)
{
    std::vector<Box> boxes;
    for (const Box& b : WorldMeshBounds(world))
        if (b.hi.x - b.lo.x >= kThin && b.hi.y - b.lo.y >= kThin && b.hi.z - b.lo.z >= kThin)
            boxes.push_back(b);
    return boxes;
}

// The solid meshes' bounds grown by a walker's half width across.
std::vector<Box> SolidBoxes(World& world)
{
    std::vector<Box> boxes = MeshBoxes(world);
    for (Box& b : boxes)
        b = {b.lo - Vector(kHalfWidth, 0, kHalfWidth), b.hi + Vector(kHalfWidth, 0, kHalfWidth)};
    return boxes;
}

// The level's flat panes (a roof, a surface): meshes with no height. No one
// stands in them, but no one passes through one either.
std::vector<Box> LevelPanes(World& world)
{
    std::vector<Box> panes;
    for (const Box& b : WorldMeshBounds(world))
        if (b.hi.y - b.lo.y < kThin && b.hi.x - b.lo.x >= kThin && b.hi.z - b.lo.z >= kThin)
            panes.push_back(b);
    return panes;
}

// Whether the segment from a to b passes from one side of the flat pane to
// the other inside its bounds.
bool SegmentCrossesPane(const Vector& a, const Vector& b, const Box& pane)
{
    const float y = (pane.lo.y + pane.hi.y) / 2;
    if ((a.y - y) * (b.y - y) >= 0)
        return false;
    const float t = (y - a.y) / (b.y - a.y);
    const float x = a.x + t * (b.x - a.x), z = a.z + t * (b.z - a.z);
    return x >= pane.lo.x && x <= pane.hi.x && z >= pane.lo.z && z <= pane.hi.z;
}

// Whether the segment from a to b passes through the open box.
bool SegmentEntersBox(const Vector& a, const Vector& b, const Box& box)
{
    float t0 = 0, t1 = 1;
    const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z};
    const float lo[3] = {box.lo.x, box.lo.y, box.lo.z}, hi[3] = {box.hi.x, box.hi.y, box.hi.z};
    for (int k = 0; k < 3; ++k)
    {
        const float d = to[k] - from[k];
        if (d == 0)
        {
            if (!(from[k] > lo[k] && from[k] < hi[k]))
                return false;
            continue;
        }
        float ta = (lo[k] - from[k]) / d, tb = (hi[k] - from[k]) / d;
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (!(t0 < t1))
            return false;
    }
    return true;
}

// Drops the zone's waypoints that stand where no walker can: inside a solid
// mesh of the level (a wall the grid of a floor runs under), or nearer to
// its side than a walker's half width. A point is raised a little above its
// floor first, so that the slab it stands on and a step's top do not count.
void RemoveWaypointsInsideGeometry(WaypointSet& set, const std::vector<Box>& boxes)
{
    for (int i = set.NumberOfWaypoints() - 1; i >= 0; --i)
    {
        const Vector p = set[i].AsVector() + Vector(0, kRaise, 0);
        for (const Box& b : boxes)
            if (p.x > b.lo.x && p.x < b.hi.x && p.y > b.lo.y && p.y < b.hi.y && p.z > b.lo.z && p.z < b.hi.z)
            {
                set.RemoveWaypoint(i);
                break;
            }
    }
}

// Drops the connections that a walker, a little above the floor, could not
// follow past a solid mesh: the geometry test of the connections runs at the
// waypoints' own height, the foot of the walls, where a connection grazing
// a wall's corner meets none of its faces. A connection through a flat pane
// (a point on the yard's glass roof joined to the stairs under it) goes too.
void RemoveConnectionsThroughSolids(WaypointSet& set, const std::vector<Box>& boxes, const std::vector<Box>& panes)
{
    const int n = set.NumberOfWaypoints();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
        {
            if (i == j || !set.Connected(i, j))
                continue;
            const Vector a = set[i].AsVector() + Vector(0, kRaise, 0), b = set[j].AsVector() + Vector(0, kRaise, 0);
            bool through = false;
            for (const Box& box : boxes)
                through = through || SegmentEntersBox(a, b, box);
            for (const Box& pane : panes)
                through = through || SegmentCrossesPane(a, b, pane);
            if (through)
                set.RemoveConnection(i, j);
        }
}
// A waypoint a little way in front of each doorway on each of its sides, on
// the doorway's floor: a route through a doorway then runs from one to the
// other straight across the opening, whatever the grid's points beside the
// walls (a route follower passes over the point it enters a zone by).
void AddDoorwayApproaches(World& world)
{
    constexpr float kOut = 1.0f;
    Pathfinder& pf = world.pathfinder;
    for (int i = 0; i < world.portals.Size(); ++i)
    {
        const Portal& portal = *world.portals[i];
        const Vector lo = portal.Box.min, hi = portal.Box.max;
        if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z))
            continue;
        // A doorway in a wall across x or across z (the level's walls).
        const bool acrossX = hi.x - lo.x < hi.z - lo.z;
        const Vector centre((lo.x + hi.x) / 2, lo.y, (lo.z + hi.z) / 2);
        const Vector out = acrossX ? Vector(kOut, 0, 0) : Vector(0, 0, kOut);
        for (const Vector& q : {centre - out, centre + out})
        {
            const int zone = world.FindZone(q + Vector(0, kRaise, 0));
            bool ours = false;
            for (int k = 0; k < portal.ZoneIndices.Size(); ++k)
                ours = ours || portal.ZoneIndices[k] == zone;
            if (ours && zone >= 0 && zone < pf.ZoneSetCount())
                pf.GetWaypointsInZone(zone)->AddWaypoint(Waypoint(q));
        }
    }
}

// Connects every waypoint of the zone's set within the range, then drops
// the connections that pass through the zone's geometry.
void Connect(World& world, int zone)
{
    WaypointSet& set = *world.pathfinder.GetWaypointsInZone(zone);
    set.SelectedSetClearAll(1);
    set.ConnectDisconnectSelected(MinConnection, MaxConnection, 1, 1);
    set.RemoveConnectionsCollidingWithGeometryInSelected(world, zone);
    set.SelectedSetClearAll(0);
    RemoveConnectionsThroughSolids(set, SolidBoxes(world), LevelPanes(world));
}

// A route up each enabled ladder: a waypoint at its foot in front of the
// board, one in front of the board at the height of its top, one on the
// floor just past the top and one at that floor's middle. The climb runs
// straight up the board's face, a walker's half width and a little off
// it, and steps over its top; the foot and the floor's two points are
// joined to the zone's waypoints a walker reaches on the level from them.
// The board is the solid mesh that fills most of the ladder's volume, thin
// across x or z, climbed from the side where the volume reaches furthest
// out; the floor is a solid mesh whose top is the board's. A ladder where
// one of them, or the zone, cannot be told gets no route.
void AddLadderRoutes(World& world)
{
    constexpr float kStep = 0.6f, kOff = kHalfWidth + 0.2f, kLevel = 0.05f;
    const std::vector<Box> meshes = MeshBoxes(world), solids = SolidBoxes(world), panes = LevelPanes(world);
    auto clear = [&](const Vector& a, const Vector& b) {
        const Vector up(0, kRaise, 0);
        for (const Box& box : solids)
            if (SegmentEntersBox(a + up, b + up, box))
                return false;
        for (const Box& pane : panes)
            if (SegmentCrossesPane(a + up, b + up, pane))
                return false;
        return true;
    };
    auto standsFree = [&](const Vector& p) {
        const Vector q = p + Vector(0, kRaise, 0);
        for (const Box& b : solids)
            if (q.x > b.lo.x && q.x < b.hi.x && q.y > b.lo.y && q.y < b.hi.y && q.z > b.lo.z && q.z < b.hi.z)
                return false;
        return true;
    };
    Pathfinder& pf = world.pathfinder;
    for (int l = 0; l < world.ladderZones.Size(); ++l)
    {
        const Zone& ladder = *world.ladderZones[l];
        if (!ladder.IsEnabled())
            continue;
        const Vector vlo = ladder.Box.min, vhi = ladder.Box.max;
        const Box* board = nullptr;
        float filled = 0;
        for (const Box& m : meshes)
        {
            float v = 1;
            for (int k = 0; k < 3; ++k)
                v *= std::max(0.0f, std::min(m.hi[k], vhi[k]) - std::max(m.lo[k], vlo[k]));
            if (v > filled)
                filled = v, board = &m;
        }
        auto skip = [&](char const* why) {
            std::fprintf(stderr, "WalkMapBuilder: the ladder %s gets no route: %s\n", ladder.GetName().AsChar(), why);
        };
        if (!board)
        {
            skip("no solid mesh in its volume to climb");
            continue;
        }
        // c across the board, a along it.
        const int c = board->hi.z - board->lo.z < board->hi.x - board->lo.x ? 2 : 0, a = 2 - c;
        const bool fromLow = board->lo[c] - vlo[c] >= vhi[c] - board->hi[c];
        const float side = fromLow ? -1.0f : 1.0f;
        const float front = fromLow ? board->lo[c] : board->hi[c], back = fromLow ? board->hi[c] : board->lo[c];
        Vector foot, face, top;
        foot[a] = face[a] = top[a] = (board->lo[a] + board->hi[a]) / 2;
        foot[c] = face[c] = front + side * kOff;
        top[c] = back - side * kOff;
        foot.y = board->lo.y;
        face.y = top.y = board->hi.y;
        if (foot[c] < vlo[c] || foot[c] > vhi[c])
        {
            skip("its volume does not reach out in front of its board");
            continue;
        }
        const Box* floor = nullptr;
        for (const Box& m : meshes)
            if (&m != board && std::abs(m.hi.y - top.y) < kLevel && top.x > m.lo.x && top.x < m.hi.x &&
                top.z > m.lo.z && top.z < m.hi.z)
            {
                floor = &m;
                break;
            }
        if (!floor)
        {
            skip("no floor at its top");
            continue;
        }
        const Vector middle((floor->lo.x + floor->hi.x) / 2, top.y, (floor->lo.z + floor->hi.z) / 2);
        const int zone = world.FindZone(foot + Vector(0, kRaise, 0));
        if (zone < 0 || zone >= pf.ZoneSetCount() || world.FindZone(top + Vector(0, kRaise, 0)) != zone ||
            world.FindZone(middle + Vector(0, kRaise, 0)) != zone)
        {
            skip("its foot and top are not in one zone");
            continue;
        }
        if (!standsFree(foot) || !standsFree(top) || !standsFree(middle) || !clear(foot, face) || !clear(face, top))
        {
            skip("the level's geometry stands in the way of its climb");
            continue;
        }

        WaypointSet& set = *pf.GetWaypointsInZone(zone);
        const int n = set.NumberOfWaypoints();
        const int f = set.AddWaypoint(Waypoint(foot)), u = set.AddWaypoint(Waypoint(face));
        const int t = set.AddWaypoint(Waypoint(top));
        const bool hasMiddle = (middle - top).Length() >= MinConnection;
        const int m = hasMiddle ? set.AddWaypoint(Waypoint(middle)) : -1;
        // A set with no connections yet gets their storage (nothing is
        // selected, so nothing is joined).
        set.SelectedSetClearAll(0);
        set.ConnectDisconnectSelected(MinConnection, MaxConnection, 1, 1);
        auto join = [&](int i, int j) {
            set.AddConnection(i, j);
            set.AddConnection(j, i);
        };
        // The walked ends: every point of the level within range, no more
        // than a step above or below, that the geometry tests leave.
        for (int e : {f, t, m})
        {
            if (e < 0)
                continue;
            for (int j = 0; j < n; ++j)
            {
                const Vector d = set[j].AsVector() - set[e].AsVector();
                const float length = d.Length();
                if (length >= MinConnection && length <= MaxConnection && std::abs(d.y) <= kStep)
                    join(e, j);
            }
        }
        if (m >= 0)
            join(t, m);
        set.SelectedSetClearAll(1);
        set.RemoveConnectionsCollidingWithGeometryInSelected(world, zone);
        set.SelectedSetClearAll(0);
        RemoveConnectionsThroughSolids(set, solids, panes);
        // The climb and the step over the top, tested above.
        join(f, u);
        join(u, t);
    }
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
        RemoveWaypointsInsideGeometry(set, SolidBoxes(world));
        Connect(world, z);
    }
    AddDoorwayApproaches(world);
    for (int z = 0; z < pf.ZoneSetCount(); ++z)
        Connect(world, z);
    // The portal preparation adds the doorways' waypoints; they are joined
    // to the grid and the nodes prepared again with them connected.
    pf.PreparePortalNodes(10.0f);
    for (int z = 0; z < pf.ZoneSetCount(); ++z)
        Connect(world, z);
    // The ladders' routes are joined last: the range connections above
    // would join a point on a ladder to every point in reach through the
    // air.
    AddLadderRoutes(world);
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
