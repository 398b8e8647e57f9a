// Writes the seed corpora of the particle effect and trail record fuzz
// targets with the engine's own writers: a saved effect with two emitters
// (one attached with an offset, angles and a scale) and the demo full fields
// of the same; a one-strand trail and a three-strand band with nodes, and
// the demo fields of the band; a corona, its demo fields and a plain
// billboard.
// Usage (run by hand): ParticleFuzzSeeds <Fuzz/corpus folder>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Files/GFile.h"
#include "Entities/Billboard.h"
#include "Entities/ParticleEffect.h"
#include "Entities/Sound.h"
#include "Entities/Trail.h"
#include "Render/Particles/TrailSystem.h"
#include "Render/Particles/ParticleSystem.h"

namespace fs = std::filesystem;

namespace
{
// Inserting a std::string writes its full length, so zero bytes inside a record are kept.
bool Put(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return bool(out);
}

// Runs write on a memory file and returns a copy of the bytes. The length is passed along because
// a record may hold zeros, and the copy is made while f still exists.
template <class Write>
std::string Record(Write&& write)
{
    GMemFile f;
    f.OpenBlock(std::malloc(256), 0, 256, true);
    write(&f);
    return std::string(static_cast<char*>(f.GetPtr()), size_t(f.GetSize()));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: ParticleFuzzSeeds <Fuzz/corpus folder>\n");
        return 2;
    }
    const fs::path folder = fs::path(argv[1]) / "ParticleEffectRecord";
    fs::create_directories(folder);
    // Used by the effects in the two blocks below, and deleted only after both blocks have ended
    // and destroyed them.
    auto* system = new ParticleSystem;
    for (char const* name : {"wisp.ini", "fire.ini"})
    {
        system->CreateEmitter(name, false);
        // Set on the masters before the effect below creates its emitters under the same names.
        system->GetMasterEmitter(name)->BlendMode = EmitterBlendAdd;
    }
    // Results are gathered with &=, which does not cut short, so one failed file does not stop the
    // others from being tried.
    bool ok = true;
    {
        ParticleEffect fx;
        fx.SetParticleSystem(system);
        fx.ResourceName = String("wisp");
        fx.AddEmitter(system->CreateEmitter("wisp.ini", false));
        fx.AddEmitter(system->CreateEmitter("fire.ini", false));
        // Index 1 is the emitter added second, fire.ini; swapping the two AddEmitter calls would
        // give the offset, angles and scale to wisp.ini.
        fx.emitters[1].offset = Vector(0, 1, 0);
        fx.emitters[1].angles = Vector(0, 90, 0);
        fx.emitters[1].emitterScale = 0.5f;
        fx.SetInheritVelocityFromParent(true, 50.0f);
        fx.SetPosition(Vector(3, 1, 2));
        ok &= Put(folder / "two.bin", Record([&](GFile* f) { fx.SaveEntity(f); }));
        ok &= Put(folder / "demo.bin", Record([&](GFile* f) { fx.DemoWriteFields(f); }));
    }
    {
        // Has a system but is given no emitters, for the record of an effect with nothing in its
        // list.
        ParticleEffect empty;
        empty.SetParticleSystem(system);
        ok &= Put(folder / "empty.bin", Record([&](GFile* f) { empty.SaveEntity(f); }));
    }
    delete system;

    const fs::path trails = fs::path(argv[1]) / "TrailRecord";
    fs::create_directories(trails);
    // Both trails are given its address, so it is declared outside their blocks and outlives them.
    TrailEffect effect;
    effect.name = String("wisp");
    effect.width = 0.2f;
    {
        Trail one(&effect);
        one.ResourceName = effect.name;
        one.strandCount = 0;
        one.Init(Trail::BoneSlots, 2);
        // Four ticks of 0.1 move the point along x from 0 to 3, so the trail has a path behind it
        // when it is saved.
        for (int n = 0; n < 4; ++n)
        {
            one.currentPoints[0] = Vector(float(n), 1, 0);
            one.Tick(0.1f);
        }
        ok &= Put(trails / "one.bin", Record([&](GFile* f) { one.SaveEntity(f); }));
    }
    {
        Trail band(&effect);
        band.ResourceName = effect.name;
        band.strandCount = 3;
        band.Init(Trail::BoneSlots, 3);
        for (int n = 0; n < 3; ++n)
        {
            // The three strands are placed at heights 0, 1 and 2 before the tick, so one tick sees
            // a whole upright row; the row then moves along x.
            for (int s = 0; s < 3; ++s)
                band.currentPoints[s] = Vector(float(n), float(s), 0);
            band.Tick(0.1f);
        }
        ok &= Put(trails / "band.bin", Record([&](GFile* f) { band.SaveEntity(f); }));
        ok &= Put(trails / "demo.bin", Record([&](GFile* f) { band.DemoWriteFields(f); }));
    }
    const fs::path billboards = fs::path(argv[1]) / "BillboardRecord";
    fs::create_directories(billboards);
    {
        Billboard corona;
        corona.ResourceName = String("lamp");
        corona.SetCorona(true);
        corona.textureName = String("Particles/glow");
        corona.color = 0xFFFFC080u;
        corona.SetPosition(Vector(14, 6, 8));
        ok &= Put(billboards / "corona.bin", Record([&](GFile* f) { corona.SaveEntity(f); }));
        ok &= Put(billboards / "demo.bin", Record([&](GFile* f) { corona.DemoWriteFields(f); }));
        // Left at its defaults, as the contrast to the corona.
        Billboard plain;
        ok &= Put(billboards / "plain.bin", Record([&](GFile* f) { plain.SaveEntity(f); }));
    }
    const fs::path sounds = fs::path(argv[1]) / "SoundRecord";
    fs::create_directories(sounds);
    {
        Sound drip;
        // Two names with a semicolon between them, here the same one twice.
        drip.currentSound = String("Sounds/drip;Sounds/drip");
        drip.SetPosition(Vector(24.5f, 0.2f, 3));
        ok &= Put(sounds / "drip.bin", Record([&](GFile* f) { drip.SaveEntity(f); }));
    }
    if (!ok)
    {
        std::fprintf(stderr, "ParticleFuzzSeeds: cannot write into %s\n", folder.string().c_str());
        return 1;
    }
    return 0;
}
