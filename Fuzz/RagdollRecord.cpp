// Reads arbitrary bytes as the saved record of a fixture ragdoll, full and
// collision-group alike. A record it takes leaves a ragdoll that saves a
// record that reads back, and steps.
#include "Core/Files/GFile.h"
#include "FuzzSupport.h"
#include "PhysicsFixtures.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/World/HavokWorld.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static const std::string path = [] {
        const std::string p = fuzz::WorkFolder() + "/chain.hke";
        fuzz::ChainModel::WriteScene(p, fuzz::ChainModel::Scene());
        return p;
    }();
    fuzz::ChainModel chain;
    PhysicsEngine engine;
    engine.stateWithoutEngine = 3;
    PhysicsWorld* world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    world->Start(true);
    Ragdoll handle;
    if (!HavokRagdoll::InitHandle(handle, world->havokWorld, &chain.model, &chain.model.ragdollSkeleton,
                                  path.c_str(), 1.0f, -1))
        __builtin_trap();
    GMemFile in;
    in.Open(const_cast<std::uint8_t*>(data), std::int32_t(size), false);
    const bool full = handle.LoadRagdoll(&in);
    in.Seek(0, SEEK_SET);
    const bool groups = handle.LoadRagdollCollisionGroups(&in);
    if (!full && !groups)
        return 0;
    // What was taken saves a record that reads back; then it steps.
    GMemFile out;
    out.OpenBlock(std::malloc(256), 0, 256, true);
    handle.SaveRagdoll(&out);
    GMemFile again;
    again.Open(out.GetPtr(), out.GetSize(), false);
    if (!handle.LoadRagdoll(&again))
        __builtin_trap();
    for (int i = 0; i < 3; ++i)
        world->Tick(1.0f / 45.0f);
    return 0;
}
