// Reads arbitrary bytes as the saved record of a fixture ragdoll, full and
// collision-group alike. A record it takes leaves a ragdoll that saves a
// record that reads back, and steps.
//
// The engine and its world are made once for the run; each input gets a
// new ragdoll in it, which goes with the input (the world holds nothing
// else, so no body of an earlier input is left to touch it).
#include "Core/Files/GFile.h"
#include "FuzzSupport.h"
#include "PhysicsFixtures.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Physics/World/HavokWorld.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
struct Fixture
{
    fuzz::ChainModel chain;
    PhysicsEngine engine;
    PhysicsWorld* world = nullptr;
    const std::string path = fuzz::WorkFolder() + "/chain.hke";

    Fixture()
    {
        fuzz::ChainModel::WriteScene(path, fuzz::ChainModel::Scene());
        engine.stateWithoutEngine = 3;
        world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        world->Start(true);
    }
    // A new ragdoll for each input, in the world the run keeps.
    bool Make(Ragdoll& handle)
    {
        fuzz::RestartSteps(world);
        return HavokRagdoll::InitHandle(handle, world->havokWorld, &chain.model, &chain.model.ragdollSkeleton,
                                        path.c_str(), 1.0f, -1);
    }
};

// The ragdoll's record after the input, when outcomes are asked for.
void Report(Ragdoll& handle, const std::uint8_t* data, std::size_t size, bool full, bool groups)
{
    if (!fuzz::Outcome::Wanted())
        return;
    GMemFile out;
    out.OpenBlock(std::malloc(256), 0, 256, true);
    handle.SaveRagdoll(&out);
    fuzz::Outcome o;
    o.Add(out.GetPtr(), size_t(out.GetSize()));
    o.Add(full);
    o.Add(groups);
    o.Print(data, size);
}

Fixture& Get()
{
    static Fixture* f = new Fixture; // lives for the run
    return *f;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    Fixture& f = Get();
    // Made and gone within the input, so that the input leaves the heap as
    // it found it (a leak check follows every input that does not).
    Ragdoll handle;
    if (!f.Make(handle))
        __builtin_trap();
    GMemFile in;
    in.Open(const_cast<std::uint8_t*>(data), std::int32_t(size), false);
    const bool full = handle.LoadRagdoll(&in);
    in.Seek(0, SEEK_SET);
    const bool groups = handle.LoadRagdollCollisionGroups(&in);
    if (!full && !groups)
    {
        Report(handle, data, size, full, groups);
        return 0;
    }
    // What was taken saves a record that reads back; then it steps.
    GMemFile out;
    out.OpenBlock(std::malloc(256), 0, 256, true);
    handle.SaveRagdoll(&out);
    GMemFile again;
    again.Open(out.GetPtr(), out.GetSize(), false);
    if (!handle.LoadRagdoll(&again))
        __builtin_trap();
    for (int i = 0; i < 3; ++i)
        f.world->Tick(1.0f / 45.0f);
    Report(handle, data, size, full, groups);
    return 0;
}
