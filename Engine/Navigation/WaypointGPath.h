#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Vector.h"
#include "Navigation/WaypointSet.h"

class Pathfinder;
struct PathfinderPortalNode;

// Walks a path that Pathfinder::GetShortestPath started: hands out the
// points to walk to one by one and computes each further zone's local path
// when the walker reaches the portal into it. The look-ahead holds the next
// points already taken from the local paths; entry 0 is the next one.
class WaypointGPath
{
public:
    WaypointGPath() = default;
    ~WaypointGPath() { Empty(); }
    WaypointGPath(const WaypointGPath&) = delete;
    // A deep copy: the current path is duplicated.
    WaypointGPath& operator=(const WaypointGPath& other);

    void Init(Pathfinder* p, WaypointHeuristic h, uint8_t allMonsters)
    {
        pathfinder = p;
        heuristic = h;
        allMonstersOnly = allMonsters;
        active = true;
    }
    void Empty();
    int PeekPos(int i, Vector& out);
    void Step();
    Vector Next(Vector& direction);
    int Finished()
    {
        Vector p;
        return PeekPos(0, p) ? 0 : 1;
    }
    int DisableWaypoint(int i);
    void EnableAllWaypointsInZone(int zone);
    void RecalculatePath();

    float RemainingLength() const { return remainingLength; }
    int Zone() const { return zone; }
    int PortalsLeft() const { return portalPath.Size(); }
    bool HasCurrentPath() const { return currentPath != nullptr; }
    const WaypointPath* CurrentPath() const { return currentPath; }
    const DynamicArray<PathfinderPortalNode*>& PortalNodes() const { return portalPath; }
    int LookAheadSize() const { return positions.Size(); }
    void SetActive(bool on) { active = on; }
    Pathfinder* GetPathfinder() const { return pathfinder; }
    int Peek(int i, Vector& position, Vector& direction)
    {
        PeekDir(i, direction);
        return PeekPos(i, position);
    }

protected:
    void PeekDir(int i, Vector& out);
    int PeekZoneAndWaypointIndex(int i, int& outZone, int& outIndex);
    Vector GetPosLast() const { return positions.Size() ? positions[positions.Size() - 1] : startPoint; }
    int InternalGetNext(Vector& position, int& outZone, int& outIndex);
    WaypointPath* CalculatePreciselyNextZone();

private:
    friend class Pathfinder;
    WaypointSet* SetOf(int z);

    Pathfinder* pathfinder = nullptr;
    WaypointHeuristic heuristic = nullptr;
    bool active = false;
    uint8_t allMonstersOnly = 0;
    WaypointPath* currentPath = nullptr;
    DynamicArray<PathfinderPortalNode*> portalPath;
    Vector target{0, 0, 0};
    float remainingLength = 0;
    Vector startPoint{0, 0, 0};
    int32_t zone = -1;
    DynamicArray<Vector> positions;
    DynamicArray<int32_t> zones;
    DynamicArray<int32_t> indices;
    DynamicArray<Vector> directions;
};
