// Reads arbitrary bytes as one world-mesh record; a record that loads is
// written again (it must load back), given tangents, and made into a zone,
// a portal and an anti-portal the way the level loader does.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Files/GFile.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    WorldMesh mesh;
    if (mesh.LoadMesh(&file) != 1)
        return 0;
    {
        void* out = std::malloc(64);
        GMemFile written;
        written.OpenBlock(out, 0, 64, true);
        mesh.SaveMesh(&written);
        written.Seek(0, 0);
        WorldMesh back;
        if (back.LoadMesh(&written) != 1)
            std::abort(); // the writer made a record its reader refuses
    }
    mesh.SetupTangents();
    mesh.SetupFlags();
    mesh.RecomputeBox();
    World world;
    Portal portal;
    portal.BuildFromMesh(&world, mesh);
    AntiPortal anti(mesh);
    anti.BuildTriangleAdjacencies();
    Zone zone;
    for (int i = 0; i < mesh.vertices.count; ++i)
        zone.Points.Add(mesh.vertices[i].pos);
    for (int i = 0; i < mesh.indices.count; ++i)
        zone.Indices.Add(mesh.indices[i]);
    zone.BuildConvex();
    zone.IsABoxReally();
    zone.PointTest(Vector(0, 0, 0));
    return 0;
}
