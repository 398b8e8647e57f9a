// The pathfinder's editing and floor operations: most act on the current
// waypoint set (the zone of the viewport's camera, or the zone-less set),
// a few on every set.
#include <cfloat>
#include <cmath>
#include <vector>

#include "Navigation/Pathfinder.h"
#include "Render/Scene/Viewport.h"
#include "World/World.h"
#include "World/Zones/Portal.h"

// Forwards editor commands to waypoint sets and their floor sets. A command that acts on the
// current set looks it up anew on each call, and does nothing or returns -1, null or an empty
// string when there is none. Edits that drop, merge or move waypoints in bulk run inside
// KeepingPortalRows, because portal nodes refer to waypoints by index and those indices must be
// rebuilt afterwards. Commands that need a real zone take the index from CameraZone, which gives
// -1 without a world or a viewport.
int Pathfinder::CameraZone() const
{
    return world && viewport ? world->FindZone(viewport->EyePosition) : -1;
}

PathfinderFloorSet* Pathfinder::GetCurrentFloorSet()
{
    WaypointSet* set = GetCurrentWaypointSet();
    return set ? set->GetFloorSet() : nullptr;
}

int Pathfinder::AddWaypoint(const Waypoint& w)
{
    WaypointSet* set = GetCurrentWaypointSet();
    return set ? set->AddWaypoint(w) : -1;
}

// Pastes the call after set->, so its arguments are evaluated only when a set exists. Commas are
// fine inside the call's own parentheses. It relies on an implicit this, so a lambda using it must
// capture this, and an argument named set would bind to the local pointer. The do/while makes it a
// single statement, so it can stand under an if with an else.
#define ON_CURRENT_SET(call)                  \
    do                                        \
    {                                         \
        if (WaypointSet* set = GetCurrentWaypointSet()) \
            set->call;                        \
    } while (0)

void Pathfinder::MoveWaypoint(int index, const Vector& position, int recalculate)
{
    ON_CURRENT_SET(MoveWaypoint(index, position, recalculate));
}
void Pathfinder::MoveWaypoint(const Waypoint& w, const Vector& position, int recalculate)
{
    ON_CURRENT_SET(MoveWaypoint(w, position, recalculate));
}
void Pathfinder::RemoveWaypoint(int index) { ON_CURRENT_SET(RemoveWaypoint(index)); }
void Pathfinder::RemoveWaypoint(const Waypoint& w) { ON_CURRENT_SET(RemoveWaypoint(w)); }
void Pathfinder::RecalculateDistances(int index)
{
    WaypointSet* set = GetCurrentWaypointSet();
    // An index outside 0 to NumberOfWaypoints() - 1 is ignored.
    if (set && index >= 0 && index < set->NumberOfWaypoints())
        set->RecalculateDistances(index);
}

int Pathfinder::PickWaypoint(int x, int y, float threshold)
{
    WaypointSet* set = GetCurrentWaypointSet();
    // The set takes the viewport by reference, so a null one has to be turned away here; Selection
    // below hands on the pointer itself.
    return set && viewport ? set->PickWaypoint(*viewport, x, y, threshold) : -1;
}

int Pathfinder::Selection(float threshold, const NavRect* rect, int select)
{
    WaypointSet* set = GetCurrentWaypointSet();
    return set ? set->Selection(viewport, threshold, rect, select) : -1;
}

void Pathfinder::WaypointSelectedSetClearAll(int select) { ON_CURRENT_SET(SelectedSetClearAll(select)); }
void Pathfinder::InvertSelection() { ON_CURRENT_SET(InvertSelection()); }
void Pathfinder::DisplaceSelected(const Vector& offset) { ON_CURRENT_SET(DisplaceSelected(offset)); }
void Pathfinder::ScaleSelected(const Vector& centre, float factor) { ON_CURRENT_SET(ScaleSelected(centre, factor)); }
void Pathfinder::RecalculateSelected() { ON_CURRENT_SET(RecalculateSelected()); }
void Pathfinder::CopySelected() { ON_CURRENT_SET(CopySelected(Vector(0.5f, 0, 0))); }
// Runs an edit that may renumber waypoints and then rebuilds the portal nodes' index rows. Indices
// are turned into positions before the edit and looked up again after it, so a row survives
// renumbering as long as its waypoints keep their positions and stay in the same zone's set.
// merged may be null; it is read after edit() returns, so the edit itself can fill it.
template <typename Edit> void Pathfinder::KeepingPortalRows(Edit edit, const std::vector<MergedWaypoint>* merged)
{
    // Each node's rows as the positions they name, before the edit.
    std::vector<std::vector<Waypoint>> named(nodes.size());
    for (size_t n = 0; n < nodes.size(); ++n)
    {
        const PathfinderPortalNode& node = nodes[n];
        // A node skipped here keeps an empty list in named, and the second pass leaves such a node
        // untouched.
        if (node.perSide == 0 || !node.portal || node.Sides() != node.portal->ZoneIndices.Size())
            continue;
        for (int s = 0; s < node.Sides(); ++s)
        {
            const WaypointSet* set = FindSet(node.portal->ZoneIndices[s]);
            const int32_t* row = node.Row(s);
            // A slot that names no waypoint still gets an entry, with NaN coordinates. Each side
            // thus contributes exactly perSide entries, which the indexing in the second pass
            // depends on.
            for (int k = 0; k < node.perSide; ++k)
                named[n].push_back(set && row[k] >= 0 && row[k] < set->NumberOfWaypoints() ? (*set)[row[k]]
                                                                                       : Waypoint(NAN, NAN, NAN));
        }
    }
    edit();
    for (size_t n = 0; n < nodes.size(); ++n)
    {
        PathfinderPortalNode& node = nodes[n];
        if (named[n].empty())
            continue;
        bool whole = true;
        for (int s = 0; whole && s < node.Sides(); ++s)
        {
            // The set is looked up again because the edit has run since the first pass.
            const WaypointSet* set = FindSet(node.portal->ZoneIndices[s]);
            for (int k = 0; whole && k < node.perSide; ++k)
            {
                // Entries were pushed side by side, so with perSide 4, slot 2 of side 1 is entry 1
                // * 4 + 2 = 6.
                const Waypoint& was = named[n][static_cast<size_t>(s * node.perSide + k)];
                int at = set ? set->GetWaypointIndex(was) : -1;
                // A merged waypoint's links went to the one it merged into,
                // which the merge keeps.
                for (size_t m = 0; at < 0 && set && merged && m < merged->size(); ++m)
                    if ((*merged)[m].set == set && (*merged)[m].gone == was)
                        at = set->GetWaypointIndex((*merged)[m].into);
                node.table[static_cast<size_t>(s) * node.perSide + k] = at;
                // One lost slot ends both loops. The table may be partly rewritten by then, which
                // does no harm because it is cleared below.
                whole = at >= 0;
            }
        }
        // A node keeps either a complete table or none. With perSide at 0, later calls skip it in
        // the first pass.
        if (!whole)
        {
            node.table.clear();
            node.perSide = 0;
            node.wide = false;
        }
    }
}

void Pathfinder::CleanStructures()
{
    UnselectAllWaypointsInPathfinder();
    // The editor cleans a prepared map: the portal nodes' rows follow the
    // waypoints that stay, and those merged, into the waypoints they went
    // into.
    std::vector<MergedWaypoint> merged;
    KeepingPortalRows(
        [this, &merged] {
            std::vector<std::pair<Waypoint, Waypoint>> pairs;
            // Cleans one set and notes its merges together with the set's address.
            // KeepingPortalRows compares that address with what FindSet returns, so zoneSets must
            // not be resized while the edit runs.
            auto clean = [&](WaypointSet& set) {
                set.RemoveWaypointsNotConnectedToAnything();
                // The list is shared by all the sets; emptying it keeps an earlier set's pairs
                // from being recorded under this set's address.
                pairs.clear();
                set.MergeWaypointsAtSamePosition(0.1f, &pairs);
                for (const auto& p : pairs)
                    merged.push_back({&set, p.first, p.second});
            };
            clean(zoneless);
            for (WaypointSet& set : zoneSets)
                clean(set);
        },
        &merged);
}

void Pathfinder::RemoveSelected()
{
    // No merge list is passed, so a portal node that named a removed waypoint loses its whole
    // table unless the lookup still finds that position in the set.
    KeepingPortalRows([this] { ON_CURRENT_SET(RemoveSelected()); });
}
void Pathfinder::ConnectDisconnectSelected(float minDistance, float maxDistance, int connect, int disconnect)
{
    ON_CURRENT_SET(ConnectDisconnectSelected(minDistance, maxDistance, connect, disconnect));
}
void Pathfinder::ConnectSelected() { ON_CURRENT_SET(ConnectSelected()); }
void Pathfinder::DisconnectSelected() { ON_CURRENT_SET(DisconnectSelected()); }
void Pathfinder::SetSelectedAsForSmallMonstersOnly() { ON_CURRENT_SET(SelectedForSmallMonstersOnly()); }
void Pathfinder::SetSelectedAsForAllMonsters() { ON_CURRENT_SET(SelectedForAllMonsters()); }
void Pathfinder::SelectWaypointsNotConnectedToAnythingInCurrentRoom()
{
    ON_CURRENT_SET(SelectWaypointsNotConnectedToAnything());
}
void Pathfinder::MoveSelectedToZoneTheyreIn()
{
    // Rows are looked up in the set of the zone on their own side, so a portal waypoint that
    // leaves that set counts as lost and its node's table is dropped.
    KeepingPortalRows([this] { ON_CURRENT_SET(MoveSelectedToTheZoneTheyreIn(*this)); });
}

void Pathfinder::RemoveConnectionsCollidingWithGeometryInSelected()
{
    // The zone index is needed twice, to find the set and to tell it which zone to test against,
    // so the zone-less set is never handled here.
    const int z = CameraZone();
    if (world && world->zones.Size() > 0 && z >= 0)
        if (WaypointSet* set = FindSet(z))
            set->RemoveConnectionsCollidingWithGeometryInSelected(*world, z);
}

void Pathfinder::SelectWaypointsOutsideOfCurrentZone(float depth)
{
    const int z = CameraZone();
    if (world && world->zones.Size() > 0 && z >= 0)
        if (WaypointSet* set = FindSet(z))
            set->SelectWaypointsOutsideOfZoneOrItsPortals(*world, z, depth);
}

void Pathfinder::SelectWaypointsNotConnectedToAnything()
{
    zoneless.SelectWaypointsNotConnectedToAnything();
    for (WaypointSet& set : zoneSets)
        set.SelectWaypointsNotConnectedToAnything();
}

void Pathfinder::ScaleContents(float factor)
{
    // Waypoints and floors are separate data in a set, so both are scaled to keep them lying on
    // each other.
    zoneless.ScaleContents(factor);
    zoneless.ScaleFloors(factor);
    for (WaypointSet& set : zoneSets)
    {
        set.ScaleContents(factor);
        set.ScaleFloors(factor);
    }
}

void Pathfinder::FlipZ()
{
    // As with scaling, waypoints and floors have to be mirrored together.
    zoneless.FlipZ();
    zoneless.FlipFloorZ();
    for (WaypointSet& set : zoneSets)
    {
        set.FlipZ();
        set.FlipFloorZ();
    }
}

void Pathfinder::RemoveWaypointsOutsideOfZones(float depth)
{
    if (!world)
        return;
    KeepingPortalRows([this, depth] {
        // The position of a set in zoneSets is also its zone's index in the world. The zone-less
        // set has no zone to be outside of and is left alone.
        for (int i = 0; i < int(zoneSets.size()); ++i)
            zoneSets[static_cast<size_t>(i)].RemoveWaypointsOutsideOfZoneOrItsPortals(*world, i, depth);
    });
}

// ---------------------------------------------------------------- floors

void Pathfinder::PrepareFloors()
{
    if (!world)
        return;
    // Must come before the loop, which runs over the sets that exist and uses each position as a
    // zone index.
    EnsureZoneSets();
    if (world->zones.Size() > 0)
        for (int i = 0; i < int(zoneSets.size()); ++i)
            zoneSets[static_cast<size_t>(i)].GenerateFloors(*world, i);
    else
        zoneless.GenerateFloors(*world, -1);
}

void Pathfinder::FloorSelection(const NavRect* rect, int flag)
{
    // With a null rect every floor is selected or unselected; otherwise the one floor under the
    // rect's left top corner is.
    if (PathfinderFloorSet* f = GetCurrentFloorSet())
        f->SelectInRect(viewport, rect, flag != 0);
}

void Pathfinder::SelectUnselectFloorsOfAreaLowerHigherThan(int select, int lower, float threshold)
{
    // A nonzero lower picks areas below the threshold, zero picks areas above it.
    if (PathfinderFloorSet* f = GetCurrentFloorSet())
        f->SelectByArea(select != 0, lower != 0, threshold);
}

void Pathfinder::RemoveSelectedFloors()
{
    if (PathfinderFloorSet* f = GetCurrentFloorSet())
        f->RemoveSelected();
}

void Pathfinder::FloorSelectedSetClearAll(int flag)
{
    // Nonzero selects every floor, zero clears the selection.
    if (PathfinderFloorSet* f = GetCurrentFloorSet())
        f->SelectAll(flag != 0);
}

void Pathfinder::LevelWaypointsWithFloors(float displacement) { ON_CURRENT_SET(LevelWaypointsWithFloors(displacement)); }
std::string Pathfinder::AddGridOnSelectedFloors(float step)
{
    WaypointSet* set = GetCurrentWaypointSet();
    return set ? set->AddGridOnSelectedFloors(step) : std::string();
}
void Pathfinder::SelectUnselectWaypointsOnSelectedFloors(int flag)
{
    ON_CURRENT_SET(SelectUnselectWaypointsOnSelectedFloors(flag));
}
