// The two A* searches of the second generation: waypoints to the nearest
// of several targets (optionally inside one set, within connection-length
// limits), and portals over the sets' portal-distance matrices.

#include <cfloat>
#include <vector>

#include "Core/Containers/BitSet.h"
#include "Navigation/Pathfinder2.h"
#include "Navigation/WaypointSet.h"

// Both searches run alike: a scratch record per waypoint or portal holds the parent, the cost so
// far (g) and the estimate (h), a heap hands out the next record, and mark bits tell open from
// closed. The scratch tables are members shared by calls, so one search of a kind must end before
// the next begins. Parents are followed back from the goal, so a path or chain comes out goal
// first. Failure differs: the waypoint search answers FLT_MAX, the portal search 0. The matrices
// the portal search reads are filled by the waypoint search when the tables are built.
float Pathfinder2::GetShortestPath(int from, const int* targets, int targetCount, WaypointPath2* path,
                                   bool forAllMonstersOnly, const Vector* goal, float maxLength, int set) const
{
    const size_t n = waypoints.size();
    // The start and the targets are not range-checked, so a caller must pass valid waypoint
    // indices. Without waypoints, connection data or targets the answer is the same FLT_MAX as for
    // a route that does not exist.
    if (n == 0 || !HasConnectionData() || targetCount <= 0)
        return FLT_MAX;
    enum : uint8_t
    {
        Opened = 1,
        Closed = 2,
        Target = 4
    };
    Pathfinder2Scratch<Pathfinder2SearchRecord>& scratch = waypointSearch;
    scratch.Begin(n);
    std::vector<Pathfinder2SearchRecord>& records = scratch.records;
    // The estimate aims at one point even with several targets, yet the search ends at whichever
    // target leaves the heap first.
    const Vector aim = goal ? *goal : waypoints[size_t(targets[0])].position;
    for (int t = 0; t < targetCount; ++t)
        scratch.Set(size_t(targets[t]), Target);
    const float result = [&]() -> float {
        OpenListHeap<Pathfinder2SearchRecord>& heap = scratch.heap;
        Pathfinder2SearchRecord* base = records.data();
        Pathfinder2SearchRecord& start = records[size_t(from)];
        start.parent = -1;
        start.g = 0;
        // The factor 1.1 can lift the estimate above the true remaining cost, so the route found
        // may be longer than the shortest one.
        start.h = (aim - waypoints[size_t(from)].position).Length() * 1.1f;
        heap.Push(&start);
        // The OR keeps the Target bit when the start is itself a target; the result is then 0 and
        // the path holds that one waypoint.
        scratch.Set(size_t(from), uint8_t(scratch.Get(size_t(from)) | Opened));
        while (!heap.Empty())
        {
            Pathfinder2SearchRecord* r = heap.RemoveAt(0);
            // A record's offset in the array is its waypoint's index, so the array must not be
            // resized while the heap holds pointers into it.
            const size_t c = size_t(r - base);
            const uint8_t mc = uint8_t((scratch.Get(c) & ~Opened) | Closed);
            scratch.Set(c, mc);
            if (mc & Target)
            {
                if (path)
                    // At most n steps: parents form a chain of falling costs.
                    for (int w = int(c), steps = 0; steps < int(n); w = records[size_t(w)].parent, ++steps)
                    {
                        path->waypoints.push_back(w);
                        if (records[size_t(w)].parent == -1)
                            break;
                    }
                return r->g;
            }
            // The target test comes first, so a target already taken is returned whatever its
            // cost. With maxLength 100, another waypoint taken at 121 ends the search, while a
            // target taken at 121 counts as found.
            if (r->g > maxLength * 1.2f)
                return FLT_MAX;
            const Waypoint2& wc = waypoints[c];
            // A waypoint taken counts with the connections it offers.
            workSteps += uint64_t(wc.connectionCount) + 1;
            for (int k = 0; k < wc.connectionCount; ++k)
            {
                const size_t e = size_t(wc.firstConnection + k);
                const size_t t = size_t(connectionTargets[e]);
                const float len = connectionLengths[e];
                const Waypoint2& wt = waypoints[t];
                // Only waypoints stepped onto are tested, not the start: a route may begin on a
                // disabled waypoint or outside the set asked for.
                if (wt.disabled || (forAllMonstersOnly && !wt.forAllMonsters) || (set != -1 && wt.set != set))
                    continue;
                // Both bounds are exclusive, and without a path there are none.
                if (path && !(len > path->minConnection && len < path->maxConnection))
                    continue;
                const float g = r->g + len;
                Pathfinder2SearchRecord& rt = records[t];
                const uint8_t mt = scratch.Get(t);
                if (!(mt & (Opened | Closed)))
                {
                    rt.parent = int32_t(c);
                    rt.g = g;
                    rt.h = (aim - wt.position).Length() * 1.1f;
                    heap.Push(&rt);
                    scratch.Set(t, uint8_t(mt | Opened));
                }
                else if (rt.g > g)
                {
                    rt.parent = int32_t(c);
                    rt.g = g;
                    // An open record is still in the heap and only moves to its new place; a
                    // closed one has left it and is pushed again. As the estimate can be too high,
                    // a closed waypoint may still be reached more cheaply.
                    if (mt & Opened)
                    {
                        scratch.Set(t, uint8_t(mt & ~Closed));
                        heap.Reposition(&rt);
                    }
                    else
                    {
                        heap.Push(&rt);
                        scratch.Set(t, uint8_t((mt & ~Closed) | Opened));
                    }
                }
            }
        }
        return FLT_MAX;
    }();
    return result;
}

// The result is 0 for a bad index, for no route and for equal portals; only the last of these
// fills the chain, so a caller can tell them apart by it. enteredSet is the set the route comes
// from, which decides the side it leaves the first portal by.
float Pathfinder2::GetShortestPortalPath(int fromPortal, int toPortal, std::vector<int>& chain, int enteredSet,
                                         float maxLength) const
{
    const size_t m = portals.size();
    if (fromPortal < 0 || toPortal < 0 || size_t(fromPortal) >= m || size_t(toPortal) >= m)
        return 0;
    enum : uint8_t
    {
        Opened = 1,
        Closed = 2
    };
    Pathfinder2Scratch<Pathfinder2PortalRecord>& scratch = portalSearch;
    scratch.Begin(m);
    std::vector<Pathfinder2PortalRecord>& records = scratch.records;
    const float result = [&]() -> float {
        OpenListHeap<Pathfinder2PortalRecord>& heap = scratch.heap;
        Pathfinder2PortalRecord* base = records.data();
        const Vector goal = portals[size_t(toPortal)]->centre;
        Pathfinder2PortalRecord& start = records[size_t(fromPortal)];
        start.parent = -1;
        start.set = enteredSet;
        start.g = 0;
        start.h = (portals[size_t(fromPortal)]->centre - goal).Length() * 1.05f;
        heap.Push(&start);
        scratch.Set(size_t(fromPortal), Opened);
        while (!heap.Empty())
        {
            Pathfinder2PortalRecord* r = heap.RemoveAt(0);
            const int c = int(r - base);
            scratch.Set(size_t(c), Closed);
            if (c == toPortal)
            {
                for (int p = c, steps = 0; p != -1 && steps < int(m); p = records[size_t(p)].parent, ++steps)
                    chain.push_back(p);
                return r->g;
            }
            if (r->g > maxLength * 1.2f)
                return 0;
            const Pathfinder2Portal& portal = *portals[size_t(c)];
            // The route goes on into the set it did not come from: a portal between sets 2 and 5
            // entered from 2 leads into 5.
            const int next = portal.setA == r->set ? portal.setB : portal.setA;
            if (next < 0 || size_t(next) >= sets.size())
                continue;
            const Pathfinder2Set& s = sets[size_t(next)];
            const size_t k = s.portals.size();
            workSteps += 2 * uint64_t(k) + 1;
            size_t p = k;
            for (size_t q = 0; q < k; ++q)
                if (s.portals[q] == c)
                {
                    p = q;
                    break;
                }
            // A portal missing from the set's own list, or a matrix smaller than k x k, leads
            // nowhere; row p would otherwise be read past the table.
            if (p == k || s.portalDistances.size() < k * k)
                continue;
            for (size_t q = 0; q < k; ++q)
            {
                // Row p is the portal left, column q the portal reached: with 3 portals, the way
                // from 1 to 2 is cell 1 * 3 + 2 = 5.
                const float d = s.portalDistances[p * k + q];
                if (d == FLT_MAX)
                    continue;
                const size_t b = size_t(s.portals[q]);
                Pathfinder2PortalRecord& rb = records[b];
                const float g = r->g + d;
                const uint8_t mb = scratch.Get(b);
                if (mb == 0)
                {
                    rb.parent = c;
                    rb.set = next;
                    rb.g = g;
                    rb.h = (portals[b]->centre - goal).Length() * 1.05f;
                    heap.Push(&rb);
                    scratch.Set(b, Opened);
                }
                else if (rb.g > g)
                {
                    // The set changes along with the parent, because a cheaper arrival may come
                    // through the other side and then leads on into a different set.
                    rb.set = next;
                    rb.parent = c;
                    rb.g = g;
                    rb.h = (portals[b]->centre - goal).Length() * 1.05f;
                    if (mb & Opened)
                        heap.Reposition(&rb);
                    else
                    {
                        scratch.Set(b, Opened);
                        heap.Push(&rb);
                    }
                }
            }
        }
        return 0;
    }();
    return result;
}
