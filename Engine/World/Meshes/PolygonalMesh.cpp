/*
 * Cuts convex polygons, and whole meshes made of them, by a plane and turns the result back into
 * triangles. A mesh is built from an indexed triangle list, one polygon per triangle; splitting it
 * sorts or cuts each polygon into a back and a front mesh, and CreateMesh writes the polygons out
 * as triangle fans. Corners within a small distance of the plane count as lying on it, which keeps
 * cuts from producing slivers there.
 */
#include "World/Meshes/PolygonalMesh.h"

#include <cstring>

#include "Core/System/LogBuffer.h"
#include "Core/System/Refusals.h"
#include "Entities/SimpleMesh.h"
#include "World/Meshes/WorldMesh.h"

namespace
{
enum Side : int
{
    SideOn = 0,
    SideFront = 1,
    SideBack = 2,
};

// The limits themselves belong to the plane: with epsilon 0.001, a distance of exactly 0.001 is
// still on it.
Side SideOf(float distance, float epsilon)
{
    if (distance > epsilon)
        return SideFront;
    if (distance < -epsilon)
        return SideBack;
    return SideOn;
}

// Where the edge from a to b crosses the plane. Coordinates along an axis
// the plane is square to land exactly on it.
MeshVertex Crossing(const MeshVertex& a, const MeshVertex& b, float da, float db, const Plane& plane)
{
    // The corners must lie on opposite sides, so the divisor is not zero. Distances 3 and -1 give
    // t = 3 / 4 = 0.75, three quarters of the way from a to b.
    const float t = da / (da - db);
    MeshVertex v = a;
    const float n[3] = {plane.a, plane.b, plane.c};
    for (int i = 0; i < 3; ++i)
    {
        if (n[i] == 1.0f)
            v.pos[i] = plane.d;
        else if (n[i] == -1.0f)
            v.pos[i] = -plane.d;
        else
            v.pos[i] = a.pos[i] + (b.pos[i] - a.pos[i]) * t;
    }
    Vector normal = a.lit.normal + (b.lit.normal - a.lit.normal) * t;
    // Blending shortens a normal, so it is scaled back to unit length. Opposite normals can cancel
    // out to nearly nothing, and those are left unscaled to avoid dividing by almost zero.
    if (normal.Length() > 1e-7f)
        normal.Normalize();
    v.lit.normal = normal;
    v.lit.uv.u = a.lit.uv.u + (b.lit.uv.u - a.lit.uv.u) * t;
    v.lit.uv.v = a.lit.uv.v + (b.lit.uv.v - a.lit.uv.v) * t;
    return v;
}
} // namespace

// ---------------------------------------------------------------- ConvexMeshPolygon

ConvexMeshPolygon::ConvexMeshPolygon(const ConvexMeshPolygon& other) : count(other.count), tag(other.tag)
{
    std::memcpy(static_cast<void*>(vertices), static_cast<const void*>(other.vertices), sizeof(vertices));
}

ConvexMeshPolygon& ConvexMeshPolygon::operator=(const ConvexMeshPolygon& other)
{
    if (this != &other)
    {
        count = other.count;
        tag = other.tag;
        for (int i = 0; i < count; ++i)
            vertices[i] = other.vertices[i];
    }
    return *this;
}

// A corner beyond MaxPolyVerts is ignored, which keeps count within the array.
ConvexMeshPolygon& ConvexMeshPolygon::operator+=(const MeshVertex& v)
{
    if (count < MaxPolyVerts)
        vertices[count++] = v;
    return *this;
}

void ConvexMeshPolygon::Reverse()
{
    for (int i = 0, j = count - 1; i < j; ++i, --j)
    {
        const MeshVertex t = vertices[i];
        vertices[i] = vertices[j];
        vertices[j] = t;
    }
}

int ConvexMeshPolygon::Classify(const Plane& plane, float epsilon) const
{
    int on = 0, frontOrOn = 0, backOrOn = 0;
    for (int i = 0; i < count; ++i)
    {
        const Side s = SideOf(plane.Distance(vertices[i].pos), epsilon);
        on += s == SideOn;
        frontOrOn += s != SideBack;
        backOrOn += s != SideFront;
    }
    // Corners on the plane are in all three tallies, so this test must come first; an empty
    // polygon also ends here. Sides on, front, front give 1, 3 and 1 of 3 corners, hence InFront.
    if (on == count)
        return OnPlane;
    if (frontOrOn == count)
        return InFront;
    if (backOrOn == count)
        return Behind;
    return Spanning;
}

// Returns 0 when the polygon was cut and both outputs are filled. For Behind or InFront only that
// side holds a copy. The outputs are emptied first, so neither may be this polygon.
int ConvexMeshPolygon::Split(const Plane& plane, ConvexMeshPolygon& front, ConvexMeshPolygon& back,
                             float epsilon) const
{
    front.count = 0;
    back.count = 0;
    float distance[MaxPolyVerts + 1];
    Side side[MaxPolyVerts + 1];
    int fronts = 0, backs = 0;
    for (int i = 0; i < count; ++i)
    {
        distance[i] = plane.Distance(vertices[i].pos);
        side[i] = SideOf(distance[i], epsilon);
        fronts += side[i] == SideFront;
        backs += side[i] == SideBack;
    }
    // The extra slot repeats corner 0, so the walk below can look at side[i + 1] for the last
    // corner without wrapping.
    distance[count] = count ? distance[0] : 0.0f;
    side[count] = count ? side[0] : SideOn;

    // A polygon lying wholly on the plane also has no front corner and goes to the back, unlike in
    // Classify, which reports it as OnPlane.
    if (fronts == 0)
    {
        back = *this;
        return Behind;
    }
    if (backs == 0)
    {
        front = *this;
        return InFront;
    }
    // Fewer than three corners across the plane make no polygon on either
    // side (walking a two-corner polygon would cross its one edge twice).
    if (count < 3)
        return Degenerate;
    for (int i = 0; i < count; ++i)
    {
        const MeshVertex& v = vertices[i];
        if (side[i] == SideOn)
        {
            front += v;
            back += v;
            continue;
        }
        (side[i] == SideFront ? front : back) += v;
        const Side next = side[i + 1];
        // A crossing is added only between opposite sides; a next corner on the plane joins both
        // halves in its own turn. For a square with distances 1, 1, -1, -1 the front becomes v0,
        // v1, c1, c2 and the back c1, v2, v3, c2, both in the original winding.
        if (next != SideOn && next != side[i])
        {
            const MeshVertex& w = vertices[i + 1 < count ? i + 1 : 0];
            const MeshVertex c = Crossing(v, w, distance[i], distance[i + 1], plane);
            front += c;
            back += c;
        }
    }
    if (front.count < 3 || back.count < 3)
        return Degenerate;
    front.tag = tag;
    back.tag = tag;
    return 0;
}

// ---------------------------------------------------------------- PolygonalMesh

PolygonalMesh::PolygonalMesh(const SimpleMesh& mesh)
{
    const int triangles = mesh.indices.count / 3;
    for (int t = 0; t < triangles; ++t)
    {
        ConvexMeshPolygon p;
        for (int k = 0; k < 3; ++k)
        {
            const int index = mesh.indices.data[t * 3 + k];
            // An index out of range is skipped. The polygon is still added with fewer corners, and
            // CreateMesh makes no triangle of it.
            if (index < mesh.vertices.count)
                p += mesh.vertices.data[index];
        }
        polygons.Add(p);
    }
    RecomputeBox();
}

// The back mesh comes first here, while the polygon's Split takes the front first. Both are
// cleared at the start, so neither may be this mesh.
int PolygonalMesh::Split(const Plane& plane, PolygonalMesh& back, PolygonalMesh& front) const
{
    back.polygons.Clear();
    front.polygons.Clear();
    ConvexMeshPolygon f, b;
    for (int i = 0; i < polygons.count; ++i)
    {
        switch (polygons.data[i].Split(plane, f, b, 0.001f))
        {
        case 0:
            back.polygons.Add(b);
            front.polygons.Add(f);
            break;
        case ConvexMeshPolygon::InFront:
            front.polygons.Add(polygons.data[i]);
            break;
        case ConvexMeshPolygon::Behind:
            back.polygons.Add(polygons.data[i]);
            break;
        default:
            break; // degenerate: dropped
        }
    }
    back.RecomputeBox();
    front.RecomputeBox();
    // Tested first, so a mesh that leaves no polygon on either side is reported as InFront.
    if (back.polygons.count == 0)
        return ConvexMeshPolygon::InFront;
    if (front.polygons.count == 0)
        return ConvexMeshPolygon::Behind;
    return 0;
}

void PolygonalMesh::CreateMesh(WorldMesh& target) const
{
    target.vertices.Clear();
    target.indices.Clear();
    // Old strip indices must go, since MeshBufferCache::Acquire prefers them to the plain indices
    // when it makes the index stream.
    target.stripIndices.Clear();
    bool full = false;
    for (int i = 0; i < polygons.count && !full; ++i)
    {
        const ConvexMeshPolygon& p = polygons.data[i];
        // Fans out from corner 0: five corners give 0 1 2, 0 2 3 and 0 3 4. Triangles share no
        // vertices, so the limit is reached after 21845 of them, at 65535 corners.
        for (int j = 1; j + 1 < p.count; ++j)
        {
            // Corners are numbered with 16-bit indices.
            if (target.vertices.count + 3 > 65536)
            {
                ReportRefusal("WARNING: Polygonal mesh: \"%s\" would need more than 65536 corners; the rest is left out\n",
                           target.GetName().Len() ? target.GetName().AsChar() : "");
                full = true;
                break;
            }
            for (const MeshVertex* v : {&p.vertices[0], &p.vertices[j], &p.vertices[j + 1]})
            {
                target.indices.Add(static_cast<uint16_t>(target.vertices.count));
                target.vertices.Add(*v);
            }
        }
    }
    // A single submesh is stretched over all the new triangles; with several, their ranges are
    // left as they were.
    if (target.submeshes.count == 1)
    {
        target.submeshes.data[0].firstIndex = 0;
        target.submeshes.data[0].primitiveCount = target.indices.count / 3;
    }
}

void PolygonalMesh::RecomputeBox()
{
    box.Reset();
    for (int i = 0; i < polygons.count; ++i)
        for (int k = 0; k < polygons.data[i].count; ++k)
            box += polygons.data[i].vertices[k].pos;
}
