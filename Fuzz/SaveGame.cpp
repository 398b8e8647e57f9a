// Loads arbitrary bytes as a save game. The world's sections (glass,
// entities, portal and zone states) are its real readers on a small level;
// the others read what a section would: a 32-bit count and that many bytes,
// bounded by the stream. A read that fails leaves no entity behind.
#include "Core/Files/GFile.h"
#include "Core/System/SaveGame.h"
#include "FuzzSupport.h"
#include "FuzzWorld.h"
#include "Render/Particles/ParticleSystem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
bool ReadCounted(GFile* f)
{
    std::uint32_t n = 0;
    if (f->Read(&n, 4) != 4 || n > 4096)
        return false;
    std::vector<char> bytes(n);
    return n == 0 || f->Read(bytes.data(), int(n)) == int(n);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, std::int32_t(size), std::int32_t(size + 1), true);

    World* world = fuzzworld::MakeKeptEngineWorld();
    SaveGame game;
    game.versionWarning = [](std::int32_t) {};
    bool withSound = size > 0 && (data[size - 1] & 1);
    for (int s = 0; s < SaveGame::SectionCount; ++s)
        if (withSound || s != SaveGame::Audio)
            game.Register(SaveGame::Section(s), nullptr, ReadCounted);
    game.Register(SaveGame::Glasses, nullptr, [world](GFile* f) { return world->LoadGlasses(f); });
    game.Register(SaveGame::Entities, nullptr, [world](GFile* f) { return world->LoadEntities(f); });
    game.Register(SaveGame::PortalState, nullptr, [world](GFile* f) { return world->LoadPortalState(f); });
    game.Register(SaveGame::ZoneState, nullptr, [world](GFile* f) { return world->LoadZoneState(f); });
    bool entitiesRead = false;
    game.afterLoadEntities = [&] { entitiesRead = true; };
    const bool read = game.Read(&file);
    if (!entitiesRead)
        for (int i = 1; i < world->entities.count; ++i)
            if (world->entities.data[i])
                std::abort(); // a failed entity block left an entity behind
    // What was restored must save again.
    void* out = std::malloc(64);
    GMemFile copy;
    copy.OpenBlock(out, 0, 64, true);
    world->SaveEntities(&copy);
    if (fuzz::Outcome::Wanted())
    {
        // What the input came to, for replays in two orders.
        fuzz::Outcome outcome;
        outcome.Add(read);
        outcome.Add(entitiesRead);
        outcome.Add(copy.GetPtr(), size_t(copy.GetSize()));
        outcome.Print(data, size);
    }
    copy.Close();
    // The world goes first (its effects let go of their emitters), then
    // whatever emitters and particles the entities made, so that the kept
    // device is as new for the next input.
    delete world;
    GEngine->world = nullptr;
    GEngine->graphics->particles->Reset();
    fuzzworld::ReleaseKeptEngineWorld();
    return 0;
}
