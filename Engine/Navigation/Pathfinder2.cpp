/*
 * Holds a waypoint graph as one list of waypoints plus two parallel arrays of connection targets
 * and lengths, and keeps the three in step through edits. A waypoint owns the entries from
 * firstConnection up to firstConnection + connectionCount, so single edits shift the later blocks,
 * while bulk edits, removal and sorting build new arrays and hand them to InstallConnections.
 * Edits to the connections also drop the automatic sets and portals derived from them. Waypoints
 * are named by index, so removing or sorting them makes indices held elsewhere stale, which the
 * contents version signals. Nearest-waypoint lookup sorts the list by x first, and so can renumber
 * it. The rest reads overlay colours from script and owns the followers that scripts reach by slot
 * number.
 */
#include "Navigation/Pathfinder2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Navigation/WaypointGPath2.h"
#include "Script/Script.h"

// The colours start from the defaults in the class and are overridden only if the script system is
// already running.
Pathfinder2::Pathfinder2() { GetColorsFromScript(); }

// Followers are held as raw pointers owned by this object, so they must be deleted by hand; the
// other members release themselves.
Pathfinder2::~Pathfinder2() { DestroyFollowers(); }

Pathfinder2::Pathfinder2(const Pathfinder2& other) { CopyFrom(other); }

Pathfinder2& Pathfinder2::operator=(const Pathfinder2& other)
{
    // Copying onto itself would clear the portals before they are read, so self-assignment has to
    // be skipped.
    if (this != &other)
        CopyFrom(other);
    return *this;
}

// The search scratch, the work count and the contents version are not taken over. The version is
// bumped instead, so that followers already planned on this object notice that its contents were
// replaced.
void Pathfinder2::CopyFrom(const Pathfinder2& o)
{
    showDisabledSets = o.showDisabledSets;
    waypoints = o.waypoints;
    waypointsSorted = o.waypointsSorted;
    bordersValid = o.bordersValid;
    connectionLengths = o.connectionLengths;
    connectionTotal = o.connectionTotal;
    connectionTargets = o.connectionTargets;
    setCount = o.setCount;
    setEnabled = o.setEnabled;
    currentSet = o.currentSet;
    floors = o.floors;
    automaticStructuresPresent = o.automaticStructuresPresent;
    automaticStructuresRefused = o.automaticStructuresRefused;
    sets = o.sets;
    // Portals are held by unique_ptr, so each one is cloned; the copy and the source can then drop
    // theirs independently.
    portals.clear();
    for (const auto& p : o.portals)
        portals.push_back(std::make_unique<Pathfinder2Portal>(*p));
    viewLimits = o.viewLimits;
    undoList = o.undoList;
    selectedColor = o.selectedColor;
    chosenSetColor = o.chosenSetColor;
    disabledColor = o.disabledColor;
    borderColor = o.borderColor;
    std::copy(std::begin(o.setColors), std::end(o.setColors), setColors);
    // The followers belong to the graph they were made for: a copy starts
    // with an empty slot table, so that each follower is destroyed once.
    Changed();
}

// The box is a cube of side 2r centred on the waypoint: r = 2 around x = 10 spans 8 to 12.
void Waypoint2::MakeBox(BoundingBox& box, float r) const
{
    box.min = position - Vector(r, r, r);
    box.max = position + Vector(r, r, r);
}

// The faces count as inside, so a waypoint lying exactly on min or max is accepted.
bool Waypoint2::InBox(const BoundingBox& b) const
{
    return position.x >= b.min.x && position.x <= b.max.x && position.y >= b.min.y && position.y <= b.max.y &&
           position.z >= b.min.z && position.z <= b.max.z;
}

// Linear scan by position equality; the lowest index wins when several waypoints share the
// position, and -1 means none matched.
int Pathfinder2::GetWaypointByPosition(const Vector& p) const
{
    for (size_t i = 0; i < waypoints.size(); ++i)
        if (waypoints[i].position == p)
            return int(i);
    return -1;
}

// k counts within the waypoint's own block and must lie in 0..connectionCount - 1; neither i nor k
// is checked here.
void Pathfinder2::GetWaypointPath(int i, int k, int& target, float& length) const
{
    const size_t e = size_t(waypoints[size_t(i)].firstConnection + k);
    target = connectionTargets[e];
    length = connectionLengths[e];
}

// Steps through the connections of waypoint i: the caller starts cursor at 0 and calls until null
// comes back. At the end target and length keep their last values. The pointer refers into the
// waypoint array, so adding, removing or sorting waypoints during the walk invalidates it.
Waypoint2* Pathfinder2::GetNextAvailableFrom(int i, int& cursor, int& target, float& length)
{
    if (cursor >= waypoints[size_t(i)].connectionCount)
        return nullptr;
    GetWaypointPath(i, cursor, target, length);
    ++cursor;
    return &waypoints[size_t(target)];
}

// Connections are directed, so this answers for a to b only; the way back is a separate entry in
// b's block.
bool Pathfinder2::Connected(int a, int b) const
{
    if (!HasConnectionData())
        return false;
    const Waypoint2& w = waypoints[size_t(a)];
    for (int k = 0; k < w.connectionCount; ++k)
        if (connectionTargets[size_t(w.firstConnection + k)] == b)
            return true;
    return false;
}

// Set numbers beyond the flag table are ignored rather than growing it.
void Pathfinder2::EnableSet(unsigned short set, bool enable)
{
    if (set < setEnabled.size())
        setEnabled[set] = enable;
}

void Pathfinder2::EnableSets(bool enable)
{
    if (!enable)
    {
        // Disabling the sets also drops the selection and the pending undo.
        for (Waypoint2& w : waypoints)
            w.selected = false;
        undoList.clear();
        // One past the last set means that no existing set is current. With setCount 3 the current
        // set becomes 3, and GetValidCurrentSet creates that set when it is next asked for.
        currentSet = setCount;
    }
    std::fill(setEnabled.begin(), setEnabled.end(), enable);
}

// Creates the current set on demand if EnableSets left it one past the end: with currentSet and
// setCount both 3, setCount becomes 4 and an enabled flag is added for set 3. No set is added once
// kMaxSets is reached.
short Pathfinder2::GetValidCurrentSet()
{
    if (currentSet == setCount && setCount < kMaxSets)
    {
        ++setCount;
        setEnabled.push_back(true);
    }
    return short(currentSet);
}

void Pathfinder2::EnableAllWaypoints(bool enable)
{
    for (Waypoint2& w : waypoints)
        w.disabled = !enable;
}

// Waypoints outside the box keep their state, so calls for several boxes add up.
void Pathfinder2::EnableInBox(const BoundingBox& box, bool enable)
{
    for (Waypoint2& w : waypoints)
        if (w.InBox(box))
            w.disabled = !enable;
}

int Pathfinder2::AddWaypoint(Waypoint2 w)
{
    // The new waypoint gets an empty block at the end of the connection arrays, whatever block the
    // passed value carried. This keeps blocks in waypoint order without touching the arrays.
    w.firstConnection = connectionTotal;
    w.connectionCount = 0;
    waypoints.push_back(w);
    waypointsSorted = false;
    ClearAutomaticStructures();
    Changed();
    return int(waypoints.size()) - 1;
}

// Without recalculate the stored lengths of the connections to and from this waypoint stay as they
// were, which lets a caller move many waypoints and call RecalculateAllDistances once.
void Pathfinder2::MoveWaypoint(int i, const Vector& p, bool recalculate)
{
    waypoints[size_t(i)].position = p;
    if (recalculate)
        RecalculateDistances(i);
    waypointsSorted = false;
    ClearAutomaticStructures();
}

// counts needs one entry per current waypoint, in waypoint order, and its sum must match the size
// of targets and lengths. Counts of 2, 0, 3 give block starts 0, 2, 2 and a total of 5. The arrays
// are swapped in, so the caller's vectors hold the former contents afterwards.
void Pathfinder2::InstallConnections(std::vector<int32_t>& targets, std::vector<float>& lengths,
                                     const std::vector<int32_t>& counts)
{
    int32_t at = 0;
    for (size_t i = 0; i < waypoints.size(); ++i)
    {
        waypoints[i].firstConnection = at;
        waypoints[i].connectionCount = counts[i];
        at += counts[i];
    }
    connectionTotal = at;
    // An empty target array is what HasConnectionData tests, so a graph whose last connection went
    // must end with truly empty arrays and zeroed blocks.
    if (at == 0)
    {
        connectionTargets.clear();
        connectionLengths.clear();
        for (Waypoint2& w : waypoints)
            w.firstConnection = w.connectionCount = 0;
        return;
    }
    targets.shrink_to_fit();
    lengths.shrink_to_fit();
    connectionTargets.swap(targets);
    connectionLengths.swap(lengths);
}

// Rebuilds the connection arrays without the waypoint's own block and without the entries that
// lead to it. Later waypoints move down one index, so indices held by the caller may no longer
// fit.
void Pathfinder2::RemoveWaypoint(int i)
{
    ClearUndo(i);
    waypoints[size_t(i)].selected = false;
    // Undo entries name waypoints by index, and the indices above i are about to shift, so the
    // whole list goes.
    undoList.clear();
    if (!HasConnectionData())
        waypoints.erase(waypoints.begin() + i);
    else
    {
        std::vector<int32_t> targets, counts;
        std::vector<float> lengths;
        targets.reserve(connectionTargets.size());
        lengths.reserve(connectionTargets.size());
        for (size_t w = 0; w < waypoints.size(); ++w)
        {
            if (int(w) == i)
                continue;
            int32_t n = 0;
            for (int k = 0; k < waypoints[w].connectionCount; ++k)
            {
                const size_t e = size_t(waypoints[w].firstConnection + k);
                const int t = connectionTargets[e];
                if (t == i)
                    continue;
                // Targets above the removed index follow the shift: when waypoint 2 goes, targets
                // 0, 2, 5 become 0, 4.
                targets.push_back(t > i ? t - 1 : t);
                lengths.push_back(connectionLengths[e]);
                ++n;
            }
            counts.push_back(n);
        }
        // The erase must come before InstallConnections, which pairs counts with the waypoints by
        // position; counts already lacks the removed one.
        waypoints.erase(waypoints.begin() + i);
        InstallConnections(targets, lengths, counts);
    }
    bordersValid = false;
    waypointsSorted = false;
    ClearAutomaticStructures();
    Changed();
}

// Adds the one-way connection from a to b. Indices out of range and connections already present
// are ignored.
void Pathfinder2::AddConnection(int a, int b)
{
    const int n = int(waypoints.size());
    if (a < 0 || b < 0 || a >= n || b >= n || Connected(a, b))
        return;
    if (!HasConnectionData())
        for (Waypoint2& w : waypoints)
            w.firstConnection = w.connectionCount = 0;
    Waypoint2& wa = waypoints[size_t(a)];
    // The entry goes at the end of a's block. With a's block starting at 4 and holding 2 entries,
    // it lands at 6, and each later waypoint's block start moves up by one.
    const size_t at = size_t(wa.firstConnection + wa.connectionCount);
    // The distance between the two positions (see the file's header).
    connectionTargets.insert(connectionTargets.begin() + long(at), b);
    connectionLengths.insert(connectionLengths.begin() + long(at), Dist(a, b));
    ++wa.connectionCount;
    for (size_t w = size_t(a) + 1; w < waypoints.size(); ++w)
        ++waypoints[w].firstConnection;
    ++connectionTotal;
    // The new connection may lead into another set, which changes the border flag.
    CalculateBorder(a);
    CalculateBorder(b);
    ClearAutomaticStructures();
}

// Removes the first entry from a to b and leaves the opposite direction alone. Erasing in place
// keeps the order of the remaining connections; nothing happens if there is no such entry.
void Pathfinder2::RemoveConnection(int a, int b)
{
    if (!HasConnectionData())
        return;
    Waypoint2& wa = waypoints[size_t(a)];
    for (int k = 0; k < wa.connectionCount; ++k)
    {
        const size_t e = size_t(wa.firstConnection + k);
        if (connectionTargets[e] != b)
            continue;
        connectionTargets.erase(connectionTargets.begin() + long(e));
        connectionLengths.erase(connectionLengths.begin() + long(e));
        --wa.connectionCount;
        for (size_t w = size_t(a) + 1; w < waypoints.size(); ++w)
            --waypoints[w].firstConnection;
        --connectionTotal;
        if (connectionTotal == 0)
        {
            std::vector<int32_t> t;
            std::vector<float> l;
            InstallConnections(t, l, std::vector<int32_t>(waypoints.size(), 0));
        }
        ClearAutomaticStructures();
        CalculateBorder(a);
        CalculateBorder(b);
        return;
    }
}

// Adds many connections in one pass over the graph instead of shifting the arrays for each. from
// and to are parallel lists, and from must be in ascending order, because a single cursor moves
// through the pairs alongside the waypoints.
void Pathfinder2::MassAddConnection(const std::vector<int>& from, const std::vector<int>& to)
{
    if (from.empty())
        return;
    const bool had = HasConnectionData();
    std::vector<int32_t> targets, counts(waypoints.size(), 0);
    std::vector<float> lengths;
    targets.reserve(size_t(connectionTotal) + from.size());
    lengths.reserve(size_t(connectionTotal) + from.size());
    // The waypoint's connections before the call, marked by its number + 1,
    // so that a pair is looked up at once however many it has.
    std::vector<int32_t> listedBy(had ? waypoints.size() : 0, 0);
    size_t pair = 0;
    for (size_t w = 0; w < waypoints.size(); ++w)
    {
        const Waypoint2& wp = waypoints[w];
        const size_t blockStart = targets.size();
        // The existing block is copied first and new targets follow it: a block of 3, 5 with pairs
        // to 5 and 7 becomes 3, 5, 7.
        if (had)
            for (int k = 0; k < wp.connectionCount; ++k)
            {
                const size_t e = size_t(wp.firstConnection + k);
                targets.push_back(connectionTargets[e]);
                lengths.push_back(connectionLengths[e]);
                listedBy[size_t(connectionTargets[e])] = int32_t(w) + 1;
            }
        workSteps += uint64_t(wp.connectionCount) + 1;
        // Pairs whose from lies below this waypoint came out of order.
        while (pair < from.size() && from[pair] < int(w))
            ++pair;
        while (pair < from.size() && from[pair] == int(w))
        {
            const int t = to[pair++];
            ++workSteps;
            if (t < 0 || size_t(t) >= waypoints.size())
                continue;
            // A mark left by another waypoint holds a different number, so the table needs no
            // clearing between waypoints.
            if (had && listedBy[size_t(t)] == int32_t(w) + 1)
                continue;
            targets.push_back(t);
            lengths.push_back((wp.position - waypoints[size_t(t)].position).Length());
        }
        counts[w] = int32_t(targets.size() - blockStart);
    }
    InstallConnections(targets, lengths, counts);
    if (!bordersValid)
        CalculateBorders();
    ClearAutomaticStructures();
}

// Takes its pairs as MassAddConnection does, from ascending. Each pair removes at most one entry,
// and pairs without a matching connection are passed over.
void Pathfinder2::MassRemoveConnection(const std::vector<int>& from, const std::vector<int>& to)
{
    if (from.empty() || !HasConnectionData())
        return;
    std::vector<int32_t> targets, counts(waypoints.size(), 0);
    std::vector<float> lengths;
    size_t pair = 0;
    for (size_t w = 0; w < waypoints.size(); ++w)
    {
        const Waypoint2& wp = waypoints[w];
        std::vector<int32_t> t(connectionTargets.begin() + wp.firstConnection,
                               connectionTargets.begin() + wp.firstConnection + wp.connectionCount);
        std::vector<float> l(connectionLengths.begin() + wp.firstConnection,
                             connectionLengths.begin() + wp.firstConnection + wp.connectionCount);
        while (pair < from.size() && from[pair] < int(w))
            ++pair;
        while (pair < from.size() && from[pair] == int(w))
        {
            const int target = to[pair++];
            for (size_t k = 0; k < t.size(); ++k)
                if (t[k] == target)
                {
                    // The last entry fills the gap, so the order in the block is not kept:
                    // removing 4 from 4, 6, 9 leaves 9, 6.
                    t[k] = t.back();
                    l[k] = l.back();
                    t.pop_back();
                    l.pop_back();
                    break;
                }
        }
        counts[w] = int32_t(t.size());
        targets.insert(targets.end(), t.begin(), t.end());
        lengths.insert(lengths.end(), l.begin(), l.end());
    }
    InstallConnections(targets, lengths, counts);
    if (!bordersValid)
        CalculateBorders();
    ClearAutomaticStructures();
}

// Incoming connections are not indexed, so the whole graph is scanned for entries that start or
// end at waypoint i.
void Pathfinder2::RecalculateDistances(int i)
{
    if (HasConnectionData())
        for (size_t w = 0; w < waypoints.size(); ++w)
            for (int k = 0; k < waypoints[w].connectionCount; ++k)
            {
                const size_t e = size_t(waypoints[w].firstConnection + k);
                if (int(w) == i || connectionTargets[e] == i)
                    connectionLengths[e] = Dist(int(w), connectionTargets[e]);
            }
    ClearAutomaticStructures();
}

void Pathfinder2::RecalculateAllDistances()
{
    if (HasConnectionData())
        for (size_t w = 0; w < waypoints.size(); ++w)
            for (int k = 0; k < waypoints[w].connectionCount; ++k)
            {
                const size_t e = size_t(waypoints[w].firstConnection + k);
                connectionLengths[e] = Dist(int(w), connectionTargets[e]);
            }
    ClearAutomaticStructures();
}

void Pathfinder2::ClearContents()
{
    connectionTargets.clear();
    connectionLengths.clear();
    connectionTotal = 0;
    waypoints.clear();
    // An empty list counts as sorted. The set count and the enable flags are left alone.
    waypointsSorted = true;
    undoList.clear();
    ClearAutomaticStructures();
    Changed();
}

void Pathfinder2::ScaleContents(float f)
{
    for (Waypoint2& w : waypoints)
        w.position *= f;
    if (HasConnectionData())
    {
        // Scaling positions by f scales distances by the same factor, so the lengths can be
        // multiplied instead of measured again.
        for (float& l : connectionLengths)
            l *= f;
        ClearAutomaticStructures();
    }
}

// Mirroring leaves the distances between waypoints unchanged, so the stored lengths need no
// update.
void Pathfinder2::FlipZ()
{
    for (Waypoint2& w : waypoints)
        w.position.z = -w.position.z;
}

// A waypoint is on the border if one of its outgoing connections leads to a waypoint of another
// set; incoming ones are not looked at.
void Pathfinder2::CalculateBorder(int i)
{
    Waypoint2& w = waypoints[size_t(i)];
    w.border = false;
    if (!HasConnectionData())
        return;
    for (int k = 0; k < w.connectionCount && !w.border; ++k)
        w.border = waypoints[size_t(connectionTargets[size_t(w.firstConnection + k)])].set != w.set;
}

void Pathfinder2::CalculateBorders()
{
    // Does nothing while the flags are marked valid, so bordersValid has to be reset to force a
    // full pass.
    if (bordersValid)
        return;
    for (size_t i = 0; i < waypoints.size(); ++i)
        CalculateBorder(int(i));
    bordersValid = true;
}

void Pathfinder2::ClearAutomaticStructures()
{
    // The refusal is lifted even if there are no tables to drop, so that a changed graph gets a
    // new attempt at building them.
    automaticStructuresRefused = false;
    if (!automaticStructuresPresent)
        return;
    automaticStructuresPresent = false;
    sets.clear();
    portals.clear();
    // Followers hold pointers to the portals.
    Changed();
}

// Orders the waypoints by ascending x and renumbers the connection targets to match. order maps
// new index to old and newIndex maps old to new. Indices and undo entries from before the sort no
// longer apply, so the undo list is cleared and the version bumped.
void Pathfinder2::SortWaypoints()
{
    if (waypointsSorted)
        return;
    const size_t n = waypoints.size();
    if (n == 0)
    {
        waypointsSorted = true;
        return;
    }
    undoList.clear();
    ClearAutomaticStructures();
    // Selection by repeated minimum: the first entry of the remaining list
    // with the least x goes next, and its place takes the list's last
    // entry, which fixes the order among equal x (stored maps rely on it).
    // A tournament tree over the list's places finds that entry in log n.
    std::vector<int32_t> remaining(n), newIndex(n), order(n);
    for (size_t i = 0; i < n; ++i)
        remaining[i] = int32_t(i);
    // Comparisons with NaN are all false, so a tournament could pick a different winner than a
    // left-to-right scan. One NaN x therefore sends the whole sort to the plain scan below.
    bool ordered = true;
    for (const Waypoint2& w : waypoints)
        ordered = ordered && !std::isnan(w.position.x);
    if (ordered)
    {
        size_t leaves = 1;
        while (leaves < n)
            leaves *= 2;
        // Each node: the place that wins below it, -1 for none.
        std::vector<int32_t> tree(2 * leaves, -1);
        size_t live = n;
        auto x = [&](int32_t place) { return waypoints[size_t(remaining[size_t(place)])].position.x; };
        auto winner = [&](int32_t a, int32_t b) {
            if (a < 0)
                return b;
            if (b < 0)
                return a;
            return x(b) < x(a) ? b : a; // a lies first: it wins a tie
        };
        // Re-enters one place at its leaf and replays the matches up to the root at node 1. Places
        // at or beyond live become -1 and lose to any real entry.
        auto refresh = [&](size_t place) {
            size_t node = leaves + place;
            tree[node] = place < live ? int32_t(place) : -1;
            for (node /= 2; node >= 1; node /= 2)
                tree[node] = winner(tree[2 * node], tree[2 * node + 1]);
        };
        for (size_t i = 0; i < n; ++i)
            tree[leaves + i] = int32_t(i);
        for (size_t node = leaves - 1; node >= 1; --node)
            tree[node] = winner(tree[2 * node], tree[2 * node + 1]);
        for (size_t j = 0; j < n; ++j)
        {
            const size_t best = size_t(tree[1]);
            order[j] = remaining[best];
            newIndex[size_t(remaining[best])] = int32_t(j);
            remaining[best] = remaining[live - 1];
            --live;
            // The vacated last place is retired first. If the winner was itself that last place,
            // nothing was moved and no second refresh is needed.
            refresh(live);
            if (best < live)
                refresh(best);
        }
    }
    else
        for (size_t j = 0; j < n; ++j)
        {
            size_t best = 0;
            for (size_t r = 1; r < remaining.size(); ++r)
                if (waypoints[size_t(remaining[r])].position.x < waypoints[size_t(remaining[best])].position.x)
                    best = r;
            order[j] = remaining[best];
            newIndex[size_t(remaining[best])] = int32_t(j);
            remaining[best] = remaining.back();
            remaining.pop_back();
        }
    std::vector<Waypoint2> sorted(n);
    std::vector<int32_t> targets, counts(n);
    std::vector<float> lengths;
    targets.reserve(connectionTargets.size());
    lengths.reserve(connectionTargets.size());
    for (size_t j = 0; j < n; ++j)
    {
        const Waypoint2& w = waypoints[size_t(order[j])];
        sorted[j] = w;
        if (HasConnectionData())
            for (int k = 0; k < w.connectionCount; ++k)
            {
                const size_t e = size_t(w.firstConnection + k);
                // Targets are translated to the new numbering while the blocks are written in the
                // new waypoint order.
                targets.push_back(newIndex[size_t(connectionTargets[e])]);
                lengths.push_back(connectionLengths[e]);
            }
        counts[j] = HasConnectionData() ? w.connectionCount : 0;
    }
    waypoints.swap(sorted);
    InstallConnections(targets, lengths, counts);
    waypointsSorted = true;
    Changed();
}

// Returns the nearest enabled waypoint strictly closer than limit, or -1. It starts at the point's
// place in x order and works outwards on both sides. The sort it relies on can renumber the
// waypoints, so indices obtained before the call may be stale.
int Pathfinder2::GetIndexOfWaypointClosestTo(const Vector& point, float limit)
{
    if (waypoints.empty())
        return -1;
    SortWaypoints();
    const int n = int(waypoints.size());
    int s = 0;
    if (n > 1)
    {
        // Halving leaves s on the last waypoint whose x does not exceed the point's, or on 0 if
        // all lie to the right. For x values 1, 4, 9 and a point at 5, s ends at 1.
        int hi = n;
        while (s + 1 != hi)
        {
            const int mid = (s + hi) / 2;
            if (!(waypoints[size_t(mid)].position.x > point.x))
                s = mid;
            else
                hi = mid;
        }
    }
    float best;
    int result;
    if (!waypoints[size_t(s)].disabled)
    {
        best = (waypoints[size_t(s)].position - point).LengthSquared();
        result = s;
    }
    else
    {
        // The starting bound lies beyond the limit, so that it fails the final test if nothing
        // better turns up: with limit 10 it is 200 against 100.
        best = 2 * limit * limit;
        result = -1;
    }
    bool left = s > 0, right = s < n - 1;
    for (int i = 1; left || right; ++i)
    {
        if (left)
        {
            const int c = s - i;
            const Waypoint2& w = waypoints[size_t(c)];
            if (!w.disabled)
            {
                const float d2 = (w.position - point).LengthSquared();
                if (d2 < best)
                {
                    best = d2;
                    result = c;
                }
                // Waypoints further left are at least this far away in x alone, so once the
                // squared gap exceeds the best squared distance none of them can win. Disabled
                // waypoints skip this test, and the search just goes on past them.
                const float dx = point.x - w.position.x;
                if (best < dx * dx)
                    left = false;
            }
            if (c == 0)
                left = false;
        }
        if (right)
        {
            const int c = s + i;
            const Waypoint2& w = waypoints[size_t(c)];
            if (!w.disabled)
            {
                const float d2 = (w.position - point).LengthSquared();
                if (d2 < best)
                {
                    best = d2;
                    result = c;
                }
                const float dx = w.position.x - point.x;
                if (dx * dx > best)
                    right = false;
            }
            if (c == n - 1)
                right = false;
        }
    }
    // Compared as squares and strictly, so a waypoint exactly at the limit is refused. With
    // FLT_MAX the square overflows to infinity, which accepts any finite distance.
    return limit * limit > best ? result : -1;
}

// distance is written only when a waypoint was found; with index -1 it keeps the caller's value.
// This sorts the waypoints too, so the index refers to the new order.
void Pathfinder2::GetClosestWaypoint(const Vector& point, int& index, float& distance)
{
    index = GetIndexOfWaypointClosestTo(point, FLT_MAX);
    if (index >= 0)
        distance = (waypoints[size_t(index)].position - point).Length();
}

void Pathfinder2::ClearUndo(int i)
{
    for (size_t k = 0; k < undoList.size(); ++k)
        if (undoList[k].waypoint == i)
        {
            // The last entry takes the freed place, so the order of the undo list is not kept.
            // Only the first entry for the waypoint is removed.
            undoList[k] = undoList.back();
            undoList.pop_back();
            return;
        }
}

namespace
{
// Builds a 0xRRGGBB colour from three numbers named prefix plus R, G and B. A channel that is not
// a number keeps the fallback's byte: with fallback 0x00FF00 and only R given as 128, the result
// is 0x80FF00.
uint32_t ReadColor(const ScriptObject& table, const char* prefix, uint32_t fallback)
{
    static const char* const kChannels[3] = {"R", "G", "B"};
    uint32_t color = 0;
    bool any = false;
    for (int c = 0; c < 3; ++c)
    {
        char key[32];
        std::snprintf(key, sizeof key, "%s%s", prefix, kChannels[c]);
        ScriptObject v = table[key];
        int value = int((fallback >> (16 - 8 * c)) & 0xFF);
        if (v.IsNumber())
        {
            const double d = v.GetFloat();
            // Values outside 0..255, negative ones included, and non-finite ones become 255. The
            // range is tested before the conversion because casting an unrepresentable double to
            // int is undefined.
            value = std::isfinite(d) && d >= 0 && d <= 255 ? int(d) : 255;
            any = true;
        }
        color |= uint32_t(value) << (16 - 8 * c);
    }
    return any ? color : fallback;
}
} // namespace

// The present colours serve as fallbacks, so a repeated call changes only what the script table
// names.
void Pathfinder2::GetColorsFromScript()
{
    if (!GScript.Initialized())
        return;
    ScriptObject t = GScript.Globals()["Tweak"]["PathfinderColors"];
    selectedColor = ReadColor(t, "Selected", selectedColor);
    chosenSetColor = ReadColor(t, "ChosenSet", chosenSetColor);
    disabledColor = ReadColor(t, "Disabled", disabledColor);
    borderColor = ReadColor(t, "Border", borderColor);
    for (int i = 0; i < 6; ++i)
    {
        char prefix[16];
        // The script counts set colours from 1, so setColors[0] is read from SetColor1R,
        // SetColor1G and SetColor1B.
        std::snprintf(prefix, sizeof prefix, "SetColor%d", i + 1);
        setColors[i] = ReadColor(t, prefix, setColors[i]);
    }
}

// ---- script followers ------------------------------------------------

int Pathfinder2::RegisterFollower(WaypointGPath2* follower)
{
    if (!freeFollowerSlots.empty())
    {
        const int slot = freeFollowerSlots.back();
        freeFollowerSlots.pop_back();
        followers[size_t(slot)] = follower;
        return slot;
    }
    followers.push_back(follower);
    return int(followers.size()) - 1;
}

// Returns null for a slot that is out of range or has been released, so a script may pass any
// number.
WaypointGPath2* Pathfinder2::FollowerAt(int slot) const
{
    return slot >= 0 && size_t(slot) < followers.size() ? followers[size_t(slot)] : nullptr;
}

bool Pathfinder2::ReleaseFollower(int slot)
{
    WaypointGPath2* f = FollowerAt(slot);
    if (!f)
        return false;
    delete f;
    // Clearing the entry makes a second release of the same slot return false, which keeps the
    // slot from being listed as free twice and handed to two followers.
    followers[size_t(slot)] = nullptr;
    freeFollowerSlots.push_back(slot);
    return true;
}

// Released slots hold null, which delete ignores. Both lists are emptied together, because a free
// slot number left behind would index past the cleared table.
void Pathfinder2::DestroyFollowers()
{
    for (WaypointGPath2* f : followers)
        delete f;
    followers.clear();
    freeFollowerSlots.clear();
}
