#pragma once

// Welds the walkable triangles of world meshes into shared vertices and
// records which triangles use each edge; the floor extraction reads this to
// split the walkable surface into connected floors and trace their outlines.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Core/Math/Vector.h"

class MeshVertex;
class PathfinderFloorSet;
class WorldMesh;

struct FloorMeshTriangle
{
    int32_t vertex0, vertex1, vertex2; // smallest first, winding kept
    int32_t edge0, edge1, edge2;       // v0-v1, v1-v2, v2-v0
    bool visited;
};

struct FloorMeshEdge
{
    int32_t vertexLow, vertexHigh;
    int32_t triangleCount;
    int32_t firstTriangle, secondTriangle;
    int32_t firstSlot, secondSlot;
};

class FloorMeshBuilder
{
public:
    // The hash of a key's bytes (positions and triples 12 bytes, edges 8).
    static uint32_t HashKey(const void* key, int bytes);

    // The walkable triangles of a mesh: those facing up within the slope
    // limit (the level's faces are wound toward their visible side). A
    // triangle naming a vertex outside the mesh is skipped and counted.
    void AddWalkableTriangles(const WorldMesh& mesh, int maxSlopeDegrees);
    void AddWalkableTriangles(const MeshVertex* vertices, int vertexCount, const uint16_t* indices, int indexCount,
                              int maxSlopeDegrees);
    int AddVertex(const Vector& position);
    int AddTriangle(const FloorMeshTriangle& triangle);
    int AddEdge(FloorMeshEdge& edge, int triangle, int slot);
    void RemoveTriangle();
    int NextBoundaryEdge(int edge) const;
    // Appends the floors of the triangles to the set. With validate (the
    // second generation's floors) an outline too short or turning too
    // little ends its floor's tracing.
    void ExtractFloors(PathfinderFloorSet& floorSet, bool validate = false);

    int SkippedTriangles() const { return skipped; }

    std::vector<Vector> vertices;
    std::vector<FloorMeshTriangle> triangles;
    std::vector<FloorMeshEdge> edges;

private:
    struct Key
    {
        uint32_t a, b, c;
        bool operator==(const Key& o) const { return a == o.a && b == o.b && c == o.c; }
    };
    struct KeyHash
    {
        size_t operator()(const Key& k) const;
    };
    int FindEdge(int low, int high) const;

    std::unordered_map<Key, int32_t, KeyHash> vertexLookup, edgeLookup, triangleLookup;
    int skipped = 0;
};
