#pragma once

// Floors: the connected walkable surfaces of a level, as triangles and the
// closed outlines of their borders, and the first generation's set of them
// with the editor's selection. All tests work in the horizontal XZ plane.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Vector.h"

class GFile;
class Viewport;
class World;
struct RaySegment;

// A rectangle of screen pixels (right and bottom exclusive).
struct NavRect
{
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Whether the segments a0-a1 and b0-b1 cross in XZ (ends included;
// parallel segments never do).
bool SegmentsIntersectXZ(const Vector& a0, const Vector& a1, const Vector& b0, const Vector& b1);
// Whether the point lies in the triangle in XZ (edges included); on success
// point.y becomes the triangle's height there.
bool PointInTriangleXZ(const Vector& t0, const Vector& t1, const Vector& t2, Vector& point);

// One closed outline: outer (the floor lies inside) or a hole.
class FloorContour
{
public:
    // Sets outer from the outline's turning; with validate, false for an
    // outline that is too short or turns too little to be usable.
    bool ComputeWinding(bool validate);
    bool ContainsPoint(const Vector& point) const;
    bool Save(GFile* file, float scale) const;
    bool Load(GFile* file, float scale);

    DynamicArray<Vector> points;
    bool outer = false;
};

class PathfinderFloor
{
public:
    bool ContainsPoint(const Vector& point) const;
    bool GetHeightAt(Vector& point) const;
    float GetArea() const;
    void GetBounds(float& minX, float& minZ, float& maxX, float& maxZ) const;
    // Appends the floor's grid points (a grid of the step centred on the
    // floor's bounds, the points inside its outlines, at its height). A
    // point no triangle holds is dropped, or with nearestCorner (the second
    // generation's grid) takes the height of the triangle corner nearest to
    // it in XZ (the first of equals).
    void CollectGridPoints(float step, DynamicArray<Vector>& out, bool nearestCorner = false) const;
    // The grid positions CollectGridPoints visits (at most a million) and
    // the edges, triangles and corners each point's tests may take.
    int64_t GridPositions(float step) const;
    int64_t TestsPerGridPoint(bool nearestCorner = false) const;
    void Scale(float factor);
    void FlipZ();
    bool Save(GFile* file, float scale) const;
    // Refuses counts the bytes left cannot hold and a position count that
    // is not a multiple of 3; what was read before a failing contour stays.
    bool Load(GFile* file, float scale);
    void Clear();

    std::vector<FloorContour> contours;
    DynamicArray<Vector> triangles; // three positions a triangle
};

// The floors of one waypoint set and the editor's floor selection (floor
// indices in the order selected).
class PathfinderFloorSet
{
public:
    void DeleteFloors();
    void SelectAll(bool flag);
    void Select(int index);
    void Unselect(int index);
    bool IsSelected(int index) const;
    int Pick(const Viewport& viewport, int x, int y) const;
    void SelectInRect(const Viewport* viewport, const NavRect* rect, bool flag);
    void SelectByArea(bool select, bool lower, float threshold);
    void RemoveSelected();
    // The grid of "waypoints from floors": every point of the grid of the
    // given step on each selected floor. A grid past kMaxGridPoints points
    // or kMaxGridTests point tests (a grid point against a floor's contour
    // edges and triangles) is refused whole: out stays empty and the
    // result is the message saying why (empty when the grid was made).
    static constexpr int64_t kMaxGridPoints = 8192;
    static constexpr int64_t kMaxGridTests = int64_t(1) << 27;
    std::string CollectGridPointsOfSelected(float step, DynamicArray<Vector>& out, bool nearestCorner = false) const;
    bool Save(GFile* file, float scale) const;
    bool Load(GFile* file, float scale);
    void Scale(float factor);
    void FlipZ();
    // The floors of one zone of the world (every world mesh of a world
    // without zones); a zone index out of range changes nothing.
    void GenerateFromWorld(World& world, int zoneIndex);
    // Each floor in 0xA0A0FF (0xFFA0A0 without outlines), selected ones in
    // 0xA00000.
    void Render() const;

    int Count() const { return int(floors.size()); }
    PathfinderFloor& operator[](int i) { return floors[static_cast<size_t>(i)]; }
    const PathfinderFloor& operator[](int i) const { return floors[static_cast<size_t>(i)]; }

    std::vector<PathfinderFloor> floors;
    std::vector<int32_t> selected;
};

