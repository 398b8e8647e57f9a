#pragma once

// Small meshes for the world tests: boxes (closed, wound as the level's
// meshes of their name are), quads (portals) and packages of them.

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/Files/GFile.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace worldtest
{
inline WorldMesh* MakeMesh(char const* name, const std::vector<Vector>& points, const std::vector<uint16_t>& tris,
                           bool ntu = true)
{
    WorldMesh* m = new WorldMesh;
    m->SetName(String(name));
    for (const Vector& p : points)
        m->vertices.Add(ntu ? MeshVertex(p, Vector(0, 1, 0), TexCoord(p.x, p.z))
                            : MeshVertex(p, 0u, TexCoord(p.x, p.z), TexCoord(p.z, p.x)));
    for (uint16_t i : tris)
        m->indices.Add(i);
    if (ntu)
        m->Flags |= WorldMesh::FlagNTU;
    Submesh sub;
    sub.firstIndex = 0;
    sub.primitiveCount = static_cast<int32_t>(tris.size() / 3);
    sub.colorLayer.name = String("stone");
    m->submeshes.Add(sub);
    m->RecomputeBox();
    m->Init();
    return m;
}

// True for a name the level loader makes a zone of.
inline bool IsZoneName(const std::string& name)
{
    auto holds = [&](const char* word) { return name.find(word) != std::string::npos; };
    return holds("zone") && !holds("portal") && !holds("antyp");
}

// A closed box. A triangle's front (drawn, touched by pawns) is the side
// (P1 - P0) x (P2 - P0) points to: a solid box faces out; a zone box faces
// in, so that its planes ((P2 - P0) x (P1 - P0)) point out of the zone.
inline WorldMesh* MakeBox(char const* name, const Vector& lo, const Vector& hi, bool ntu = true)
{
    std::vector<Vector> p;
    for (int c = 0; c < 8; ++c)
        p.push_back(Vector((c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z));
    const int faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    const Vector centre = (lo + hi) * 0.5f;
    const float side = IsZoneName(name) ? -1.0f : 1.0f;
    std::vector<uint16_t> tris;
    for (const auto& f : faces)
        for (int t = 0; t < 2; ++t)
        {
            int a = f[0], b = f[1 + t], c = f[2 + t];
            const Vector front = Cross(p[b] - p[a], p[c] - p[a]);
            const Vector out = (p[a] + p[b] + p[c]) * (1.0f / 3.0f) - centre;
            if (Dot(front, out) * side < 0)
                std::swap(b, c);
            tris.insert(tris.end(), {uint16_t(a), uint16_t(b), uint16_t(c)});
        }
    return MakeMesh(name, p, tris, ntu);
}

inline WorldMesh* MakeQuad(char const* name, const Vector& a, const Vector& b, const Vector& c, const Vector& d)
{
    return MakeMesh(name, {a, b, c, d}, {0, 1, 2, 0, 2, 3});
}

// Writes the meshes as a package and deletes them.
inline bool WritePackage(char const* file, std::vector<WorldMesh*> list)
{
    DynamicArray<WorldMesh*> meshes;
    for (WorldMesh* m : list)
        meshes.Add(m);
    const int r = World::SaveMeshPakArray(file, meshes);
    for (WorldMesh* m : list)
        delete m;
    return r == 1;
}

// The bytes a writer produced into memory.
inline std::string Bytes(GMemFile& f)
{
    return std::string(static_cast<char*>(f.GetPtr()), static_cast<size_t>(f.GetSize()));
}
} // namespace worldtest

namespace worldtest
{
// A memory file that grows as it is written.
struct MemWriter
{
    GMemFile file;
    MemWriter() { file.OpenBlock(std::malloc(64), 0, 64, true); }
    std::string Bytes() { return std::string(static_cast<char*>(file.GetPtr()), static_cast<size_t>(file.GetSize())); }
};

// A memory file reading the bytes (which must outlive it).
struct MemReader
{
    GMemFile file;
    explicit MemReader(std::string& bytes) { file.Open(bytes.data(), static_cast<int32_t>(bytes.size()), false); }
};
} // namespace worldtest
