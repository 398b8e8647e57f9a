// Hands arbitrary bytes to the level collision as one level mesh: a 16-bit
// vertex count, a 16-bit index count, a name byte, then the vertex
// positions and the indices. Meshes the import takes get a static body
// that a box falls onto and rays cross.
//
// The engine and its world are made once for the run; each input's mesh
// and box leave the world with the input.
#include "Entities/Entity.h"
#include "FuzzSupport.h"
#include "Physics/Collision/CollisionCodeCache.h"
#include "Physics/PhysicsEngine.h"
#include "Physics/PhysicsObject.h"
#include "Physics/PhysicsWorld.h"
#include "PhysicsFixtures.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// The import writes its collision caches into the run's work folder.
void UseWorkFolder()
{
    static bool done = false;
    if (!done)
        CollisionCodeCache::SetFolder(fuzz::WorkFolder() + "/MOPPCode");
    done = true;
}

struct Fixture
{
    PhysicsEngine engine;
    PhysicsWorld* world = nullptr;
    Fixture()
    {
        engine.stateWithoutEngine = 3;
        world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    }
};

Fixture& Get()
{
    static Fixture* f = new Fixture; // lives for the run
    return *f;
}

const char* const kNames[] = {"floor", "pond_water", "wall_notrace", "barrier", "groundmesh", "wall_statdestShape2"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    UseWorkFolder();
    if (size < 5)
        return 0;
    const int vertexCount = data[0] | data[1] << 8;
    const int indexCount = data[2] | data[3] << 8;
    const char* name = kNames[data[4] % (sizeof kNames / sizeof kNames[0])];
    const std::uint8_t* p = data + 5;
    std::size_t left = size - 5;
    std::vector<float> vertices;
    for (int i = 0; i < vertexCount && left >= 12; ++i, p += 12, left -= 12)
    {
        float v[3];
        std::memcpy(v, p, 12);
        vertices.insert(vertices.end(), {v[0], v[1], v[2], 0, 1, 0, 0, 0});
    }
    std::vector<std::uint16_t> indices;
    for (int i = 0; i < indexCount && left >= 2; ++i, p += 2, left -= 2)
        indices.push_back(std::uint16_t(p[0] | p[1] << 8));

    PhysicsWorld* world = Get().world;
    if (world->GetStaticMeshCount() != 0 || !world->havokWorld->physicsObjects.empty())
        __builtin_trap(); // the last input left a body behind
    fuzz::RestartSteps(world);
    Entity owner(EntityKindWorldMesh);
    LevelMesh mesh;
    mesh.owner = &owner;
    mesh.name = name;
    mesh.packageName = "fuzz";
    mesh.vertices = vertices.data();
    mesh.vertexCount = int(vertices.size() / 8);
    mesh.indices = indices.data();
    mesh.indexCount = int(indices.size());
    world->ReloadWorld({mesh});
    world->Start(true);
    Entity crate;
    crate.SetPosition(Vector(0.0f, 3.0f, 0.0f));
    world->CreateBoxPhysicsObject(&crate, Vector(1, 1, 1), 3);
    for (int i = 0; i < 4; ++i)
        world->Tick(1.0f / 45.0f);
    HitData hit;
    world->LineTrace(Vector(0, 10, 0), Vector(0, -10, 0), hit);
    world->LineTraceFixedGeom(Vector(-3, 10, 1), Vector(2, -10, -1), hit);
    fuzz::Outcome o;
    o.Add(world->LineTraceStaticMesh(&owner, Vector(1, 10, 1), Vector(1, -10, 1), hit));
    if (fuzz::Outcome::Wanted())
    {
        const Vector p = crate.GetPO() ? crate.GetPO()->GetPosition() : Vector(0, 0, 0);
        o.Add(p.x);
        o.Add(p.y);
        o.Add(p.z);
        o.Add(hit.point.x);
        o.Add(hit.point.y);
        o.Add(hit.point.z);
        o.Add(world->GetStaticMeshCount());
        o.Print(data, size);
    }
    crate.RemovePhysicsObject();
    world->ReleaseStaticMeshes();
    world->Pause();
    return 0;
}
