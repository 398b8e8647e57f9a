/*
 * Keeps a walk graph as an array of positions plus directed links between them, and searches it
 * with A*. Links lie either in a matrix or in packed rows, and waypoints are named by index, so
 * adding or removing one has to reshape the link arrays with it. GetShortestPath follows links
 * through GetNextAvailableFrom, which hides the storage form. GeneratePortalConnections runs that
 * search between portal nodes and stores the lengths that GetConnectionFromPortal reads later.
 * Moving waypoints or editing links does not refresh those lengths, so the portal graph has to be
 * generated again afterwards.
 */
#include "Navigation/WaypointSet.h"

#include <cstring>

#include "Navigation/Pathfinder.h"
#include "World/Zones/Portal.h"

// The factor makes the estimate larger than the straight line: a target 10 units away is rated 11.
// That pulls the search towards the target, but an estimate above the true remaining length means
// A* may settle for a route somewhat longer than the shortest.
float GAStarDistanceHeuristic(const Waypoint&, const Waypoint& target, const Waypoint& candidate)
{
    const float dx = target.x - candidate.x, dy = target.y - candidate.y, dz = target.z - candidate.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) * 1.1f;
}

// ---------------------------------------------------------------- WaypointPath

Vector WaypointPath::GetNextFromPath()
{
    // The zero vector also is a possible waypoint position, so a caller that must tell the two
    // apart checks Size() first.
    if (points.Size() == 0)
        return Vector(0, 0, 0);
    const Vector v = points[points.Size() - 1]->AsVector();
    points.RemoveLast();
    return v;
}

Vector WaypointPath::PeekNextFromPath() const
{
    return points.Size() ? points[points.Size() - 1]->AsVector() : Vector(0, 0, 0);
}

int WaypointPath::PeekNextIndex(Pathfinder& pathfinder, int zone) const
{
    return PeekIndex(pathfinder, zone, 0);
}

// Counts back from the end of the array, where the next waypoint lies: with 3 points, i = 0 reads
// element 2 and i = 2 reads element 0, while i = 3 gives -1 and returns 0. That 0 is a valid index
// too, so the result alone does not show that the path was too short.
int WaypointPath::PeekIndex(Pathfinder& pathfinder, int zone, int i) const
{
    const int at = points.Size() - 1 - i;
    if (at < 0 || at >= points.Size())
        return 0;
    // The index comes from pointer subtraction against the zone's array, so the zone must be the
    // one the path was searched in.
    return pathfinder.GetWaypointsInZone(zone)->FastGetWaypointIndex(points[at]);
}

// ---------------------------------------------------------------- WaypointSet

WaypointSet::~WaypointSet()
{
    ClearContents();
}

// The members already hold their default values here, so the assignment can clear this set before
// filling it.
WaypointSet::WaypointSet(const WaypointSet& other)
{
    *this = other;
}

WaypointSet& WaypointSet::operator=(const WaypointSet& other)
{
    // Without this test, self-assignment would clear the very contents it is about to copy.
    if (this == &other)
        return *this;
    ClearContents();
    waypoints = other.waypoints;
    storage = other.storage;
    distances = other.distances;
    neighbours = other.neighbours;
    rowStart = other.rowStart;
    rowCount = other.rowCount;
    forAllMonsters = other.forAllMonsters;
    portalDistances = other.portalDistances;
    portalForAll = other.portalForAll;
    disabled = other.disabled;
    // Only the pointers are copied: both sets then refer to the same portal node objects.
    portalNodes = other.portalNodes;
    loadedNodes = other.loadedNodes;
    selected = other.selected;
    // The floor set is held by unique_ptr, so it is cloned; a source without floors leaves this
    // set without them too.
    floorSet = other.floorSet ? std::make_unique<PathfinderFloorSet>(*other.floorSet) : nullptr;
    return *this;
}

// Grows the set when a bit past its end is turned on. Sizes compare in 32-bit words: with one
// word, bit 40 falls in word 1, so the set is resized to 41 bits first.
void WaypointSet::SetFlag(BitSet& set, int i, bool on)
{
    if (i < 0)
        return;
    if ((i >> 5) >= set.GetSize())
    {
        // TestFlag reads a bit beyond the end as false, so clearing one needs no growth.
        if (!on)
            return;
        ResizeKeeping(set, i + 1);
    }
    if (on)
        set.Set(i);
    else
        set.Clear(i);
}

void WaypointSet::ResizeKeeping(BitSet& set, int bits)
{
    // The bits are saved in a copy before the resize and put back after it, so the result does not
    // depend on what Resize does to them.
    BitSet old(set);
    set.Resize(bits);
    set.CopyFrom(old);
}

// Compares coordinates exactly, without tolerance. Of several waypoints at the same position the
// lowest index is returned.
int WaypointSet::GetWaypointIndex(const Waypoint& w) const
{
    for (int i = 0; i < waypoints.Size(); ++i)
        if (waypoints[i] == w)
            return i;
    return -1;
}

float WaypointSet::DistanceBetween(int a, int b) const
{
    return (waypoints[a].AsVector() - waypoints[b].AsVector()).Length();
}

// The new waypoint takes index n and starts without links, so existing indices stay as they are.
// Adding to the array may move it, which would invalidate the pointers a WaypointPath holds.
int WaypointSet::AddWaypoint(Waypoint w)
{
    const int n = waypoints.Size();
    waypoints.Add(w);
    ResizeKeeping(selected, n + 1);
    ResizeKeeping(forAllMonsters, n + 1);
    disabled.Resize(n + 1);
    if (storage == Storage::Dense)
    {
        // A wider matrix moves the start of each row after the first, so the rows are copied one
        // by one: going from 2 to 3 waypoints, row 1 moves from offset 2 to offset 3. The new row
        // and column keep -1, meaning no link.
        std::vector<float> grown(static_cast<size_t>(n + 1) * (n + 1), -1.0f);
        for (int r = 0; r < n; ++r)
            std::memcpy(&grown[static_cast<size_t>(r) * (n + 1)], &distances[static_cast<size_t>(r) * n], static_cast<size_t>(n) * sizeof(float));
        distances.swap(grown);
    }
    else if (storage == Storage::Packed)
    {
        // The empty row begins at the end of the link arrays, which keeps the rows stored one
        // after another in index order.
        rowStart.push_back(int32_t(neighbours.size()));
        rowCount.push_back(0);
    }
    return n;
}

// Later waypoints move down by one index, so an index above i held by a caller names another
// waypoint afterwards. An index out of range is ignored.
void WaypointSet::RemoveWaypoint(int i)
{
    const int n = waypoints.Size();
    if (i < 0 || i >= n)
        return;
    UnselectUnique(i);
    // Moves the flags down together with the waypoints. Going upwards reads each bit k + 1 before
    // it is overwritten; the last bit is then cleared because no waypoint has that index any more.
    for (int k = i; k + 1 < n; ++k)
    {
        SetFlag(selected, k, TestFlag(selected, k + 1));
        SetFlag(forAllMonsters, k, TestFlag(forAllMonsters, k + 1));
    }
    SetFlag(selected, n - 1, false);
    SetFlag(forAllMonsters, n - 1, false);
    waypoints.Remove(i);
    if (storage == Storage::Packed)
    {
        std::vector<float> d;
        std::vector<int32_t> nb, rs, rc;
        // Rebuilds the rows without row i and without links to i, lowering the neighbours above
        // it. Removing waypoint 2 turns a row of 1, 2, 4 into 1, 3, which is still ascending. n is
        // the count from before the removal, matching the old arrays.
        for (int r = 0; r < n; ++r)
        {
            if (r == i)
                continue;
            rs.push_back(int32_t(nb.size()));
            int count = 0;
            for (int e = rowStart[r]; e < rowStart[r] + rowCount[r]; ++e)
            {
                if (neighbours[e] == i)
                    continue;
                d.push_back(distances[e]);
                nb.push_back(neighbours[e] > i ? neighbours[e] - 1 : neighbours[e]);
                ++count;
            }
            rc.push_back(count);
        }
        // When no link is left the storage falls back to None and rowCount becomes empty, so
        // callers that loop over removals must check the storage before they read a row again.
        if (nb.empty())
        {
            ClearDistances();
            return;
        }
        distances.swap(d);
        neighbours.swap(nb);
        rowStart.swap(rs);
        rowCount.swap(rc);
    }
    else if (storage == Storage::Dense)
    {
        // Cells are taken in row order, so skipping row i and column i leaves a well-formed matrix
        // of (n - 1) x (n - 1).
        std::vector<float> m;
        m.reserve(static_cast<size_t>(n - 1) * (n - 1));
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                if (r != i && c != i)
                    m.push_back(distances[static_cast<size_t>(r) * n + c]);
        distances.swap(m);
    }
}

void WaypointSet::RemoveWaypoint(const Waypoint& w)
{
    const int i = GetWaypointIndex(w);
    if (i >= 0)
        RemoveWaypoint(i);
}

// Works on packed storage only. The result is a position in distances and neighbours, not a
// waypoint index.
int WaypointSet::FindInRow(int row, int col) const
{
    for (int e = rowStart[row]; e < rowStart[row] + rowCount[row]; ++e)
        if (neighbours[e] == col)
            return e;
    return -1;
}

// Links have a direction: a link from row to col says nothing about one from col to row.
int WaypointSet::Connected(int row, int col) const
{
    switch (storage)
    {
    case Storage::Dense: return distances[static_cast<size_t>(row) * waypoints.Size() + col] != -1.0f;
    case Storage::Packed: return FindInRow(row, col) >= 0;
    default: return 0;
    }
}

// Adds one direction only, with the length taken from the current positions. Nothing happens while
// the storage is None; ConnectDisconnectSelected is what sets up empty rows in that case.
void WaypointSet::AddConnection(int row, int col)
{
    const int n = waypoints.Size();
    if (n == 0 || storage == Storage::None)
        return;
    const float d = DistanceBetween(row, col);
    if (storage == Storage::Dense)
    {
        distances[static_cast<size_t>(row) * n + col] = d;
        return;
    }
    // A link that already exists keeps its stored length; RecalculateDistances is the way to renew
    // it.
    if (FindInRow(row, col) >= 0)
        return;
    // Inserts before the first larger neighbour, because UnpackDistances and GetNextAvailableFrom
    // depend on ascending order within a row.
    int at = rowStart[row];
    while (at < rowStart[row] + rowCount[row] && neighbours[at] < col)
        ++at;
    distances.insert(distances.begin() + at, d);
    neighbours.insert(neighbours.begin() + at, col);
    ++rowCount[row];
    // The insertion pushed the later rows one place on: adding to row 0 with starts 0, 2, 3 gives
    // 0, 3, 4.
    for (int r = row + 1; r < n; ++r)
        ++rowStart[r];
}

void WaypointSet::RemoveConnection(int row, int col)
{
    const int n = waypoints.Size();
    if (n == 0 || storage == Storage::None)
        return;
    if (storage == Storage::Dense)
    {
        distances[static_cast<size_t>(row) * n + col] = -1.0f;
        return;
    }
    const int at = FindInRow(row, col);
    if (at < 0)
        return;
    distances.erase(distances.begin() + at);
    neighbours.erase(neighbours.begin() + at);
    --rowCount[row];
    // The later rows moved one place forward. Unlike RemoveWaypoint, taking out the last link here
    // leaves the storage Packed.
    for (int r = row + 1; r < n; ++r)
        --rowStart[r];
}

// Renews the lengths of the links leaving and entering waypoint i after its position changed. It
// neither creates nor removes links: in the matrix, cells holding -1 are left alone.
void WaypointSet::RecalculateDistances(int i)
{
    const int n = waypoints.Size();
    if (storage == Storage::Dense)
    {
        for (int j = 0; j < n; ++j)
        {
            const float d = DistanceBetween(i, j);
            float& a = distances[static_cast<size_t>(j) * n + i];
            float& b = distances[static_cast<size_t>(i) * n + j];
            if (a != -1.0f)
                a = d;
            if (b != -1.0f)
                b = d;
        }
    }
    else if (storage == Storage::Packed)
    {
        for (int e = rowStart[i]; e < rowStart[i] + rowCount[i]; ++e)
            distances[e] = DistanceBetween(i, neighbours[e]);
        // Links that enter i are scattered over the other rows, so each row is searched; row i
        // itself was handled above.
        for (int j = 0; j < n; ++j)
        {
            if (j == i)
                continue;
            const int e = FindInRow(j, i);
            if (e >= 0)
                distances[e] = DistanceBetween(j, i);
        }
    }
}

void WaypointSet::ClearDistances()
{
    storage = Storage::None;
    // Swapping with a temporary gives the memory back, whereas clear() would keep the capacity.
    std::vector<float>().swap(distances);
    std::vector<int32_t>().swap(neighbours);
    std::vector<int32_t>().swap(rowStart);
    std::vector<int32_t>().swap(rowCount);
}

// Despite the name, this drops the portal graph and leaves the links between waypoints alone;
// those go with ClearDistances.
void WaypointSet::ClearConnections()
{
    std::vector<float>().swap(portalDistances);
    portalForAll.Release();
    portalNodes.Clear();
    loadedNodes.clear();
}

void WaypointSet::ClearContents()
{
    ClearConnections();
    ClearDistances();
    waypoints.Clear();
}

void WaypointSet::PackDistances()
{
    const int n = waypoints.Size();
    if (storage != Storage::Dense || n == 0)
        return;
    std::vector<float> d;
    std::vector<int32_t> nb, rs(static_cast<size_t>(n)), rc(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r)
    {
        rs[r] = int32_t(nb.size());
        for (int c = 0; c < n; ++c)
        {
            const float v = distances[static_cast<size_t>(r) * n + c];
            // A real length is never negative, so this keeps links of length 0 and drops the -1
            // cells. Going through the columns upwards yields the ascending neighbours that packed
            // rows need.
            if (v >= 0.0f)
            {
                d.push_back(v);
                nb.push_back(c);
            }
        }
        rc[r] = int32_t(nb.size()) - rs[r];
    }
    distances.swap(d);
    neighbours.swap(nb);
    rowStart.swap(rs);
    rowCount.swap(rc);
    storage = Storage::Packed;
}

void WaypointSet::UnpackDistances()
{
    const int n = waypoints.Size();
    if (storage != Storage::Packed || n == 0)
        return;
    std::vector<float> m(static_cast<size_t>(n) * n, -1.0f);
    for (int r = 0; r < n; ++r)
    {
        int e = rowStart[r];
        const int end = rowStart[r] + rowCount[r];
        // Walks the columns and the packed row side by side; e moves on only at a match, so a row
        // out of ascending order would lose links here.
        for (int j = 0; j < n && e < end; ++j)
            if (neighbours[e] == j)
                m[static_cast<size_t>(r) * n + j] = distances[e++];
    }
    // ClearDistances also resets the storage to None, so it has to run before the new matrix and
    // its storage form are put in place.
    ClearDistances();
    distances.swap(m);
    storage = Storage::Dense;
}

// Start with cursor 0 and call until null. With neighbours 1, 4, 7 the calls leave the cursor at
// 2, 5 and 8. The packed branch scans the row from its start on each call and relies on ascending
// order to return the first neighbour not yet visited.
Waypoint* WaypointSet::GetNextAvailableFrom(int from, int& cursor, float& length)
{
    const int n = waypoints.Size();
    if (storage == Storage::Packed)
    {
        for (int e = rowStart[from]; e < rowStart[from] + rowCount[from]; ++e)
            if (neighbours[e] >= cursor)
            {
                cursor = neighbours[e] + 1;
                length = distances[e];
                return &waypoints[neighbours[e]];
            }
    }
    else if (storage == Storage::Dense)
    {
        for (int j = cursor; j < n; ++j)
        {
            cursor = j + 1;
            const float v = distances[static_cast<size_t>(from) * n + j];
            if (v > 0.0f)
            {
                length = v;
                return &waypoints[j];
            }
        }
    }
    else
        return nullptr;
    length = -1.0f;
    return nullptr;
}

int WaypointSet::GetIndexOfWaypointClosestTo(const Vector& point, float maxDistance) const
{
    int best = -1;
    float bestDistance = 0;
    for (int i = 0; i < waypoints.Size(); ++i)
    {
        const float d = (waypoints[i].AsVector() - point).Length();
        if (best < 0 || d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    // The limit is exclusive: a waypoint at exactly maxDistance is not accepted. On equal
    // distances the lower index wins, and an empty set gives -1.
    return best >= 0 && bestDistance < maxDistance ? best : -1;
}

// Points on the faces of the box count as inside. Indices are appended, so earlier contents of out
// remain.
void WaypointSet::GetWaypointIndicesInBox(const BoundingBox& box, DynamicArray<int>& out) const
{
    for (int i = 0; i < waypoints.Size(); ++i)
    {
        const Waypoint& w = waypoints[i];
        if (w.x >= box.min.x && w.x <= box.max.x && w.y >= box.min.y && w.y <= box.max.y && w.z >= box.min.z &&
            w.z <= box.max.z)
            out.Add(i);
    }
}

// Runs A* on a record array parallel to the waypoints, so a record's place is its waypoint's index
// and state 0 means not yet seen. The first goal taken off the open list ends the search. Disabled
// waypoints and the allMonstersOnly filter are tested when a link is followed, so they do not
// apply to the start.
float WaypointSet::GetShortestPath(int start, const int* goals, int goalCount, WaypointHeuristic heuristic,
                                   WaypointPath& path, int allMonstersOnly, const Vector* target, float maxLength)
{
    const int n = waypoints.Size();
    if (n == 0 || storage == Storage::None || goalCount <= 0)
        return FLT_MAX;
    // The estimate aims at a single point even with several goals: without a target, goals[0]
    // steers the search while the others can still end it.
    const Waypoint aim = target ? Waypoint(*target) : waypoints[goals[0]];
    enum : uint8_t
    {
        Open = 1,
        Closed = 2
    };
    std::vector<uint8_t> state(static_cast<size_t>(n), 0);
    // The heap holds pointers into this vector and the index is computed from them, so it must not
    // be resized during the search.
    std::vector<SearchNode> records(static_cast<size_t>(n));
    OpenListHeap<SearchNode> heap;
    const Waypoint startWaypoint = waypoints[start];
    records[start] = {-1, 0.0f, heuristic(startWaypoint, aim, startWaypoint), -1};
    heap.Push(&records[start]);
    state[start] = Open;
    // The default FLT_MAX overflows to infinity here, so the search is not cut short. With a
    // maxLength of 100 it stops at a record whose g exceeds 120; goals are tested before that, so
    // a goal beyond the limit is still accepted.
    const float cutOff = maxLength * 1.2f;
    while (!heap.Empty())
    {
        SearchNode* best = heap.RemoveAt(0);
        const int at = int(best - records.data());
        state[at] = Closed;
        for (int k = 0; k < goalCount; ++k)
            if (goals[k] == at)
            {
                // Following the parents from the goal produces the last-first order a WaypointPath
                // uses. The step count bounds the walk to n waypoints.
                for (int p = at, steps = 0; p != -1 && steps < n; p = records[p].parent, ++steps)
                    path.AddAtEnd(&waypoints[p]);
                return best->g;
            }
        if (best->g > cutOff)
            break;
        int cursor = 0;
        float stored;
        while (Waypoint* next = GetNextAvailableFrom(at, cursor, stored))
        {
            const int m = int(next - waypoints.Elements());
            if (TestFlag(disabled, m) || (allMonstersOnly && !TestFlag(forAllMonsters, m)))
                continue;
            // The cost comes from the current positions; the stored length is fetched but not
            // used.
            const float g = best->g + DistanceBetween(at, m);
            SearchNode& r = records[m];
            if (state[m] != 0)
            {
                // A shorter way may turn up even for a closed waypoint, since the estimate can be
                // too high, so that one is opened again. An open one has to be repositioned
                // because its key just fell. h stays valid, as neither the waypoint nor the aim
                // moved.
                if (g < r.g)
                {
                    r.parent = at;
                    r.g = g;
                    if (state[m] == Open)
                        heap.Reposition(&r);
                    else
                    {
                        heap.Push(&r);
                        state[m] = Open;
                    }
                }
            }
            else
            {
                r = {at, g, heuristic(startWaypoint, aim, *next), -1};
                heap.Push(&r);
                state[m] = Open;
            }
        }
    }
    return FLT_MAX;
}

// ---------------------------------------------------------------- portal graph

void WaypointSet::GeneratePortalConnections(const DynamicArray<PathfinderPortalNode*>& nodes,
                                            const DynamicArray<int>& sides)
{
    // sides runs parallel to nodes: sides[i] selects the row of node i whose waypoint indices
    // belong to this set. The results form a p x p table read as [from * p + to], and pairs
    // skipped below keep FLT_MAX.
    ClearConnections();
    portalNodes = nodes;
    const int p = portalNodes.Size();
    portalDistances.assign(static_cast<size_t>(p) * p, FLT_MAX);
    portalForAll.Resize(p * p);
    WaypointPath scratch;
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < p; ++j)
        {
            if (i == j || portalNodes[i]->perSide == 0 || portalNodes[j]->perSide == 0)
                continue;
            // The route starts at the first waypoint of the row but may end at any waypoint of the
            // other node's row, so the two directions can differ in length.
            const int startIndex = portalNodes[i]->Row(sides[i])[0];
            const int32_t* goals = portalNodes[j]->Row(sides[j]);
            const int k = portalNodes[j]->perSide;
            scratch.Empty();
            portalDistances[static_cast<size_t>(i) * p + j] =
                GetShortestPath(startIndex, goals, k, GAStarDistanceHeuristic, scratch, 0);
            // GetShortestPath appends to the path, so the scratch path is emptied before each
            // search. The second search only decides whether a route for all monsters exists; its
            // length is not stored.
            scratch.Empty();
            const float all = GetShortestPath(startIndex, goals, k, GAStarDistanceHeuristic, scratch, 1);
            SetFlag(portalForAll, i * p + j, all != FLT_MAX);
        }
}

PathfinderPortalNode* WaypointSet::GetConnectionFromPortal(const PathfinderPortalNode* from, int j, float& length,
                                                           int allMonstersOnly) const
{
    const int p = portalNodes.Size();
    int i = 0;
    while (i < p && portalNodes[i] != from)
        ++i;
    // For a node that is not in this set, or a table too small for the node count, node j is still
    // returned, with FLT_MAX marking it as unreachable.
    if (i == p || static_cast<size_t>(p) * p > portalDistances.size())
    {
        length = FLT_MAX;
        return portalNodes[j];
    }
    length = portalDistances[static_cast<size_t>(i) * p + j];
    // The length handed out is that of the unrestricted route even when allMonstersOnly is set;
    // the flag can only turn it into FLT_MAX.
    if (allMonstersOnly && !TestFlag(portalForAll, i * p + j))
        length = FLT_MAX;
    return portalNodes[j];
}

// Picks the nearest remaining node again and again. Nodes whose portal lists the zone go to out at
// once and the rest follow after them, each group ordered by distance; zone -1 puts them all in
// one group. Nodes without waypoints are left out.
void WaypointSet::GetPortalNodesOrderedByDistanceFromPoint(const Vector& point, DynamicArray<PathfinderPortalNode*>& out,
                                                           int zone) const
{
    DynamicArray<PathfinderPortalNode*> work;
    for (int i = 0; i < portalNodes.Size(); ++i)
        if (portalNodes[i]->perSide != 0)
            work.Add(portalNodes[i]);
    DynamicArray<PathfinderPortalNode*> others;
    while (work.Size())
    {
        int best = 0;
        float bestDistance = (work[0]->BoxCentre() - point).Length();
        for (int i = 1; i < work.Size(); ++i)
        {
            const float d = (work[i]->BoxCentre() - point).Length();
            if (d < bestDistance)
            {
                best = i;
                bestDistance = d;
            }
        }
        PathfinderPortalNode* node = work[best];
        // Each round scans the whole list again, so the order the removal leaves behind affects
        // only ties.
        work.FastRemove(best);
        bool lists = zone == -1;
        if (!lists && node->portal)
            lists = node->portal->ZoneIndices.Find(zone) >= 0;
        (lists ? out : others).Add(node);
    }
    out.Append(others);
}

// ---------------------------------------------------------------- editing

void WaypointSet::SelectedSetClearAll(int select)
{
    selected.Resize(waypoints.Size());
    if (select)
        for (int i = 0; i < waypoints.Size(); ++i)
            selected.Set(i);
}

// Applies a distance range to the pairs whose two ends are both selected. connect permits new
// links and disconnect permits dropping old ones; with both set, the range alone decides.
// DisconnectSelected passes the empty range 1 to 0, so existing links between selected waypoints
// go.
void WaypointSet::ConnectDisconnectSelected(float minDistance, float maxDistance, int connect, int disconnect)
{
    const int n = waypoints.Size();
    if (n == 0)
        return;
    if (storage == Storage::None)
    {
        storage = Storage::Packed;
        rowStart.assign(static_cast<size_t>(n), 0);
        rowCount.assign(static_cast<size_t>(n), 0);
    }
    // Whether the pair ends connected, or keeps its state (-1).
    auto decide = [&](int i, int j) -> int
    {
        if (!IsSelected(i) || !IsSelected(j))
            return -1;
        const bool exists = Connected(i, j) != 0;
        // A missing link is considered only with connect, an existing one only with disconnect.
        // With connect alone, an existing link returns -1 and keeps its stored length.
        if (!((connect || exists) && (disconnect || !exists)))
            return -1;
        const float d = DistanceBetween(i, j);
        return minDistance <= d && d <= maxDistance ? 1 : 0;
    };
    if (storage == Storage::Dense)
    {
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
            {
                const int s = decide(i, j);
                if (s >= 0)
                    distances[static_cast<size_t>(i) * n + j] = s ? DistanceBetween(i, j) : -1.0f;
            }
        return;
    }
    // The new rows are built apart and swapped in at the end, because decide still looks up the
    // old rows through Connected.
    std::vector<float> d;
    std::vector<int32_t> nb, rs(static_cast<size_t>(n)), rc(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
    {
        rs[i] = int32_t(nb.size());
        if (!IsSelected(i))
        {
            for (int e = rowStart[i]; e < rowStart[i] + rowCount[i]; ++e)
            {
                d.push_back(distances[e]);
                nb.push_back(neighbours[e]);
            }
        }
        else
        {
            int e = rowStart[i];
            const int end = rowStart[i] + rowCount[i];
            for (int j = 0; j < n; ++j)
            {
                // e follows the old row in step with j, which again needs ascending neighbours.
                const bool has = e < end && neighbours[e] == j;
                const float old = has ? distances[e] : 0.0f;
                if (has)
                    ++e;
                const int s = decide(i, j);
                if (s == 1 || (s < 0 && has))
                {
                    d.push_back(s == 1 ? DistanceBetween(i, j) : old);
                    nb.push_back(j);
                }
            }
        }
        rc[i] = int32_t(nb.size()) - rs[i];
    }
    distances.swap(d);
    neighbours.swap(nb);
    rowStart.swap(rs);
    rowCount.swap(rc);
}

// The earlier waypoint keeps its position, so merging does not chain: with x at 0, 0.4 and 0.8 and
// a distance of 0.5, the second goes into the first, and the third stays because it is 0.8 away.
void WaypointSet::MergeWaypointsAtSamePosition(float distance, std::vector<std::pair<Waypoint, Waypoint>>* merged)
{
    PackDistances();
    for (int i = 0; i < waypoints.Size(); ++i)
        for (int j = i + 1; j < waypoints.Size();)
        {
            if (!(DistanceBetween(i, j) < distance))
            {
                ++j;
                continue;
            }
            // Takes over both directions of the links of j, with lengths measured from i. Links
            // between i and j are skipped, as they would become links from i to itself.
            for (int k = 0; k < waypoints.Size(); ++k)
            {
                if (k == i || k == j)
                    continue;
                if (Connected(k, j) && !Connected(k, i))
                    AddConnection(k, i);
                if (Connected(j, k) && !Connected(i, k))
                    AddConnection(i, k);
            }
            // Recorded before the removal, which puts another waypoint at index j. For the same
            // reason j is not advanced afterwards.
            if (merged)
                merged->emplace_back(waypoints[j], waypoints[i]);
            RemoveWaypoint(j);
        }
}

void WaypointSet::RemoveWaypointsNotConnectedToAnything()
{
    if (storage == Storage::None)
        return;
    // rowCount exists only in packed storage, so a matrix is converted first and stays packed
    // afterwards.
    PackDistances();
    for (int i = 0; i < waypoints.Size();)
    {
        // Has to come before rowCount is read, since the removal in the previous round may have
        // emptied that array.
        if (storage == Storage::None)
        {
            // The last connection went with a removed waypoint: none of the
            // rest has one.
            while (waypoints.Size())
                RemoveWaypoint(waypoints.Size() - 1);
            return;
        }
        if (rowCount[i] == 0)
            RemoveWaypoint(i);
        else
            ++i;
    }
}

void WaypointSet::SelectWaypointsNotConnectedToAnything()
{
    // Without link storage no waypoint has a link, so all are selected. Otherwise the matches are
    // added to the current selection, which is not cleared first.
    if (storage == Storage::None)
    {
        SelectedSetClearAll(1);
        return;
    }
    PackDistances();
    for (int i = 0; i < waypoints.Size(); ++i)
        if (rowCount[i] == 0)
            SelectUnique(i);
}

// Builds n x n waypoints one unit apart at height 1 and replaces the previous waypoints and links.
void WaypointSet::Test_InitWithWaypointGrid(int n)
{
    ClearDistances();
    waypoints.Clear();
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            AddWaypoint(Waypoint(float(i), 1.0f, float(j)));
    SelectedSetClearAll(1);
    // The range admits direct neighbours at 1 and diagonal ones at about 1.41, but not those at 2;
    // the lower bound keeps a waypoint from linking to itself. For n = 3 the centre gets 8 links,
    // an edge 5 and a corner 3, 40 in all.
    ConnectDisconnectSelected(0.5f, 1.5f, 1, 1);
    SelectedSetClearAll(0);
    PackDistances();
}
