// Reads arbitrary bytes as the physics scene of a model's ragdoll. A scene
// the reader takes makes a ragdoll whose record reads back into it once
// active, and that stands stepping, explosions and traces.
//
// The engine, its world and the model are made once for the run. Each input
// is read anew (the world forgets the description it kept for the last
// one, the engine the part hulls it made for it) and its ragdoll leaves the
// world with the input.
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

namespace
{
struct Fixture
{
    fuzz::ChainModel chain;
    PhysicsEngine engine;
    PhysicsWorld* world = nullptr;
    const std::string path = fuzz::WorkFolder() + "/ragdoll.hke";

    Fixture()
    {
        engine.stateWithoutEngine = 3;
        world = engine.MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        world->Start(true);
    }
    // After each input, with its ragdoll gone: what the world and the
    // engine kept of it.
    void Forget()
    {
        HavokWorld& hw = *world->havokWorld;
        if (!hw.ragdolls.empty())
            __builtin_trap(); // the input's ragdoll stayed
        for (BodyDescription* d : hw.bodyDescriptions)
            delete d;
        hw.bodyDescriptions.clear();
        // The engine keeps the hulls of the parts it has made, by name.
        engine.convexHullCache->entries.clear();
    }
};

Fixture& Get()
{
    static Fixture* f = new Fixture; // lives for the run
    return *f;
}

// The ragdoll's record and a trace against it, when outcomes are asked for.
void Report(Ragdoll& handle, const std::uint8_t* data, std::size_t size, bool made)
{
    if (!fuzz::Outcome::Wanted())
        return;
    fuzz::Outcome o;
    o.Add(made);
    if (made)
    {
        GMemFile out;
        out.OpenBlock(std::malloc(256), 0, 256, true);
        handle.SaveRagdoll(&out);
        o.Add(out.GetPtr(), size_t(out.GetSize()));
    }
    o.Print(data, size);
}

void Run(Fixture& f, std::uint8_t const* data, std::size_t size);
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The ragdoll is made and gone within the input, and what was kept of
    // it is forgotten, so that the input leaves the heap as it found it (a
    // leak check follows every input that does not).
    Fixture& f = Get();
    fuzz::RestartSteps(f.world);
    Run(f, data, size);
    f.Forget();
    return 0;
}

namespace
{
void Run(Fixture& f, std::uint8_t const* data, std::size_t size)
{
    std::ofstream(f.path, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    Ragdoll handle;
    if (!HavokRagdoll::InitHandle(handle, f.world->havokWorld, &f.chain.model, &f.chain.model.ragdollSkeleton,
                                  f.path.c_str(), 1.0f, -1))
    {
        Report(handle, data, size, false);
        return;
    }
    HavokRagdoll& r = *handle.GetHavokRagdoll();
    if (r.limbs.size() > size_t(RagdollDescriptions::MaxParts))
        __builtin_trap();
    const DynamicArray<Matrix> pose = f.chain.mesh.ComputeBindMatrix(GIdentityMatrix);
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
        f.world->Tick(1.0f / 45.0f);
    handle.SelfExplosion(Vector(0, 1, 0), 100, 3);
    HitData hit;
    handle.LineTrace(Vector(0, 10, 0), Vector(0, -10, 0), hit);
    handle.Deactivate();
    Report(handle, data, size, true);
}
} // namespace
