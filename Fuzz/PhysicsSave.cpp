// Reads arbitrary bytes as physics save data into a fixed small level: the
// first byte chooses the reader (the engine's section, or one physics
// object record into the loose box or into the pawn), the rest is the
// data. Whatever a reader takes, the world must step, trace and save again,
// and what it saves must load back.
//
// The engine and its world are made once for the run; each input gets the
// level built anew in that world (what it loaded goes with it), the
// engine's random numbers started where a new process starts them.
#include "Core/Files/GFile.h"
#include "FuzzSupport.h"
#include "Core/Math/Random.h"
#include "Physics/Collision/CollisionCodeCache.h"
#include "PhysicsFixtures.h"

#include <cstdint>
#include <string>
#include <vector>

namespace
{
PhysicsWorld* KeptWorld()
{
    static PhysicsEngine* engine = [] {
        auto* e = new PhysicsEngine; // lives for the run, with its world
        e->stateWithoutEngine = 4;
        e->MakePhysicsWorld(nullptr, 5.0f, 0.3f);
        return e;
    }();
    return engine->worlds.data[0];
}

bool Read(GMemFile& file, std::vector<std::uint8_t>& bytes)
{
    const int n = int(bytes.size());
    bytes.push_back(0); // a block is never empty
    return file.OpenBlock(bytes.data(), n, n + 1, false);
}

void Run(PhysicsWorld* kept, std::uint8_t const* data, std::size_t size)
{
    fuzz::SaveLevel level(kept);
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    const int which = data[0] % 3;
    PhysicsObject* target = which == 1 ? level.box.GetPO() : level.pawn.GetPO();
    GMemFile in;
    if (!Read(in, bytes))
        return;
    const bool ok = which == 0 ? level.engine.LoadPhysics(&in) : target->LoadPO(&in);
    if (ok)
    {
        // A state a reader took saves, and the save loads back.
        std::vector<std::uint8_t> out(1 << 16);
        GMemFile w;
        w.OpenBlock(out.data(), 0, int(out.size()), false);
        if (!(which == 0 ? level.engine.SavePhysics(&w) : target->SavePO(&w)))
            __builtin_trap();
        out.resize(size_t(w.GetSize()));
        if (which != 0)
            out.erase(out.begin(), out.begin() + 8); // the owner reads kind and size
        GMemFile again;
        Read(again, out);
        if (!(which == 0 ? level.engine.LoadPhysics(&again) : target->LoadPO(&again)))
            __builtin_trap();
    }
    for (int i = 0; i < 4; ++i)
        level.world->Tick(1.0f / 45.0f);
    HitData hit;
    const int traced = level.world->LineTrace(Vector(0, 10, 0), Vector(0, -10, 0), hit);
    if (fuzz::Outcome::Wanted())
    {
        // What the level saves after the input, and the trace.
        fuzz::Outcome o;
        o.Add(ok);
        o.Add(traced);
        o.Add(hit.point);
        std::vector<std::uint8_t> out(1 << 16);
        GMemFile w;
        w.OpenBlock(out.data(), 0, int(out.size()), false);
        level.engine.SavePhysics(&w);
        level.box.GetPO()->SavePO(&w);
        level.pawn.GetPO()->SavePO(&w);
        o.Add(out.data(), size_t(w.GetSize()));
        o.Print(data, size);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    static bool folder = false;
    if (!folder)
        CollisionCodeCache::SetFolder(fuzz::WorkFolder() + "/MOPPCode");
    folder = true;
    if (size < 1)
        return 0;
    PhysicsWorld* kept = KeptWorld();
    GSRand(1);
    // The level is built and gone within the input, and the world emptied
    // after it, so that the input leaves the heap as it found it (a leak
    // check follows every input that does not).
    Run(kept, data, size);
    fuzz::SaveLevel::ClearLevel(kept);
    return 0;
}
