// Convex pieces of ragdoll parts and their cache entries.

#include "Physics/Ragdolls/RagdollHulls.h"

#include <algorithm>
#include <cmath>

#include "Physics/PhysicsEngine.h"

namespace RagdollHulls
{
namespace
{
// Turns a ragdoll part's points into a scaled convex piece with volume, centroid and bounds, using
// the engine's hull cache when there is one. A cache hit copies the entry and recomputes only the
// bounds; a miss scales the points, merges near duplicates, builds the hull and inserts the result
// under the key. The inertia comes from those bounds alone, not from the hull's shape.
Vector V(const kit::Vec3& v) { return Vector(v.x, v.y, v.z); }

void Bounds(Piece& p)
{
    // With no vertices, as after a failed build, the half extents keep their initial value.
    if (p.vertices.empty())
        return;
    kit::Vec3 mn = p.vertices[0], mx = p.vertices[0];
    for (const kit::Vec3& v : p.vertices)
    {
        mn = kit::Vec3{std::min(mn.x, v.x), std::min(mn.y, v.y), std::min(mn.z, v.z)};
        mx = kit::Vec3{std::max(mx.x, v.x), std::max(mx.y, v.y), std::max(mx.z, v.z)};
    }
    p.halfExtents = kit::Vec3{(mx.x - mn.x) * 0.5f, (mx.y - mn.y) * 0.5f, (mx.z - mn.z) * 0.5f};
}
} // namespace

bool Coplanar(const std::vector<kit::Vec3>& pts)
{
    if (pts.size() < 4)
        return true;
    const Vector a = V(pts[0]);
    // The first point off the line of the first two that are apart, and the
    // plane of the three.
    size_t j = 1;
    while (j < pts.size() && (V(pts[j]) - a).LengthSquared() == 0.0f)
        ++j;
    if (j == pts.size())
        return true;
    const Vector ab = V(pts[j]) - a;
    Vector n(0, 0, 0);
    // Stops at the first point giving a non-zero cross product; if none does, the points share one
    // line and count as coplanar.
    for (size_t k = j + 1; k < pts.size() && n.LengthSquared() == 0.0f; ++k)
        n = Cross(ab, V(pts[k]) - a);
    if (n.LengthSquared() == 0.0f)
        return true;
    n.Normalize();
    for (const kit::Vec3& p : pts)
        if (std::fabs(Dot(n, V(p) - a)) > 1e-11f)
            return false;
    return true;
}

Piece PartPiece(PhysicsEngine* engine, const std::string& key, const std::vector<Vector>& points, float x)
{
    Piece p;
    ConvexHullCache::Entry e;
    if (engine && engine->convexHullCache && engine->convexHullCache->Find(key, x, e))
    {
        for (const Vector& v : e.vertices)
            p.vertices.push_back(kit::Vec3{v.x, v.y, v.z});
        p.planes = int(e.planes.size() / 4);
        p.volume = e.volume;
        p.centroid = kit::Vec3{e.centroid.x, e.centroid.y, e.centroid.z};
        Bounds(p);
        return p;
    }
    std::vector<kit::Vec3> scaled;
    scaled.reserve(points.size());
    for (const Vector& v : points)
        scaled.push_back(kit::Vec3{v.x * x, v.y * x, v.z * x});
    // Merging follows scaling, so the limit is in scaled units: at x = 0.2, points 0.0004 apart
    // end up 0.00008 apart and the later one is dropped.
    std::vector<kit::Vec3> merged;
    for (const kit::Vec3& s : scaled)
    {
        bool near = false;
        for (const kit::Vec3& m : merged)
            if ((V(s) - V(m)).LengthSquared() < 0.0001f * 0.0001f)
            {
                near = true;
                break;
            }
        if (!near)
            merged.push_back(s);
    }
    // If merging leaves fewer than four points or a flat set, the hull is tried on the unmerged
    // points instead.
    if (merged.size() > 3 && !Coplanar(merged))
        scaled = merged;
    kit::Hull hull;
    if (kit::BuildHull(scaled.data(), int(scaled.size()), hull))
    {
        p.vertices = hull.vertices;
        p.planes = int(hull.planes.size() / 4);
        p.volume = kit::HullVolume(hull);
        p.centroid = kit::HullCentroid(hull);
    }
    Bounds(p);
    // A failed build is inserted too, with no vertices and zero volume.
    if (engine && engine->convexHullCache)
    {
        e = ConvexHullCache::Entry{};
        for (const kit::Vec3& v : p.vertices)
            e.vertices.push_back(V(v));
        e.planes = hull.planes;
        e.scale = x;
        e.volume = p.volume;
        e.centroid = V(p.centroid);
        engine->convexHullCache->Insert(key, e);
    }
    return p;
}

kit::Vec3 Inertia(const Piece& piece, float mass) { return kit::BoxMass(piece.halfExtents, mass).inertia; }
} // namespace RagdollHulls
