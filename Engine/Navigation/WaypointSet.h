#pragma once

#include <cfloat>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Core/Containers/BitSet.h"
#include "Core/Containers/DynamicArray.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Vector.h"
#include "Navigation/OpenListHeap.h"
#include "Navigation/PathfinderFloor.h"

class GFile;
class Pathfinder;
class Viewport;
class World;
struct PathfinderPortalNode;

// A point where a walking creature may stand (y is up).
struct Waypoint
{
    float x = 0, y = 0, z = 0;

    Waypoint() = default;
    Waypoint(float px, float py, float pz) : x(px), y(py), z(pz) {}
    explicit Waypoint(const Vector& v) : x(v.x), y(v.y), z(v.z) {}
    Vector AsVector() const { return Vector(x, y, z); }
    bool operator==(const Waypoint& o) const { return x == o.x && y == o.y && z == o.z; }
};

using WaypointHeuristic = float (*)(const Waypoint& start, const Waypoint& target, const Waypoint& candidate);

// 1.1 times the straight distance from the candidate to the target; the
// start is not used. Every search of the navigation passes this function.
float GAStarDistanceHeuristic(const Waypoint& start, const Waypoint& target, const Waypoint& candidate);

// The A* record of one waypoint; slot is its place in the open list.
struct SearchNode
{
    int32_t parent;
    float g;
    float h;
    int32_t slot;
};

// The record of the search over portal nodes.
struct PortalSearchNode
{
    PathfinderPortalNode* portalNode = nullptr;
    int32_t parent = -1;
    int32_t zone = -1;
    float g = 0;
    float h = 0;
    int32_t slot = -1;
};

// A path through one set, stored last-first: the last element is the next
// waypoint to go to and the first the path's end. The pointers are valid
// while the set's waypoint array is not reallocated.
class WaypointPath
{
public:
    WaypointPath() = default;
    WaypointPath(const WaypointPath&) = default;
    WaypointPath& operator=(const WaypointPath&) = default;

    void AddAtEnd(Waypoint* w) { points.Add(w); }
    void Empty() { points.Clear(); }
    int Size() const { return points.Size(); }
    Waypoint* operator[](int i) const { return points[i]; }
    // The position of the last element, removed; (0, 0, 0) when empty.
    Vector GetNextFromPath();
    Vector PeekNextFromPath() const;
    // The last element's index in the set of the zone (-1: the zone-less
    // set); 0 for an empty path.
    int PeekNextIndex(Pathfinder& pathfinder, int zone) const;
    // The index of the element i places before the last one.
    int PeekIndex(Pathfinder& pathfinder, int zone, int i) const;

private:
    DynamicArray<Waypoint*> points;
};

// The waypoint graph of one zone. Connections are held in one of three
// forms: none, a dense N x N matrix (-1 for no connection), or packed rows
// (lengths and neighbours row by row, neighbours ascending within a row).
// Indices given to the operations are the caller's to keep in range.
class WaypointSet
{
public:
    enum class Storage : uint8_t
    {
        None,
        Dense,
        Packed
    };

    WaypointSet() = default;
    ~WaypointSet();
    // Copies share nothing: every array and flag set is duplicated.
    WaypointSet(const WaypointSet& other);
    WaypointSet& operator=(const WaypointSet& other);

    Waypoint& operator[](int i) { return waypoints[i]; }
    const Waypoint& operator[](int i) const { return waypoints[i]; }
    int NumberOfWaypoints() const { return waypoints.Size(); }
    int FastGetWaypointIndex(const Waypoint* w) const { return int(w - waypoints.Elements()); }
    int GetWaypointIndex(const Waypoint& w) const;
    float DistanceBetween(int a, int b) const;

    int AddWaypoint(Waypoint w);
    void RemoveWaypoint(int index);
    void RemoveWaypoint(const Waypoint& w);

    int Connected(int row, int col) const;
    void AddConnection(int row, int col);
    void RemoveConnection(int row, int col);
    void RecalculateDistances(int index);
    void ClearDistances();
    void ClearConnections();
    void ClearContents();
    void PackDistances();
    void UnpackDistances();
    Storage GetStorage() const { return storage; }
    int PackedCount() const { return int(neighbours.size()); }

    // The next waypoint reachable from `from` at or after the cursor (which
    // is advanced past it), with the stored length; null and -1 at the end.
    Waypoint* GetNextAvailableFrom(int from, int& cursor, float& length);
    int GetIndexOfWaypointClosestTo(const Vector& point, float maxDistance) const;
    void GetWaypointIndicesInBox(const BoundingBox& box, DynamicArray<int>& out) const;

    void EnableAllWaypoints() { disabled.ClearAll(); }
    void DisableWaypoint(int i) { SetFlag(disabled, i, true); }
    void EnableWaypoint(int i) { SetFlag(disabled, i, false); }
    bool IsDisabled(int i) const { return TestFlag(disabled, i); }
    bool IsForAllMonsters(int i) const { return TestFlag(forAllMonsters, i); }
    void SetForAllMonsters(int i, bool on) { SetFlag(forAllMonsters, i, on); }
    bool IsSelected(int i) const { return TestFlag(selected, i); }

    int HowManyPortals() const { return portalNodes.Size(); }
    PathfinderPortalNode* GetPortalNode(int i) const { return portalNodes[i]; }
    float PortalDistance(int from, int to) const { return portalDistances[static_cast<size_t>(from) * portalNodes.Size() + to]; }
    bool PortalForAll(int from, int to) const { return TestFlag(portalForAll, from * portalNodes.Size() + to); }

    // A* from start to the nearest of the goals; appends the route (goal
    // first, start last) and returns its length, or FLT_MAX with the path
    // untouched. The search stops once a removed record's g exceeds
    // 1.2 x maxLength.
    float GetShortestPath(int start, const int* goals, int goalCount, WaypointHeuristic heuristic, WaypointPath& path,
                          int allMonstersOnly, const Vector* target = nullptr, float maxLength = FLT_MAX);

    // The portal graph of the zone.
    void GeneratePortalConnections(const DynamicArray<PathfinderPortalNode*>& nodes, const DynamicArray<int>& sides);
    PathfinderPortalNode* GetConnectionFromPortal(const PathfinderPortalNode* from, int j, float& length,
                                                  int allMonstersOnly) const;
    void GetPortalNodesOrderedByDistanceFromPoint(const Vector& point, DynamicArray<PathfinderPortalNode*>& out,
                                                  int zone) const;

    // Selection and the editing operations the portal preparation uses.
    void SelectUnique(int i)
    {
        if (i >= 0)
            SetFlag(selected, i, true);
    }
    void UnselectUnique(int i)
    {
        if (i >= 0)
            SetFlag(selected, i, false);
    }
    void SelectedSetClearAll(int select);
    void ConnectDisconnectSelected(float minDistance, float maxDistance, int connect, int disconnect);
    // Each waypoint closer than the distance to an earlier one goes into
    // that one (which takes over its links). When given, `merged` gets a
    // pair for each waypoint gone: its value and the value of the waypoint
    // it went into.
    void MergeWaypointsAtSamePosition(float distance, std::vector<std::pair<Waypoint, Waypoint>>* merged = nullptr);
    void RemoveWaypointsNotConnectedToAnything();
    void SelectWaypointsNotConnectedToAnything();
    void Test_InitWithWaypointGrid(int n);

    // One zone block of the walk map. LoadContents refuses counts the bytes
    // left cannot hold and tables that point outside the set; portalMap
    // (nodeCount entries), when given, maps stored node indices to world
    // portal indices. nodeLimit bounds the node indices that remain.
    int SaveContents(const Pathfinder& pathfinder, GFile* file, float scale);
    int LoadContents(GFile* file, const int* portalMap, int nodeCount, int nodeLimit, float scale);
    void InLoadTransformNodeIndicesIntoPointers(Pathfinder& pathfinder);
    void CopyTo(WaypointSet& destination) const;

    // Editing.
    void InvertSelection();
    void MoveWaypoint(int index, const Vector& position, int recalculate);
    void MoveWaypoint(const Waypoint& w, const Vector& position, int recalculate);
    void DisplaceSelected(const Vector& offset);
    void ScaleSelected(const Vector& centre, float factor);
    void RecalculateSelected();
    void RemoveSelected();
    void CopySelected(const Vector& offset);
    int PickWaypoint(const Viewport& viewport, int x, int y, float threshold) const;
    int Selection(const Viewport* viewport, float threshold, const NavRect* rect, int select);
    void ConnectSelected() { ConnectDisconnectSelected(-0.1f, FLT_MAX, 1, 0); }
    void DisconnectSelected() { ConnectDisconnectSelected(1, 0, 0, 1); }
    void RemoveConnectionsCollidingWithGeometryInSelected(World& world, int zone);
    void ScaleContents(float factor);
    void FlipZ();
    void SelectedForSmallMonstersOnly();
    void SelectedForAllMonsters();
    void MoveSelectedToTheZoneTheyreIn(Pathfinder& pathfinder);
    void SelectWaypointsOutsideOfZoneOrItsPortals(World& world, int zone, float depth);
    void RemoveWaypointsOutsideOfZoneOrItsPortals(World& world, int zone, float depth);

    // Floors: null until generated or loaded.
    PathfinderFloorSet* GetFloorSet() const { return floorSet.get(); }
    int HasFloors() const { return floorSet ? 1 : 0; }
    void ClearFloors() { floorSet.reset(); }
    void ScaleFloors(float factor)
    {
        if (floorSet)
            floorSet->Scale(factor);
    }
    void FlipFloorZ()
    {
        if (floorSet)
            floorSet->FlipZ();
    }
    int SaveFloors(GFile* file, float scale) const { return floorSet ? (floorSet->Save(file, scale) ? 1 : 0) : 0; }
    int LoadFloors(GFile* file, float scale);
    void GenerateFloors(World& world, int zoneIndex);
    void LevelWaypointsWithFloors(float displacement);
    void SelectUnselectWaypointsOnSelectedFloors(int flag);
    // A refused grid adds nothing: its message is logged and returned.
    std::string AddGridOnSelectedFloors(float step);

protected:
    int ConnectionCollidingWithGeometry(const Vector& a, const Vector& b, World& world, int zone) const;


private:
    static bool TestFlag(const BitSet& set, int i)
    {
        return i >= 0 && (i >> 5) < set.GetSize() && set.Test(i) != 0;
    }
    static void SetFlag(BitSet& set, int i, bool on);
    // Resizes keeping the existing bits.
    static void ResizeKeeping(BitSet& set, int bits);
    int FindInRow(int row, int col) const;

    DynamicArray<Waypoint> waypoints;
    Storage storage = Storage::None;
    std::vector<float> distances;     // dense: N x N; packed: C lengths
    std::vector<int32_t> neighbours;  // packed: C destinations
    std::vector<int32_t> rowStart;    // packed: N
    std::vector<int32_t> rowCount;    // packed: N
    BitSet forAllMonsters;
    std::vector<float> portalDistances; // P x P
    BitSet portalForAll;                // P x P bits
    BitSet disabled;
    DynamicArray<PathfinderPortalNode*> portalNodes;
    std::vector<int32_t> loadedNodes; // node indices until turned into pointers
    BitSet selected;
    std::unique_ptr<PathfinderFloorSet> floorSet;
};
