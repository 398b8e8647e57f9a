// Automatic sets and portals: sets are validated (split when not connected,
// numbered densely), the places where two sets touch become portals, and
// each set keeps the path lengths between its portals.

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <map>
#include <set>

#include "Core/Math/Random.h"
#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Navigation/Pathfinder2.h"

// Builds the tables that let routes cross from set to set, and holds the editing operations on
// sets. The build has a fixed order: connections are made two-way, sets are split and renumbered,
// portals are grown from the crossing connections, and the matrices are filled with
// GetShortestPath. Its work is counted in workSteps, and a build past its step or portal limits
// ends in RefuseTables, which leaves no tables at all. The operations that change set numbers also
// clear the tables, which are indexed by those numbers, so that a later build starts afresh.
void Pathfinder2::GenerateAutomaticStructures()
{
    if (automaticStructuresPresent || automaticStructuresRefused)
        return;
    SortWaypoints();
    RecalculateAllDistances();
    // Back connections must exist before the steps below. ValidateSets floods along outgoing
    // connections, and the portal search notes a crossing only from the lower-numbered set, so a
    // connection leading only from set 5 to set 2 would be missed.
    AssertTwoWayPaths();
    ValidateSets();
    const uint64_t buildStart = workSteps;
    // Past a limit the tables are dropped whole and the build is not tried
    // again until the graph changes.
    auto refuse = [&](const char* why) { RefuseTables(why); };
    // workSteps runs on across builds and route searches, so the budget is measured from where it
    // stood at buildStart. The preparations above are not charged to it.
    const auto overBudget = [&] { return workSteps - buildStart > kMaxStructureSteps; };
    char why[160];
    // The lists are filled only now because ValidateSets may split and renumber the sets. The scan
    // goes up through the waypoints, so each list is in ascending order.
    sets.assign(setCount, Pathfinder2Set());
    portals.clear();
    for (size_t w = 0; w < waypoints.size(); ++w)
        if (waypoints[w].set < sets.size())
            sets[waypoints[w].set].waypoints.push_back(int32_t(w));

    std::vector<uint8_t> inPortal(waypoints.size(), 0);
    for (size_t a = 0; a < sets.size(); ++a)
    {
        // The crossing pairs of set a, by the other set (b > a), in the
        // order of a's waypoints and of their blocks.
        std::map<int, std::vector<std::pair<int, int>>> crossing;
        for (int w : sets[a].waypoints)
        {
            const Waypoint2& wp = waypoints[size_t(w)];
            workSteps += uint64_t(wp.connectionCount) + 1;
            for (int k = 0; HasConnectionData() && k < wp.connectionCount; ++k)
            {
                const int t = connectionTargets[size_t(wp.firstConnection + k)];
                // The lower set of two notes the crossing: a connection between sets 2 and 5 is
                // listed under key 5 while a is 2 and passed over while a is 5. Otherwise each
                // place would get its portal twice.
                if (waypoints[size_t(t)].set > a)
                    crossing[waypoints[size_t(t)].set].emplace_back(w, t);
            }
        }
        // Each round grows one portal from the first pair left and strikes out the pairs it
        // covers. Sets that touch at two separate places have pairs left after the first round and
        // so get a second portal.
        for (auto& [b, pairs] : crossing)
            while (!pairs.empty())
            {
                workSteps += pairs.size();
                if (overBudget())
                {
                    std::snprintf(why, sizeof why, "its portals take more than %llu steps to find",
                                  (unsigned long long)kMaxStructureSteps);
                    refuse(why);
                    return;
                }
                auto portal = std::make_unique<Pathfinder2Portal>();
                portal->setA = int32_t(a);
                portal->setB = b;
                GeneratePortal(pairs[0].first, pairs[0].second, portal->waypoints);
                const std::vector<int32_t>& pw = portal->waypoints;
                // These ends stand when no two waypoints of the portal lie apart; a portal of one
                // waypoint has it as both ends.
                size_t ei = 0, ej = pw.size() > 1 ? 1 : 0;
                float best = -1;
                workSteps += uint64_t(pw.size()) * pw.size() / 2;
                // This test must stay ahead of the reads of pw[ei] and pw[ej]: past the limit
                // GeneratePortal stops early and may hand back an empty portal.
                if (overBudget())
                {
                    std::snprintf(why, sizeof why, "its portals take more than %llu steps to find",
                                  (unsigned long long)kMaxStructureSteps);
                    refuse(why);
                    return;
                }
                for (size_t i = 0; i < pw.size(); ++i)
                    for (size_t j = i + 1; j < pw.size(); ++j)
                    {
                        const float d = waypoints[size_t(pw[i])].DistSquared(waypoints[size_t(pw[j])]);
                        // Requiring d > 0 passes over waypoints at one position, among them a
                        // waypoint that GeneratePortal listed twice.
                        if (d > best && d > 0)
                        {
                            best = d;
                            ei = i;
                            ej = j;
                        }
                    }
                portal->endA = pw[ei];
                portal->endB = pw[ej];
                const Vector pa = waypoints[size_t(portal->endA)].position;
                const Vector pb = waypoints[size_t(portal->endB)].position;
                portal->centre = (pa + pb) * 0.5f;
                portal->width = (pa - pb).Length();
                for (int w : pw)
                    inPortal[size_t(w)] = 1;
                // The seed pair goes whether or not the portal took it in, so the list shrinks
                // every round and the loop ends.
                pairs[0] = pairs.back();
                pairs.pop_back();
                // A struck pair is replaced by the last one, so i stays where it is to test the
                // pair moved in.
                for (size_t i = 0; i < pairs.size();)
                    if (inPortal[size_t(pairs[i].first)] && inPortal[size_t(pairs[i].second)])
                    {
                        pairs[i] = pairs.back();
                        pairs.pop_back();
                    }
                    else
                        ++i;
                // The marks are taken back for this portal's waypoints alone, so the next portal
                // starts from a table of zeros without a full clear.
                for (int w : pw)
                    inPortal[size_t(w)] = 0;
                const int index = int(portals.size());
                portals.push_back(std::move(portal));
                sets[a].portals.push_back(index);
                sets[size_t(b)].portals.push_back(index);
                const size_t most = std::max(sets[a].portals.size(), sets[size_t(b)].portals.size());
                // The new portal is already counted here: a set may hold exactly kMaxPortalsPerSet
                // portals, and one more refuses the build.
                if (most > size_t(kMaxPortalsPerSet) || portals.size() > size_t(kMaxPortals))
                {
                    if (most > size_t(kMaxPortalsPerSet))
                        std::snprintf(why, sizeof why, "set %d has more than %d portals",
                                      sets[a].portals.size() == most ? int(a) : b, kMaxPortalsPerSet);
                    else
                        std::snprintf(why, sizeof why, "it has more than %d portals", kMaxPortals);
                    refuse(why);
                    return;
                }
            }
    }

    for (size_t s = 0; s < sets.size(); ++s)
    {
        Pathfinder2Set& set = sets[s];
        const size_t n = set.portals.size();
        // Cell i * n + j is the length from portal i to portal j inside this set. Cells not
        // computed below, such as the diagonal, keep FLT_MAX, which the portal search reads as no
        // way through.
        set.portalDistances.assign(n * n, FLT_MAX);
        for (size_t i = 0; i < n; ++i)
        {
            const Pathfinder2Portal& p = *portals[size_t(set.portals[i])];
            if (p.waypoints.empty())
                continue;
            // Paths out of a portal are measured from one waypoint, the nearest to its centre, but
            // may end at any waypoint of the other portal. The two directions can differ, so both
            // cells are computed.
            int entry = p.waypoints[0];
            float bestD = FLT_MAX;
            workSteps += p.waypoints.size();
            for (int w : p.waypoints)
            {
                const float d = (waypoints[size_t(w)].position - p.centre).LengthSquared();
                if (d < bestD)
                {
                    bestD = d;
                    entry = w;
                }
            }
            for (size_t j = 0; j < n; ++j)
            {
                const Pathfinder2Portal& q = *portals[size_t(set.portals[j])];
                if (i == j || q.waypoints.empty())
                    continue;
                if (overBudget())
                {
                    std::snprintf(why, sizeof why, "the paths between portals take more than %llu steps",
                                  (unsigned long long)kMaxStructureSteps);
                    refuse(why);
                    return;
                }
                // The entry may belong to the neighbouring set, since a portal has waypoints of
                // both. The search does not test its start against the set, so it can still step
                // from there into set s.
                set.portalDistances[i * n + j] = GetShortestPath(entry, q.waypoints.data(), int(q.waypoints.size()),
                                                                 nullptr, false, &q.centre, FLT_MAX, int(s));
            }
        }
    }
    automaticStructuresPresent = true;
}

// Half-built tables are dropped as a whole. The refused flag goes up last, after Changed(), and
// while it is up GenerateAutomaticStructures returns at once.
void Pathfinder2::RefuseTables(const char* why)
{
    ReportRefusal("WARNING: Pathfinder2: the walk map's route tables are not built (%s); routes stay inside "
                  "their sets\n",
                  why);
    sets.clear();
    portals.clear();
    automaticStructuresPresent = false;
    Changed();
    automaticStructuresRefused = true;
}

// Finds the waypoints on both sides of the place where the crossing pair a, b joins two sets. Both
// sides are grown from their seeds, waypoints that do not face the opposite side are excluded, and
// this repeats until a round excludes none. The result is appended to out, side A before side B,
// and may name a waypoint more than once.
void Pathfinder2::GeneratePortal(int a, int b, std::vector<int>& out) const
{
    const int setA = waypoints[size_t(a)].set, setB = waypoints[size_t(b)].set;
    // Membership marks: 1 side A, 2 side B, 4 excluded from A, 8 excluded
    // from B. Every marked waypoint passes through a side, so clearing the
    // sides' waypoints of every round clears them all.
    std::vector<uint8_t>& mark = portalMarks;
    // portalMarks is kept between calls and resize zeroes only the entries it adds, so each call
    // has to leave the table all zero for the next.
    mark.resize(waypoints.size(), 0);
    std::vector<int> marked;
    auto facesSet = [&](int w, int set) {
        const Waypoint2& wp = waypoints[size_t(w)];
        workSteps += uint64_t(wp.connectionCount) + 1;
        for (int k = 0; k < wp.connectionCount; ++k)
            if (waypoints[size_t(connectionTargets[size_t(wp.firstConnection + k)])].set == set)
                return true;
        return false;
    };
    // The side grows from its seed over the waypoints of its own set that
    // face the other set. The stack is worked from its front: a waypoint's
    // neighbours go on the back, then the back takes the front's place. A
    // waypoint is pushed while it is not on the side yet, so one pushed
    // twice before its turn is taken, and listed, twice. As one taken twice
    // pushes its neighbours again, the work (and so the stack and the side)
    // is bounded by the build's steps.
    const uint64_t portalStart = workSteps;
    auto grow = [&](int seed, int own, int other, uint8_t sideBit, uint8_t excludedBit, std::vector<int>& side) {
        std::vector<int> stack{seed};
        while (!stack.empty() && workSteps - portalStart <= kMaxStructureSteps)
        {
            const int w = stack.front();
            if (facesSet(w, other))
            {
                const Waypoint2& wp = waypoints[size_t(w)];
                workSteps += uint64_t(wp.connectionCount);
                for (int k = 0; k < wp.connectionCount; ++k)
                {
                    const int c = connectionTargets[size_t(wp.firstConnection + k)];
                    // An excluded waypoint is not pushed again, so what could be reached only
                    // through it drops out of the side as well.
                    if (waypoints[size_t(c)].set == own && !(mark[size_t(c)] & (sideBit | excludedBit)))
                        stack.push_back(c);
                }
                mark[size_t(w)] |= sideBit;
                side.push_back(w);
                marked.push_back(w);
            }
            stack.front() = stack.back();
            stack.pop_back();
        }
    };
    if (!HasConnectionData())
        return;
    std::vector<int> sideA, sideB;
    for (;;)
    {
        // Only the side bits are cleared. Bits 4 and 8 must outlast the round, or the waypoints
        // just dropped would grow back in.
        for (int w : sideA)
            mark[size_t(w)] &= uint8_t(~1);
        for (int w : sideB)
            mark[size_t(w)] &= uint8_t(~2);
        sideA.clear();
        sideB.clear();
        grow(a, setA, setB, 1, 4, sideA);
        grow(b, setB, setA, 2, 8, sideB);
        ++workSteps;
        // Past the build's limit the portal is left unfinished: the build
        // refuses the tables right after.
        if (workSteps - portalStart > kMaxStructureSteps)
            break;
        bool excluded = false;
        // Unlike facesSet this asks for the grown side, not the whole set, so both sides must be
        // finished first. If waypoint 3 of set A connects across only to waypoint 9, and 9 is not
        // on side B, then 3 faces the set but not the side and is dropped.
        auto facesSide = [&](int w, uint8_t bit) {
            const Waypoint2& wp = waypoints[size_t(w)];
            workSteps += uint64_t(wp.connectionCount) + 1;
            for (int k = 0; k < wp.connectionCount; ++k)
                if (mark[size_t(connectionTargets[size_t(wp.firstConnection + k)])] & bit)
                    return true;
            return false;
        };
        std::vector<int> dropA, dropB;
        for (int w : sideA)
            if (!facesSide(w, 2))
                dropA.push_back(w);
        for (int w : sideB)
            if (!facesSide(w, 1))
                dropB.push_back(w);
        for (int w : dropA)
            mark[size_t(w)] |= 4;
        for (int w : dropB)
            mark[size_t(w)] |= 8;
        excluded = !dropA.empty() || !dropB.empty();
        // A dropped waypoint may have been the only one that another waypoint opposite was facing,
        // so the sides are settled only after a round without drops.
        if (!excluded)
            break;
    }
    out.insert(out.end(), sideA.begin(), sideA.end());
    out.insert(out.end(), sideB.begin(), sideB.end());
    for (int w : marked)
        mark[size_t(w)] = 0;
}

// Limits Q to the opening between the portal's ends as seen from P. Each double cross product is a
// direction in the plane of P and the ends, at right angles to the line from P to one end and
// pointing away from the other end. With P (0,0,0), A (10,5,0) and B (10,-5,0), a Q of (20,20,0)
// gives 10000 in the first test and yields A, while (20,4,0) fails both tests and is returned as
// it is. When P lies in line with the ends, the products vanish and Q is returned.
Vector Pathfinder2::CenterCalculation(const Pathfinder2Portal* portal, const Vector& P, const Vector& Q) const
{
    const Vector A = waypoints[size_t(portal->endA)].position;
    const Vector B = waypoints[size_t(portal->endB)].position;
    const Vector u = A - B, v = A - P;
    const Vector n = Cross(v, u);
    if (Dot(Q - A, Cross(n, v)) > 0)
        return A;
    const Vector w = B - P, t = B - A;
    const Vector m = Cross(t, w);
    if (Dot(Q - B, Cross(w, m)) > 0)
        return B;
    return Q;
}

// With set -1 the waypoints of both sides compete. The result is -1 when the portal has no
// waypoint in the set asked for, and the first one listed wins a tie.
int Pathfinder2::GetClosestInPortal(const Pathfinder2Portal* portal, const Vector& point, int set) const
{
    int result = -1;
    float best = FLT_MAX;
    for (int w : portal->waypoints)
    {
        if (set != -1 && waypoints[size_t(w)].set != set)
            continue;
        const float d = (waypoints[size_t(w)].position - point).LengthSquared();
        // Testing for -1 takes the first candidate whatever its distance, even one that overflowed
        // and does not compare below FLT_MAX.
        if (result == -1 || d < best)
        {
            best = d;
            result = w;
        }
    }
    return result;
}

// Splits one set into its connected parts. Unlike ValidateSets it leaves gaps in the numbering
// alone, and a set without waypoints changes nothing.
void Pathfinder2::ValidateSet(unsigned short s)
{
    std::vector<int> members, place(waypoints.size(), -1);
    for (size_t w = 0; w < waypoints.size(); ++w)
        if (waypoints[w].set == s)
            members.push_back(int(w));
    workSteps += waypoints.size();
    if (SplitSet(members, place, nullptr))
    {
        ClearAutomaticStructures();
        bordersValid = false;
    }
}

// Takes the set apart by flooding along connections: the part holding the first member keeps the
// old number, and each further part takes setCount as its new number. members is used up and comes
// back empty. The result is true only when a part was renumbered.
bool Pathfinder2::SplitSet(std::vector<int>& members, std::vector<int>& place,
                           std::vector<std::vector<int>>* newSets)
{
    // members: the set's waypoints in ascending order; place: -1 for every
    // waypoint, and so again on return.
    for (size_t i = 0; i < members.size(); ++i)
        place[size_t(members[i])] = int(i);
    // Removes a member without shifting the rest: taking 3 from {3, 5, 9} moves 9 into its slot
    // and leaves {9, 5}. The entry of w is reset last, because when w is itself the last member
    // the line for last has just written it.
    auto take = [&](int w) {
        const int at = place[size_t(w)];
        const int last = members.back();
        members[size_t(at)] = last;
        place[size_t(last)] = at;
        members.pop_back();
        place[size_t(w)] = -1;
    };
    bool split = false, first = true;
    while (!members.empty())
    {
        std::vector<int> stack{members[0]}, component;
        take(members[0]);
        while (!stack.empty())
        {
            const int c = stack.front();
            const Waypoint2& wc = waypoints[size_t(c)];
            for (int k = 0; HasConnectionData() && k < wc.connectionCount; ++k)
            {
                const int t = connectionTargets[size_t(wc.firstConnection + k)];
                // A place of 0 or more means a member of this set not reached yet, so this one
                // test keeps out other sets as well as waypoints already taken.
                if (place[size_t(t)] >= 0)
                {
                    stack.push_back(t);
                    take(t);
                }
            }
            workSteps += uint64_t(wc.connectionCount) + 1;
            component.push_back(c);
            stack.front() = stack.back();
            stack.pop_back();
        }
        // No set number passes 4095: a part found once every number is
        // taken stays in its set.
        if (!first && setCount < kMaxSets)
        {
            for (int w : component)
                waypoints[size_t(w)].set = setCount;
            if (newSets)
            {
                // The new set's waypoints in ascending order, as a scan of
                // the waypoints would find them.
                std::sort(component.begin(), component.end());
                newSets->push_back(std::move(component));
            }
            ++setCount;
            setEnabled.push_back(true);
            split = true;
        }
        first = false;
    }
    return split;
}

// Recounts the sets from the waypoints, splits those that are not connected and then closes the
// gaps in the numbering. Set numbers may change here, so a number kept by a caller from before is
// no longer good; currentSet and setEnabled are carried along.
void Pathfinder2::ValidateSets()
{
    int highest = -1;
    for (const Waypoint2& w : waypoints)
        highest = std::max(highest, int(w.set));
    setCount = uint16_t(highest + 1);
    // Each set's waypoints are found once, not by a scan of every waypoint
    // a set; the parts split off are validated in their turn too.
    std::vector<std::vector<int>> members(setCount);
    for (size_t w = 0; w < waypoints.size(); ++w)
        members[waypoints[w].set].push_back(int(w));
    workSteps += waypoints.size();
    std::vector<int> place(waypoints.size(), -1);
    bool split = false;
    // setCount grows while this loop runs, which is how the parts split off get their turn.
    for (unsigned s = 0; s < setCount; ++s)
    {
        std::vector<int> list = std::move(members[s]);
        std::vector<std::vector<int>> made;
        split = SplitSet(list, place, &made) || split;
        // SplitSet numbers new sets from setCount upwards and members had setCount lists before
        // it, so appending in the same order puts each list at the index of its set.
        for (std::vector<int>& m : made)
            members.push_back(std::move(m));
    }
    if (split)
    {
        ClearAutomaticStructures();
        bordersValid = false;
    }
    if (setEnabled.size() < setCount)
        setEnabled.resize(setCount, true);
    // A single set can only have number 0 here, since setCount is the highest number plus one, so
    // there is no gap to close.
    if (setCount < 2)
    {
        ClearAutomaticStructures();
        return;
    }
    std::vector<int> counts(setCount, 0), map(setCount);
    for (const Waypoint2& w : waypoints)
        ++counts[w.set];
    for (size_t s = 0; s < map.size(); ++s)
        map[s] = int(s);
    // Each round cuts the empty sets off the end and moves the last set into the lowest gap.
    // Counts {4, 0, 2, 3} give j = 3 and k = 1: set 3 becomes set 1, the counts are {4, 3, 2, 0},
    // and the next round finds no gap among the three sets left.
    for (;;)
    {
        int j = int(setCount) - 1;
        while (j > 0 && counts[size_t(j)] == 0)
            --j;
        // After this cut setEnabled has exactly j + 1 entries, so the pop_back further down
        // removes the entry of set j.
        if (setEnabled.size() > size_t(j) + 1)
            setEnabled.resize(size_t(j) + 1);
        setCount = uint16_t(j + 1);
        // currentSet may equal setCount, one past the last set, but must not go beyond it.
        if (currentSet > setCount)
            currentSet = setCount;
        int k = 0;
        while (k < setCount && counts[size_t(k)] != 0)
            ++k;
        if (k >= setCount)
            break;
        // Set j moves into the gap k.
        for (int& m : map)
            if (m == j)
                m = k;
        counts[size_t(k)] = counts[size_t(j)];
        counts[size_t(j)] = 0;
        if (currentSet == j)
            currentSet = uint16_t(k);
        setEnabled[size_t(k)] = setEnabled[size_t(j)];
        setEnabled.pop_back();
        --setCount;
        if (currentSet > setCount)
            currentSet = setCount;
    }
    // Waypoints still carry their numbers from before the moves, and map leads from those to the
    // final ones, so a single pass at the end is enough.
    for (Waypoint2& w : waypoints)
        w.set = uint16_t(map[w.set]);
    ClearAutomaticStructures();
}

// Turns every connection around into a pair (target, source) and hands the pairs to
// MassAddConnection in ascending order of from. Pairs are made even where the way back already
// exists.
void Pathfinder2::AssertTwoWayPaths()
{
    if (!HasConnectionData())
        return;
    std::vector<std::pair<int, int>> pairs;
    for (size_t i = 0; i < waypoints.size(); ++i)
        for (int k = 0; k < waypoints[i].connectionCount; ++k)
            pairs.emplace_back(connectionTargets[size_t(waypoints[i].firstConnection + k)], int(i));
    // Ordered by from as a selection by repeated minimum does it: position
    // p takes the first pair of smallest from among p and the pairs after
    // it, by exchange, so equal froms come out in the order these exchanges
    // leave them. The pairs not placed yet are kept ordered by (from,
    // position), which finds each minimum without a scan.
    std::set<std::pair<int, size_t>> rest;
    for (size_t p = 0; p < pairs.size(); ++p)
        rest.emplace(pairs[p].first, p);
    workSteps += uint64_t(pairs.size());
    for (size_t p = 0; p < pairs.size(); ++p)
    {
        // The set orders by from and then by position, so its first entry is the earliest of the
        // smallest. With froms 5a, 5b, 2 the first exchange gives 2, 5b, 5a; a stable sort would
        // keep 5a ahead of 5b.
        const size_t q = rest.begin()->second;
        rest.erase(rest.begin());
        if (q != p)
        {
            // The pair at p is about to move to q, so its key has to name the new position or a
            // later round would exchange the wrong pair.
            rest.erase({pairs[p].first, p});
            rest.emplace(pairs[p].first, q);
            std::swap(pairs[p], pairs[q]);
        }
    }
    std::vector<int> from, to;
    for (auto& p : pairs)
    {
        from.push_back(p.first);
        to.push_back(p.second);
    }
    MassAddConnection(from, to);
}

// Grows the current set by one ring of neighbours. The neighbours are collected before any is
// changed; otherwise a waypoint just taken in would pass the set on to its own neighbours in the
// same pass.
void Pathfinder2::ExpandCurrentSet()
{
    std::vector<int> collected;
    for (const Waypoint2& w : waypoints)
        if (w.set == currentSet)
            for (int k = 0; HasConnectionData() && k < w.connectionCount; ++k)
            {
                const int t = connectionTargets[size_t(w.firstConnection + k)];
                if (waypoints[size_t(t)].set != currentSet)
                    collected.push_back(t);
            }
    for (int t : collected)
        waypoints[size_t(t)].set = currentSet;
    ClearAutomaticStructures();
    bordersValid = false;
    // The ring may have cut a neighbouring set in two or emptied it, which this splits and
    // renumbers.
    ValidateSets();
}

// Shrinks the current set by one ring: each waypoint that touches another set goes over to it. The
// changes are noted first, so that a waypoint given away does not turn the next one inward into a
// border.
void Pathfinder2::ContractCurrentSet()
{
    std::vector<std::pair<int, int>> noted;
    for (size_t i = 0; i < waypoints.size(); ++i)
    {
        const Waypoint2& w = waypoints[i];
        if (w.set != currentSet)
            continue;
        for (int k = 0; HasConnectionData() && k < w.connectionCount; ++k)
        {
            const int t = connectionTargets[size_t(w.firstConnection + k)];
            if (waypoints[size_t(t)].set != currentSet)
            {
                noted.emplace_back(int(i), waypoints[size_t(t)].set);
                // The first foreign neighbour in the waypoint's block decides the set it goes to,
                // even when it touches several.
                break;
            }
        }
    }
    for (auto& [w, s] : noted)
        waypoints[size_t(w)].set = uint16_t(s);
    ClearAutomaticStructures();
    bordersValid = false;
    ValidateSets();
}

// The first selected waypoint names the set that remains, and the sets of the other selected ones
// join it whole, with their unselected waypoints too. The emptied numbers stay as gaps until
// ValidateSets runs.
void Pathfinder2::MergeSetsFromSelected()
{
    std::vector<uint8_t> merge(kMaxSets, 0);
    int first = -1;
    bool more = false;
    for (const Waypoint2& w : waypoints)
        if (w.selected)
        {
            if (first == -1)
                first = w.set;
            else
            {
                // The first set may be marked as well, when it has two selected waypoints; its
                // waypoints are then given the number they already have.
                merge[w.set] = 1;
                more = true;
            }
        }
    if (more)
        for (Waypoint2& w : waypoints)
            if (merge[w.set])
                w.set = uint16_t(first);
    ClearAutomaticStructures();
    bordersValid = false;
}

// The new set takes the old setCount as its number, and setEnabled grows with it to keep one entry
// a set. When every number is taken, nothing changes. With nothing selected, an empty set is still
// added.
void Pathfinder2::MakeNewSetFromSelected()
{
    if (setCount >= kMaxSets)
        return;
    const uint16_t s = setCount++;
    setEnabled.push_back(true);
    for (Waypoint2& w : waypoints)
        if (w.selected)
            w.set = s;
    ClearAutomaticStructures();
    bordersValid = false;
}

void Pathfinder2::Selected_MoveToCurrentSet()
{
    for (Waypoint2& w : waypoints)
        if (w.selected)
        {
            GetValidCurrentSet();
            // currentSet is read only after GetValidCurrentSet has run; a number of kMaxSets or
            // more would not fit the 12 bits a waypoint's set is saved in.
            if (currentSet < kMaxSets)
                w.set = currentSet;
        }
    ClearAutomaticStructures();
    bordersValid = false;
}

// Makes the set shared by the selected waypoints the current one. With none selected, or with
// several sets among them, currentSet becomes setCount, a number no set has yet.
void Pathfinder2::GetCurrentSetFromSelected()
{
    int shared = -1;
    for (const Waypoint2& w : waypoints)
        if (w.selected)
        {
            if (shared == -1)
                shared = w.set;
            else if (shared != w.set)
            {
                shared = -1;
                // The loop must end here: with shared back at -1, the next selected waypoint would
                // pass for the first, and sets 2, 5, 5 would come out as 5.
                break;
            }
        }
    currentSet = shared == -1 ? setCount : uint16_t(shared);
}

// Deals the set numbers out anew at random. perm leads from old number to new, and as no number is
// dealt twice, no two sets run together.
void Pathfinder2::RandomizeSets()
{
    ClearAutomaticStructures();
    int highest = -1;
    for (const Waypoint2& w : waypoints)
        highest = std::max(highest, int(w.set));
    setCount = uint16_t(highest + 1);
    if (setCount <= 1)
        return;
    std::vector<int> list(setCount), perm(setCount);
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = int(i);
    for (size_t j = 0; j < perm.size(); ++j)
    {
        // The number drawn is replaced by the last one and the list shortened: drawing slot 0 of
        // {0, 1, 2} gives 0 and leaves {2, 1}.
        const size_t r = size_t(GRand()) % list.size();
        perm[j] = list[r];
        list[r] = list.back();
        list.pop_back();
    }
    for (Waypoint2& w : waypoints)
        w.set = uint16_t(perm[w.set]);
    // A currentSet equal to setCount names no set and has no entry in perm, so it is left as it
    // is.
    if (currentSet < setCount)
        currentSet = uint16_t(perm[currentSet]);
    const std::vector<bool> old = setEnabled;
    for (size_t j = 0; j < perm.size() && j < setEnabled.size(); ++j)
        if (size_t(perm[j]) < old.size())
            setEnabled[j] = old[size_t(perm[j])];
}
