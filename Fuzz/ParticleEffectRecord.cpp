// Reads arbitrary bytes as a saved particle effect (creation header, then
// the effect's record) into a world, then as an effect's demo full fields.
// An effect that was taken holds at most fifteen emitters, each owned by it
// at its own index, and saves and reads back the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/ParticleEffect.h"
#include "FuzzSupport.h"
#include "FuzzWorld.h"
#include "Render/Particles/ParticleSystem.h"

namespace
{
void CheckTable(const ParticleEffect& fx)
{
    if (fx.emitterCount < 0 || fx.emitterCount > ParticleEffect::MaxEmitters - 1)
        __builtin_trap();
    for (int i = 0; i < fx.emitterCount; ++i)
    {
        const ParticleEmitter* e = fx.emitters[i].emitter;
        if (!e || e->Owner != &fx || e->IndexInOwner != i)
            __builtin_trap();
    }
}

std::string Saved(ParticleEffect* fx)
{
    GMemFile out;
    out.OpenBlock(std::malloc(256), 0, 256, true);
    fx->SaveEntity(&out);
    return std::string(static_cast<char*>(out.GetPtr()), size_t(out.GetSize()));
}

// Every definition the records may name is made usable, so that entries
// are taken rather than skipped; the first request of a name that no file
// gives leaves its master behind, which then takes an additive blend.
void Prepare(ParticleSystem* system)
{
    for (char const* name : {"wisp.ini", "fire.ini", "a"})
        if (!system->CreateEmitter(name, false))
            if (ParticleEmitter* m = system->GetMasterEmitter(name))
                m->BlendMode = EmitterBlendAdd;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GFileManager::SetQuiet(true);
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    World* world = fuzzworld::MakeKeptEngineWorld();
    Prepare(GEngine->graphics->particles);
    // What the input came to, for replays in two orders (GH_FUZZ_OUTCOME).
    fuzz::Outcome outcome;
    EntityCreationHeader header;
    if (header.Read(&file))
    {
        outcome.Add(1);
        Entity* made = world->CreateEntity(EntityKindParticleEffect, "", nullptr, 1, false, 0);
        if (!made)
            __builtin_trap(); // a graphics device is there
        ParticleEffect* fx = made->AsParticleFx();
        if (fx->LoadEntity(&file))
        {
            CheckTable(*fx);
            world->AddEntity(fx);
            const std::string first = Saved(fx);
            const int count = fx->emitterCount;
            outcome.Add(first.data(), first.size());
            outcome.Add(count);
            world->DeleteEntity(fx);
            GMemFile in;
            in.Open(const_cast<char*>(first.data()), int32_t(first.size()), false);
            EntityCreationHeader h;
            auto* back = world->CreateEntity(EntityKindParticleEffect, "", nullptr, 1, false, 0)->AsParticleFx();
            if (!h.Read(&in) || !back->LoadEntity(&in))
                __builtin_trap();
            CheckTable(*back);
            if (back->emitterCount != count)
                __builtin_trap();
            world->DeleteEntity(back);
        }
        else
            world->DeleteEntity(fx);
    }
    file.Seek(0, 0);
    {
        ParticleEffect demo;
        if (demo.DemoReadFull(&file))
        {
            CheckTable(demo);
            outcome.Add(demo.emitterCount);
        }
    }
    if (fuzz::Outcome::Wanted())
        outcome.Print(data, size);
    // The world goes first (its effects let go of their emitters); then the
    // emitters, masters and particles Prepare and the records made, so that
    // the kept device is as new for the next input.
    delete world;
    GEngine->world = nullptr;
    GEngine->graphics->particles->Reset();
    fuzzworld::ReleaseKeptEngineWorld();
    return 0;
}
