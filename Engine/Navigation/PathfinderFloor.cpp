// The floor record, little-endian, positions multiplied by the scale on
// writing and on reading:
//
//   u32 position count (a multiple of 3), count x (f32 x, y, z),
//   u32 contour count, contours: u32 point count, count x (f32 x, y, z),
//   byte outer (1 outer, 0 hole)
//
// A floor set record is a u32 floor count and that many floor records.
#include "Navigation/PathfinderFloor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "Navigation/FloorMeshBuilder.h"
#include "Navigation/RaySegment.h"
#include "Navigation/WalkMapIO.h"
#include "Render/Scene/Viewport.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Zone.h"

using WalkMapIO::Reader;

// Holds walkable floors as triangle lists with outlines, and generates, picks, selects, saves and
// grids them. Plan tests work in XZ: contours decide whether a point belongs to a floor, and
// triangles supply its height, so both must be transformed together. GenerateFromWorld gathers
// triangles in a builder that fills the set, while Load reads the same data from a file. The
// selection is a list of floor indices without duplicates, which the removal and grid code rely
// on. Grid creation estimates its cost first and leaves the output list as it was if a limit is
// passed.
bool SegmentsIntersectXZ(const Vector& a0, const Vector& a1, const Vector& b0, const Vector& b1)
{
    const double rx = double(a1.x) - a0.x, rz = double(a1.z) - a0.z;
    const double sx = double(b1.x) - b0.x, sz = double(b1.z) - b0.z;
    const double den = rx * sz - rz * sx;
    // Parallel segments and segments of zero length never count as crossing, even where they
    // overlap.
    if (den == 0.0)
        return false;
    const double dz = double(a0.z) - b0.z, dx = double(a0.x) - b0.x;
    // Solves a0 + t * r = b0 + u * s. For a from (0,0) to (4,0) and b from (1,-1) to (1,3), den is
    // 16 and t and u are both 0.25, which is the point (1,0). End points count as hits.
    const double t = (dz * sx - dx * sz) / den;
    const double u = (dz * rx - dx * rz) / den;
    return t >= 0.0 && t <= 1.0 && u >= 0.0 && u <= 1.0;
}

// Finds p's weights in the triangle seen from above and, on a hit, sets p.y to the height there;
// on a miss p is unchanged. Either winding works, since the sign of det divides out. Edges and
// corners count as inside.
bool PointInTriangleXZ(const Vector& t0, const Vector& t1, const Vector& t2, Vector& p)
{
    const double ax = double(t2.x) - t0.x, az = double(t2.z) - t0.z;
    const double cx = double(t1.x) - t0.x, cz = double(t1.z) - t0.z;
    const double wx = double(t0.x) - p.x, wz = double(t0.z) - p.z;
    const double det = cx * az - cz * ax;
    // A triangle with no area in XZ, such as a vertical wall, contains nothing.
    if (det == 0.0)
        return false;
    // u is the weight of t1 and v that of t2. With corners (0,0), (4,0), (0,4) and p at (1,1),
    // both are 0.25; if t1 is 8 high and the others 0, p.y becomes 2.
    const double u = (wz * ax - wx * az) / det;
    const double v = (wx * cz - wz * cx) / det;
    // Written as a negated test so that NaN weights are rejected too.
    if (!(u >= 0.0 && v >= 0.0 && u + v <= 1.0))
        return false;
    p.y = float(t0.y + v * (double(t2.y) - t0.y) + u * (double(t1.y) - t0.y));
    return true;
}

// ---------------------------------------------------------------- contour

namespace
{
Vector DirXZ(const Vector& a, const Vector& b)
{
    Vector d(b.x - a.x, 0, b.z - a.z);
    d.Normalize();
    return d;
}

bool WriteVectors(GFile* f, const DynamicArray<Vector>& list, float scale)
{
    if (!WalkMapIO::WriteI32(f, list.Size()))
        return false;
    for (int i = 0; i < list.Size(); ++i)
    {
        const float v[3] = {list[i].x * scale, list[i].y * scale, list[i].z * scale};
        if (!WalkMapIO::WriteBytes(f, v, 12))
            return false;
    }
    return true;
}

bool ReadVectors(Reader& r, DynamicArray<Vector>& out, float scale, bool wholeTriangles)
{
    int32_t n;
    // Twelve is the size of one position in bytes. Triangle lists must hold a multiple of three
    // positions; contours may hold any number.
    if (!r.Count(n, 12) || (wholeTriangles && n % 3 != 0))
        return false;
    std::vector<float> v(static_cast<size_t>(n) * 3);
    // The whole block is read before anything is added, so a short read leaves out as it was.
    // Positions are appended, so callers empty the list first.
    if (!r.Bytes(v.data(), int64_t(n) * 12))
        return false;
    for (int i = 0; i < n; ++i)
        out.Add(Vector(v[size_t(i) * 3] * scale, v[size_t(i) * 3 + 1] * scale, v[size_t(i) * 3 + 2] * scale));
    return true;
}
} // namespace

// Adds up the signed turns between successive edges; one full loop gives about plus or minus 2 pi,
// and the sign sets outer. The square (0,0), (1,0), (1,1), (0,1) in x and z turns by -pi/2 four
// times and is outer; traced the other way it is a hole. With fewer than three points, outer keeps
// its value and the result is false only when validating.
bool FloorContour::ComputeWinding(bool validate)
{
    const int n = points.Size();
    if (n < 3)
        return !validate;
    Vector s = DirXZ(points[0], points[1]);
    float sum = 0;
    // Runs to n inclusive so that the last turn leads back into the first edge; without it the sum
    // would be one corner short.
    for (int k = 1; k <= n; ++k)
    {
        const int i = k % n;
        const Vector d = DirXZ(points[i], points[(i + 1) % n]);
        // This is the sine of the turn. Rounding can push it slightly past 1, where asin would
        // give NaN, hence the clamp.
        const float c = std::clamp(s.z * d.x - s.x * d.z, -1.0f, 1.0f);
        float theta = std::asin(c);
        // asin covers only turns up to 90 degrees. A negative dot product means a sharper one: for
        // a turn of 120 degrees asin gives 60, and 180 - 60 restores 120.
        if (Dot(s, d) < 0)
            theta = theta > 0 ? 3.1415927f - theta : -3.1415927f - theta;
        sum += theta;
        s = d;
    }
    // Turns that nearly cancel, as in a figure of eight, give no clear direction; outer is left
    // unchanged.
    if (validate && std::fabs(sum) < 0.3f)
        return false;
    // The level's floors face up, so an outline traced against their
    // winding turns negatively around the outside of a floor.
    outer = sum < 0;
    return true;
}

// Counts the edges crossed by a line from p towards large z; an odd count means p is within the
// outline. A hole gives the opposite answer, so true means that this contour does not exclude p.
// An empty hole excludes nothing and an empty outer contour excludes everything.
bool FloorContour::ContainsPoint(const Vector& p) const
{
    const Vector e(p.x, 0, 1000000.0f);
    const int n = points.Size();
    int crossings = 0;
    for (int i = 1; i < n; ++i)
        crossings += SegmentsIntersectXZ(points[i - 1], points[i], p, e) ? 1 : 0;
    // The closing edge from the last point to the first is not stored, so it is tested separately.
    if (n > 0)
        crossings += SegmentsIntersectXZ(points[n - 1], points[0], p, e) ? 1 : 0;
    return (crossings & 1) ? outer : !outer;
}

bool FloorContour::Save(GFile* f, float scale) const
{
    return WriteVectors(f, points, scale) && WalkMapIO::WriteByte(f, outer ? 1 : 0);
}

bool FloorContour::Load(GFile* f, float scale)
{
    Reader r(f);
    points.Clear();
    uint8_t o;
    // A flag other than 0 or 1 marks the record as bad.
    if (!ReadVectors(r, points, scale, false) || !r.Byte(o) || o > 1)
        return false;
    outer = o == 1;
    return true;
}

// ---------------------------------------------------------------- floor

bool PathfinderFloor::ContainsPoint(const Vector& p) const
{
    // The point must be within the outer contour and outside every hole. A floor without contours
    // accepts every point.
    for (const FloorContour& c : contours)
        if (!c.ContainsPoint(p))
            return false;
    return true;
}

// The first triangle that covers p in XZ supplies the height, even if a later one overlaps it. On
// false p is unchanged.
bool PathfinderFloor::GetHeightAt(Vector& p) const
{
    for (int i = 0; i + 2 < triangles.Size(); i += 3)
    {
        Vector q = p;
        if (PointInTriangleXZ(triangles[i], triangles[i + 1], triangles[i + 2], q))
        {
            p.y = q.y;
            return true;
        }
    }
    return false;
}

float PathfinderFloor::GetArea() const
{
    float area = 0;
    // This is the true surface area, not the footprint: a unit square of ground tilted at 45
    // degrees counts as about 1.41.
    for (int i = 0; i + 2 < triangles.Size(); i += 3)
        area += 0.5f * Cross(triangles[i + 1] - triangles[i], triangles[i + 2] - triangles[i]).Length();
    return area;
}

void PathfinderFloor::GetBounds(float& minX, float& minZ, float& maxX, float& maxZ) const
{
    // Without triangles the minima stay above the maxima; GridOf checks for that case before
    // calling.
    minX = minZ = FLT_MAX;
    maxX = maxZ = -FLT_MAX;
    for (int i = 0; i < triangles.Size(); ++i)
    {
        minX = std::min(minX, triangles[i].x);
        minZ = std::min(minZ, triangles[i].z);
        maxX = std::max(maxX, triangles[i].x);
        maxZ = std::max(maxZ, triangles[i].z);
    }
}

namespace
{
// A step that is not a positive finite number makes no grid, and a grid
// stops after a million points.
constexpr int64_t MaxGridPositions = 1000000;

// The grid's centre and half extents in steps; false for no grid.
bool GridOf(const PathfinderFloor& floor, float step, float& cx, float& cz, int& nx, int& nz)
{
    // Written as !(step > 0) so that NaN fails as well as zero and negative steps.
    if (floor.triangles.Size() == 0 || !(step > 0) || !std::isfinite(step))
        return false;
    float minX, minZ, maxX, maxZ;
    floor.GetBounds(minX, minZ, maxX, maxZ);
    cx = (minX + maxX) * 0.5f;
    cz = (minZ + maxZ) * 0.5f;
    const float inv = 1.0f / step;
    // The grid is centred, so the leftover is split between both sides. For x from 0 to 5 and a
    // step of 1, cx is 2.5 and nx is 2, giving columns at 0.5, 1.5, 2.5, 3.5 and 4.5.
    const double fx = std::floor(double((maxX - cx) * inv)), fz = std::floor(double((maxZ - cz) * inv));
    // A tiny step can make inv infinite, and a zero extent times that is NaN.
    if (!std::isfinite(fx) || !std::isfinite(fz))
        return false;
    // Half extents beyond a million steps are cut there; the walk stops
    // after a million grid points in any case.
    nx = int(std::min(fx, double(MaxGridPositions)));
    // The limit is applied while the value is still a double, since converting one too large for
    // int is undefined.
    nz = int(std::min(fz, double(MaxGridPositions)));
    return true;
}
} // namespace

void PathfinderFloor::CollectGridPoints(float step, DynamicArray<Vector>& out, bool nearestCorner) const
{
    float cx, cz;
    int nx, nz;
    if (!GridOf(*this, step, cx, cz, nx, nz))
        return;
    int64_t visited = 0;
    for (int iz = -nz; iz <= nz; ++iz)
    {
        // Computed from the index instead of by repeated addition, so rounding errors do not build
        // up across the grid.
        const float z = float(iz) * step + cz;
        for (int ix = -nx; ix <= nx; ++ix)
        {
            // Counts every grid position, including those off the floor, so it limits the work and
            // not just the output. Points found before the limit stay in out.
            if (++visited > MaxGridPositions)
                return;
            Vector p(float(ix) * step + cx, 0, z);
            // The contours decide first; triangles are searched only for points they accept.
            if (!ContainsPoint(p))
                continue;
            if (GetHeightAt(p))
                out.Add(p);
            else if (nearestCorner)
            {
                // In a gap between the triangles: the height of the nearest
                // corner (GridOf found triangles, so there is one).
                float best = FLT_MAX;
                for (int k = 0; k < triangles.Size(); ++k)
                {
                    // Nearness is measured in XZ only, since the point has no height yet.
                    const float dx = triangles[k].x - p.x, dz = triangles[k].z - p.z;
                    const float d = dx * dx + dz * dz;
                    if (d < best)
                    {
                        best = d;
                        p.y = triangles[k].y;
                    }
                }
                out.Add(p);
            }
        }
    }
}

int64_t PathfinderFloor::GridPositions(float step) const
{
    float cx, cz;
    int nx, nz;
    if (!GridOf(*this, step, cx, cz, nx, nz))
        return 0;
    // Half extents of 2 and 1 give 5 * 3 = 15 positions. Doubles are used because the product can
    // be far beyond int; the cap matches the limit in CollectGridPoints.
    const double positions = (2.0 * nx + 1) * (2.0 * nz + 1);
    return positions > double(MaxGridPositions) ? MaxGridPositions : int64_t(positions);
}

int64_t PathfinderFloor::TestsPerGridPoint(bool nearestCorner) const
{
    int64_t edges = 0;
    for (const FloorContour& c : contours)
        edges += c.points.Size();
    // Worst case for one position: every contour edge, every triangle and, if asked for, every
    // corner. Four edges and two triangles make 4 + 2 + 6 + 1 = 13, or 7 without the corner
    // search.
    return edges + triangles.Size() / 3 + (nearestCorner ? triangles.Size() : 0) + 1;
}

void PathfinderFloor::Scale(float factor)
{
    for (int i = 0; i < triangles.Size(); ++i)
        triangles[i] = triangles[i] * factor;
    for (FloorContour& c : contours)
        for (int i = 0; i < c.points.Size(); ++i)
            c.points[i] = c.points[i] * factor;
}

// Mirroring reverses the direction in which the contours run, but outer is stored and stays as it
// is, so holes remain holes. Calling ComputeWinding afterwards would give the opposite flag.
void PathfinderFloor::FlipZ()
{
    for (int i = 0; i < triangles.Size(); ++i)
        triangles[i].z = -triangles[i].z;
    for (FloorContour& c : contours)
        for (int i = 0; i < c.points.Size(); ++i)
            c.points[i].z = -c.points[i].z;
}

bool PathfinderFloor::Save(GFile* f, float scale) const
{
    if (!WriteVectors(f, triangles, scale) || !WalkMapIO::WriteI32(f, int32_t(contours.size())))
        return false;
    for (const FloorContour& c : contours)
        if (!c.Save(f, scale))
            return false;
    return true;
}

bool PathfinderFloor::Load(GFile* f, float scale)
{
    Clear();
    Reader r(f);
    // A contour record is at least its count and its flag.
    int32_t n;
    // Five bytes is the smallest contour record: a four-byte count and the flag.
    if (!ReadVectors(r, triangles, scale, true) || !r.Count(n, 5))
        return false;
    for (int i = 0; i < n; ++i)
    {
        FloorContour c;
        if (!c.Load(f, scale))
            return false;
        contours.push_back(std::move(c));
    }
    return true;
}

void PathfinderFloor::Clear()
{
    // Swapping with an empty vector also gives back the memory, which clear() would keep.
    std::vector<FloorContour>().swap(contours);
    triangles.Clear();
}

// ---------------------------------------------------------------- floor set

void PathfinderFloorSet::DeleteFloors()
{
    std::vector<PathfinderFloor>().swap(floors);
    // Indices of floors that are gone select nothing.
    selected.clear();
}

void PathfinderFloorSet::SelectAll(bool flag)
{
    selected.clear();
    if (flag)
        for (int i = 0; i < Count(); ++i)
            selected.push_back(i);
}

bool PathfinderFloorSet::IsSelected(int index) const
{
    return std::find(selected.begin(), selected.end(), index) != selected.end();
}

// Refusing bad and repeated indices keeps each floor in the list at most once. RemoveSelected
// erases a single entry per floor, and the grid code would otherwise add a floor's points twice.
void PathfinderFloorSet::Select(int index)
{
    if (index < 0 || index >= Count() || IsSelected(index))
        return;
    selected.push_back(index);
}

void PathfinderFloorSet::Unselect(int index)
{
    auto it = std::find(selected.begin(), selected.end(), index);
    if (it == selected.end())
        return;
    *it = selected.back();
    // The last entry has taken the removed one's place, so the order of the selection is not kept.
    selected.pop_back();
}

int PathfinderFloorSet::Pick(const Viewport& v, int x, int y) const
{
    if (v.Width <= 0 || v.Height <= 0)
        return -1;
    const RaySegment ray = PickRay(v, x, y);
    float best = FLT_MAX;
    int picked = -1;
    for (int i = 0; i < Count(); ++i)
    {
        const DynamicArray<Vector>& t = floors[static_cast<size_t>(i)].triangles;
        for (int k = 0; k + 2 < t.Size(); k += 3)
        {
            float d;
            // Hits behind the ray's start are ignored and the nearest one wins; at equal distance
            // the floor found first is kept.
            if (ray.IntersectTriangle(t[k], t[k + 1], t[k + 2], d) && d >= 0 && d < best)
            {
                best = d;
                picked = i;
            }
        }
    }
    return picked;
}

void PathfinderFloorSet::SelectInRect(const Viewport* viewport, const NavRect* rect, bool flag)
{
    // Handled before the viewport check, so selecting or clearing everything works without a
    // viewport.
    if (!rect)
    {
        SelectAll(flag);
        return;
    }
    if (!viewport)
        return;
    // Only the left top corner is used; the rect's size plays no part.
    const int i = Pick(*viewport, rect->left, rect->top);
    if (i < 0)
        return;
    if (flag)
        Select(i);
    else
        Unselect(i);
}

void PathfinderFloorSet::SelectByArea(bool select, bool lower, float threshold)
{
    for (int i = 0; i < Count(); ++i)
    {
        const float a = floors[static_cast<size_t>(i)].GetArea();
        // Both comparisons are strict, so a floor of exactly the threshold area is never touched.
        // Floors that do not match keep their state.
        if (lower ? a < threshold : a > threshold)
        {
            if (select)
                Select(i);
            else
                Unselect(i);
        }
    }
}

void PathfinderFloorSet::RemoveSelected()
{
    // Must run from the top down. The last floor fills the gap, and as every index above i has
    // been dealt with, no selected floor is ever renumbered. With floors A, B, C, D and 1 and 3
    // selected, D goes first, then C takes B's place, leaving A, C. Floor order can change.
    for (int i = Count() - 1; i >= 0; --i)
    {
        auto it = std::find(selected.begin(), selected.end(), i);
        if (it == selected.end())
            continue;
        floors[static_cast<size_t>(i)] = std::move(floors.back());
        floors.pop_back();
        *it = selected.back();
        selected.pop_back();
    }
}

std::string PathfinderFloorSet::CollectGridPointsOfSelected(float step, DynamicArray<Vector>& out,
                                                            bool nearestCorner) const
{
    char text[256];
    int64_t tests = 0;
    for (int i : selected)
        if (i >= 0 && i < Count())
        {
            const PathfinderFloor& floor = floors[static_cast<size_t>(i)];
            // Estimates the cost before any point is made, so an oversized request is refused
            // without the work. The total is checked after each floor.
            tests += floor.GridPositions(step) * floor.TestsPerGridPoint(nearestCorner);
            if (tests > kMaxGridTests)
            {
                std::snprintf(text, sizeof text,
                              "Waypoints from floors: a step of %g takes more than %lld point tests on the "
                              "selected floors. No waypoints were added; choose a larger step or fewer floors.",
                              double(step), (long long)kMaxGridTests);
                return text;
            }
        }
    const int start = out.Size();
    for (int i : selected)
        if (i >= 0 && i < Count())
        {
            floors[static_cast<size_t>(i)].CollectGridPoints(step, out, nearestCorner);
            // Counts what this call has added, leaving out points already in the list.
            if (out.Size() - start > kMaxGridPoints)
            {
                // Drops this call's points and keeps those that were there before.
                out.Resize(start);
                std::snprintf(text, sizeof text,
                              "Waypoints from floors: a step of %g makes more than %lld waypoints on the selected "
                              "floors. No waypoints were added; choose a larger step or fewer floors.",
                              double(step), (long long)kMaxGridPoints);
                return text;
            }
        }
    // An empty string means success, even if no floor was selected or no point was found.
    return std::string();
}

bool PathfinderFloorSet::Save(GFile* f, float scale) const
{
    if (!WalkMapIO::WriteI32(f, Count()))
        return false;
    for (const PathfinderFloor& floor : floors)
        if (!floor.Save(f, scale))
            return false;
    return true;
}

bool PathfinderFloorSet::Load(GFile* f, float scale)
{
    DeleteFloors();
    Reader r(f);
    // A floor record is at least its two counts.
    int32_t n;
    // Eight bytes is the smallest floor record: a position count and a contour count, both zero.
    if (!r.Count(n, 8))
        return false;
    for (int i = 0; i < n; ++i)
    {
        floors.emplace_back();
        // The floor that failed is removed, but those read before it stay in the set.
        if (!floors.back().Load(f, scale))
        {
            floors.pop_back();
            return false;
        }
    }
    return true;
}

void PathfinderFloorSet::Scale(float factor)
{
    for (PathfinderFloor& floor : floors)
        floor.Scale(factor);
}

void PathfinderFloorSet::FlipZ()
{
    for (PathfinderFloor& floor : floors)
        floor.FlipZ();
}

void PathfinderFloorSet::GenerateFromWorld(World& world, int zoneIndex)
{
    FloorMeshBuilder builder;
    // A world without zones puts all its meshes into one set, and zoneIndex is ignored.
    if (world.zones.Size() == 0)
    {
        DeleteFloors();
        for (int i = 0; i < world.meshes.Size(); ++i)
            if (world.meshes[i])
                builder.AddWalkableTriangles(*world.meshes[i], 45);
    }
    else
    {
        // Checked before DeleteFloors, so a bad index leaves the existing floors in place.
        if (zoneIndex < 0 || zoneIndex >= world.zones.Size())
            return;
        DeleteFloors();
        const Zone* zone = world.zones[zoneIndex];
        // A zone's list holds entities of different kinds, so the kind is checked before the cast
        // to WorldMesh.
        for (Entity* e = zone->FirstEntity; e; e = zone->NextEntity(e))
            if (e->Kind == EntityKindWorldMesh)
                builder.AddWalkableTriangles(*static_cast<WorldMesh*>(e), 45);
    }
    // Runs once, after the triangles of all the meshes are in the builder, so they are extracted
    // together.
    builder.ExtractFloors(*this);
}
