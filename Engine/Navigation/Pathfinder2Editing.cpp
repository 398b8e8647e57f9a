// Editing the second-generation graph: picking and selection, the
// operations on the selected waypoints, merging close waypoints, undo and
// the display range.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

#include "Core/System/LogBuffer.h"
#include "Navigation/Pathfinder2.h"
#include "Navigation/RaySegment.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

// Edits a waypoint graph in place: a caller marks waypoints through their selected flag, by ray
// pick, screen rectangle, set or floor, and the bulk operations then work on the marked ones.
// Connections lie in two parallel flat arrays, targets and lengths, in which a waypoint owns the
// run given by firstConnection and connectionCount, so operations that change many of them rebuild
// the arrays and pass them to InstallConnections. Displacing stores old positions in undoList for
// ApplyUndo, and changing the selection empties that list. The selection methods refuse to mark
// waypoints of a disabled set.
int Pathfinder2::PickWaypoint(const Viewport& viewport, int x, int y, float radius, bool anySet) const
{
    if (viewport.Width <= 0 || viewport.Height <= 0)
        return -1;
    const RaySegment ray = PickRay(viewport, x, y);
    int best = -1;
    float limit = radius;
    for (size_t i = 0; i < waypoints.size(); ++i)
    {
        if (!anySet && !SetEnabled(waypoints[i].set))
            continue;
        const float d = ray.DistanceToPoint(waypoints[i].position);
        // The limit shrinks to the best distance so far, so the waypoint nearest the ray wins. The
        // strict comparison leaves out one exactly at radius and gives a tie to the lower index.
        if (d < limit)
        {
            limit = d;
            best = int(i);
        }
    }
    return best;
}

// Three modes: no rect means all waypoints, a rect of zero width and height is a click, and
// otherwise it is a screen area. The area mode adds to or removes from the selection and leaves
// waypoints outside it alone. When selecting, the result is the picked or last marked index, or 0
// for the mode without a rect; when deselecting it is -1.
int Pathfinder2::Selection(const Viewport* viewport, const Vector& eye, float radius, const NavRect* rect,
                           bool select)
{
    if (!rect)
    {
        Select_All(select);
        return select ? 0 : -1;
    }
    if (!viewport)
        return -1;
    if (rect->left == rect->right && rect->top == rect->bottom)
    {
        const int i = PickWaypoint(*viewport, rect->left, rect->top, radius, false);
        if (i >= 0)
            Select(i, select);
        return select ? i : -1;
    }
    // Only waypoints in a cube reaching viewLimits from the eye along each axis are considered, so
    // ChangeViewLimits also changes what a rectangle can select.
    BoundingBox box(eye - Vector(viewLimits, viewLimits, viewLimits), eye + Vector(viewLimits, viewLimits, viewLimits));
    const Matrix& m = viewport->WorldToScreen;
    int last = -1;
    for (size_t i = 0; i < waypoints.size(); ++i)
    {
        if (!waypoints[i].InBox(box))
            continue;
        const Vector p = waypoints[i].position;
        const float cx = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float cy = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float cz = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
        const float cw = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        // Drops points whose projected depth is not positive; written as a negation so that a NaN
        // is dropped too.
        if (!(cz > 0))
            continue;
        // Maps -1..1 after the divide by cw to pixels, with y flipped. At 800 by 600, cx/cw = 0.5
        // gives 600 and cy/cw = 0.5 gives 150.
        const double sx = (double(cx) / cw + 1) * viewport->Width * 0.5;
        const double sy = (1 - double(cy) / cw) * viewport->Height * 0.5;
        // Must come before the casts below: converting a non-finite or too large double to int is
        // undefined. A cw of zero ends up here as well.
        if (!std::isfinite(sx) || !std::isfinite(sy) || std::fabs(sx) > 1e9 || std::fabs(sy) > 1e9)
            continue;
        const int px = int(sx), py = int(sy);
        // Right and bottom are exclusive, so two rectangles sharing an edge do not both take a
        // waypoint on it.
        if (rect->left <= px && px < rect->right && rect->top <= py && py < rect->bottom)
        {
            Select(int(i), select);
            // Select may have refused the waypoint because its set is disabled, so the flag is
            // read back before the index is reported.
            if (select && waypoints[i].selected)
                last = int(i);
        }
    }
    return select ? last : -1;
}

// Deselecting works even in a disabled set; selecting does not. An index out of range changes no
// flag but still empties the undo list.
void Pathfinder2::Select(int i, bool select)
{
    if (i >= 0 && size_t(i) < waypoints.size() && (!select || SetEnabled(waypoints[size_t(i)].set)))
        waypoints[size_t(i)].selected = select;
    undoList.clear();
}

void Pathfinder2::Select_All(bool select)
{
    // With select true this also unmarks waypoints of disabled sets, because the flag is assigned
    // and not just added.
    for (Waypoint2& w : waypoints)
        w.selected = select && SetEnabled(w.set);
    undoList.clear();
}

void Pathfinder2::Select_Invert()
{
    // Waypoints of a disabled set end up unselected whatever they were before.
    for (Waypoint2& w : waypoints)
        w.selected = SetEnabled(w.set) && !w.selected;
    undoList.clear();
}

void Pathfinder2::Select_AllInSet(bool select, unsigned short set)
{
    if (select && !SetEnabled(set))
        return;
    for (Waypoint2& w : waypoints)
        if (w.set == set)
            w.selected = select;
    undoList.clear();
}

// Adds to the selection the waypoints whose own connection list is empty; the lists of other
// waypoints are not searched. With no connection data at all, every waypoint counts as
// unconnected.
void Pathfinder2::Select_NotConnectedToAnything()
{
    if (!HasConnectionData())
    {
        Select_All(true);
        return;
    }
    for (Waypoint2& w : waypoints)
        if (w.connectionCount == 0 && SetEnabled(w.set))
            w.selected = true;
    undoList.clear();
}

void Pathfinder2::FastPickCurrentSet(const Viewport& viewport, int x, int y, float radius)
{
    const int i = PickWaypoint(viewport, x, y, radius, false);
    // A miss stores setCount, the same value SwitchSetEnabling uses when it disables the current
    // set. The methods that add waypoints call GetValidCurrentSet before they use currentSet.
    currentSet = i >= 0 ? waypoints[size_t(i)].set : setCount;
}

void Pathfinder2::SwitchSetEnabling(const Viewport& viewport, int x, int y, float radius)
{
    // Picks from disabled sets too, otherwise a set once switched off could not be clicked back
    // on.
    const int i = PickWaypoint(viewport, x, y, radius, true);
    if (i < 0)
        return;
    const uint16_t set = waypoints[size_t(i)].set;
    // Sets beyond the end of the vector are added as enabled, so the first switch of such a set
    // turns it off.
    if (set >= setEnabled.size())
        setEnabled.resize(size_t(set) + 1, true);
    if (setEnabled[set])
    {
        // The set is deselected before it is disabled, so that later operations on the selection
        // do not change waypoints of a disabled set.
        Select_AllInSet(false, set);
        if (currentSet == set)
            currentSet = setCount;
    }
    setEnabled[set] = !setEnabled[set];
}

void Pathfinder2::Selected_Displace(const Vector& offset)
{
    for (size_t i = 0; i < waypoints.size(); ++i)
        if (waypoints[i].selected)
        {
            // Must run before the move, since it stores the old position.
            MakeUndo(int(i), waypoints[i].position);
            waypoints[i].position += offset;
            waypointsSorted = false;
            ClearAutomaticStructures();
        }
}

void Pathfinder2::Selected_Remove()
{
    // Runs from the last index down, so a removal that closes the gap cannot shift a waypoint
    // still to be visited.
    for (size_t i = waypoints.size(); i-- > 0;)
        if (waypoints[i].selected)
            RemoveWaypoint(int(i));
}

// Copies take only the position and the current set, not the source's set or its connections.
// Afterwards the selection consists of the copies, ready to be moved.
void Pathfinder2::Selected_Copy(const Vector& offset)
{
    // The count is fixed before the loop, so the copies appended by it are not copied again.
    const size_t n = waypoints.size();
    std::vector<int> copies;
    for (size_t i = 0; i < n; ++i)
        if (waypoints[i].selected)
        {
            GetValidCurrentSet();
            Waypoint2 w;
            w.position = waypoints[i].position + offset;
            w.set = uint16_t(std::min<int>(currentSet, kMaxSets - 1));
            copies.push_back(AddWaypoint(w));
        }
    for (Waypoint2& w : waypoints)
        w.selected = false;
    undoList.clear();
    for (int c : copies)
        if (SetEnabled(waypoints[size_t(c)].set))
            waypoints[size_t(c)].selected = true;
}

void Pathfinder2::Selected_Scale(const Vector& centre, float factor)
{
    // Scales the offset from the centre: with centre 10, position 14 and factor 0.5 the result is
    // 12. No undo is recorded, and the list is emptied below because its positions date from
    // before the scaling.
    for (Waypoint2& w : waypoints)
        if (w.selected)
            w.position = centre + (w.position - centre) * factor;
    waypointsSorted = false;
    ClearAutomaticStructures();
    undoList.clear();
}

void Pathfinder2::Selected_Recalculate()
{
    for (size_t i = 0; i < waypoints.size(); ++i)
        if (waypoints[i].selected)
            RecalculateDistances(int(i));
}

// Rebuilds the whole connection arrays, one run per waypoint in index order. Only links between
// two selected waypoints are decided by the distance range; the rest follow the existing lists.
void Pathfinder2::Selected_ConnectDisconnect(float min, float max, int connect, int disconnect)
{
    const size_t n = waypoints.size();
    // Tells whether waypoint i has k in its own list. It scans that list, so the loop below costs
    // a scan for each pair with a selected k.
    auto listed = [&](size_t i, size_t k) {
        const Waypoint2& w = waypoints[i];
        for (int e = 0; HasConnectionData() && e < w.connectionCount; ++e)
            if (connectionTargets[size_t(w.firstConnection + e)] == int(k))
                return true;
        return false;
    };
    std::vector<int32_t> targets, counts(n, 0);
    std::vector<float> lengths;
    for (size_t k = 0; k < n; ++k)
    {
        const Waypoint2& wk = waypoints[k];
        const size_t before = targets.size();
        // An unselected waypoint keeps its run as it is, stored lengths included, even where its
        // targets are selected.
        if (!wk.selected)
        {
            for (int e = 0; HasConnectionData() && e < wk.connectionCount; ++e)
            {
                targets.push_back(connectionTargets[size_t(wk.firstConnection + e)]);
                lengths.push_back(connectionLengths[size_t(wk.firstConnection + e)]);
            }
        }
        else
            for (size_t i = 0; i < n; ++i)
            {
                // The distance between the two positions.
                const float d = wk.Dist(waypoints[i]);
                const bool was = listed(i, k);
                // With connect and disconnect both nonzero, a selected pair is linked exactly when
                // its distance is in range: for min 2 and max 5, a distance of 4 links it and 6
                // does not. The bounds are inclusive.
                const bool keep = waypoints[i].selected
                                      ? (connect || was) && (disconnect || !was) && min <= d && d <= max
                                      : was;
                if (keep)
                {
                    targets.push_back(int32_t(i));
                    lengths.push_back(d);
                }
            }
        counts[k] = int32_t(targets.size() - before);
    }
    InstallConnections(targets, lengths, counts);
    ClearAutomaticStructures();
    bordersValid = false;
}

// Merges groups of close waypoints into one at their centroid. It works on the selected waypoints,
// or on all if none is selected. Waypoints are sorted and renumbered, so indices held from before
// the call are no longer valid.
void Pathfinder2::MergeWaypointsBelowDistance(float d)
{
    if (waypoints.empty() || !(d > 0))
        return;
    ClearAutomaticStructures();
    SortWaypoints();
    const int n = int(waypoints.size());
    bool anySelected = false;
    for (const Waypoint2& w : waypoints)
        anySelected = anySelected || w.selected;
    auto takes = [&](int i) { return !anySelected || waypoints[size_t(i)].selected; };
    std::vector<int> label(size_t(n), -1);
    int e = 0;
    for (int i = 0; i < n; ++i)
    {
        // Relies on the order by x: e is the first index at least d further along x, and it never
        // has to move back as i grows. For x = 0, 1, 5 and d = 2, waypoint 0 is compared only with
        // waypoint 1.
        while (e < n && waypoints[size_t(e)].position.x - waypoints[size_t(i)].position.x < d)
            ++e;
        if (!takes(i))
            continue;
        // The lowest label among i and its close neighbours wins, so groups grow in chains. With x
        // = 0, 1.5, 3 and d = 2 all three get label 0, although the outer two are 3 apart. A label
        // is the index of a waypoint carrying that same label, which the renumbering below needs.
        int L = i;
        if (label[size_t(i)] >= 0 && label[size_t(i)] < L)
            L = label[size_t(i)];
        std::vector<int> noted;
        for (int j = i + 1; j < e; ++j)
            if (takes(j) && waypoints[size_t(j)].DistSquared(waypoints[size_t(i)]) < d * d)
            {
                noted.push_back(j);
                if (label[size_t(j)] >= 0 && label[size_t(j)] < L)
                    L = label[size_t(j)];
            }
        for (int j : noted)
            label[size_t(j)] = L;
        if (!noted.empty())
            label[size_t(i)] = L;
    }
    // Groups: centroid and the set most of them carry.
    std::map<int, Vector> centroid;
    std::map<int, int> groupSet;
    {
        std::map<int, std::vector<int>> members;
        // Members are gathered from the highest index down, which decides ties between sets: the
        // set met first wins, because a later one needs a strictly higher count.
        for (int i = n - 1; i >= 0; --i)
            if (label[size_t(i)] >= 0)
                members[label[size_t(i)]].push_back(i);
        for (auto& [l, list] : members)
        {
            Vector sum(0, 0, 0);
            std::vector<std::pair<int, int>> tally; // set, count in order met
            for (int i : list)
            {
                sum += waypoints[size_t(i)].position;
                const int s = waypoints[size_t(i)].set;
                auto it = std::find_if(tally.begin(), tally.end(), [&](auto& t) { return t.first == s; });
                if (it == tally.end())
                    tally.emplace_back(s, 1);
                else
                    ++it->second;
            }
            centroid[l] = sum / float(list.size());
            int best = tally[0].first, bestCount = tally[0].second;
            for (auto& t : tally)
                if (t.second > bestCount)
                {
                    best = t.first;
                    bestCount = t.second;
                }
            groupSet[l] = best;
        }
    }
    std::vector<int> newIndex(size_t(n), -1);
    int next = 0;
    // Ungrouped waypoints and the one whose index is the group's label survive; the next loop
    // sends the others to that survivor. Labels -1, 1, 1, -1 give new indices 0, 1, 1, 2.
    for (int i = 0; i < n; ++i)
        if (label[size_t(i)] < 0 || label[size_t(i)] == i)
            newIndex[size_t(i)] = next++;
    for (int i = 0; i < n; ++i)
        if (newIndex[size_t(i)] < 0)
            newIndex[size_t(i)] = newIndex[size_t(label[size_t(i)])];
    auto targetPoint = [&](int t) {
        return label[size_t(t)] >= 0 ? centroid[label[size_t(t)]] : waypoints[size_t(t)].position;
    };
    std::vector<Waypoint2> rebuilt;
    std::vector<int32_t> targets, counts;
    std::vector<float> lengths;
    for (int i = 0; i < n; ++i)
    {
        const Waypoint2& w = waypoints[size_t(i)];
        const int l = label[size_t(i)];
        if (l >= 0 && l != i)
            continue;
        Waypoint2 out = w;
        const size_t before = targets.size();
        if (l < 0)
        {
            // Only merged waypoints are selected afterwards.
            out.selected = false;
            for (int k = 0; HasConnectionData() && k < w.connectionCount; ++k)
            {
                const size_t ei = size_t(w.firstConnection + k);
                const int t = connectionTargets[ei];
                targets.push_back(newIndex[size_t(t)]);
                // The stored length is kept unless the target belongs to a group and so moves to a
                // centroid.
                lengths.push_back(label[size_t(t)] >= 0 ? (centroid[label[size_t(t)]] - w.position).Length()
                                                        : connectionLengths[ei]);
            }
        }
        else
        {
            out.position = centroid[l];
            out.set = uint16_t(groupSet[l]);
            out.selected = true;
            // The survivor has the lowest index of its group, so starting at i reaches every
            // member. Their connections are joined into one run.
            for (int m = i; m < n; ++m)
            {
                if (label[size_t(m)] != l)
                    continue;
                const Waypoint2& wm = waypoints[size_t(m)];
                for (int k = 0; HasConnectionData() && k < wm.connectionCount; ++k)
                {
                    const int t = connectionTargets[size_t(wm.firstConnection + k)];
                    // A link inside the group would lead from the merged waypoint to itself.
                    if (label[size_t(t)] == l)
                        continue;
                    const int nt = newIndex[size_t(t)];
                    // From the second member on, a target already in this run is skipped. The
                    // search starts at before, so the runs of other waypoints do not count.
                    if (m != i && std::find(targets.begin() + long(before), targets.end(), nt) != targets.end())
                        continue;
                    targets.push_back(nt);
                    lengths.push_back((targetPoint(t) - out.position).Length());
                }
            }
        }
        counts.push_back(int32_t(targets.size() - before));
        rebuilt.push_back(out);
    }
    // Done only now, because the loop above reads the old waypoints and connection arrays. The
    // counts match the rebuilt waypoints, so the swap precedes InstallConnections.
    waypoints.swap(rebuilt);
    InstallConnections(targets, lengths, counts);
    Changed();
    AssertTwoWayPaths();
    ValidateSets();
    // Centroids can break the order by x, so it is sorted again.
    waypointsSorted = false;
    SortWaypoints();
    CalculateBorders();
}

void Pathfinder2::MakeUndo(int i, const Vector& position)
{
    // The first record for a waypoint stays. Moving it from 0 to 1 and then to 3 still undoes to 0
    // in one step.
    for (const Pathfinder2Undo& u : undoList)
        if (u.waypoint == i)
            return;
    undoList.push_back({i, position});
}

void Pathfinder2::ApplyUndo()
{
    for (const Pathfinder2Undo& u : undoList)
        if (u.waypoint >= 0 && size_t(u.waypoint) < waypoints.size())
        {
            waypoints[size_t(u.waypoint)].position = u.position;
            // Lengths depend on positions, so they are recomputed after each restored one.
            RecalculateDistances(u.waypoint);
        }
    undoList.clear();
}

void Pathfinder2::ChangeViewLimits(bool bigger)
{
    // Steps by ten percent within 1 to 1500. A step up and one down do not cancel: 100 becomes
    // 110, then 99.
    viewLimits = bigger ? std::min(viewLimits * 1.1f, 1500.0f) : std::max(viewLimits * 0.9f, 1.0f);
}

void Pathfinder2::Select_OnSelectedFloors(bool flag)
{
    for (int f : floors.selected)
    {
        if (f < 0 || f >= floors.Count())
            continue;
        for (Waypoint2& w : waypoints)
            if (floors[f].ContainsPoint(w.position))
            {
                // Even with flag true, a waypoint of a disabled set on such a floor is unselected.
                w.selected = flag && SetEnabled(w.set);
                undoList.clear();
            }
    }
}

std::string Pathfinder2::SelectedFloors_AddGrid(float step)
{
    DynamicArray<Vector> points;
    // A non-empty string is the reason for refusal, and no waypoint is added then; callers get an
    // empty string on success. New waypoints join the existing selection.
    const std::string refused = floors.CollectGridPointsOfSelected(step, points, true);
    if (!refused.empty())
    {
        GLog.Print("WARNING: %s\n", refused.c_str());
        return refused;
    }
    for (int i = 0; i < points.Size(); ++i)
    {
        GetValidCurrentSet();
        Waypoint2 w;
        w.position = points[i];
        w.set = uint16_t(std::min<int>(currentSet, kMaxSets - 1));
        w.selected = true;
        AddWaypoint(w);
    }
    undoList.clear();
    return refused;
}

int Pathfinder2::ConnectionCollidingWithGeometry(const Vector& a, const Vector& b, World& world)
{
    const float length = (b - a).Length();
    Vector dir = b - a;
    // A unit direction lets t be compared with length below. Nearly coincident ends skip the
    // division, which could be by zero.
    if (length > 1e-7f)
        dir = dir * (1.0f / length);
    const RaySegment ray{a, dir};
    for (int m = 0; m < world.meshes.Size(); ++m)
    {
        const Entity* e = world.meshes[m];
        if (!e || e->Kind != EntityKindWorldMesh)
            continue;
        const WorldMesh& mesh = *static_cast<const WorldMesh*>(e);
        // A box never computed (a level loaded without rendering) spares no
        // triangle test.
        const BoundingBox& box = mesh.LocalBox;
        if (box.min.x <= box.max.x && !RayHitsBox(a, dir, box.min, box.max))
            continue;
        const int vc = mesh.vertices.Size();
        for (int k = 0; k + 2 < mesh.indices.Size(); k += 3)
        {
            const int i0 = mesh.indices[k], i1 = mesh.indices[k + 1], i2 = mesh.indices[k + 2];
            // Triangles pointing past the vertex array are skipped instead of read.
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

int Pathfinder2::ConnectionCollidingWithGeometry(const Vector& a, const Vector& b) const
{
    // Without a world there is nothing to hit, so the connection counts as clear.
    if (!GEngine || !GEngine->world)
        return 0;
    return ConnectionCollidingWithGeometry(a, b, *GEngine->world);
}

void Pathfinder2::Selected_RemoveConnectionsCollidingWithGeometry(float offset)
{
    if (GEngine && GEngine->world)
        Selected_RemoveConnectionsCollidingWithGeometry(offset, *GEngine->world);
}

void Pathfinder2::Selected_RemoveConnectionsCollidingWithGeometry(float offset, World& world)
{
    if (!HasConnectionData())
        return;
    // The pairs i < j of selected waypoints of which one lists the other,
    // gathered from the connection lists (not from every pair of the
    // selection).
    std::vector<std::pair<int, int>> pairs;
    for (size_t i = 0; i < waypoints.size(); ++i)
    {
        const Waypoint2& w = waypoints[i];
        if (!w.selected)
            continue;
        for (int e = 0; e < w.connectionCount; ++e)
        {
            const int j = connectionTargets[size_t(w.firstConnection + e)];
            // Storing the smaller index first makes 3 to 7 and 7 to 3 the same pair; sorting then
            // puts duplicates side by side, as unique requires.
            if (j >= 0 && size_t(j) < waypoints.size() && size_t(j) != i && waypoints[size_t(j)].selected)
                pairs.emplace_back(std::min(int(i), j), std::max(int(i), j));
        }
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    // Tests the line itself and four parallels shifted by offset along x and z, which gives the
    // path some width. One hit among the five is enough to cut the connection.
    const Vector shifts[] = {Vector(0, 0, 0), Vector(offset, 0, 0), Vector(-offset, 0, 0), Vector(0, 0, offset),
                             Vector(0, 0, -offset)};
    for (const auto& [i, j] : pairs)
    {
        const Vector a = waypoints[size_t(i)].position, b = waypoints[size_t(j)].position;
        bool hit = false;
        for (const Vector& d : shifts)
            if (ConnectionCollidingWithGeometry(a + d, b + d, world))
            {
                hit = true;
                break;
            }
        if (!hit)
            continue;
        // Both directions are looked up before either is removed, and only those present are
        // removed.
        const bool ij = Connected(i, j), ji = Connected(j, i);
        if (ij)
            RemoveConnection(i, j);
        if (ji)
            RemoveConnection(j, i);
    }
}
