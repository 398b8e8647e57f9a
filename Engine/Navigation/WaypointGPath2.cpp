/*
 * Plans routes across waypoint sets joined by portals and hands out their points.
 * Pathfinder2::GetShortestPath picks the cheapest portal or chain of portals and stores in the
 * follower just the segment through the first set, plus the portals still to cross. PeekPos then
 * draws points from that segment, and CalculatePreciselyNextSet builds a new one each time it runs
 * dry. Waypoints and portals are both kept in reverse, the next one at the back. A follower is
 * tied to the pathfinder's contents version: when that changes, CheckContents empties the route.
 */
#include "Navigation/WaypointGPath2.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Navigation/RaySegment.h"
#include "Navigation/WalkMapIO.h"

WaypointPath2::WaypointPath2(const WaypointGPath2& follower) { SetLimits(follower); }

void WaypointPath2::SetLimits(const WaypointGPath2& follower)
{
    minConnection = follower.MinConnection();
    maxConnection = follower.MaxConnection();
}

// The segment is owned, so it is duplicated; the portals in the chain belong to the pathfinder and
// are shared, with the version copied to tell when they go stale.
WaypointGPath2::WaypointGPath2(const WaypointGPath2& o)
    : pathfinder(o.pathfinder), initialised(o.initialised),
      segment(o.segment ? std::make_unique<WaypointPath2>(*o.segment) : nullptr), portalChain(o.portalChain),
      goal(o.goal), length(o.length), start(o.start), currentSet(o.currentSet), minConnection(o.minConnection),
      maxConnection(o.maxConnection), aheadPositions(o.aheadPositions), aheadSets(o.aheadSets),
      aheadWaypoints(o.aheadWaypoints), aheadDirections(o.aheadDirections), version(o.version)
{
}

WaypointGPath2& WaypointGPath2::operator=(const WaypointGPath2& o)
{
    if (this == &o)
        return *this;
    Empty();
    pathfinder = o.pathfinder;
    initialised = o.initialised;
    if (o.segment)
        segment = std::make_unique<WaypointPath2>(*o.segment);
    portalChain = o.portalChain;
    goal = o.goal;
    length = o.length;
    start = o.start;
    currentSet = o.currentSet;
    aheadPositions = o.aheadPositions;
    aheadSets = o.aheadSets;
    aheadWaypoints = o.aheadWaypoints;
    aheadDirections = o.aheadDirections;
    version = o.version;
    return *this;
}

// Goal, start and currentSet survive, which lets RecalculatePath pass goal by reference into a
// planning call that empties this same object.
void WaypointGPath2::Empty()
{
    segment.reset();
    portalChain.clear();
    aheadPositions.clear();
    aheadSets.clear();
    aheadWaypoints.clear();
    aheadDirections.clear();
    length = 0;
}

void WaypointGPath2::CheckContents()
{
    // The chain holds pointers to the pathfinder's portals and the look-ahead holds waypoint
    // indices; both belong to one version of the contents, so a route from another version is
    // dropped whole.
    if (pathfinder && version != pathfinder->ContentsVersion())
    {
        Empty();
        version = pathfinder->ContentsVersion();
    }
}

Vector WaypointGPath2::PopNext(WaypointPath2& s)
{
    if (s.waypoints.empty())
        return Vector(0, 0, 0);
    // The order is reversed: {7, 4, 2} hands out 2, then 4, then 7.
    const int w = s.waypoints.back();
    s.waypoints.pop_back();
    return (*pathfinder)[w].position;
}

// Without a way into the next set no segment is made: the portal is used
// up and the old segment goes, so the route ends after the points already
// in the look-ahead, which stay with the length.
WaypointPath2* WaypointGPath2::DropSegment()
{
    portalChain.pop_back();
    segment.reset();
    return nullptr;
}

WaypointPath2* WaypointGPath2::CalculatePreciselyNextSet()
{
    if (!initialised || !pathfinder)
        return nullptr;
    Pathfinder2& pf = *pathfinder;
    if (portalChain.empty())
    {
        segment.reset();
        return nullptr;
    }
    Vector p;
    GetPosLast(p);
    // Built aside and moved into segment at the end; on an early return it is freed by itself.
    auto next = std::make_unique<WaypointPath2>(*this);
    if (portalChain.size() == 1)
    {
        // The last portal leads into the set of the waypoint closest to the goal, which is the
        // single target of this search.
        const int g = pf.GetIndexOfWaypointClosestTo(goal, FLT_MAX);
        const int set = g >= 0 ? pf[g].set : -1;
        const int entry = g >= 0 ? pf.GetClosestInPortal(portalChain.back(), p, set) : -1;
        if (g >= 0)
            currentSet = set;
        if (entry < 0)
            return DropSegment();
        pf.GetShortestPath(entry, &g, 1, next.get(), false, nullptr, FLT_MAX, set);
        // The portal is used up even if the search found nothing. The chain thus shrinks with each
        // call, which ends the loop in InternalGetNext.
        portalChain.pop_back();
    }
    else
    {
        const Pathfinder2Portal* n = portalChain.back();
        const Pathfinder2Portal* m = portalChain[portalChain.size() - 2];
        // Crossing goes to the side that is not the current set: from set 2, a portal between 2
        // and 5 leads to 5.
        const int nextSet = n->setA == currentSet ? n->setB : n->setA;
        const int entry = pf.GetClosestInPortal(n, p, nextSet);
        if (entry < 0 || m->waypoints.empty())
            return DropSegment();
        Vector aim = m->centre;
        // The portal being crossed is left out: in a chain of four, i takes 2, 1 and 0. Each step
        // refines the aim from the one before.
        for (size_t i = portalChain.size() - 1; i-- > 0;)
            aim = pf.CenterCalculation(portalChain[i], p, aim);
        // Any waypoint of the following portal will do as the end, so all of them are passed as
        // targets.
        pf.GetShortestPath(entry, m->waypoints.data(), int(m->waypoints.size()), next.get(), false, &aim, FLT_MAX,
                           nextSet);
        portalChain.pop_back();
        currentSet = nextSet;
    }
    segment = std::move(next);
    return segment.get();
}

int WaypointGPath2::InternalGetNext(Vector& pos, int& set, int& waypoint)
{
    if (!segment)
        return 0;
    while (segment->Empty())
    {
        if (!CalculatePreciselyNextSet())
            return 0;
        // The entry waypoint lies beside the portal just crossed; kept when
        // it is all the segment holds (the goal's own waypoint).
        if (segment->Size() > 1)
            segment->waypoints.pop_back();
    }
    // Read after the loop, because crossing a portal changes currentSet, and the index before
    // PopNext removes it.
    set = currentSet;
    waypoint = segment->PeekNextIndex();
    pos = PopNext(*segment);
    return 1;
}

int WaypointGPath2::PeekPos(int i, Vector& pos)
{
    CheckContents();
    // Fetches until entry i exists. When the route ends first, pos gets the last known point and
    // the result is 0; the entries already fetched stay.
    while (aheadPositions.size() <= size_t(i))
    {
        Vector last;
        GetPosLast(last);
        Vector fetched;
        int set = 0, waypoint = 0;
        for (;;)
        {
            if (!InternalGetNext(fetched, set, waypoint))
            {
                pos = last;
                return 0;
            }
            // Repeated points are passed over, since a leg of zero length has no direction.
            if (fetched != last)
                break;
        }
        // The three arrays describe the same entries and must be changed together.
        aheadPositions.push_back(fetched);
        aheadSets.push_back(set);
        aheadWaypoints.push_back(waypoint);
    }
    pos = aheadPositions[size_t(i)];
    return 1;
}

void WaypointGPath2::PeekDir(int i, Vector& dir)
{
    CheckContents();
    while (aheadDirections.size() <= size_t(i))
    {
        // Direction k is the line from entry k - 1, or start for k = 0, to entry k + 1. From start
        // (0,0,0) with points (1,0,0) and (1,1,0), direction 0 is about (0.71, 0.71, 0). At the
        // end of the route entry k serves as the far end.
        const int k = int(aheadDirections.size());
        Vector from = start, to;
        if (k > 0)
            PeekPos(k - 1, from);
        Vector p;
        if (PeekPos(k + 1, p))
            to = p;
        else if (PeekPos(k, p))
            to = p;
        else
            to = from;
        Vector d = to - from;
        // When both ends coincide the vector stays near zero instead of being divided by its tiny
        // length.
        if (d.Length() > 1e-7f)
            d.Normalize();
        aheadDirections.push_back(d);
    }
    dir = aheadDirections[size_t(i)];
}

void WaypointGPath2::Step()
{
    Vector d;
    // Computed while entry 0 is still in place, then removed so that the remaining directions move
    // up with their points.
    PeekDir(0, d);
    if (!aheadDirections.empty())
        aheadDirections.erase(aheadDirections.begin());
    Vector p0, p1;
    if (!PeekPos(0, p0))
        return;
    // The second point is fetched before the first is erased. Reaching the last point takes
    // nothing off the length.
    if (PeekPos(1, p1))
        length -= (p1 - p0).Length();
    aheadPositions.erase(aheadPositions.begin());
    aheadSets.erase(aheadSets.begin());
    aheadWaypoints.erase(aheadWaypoints.begin());
}

Vector WaypointGPath2::Next(Vector& dir)
{
    // Everything about entry 0 has to be read before Step erases it.
    PeekDir(0, dir);
    Vector p;
    PeekPos(0, p);
    Step();
    return p;
}

void WaypointGPath2::RecalculatePath()
{
    Vector p;
    if (!pathfinder || !PeekPos(0, p))
        return;
    // Checks the fetched points that share the next point's set and replans from the next point
    // when one is disabled.
    for (size_t k = 1; k < aheadPositions.size() && aheadSets[k] == aheadSets[0]; ++k)
    {
        const int w = aheadWaypoints[k];
        // The range test also passes over the -1 that Load stores for a point without a waypoint.
        if (w >= 0 && w < pathfinder->WaypointCount() && (*pathfinder)[w].disabled)
        {
            pathfinder->GetShortestPath(p, goal, *this);
            return;
        }
    }
}

bool WaypointGPath2::Save(GFile* file)
{
    Vector next;
    PeekPos(0, next);
    // Only the next point and the goal are kept, 2 + 24 bytes; Load plans the way between them
    // again.
    const float v[6] = {next.x, next.y, next.z, goal.x, goal.y, goal.z};
    return WalkMapIO::WriteBytes(file, &kMagic, 2) && WalkMapIO::WriteBytes(file, v, sizeof v);
}

bool WaypointGPath2::Load(GFile* file)
{
    WalkMapIO::Reader r(file);
    uint16_t magic = 0;
    float v[6];
    if (!r.Bytes(&magic, 2) || magic != kMagic || !r.Bytes(v, sizeof v))
        return false;
    // NaN or infinite coordinates are refused before anything changes, so a failed load leaves the
    // present route alone.
    for (float f : v)
        if (!std::isfinite(f))
            return false;
    if (pathfinder)
    {
        const Vector next(v[0], v[1], v[2]);
        pathfinder->GetShortestPath(next, Vector(v[3], v[4], v[5]), *this);
        // The walker was on its way to the stored point: it stays the next
        // one (planning from it would pass it as the route's start).
        Vector first;
        if (PeekPos(0, first) && first != next)
        {
            aheadPositions.insert(aheadPositions.begin(), next);
            aheadSets.insert(aheadSets.begin(), currentSet);
            aheadWaypoints.insert(aheadWaypoints.begin(), -1);
            // The insertion moved every entry up by one, so directions worked out before it no
            // longer match.
            aheadDirections.clear();
        }
    }
    else
        goal = Vector(v[3], v[4], v[5]);
    return true;
}

// ---- route planning ---------------------------------------------------

float Pathfinder2::GetShortestPath(const Vector& from, const Vector& to, WaypointGPath2& f)
{
    // Must come first, as the planning below reads the sets and portals.
    GenerateAutomaticStructures();
    f.Empty();
    f.version = ContentsVersion();
    f.goal = to;
    f.length = 0;
    f.start = to;
    // Already at the goal: the result is 0, the same as when no route is found.
    if ((to - from).Length() < 0.0001f)
        return 0;
    const int s = GetIndexOfWaypointClosestTo(from, FLT_MAX);
    if (s < 0)
        return 0;
    const int e = GetIndexOfWaypointClosestTo(to, FLT_MAX);
    if (e < 0)
        return 0;
    f.version = ContentsVersion();
    // Holds while planning is under way; each way out below sets the real length or 0.
    f.length = FLT_MAX;
    const int startSet = waypoints[size_t(s)].set, endSet = waypoints[size_t(e)].set;
    f.currentSet = startSet;

    // Within one set a plain search is tried first. If it finds nothing, the portals below may
    // still offer a way round.
    if (startSet == endSet)
    {
        auto seg = std::make_unique<WaypointPath2>(f);
        const float cost = GetShortestPath(s, &e, 1, seg.get(), false, nullptr, FLT_MAX, startSet);
        if (!seg->Empty())
        {
            f.segment = std::move(seg);
            f.length = cost;
            // The first waypoint becomes the start and is not handed out: for {9, 5, 3}, start is
            // at 3 and the walker is sent to 5.
            f.start = f.PopNext(*f.segment);
            return cost;
        }
    }
    // The casts also catch a set of -1, which turns into a huge unsigned number.
    if (size_t(startSet) >= sets.size() || size_t(endSet) >= sets.size())
    {
        f.length = 0;
        return 0;
    }

    // The planning across sets is bounded like the tables' build: past
    // kMaxRouteSteps the tables are dropped and this route, like the ones
    // after it, stays without them.
    const uint64_t planStart = workSteps;
    const auto overBudget = [&] { return workSteps - planStart > kMaxRouteSteps; };
    const auto giveUp = [&] {
        char why[120];
        std::snprintf(why, sizeof why, "a route across them takes more than %llu steps to plan",
                      (unsigned long long)kMaxRouteSteps);
        RefuseTables(why);
        // Stamped after the tables are refused, so that the emptied follower matches the contents
        // as they now are.
        f.version = ContentsVersion();
        f.length = 0;
        return 0.0f;
    };
    const Pathfinder2Set& ss = sets[size_t(startSet)];
    std::vector<int> direct, others;
    // A portal that touches the goal's set needs one crossing; the others need a chain found
    // between portals.
    for (int p : ss.portals)
    {
        const Pathfinder2Portal& portal = *portals[size_t(p)];
        (portal.setA == endSet || portal.setB == endSet ? direct : others).push_back(p);
    }
    float best = FLT_MAX;
    int bestDirect = -1, bestChainStart = -1;
    std::unique_ptr<WaypointPath2> bestSegment;
    if (!direct.empty())
    {
        size_t nearest = 0;
        float nearestD = FLT_MAX;
        for (size_t i = 0; i < direct.size(); ++i)
        {
            const Vector c = portals[size_t(direct[i])]->centre;
            const float d = (c - from).Length() + (c - to).Length();
            if (d < nearestD)
            {
                nearestD = d;
                nearest = i;
            }
        }
        // The loop below runs from the back, so the portal with the shortest detour is tried first
        // and its cost limits the later searches. With detours 12, 9 and 15 the order becomes 9,
        // 15, 12.
        std::swap(direct[nearest], direct.back());
        for (size_t i = direct.size(); i-- > 0;)
        {
            const Pathfinder2Portal* portal = portals[size_t(direct[i])].get();
            Vector c = CenterCalculation(portal, from, to);
            auto first = std::make_unique<WaypointPath2>(f);
            const float a = GetShortestPath(s, portal->waypoints.data(), int(portal->waypoints.size()), first.get(),
                                            false, &c, best, startSet);
            if (a == FLT_MAX)
                continue;
            // The point c guides the second search, which starts from the goal's side; if it
            // equals the goal it gives no direction, so from is used instead.
            if (c == to)
                c = from;
            // Searched backwards from the goal's waypoint and needed for its cost alone. The path
            // inside the last set is worked out again when the walker crosses the portal.
            WaypointPath2 second(f);
            const float b = GetShortestPath(e, portal->waypoints.data(), int(portal->waypoints.size()), &second, false,
                                            &c, best, endSet);
            if (b != FLT_MAX && a + b < best)
            {
                best = a + b;
                bestDirect = direct[i];
                bestSegment = std::move(first);
            }
            if (overBudget())
                return giveUp();
        }
    }
    std::vector<int> bestChain;
    const Pathfinder2Set& es = sets[size_t(endSet)];
    if (!others.empty() && !es.portals.empty())
    {
        // A leg of -1 has not been measured yet. Each is searched at most once and reused for
        // every pair: 3 first and 4 last portals need at most 7 searches, not 24.
        std::vector<float> lastLeg(es.portals.size(), -1);
        std::vector<std::unique_ptr<WaypointPath2>> firstSegments(others.size());
        std::vector<float> firstLeg(others.size(), -1);
        // One chain for every search, emptied before each.
        std::vector<int> chain;
        for (size_t i = 0; i < others.size(); ++i)
            for (size_t k = 0; k < es.portals.size(); ++k)
            {
                if (overBudget())
                    return giveUp();
                chain.clear();
                const float d = GetShortestPortalPath(others[i], es.portals[k], chain, startSet, best);
                // Three tests, each adding one more leg, skip a pair before the next search is
                // paid for. With best = 50, a chain of 20 and a first leg of 35, the last leg is
                // never searched.
                if (chain.empty() || d > best)
                    continue;
                const Pathfinder2Portal& pi = *portals[size_t(others[i])];
                if (firstLeg[i] < 0)
                {
                    firstSegments[i] = std::make_unique<WaypointPath2>(f);
                    firstLeg[i] = GetShortestPath(s, pi.waypoints.data(), int(pi.waypoints.size()),
                                                  firstSegments[i].get(), false, &pi.centre, best, startSet);
                }
                if (firstLeg[i] + d > best)
                    continue;
                const Pathfinder2Portal& pk = *portals[size_t(es.portals[k])];
                if (lastLeg[k] < 0)
                {
                    WaypointPath2 last(f);
                    lastLeg[k] = GetShortestPath(e, pk.waypoints.data(), int(pk.waypoints.size()), &last, false,
                                                 &pk.centre, best, endSet);
                }
                // A tie passes, so of two equal routes the later one wins, unlike among the direct
                // portals.
                if (firstLeg[i] + lastLeg[k] + d > best)
                    continue;
                // The choice below looks at bestDirect first; left set, it would pair the direct
                // portal with this chain's segment.
                bestDirect = -1;
                bestChain = chain;
                best = firstLeg[i] + lastLeg[k] + d;
                bestChainStart = int(i);
                // Copied, not moved, because the same first segment may be needed for the next
                // goal portal.
                bestSegment = std::make_unique<WaypointPath2>(*firstSegments[i]);
            }
    }
    if (bestDirect >= 0)
    {
        f.portalChain.push_back(portals[size_t(bestDirect)].get());
        f.segment = std::move(bestSegment);
    }
    else if (bestChainStart >= 0)
    {
        // The order is kept as the search left it; the follower crosses the portal at the back
        // first.
        for (int p : bestChain)
            f.portalChain.push_back(portals[size_t(p)].get());
        f.segment = std::move(bestSegment);
    }
    // An unreachable leg costs FLT_MAX, and adding a small distance to that rounds back to
    // FLT_MAX, so such a pair can get past the tests above. It is turned away here.
    if (best < FLT_MAX && f.segment)
    {
        WaypointPath2& seg = *f.segment;
        Vector p(0, 0, 0);
        const int first = seg.Size() ? seg.waypoints.back() : -1;
        // The start waypoint is taken off when more follow; a lone one is read but left in the
        // segment.
        if (seg.Size() > 1)
            p = f.PopNext(seg);
        else if (seg.Size() == 1)
            p = waypoints[size_t(seg.waypoints.back())].position;
        // Set before PeekPos and any direction is asked for, since PeekDir measures the first
        // direction from it.
        f.start = p;
        // The route's first waypoint is handed out unless the walker is
        // already on its way from it to the second point (within 0.1 of
        // that line).
        Vector q;
        bool have = f.PeekPos(0, q) != 0;
        bool onTheWay = false;
        if (have)
        {
            Vector dir = q - p;
            if (dir.Length() > 1e-7f)
                dir.Normalize();
            RaySegment line;
            line.origin = p;
            line.direction = dir;
            // With p at (0,0,0) and q at (10,0,0), a walker at (4,0.05,0) goes straight on to q,
            // while one at (4,2,0) is sent to p first.
            onTheWay = line.DistanceToPoint(from) < 0.1f;
        }
        // A walker already within 0.1 of the first waypoint is not sent to it either.
        if (!onTheWay && (from - p).Length() >= 0.1f)
        {
            f.aheadPositions.insert(f.aheadPositions.begin(), p);
            // Uses startSet, because the PeekPos above may have crossed a portal and moved
            // currentSet on.
            f.aheadSets.insert(f.aheadSets.begin(), startSet);
            f.aheadWaypoints.insert(f.aheadWaypoints.begin(), first);
            f.aheadDirections.clear();
        }
        // The full cost of the legs and the chain, from which Step takes off each leg walked.
        f.length = best;
        return best;
    }
    f.length = 0;
    return 0;
}
