// Reads arbitrary bytes as the physics scene of a model's ragdoll. A scene
// the reader takes makes a ragdoll whose record reads back into it once
// active, and that stands stepping, explosions and traces.
#include "Core/Files/GFile.h"
#include "FuzzSupport.h"
#include "PhysicsFixtures.h"
#include "Physics/Ragdolls/BodyDescription.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/World/HavokWorld.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    const std::string path = fuzz::WorkFolder() + "/ragdoll.hke";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    fuzz::ChainModel chain;
    PhysicsEngine engine;
    engine.stateWithoutEngine = 3;
    PhysicsWorld* world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    world->Start(true);
    Ragdoll handle;
    if (!HavokRagdoll::InitHandle(handle, world->havokWorld, &chain.model, &chain.model.ragdollSkeleton,
                                  path.c_str(), 1.0f, -1))
        return 0;
    HavokRagdoll& r = *handle.GetHavokRagdoll();
    if (r.limbs.size() > size_t(RagdollDescriptions::MaxParts))
        __builtin_trap();
    const DynamicArray<Matrix> pose = chain.mesh.ComputeBindMatrix(GIdentityMatrix);
    handle.Animate(pose);
    handle.Activate(pose, 12);
    GMemFile out;
    out.OpenBlock(std::malloc(256), 0, 256, true);
    handle.SaveRagdoll(&out);
    GMemFile in;
    in.Open(out.GetPtr(), out.GetSize(), false);
    if (!handle.LoadRagdoll(&in))
        __builtin_trap();
    for (int i = 0; i < 4; ++i)
        world->Tick(1.0f / 45.0f);
    handle.SelfExplosion(Vector(0, 1, 0), 100, 3);
    HitData hit;
    handle.LineTrace(Vector(0, 10, 0), Vector(0, -10, 0), hit);
    handle.Deactivate();
    return 0;
}
