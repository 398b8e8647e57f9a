#pragma once

#include "Core/Containers/DynamicArray.h"
#include "Core/Geometry/Vertex.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Plane.h"

class SimpleMesh;
class WorldMesh;

// A convex polygon whose corners are whole mesh vertices (position, normal,
// texture coordinate), cut by planes for breaking meshes apart.
class ConvexMeshPolygon
{
public:
    static constexpr int MaxPolyVerts = 32;

    // Classify and Split results.
    enum : int
    {
        OnPlane = 1,
        InFront = 2,
        Behind = 3,
        Spanning = 4,
        Degenerate = -5,
    };

    ConvexMeshPolygon() = default;
    ConvexMeshPolygon(const ConvexMeshPolygon& other);
    ConvexMeshPolygon& operator=(const ConvexMeshPolygon& other);

    // Appends a corner; a polygon of MaxPolyVerts corners stays as it is.
    ConvexMeshPolygon& operator+=(const MeshVertex& v);
    void Reverse();
    // OnPlane (every corner within epsilon, or no corner), InFront (every
    // corner in front or on), Behind (every corner behind or on), Spanning.
    int Classify(const Plane& plane, float epsilon) const;
    // Behind (the whole polygon went to back), InFront (to front), 0 (both
    // parts hold at least three corners) or Degenerate. A part that would
    // need more than MaxPolyVerts corners keeps the first MaxPolyVerts.
    int Split(const Plane& plane, ConvexMeshPolygon& front, ConvexMeshPolygon& back, float epsilon) const;

    MeshVertex vertices[MaxPolyVerts];
    int count = 0;
    int tag = -1;
};

// The triangles of a mesh as polygons, split by planes into a front and a
// back mesh and turned back into a world mesh's triangles.
class PolygonalMesh
{
public:
    PolygonalMesh() { box.Reset(); }
    explicit PolygonalMesh(const SimpleMesh& mesh);

    // 0 when both parts hold polygons, ConvexMeshPolygon::InFront when the
    // back part is empty (also for an empty mesh), Behind when the front
    // part is.
    int Split(const Plane& plane, PolygonalMesh& back, PolygonalMesh& front) const;
    // Replaces the target's triangles: each polygon as a fan, corners not
    // shared. Triangles past the 16-bit index range are left out (with a log
    // line).
    void CreateMesh(WorldMesh& target) const;
    void RecomputeBox();

    DynamicArray<ConvexMeshPolygon> polygons;
    BoundingBox box;
};
