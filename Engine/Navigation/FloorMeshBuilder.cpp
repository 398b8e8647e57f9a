/*
 * Turns a triangle mesh into connected walkable floors with their outlines. AddWalkableTriangles
 * keeps the triangles that are flat enough, welds their corners and records which triangles meet
 * at each edge, all in index-linked lists that the other methods share. ExtractFloors then gathers
 * the triangles that are joined by edges and follows the edges with a single triangle, through
 * NextBoundaryEdge, to close the contours. All meshes must be added before the extraction, which
 * marks triangles as visited and never unmarks them, so a second extraction adds no floors.
 */
#include "Navigation/FloorMeshBuilder.h"

#include <cmath>
#include <cstring>
#include <unordered_set>

#include "Core/Geometry/Vertex.h"
#include "Navigation/PathfinderFloor.h"
#include "World/Meshes/WorldMesh.h"

uint32_t FloorMeshBuilder::HashKey(const void* key, int bytes)
{
    const auto* p = static_cast<const uint8_t*>(key);
    uint32_t h = 0;
    for (int i = 0; i < bytes; ++i)
    {
        // The next shift would push the top four bits out, so they are first folded into bits 4 to
        // 7 and the early bytes of a key still count.
        h = (h << 4) + p[i];
        if (h & 0xF0000000u)
            h ^= (h & 0xF0000000u) >> 24;
    }
    return h;
}

size_t FloorMeshBuilder::KeyHash::operator()(const Key& k) const
{
    // The raw bytes are hashed, so Key must have no padding; otherwise equal keys could get
    // different hashes.
    return HashKey(&k, int(sizeof k));
}

// Returns the index of an equal position or appends a new one. 0.0 and -0.0 differ in their bits
// and stay two vertices, so triangles that meet there share no edge.
int FloorMeshBuilder::AddVertex(const Vector& p)
{
    // Positions weld only when bitwise identical; one with a coordinate
    // that is not a number equals nothing, so it is always new.
    const bool comparable = !std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z);
    Key k;
    std::memcpy(&k, &p, sizeof k);
    if (comparable)
    {
        auto it = vertexLookup.find(k);
        if (it != vertexLookup.end())
            return it->second;
    }
    const int index = int(vertices.size());
    vertices.push_back(p);
    if (comparable)
        vertexLookup.emplace(k, index);
    return index;
}

// Returns -1 for a triangle that is already there. The key keeps the order of the corners, so the
// caller must put the smallest index first; the same corners wound the other way count as another
// triangle.
int FloorMeshBuilder::AddTriangle(const FloorMeshTriangle& t)
{
    const Key k{uint32_t(t.vertex0), uint32_t(t.vertex1), uint32_t(t.vertex2)};
    if (triangleLookup.count(k))
        return -1;
    const int index = int(triangles.size());
    triangles.push_back(t);
    triangles.back().visited = false;
    triangleLookup.emplace(k, index);
    return index;
}

// The lower index must come first, as AddEdge stores it. The 0 only fills the third place of the
// key.
int FloorMeshBuilder::FindEdge(int low, int high) const
{
    auto it = edgeLookup.find(Key{uint32_t(low), uint32_t(high), 0});
    return it == edgeLookup.end() ? -1 : it->second;
}

int FloorMeshBuilder::AddEdge(FloorMeshEdge& edge, int triangle, int slot)
{
    if (edge.vertexLow > edge.vertexHigh)
        std::swap(edge.vertexLow, edge.vertexHigh);
    const int found = FindEdge(edge.vertexLow, edge.vertexHigh);
    if (found >= 0)
    {
        FloorMeshEdge& e = edges[static_cast<size_t>(found)];
        if (e.triangleCount == 1)
        {
            // A triangle that names the same pair twice must not become its own neighbour, so the
            // edge stays as it is.
            if (e.firstTriangle != triangle)
            {
                e.secondTriangle = triangle;
                e.secondSlot = slot;
                e.triangleCount = 2;
            }
            return found;
        }
        return -1;
    }
    const int index = int(edges.size());
    edges.push_back(FloorMeshEdge{edge.vertexLow, edge.vertexHigh, 1, triangle, -1, slot, -1});
    edgeLookup.emplace(Key{uint32_t(edge.vertexLow), uint32_t(edge.vertexHigh), 0}, index);
    return index;
}

// Takes back the newest triangle only, and only before AddEdge has run for it: edges keep triangle
// indices, which would then point past the end or at a later triangle. Its vertices stay.
void FloorMeshBuilder::RemoveTriangle()
{
    if (triangles.empty())
        return;
    const FloorMeshTriangle& t = triangles.back();
    // The key is read through a reference into the list, so it has to be erased before the pop.
    triangleLookup.erase(Key{uint32_t(t.vertex0), uint32_t(t.vertex1), uint32_t(t.vertex2)});
    triangles.pop_back();
}

void FloorMeshBuilder::AddWalkableTriangles(const WorldMesh& mesh, int maxSlopeDegrees)
{
    AddWalkableTriangles(mesh.vertices.Elements(), mesh.vertices.Size(), mesh.indices.Elements(), mesh.indices.Size(),
                         maxSlopeDegrees);
}

void FloorMeshBuilder::AddWalkableTriangles(const MeshVertex* verts, int vertexCount, const uint16_t* idx,
                                            int indexCount, int maxSlopeDegrees)
{
    // The limit is the smallest upward part a unit normal may have: 45 degrees give about 0.707,
    // and a slope of exactly the maximum is refused.
    const float limit = std::cos(float(maxSlopeDegrees) * 0.017453292f);
    for (int at = 0; at + 3 <= indexCount; at += 3)
    {
        const int a = idx[at], b = idx[at + 1], c = idx[at + 2];
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
        {
            ++skipped;
            continue;
        }
        const Vector p0 = verts[a].pos, p1 = verts[b].pos, p2 = verts[c].pos;
        // The slope test below is written as a negation so that a normal that is not a number is
        // refused as well.
        Vector n = Cross(p1 - p0, p2 - p0);
        n.Normalize();
        // The level's faces are wound toward their visible side, so a floor's
        // normal points up.
        if (!(n.y > limit))
            continue;
        const int i0 = AddVertex(p0), i1 = AddVertex(p1), i2 = AddVertex(p2);
        int v0, v1, v2;
        // Rotates the corners until the smallest index leads, without changing the winding: (7, 3,
        // 5) and (5, 7, 3) both become (3, 5, 7), so AddTriangle recognises the repeat.
        if (i1 < i0)
        {
            if (i1 < i2)
                v0 = i1, v1 = i2, v2 = i0;
            else
                v0 = i2, v1 = i0, v2 = i1;
        }
        else if (i0 < i2)
            v0 = i0, v1 = i1, v2 = i2;
        else
            v0 = i2, v1 = i0, v2 = i1;
        const int t = AddTriangle(FloorMeshTriangle{v0, v1, v2, -1, -1, -1, false});
        if (t < 0)
            continue;
        // All three pairs are looked up before any edge changes: a pair that
        // has two triangles already refuses the whole triangle.
        const int pairs[3][2] = {{v0, v1}, {v1, v2}, {v2, v0}};
        bool refused = false;
        for (const auto& pr : pairs)
        {
            const int e = FindEdge(std::min(pr[0], pr[1]), std::max(pr[0], pr[1]));
            if (e >= 0 && edges[static_cast<size_t>(e)].triangleCount >= 2)
                refused = true;
        }
        if (refused)
        {
            RemoveTriangle();
            continue;
        }
        // Each slot is one past the edge's own place in the triangle: edge0 gets 1, edge1 gets 2,
        // edge2 gets 0. NextBoundaryEdge depends on this offset.
        const int slots[3] = {1, 2, 0};
        int result[3];
        for (int k = 0; k < 3; ++k)
        {
            FloorMeshEdge e{pairs[k][0], pairs[k][1], 0, 0, 0, 0, 0};
            result[k] = AddEdge(e, t, slots[k]);
        }
        FloorMeshTriangle& tri = triangles[static_cast<size_t>(t)];
        tri.edge0 = result[0];
        tri.edge1 = result[1];
        tri.edge2 = result[2];
    }
}

// Turns around the vertex where the start edge begins, crossing from triangle to triangle over
// shared edges until it meets an edge with one triangle. Gives -1 for a bad index or when an edge
// comes up twice.
int FloorMeshBuilder::NextBoundaryEdge(int start) const
{
    if (start < 0 || start >= int(edges.size()))
        return -1;
    // The passed edges grow as needed: a walk ends at the first edge seen
    // twice, so it is bounded by the edges around one vertex.
    std::unordered_set<int> passed{start};
    int previous = -1;
    int current = start;
    for (;;)
    {
        const FloorMeshEdge& e = edges[static_cast<size_t>(current)];
        int tri, slot;
        // Takes the triangle on the far side of the edge just crossed; the start edge has no
        // previous triangle and uses its first.
        if (e.triangleCount == 1 || previous != e.firstTriangle)
            tri = e.firstTriangle, slot = e.firstSlot;
        else
            tri = e.secondTriangle, slot = e.secondSlot;
        previous = tri;
        const FloorMeshTriangle& t = triangles[static_cast<size_t>(tri)];
        // The edge of the same triangle that ends where this one begins.
        const int32_t list[3] = {t.edge0, t.edge1, t.edge2};
        // For edge0 (v0 to v1) the slot is 1, so this picks edge2 (v2 to v0), which ends at v0.
        // Contours therefore run against the triangles' winding.
        const int next = list[(slot + 1) % 3];
        if (next < 0 || !passed.insert(next).second)
            return -1;
        if (edges[static_cast<size_t>(next)].triangleCount == 1)
            return next;
        current = next;
    }
}

void FloorMeshBuilder::ExtractFloors(PathfinderFloorSet& set, bool validate)
{
    int remaining = int(triangles.size());
    if (remaining == 0)
        return;
    int start = 0;
    std::vector<int> stack, boundary;
    // Where each edge stands in the boundary list (-1: not there).
    std::vector<int> at(edges.size(), -1);
    while (remaining > 0)
    {
        PathfinderFloor floor;
        // The search never has to go back, because visited triangles stay visited.
        while (start < int(triangles.size()) && triangles[static_cast<size_t>(start)].visited)
            ++start;
        if (start >= int(triangles.size()))
            break;
        boundary.clear();
        stack.assign(1, start);
        triangles[static_cast<size_t>(start)].visited = true;
        --remaining;
        while (!stack.empty())
        {
            const int ti = stack.back();
            stack.pop_back();
            const FloorMeshTriangle& t = triangles[static_cast<size_t>(ti)];
            floor.triangles.Add(vertices[static_cast<size_t>(t.vertex0)]);
            floor.triangles.Add(vertices[static_cast<size_t>(t.vertex1)]);
            floor.triangles.Add(vertices[static_cast<size_t>(t.vertex2)]);
            for (int ei : {t.edge0, t.edge1, t.edge2})
            {
                const FloorMeshEdge& e = edges[static_cast<size_t>(ei)];
                if (e.triangleCount == 1)
                {
                    at[static_cast<size_t>(ei)] = int(boundary.size());
                    boundary.push_back(ei);
                    continue;
                }
                const int other = e.firstTriangle == ti ? e.secondTriangle : e.firstTriangle;
                if (!triangles[static_cast<size_t>(other)].visited)
                {
                    // Marked when pushed, not when popped, so a triangle reached from two
                    // neighbours is stacked and counted once.
                    triangles[static_cast<size_t>(other)].visited = true;
                    --remaining;
                    stack.push_back(other);
                }
            }
        }
        bool failed = false;
        while (!boundary.empty() && !failed)
        {
            // Each turn starts a contour at a boundary edge not used yet, so a floor with holes
            // gets several contours.
            const int first = boundary.back();
            boundary.pop_back();
            at[static_cast<size_t>(first)] = -1;
            FloorContour contour;
            int current = first;
            int next = NextBoundaryEdge(first);
            for (;;)
            {
                if (next < 0)
                {
                    failed = true;
                    break;
                }
                const FloorMeshEdge& c = edges[static_cast<size_t>(current)];
                const FloorMeshEdge& n = edges[static_cast<size_t>(next)];
                // The contour point is the vertex both edges share. A lone triangle 0, 1, 2 starts
                // at its last edge (0, 2), continues with (1, 2) and (0, 1), and yields the points
                // 2, 1, 0.
                const int shared =
                    (c.vertexLow == n.vertexLow || c.vertexLow == n.vertexHigh) ? c.vertexLow : c.vertexHigh;
                contour.points.Add(vertices[static_cast<size_t>(shared)]);
                if (next == first)
                    break;
                const int pos = at[static_cast<size_t>(next)];
                // The walk came back to an edge already used, but not to its first one, so the
                // contour cannot close.
                if (pos < 0)
                {
                    failed = true;
                    break;
                }
                // The last entry fills the gap, so removal needs no search or shifting: taking 4
                // out of {4, 7, 9} leaves {9, 7}. The -1 is written last because the removed edge
                // may itself be the last entry.
                const int last = boundary.back();
                boundary[static_cast<size_t>(pos)] = last;
                at[static_cast<size_t>(last)] = pos;
                boundary.pop_back();
                at[static_cast<size_t>(next)] = -1;
                current = next;
                next = NextBoundaryEdge(current);
            }
            if (failed)
                break;
            // A validated outline that is not usable ends this floor's
            // tracing; the floor keeps the outlines found before.
            if (!contour.ComputeWinding(validate))
                break;
            floor.contours.push_back(std::move(contour));
        }
        // Tracing that stopped early leaves edges in the list; their positions are reset before
        // the next floor clears it.
        for (int ei : boundary)
            at[static_cast<size_t>(ei)] = -1;
        // A failed trace drops the whole floor, and its triangles stay visited, so it is not tried
        // again.
        if (!failed)
            set.floors.push_back(std::move(floor));
    }
}
