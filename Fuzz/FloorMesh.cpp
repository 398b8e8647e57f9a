// Feeds arbitrary bytes to the floor builder as a mesh: u16 vertex count
// N, N x (f32 x, y, z), then 16-bit indices to the end (indices may name
// vertices the mesh does not have). The welded mesh keeps its invariants,
// and the floors it yields hold whole triangles.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Geometry/Vertex.h"
#include "Navigation/FloorMeshBuilder.h"
#include "Navigation/PathfinderFloor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    uint16_t n;
    std::memcpy(&n, data, 2);
    size_t at = 2;
    std::vector<MeshVertex> vertices;
    for (int i = 0; i < n && at + 12 <= size; ++i, at += 12)
    {
        MeshVertex v{};
        std::memcpy(&v.pos, data + at, 12);
        vertices.push_back(v);
    }
    std::vector<uint16_t> indices((size - at) / 2);
    if (!indices.empty())
        std::memcpy(indices.data(), data + at, indices.size() * 2);

    FloorMeshBuilder b;
    b.AddWalkableTriangles(vertices.data(), int(vertices.size()), indices.data(), int(indices.size()), 45);
    for (size_t t = 0; t < b.triangles.size(); ++t)
    {
        const FloorMeshTriangle& tri = b.triangles[t];
        for (int e : {tri.edge0, tri.edge1, tri.edge2})
        {
            if (e < 0 || e >= int(b.edges.size()))
                std::abort();
            const FloorMeshEdge& edge = b.edges[static_cast<size_t>(e)];
            if (edge.firstTriangle != int(t) && edge.secondTriangle != int(t))
                std::abort(); // an edge that does not list its triangle back
        }
    }
    for (const FloorMeshEdge& e : b.edges)
        if (e.vertexLow >= e.vertexHigh || e.triangleCount < 1 || e.triangleCount > 2)
            std::abort();
    PathfinderFloorSet set;
    b.ExtractFloors(set);
    int triangles = 0;
    for (const PathfinderFloor& f : set.floors)
    {
        if (f.triangles.Size() % 3 != 0)
            std::abort();
        triangles += f.triangles.Size() / 3;
    }
    if (triangles > int(b.triangles.size()))
        std::abort(); // a triangle went to two floors
    return 0;
}
