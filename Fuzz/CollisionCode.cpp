// Reads arbitrary bytes as a collision-code cache file for a fixture mesh.
// A file the reader takes must give a tree that rays and boxes can walk.
#include "Physics/Collision/CollisionCodeCache.h"
#include "PhysicsFixtures.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static const fuzz::GridMesh mesh;
    const kit::MeshArrays arrays = mesh.Arrays();
    kit::MeshCode* code = CollisionCodeCache::Decode(data, size, arrays);
    if (!code)
        return 0;
    kit::Shape* shape = kit::CreateTriangleMesh(arrays, code, kit::Vec3{1, 1, 1}, 0.05f);
    kit::BodyDesc d;
    d.shape = shape;
    d.motion = kit::Motion::Fixed;
    kit::Body* floor = kit::CreateBody(d);
    kit::Release(shape);
    kit::World* world = kit::CreateWorld(kit::WorldDesc{});
    kit::AddBody(world, floor);
    struct All : kit::RayCollector
    {
        bool Accept(const kit::Body*) override { return true; }
    };
    for (int i = 0; i < 8; ++i)
    {
        All c;
        const float x = -5.0f + 1.3f * float(i);
        kit::CastRay(world, kit::Vec3{x, 5, x * 0.5f}, kit::Vec3{-x, -5, 1}, c);
    }
    // A box resting on it walks the tree by bounds.
    kit::Shape* box = kit::CreateBox(kit::Vec3{0.5f, 0.5f, 0.5f});
    kit::BodyDesc bd;
    bd.shape = box;
    kit::Body* crate = kit::CreateBody(bd);
    kit::Release(box);
    kit::SetPosition(crate, kit::Vec3{0.3f, 0.6f, -0.2f});
    kit::AddBody(world, crate);
    for (int i = 0; i < 3; ++i)
        kit::Step(world, 1.0f / 45.0f);
    kit::DestroyBody(crate);
    kit::DestroyBody(floor);
    kit::DestroyWorld(world);
    return 0;
}
