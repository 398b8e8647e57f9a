// The editing operations of a waypoint set: moving, picking, selecting,
// copying and removing waypoints, geometry tests of connections, scaling
// and mirroring, and the floor operations on the set's waypoints.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "Core/System/LogBuffer.h"
#include "Entities/Entity.h"
#include "Navigation/Pathfinder.h"
#include "Navigation/PortalGeometry.h"
#include "Navigation/RaySegment.h"
#include "Navigation/WaypointSet.h"
#include "Render/Scene/Viewport.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

void WaypointSet::InvertSelection()
{
    for (int i = 0; i < waypoints.Size(); ++i)
        SetFlag(selected, i, !IsSelected(i));
}

// When recalculate is zero, the stored distances of this waypoint go stale until
// RecalculateDistances runs for it. An index outside the set changes nothing.
void WaypointSet::MoveWaypoint(int index, const Vector& position, int recalculate)
{
    if (index < 0 || index >= waypoints.Size())
        return;
    waypoints[index] = Waypoint(position);
    if (recalculate)
        RecalculateDistances(index);
}

void WaypointSet::MoveWaypoint(const Waypoint& w, const Vector& position, int recalculate)
{
    MoveWaypoint(GetWaypointIndex(w), position, recalculate);
}

// Moves positions only and leaves the distances as they were, as ScaleSelected does;
// RecalculateSelected has to follow before paths rely on them.
void WaypointSet::DisplaceSelected(const Vector& offset)
{
    for (int i = 0; i < waypoints.Size(); ++i)
        if (IsSelected(i))
            waypoints[i] = Waypoint(waypoints[i].AsVector() + offset);
}

// Each offset from the centre is multiplied: with centre x 10 and factor 2, a waypoint at x 13
// goes to 16. Factor 0 puts the whole selection on the centre.
void WaypointSet::ScaleSelected(const Vector& centre, float factor)
{
    for (int i = 0; i < waypoints.Size(); ++i)
        if (IsSelected(i))
            waypoints[i] = Waypoint(centre + (waypoints[i].AsVector() - centre) * factor);
}

void WaypointSet::RecalculateSelected()
{
    for (int i = 0; i < waypoints.Size(); ++i)
        if (IsSelected(i))
            RecalculateDistances(i);
}

void WaypointSet::RemoveSelected()
{
    // Runs from the end, so that closing the gap of a removed waypoint cannot disturb the lower
    // indices still to be visited.
    for (int i = waypoints.Size() - 1; i >= 0; --i)
        if (IsSelected(i))
            RemoveWaypoint(i);
}

void WaypointSet::CopySelected(const Vector& offset)
{
    // The count is taken before anything is added: the loop must walk the originals only, while
    // AddWaypoint makes the set grow.
    const int n = waypoints.Size();
    DynamicArray<int> copies;
    for (int i = 0; i < n; ++i)
        if (IsSelected(i))
            copies.Add(AddWaypoint(Waypoint(waypoints[i].AsVector() + offset)));
    // The selection passes from the originals to the copies, so that a following move or removal
    // acts on the copies alone. This has to wait until the loop above has read the old flags.
    SelectedSetClearAll(0);
    for (int i = 0; i < copies.Size(); ++i)
    {
        SetForAllMonsters(copies[i], false);
        SelectUnique(copies[i]);
    }
}

int WaypointSet::PickWaypoint(const Viewport& viewport, int x, int y, float threshold) const
{
    if (viewport.Width <= 0 || viewport.Height <= 0)
        return -1;
    const RaySegment ray = PickRay(viewport, x, y);
    int best = -1;
    // Starting from the threshold makes it the pick radius: with 0.5, waypoints at 0.4 and 0.3
    // from the ray give the second, and one at exactly 0.5 is not taken. Equal distances keep the
    // lower index, and no hit gives -1.
    float bestDistance = threshold;
    for (int i = 0; i < waypoints.Size(); ++i)
    {
        const float d = ray.DistanceToPoint(waypoints[i].AsVector());
        if (d < bestDistance)
        {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// The rectangle decides between three cases: none applies the flag to the whole set, a single
// point picks the nearest waypoint, and an area takes the waypoints projected into it. Unselecting
// returns -1; selecting an area returns the last waypoint taken.
int WaypointSet::Selection(const Viewport* viewport, float threshold, const NavRect* rect, int select)
{
    if (!rect)
    {
        SelectedSetClearAll(select);
        return select ? 0 : -1;
    }
    if (!viewport)
        return -1;
    if (rect->left == rect->right && rect->top == rect->bottom)
    {
        const int i = PickWaypoint(*viewport, rect->left, rect->top, threshold);
        if (select)
        {
            SelectUnique(i);
            return i;
        }
        UnselectUnique(i);
        return -1;
    }
    const Matrix& m = viewport->WorldToScreen;
    int last = -1;
    for (int i = 0; i < waypoints.Size(); ++i)
    {
        const Vector p = waypoints[i].AsVector();
        const float cx = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float cy = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float cz = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
        const float cw = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        if (!(cz > 0))
            continue;
        // Ratios from -1 to 1 become pixels, with y turned over because screen rows count
        // downwards: in a viewport of 800 by 600, a ratio of 0.5 on both axes gives x 600 and y
        // 150.
        const double sx = (double(cx) / cw + 1) * viewport->Width * 0.5;
        const double sy = (1 - double(cy) / cw) * viewport->Height * 0.5;
        // Converting a double outside the range of int is undefined, and a cw near zero can
        // produce such values; hence the limits before the casts.
        if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) > 1e9 || std::fabs(sy) > 1e9)
            continue;
        const int ix = int(sx), iy = int(sy);
        if (rect->left <= ix && ix < rect->right && rect->top <= iy && iy < rect->bottom)
        {
            if (select)
            {
                SelectUnique(i);
                last = i;
            }
            else
                UnselectUnique(i);
        }
    }
    return select ? last : -1;
}

// Returns 1 at the first triangle hit strictly between a and b. Only world meshes of the given
// zone are tested, and an index that names no zone reports no collision.
int WaypointSet::ConnectionCollidingWithGeometry(const Vector& a, const Vector& b, World& world, int zone) const
{
    if (zone < 0 || zone >= world.zones.Size())
        return 0;
    const float length = (b - a).Length();
    Vector dir = b - a;
    // A direction of unit length makes t a distance that can be compared with length below. Two
    // points practically in one place keep the unscaled difference, which avoids a division by
    // zero.
    if (length > 1e-7f)
        dir = dir * (1.0f / length);
    const RaySegment ray{a, dir};
    const Zone* z = world.zones[zone];
    for (Entity* e = z->FirstEntity; e; e = z->NextEntity(e))
    {
        if (e->Kind != EntityKindWorldMesh)
            continue;
        const WorldMesh& mesh = *static_cast<const WorldMesh*>(e);
        // The box only spares the triangle tests; a mesh whose box was never
        // computed (a level loaded without rendering) is tested triangle by
        // triangle.
        const BoundingBox& box = mesh.LocalBox;
        if (box.min.x <= box.max.x && !RayHitsBox(a, dir, box.min, box.max))
            continue;
        const int vc = mesh.vertices.Size();
        for (int k = 0; k + 2 < mesh.indices.Size(); k += 3)
        {
            const int i0 = mesh.indices[k], i1 = mesh.indices[k + 1], i2 = mesh.indices[k + 2];
            if (i0 >= vc || i1 >= vc || i2 >= vc)
                continue;
            float t;
            if (ray.IntersectTriangle(mesh.vertices[i0].pos, mesh.vertices[i1].pos, mesh.vertices[i2].pos, t) &&
                t > 0 && t < length)
                return 1;
        }
    }
    return 0;
}

void WaypointSet::RemoveConnectionsCollidingWithGeometryInSelected(World& world, int zone)
{
    const int n = waypoints.Size();
    for (int i = 0; i < n; ++i)
    {
        if (!IsSelected(i))
            continue;
        // Both orders of a pair come up, (i, j) and (j, i), so a connection held in one direction
        // only is found too.
        for (int j = 0; j < n; ++j)
            if (j != i && IsSelected(j) && Connected(i, j) &&
                ConnectionCollidingWithGeometry(waypoints[i].AsVector(), waypoints[j].AsVector(), world, zone))
                RemoveConnection(i, j);
    }
}

void WaypointSet::ScaleContents(float factor)
{
    for (int i = 0; i < waypoints.Size(); ++i)
        waypoints[i] = Waypoint(waypoints[i].AsVector() * factor);
    if (storage == Storage::None)
        return;
    PackDistances();
    // Path lengths grow by the same factor as the positions, so multiplying the stored ones
    // replaces a recalculation.
    for (float& d : distances)
        d *= factor;
}

// Mirroring keeps the lengths between waypoints, so the stored distances need no change.
void WaypointSet::FlipZ()
{
    for (int i = 0; i < waypoints.Size(); ++i)
        waypoints[i].z = -waypoints[i].z;
}

void WaypointSet::SelectedForSmallMonstersOnly()
{
    for (int i = 0; i < waypoints.Size(); ++i)
        if (IsSelected(i))
            SetForAllMonsters(i, false);
}

void WaypointSet::SelectedForAllMonsters()
{
    for (int i = 0; i < waypoints.Size(); ++i)
        if (IsSelected(i))
            SetForAllMonsters(i, true);
}

void WaypointSet::MoveSelectedToTheZoneTheyreIn(Pathfinder& pathfinder)
{
    World* world = pathfinder.GetWorld();
    if (!world)
        return;
    // Each pass moves one waypoint, and every pass makes the set smaller.
    for (bool moved = true; moved;)
    {
        moved = false;
        // After a move the scan starts over from the end, as the indices have changed. Waypoints
        // whose zone is unknown, has no set or belongs to this very set stay here, and a pass that
        // moves none ends the loop.
        for (int i = waypoints.Size() - 1; i >= 0; --i)
        {
            if (!IsSelected(i))
                continue;
            const Vector p = waypoints[i].AsVector();
            const int z = world->FindZone(p);
            WaypointSet* other = z >= 0 ? pathfinder.FindSet(z) : nullptr;
            if (!other || other == this)
                continue;
            const int added = other->AddWaypoint(Waypoint(p));
            other->SetForAllMonsters(added, false);
            RemoveWaypoint(i);
            moved = true;
            break;
        }
    }
}

void WaypointSet::SelectWaypointsOutsideOfZoneOrItsPortals(World& world, int zone, float depth)
{
    SelectedSetClearAll(0);
    if (zone < 0 || zone >= world.zones.Size())
        return;
    const Zone& z = *world.zones[zone];
    DynamicArray<BoundingBox> boxes;
    for (int i = 0; i < z.Portals.Size(); ++i)
    {
        const Portal& portal = *z.Portals[i];
        BoundingBox box = portal.Box;
        const Vector c = PolygonCentre(portal), n = PortalNormal(world, portal);
        // Gives the portal's box thickness along its normal, both ways: a portal in the plane x 10
        // with depth 2 reaches from 8 to 12, so waypoints standing in the opening count as
        // belonging to the zone.
        box += c + n * depth;
        box += c - n * depth;
        boxes.Add(box);
    }
    for (int i = 0; i < waypoints.Size(); ++i)
    {
        const Vector p = waypoints[i].AsVector();
        if (z.PointTest(p))
            continue;
        bool inPortal = false;
        for (int b = 0; b < boxes.Size() && !inPortal; ++b)
            inPortal = boxes[b].Contains(p) != 0;
        if (!inPortal)
            SelectUnique(i);
    }
}

void WaypointSet::RemoveWaypointsOutsideOfZoneOrItsPortals(World& world, int zone, float depth)
{
    // An invalid zone leaves the selection empty, so nothing is removed then. The former selection
    // is lost in either case.
    SelectWaypointsOutsideOfZoneOrItsPortals(world, zone, depth);
    RemoveSelected();
}

// ---------------------------------------------------------------- floors

int WaypointSet::LoadFloors(GFile* file, float scale)
{
    if (!floorSet)
        floorSet = std::make_unique<PathfinderFloorSet>();
    return floorSet->Load(file, scale) ? 1 : 0;
}

void WaypointSet::GenerateFloors(World& world, int zoneIndex)
{
    floorSet = std::make_unique<PathfinderFloorSet>();
    floorSet->GenerateFromWorld(world, zoneIndex);
}

void WaypointSet::LevelWaypointsWithFloors(float displacement)
{
    if (!floorSet)
        return;
    for (int i = 0; i < waypoints.Size(); ++i)
    {
        if (!IsSelected(i))
            continue;
        // The first selected floor that contains the waypoint decides, in the order of the
        // selection; the break keeps a later overlapping floor from moving it again.
        for (int f : floorSet->selected)
        {
            if (f < 0 || f >= floorSet->Count())
                continue;
            const PathfinderFloor& floor = (*floorSet)[f];
            Vector p = waypoints[i].AsVector();
            if (!floor.ContainsPoint(p))
                continue;
            // The floor's height arrives in p.y: on a floor at height 2 with displacement 0.5 the
            // waypoint ends at 2.5.
            floor.GetHeightAt(p);
            waypoints[i].y = p.y + displacement;
            RecalculateDistances(i);
            break;
        }
    }
}

void WaypointSet::SelectUnselectWaypointsOnSelectedFloors(int flag)
{
    if (!floorSet)
        return;
    for (int f : floorSet->selected)
    {
        if (f < 0 || f >= floorSet->Count())
            continue;
        const PathfinderFloor& floor = (*floorSet)[f];
        for (int i = 0; i < waypoints.Size(); ++i)
            if (floor.ContainsPoint(waypoints[i].AsVector()))
                SetFlag(selected, i, flag != 0);
    }
}

std::string WaypointSet::AddGridOnSelectedFloors(float step)
{
    if (!floorSet)
        return std::string();
    DynamicArray<Vector> points;
    const std::string refused = floorSet->CollectGridPointsOfSelected(step, points);
    if (!refused.empty())
    {
        GLog.Print("WARNING: %s\n", refused.c_str());
        return refused;
    }
    // A full distance matrix grows once for the whole grid, not once a
    // waypoint.
    const bool dense = storage == Storage::Dense;
    const int before = waypoints.Size();
    // With storage switched off AddWaypoint has no matrix to enlarge, while `distances` keeps the
    // old one, `before` by `before` entries, for the copy below. Storage must be put back
    // afterwards.
    if (dense)
        storage = Storage::None;
    for (int i = 0; i < points.Size(); ++i)
    {
        const int added = AddWaypoint(Waypoint(points[i]));
        if (added >= 0)
            SelectUnique(added);
    }
    if (dense)
    {
        const int n = waypoints.Size();
        // Rows get longer, so each is copied to a new offset: going from 2 to 3 waypoints, row 1
        // moves from entry 2 to entry 3. Entries that involve the new waypoints start at -1.
        std::vector<float> grown(static_cast<size_t>(n) * n, -1.0f);
        for (int r = 0; r < before; ++r)
            std::memcpy(&grown[static_cast<size_t>(r) * n], &distances[static_cast<size_t>(r) * before],
                        static_cast<size_t>(before) * sizeof(float));
        distances.swap(grown);
        storage = Storage::Dense;
    }
    return refused;
}
