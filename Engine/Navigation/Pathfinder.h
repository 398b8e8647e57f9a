#pragma once

#include <cstdint>
#include <vector>

#include "Core/Containers/DynamicArray.h"
#include "Navigation/WaypointSet.h"

class GFile;
class Portal;
class Viewport;
class World;
class WaypointGPath;

// The waypoints that sit in one portal's opening: K positions, and for each
// zone the portal lists (side s) the index of the waypoint at each position
// in that zone's set (row s of the table).
struct PathfinderPortalNode
{
    PathfinderPortalNode() = default;
    PathfinderPortalNode(const PathfinderPortalNode&) = default;
    PathfinderPortalNode& operator=(const PathfinderPortalNode&) = default;

    int Prepare(Pathfinder& pathfinder, int portalIndex, float depth);
    void DetermineWideness(Pathfinder& pathfinder, int portalIndex);
    int GetClosestWaypoint(const Vector& point, const WaypointSet& set, int side) const;
    int TestCorrectness(Pathfinder& pathfinder) const;
    void SwapSides(int a, int b);
    const int32_t* Row(int side) const { return table.data() + static_cast<size_t>(side) * perSide; }
    int Sides() const;
    Vector BoxCentre() const;

    // One node block of the walk map against world portal p; Load refuses
    // a count the bytes left cannot hold.
    int Save(GFile* file) const;
    int Load(GFile* file, World& world, int p);
    // Reads a block whose portal is unknown as if it listed `sides` zones.
    static int Skip(GFile* file, int sides);

    int32_t portalIndex = 0;
    std::vector<int32_t> table;
    int32_t perSide = 0;
    Portal* portal = nullptr;
    bool wide = false;
};

// The first-generation navigation of a level: one waypoint set a zone (and
// one for a world without zones, zone -1), joined through portal nodes, and
// the walk-map files (".wpm" waypoints, ".flm" floors).
class Pathfinder
{
public:
    Pathfinder() = default;
    virtual ~Pathfinder();
    Pathfinder(const Pathfinder&) = delete;
    Pathfinder& operator=(const Pathfinder&) = delete;

    void Init(World* w) { world = w; }
    void SetViewport(Viewport* v) { viewport = v; }
    World* GetWorld() const { return world; }
    int HowMany() const { return int(nodes.size()); }
    int ZoneSetCount() const { return int(zoneSets.size()); }

    void ClearWaypointSets();
    // Counts the times the sets were emptied: a path follower filled
    // before holds pointers into waypoints that are gone.
    uint32_t ContentsVersion() const { return contentsVersion; }
    void ClearPortalNodes();
    void ClearContents()
    {
        ClearWaypointSets();
        ClearPortalNodes();
    }

    WaypointSet* GetWaypointsInZone(int zone) { return zone == -1 ? &zoneless : &zoneSets[static_cast<size_t>(zone)]; }
    const WaypointSet* GetWaypointsInZone(int zone) const
    {
        return zone == -1 ? &zoneless : &zoneSets[static_cast<size_t>(zone)];
    }
    // The set of the zone, or null for a zone beyond the zone sets.
    WaypointSet* FindSet(int zone);
    PathfinderPortalNode* GetNodeForPortal(int i) { return &nodes[static_cast<size_t>(i)]; }
    int NodeIndex(const PathfinderPortalNode* node) const { return int(node - nodes.data()); }
    Vector GetWaypointPosition(int zone, int index) { return (*GetWaypointsInZone(zone))[index].AsVector(); }
    WaypointSet* GetCurrentWaypointSet();

    void GetClosestWaypoint(const Vector& point, int& zone, int& index, float& distance);
    int GetWaypointPaths(int zone, int index);
    void GetWaypointPath(int zone, int index, int n, int& outIndex, float& outLength);
    float LocalGetShortestPath(int start, const int* goals, int goalCount, WaypointHeuristic heuristic,
                               WaypointPath& path);
    float GetShortestPath(const Vector& from, const Vector& to, WaypointHeuristic heuristic, WaypointGPath& path,
                          int allMonstersOnly);
    // One empty set a zone when there are no zone sets and the world has
    // zones.
    void EnsureZoneSets();
    int PreparePortalNodes(float depth);
    int TestStructuresCorectness();

    // The editing operations the preparation relies on.
    void UnselectAllWaypointsInPathfinder();
    void CleanStructures();
    // Only in a world without zones: the zone-less set's test grid.
    void Test_InitWithWaypointGrid(int n);

    // Walk maps; each returns 1 on success and 0 on failure. A file that
    // fails to load leaves the pathfinder empty.
    virtual int LoadContents(char const* fileName, float scale, bool skipPortalNodes);
    virtual int SaveContents(char const* fileName, float scale);
    int LoadContents(GFile* file, float scale, bool skipPortalNodes);
    int SaveContents(GFile* file, float scale);
    // Floor files (".flm"), through the file manager; 1 on success, 0 on
    // failure.
    virtual int LoadFloors(char const* fileName, float scale);
    virtual int SaveFloors(char const* fileName, float scale);
    int LoadFloors(GFile* file, float scale);
    int SaveFloors(GFile* file, float scale);

    // Floors of every zone set (or of the zone-less set) from the world.
    void PrepareFloors();
    // Floor operations on the current set.
    void FloorSelection(const NavRect* rect, int flag);
    void SelectUnselectFloorsOfAreaLowerHigherThan(int select, int lower, float threshold);
    void RemoveSelectedFloors();
    void FloorSelectedSetClearAll(int flag);
    void LevelWaypointsWithFloors(float displacement);
    std::string AddGridOnSelectedFloors(float step);
    void SelectUnselectWaypointsOnSelectedFloors(int flag);

    // Editing on the current set (nothing, or -1, without one).
    int AddWaypoint(const Waypoint& w);
    void MoveWaypoint(int index, const Vector& position, int recalculate);
    void MoveWaypoint(const Waypoint& w, const Vector& position, int recalculate);
    void RemoveWaypoint(int index);
    void RemoveWaypoint(const Waypoint& w);
    void RecalculateDistances(int index);
    int PickWaypoint(int x, int y, float threshold);
    int Selection(float threshold, const NavRect* rect, int select);
    void WaypointSelectedSetClearAll(int select);
    void InvertSelection();
    void DisplaceSelected(const Vector& offset);
    void ScaleSelected(const Vector& centre, float factor);
    void RecalculateSelected();
    void CopySelected();
    void RemoveSelected();
    void ConnectDisconnectSelected(float minDistance, float maxDistance, int connect, int disconnect);
    void ConnectSelected();
    void DisconnectSelected();
    void SetSelectedAsForSmallMonstersOnly();
    void SetSelectedAsForAllMonsters();
    void SelectWaypointsNotConnectedToAnythingInCurrentRoom();
    void MoveSelectedToZoneTheyreIn();
    void RemoveConnectionsCollidingWithGeometryInSelected();
    void SelectWaypointsOutsideOfCurrentZone(float depth);
    // On every set.
    void SelectWaypointsNotConnectedToAnything();
    void ScaleContents(float factor);
    void FlipZ();
    // The overlay: every set's waypoints and links, and their floors.
    void Render(int waypoints, int floors);

protected:
    float GetShortestPortalPath(PathfinderPortalNode* from, PathfinderPortalNode* to,
                                DynamicArray<PathfinderPortalNode*>& out, int fromZone, int allMonstersOnly);
    void DeterminePortalNodesWideness();
    void RemoveWaypointsOutsideOfZones(float depth);
    PathfinderFloorSet* GetCurrentFloorSet();
    // The zone that holds the viewport's camera, or -1.
    int CameraZone() const;

    friend class WaypointGPath;

private:
    int LoadBody(GFile* file, float scale, bool skipPortalNodes);
    // A waypoint an edit merged into another, in the set it was in.
    struct MergedWaypoint
    {
        const WaypointSet* set;
        Waypoint gone, into;
    };
    // Runs an edit that removes waypoints from zone sets and then points
    // the portal nodes' rows at the same waypoints again (their indices
    // shift as others go), or at the waypoint one was merged into when the
    // edit lists it in `merged`; a node one of whose waypoints went
    // otherwise is emptied, as a node that holds no positions is.
    template <typename Edit> void KeepingPortalRows(Edit edit, const std::vector<MergedWaypoint>* merged = nullptr);

    Viewport* viewport = nullptr;
    World* world = nullptr;
    std::vector<WaypointSet> zoneSets;
    WaypointSet zoneless;
    std::vector<PathfinderPortalNode> nodes;
    // Unique across pathfinders, so a follower cannot mistake a new
    // pathfinder at an old one's address for the one it was filled from.
    static uint32_t NextContentsVersion();
    uint32_t contentsVersion = NextContentsVersion();
};
