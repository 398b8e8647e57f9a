/*
 * Builds a convex hull by adding points one at a time. TryHull starts from a tetrahedron of widely
 * spaced points; each later point outside the hull replaces the faces it can see with new ones
 * joining their outline to it. Replaced faces stay in the list, only marked dead, so face indices
 * remain valid. BuildConvexHull checks the input, chooses the tolerance, and packs the live faces
 * into new arrays that reach the outputs only on success.
 */
#include "Physics/ConvexHull.h"

#include <cmath>
#include <unordered_set>
#include <vector>

namespace
{
struct Face
{
    // Indices into the input points. Dot(n, x) - d is the signed distance of x from the face's
    // plane, positive outside.
    int a, b, c;
    Vector n; // outward: (b - a) x (c - a), normalised
    float d;
    bool alive;
};

Face MakeFace(const DynamicArray<Vector>& p, int a, int b, int c)
{
    Vector n = Cross(p[b] - p[a], p[c] - p[a]);
    const float len = n.Length();
    // A triangle without area keeps a zero normal and a zero d, so no point ever counts as in
    // front of it.
    if (len > 0.0f)
        n = n * (1.0f / len);
    return Face{a, b, c, n, Dot(n, p[a]), true};
}

float DistanceToLine(const Vector& p, const Vector& a, const Vector& b)
{
    const Vector ab = b - a;
    const float len = ab.Length();
    if (len == 0.0f)
        return 0.0f;
    return Cross(p - a, ab).Length() / len;
}

// Keys are directed: the edge from 1 to 2 and the edge from 2 to 1 differ, which the outline
// search relies on.
long long EdgeKey(int u, int v) { return (static_cast<long long>(u) << 32) | static_cast<unsigned>(v); }

// A hull built with the attempt's tolerance; false when the points are
// degenerate at that tolerance.
bool TryHull(const DynamicArray<Vector>& p, float eps, std::vector<Face>& faces)
{
    const int n = p.count;
    int i0 = 0;
    for (int i = 1; i < n; ++i)
        if (p[i].x < p[i0].x)
            i0 = i;
    // The seeds are the point of lowest x, the one farthest from it, the one farthest from their
    // line and the one farthest from that plane. Each distance must exceed eps; otherwise the
    // points coincide, lie on a line or lie in a plane, and the attempt fails.
    int i1 = -1;
    float best = eps;
    for (int i = 0; i < n; ++i)
    {
        const float d = (p[i] - p[i0]).Length();
        if (d > best)
            best = d, i1 = i;
    }
    if (i1 < 0)
        return false;
    int i2 = -1;
    best = eps;
    for (int i = 0; i < n; ++i)
    {
        const float d = DistanceToLine(p[i], p[i0], p[i1]);
        if (d > best)
            best = d, i2 = i;
    }
    if (i2 < 0)
        return false;
    const Face base = MakeFace(p, i0, i1, i2);
    int i3 = -1;
    best = eps;
    for (int i = 0; i < n; ++i)
    {
        const float d = std::fabs(Dot(base.n, p[i]) - base.d);
        if (d > best)
            best = d, i3 = i;
    }
    if (i3 < 0)
        return false;

    faces.clear();
    // The side i3 lies on decides the winding, so that all four normals point outwards. Each edge
    // then runs in opposite directions in its two faces.
    if (Dot(base.n, p[i3]) - base.d > 0.0f)
    {
        faces.push_back(MakeFace(p, i0, i2, i1));
        faces.push_back(MakeFace(p, i0, i1, i3));
        faces.push_back(MakeFace(p, i1, i2, i3));
        faces.push_back(MakeFace(p, i2, i0, i3));
    }
    else
    {
        faces.push_back(MakeFace(p, i0, i1, i2));
        faces.push_back(MakeFace(p, i0, i3, i1));
        faces.push_back(MakeFace(p, i1, i3, i2));
        faces.push_back(MakeFace(p, i2, i3, i0));
    }

    std::vector<int> visible;
    std::unordered_set<long long> edges;
    for (int i = 0; i < n; ++i)
    {
        if (i == i0 || i == i1 || i == i2 || i == i3)
            continue;
        visible.clear();
        // Points within eps of a face do not count as outside it, so the finished hull may leave a
        // point out by about that much.
        for (int f = 0; f < static_cast<int>(faces.size()); ++f)
            if (faces[f].alive && Dot(faces[f].n, p[i]) - faces[f].d > eps)
                visible.push_back(f);
        if (visible.empty())
            continue;
        edges.clear();
        for (int f : visible)
        {
            const Face& face = faces[f];
            edges.insert(EdgeKey(face.a, face.b));
            edges.insert(EdgeKey(face.b, face.c));
            edges.insert(EdgeKey(face.c, face.a));
        }
        for (int f : visible)
        {
            faces[f].alive = false;
            // The corners are copied first because push_back below may move the faces in memory.
            const int v[3] = {faces[f].a, faces[f].b, faces[f].c};
            for (int e = 0; e < 3; ++e)
            {
                const int u = v[e], w = v[(e + 1) % 3];
                // An edge lies on the outline when its reverse is in no visible face. With 1-2-3
                // and 1-3-4 visible, the edge between 1 and 3 is inside and the other four each
                // get a new face. Keeping the order u, w keeps the winding outward.
                if (!edges.count(EdgeKey(w, u)))
                    faces.push_back(MakeFace(p, u, w, i));
            }
        }
    }
    return true;
}
} // namespace

bool BuildConvexHull(const DynamicArray<Vector>& points, DynamicArray<Vector>& hullVertices,
                     DynamicArray<uint16_t>& hullIndices)
{
    const int n = points.count;
    if (n < 4 || n > MaxHullInputPoints)
        return false;
    float extent = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const Vector& q = points[i];
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z))
            return false;
        extent = std::fmax(extent, std::fmax(std::fabs(q.x), std::fmax(std::fabs(q.y), std::fabs(q.z))));
    }
    std::vector<Face> faces;
    // A second attempt with a looser tolerance for nearly flat point sets.
    bool built = false;
    // The tolerance follows the largest absolute coordinate, not the size of the set: an extent of
    // 100 gives 0.001, then 0.1. The floor of 1e-6 covers tiny inputs.
    for (float scale : {1e-5f, 1e-3f})
        if ((built = TryHull(points, std::fmax(extent * scale, 1e-6f), faces)))
            break;
    if (!built)
        return false;

    std::vector<int> remap(n, -1);
    DynamicArray<Vector> vertices;
    DynamicArray<uint16_t> indices;
    for (const Face& f : faces)
    {
        if (!f.alive)
            continue;
        // Output winding: (P2 - P0) x (P1 - P0) points out, so b and c swap.
        for (int v : {f.a, f.c, f.b})
        {
            // A point gets its output index at first use, so points inside the hull are dropped
            // and shared corners appear once.
            if (remap[v] < 0)
            {
                remap[v] = vertices.count;
                vertices.Add(points[v]);
            }
            indices.Add(static_cast<uint16_t>(remap[v]));
        }
    }
    // Twelve indices are four triangles, the fewest that close a volume.
    if (indices.count < 12)
        return false;
    hullVertices = vertices;
    hullIndices = indices;
    return true;
}
