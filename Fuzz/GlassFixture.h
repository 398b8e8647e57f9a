// The small level of the glass block fuzz target and its seeds: an engine
// with a world, its physics, a floor and one breakable pane cut into its
// pieces, built the same way each time so that blocks written from it fit.
#pragma once

#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsWorld.h"
#include "System/VyxSystem.h"
#include "World/Glass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace fuzzglass
{
inline WorldMesh* Box(char const* name, const Vector& lo, const Vector& hi, uint16_t number)
{
    WorldMesh* m = new WorldMesh;
    m->SetName(String(name));
    for (int c = 0; c < 8; ++c)
    {
        const Vector p((c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z);
        m->vertices.Add(MeshVertex(p, Vector(0, 0, 1), TexCoord(p.x, p.y)));
    }
    const uint16_t faces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};
    for (const auto& f : faces)
        for (uint16_t i : {f[0], f[1], f[2], f[0], f[2], f[3]})
            m->indices.Add(i);
    Submesh sub;
    sub.primitiveCount = 12;
    m->submeshes.Add(sub);
    m->Flags |= WorldMesh::FlagNTU;
    m->meshNumber = number;
    m->RecomputeBox();
    m->Init();
    return m;
}

inline World* MakeGlassWorld()
{
    GEngine = new VyxSystem;
    GEngine->world = new World;
    GEngine->physics = new PhysicsEngine;
    World* w = GEngine->world;
    w->physicsWorld = GEngine->physics->MakePhysicsWorld(w, 5.0f, 0.3f);
    for (WorldMesh* m : {Box("floor", Vector(-10, -1, -10), Vector(10, 0, 10), 0),
                         Box("breakglass_window", Vector(-1, 0, -0.02f), Vector(1, 2, 0.02f), 1)})
    {
        w->AddEntity(m);
        w->MeshesTableToSlotAdd(m);
    }
    w->glasses.Add(new Glass(w->meshes.data[1]));
    w->physicsWorld->ReloadWorld();
    w->physicsWorld->Start(true);
    w->BuildGlasses();
    return w;
}

inline void DestroyGlassWorld()
{
    delete GEngine->world;
    GEngine->world = nullptr;
    delete GEngine->physics;
    GEngine->physics = nullptr;
    delete GEngine;
    GEngine = nullptr;
}
} // namespace fuzzglass
