#pragma once

// The second-generation navigation graph of a level: one flat list of
// waypoints for the whole level, directed connections in two packed arrays
// (each waypoint's entries one contiguous block, blocks in waypoint order),
// a 12-bit set number on every waypoint with an enable flag per set, and
// the automatic sets and portals that split long searches into a portal
// graph and short searches inside the start and end sets.
//
// Route segments and followers refer to waypoints by index. Every change of
// the waypoint array bumps ContentsVersion(), and a follower planned before
// empties itself before its next use.

#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Vector.h"
#include "Navigation/OpenListHeap.h"
#include "Navigation/PathfinderFloor.h"

class GFile;
class Pathfinder;
class Viewport;
class WaypointGPath2;
class WaypointSet;
class World;

struct Waypoint2
{
    Vector position{0, 0, 0};
    uint16_t set = 0; // 0..4095
    bool disabled = false;
    bool selected = false;
    bool forAllMonsters = false;
    bool border = false;
    int32_t firstConnection = 0;
    int32_t connectionCount = 0;

    float Dist(const Waypoint2& o) const { return (position - o.position).Length(); }
    float DistSquared(const Waypoint2& o) const { return (position - o.position).LengthSquared(); }
    void MakeBox(BoundingBox& box, float r) const;
    bool InBox(const BoundingBox& box) const;
    bool operator==(const Waypoint2& o) const { return position == o.position; }
    // The 23-byte record of the walk-map file.
    bool SaveTo(GFile* file, float scale) const;
    bool LoadFrom(GFile* file);
};

// A route segment inside one set, stored last-first: the last element is
// the next waypoint to go to. A search that fills it uses only connections
// strictly longer than minConnection and strictly shorter than
// maxConnection.
class WaypointPath2
{
public:
    WaypointPath2() = default;
    explicit WaypointPath2(const WaypointGPath2& follower);
    void SetLimits(const WaypointGPath2& follower);

    int Size() const { return int(waypoints.size()); }
    bool Empty() const { return waypoints.empty(); }
    int PeekNextIndex() const { return waypoints.empty() ? 0 : waypoints.back(); }
    int PeekIndex(int i) const { return waypoints[waypoints.size() - 1 - static_cast<size_t>(i)]; }

    std::vector<int32_t> waypoints;
    float minConnection = 0;
    float maxConnection = 10000;
};

struct Pathfinder2Set
{
    std::vector<int32_t> waypoints;
    std::vector<int32_t> portals;
    std::vector<float> portalDistances; // portals x portals, row = from
};

struct Pathfinder2Portal
{
    std::vector<int32_t> waypoints; // those of setA, then those of setB
    int32_t setA = 0, setB = 0;
    Vector centre{0, 0, 0};
    float width = 0;
    int32_t endA = 0, endB = 0;
};

// One waypoint's record in a waypoint search.
struct Pathfinder2SearchRecord
{
    int32_t parent = -1;
    float g = 0;
    float h = 0;
    int32_t slot = -1;
};

// One portal's record in a portal search.
struct Pathfinder2PortalRecord
{
    int32_t parent = -1;
    int32_t set = -1;
    float g = 0;
    float h = 0;
    int32_t slot = -1;
};

// A search's records, marks and open list, kept between searches so that a
// search costs what it visits, not the graph's size. Each mark carries the
// number of the search that set it above its 8 bits, so that a new search
// (Begin) finds every mark clear without visiting them; the marks are
// cleared for real only when the numbers run out.
template <typename Record>
struct Pathfinder2Scratch
{
    std::vector<Record> records;
    std::vector<uint32_t> marks;
    uint32_t search = 0;
    OpenListHeap<Record> heap;

    void Begin(size_t n)
    {
        if (marks.size() != n || search == kLastSearch)
        {
            marks.assign(n, 0);
            records.assign(n, Record());
            search = 0;
        }
        ++search;
        heap.Clear();
    }
    uint8_t Get(size_t i) const
    {
        const uint32_t m = marks[i];
        return (m >> 8) == search ? uint8_t(m) : 0;
    }
    void Set(size_t i, uint8_t bits) { marks[i] = search << 8 | bits; }

    static constexpr uint32_t kLastSearch = (uint32_t(1) << 24) - 1;
};

struct Pathfinder2Undo
{
    int32_t waypoint = 0;
    Vector position{0, 0, 0};
};

// The second generation's floors: the first generation's floor content,
// never scaled or mirrored, its extraction validating every outline.
class Pathfinder2FloorSet : public PathfinderFloorSet
{
public:
    void SetSelected(int index, bool flag);
    void GenerateFromWorld();
    void Render() const;
};

class Pathfinder2
{
public:
    static constexpr int kMaxSets = 4096;
    static constexpr int kMaxSaveSlots = 4096;
    // The route tables' limits: a walk map that asks for more is refused
    // its tables (routes then stay inside their sets) with a warning, so
    // that no level's file holds the server at its first route. A route
    // across sets searches the portals of its two sets pairwise, so the
    // portals of one set and of the whole map are bounded; the steps count
    // the search and portal-building work of one build, each waypoint or
    // portal taken with the links it offers.
    static constexpr int kMaxPortalsPerSet = 64;
    static constexpr int kMaxPortals = 16384;
    static constexpr uint64_t kMaxStructureSteps = uint64_t(1) << 22;
    // The same for the planning of one route across sets on the tables
    // (its searches of the two sets and of the portals): a route that
    // takes more drops the tables the same way.
    static constexpr uint64_t kMaxRouteSteps = uint64_t(1) << 21;

    Pathfinder2();
    virtual ~Pathfinder2();
    Pathfinder2(const Pathfinder2& other);
    Pathfinder2& operator=(const Pathfinder2& other);

    // Accessors.
    Waypoint2& operator[](int i) { return waypoints[static_cast<size_t>(i)]; }
    const Waypoint2& operator[](int i) const { return waypoints[static_cast<size_t>(i)]; }
    int WaypointCount() const { return int(waypoints.size()); }
    int FastGetWaypointIndex(const Waypoint2* w) const { return int(w - waypoints.data()); }
    float Dist(int a, int b) const { return waypoints[size_t(a)].Dist(waypoints[size_t(b)]); }
    int GetWaypointIndex(const Waypoint2& w) const { return GetWaypointByPosition(w.position); }
    int GetWaypointByPosition(const Vector& p) const;
    int GetWaypointPaths(int i) const { return waypoints[size_t(i)].connectionCount; }
    void GetWaypointPath(int i, int k, int& target, float& length) const;
    Waypoint2* GetNextAvailableFrom(int i, int& cursor, int& target, float& length);
    bool Connected(int a, int b) const;
    bool HasConnectionData() const { return !connectionTargets.empty(); }
    int ConnectionTotal() const { return connectionTotal; }
    short GetCurrentSet() const { return short(currentSet); }
    float GetViewLimits() const { return viewLimits; }
    int HowManySets() const { return int(sets.size()); }
    bool SetEnabled(int set) const { return set >= 0 && size_t(set) < setEnabled.size() && setEnabled[size_t(set)]; }
    void EnableSet(unsigned short set, bool enable);
    void EnableSets(bool enable);
    short GetValidCurrentSet();
    void EnableWaypoint(int i, bool enable) { waypoints[size_t(i)].disabled = !enable; }
    void EnableAllWaypoints(bool enable);
    bool WaypointEnabled(int i) const { return !waypoints[size_t(i)].disabled; }
    void EnableInBox(const BoundingBox& box, bool enable);
    uint32_t ContentsVersion() const { return contentsVersion; }
    // The work done on the graph since it was made, in the units the route
    // tables' build is bounded by (a waypoint or connection looked at): the
    // searches, the validation of the sets, the connections added and the
    // build itself.
    uint64_t WorkCount() const { return workSteps; }

    // Graph changes.
    int AddWaypoint(Waypoint2 w);
    void MoveWaypoint(int i, const Vector& p, bool recalculate);
    // The same on an element of `waypoints`.
    void MoveWaypoint(Waypoint2& w, const Vector& p, bool recalculate)
    {
        MoveWaypoint(FastGetWaypointIndex(&w), p, recalculate);
    }
    void RemoveWaypoint(int i);
    void RemoveWaypoint(Waypoint2& w) { RemoveWaypoint(FastGetWaypointIndex(&w)); }
    void AddConnection(int a, int b);
    void RemoveConnection(int a, int b);
    void MassAddConnection(const std::vector<int>& from, const std::vector<int>& to);
    void MassRemoveConnection(const std::vector<int>& from, const std::vector<int>& to);
    void RecalculateDistances(int i);
    void RecalculateAllDistances();
    virtual void ClearContents();
    void ScaleContents(float f);
    void FlipZ();
    void CalculateBorder(int i);
    void CalculateBorders();
    void ClearAutomaticStructures();
    void SortWaypoints();
    int GetIndexOfWaypointClosestTo(const Vector& point, float limit);
    void GetClosestWaypoint(const Vector& point, int& index, float& distance);
    void ClearUndo(int i);
    void GetColorsFromScript();

    // Searches.
    float GetShortestPath(int from, const int* targets, int targetCount, WaypointPath2* path,
                          bool forAllMonstersOnly, const Vector* goal, float maxLength, int set) const;
    float GetShortestPortalPath(int fromPortal, int toPortal, std::vector<int>& chain, int enteredSet,
                                float maxLength) const;

    // Automatic sets and portals.
    void GenerateAutomaticStructures();
    void GeneratePortal(int a, int b, std::vector<int>& out) const;
    Vector CenterCalculation(const Pathfinder2Portal* portal, const Vector& p, const Vector& q) const;
    int GetClosestInPortal(const Pathfinder2Portal* portal, const Vector& point, int set) const;
    void ValidateSet(unsigned short set);
    void ValidateSets();
    void AssertTwoWayPaths();
    void ExpandCurrentSet();
    void ContractCurrentSet();
    void MergeSetsFromSelected();
    void MakeNewSetFromSelected();
    void Selected_MoveToCurrentSet();
    void GetCurrentSetFromSelected();
    void RandomizeSets();

    // Routes.
    float GetShortestPath(const Vector& from, const Vector& to, WaypointGPath2& follower);

    // Walk-map files (".wps", ".fls") and the save-game block.
    bool SaveContents(const char* name, float scale, bool regenerate);
    virtual bool LoadContents(const char* name, float scale, bool ignoreStored);
    bool MergeContents(const char* name, float scale);
    bool SaveContents(GFile* file, float scale, bool regenerate);
    bool LoadContents(GFile* file, float scale, bool ignoreStored);
    bool MergeContents(GFile* file, float scale);
    void ImportFromOldPathfinder();
    void ImportFromOldPathfinder(Pathfinder& old);
    void ImportFromOldPathfinderFromWpSet(const WaypointSet* set, int number);
    bool SaveFloors(const char* name, float scale);
    virtual bool LoadFloors(const char* name, float scale);
    bool SaveFloors(GFile* file, float scale);
    bool LoadFloors(GFile* file, float scale);
    void PrepareFloors() { floors.GenerateFromWorld(); }
    virtual bool SavePathfinding(GFile* file);
    virtual bool LoadPathfinding(GFile* file);

    // Script followers: the slot index is the script's handle.
    int RegisterFollower(WaypointGPath2* follower);
    WaypointGPath2* FollowerAt(int slot) const;
    bool ReleaseFollower(int slot);
    void DestroyFollowers();

    // Editing.
    int PickWaypoint(const Viewport& viewport, int x, int y, float radius, bool anySet) const;
    int Selection(const Viewport* viewport, const Vector& eye, float radius, const NavRect* rect, bool select);
    void Select(int i, bool select);
    void Select_All(bool select);
    void Select_Invert();
    void Select_AllInSet(bool select, unsigned short set);
    void Select_NotConnectedToAnything();
    void FastPickCurrentSet(const Viewport& viewport, int x, int y, float radius);
    void SwitchSetEnabling(const Viewport& viewport, int x, int y, float radius);
    void Selected_Displace(const Vector& offset);
    void Selected_Remove();
    void Selected_Copy(const Vector& offset);
    void Selected_Scale(const Vector& centre, float factor);
    void Selected_Recalculate();
    void Selected_ConnectDisconnect(float min, float max, int connect, int disconnect);
    void Selected_Connect() { Selected_ConnectDisconnect(-0.1f, FLT_MAX, 1, 0); }
    void Selected_Disconnect() { Selected_ConnectDisconnect(1, 0, 0, 1); }
    void MergeWaypointsBelowDistance(float distance);
    // Removes the connections between selected waypoints that pass through a
    // world mesh of the engine's world (or of the world given), testing the
    // segment and the same segment moved by +-offset along x and along z.
    void Selected_RemoveConnectionsCollidingWithGeometry(float offset);
    void Selected_RemoveConnectionsCollidingWithGeometry(float offset, World& world);
    // 1 when the segment from a to b passes through a triangle of a world mesh.
    int ConnectionCollidingWithGeometry(const Vector& a, const Vector& b) const;
    static int ConnectionCollidingWithGeometry(const Vector& a, const Vector& b, World& world);
    void MakeUndo(int i, const Vector& position);
    void ApplyUndo();
    void ChangeViewLimits(bool bigger);
    // The overlay: the waypoints near the camera with their links, and the
    // floors.
    void Render(int waypoints, int floors);
    void Select_OnSelectedFloors(bool flag);
    // Adds the grid of the selected floors as selected waypoints of the
    // current set; a refused grid adds nothing and its message is logged
    // and returned (empty when the grid was added).
    std::string SelectedFloors_AddGrid(float step);
    // The floor selection of the editor's commands, on `floors`: the floor
    // under the rectangle's top left corner (every floor without one), the
    // floors below or above an area, and the removal of the selected ones.
    void FloorSelection(const Viewport& viewport, const NavRect* rect, bool flag)
    {
        floors.SelectInRect(&viewport, rect, flag);
    }
    void Select_FloorsOfAreaLowerHigherThan(bool select, bool lower, float threshold)
    {
        floors.SelectByArea(select, lower, threshold);
    }
    void SelectedFloors_Remove() { floors.RemoveSelected(); }

    bool showDisabledSets = true;
    std::vector<Waypoint2> waypoints;
    bool waypointsSorted = false;
    bool bordersValid = false;
    std::vector<float> connectionLengths;
    int32_t connectionTotal = 0;
    std::vector<int32_t> connectionTargets;
    uint16_t setCount = 1;
    std::vector<bool> setEnabled{true};
    uint16_t currentSet = 0;
    Pathfinder2FloorSet floors;
    bool automaticStructuresPresent = false;
    // The last build of the route tables went past a limit: no build is
    // tried again until the graph changes.
    bool automaticStructuresRefused = false;
    std::vector<Pathfinder2Set> sets;
    std::vector<std::unique_ptr<Pathfinder2Portal>> portals;
    float viewLimits = 50;
    std::vector<Pathfinder2Undo> undoList;
    uint32_t selectedColor = 0x00FF00, chosenSetColor = 0xFF0000, disabledColor = 0x404040,
             borderColor = 0xFFFF00;
    uint32_t setColors[6] = {0xFFFFFF, 0x0000FF, 0x00FFFF, 0xFF00FF, 0xFFFFFF, 0x0000FF};
    std::vector<WaypointGPath2*> followers;
    std::vector<int> freeFollowerSlots;

private:
    void CopyFrom(const Pathfinder2& other);
    void Changed() { ++contentsVersion; }
    // Replaces the connection arrays by the given blocks (counts per
    // waypoint), releasing them when empty.
    void InstallConnections(std::vector<int32_t>& targets, std::vector<float>& lengths,
                            const std::vector<int32_t>& counts);
    bool LoadBody(GFile* file, float scale, bool ignoreStored);
    bool ReadStructures(GFile* file, bool& matrixFailed);
    // Splits the set into its connected parts (see ValidateSet), from its
    // waypoints in ascending order (taken up) and a place table of -1 for
    // every waypoint (left so); the parts given new numbers are appended to
    // newSets (when given) in ascending order. True when the set was split.
    bool SplitSet(std::vector<int>& members, std::vector<int>& place,
                  std::vector<std::vector<int>>* newSets);
    // Drops the route tables with a warning saying why; they are not built
    // again until the graph changes.
    void RefuseTables(const char* why);
    bool ValidGraph() const;
    bool ValidStructures() const;
    uint32_t contentsVersion = 0;
    // The waypoint search's and the portal search's records and marks.
    mutable Pathfinder2Scratch<Pathfinder2SearchRecord> waypointSearch;
    mutable Pathfinder2Scratch<Pathfinder2PortalRecord> portalSearch;
    // The portal builder's side marks, 0 again after each portal.
    mutable std::vector<uint8_t> portalMarks;
    // Work done by the searches, the set validation and the portal builder
    // (see WorkCount); the build of the route tables reads what it adds
    // against kMaxStructureSteps.
    mutable uint64_t workSteps = 0;
};
