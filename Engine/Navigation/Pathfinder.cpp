/*
 * Finds routes through a level in two layers: waypoint searches inside one zone's set, and a
 * search over the portal nodes that join the sets. PreparePortalNodes builds the second layer by
 * giving each zone of a portal a waypoint at the same positions in the opening, then linking the
 * portals of each zone. GetShortestPath tries a single set first and otherwise adds up start leg,
 * portal route and goal leg for the cheapest total. Node tables hold plain waypoint indices, so
 * they are valid only while the sets keep their numbering.
 */
#include "Navigation/Pathfinder.h"

#include <memory>

#include "Core/System/LogBuffer.h"
#include "Navigation/PortalGeometry.h"
#include "Navigation/RaySegment.h"
#include "Navigation/WaypointGPath.h"
#include "Render/Scene/Viewport.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

// The mean of the corner points, not the centre of area. A portal without corners falls back to
// its box centre, which also avoids dividing by zero.
Vector PolygonCentre(const Portal& portal)
{
    Vector c(0, 0, 0);
    const int n = portal.Polygon.count;
    for (int i = 0; i < n; ++i)
        c += portal.Polygon.verts[i];
    return n > 0 ? c * (1.0f / float(n)) : (portal.Box.min + portal.Box.max) * 0.5f;
}

// The world's plane is preferred; the polygon stands in when the plane index is out of range. With
// fewer than three corners the result is a zero vector, and Prepare then adds only the centre
// point to its box.
Vector PortalNormal(const World& world, const Portal& portal)
{
    if (portal.PlaneIndex >= 0 && portal.PlaneIndex < world.planes.Size())
        return world.planes[portal.PlaneIndex].Normal();
    return portal.Polygon.count >= 3 ? portal.Polygon.GetNormal() : Vector(0, 0, 0);
}

namespace
{
// An unlisted zone or a missing portal also gives side 0, so the result alone does not prove that
// the row belongs to the zone.
int SideOf(const PathfinderPortalNode& node, int zone)
{
    const int at = node.portal ? node.portal->ZoneIndices.Find(zone) : -1;
    return at < 0 ? 0 : at;
}

// True when the node's row of the side exists and names waypoints of the set.
bool RowUsable(const PathfinderPortalNode& node, int side, const WaypointSet& set)
{
    if (node.perSide <= 0 || side < 0 || side >= node.Sides())
        return false;
    const int32_t* row = node.Row(side);
    for (int k = 0; k < node.perSide; ++k)
        if (row[k] < 0 || row[k] >= set.NumberOfWaypoints())
            return false;
    return true;
}
} // namespace

// ---------------------------------------------------------------- portal nodes

int PathfinderPortalNode::Sides() const
{
    // The table holds one row of perSide entries for each side: 12 entries with 4 per side make 3
    // sides.
    return perSide > 0 ? int(table.size() / static_cast<size_t>(perSide)) : 0;
}

Vector PathfinderPortalNode::BoxCentre() const
{
    return portal ? (portal->Box.min + portal->Box.max) * 0.5f : Vector(0, 0, 0);
}

// Gathers the waypoints already lying in the opening from each side's set, merges those at equal
// positions and adds the ones a side lacks. Column k of the table is then the same place in every
// zone, which is what lets a route change sets there. Returns the number of waypoints added, and
// leaves the node without positions when a side has no set.
int PathfinderPortalNode::Prepare(Pathfinder& pathfinder, int index, float depth)
{
    World& world = *pathfinder.GetWorld();
    portalIndex = index;
    portal = world.portals[index];
    table.clear();
    perSide = 0;
    BoundingBox box = portal->Box;
    const Vector n = PortalNormal(world, *portal);
    const Vector c = PolygonCentre(*portal);
    // A normal without x and z parts gets a hundredth of the depth: 50 becomes 0.5 to either side.
    if (n.x == 0.0f && n.z == 0.0f)
        depth *= 0.01f;
    // Points on both sides of the portal's plane thicken the box, so waypoints a little before or
    // behind the opening are found too.
    box += c + n * depth;
    box += c - n * depth;

    const int sides = portal->ZoneIndices.Size();
    std::vector<WaypointSet*> sets(static_cast<size_t>(sides));
    for (int s = 0; s < sides; ++s)
    {
        sets[s] = pathfinder.FindSet(portal->ZoneIndices[s]);
        if (!sets[s])
            return 0; // a side without a set cannot hold the portal's waypoints
    }
    std::vector<Vector> unique;
    std::vector<std::vector<int32_t>> rows(static_cast<size_t>(sides));
    for (int s = 0; s < sides; ++s)
    {
        DynamicArray<int> inside;
        sets[s]->GetWaypointIndicesInBox(box, inside);
        for (int q = 0; q < inside.Size(); ++q)
        {
            const int w = inside[q];
            const Vector p = (*sets[s])[w].AsVector();
            size_t k = 0;
            while (k < unique.size() && unique[k] != p)
                ++k;
            // Two waypoints of one set at the same position share a column, and the later index
            // replaces the earlier one.
            if (k < unique.size())
                rows[s][k] = w;
            else
            {
                unique.push_back(p);
                // A new position opens a column in every row, with -1 where a side has not
                // supplied a waypoint yet. If side 0 finds 4 and 7, and side 1 finds only 2 at the
                // position of 7, the rows are 4, 7 and -1, 2.
                for (int t = 0; t < sides; ++t)
                    rows[t].push_back(t == s ? w : -1);
            }
        }
    }
    int added = 0;
    // Runs after all sides were searched, since a -1 may still be filled by a later side. Adding
    // waypoints earlier would create duplicates.
    for (int s = 0; s < sides; ++s)
        for (size_t k = 0; k < unique.size(); ++k)
            if (rows[s][k] == -1)
            {
                rows[s][k] = sets[s]->AddWaypoint(Waypoint(unique[k]));
                sets[s]->SelectUnique(rows[s][k]);
                ++added;
            }
    perSide = int32_t(unique.size());
    // Rows are appended in the order of the portal's zone list, the order Row and Sides rely on.
    if (perSide > 0)
        for (int s = 0; s < sides; ++s)
            table.insert(table.end(), rows[s].begin(), rows[s].end());
    return added;
}

// The flag decides where GetShortestPath aims its searches: at the far end of the route for a wide
// portal, at the box centre for others. The centre of a large opening can lie well away from the
// best crossing.
void PathfinderPortalNode::DetermineWideness(Pathfinder& pathfinder, int index)
{
    World& world = *pathfinder.GetWorld();
    const Portal& p = *world.portals[index];
    const float w = p.Box.max.x - p.Box.min.x;
    const float d = p.Box.max.z - p.Box.min.z;
    wide = false;
    if (!(w > d))
        return;
    for (int s = 0; s < p.ZoneIndices.Size(); ++s)
    {
        const int z = p.ZoneIndices[s];
        if (z < 0 || z >= world.zones.Size())
            continue;
        // One neighbouring zone is enough to set the flag. An opening 7 long in a zone 10 across
        // counts, since 7 exceeds 0.6 * 10 = 6.
        const BoundingBox& zb = world.zones[z]->Box;
        const float zx = zb.max.x - zb.min.x, zz = zb.max.z - zb.min.z;
        // w / zx > 0.6 written without the division, so a flat zone box
        // counts as exceeded.
        if (w > 0.6f * zx || d > 0.6f * zz)
            wide = true;
    }
}

// Returns the waypoint's index in the set, not its column in the row. Entries outside the set are
// passed over, the first of equally near ones is kept, and -1 means no entry was usable.
int PathfinderPortalNode::GetClosestWaypoint(const Vector& point, const WaypointSet& set, int side) const
{
    if (perSide <= 0 || side < 0 || side >= Sides())
        return -1;
    const int32_t* row = Row(side);
    int best = -1;
    float bestDistance = 0;
    for (int k = 0; k < perSide; ++k)
    {
        if (row[k] < 0 || row[k] >= set.NumberOfWaypoints())
            continue;
        const float d = (set[row[k]].AsVector() - point).Length();
        if (best < 0 || d < bestDistance)
        {
            best = row[k];
            bestDistance = d;
        }
    }
    return best;
}

int PathfinderPortalNode::TestCorrectness(Pathfinder& pathfinder) const
{
    // A node without positions passes: Prepare leaves it so when a side has no set or the opening
    // holds no waypoints.
    if (perSide == 0)
        return 1;
    if (!portal || Sides() != portal->ZoneIndices.Size())
        return 0;
    for (int s = 0; s < Sides(); ++s)
    {
        const WaypointSet* set = pathfinder.FindSet(portal->ZoneIndices[s]);
        if (!set)
            return 0;
        const int32_t* row = Row(s);
        for (int k = 0; k < perSide; ++k)
            if (row[k] < 0 || row[k] >= set->NumberOfWaypoints())
                return 0;
    }
    return 1;
}

// Exchanges the rows only; the portal's zone list stays as it is. A second call with the same
// sides restores the table, which GetShortestPath uses to undo a trial swap.
void PathfinderPortalNode::SwapSides(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= Sides() || b >= Sides())
        return;
    for (int k = 0; k < perSide; ++k)
        std::swap(table[static_cast<size_t>(a) * perSide + k], table[static_cast<size_t>(b) * perSide + k]);
}

// ---------------------------------------------------------------- Pathfinder

Pathfinder::~Pathfinder()
{
    ClearWaypointSets();
    ClearPortalNodes();
}

// The counter steps before it is returned, so the first version handed out is 1.
uint32_t Pathfinder::NextContentsVersion()
{
    static uint32_t counter = 0;
    return ++counter;
}

void Pathfinder::ClearWaypointSets()
{
    contentsVersion = NextContentsVersion();
    zoneless.ClearContents();
    zoneless.ClearFloors();
    // Swapping with an empty vector releases the storage, which clear() would keep.
    std::vector<WaypointSet>().swap(zoneSets);
}

void Pathfinder::ClearPortalNodes()
{
    std::vector<PathfinderPortalNode>().swap(nodes);
}

WaypointSet* Pathfinder::FindSet(int zone)
{
    if (zone == -1)
        return &zoneless;
    return zone >= 0 && static_cast<size_t>(zone) < zoneSets.size() ? &zoneSets[static_cast<size_t>(zone)] : nullptr;
}

void Pathfinder::EnsureZoneSets()
{
    // Existing sets are never resized here, so their waypoints survive repeated calls.
    if (zoneSets.empty() && world && world->zones.Size() > 0)
        zoneSets.resize(static_cast<size_t>(world->zones.Size()));
}

// In a world with zones this needs a viewport whose eye lies inside a zone; otherwise the result
// is null and callers have to test it.
WaypointSet* Pathfinder::GetCurrentWaypointSet()
{
    if (!world || world->zones.Size() == 0)
        return &zoneless;
    if (!viewport)
        return nullptr;
    const int z = world->FindZone(viewport->EyePosition);
    return z < 0 ? nullptr : FindSet(z);
}

// Outputs are filled only as far as the search gets. Zone -1 leaves index and distance untouched,
// and index -1 leaves distance untouched, so check them in that order.
void Pathfinder::GetClosestWaypoint(const Vector& point, int& zone, int& index, float& distance)
{
    zone = world ? world->FindZone(point) : -1;
    if (zone == -1)
        return;
    WaypointSet* set = FindSet(zone);
    if (!set || set->NumberOfWaypoints() == 0)
    {
        index = -1;
        return;
    }
    index = set->GetIndexOfWaypointClosestTo(point, FLT_MAX);
    if (index >= 0)
        distance = ((*set)[index].AsVector() - point).Length();
}

int Pathfinder::GetWaypointPaths(int zone, int index)
{
    WaypointSet* set = GetWaypointsInZone(zone);
    int cursor = 0, count = 0;
    float length;
    while (set->GetNextAvailableFrom(index, cursor, length))
        ++count;
    return count;
}

// Links are counted from 1, and a smaller n also means the first. The cursor carries the position
// between calls, so n = 3 steps through three links; running out earlier gives -1 for both
// outputs.
void Pathfinder::GetWaypointPath(int zone, int index, int n, int& outIndex, float& outLength)
{
    WaypointSet* set = GetWaypointsInZone(zone);
    int cursor = 0;
    Waypoint* w = nullptr;
    for (int i = 0; i < (n > 1 ? n : 1); ++i)
    {
        w = set->GetNextAvailableFrom(index, cursor, outLength);
        if (!w)
            break;
    }
    if (!w)
    {
        outIndex = -1;
        outLength = -1.0f;
        return;
    }
    outIndex = set->FastGetWaypointIndex(w);
}

float Pathfinder::LocalGetShortestPath(int start, const int* goals, int goalCount, WaypointHeuristic heuristic,
                                       WaypointPath& path)
{
    WaypointSet* set = GetCurrentWaypointSet();
    return set ? set->GetShortestPath(start, goals, goalCount, heuristic, path, 0) : FLT_MAX;
}

int Pathfinder::TestStructuresCorectness()
{
    for (const PathfinderPortalNode& node : nodes)
        if (!node.TestCorrectness(*this))
            return 0;
    return 1;
}

// A best-first search over the portal nodes, with costs taken from the links stored in the zone
// sets. The route is written to out from the goal back to the start. Without a route the result is
// 0 and out gains nothing, so callers must look at the list rather than the cost.
float Pathfinder::GetShortestPortalPath(PathfinderPortalNode* from, PathfinderPortalNode* to,
                                        DynamicArray<PathfinderPortalNode*>& out, int fromZone, int allMonstersOnly)
{
    if (nodes.empty())
        return 0.0f;
    const Vector goal = to->BoxCentre();
    // Sized once and never resized: the heap holds pointers into this vector, and a record's
    // offset in it is its node index.
    std::vector<PortalSearchNode> records(nodes.size());
    std::vector<uint8_t> state(nodes.size(), 0); // 1 open, 2 closed
    OpenListHeap<PortalSearchNode> heap;
    const int f = NodeIndex(from);
    records[f].portalNode = from;
    records[f].parent = -1;
    records[f].zone = fromZone;
    records[f].g = 0;
    // The straight distance is weighted by 1.05, so 100 units count as 105. This pulls the search
    // toward the goal, but the estimate can exceed the true cost and the route need not be the
    // very shortest.
    records[f].h = (from->BoxCentre() - goal).Length() * 1.05f;
    heap.Push(&records[f]);
    state[f] = 1;
    while (!heap.Empty())
    {
        PortalSearchNode* t = heap.RemoveAt(0);
        const int ti = int(t - records.data());
        state[ti] = 2;
        if (t->portalNode == to)
        {
            // Parent links never loop; the count bounds the walk all the same.
            for (int p = ti, steps = 0; p != -1 && steps < int(records.size()); p = records[p].parent, ++steps)
                out.Add(records[p].portalNode);
            return t->g;
        }
        if (!t->portalNode->portal)
            continue;
        const DynamicArray<int>& zonesOfPortal = t->portalNode->portal->ZoneIndices;
        for (int zi = 0; zi < zonesOfPortal.Size(); ++zi)
        {
            const int z = zonesOfPortal[zi];
            // The zone the route arrived through is left out, so each step continues on another
            // side of the portal.
            if (z == t->zone || z < 0)
                continue;
            WaypointSet* set = FindSet(z);
            if (!set)
                continue;
            for (int j = 0; j < set->HowManyPortals(); ++j)
            {
                float length;
                PathfinderPortalNode* n = set->GetConnectionFromPortal(t->portalNode, j, length, allMonstersOnly);
                // FLT_MAX marks a missing link, so n is used only after this test.
                if (length == FLT_MAX)
                    continue;
                const int ni = NodeIndex(n);
                PortalSearchNode& r = records[ni];
                const float g = t->g + length;
                if (state[ni] == 0)
                {
                    r.portalNode = n;
                    r.parent = ti;
                    r.zone = z;
                    r.g = g;
                    r.h = (n->BoxCentre() - goal).Length() * 1.05f;
                    heap.Push(&r);
                    state[ni] = 1;
                }
                else if (r.g > g)
                {
                    r.parent = ti;
                    r.zone = z;
                    r.g = g;
                    r.h = (n->BoxCentre() - goal).Length() * 1.05f;
                    // An open record moves within the heap, while a closed one is opened again:
                    // the weighted estimate can close a node before its cheapest route is known.
                    if (state[ni] == 1)
                        heap.Reposition(&r);
                    else
                    {
                        heap.Push(&r);
                        state[ni] = 1;
                    }
                }
            }
        }
    }
    return 0.0f;
}

namespace
{
// One portal considered for leaving the start set or entering the goal set, with the path and cost
// of that leg. The cost stays FLT_MAX until a search succeeds.
struct Candidate
{
    PathfinderPortalNode* node;
    WaypointPath path;
    float cost = FLT_MAX;
};
} // namespace

// Fills g with the first leg and the portals to cross, and returns the total cost. A failed query
// returns 0 or FLT_MAX depending on where it stopped, and 0 can also be a real length. In every
// failure g.remainingLength stays at FLT_MAX, which tells the cases apart.
float Pathfinder::GetShortestPath(const Vector& from, const Vector& to, WaypointHeuristic heuristic, WaypointGPath& g,
                                  int allMonstersOnly)
{
    g.Empty();
    g.target = to;
    g.remainingLength = FLT_MAX;
    const int zs = world ? world->FindZone(from) : -1;
    const int zg = world ? world->FindZone(to) : -1;
    g.zone = zs;
    // The portal layer joins zone sets only: a query between a point outside
    // every zone and one inside a zone has no route.
    if ((zs == -1) != (zg == -1))
        return 0.0f;
    if (zs != -1 && zoneSets.empty())
        return 0.0f;
    WaypointSet* startSet = FindSet(zs);
    WaypointSet* goalSet = FindSet(zg);
    if (!startSet || !goalSet)
        return 0.0f;
    const int ws = startSet->GetIndexOfWaypointClosestTo(from, FLT_MAX);
    if (ws < 0)
        return 0.0f;
    const int wg = goalSet->GetIndexOfWaypointClosestTo(to, FLT_MAX);
    if (wg < 0)
        return 0.0f;

    // A failed search here is not final: two places in one zone may be joined only by a way
    // through other zones, so the portal search below still runs. The path is handed to g only on
    // success and freed otherwise.
    if (zs == zg)
    {
        auto path = std::make_unique<WaypointPath>();
        const float len = startSet->GetShortestPath(ws, &wg, 1, heuristic, *path, allMonstersOnly);
        if (path->Size() > 0)
        {
            g.currentPath = path.release();
            g.remainingLength = len;
            g.startPoint = g.currentPath->GetNextFromPath();
            return len;
        }
    }

    DynamicArray<PathfinderPortalNode*> orderedA, orderedB;
    // Each side's portals are ordered by distance from the opposite end of the route, so those
    // nearest to it are tried first.
    startSet->GetPortalNodesOrderedByDistanceFromPoint(to, orderedA, -1);
    if (orderedA.Size() == 0)
        return FLT_MAX;
    goalSet->GetPortalNodesOrderedByDistanceFromPoint(from, orderedB, -1);
    if (orderedB.Size() == 0)
        return FLT_MAX;
    std::vector<Candidate> a, b;
    for (int i = 0; i < orderedA.Size(); ++i)
        a.push_back({orderedA[i], {}, FLT_MAX});
    for (int i = 0; i < orderedB.Size(); ++i)
        b.push_back({orderedB[i], {}, FLT_MAX});

    auto positionIn = [](const WaypointSet& set, const PathfinderPortalNode* node)
    {
        for (int i = 0; i < set.HowManyPortals(); ++i)
            if (set.GetPortalNode(i) == node)
                return i;
        return -1;
    };
    auto searchA = [&](Candidate& c, float limit)
    {
        // The row holds several goals, and reaching one of them is enough. SideOf may have fallen
        // back to side 0, so the row is checked before its indices are used.
        const int side = SideOf(*c.node, zs);
        if (!RowUsable(*c.node, side, *startSet))
            return FLT_MAX;
        const Vector aim = c.node->wide ? to : c.node->BoxCentre();
        c.cost = startSet->GetShortestPath(ws, c.node->Row(side), c.node->perSide, heuristic, c.path,
                                           allMonstersOnly, &aim, limit);
        return c.cost;
    };
    // The goal side check repairs a node whose rows were stored the other
    // way round. The rows are exchanged only when both then fit their
    // zones' sets; a row that does not fit the goal set drops the
    // candidate.
    auto searchB = [&](Candidate& c, float limit)
    {
        const int side = SideOf(*c.node, zg);
        if (c.node->perSide > 0 && side < c.node->Sides() && c.node->Row(side)[0] >= goalSet->NumberOfWaypoints() &&
            c.node->portal && c.node->portal->ZoneIndices.Size() == 2)
        {
            c.node->SwapSides(0, 1);
            if (!c.node->TestCorrectness(*this))
                c.node->SwapSides(0, 1);
        }
        if (!RowUsable(*c.node, side, *goalSet))
            return FLT_MAX;
        // This leg is searched from the goal outward to the portal, and its cost goes into the
        // total.
        const Vector aim = c.node->wide ? from : c.node->BoxCentre();
        c.cost = goalSet->GetShortestPath(wg, c.node->Row(side), c.node->perSide, heuristic, c.path,
                                          allMonstersOnly, &aim, limit);
        return c.cost;
    };

    float best = FLT_MAX;
    int firstA = -1, firstB = -1;
    const bool firstOk = searchA(a[0], FLT_MAX) != FLT_MAX;
    if (!firstOk)
        a.erase(a.begin());
    else
        firstA = positionIn(*startSet, a[0].node);
    // When both lists begin with the same portal, the two legs already form a whole route. Its
    // cost becomes the limit for the other candidates: legs of 40 and 60 make best 100.
    if (firstOk && !b.empty() && a[0].node == b[0].node)
    {
        if (searchB(b[0], FLT_MAX) == FLT_MAX)
            b.erase(b.begin());
        else
        {
            firstB = positionIn(*goalSet, b[0].node);
            best = a[0].cost + b[0].cost;
        }
    }
    // Erasing moves the next candidate into slot i, so i advances only when one is kept. Slot 0 is
    // passed over when it was searched above.
    for (size_t i = firstA >= 0 ? 1 : 0; i < a.size();)
    {
        if (firstA >= 0)
        {
            float d;
            startSet->GetConnectionFromPortal(a[i].node, firstA, d, allMonstersOnly);
            // A candidate with no link to the first usable portal in this set, or with a link
            // dearer than a whole known route, is dropped before the costlier waypoint search.
            if (d == FLT_MAX || d > best)
            {
                a.erase(a.begin() + long(i));
                continue;
            }
        }
        if (searchA(a[i], best) == FLT_MAX)
        {
            a.erase(a.begin() + long(i));
            continue;
        }
        if (firstA < 0)
            firstA = positionIn(*startSet, a[i].node);
        ++i;
    }
    // The same pruning for the goal side, measured against that side's own first usable portal.
    for (size_t j = firstB >= 0 ? 1 : 0; j < b.size();)
    {
        if (firstB >= 0)
        {
            float d;
            goalSet->GetConnectionFromPortal(b[j].node, firstB, d, allMonstersOnly);
            if (d == FLT_MAX || d > best)
            {
                b.erase(b.begin() + long(j));
                continue;
            }
        }
        if (searchB(b[j], best) == FLT_MAX)
        {
            b.erase(b.begin() + long(j));
            continue;
        }
        if (firstB < 0)
            firstB = positionIn(*goalSet, b[j].node);
        ++j;
    }
    if (a.empty() || b.empty())
        return 0.0f;

    float bestTotal = FLT_MAX;
    size_t bestI = 0, bestJ = 0;
    DynamicArray<PathfinderPortalNode*> bestList;
    // Every remaining pair is priced, so 3 start portals and 2 goal portals mean up to 6 portal
    // searches.
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j)
        {
            DynamicArray<PathfinderPortalNode*> list;
            float portalCost = 0.0f;
            // A portal shared by both sides needs no search: its cost is 0 and its list stays
            // empty.
            if (a[i].node != b[j].node)
            {
                portalCost = GetShortestPortalPath(a[i].node, b[j].node, list, zs, allMonstersOnly);
                // The portal search returns 0 when it fails, which would look like a free
                // crossing. FLT_MAX keeps such a pair from winning.
                if (list.Size() == 0)
                    portalCost = FLT_MAX;
            }
            const float total = a[i].cost + portalCost + b[j].cost;
            if (total < bestTotal)
            {
                bestTotal = total;
                bestI = i;
                bestJ = j;
                bestList = list;
            }
        }
    if (!(bestTotal < FLT_MAX))
        return 0.0f;

    // The list runs from the goal's portal back to the start's. An empty list means one shared
    // portal, which is added by itself.
    if (bestList.Size())
        g.portalPath = bestList;
    else
        g.portalPath.Add(b[bestJ].node);
    // Copied because the candidates go away when this function returns.
    g.currentPath = new WaypointPath(a[bestI].path);
    if (g.currentPath->Size() >= 2)
        g.startPoint = g.currentPath->GetNextFromPath();
    else
        g.startPoint = g.currentPath->PeekNextFromPath();

    Vector p;
    // Looks for a point that differs from the start point, trying the second when the first
    // coincides with it, so that the direction has a length to normalize.
    if (g.PeekPos(0, p) && (p != g.startPoint || g.PeekPos(1, p)))
    {
        Vector dir = p - g.startPoint;
        dir.Normalize();
        const RaySegment ray{g.startPoint, dir};
        // When the caller already stands within 0.1 of the line ahead, the path advances one step
        // instead of leading back to its first waypoint.
        if (ray.DistanceToPoint(from) < 0.1f)
            g.Step();
    }
    g.remainingLength = bestTotal;
    return bestTotal;
}

int Pathfinder::PreparePortalNodes(float depth)
{
    ClearPortalNodes();
    CleanStructures();
    EnsureZoneSets();
    if (!world)
        return 0;
    // Sized before any node's address is taken: the zone sets receive pointers to these nodes
    // below, and a later resize would leave them dangling.
    nodes.resize(static_cast<size_t>(world->portals.Size()));
    int added = 0;
    for (int i = 0; i < int(nodes.size()); ++i)
        added += nodes[static_cast<size_t>(i)].Prepare(*this, i, depth);
    // Links are built only after every node is prepared, because preparing one portal can add
    // waypoints to several sets. Entry i of sides is the row of list entry i that belongs to zone
    // z.
    for (int z = 0; z < int(zoneSets.size()); ++z)
    {
        DynamicArray<PathfinderPortalNode*> list;
        DynamicArray<int> sides;
        for (PathfinderPortalNode& node : nodes)
        {
            const int at = node.portal ? node.portal->ZoneIndices.Find(z) : -1;
            if (at >= 0)
            {
                list.Add(&node);
                sides.Add(at);
            }
        }
        zoneSets[static_cast<size_t>(z)].GeneratePortalConnections(list, sides);
    }
    // Drops the selection Prepare made on the waypoints it added, so that only unconnected
    // waypoints end up selected.
    UnselectAllWaypointsInPathfinder();
    zoneless.SelectWaypointsNotConnectedToAnything();
    for (WaypointSet& set : zoneSets)
        set.SelectWaypointsNotConnectedToAnything();
    DeterminePortalNodesWideness();
    return added;
}

// Node i goes with world portal i; a node beyond the world's portals keeps the flag it had.
void Pathfinder::DeterminePortalNodesWideness()
{
    for (int i = 0; i < int(nodes.size()); ++i)
        if (world && i < world->portals.Size())
            nodes[static_cast<size_t>(i)].DetermineWideness(*this, i);
}

void Pathfinder::UnselectAllWaypointsInPathfinder()
{
    zoneless.SelectedSetClearAll(0);
    for (WaypointSet& set : zoneSets)
        set.SelectedSetClearAll(0);
}

void Pathfinder::Test_InitWithWaypointGrid(int n)
{
    if (!world || world->zones.Size() == 0)
        zoneless.Test_InitWithWaypointGrid(n);
}
