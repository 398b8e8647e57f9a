#pragma once

// Follows a second-generation route point by point: the segment holds the
// waypoints still to visit in the current set (next at the end), the chain
// the portals still to cross (next at the end). The waypoints of each
// further set are searched when the follower reaches it. The look-ahead
// lists hold the next points already taken, entry 0 being the next one.
//
// Save record (little-endian, 26 bytes):
//   u16 magic 0x5E44, 3 x f32 next point, 3 x f32 goal.

#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Math/Vector.h"
#include "Navigation/Pathfinder2.h"

class GFile;

class WaypointGPath2
{
public:
    static constexpr uint16_t kMagic = 0x5E44;

    WaypointGPath2() = default;
    ~WaypointGPath2() { Empty(); }
    WaypointGPath2(const WaypointGPath2& other);
    WaypointGPath2& operator=(const WaypointGPath2& other);

    void Init(Pathfinder2* p)
    {
        pathfinder = p;
        initialised = true;
        version = p ? p->ContentsVersion() : 0;
    }
    void SetMoveConstraints(float min, float max)
    {
        minConnection = min;
        maxConnection = max;
    }
    void Empty();
    int PeekPos(int i, Vector& pos);
    void PeekDir(int i, Vector& dir);
    int Peek(int i, Vector& pos, Vector& dir)
    {
        PeekDir(i, dir);
        return PeekPos(i, pos);
    }
    void Step();
    Vector Next(Vector& dir);
    int Finished()
    {
        Vector p;
        return PeekPos(0, p) ? 0 : 1;
    }
    void GetPosLast(Vector& out) const { out = aheadPositions.empty() ? start : aheadPositions.back(); }
    void RecalculatePath();
    bool Save(GFile* file);
    bool Load(GFile* file);

    Pathfinder2* GetPathfinder() const { return pathfinder; }
    float Length() const { return length; }
    const Vector& Goal() const { return goal; }
    int PortalsLeft() const { return int(portalChain.size()); }
    bool HasSegment() const { return segment != nullptr; }
    float MinConnection() const { return minConnection; }
    float MaxConnection() const { return maxConnection; }

protected:
    int InternalGetNext(Vector& pos, int& set, int& waypoint);
    WaypointPath2* CalculatePreciselyNextSet();

private:
    friend class Pathfinder2;
    // Empties the route when the graph's waypoints changed since it was
    // planned: its indices name other waypoints now.
    void CheckContents();
    Vector PopNext(WaypointPath2& s);
    WaypointPath2* DropSegment();

    Pathfinder2* pathfinder = nullptr;
    bool initialised = false;
    std::unique_ptr<WaypointPath2> segment;
    std::vector<Pathfinder2Portal*> portalChain;
    Vector goal{0, 0, 0};
    float length = 0;
    Vector start{0, 0, 0};
    int32_t currentSet = 0;
    float minConnection = 0;
    float maxConnection = 1000;
    std::vector<Vector> aheadPositions;
    std::vector<int32_t> aheadSets;
    std::vector<int32_t> aheadWaypoints;
    std::vector<Vector> aheadDirections;
    uint32_t version = 0;
};
