/*
 * Builds zone openings from portal meshes and occluder hulls from meshes or records, with save,
 * load and scaling for both. A portal's outline is its source data: BuildFromMesh orders it, then
 * derives the plane and the reverse copy. An anti-portal's source data are Points and Indices,
 * from which planes and adjacencies are computed. Both loaders read into locals and assign members
 * only after the checks have passed, so a refused record leaves the object as it was.
 */
#include "World/Zones/Portal.h"

#include <cmath>
#include <unordered_map>
#include <vector>

#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/RecordIO.h"
#include "Physics/ConvexHull.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Zone.h"

char const* const Portal::ClassName = "Portal";
char const* const AntiPortal::ClassName = "AntiPortal";
int AntiPortal::Counter = 0;

namespace
{
// A vector too short to normalise comes back unchanged, so a dot product with it is close to 0 and
// no division by zero happens.
Vector NormalizedOrSame(Vector v)
{
    if (v.Length() > 1e-7f)
        v.Normalize();
    return v;
}

char const* NameOf(const Object& o) { return o.GetName().Len() ? o.GetName().AsChar() : ""; }

// The order of a and b counts: (1, 2) gives 0x100000002, (2, 1) gives 0x200000001. BuildFromMesh
// sorts the pair to get undirected edges; BuildTriangleAdjacencies needs the direction.
unsigned long long EdgeKey(unsigned a, unsigned b) { return (static_cast<unsigned long long>(a) << 32) | b; }
} // namespace

// ---------------------------------------------------------------- Portal

Portal::Portal()
{
    Box.Reset();
}

Portal::~Portal() = default;

bool Portal::Save(GFile* file)
{
    const uint32_t v = static_cast<uint32_t>(Polygon.UsedVerts());
    return Record::WriteString(file, m_name) && Record::Write(file, Box.min) && Record::Write(file, Box.max) &&
           Record::Write(file, v) && Record::WriteBytes(file, Polygon.verts, static_cast<int64_t>(v) * 12);
}

// ReversePolygon and PlaneIndex are not in the record and keep their old values; BuildOtherPoly
// has to run afterwards for the reverse side to match.
bool Portal::Load(GFile* file)
{
    String name = m_name;
    BoundingBox box;
    uint32_t v = 0;
    if (!(Record::ReadString(file, name) && Record::Read(file, box.min) && Record::Read(file, box.max) &&
          Record::ReadCount(file, v, 12)))
    {
        ReportRefusal("ERROR: Portal record: cut short\n");
        return false;
    }
    // The vertices are read straight into a fixed array, so the count must be checked before
    // ReadBytes.
    if (v > static_cast<uint32_t>(ConvexPolygon::MaxPolyVerts))
    {
        ReportRefusal("ERROR: Portal record \"%s\": %u vertices (at most %d)\n", name.Len() ? name.AsChar() : "", v,
                   ConvexPolygon::MaxPolyVerts);
        return false;
    }
    ConvexPolygon polygon;
    if (!Record::ReadBytes(file, polygon.verts, static_cast<int64_t>(v) * 12))
        return false;
    polygon.count = static_cast<int32_t>(v);
    m_name = name;
    Box = box;
    Polygon = polygon;
    return true;
}

// Collects the start vertex of each edge that belongs to a single triangle. For a quad of
// triangles 0 1 2 and 0 2 3, edge 0-2 is shared and skipped; the first triangle gives 0 and 1, the
// second 2 and 3.
bool Portal::BuildFromMesh(World* world, const WorldMesh& mesh)
{
    m_name = mesh.GetName();
    Box = mesh.WorldBox;
    Polygon.count = 0;
    const DynamicArray<uint16_t>& idx = mesh.indices;
    const int triangles = idx.count / 3;
    // Per undirected edge: the first triangle that has it and whether a
    // second, different triangle has it too.
    struct EdgeUse
    {
        int first;
        bool shared;
    };
    std::unordered_map<unsigned long long, EdgeUse> uses;
    uses.reserve(static_cast<size_t>(idx.count));
    for (int t = 0; t < triangles; ++t)
        for (int j = 0; j < 3; ++j)
        {
            unsigned a = idx[t * 3 + j], b = idx[t * 3 + (j + 1) % 3];
            if (a > b)
                std::swap(a, b);
            auto [it, inserted] = uses.emplace(EdgeKey(a, b), EdgeUse{t, false});
            // A degenerate triangle can hold the same edge twice, so only a different triangle
            // makes it shared.
            if (!inserted && it->second.first != t)
                it->second.shared = true;
        }
    std::vector<Vector> outline;
    for (int t = 0; t < triangles; ++t)
        for (int j = 0; j < 3; ++j)
        {
            const unsigned a = idx[t * 3 + j], b = idx[t * 3 + (j + 1) % 3];
            if (uses[EdgeKey(a < b ? a : b, a < b ? b : a)].shared)
                continue;
            if (a >= static_cast<unsigned>(mesh.vertices.count))
                continue;
            outline.push_back(mesh.vertices[static_cast<int>(a)].pos);
        }
    if (outline.size() > static_cast<size_t>(ConvexPolygon::MaxPolyVerts))
    {
        ReportRefusal("ERROR: Portal \"%s\": %zu boundary vertices (at most %d); refused\n", NameOf(*this), outline.size(),
                   ConvexPolygon::MaxPolyVerts);
        return false;
    }
    for (const Vector& v : outline)
        Polygon += v;
    // Ordering comes first: the plane is made from the first three vertices, and the reverse copy
    // takes over the order.
    FixVertexOrder();
    if (world && Polygon.UsedVerts() >= 3)
        PlaneIndex = world->CreatePlane(Polygon.verts[0], Polygon.verts[1], Polygon.verts[2]);
    BuildOtherPoly();
    return true;
}

// Keeps the first two vertices as the starting edge, which must be neighbours on the outline, and
// then appends the candidate that bends least from the last edge. For a square starting (0,0),
// (1,0) with (0,1) and (1,1) left, the scores are about -0.71 and 0, so (1,1) comes next and (0,1)
// last.
void Portal::FixVertexOrder()
{
    const int n = Polygon.UsedVerts();
    if (n <= 2)
    {
        Polygon.count = 2;
        return;
    }
    ConvexPolygon ordered;
    ordered.tag = Polygon.tag;
    ordered += Polygon.verts[0];
    ordered += Polygon.verts[1];
    std::vector<Vector> candidates(Polygon.verts + 2, Polygon.verts + n);
    // Every pass appends one candidate, so the walk ends after n - 2 passes;
    // when no candidate scores above -1 (a degenerate outline) the first one
    // left is taken.
    while (!candidates.empty())
    {
        const Vector a = ordered.verts[ordered.count - 2];
        const Vector b = ordered.verts[ordered.count - 1];
        const Vector dir = NormalizedOrSame(b - a);
        int best = -1;
        float bestScore = -1.0f;
        for (int i = 0; i < static_cast<int>(candidates.size()); ++i)
        {
            // The cosine of the turn: 1 goes straight on, -1 doubles back. On a tie the earlier
            // candidate stays.
            const float score = Dot(NormalizedOrSame(candidates[i] - b), dir);
            if (score > bestScore)
                bestScore = score, best = i;
        }
        if (best < 0)
            best = 0;
        ordered += candidates[best];
        candidates[best] = candidates.back();
        candidates.pop_back();
    }
    Polygon = ordered;
}

void Portal::BuildOtherPoly()
{
    ReversePolygon = Polygon;
    ReversePolygon.Reverse();
}

void Portal::BuildBox()
{
    Box.Reset();
    for (int i = 0; i < Polygon.UsedVerts(); ++i)
        Box += Polygon.verts[i];
}

// Scales about the origin. At factor 1 nothing is rebuilt, so a box taken from the mesh survives.
void Portal::Scale(float s)
{
    if (s == 1.0f)
        return;
    for (int i = 0; i < Polygon.UsedVerts(); ++i)
        Polygon.verts[i] *= s;
    BuildBox();
    // The reverse side is the same outline seen from the other zone.
    BuildOtherPoly();
}

// ---------------------------------------------------------------- AntiPortal

AntiPortal::AntiPortal()
{
    Box.Reset();
}

// WorldMatrix is applied only when the mesh position is not zero, and z is first shrunk to nine
// tenths in mesh space: a vertex at z = 10 enters the transform at 9. If no hull can be built, the
// box stays reset and there are no planes. Adjacencies are not built here.
AntiPortal::AntiPortal(const WorldMesh& mesh)
{
    Box.Reset();
    m_name = String::Sprintf("%s_antyp%d", NameOf(mesh), Counter++);
    DynamicArray<Vector> points;
    const bool moved = mesh.Position.LengthSquared() != 0.0f;
    for (int i = 0; i < mesh.vertices.count; ++i)
    {
        const Vector& p = mesh.vertices[i].pos;
        points.Add(moved ? Vector(p.x, p.y, 0.9f * p.z) * mesh.WorldMatrix : p);
    }
    if (BuildConvexHull(points, Points, Indices))
    {
        Box = mesh.WorldBox;
        BuildConvex();
    }
}

AntiPortal::~AntiPortal()
{
    delete OcclusionVolume;
}

// Clones the occlusion volume, because each object deletes its own; a shared pointer would be
// freed twice.
AntiPortal::AntiPortal(const AntiPortal& other)
    : Object(other), Box(other.Box), Planes(other.Planes), TrianglePlanes(other.TrianglePlanes),
      Adjacency(other.Adjacency), TriangleBytes(other.TriangleBytes),
      OcclusionVolume(other.OcclusionVolume ? new ConvexVolumeResizable(*other.OcclusionVolume) : nullptr),
      Points(other.Points), Indices(other.Indices), Disabled(other.Disabled)
{
}

AntiPortal& AntiPortal::operator=(const AntiPortal& other)
{
    // Without this check self-assignment would delete the volume and then copy from it.
    if (this == &other)
        return *this;
    Object::operator=(other);
    Box = other.Box;
    Planes = other.Planes;
    TrianglePlanes = other.TrianglePlanes;
    Adjacency = other.Adjacency;
    TriangleBytes = other.TriangleBytes;
    delete OcclusionVolume;
    OcclusionVolume = other.OcclusionVolume ? new ConvexVolumeResizable(*other.OcclusionVolume) : nullptr;
    Points = other.Points;
    Indices = other.Indices;
    Disabled = other.Disabled;
    return *this;
}

// Box, planes and adjacencies are not written, as Load rebuilds them from points and indices.
bool AntiPortal::Save(GFile* file)
{
    return Record::WriteString(file, m_name) && Record::WriteArray(file, Points) && Record::WriteArray(file, Indices);
}

bool AntiPortal::Load(GFile* file)
{
    String name = m_name;
    DynamicArray<Vector> points;
    DynamicArray<uint16_t> indices;
    if (!(Record::ReadString(file, name) && Record::ReadArray(file, points) && Record::ReadArray(file, indices)))
    {
        ReportRefusal("ERROR: Anti-portal record: cut short\n");
        return false;
    }
    // The limit of 32767 triangles, or 98301 indices, comes from the int16_t adjacency entries,
    // where -1 means no neighbour.
    if (indices.count % 3 != 0 || indices.count / 3 > 32767)
    {
        ReportRefusal("ERROR: Anti-portal record \"%s\": %d indices are no usable triangle list\n",
                   name.Len() ? name.AsChar() : "", indices.count);
        return false;
    }
    for (int i = 0; i < indices.count; ++i)
        if (indices[i] >= points.count)
        {
            ReportRefusal("ERROR: Anti-portal record \"%s\": index %d outside %d points\n", name.Len() ? name.AsChar() : "",
                       indices[i], points.count);
            return false;
        }
    m_name = name;
    Points = points;
    Indices = indices;
    BuildBox();
    BuildConvex();
    BuildTriangleAdjacencies();
    return true;
}

void AntiPortal::BuildBox()
{
    Box.Reset();
    for (int i = 0; i < Points.count; ++i)
        Box += Points[i];
}

// TrianglePlanes gets the index of the first plane that equals the triangle's within the
// tolerances, so the two triangles of a cube face get the same index.
void AntiPortal::BuildConvex()
{
    Planes.Clear();
    TrianglePlanes.Clear();
    for (int t = 0; t + 2 < Indices.count; t += 3)
    {
        const int a = Indices[t], b = Indices[t + 1], c = Indices[t + 2];
        if (a >= Points.count || b >= Points.count || c >= Points.count)
            continue;
        const Plane p = TrianglePlane(Points[a], Points[b], Points[c]);
        int match = Planes.planes.count;
        for (int i = 0; i < Planes.planes.count; ++i)
        {
            const Plane& q = *Planes.planes[i];
            if (std::fabs(q.a - p.a) <= 0.0001f && std::fabs(q.b - p.b) <= 0.0001f &&
                std::fabs(q.c - p.c) <= 0.0001f && std::fabs(q.d - p.d) <= 0.01f)
            {
                match = i;
                break;
            }
        }
        TrianglePlanes.Add(match);
        Planes.AddPlane(p);
    }
}

// Slot i * 3 + j holds the neighbour across the edge from corner j to the next corner. In a
// tetrahedron of 0 1 2, 0 2 3, 0 3 1 and 1 3 2, edge 1-2 of triangle 0 meets edge 2-1 of triangle
// 3, so slot 1 becomes 3 and slot 11 becomes 0. True only if no slot is left at -1, which takes a
// closed surface with consistent winding.
bool AntiPortal::BuildTriangleAdjacencies()
{
    if (Indices.count == 0)
        return false;
    const int triangles = Indices.count / 3;
    if (triangles > 32767)
        return false; // adjacency entries are 16-bit
    TriangleBytes.Resize(triangles);
    Adjacency.Resize(Indices.count);
    for (int i = 0; i < Adjacency.count; ++i)
        Adjacency[i] = -1;
    // Directed edges of every triangle, by triangle in ascending order: the
    // later triangle k whose edge m runs opposite to edge j of triangle i
    // becomes its neighbour across that edge, and i becomes k's.
    std::unordered_map<unsigned long long, std::vector<std::pair<int, int>>> byEdge;
    for (int k = 0; k < triangles; ++k)
        for (int m = 0; m < 3; ++m)
            byEdge[EdgeKey(Indices[k * 3 + m], Indices[k * 3 + (m + 1) % 3])].push_back({k, m});
    for (int i = 0; i < triangles; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const unsigned c = Indices[i * 3 + j], d = Indices[i * 3 + (j + 1) % 3];
            auto it = byEdge.find(EdgeKey(d, c));
            if (it == byEdge.end())
                continue;
            // Looking only at later triangles handles each pair once, as both slots are written
            // together.
            for (const auto& [k, m] : it->second)
                if (k > i)
                {
                    Adjacency[i * 3 + j] = static_cast<int16_t>(k);
                    Adjacency[k * 3 + m] = static_cast<int16_t>(i);
                }
        }
    for (int i = 0; i < Adjacency.count; ++i)
        if (Adjacency[i] == -1)
            return false;
    return true;
}

// Planes are rebuilt at factor 1 too, while the box then stays as it is. Adjacency depends on
// Indices alone and needs no renewal.
void AntiPortal::Scale(float s)
{
    if (s != 1.0f)
    {
        for (int i = 0; i < Points.count; ++i)
            Points[i] *= s;
        BuildBox();
    }
    BuildConvex();
}
