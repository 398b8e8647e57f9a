#pragma once

#include <cstdint>

#include "Core/Geometry/ConvexVolume.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Plane.h"
#include "Core/Math/Vector.h"

class ConvexVolumeResizable;

// A convex polygon of at most 32 vertices in winding order, used by portals,
// anti-portals, portal clipping and polygon splitting. Its winding normal is
// the unit vector of (V1 − V0) × (V2 − V0).
//
// Every operation keeps within the fixed array: a count field outside 0 to 32
// is read as the nearest bound, and vertices beyond 32 that an operation
// would produce are dropped (see Split and Extrude).
class ConvexPolygon
{
public:
    static constexpr int MaxPolyVerts = 32;

    // Results of Classify.
    enum
    {
        OnPlane = 1,
        InFront = 2,
        Behind = 3,
        Spanning = 4,
    };

    Vector verts[MaxPolyVerts];
    int32_t count;
    int32_t tag;   // carried for the owner (portals keep an index here), −1 when unset

    ConvexPolygon() : count(0), tag(-1) {}
    ConvexPolygon(const ConvexPolygon&) = default;
    // Copies the tag, the count and the vertices in use.
    ConvexPolygon& operator=(const ConvexPolygon& other);

    // Appends a vertex; ignored when the polygon already holds 32.
    ConvexPolygon& operator+=(const Vector& v);

    int UsedVerts() const { return count < 0 ? 0 : (count > MaxPolyVerts ? MaxPolyVerts : count); }

    // The unit winding normal; (0, 0, 0) with fewer than three vertices.
    Vector GetNormal() const;

    void Reverse();

    // A square of half-side size on the plane, wound against the plane's
    // normal. Returns 1, or 0 (count 0) when the normal has NaN components.
    int CreateFromPlane(const Plane& p, float size);

    // OnPlane when every vertex is within eps of the plane (also for no
    // vertices), else InFront when none is behind, Behind when none is in
    // front, Spanning otherwise.
    int Classify(const Plane& p, float eps) const;

    // Cuts the polygon by the plane. Returns 0 when it was cut into two
    // parts, 2 when it lies wholly in front (copied to front), 3 when no
    // vertex lies in front (copied to back) and −5 when a part ended with
    // fewer than three vertices. A part of a 32-vertex polygon that would
    // need a 33rd vertex keeps the first 32.
    int Split(const Plane& p, ConvexPolygon& front, ConvexPolygon& back, float eps) const;

    // True when some vertex, moved by ±eps along the normal, lies inside the
    // box or on its boundary.
    bool BoxTest(const BoundingBox& box, float eps) const;
    // True when the bounds of the vertices moved by ±eps along the normal
    // overlap the box with a positive extent on every axis.
    bool BoxTestForBoxTypeZonePortalInclusion(const BoundingBox& box, float eps) const;
    // True when the centroid moved by +eps or −eps along the normal lies
    // inside the volume; a volume without planes contains everything.
    bool ConvexVolumeTest(const ConvexVolumeResizable& volume, float eps) const;

    // The slab of thickness 2h around the polygon: the front and back planes,
    // then one plane per edge. Only 16 planes fit, so of a polygon with more
    // than 14 vertices the planes of the first 14 edges are kept. A polygon
    // without vertices gives a volume without planes.
    ConvexVolume Extrude(float h) const;
};
