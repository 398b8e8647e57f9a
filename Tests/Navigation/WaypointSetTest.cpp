/*
 * Checks the waypoint graph, its route search, the search's open list and two small geometry and
 * path types through their visible results. Most tests build a small graph with Line, or by hand,
 * and read it back with Row (the connections of one waypoint) or Indices (a route), so
 * expectations are plain lists of indices. Storage tests run edits on both the dense and the
 * packed form, which differ in how they list connections of length 0. The open list is compared
 * slot by slot with a simple reference heap defined here, because the order among equal keys
 * decides which of several equal routes is found.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <vector>

#include "Navigation/RaySegment.h"
#include "Navigation/WaypointSet.h"

namespace
{
// Waypoints along x at the given positions, every pair connected both ways
// (packed), unless `pairs` names the connections to make.
WaypointSet Line(const std::vector<float>& xs, const std::vector<std::pair<int, int>>& pairs = {})
{
    WaypointSet set;
    for (float x : xs)
        set.AddWaypoint(Waypoint(x, 0, 0));
    // Connecting works on selected waypoints only, so all are selected here and released again
    // before the set is returned; tests that depend on the selection start from none.
    set.SelectedSetClearAll(1);
    // The lower limit of 0.001 keeps distance 0 out, so no waypoint is joined to itself or to
    // another at the same place, such as the two at x = 4 in ClosestAndBox.
    if (pairs.empty())
        set.ConnectDisconnectSelected(0.001f, FLT_MAX, 1, 1);
    else
    {
        set.ConnectDisconnectSelected(1.0f, 0.0f, 0, 1); // an empty packed form
        for (auto [a, b] : pairs)
        {
            // A connection has one direction, so each pair needs two calls.
            set.AddConnection(a, b);
            set.AddConnection(b, a);
        }
    }
    set.SelectedSetClearAll(0);
    return set;
}

// Keeps the stored order of the path, which is goal first.
std::vector<int> Indices(const WaypointSet& set, const WaypointPath& path)
{
    std::vector<int> out;
    for (int i = 0; i < path.Size(); ++i)
        out.push_back(set.FastGetWaypointIndex(path[i]));
    return out;
}

// Walks the connections of one waypoint. The cursor must start at 0 and be handed back unchanged
// between calls; a null result ends the row.
std::vector<int> Row(WaypointSet& set, int from)
{
    std::vector<int> out;
    int cursor = 0;
    float length;
    while (Waypoint* w = set.GetNextAvailableFrom(from, cursor, length))
        out.push_back(set.FastGetWaypointIndex(w));
    return out;
}

TEST(WaypointSearch, StartAmongGoalsAndNoGoals)
{
    WaypointSet set = Line({0, 1, 2});
    WaypointPath path;
    // The start, 0, is also the second goal, so the search ends at once with length 0 and a path
    // of that one waypoint.
    const int goals[] = {2, 0};
    EXPECT_EQ(0.0f, set.GetShortestPath(0, goals, 2, GAStarDistanceHeuristic, path, 0));
    EXPECT_EQ(std::vector<int>{0}, Indices(set, path));

    // With zero goals the result is FLT_MAX and the caller's path keeps what it held, so the
    // return value, not the path, tells whether a route was found.
    WaypointPath untouched;
    untouched.AddAtEnd(&set[1]);
    EXPECT_EQ(FLT_MAX, set.GetShortestPath(0, goals, 0, GAStarDistanceHeuristic, untouched, 0));
    EXPECT_EQ(std::vector<int>{1}, Indices(set, untouched));

    // Start index 0 does not exist in an empty set; the search has to report failure without
    // reading it.
    WaypointSet empty;
    EXPECT_EQ(FLT_MAX, empty.GetShortestPath(0, goals, 1, GAStarDistanceHeuristic, untouched, 0));
}

TEST(WaypointSearch, RouteIsStoredGoalFirstAndSumsEuclideanSteps)
{
    // 0 - 1 - 2 - 3 along x, and a detour 0 - 4 - 3 above.
    WaypointSet set;
    for (Waypoint w : {Waypoint(0, 0, 0), Waypoint(1, 0, 0), Waypoint(2, 0, 0), Waypoint(3, 0, 0), Waypoint(1.5f, 0, 5)})
        set.AddWaypoint(w);
    // The lower limit is above the upper one, so no distance fits and nothing is connected; the
    // call only sets up the storage that AddConnection then fills.
    set.ConnectDisconnectSelected(1, 0, 0, 1);
    for (auto [a, b] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {2, 3}, {0, 4}, {4, 3}})
    {
        set.AddConnection(a, b);
        set.AddConnection(b, a);
    }
    WaypointPath path;
    const int goal = 3;
    EXPECT_FLOAT_EQ(3.0f, set.GetShortestPath(0, &goal, 1, GAStarDistanceHeuristic, path, 0));
    EXPECT_EQ((std::vector<int>{3, 2, 1, 0}), Indices(set, path));
    EXPECT_EQ(0.0f, path.GetNextFromPath().x) << "the start comes out first";

    // Blocking waypoint 2 takes the detour; marking only the detour as for
    // all monsters, with the restriction set, takes it too.
    set.DisableWaypoint(2);
    path.Empty();
    // Each leg of the detour spans 1.5 in x and 5 in z, about 5.22, so the detour is about 10.44
    // against 3 for the straight route.
    const float detour = 2 * std::sqrt(1.5f * 1.5f + 25.0f);
    EXPECT_FLOAT_EQ(detour, set.GetShortestPath(0, &goal, 1, GAStarDistanceHeuristic, path, 0));
    EXPECT_EQ((std::vector<int>{3, 4, 0}), Indices(set, path));
    // Waypoint 2 is open again, so only the last argument, 1, can force the detour now. The start
    // is not marked for all monsters and the route is still found, so the restriction does not
    // apply to it.
    set.EnableAllWaypoints();
    set.SetForAllMonsters(4, true);
    set.SetForAllMonsters(3, true);
    path.Empty();
    EXPECT_FLOAT_EQ(detour, set.GetShortestPath(0, &goal, 1, GAStarDistanceHeuristic, path, 1));

    // A disabled goal, or one for small monsters only under the
    // restriction, is never reached.
    set.DisableWaypoint(3);
    // Emptied first so that the size of 0 below shows the failed search added nothing.
    path.Empty();
    EXPECT_EQ(FLT_MAX, set.GetShortestPath(0, &goal, 1, GAStarDistanceHeuristic, path, 0));
    EXPECT_EQ(0, path.Size());
    set.EnableAllWaypoints();
    // Waypoint 4 stays marked, so it is the goal's own flag that stops the route.
    set.SetForAllMonsters(3, false);
    EXPECT_EQ(FLT_MAX, set.GetShortestPath(0, &goal, 1, GAStarDistanceHeuristic, path, 1));
}

TEST(WaypointSearch, MaxLengthCutsOffAboveOnePointTwoTimes)
{
    // A chain with steps of 1: with maxLength 10 records are expanded up to
    // g = 12, so a goal at 13 is still found and one at 14 is not.
    std::vector<float> xs;
    for (int i = 0; i <= 14; ++i)
        xs.push_back(float(i));
    std::vector<std::pair<int, int>> chain;
    for (int i = 0; i < 14; ++i)
        chain.push_back({i, i + 1});
    WaypointSet set = Line(xs, chain);
    // The limit bounds how far the search goes on, not the length it returns: with limit 10, the
    // record at 12 is still expanded and reaches 13, while the one at 13 is not expanded. Steps of
    // 1 add up exactly in float, so exact comparison is fine.
    struct Case
    {
        int goal;
        float maxLength;
        float expected;
    } cases[] = {{13, 10.0f, 13.0f}, {14, 10.0f, FLT_MAX}, {14, FLT_MAX, 14.0f}, {12, 10.0f, 12.0f}};
    for (const Case& c : cases)
    {
        WaypointPath path;
        EXPECT_EQ(c.expected, set.GetShortestPath(0, &c.goal, 1, GAStarDistanceHeuristic, path, 0, nullptr,
                                                  c.maxLength))
            << "goal " << c.goal << " limit " << c.maxLength;
    }
}

TEST(WaypointStorage, PackedRowsStayAscending)
{
    WaypointSet set = Line({0, 1, 2, 3, 4, 5, 6, 7}, {{0, 2}, {0, 7}});
    // 4 belongs between the existing 2 and 7, so the new entry has to go into the middle of the
    // row.
    set.AddConnection(0, 4);
    EXPECT_EQ((std::vector<int>{2, 4, 7}), Row(set, 0));
    set.AddConnection(0, 4); // already there
    EXPECT_EQ(3, int(Row(set, 0).size()));
    EXPECT_TRUE(Row(set, 4).empty()) << "one direction only";
    // Removes only 0 to 2. Row 7, stored after the edited row, must still hold its 0.
    set.RemoveConnection(0, 2);
    EXPECT_EQ((std::vector<int>{4, 7}), Row(set, 0));
    EXPECT_EQ(std::vector<int>{0}, Row(set, 7)) << "later rows keep their entries";
}

TEST(WaypointStorage, ZeroLengthConnectionSkippedDenseUsedPacked)
{
    WaypointSet set;
    set.AddWaypoint(Waypoint(0, 0, 0));
    set.AddWaypoint(Waypoint(0, 0, 0)); // same place
    set.AddWaypoint(Waypoint(1, 0, 0));
    set.ConnectDisconnectSelected(1, 0, 0, 1);
    set.AddConnection(0, 1);
    set.AddConnection(0, 2);
    // In the dense form the walk passes over the connection from 0 to 1 because its length is 0,
    // although Connected still reports it. Packing brings it back into the walk, so the same graph
    // can give different neighbours in the two forms.
    set.UnpackDistances();
    ASSERT_EQ(WaypointSet::Storage::Dense, set.GetStorage());
    EXPECT_EQ(std::vector<int>{2}, Row(set, 0));
    EXPECT_TRUE(set.Connected(0, 1));
    set.PackDistances();
    EXPECT_EQ((std::vector<int>{1, 2}), Row(set, 0));
    int cursor = 0;
    // Starts at 5 so that the 0 expected below must have been written by the call.
    float length = 5;
    set.GetNextAvailableFrom(0, cursor, length);
    EXPECT_EQ(0.0f, length);
    // The cursor is not a count of entries: one call from 0 leaves it at 2.
    EXPECT_EQ(2, cursor);
}

TEST(WaypointStorage, DenseAndPackedEditsAgree)
{
    for (bool dense : {false, true})
    {
        WaypointSet set = Line({0, 1, 3, 6});
        if (dense)
            set.UnpackDistances();
        // Lengths are stored, not worked out when read, so moving a waypoint needs
        // RecalculateDistances before they are right again.
        set[2].x = 10; // moved without recalculation
        set.RecalculateDistances(2);
        int cursor = 0;
        float length;
        // Row 1 is 0, 2, 3, so the second call gives waypoint 2, now at 10 - 1 = 9.
        set.GetNextAvailableFrom(1, cursor, length);
        set.GetNextAvailableFrom(1, cursor, length);
        EXPECT_FLOAT_EQ(9.0f, length) << dense;
        set.AddWaypoint(Waypoint(20, 0, 0));
        EXPECT_TRUE(Row(set, 4).empty());
        EXPECT_FALSE(set.Connected(0, 4));
        // Later waypoints move down by one: the old 2, 3 and 4 become 1, 2 and 3. Row 0, which was
        // 1, 2, 3, loses the removed waypoint and reads 1, 2.
        set.RemoveWaypoint(1);
        EXPECT_EQ((std::vector<int>{1, 2}), Row(set, 0)) << dense;
        EXPECT_FLOAT_EQ(10.0f, set[1].x);
        // On the packed pass the set is packed already, and the call must leave its rows as they
        // are.
        set.PackDistances();
        EXPECT_EQ((std::vector<int>{0, 2}), Row(set, 1)) << dense;
    }
}

// The only connections are between 0 and 1, so removing 1 leaves none and the storage goes back to
// None, while the other two waypoints stay.
TEST(WaypointStorage, RemovingTheLastConnectedWaypointDropsTheStorage)
{
    WaypointSet set = Line({0, 1, 5}, {{0, 1}});
    set.RemoveWaypoint(1);
    EXPECT_EQ(WaypointSet::Storage::None, set.GetStorage());
    EXPECT_EQ(2, set.NumberOfWaypoints());
}

TEST(WaypointStorage, FlagsFollowAddAndRemove)
{
    WaypointSet set = Line({0, 1, 2});
    set.SetForAllMonsters(2, true);
    set.DisableWaypoint(2);
    // The old waypoint 2 becomes 1 and takes its for-all-monsters flag along, but the disabled
    // flag stays at index 2. Code that removes waypoints while some are disabled must set those
    // flags again.
    set.RemoveWaypoint(0);
    EXPECT_TRUE(set.IsForAllMonsters(1)) << "for-all-monsters moves with its waypoint";
    EXPECT_TRUE(set.IsDisabled(2)) << "disabled flags keep their places";
    set.AddWaypoint(Waypoint(9, 0, 0));
    EXPECT_FALSE(set.IsDisabled(2)) << "adding a waypoint clears every disabled flag";
    EXPECT_FALSE(set.IsForAllMonsters(2));
}

TEST(WaypointQueries, ClosestAndBox)
{
    WaypointSet set = Line({0, 4, 4, 10});
    // From x = 3 waypoints 1 and 2 are both 1 away, and the lower index wins. The limit is
    // exclusive, so a limit of exactly 1 finds nothing.
    EXPECT_EQ(1, set.GetIndexOfWaypointClosestTo(Vector(3, 0, 0), 2.0f)) << "first of equals";
    EXPECT_EQ(-1, set.GetIndexOfWaypointClosestTo(Vector(3, 0, 0), 1.0f)) << "a limit equal to the distance";
    DynamicArray<int> inBox;
    // The waypoints at 4 and 10 lie on the faces of the box and count as inside.
    set.GetWaypointIndicesInBox(BoundingBox(Vector(4, 0, 0), Vector(10, 0, 0)), inBox);
    ASSERT_EQ(3, inBox.Size());
    EXPECT_EQ(1, inBox[0]);
    EXPECT_EQ(3, inBox[2]);
    EXPECT_EQ(1, set.GetWaypointIndex(Waypoint(4, 0, 0)));
    EXPECT_EQ(-1, set.GetWaypointIndex(Waypoint(4, 0, 1)));
}

TEST(WaypointEditing, GridOfThree)
{
    WaypointSet set;
    set.Test_InitWithWaypointGrid(3);
    ASSERT_EQ(9, set.NumberOfWaypoints());
    EXPECT_EQ(WaypointSet::Storage::Packed, set.GetStorage());
    // Index 4 is the middle of the 3 by 3 grid and has all eight neighbours, diagonals included.
    EXPECT_EQ(8, int(Row(set, 4).size())) << "centre";
    EXPECT_EQ(3, int(Row(set, 0).size())) << "corner";
    EXPECT_EQ(5, int(Row(set, 1).size())) << "edge";
    EXPECT_FALSE(set.IsSelected(4));
}

TEST(WaypointEditing, ConnectDisconnectSelectedByDistance)
{
    // Pairs 0.5, 5, 20, 5.5, 25 and 25.5 apart: only the pairs 5 and 5.5
    // apart lie within 1 to 10.
    WaypointSet set;
    for (float x : {0.0f, 0.5f, 5.5f, 25.5f})
        set.AddWaypoint(Waypoint(x, 0, 0));
    set.AddWaypoint(Waypoint(100, 0, 0)); // not selected
    set.SelectedSetClearAll(1);
    set.UnselectUnique(4);
    // Connects pairs inside the range and disconnects those outside it. A waypoint's distance to
    // itself is 0, below the lower limit of 1, so no self-connection appears.
    set.ConnectDisconnectSelected(1, 10, 1, 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(set.Connected(i, i));
    EXPECT_EQ(std::vector<int>{2}, Row(set, 0));
    EXPECT_EQ(std::vector<int>{2}, Row(set, 1));
    EXPECT_EQ((std::vector<int>{0, 1}), Row(set, 2));
    EXPECT_TRUE(Row(set, 3).empty());

    // Connect alone keeps what exists; disconnect alone removes both ways.
    set.ConnectDisconnectSelected(-0.1f, FLT_MAX, 1, 0);
    EXPECT_TRUE(set.Connected(0, 0)) << "a self-connection of length 0";
    EXPECT_FALSE(set.Connected(0, 4)) << "unselected waypoints keep their state";
    // No distance fits this range, so every pair of selected waypoints counts as outside it and is
    // disconnected.
    set.ConnectDisconnectSelected(1, 0, 0, 1);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Row(set, i).empty()) << i;
}

TEST(WaypointEditing, MergeAndRemoveUnconnected)
{
    // 0 and 1 are 0.05 apart, each connected to its own third waypoint.
    WaypointSet set = Line({0, 0.05f, -5, 5}, {{0, 2}, {1, 3}});
    // Waypoint 0 survives in its own place and takes over the connection of 1; the old 2 and 3
    // then become 1 and 2.
    set.MergeWaypointsAtSamePosition(0.1f);
    ASSERT_EQ(3, set.NumberOfWaypoints());
    EXPECT_EQ((std::vector<int>{1, 2}), Row(set, 0));
    EXPECT_EQ(0.0f, set[0].x);

    WaypointSet loose = Line({0, 1, 2}, {{0, 1}});
    loose.RemoveConnection(0, 1);
    loose.RemoveConnection(1, 0);
    // Waypoint 2 never had a connection and the other two have just lost theirs, so all three go.
    loose.RemoveWaypointsNotConnectedToAnything();
    EXPECT_EQ(0, loose.NumberOfWaypoints());
}

TEST(OpenList, PopsInKeyOrderAfterAKeyIsLowered)
{
    // The heap keeps pointers to these records, so the vector must not be resized while any is
    // open.
    std::vector<SearchNode> nodes(6);
    const float keys[] = {5, 1, 3, 1, 4, 0.5f};
    OpenListHeap<SearchNode> heap;
    for (int i = 0; i < 6; ++i)
    {
        // The parent field holds the record's own number here, to identify it after popping; h is
        // 0, so the key is g alone.
        nodes[i] = {i, keys[i], 0, -1};
        heap.Push(&nodes[i]);
    }
    nodes[0].g = 0.1f; // lowered while open
    // Changing g does not move the record by itself; without this call it would keep the slot it
    // got with key 5.
    heap.Reposition(&nodes[0]);
    std::vector<int> order;
    std::vector<float> popped;
    while (!heap.Empty())
    {
        SearchNode* n = heap.RemoveAt(0);
        order.push_back(n->parent);
        popped.push_back(n->g);
    }
    // Records 1 and 3 share key 1, so only the first and last places are checked by number.
    EXPECT_EQ((std::vector<float>{0.1f, 0.5f, 1, 1, 3, 4}), popped);
    EXPECT_EQ(0, order[0]);
    EXPECT_EQ(4, order[5]);
}

// The open list as a plain pointer heap that swaps pairs and reads every
// key from its record: the order the searches' results depend on, ties
// included.
struct SwappingHeap
{
    std::vector<SearchNode*> items;
    static float Key(const SearchNode* r) { return r->g + r->h; }
    // Each record carries its own slot, which must follow every move: the search finds a record to
    // reposition through it.
    void Swap(int a, int b)
    {
        std::swap(items[size_t(a)], items[size_t(b)]);
        items[size_t(a)]->slot = a;
        items[size_t(b)]->slot = b;
    }
    void Push(SearchNode* r)
    {
        items.push_back(r);
        int i = int(items.size()) - 1;
        r->slot = i;
        // Strictly greater, so a new record stays below a parent with an equal key.
        while (i > 0 && Key(items[size_t((i - 1) / 2)]) > Key(items[size_t(i)]))
        {
            Swap((i - 1) / 2, i);
            i = (i - 1) / 2;
        }
    }
    // The last item fills the gap and is only moved down, also when the gap is in the middle. The
    // left child wins a tie, and an item equal to its smaller child stays put. OpenListHeap has to
    // make the same choices to match slot by slot.
    SearchNode* RemoveAt(int i)
    {
        SearchNode* result = items[size_t(i)];
        const int last = int(items.size()) - 1;
        if (i != last)
            Swap(i, last);
        items.pop_back();
        result->slot = -1;
        const int count = int(items.size());
        while (2 * i + 1 < count)
        {
            int c = 2 * i + 1;
            if (c + 1 < count && Key(items[size_t(c)]) > Key(items[size_t(c + 1)]))
                ++c;
            if (!(Key(items[size_t(i)]) > Key(items[size_t(c)])))
                break;
            Swap(i, c);
            i = c;
        }
        return result;
    }
};

TEST(OpenList, KeepsTheSlotsAndOrderOfAPairSwappingHeapThroughTiesAndRepositions)
{
    // Keys from a few values, so that most are tied; lowered keys are
    // repositioned, as the searches do, and the list is reused after being
    // emptied half way.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> value(0, 5), pick(0, 63), op(0, 9);
    // Two copies of the records, since each heap writes its own slot numbers into them.
    std::vector<SearchNode> a(64), b(64);
    OpenListHeap<SearchNode> heap;
    SwappingHeap reference;
    std::vector<bool> in(64, false);
    for (int round = 0; round < 2; ++round)
    {
        heap.Clear();
        reference.items.clear();
        in.assign(64, false);
        for (int step = 0; step < 4000; ++step)
        {
            const int o = op(random), n = pick(random);
            // Adds a record that is not in the list. If the chosen one is already in, the next
            // branch lowers it instead; whatever is left removes a record.
            if (o < 5 && !in[size_t(n)])
            {
                a[size_t(n)] = b[size_t(n)] = {n, float(value(random)), 0.5f * float(value(random)), -1};
                heap.Push(&a[size_t(n)]);
                reference.Push(&b[size_t(n)]);
                in[size_t(n)] = true;
            }
            else if (o < 7 && in[size_t(n)])
            {
                // Keys are multiples of 0.5, which float holds exactly, so ties are true ties in
                // both heaps.
                a[size_t(n)].g = b[size_t(n)].g = a[size_t(n)].g - 0.5f;
                heap.Reposition(&a[size_t(n)]);
                const int slot = b[size_t(n)].slot;
                // Defines what Reposition must amount to: removal from the current slot, then a
                // fresh push. The slot is read first because RemoveAt resets it to -1.
                reference.RemoveAt(slot);
                reference.Push(&b[size_t(n)]);
            }
            else if (!reference.items.empty())
            {
                // Mostly the top, as a search does; on 9 a random slot, to cover removal from the
                // middle.
                const int slot = o == 9 ? pick(random) % int(reference.items.size()) : 0;
                SearchNode* x = heap.RemoveAt(slot);
                SearchNode* y = reference.RemoveAt(slot);
                ASSERT_EQ(y->parent, x->parent) << "step " << step;
                in[size_t(x->parent)] = false;
            }
            ASSERT_EQ(int(reference.items.size()), heap.Size());
            for (int i = 0; i < heap.Size(); ++i)
            {
                ASSERT_EQ(reference.items[size_t(i)]->parent, heap[i]->parent) << "step " << step << " slot " << i;
                ASSERT_EQ(i, heap[i]->slot);
            }
        }
    }
}

TEST(RaySegmentTest, DistanceToPointOfTheWholeLine)
{
    const RaySegment ray{Vector(1, 0, 0), Vector(0, 0, 4)}; // not unit length
    // The point lies behind the origin of the ray, yet the distance is the 3 in y, since the line
    // runs both ways.
    EXPECT_FLOAT_EQ(3.0f, ray.DistanceToPoint(Vector(1, 3, -7)));
    EXPECT_FLOAT_EQ(0.0f, ray.DistanceToPoint(Vector(1, 0, 9)));
    // With no direction there is no line, and the distance is the one to the origin point: 3, 4,
    // 5.
    const RaySegment flat{Vector(0, 0, 0), Vector(0, 0, 0)};
    EXPECT_FLOAT_EQ(5.0f, flat.DistanceToPoint(Vector(3, 4, 0)));
}

// An empty path gives the same result as a waypoint at the origin, so callers have to check Size
// first.
TEST(WaypointPathTest, EmptyPathGivesOrigin)
{
    WaypointPath path;
    EXPECT_EQ(Vector(0, 0, 0), path.GetNextFromPath());
    EXPECT_EQ(0, path.Size());
}
} // namespace
