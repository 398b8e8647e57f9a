// Reads arbitrary bytes as a saved decal (creation header, then the decal's
// record) into a world, then as a decal's demo full fields. A record that
// was taken must hold whole triangles within the decal's array and must
// save and read back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Decal.h"
#include "FuzzWorld.h"
#include "Render/Decals/DecalEffect.h"

namespace
{
// Saves the decal, deletes it and reads the record into a new decal of the
// same effect: it must be taken, with the same vertices.
bool SavesAndReadsBack(World* world, Decal* d)
{
    GMemFile out;
    out.OpenBlock(std::malloc(256), 0, 256, true);
    if (!d->SaveEntity(&out))
        return false;
    std::string bytes(static_cast<char*>(out.GetPtr()), size_t(out.GetSize()));
    const int count = d->vertexCount;
    SimpleVertex saved[Decal::MAX_ELEMS];
    std::memcpy(static_cast<void*>(saved), d->vertices, sizeof(saved));
    DecalEffect* effect = d->effect;
    world->DeleteEntity(d);
    GMemFile in;
    in.Open(bytes.data(), int32_t(bytes.size()), false);
    EntityCreationHeader h;
    auto* back = new Decal(effect);
    if (!h.Read(&in) || !back->LoadEntity(&in))
    {
        delete back;
        return false;
    }
    world->AddEntity(back);
    return back->vertexCount == count &&
           std::memcmp(static_cast<void*>(back->vertices), saved, sizeof(SimpleVertex) * size_t(count)) == 0;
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
    EntityCreationHeader header;
    if (header.Read(&file))
    {
        // The effect named in the record: a name that could leave the
        // definitions folder is not read.
        Entity* made = world->CreateEntity(EntityKindDecal,
                                           header.resourceName.Len() ? header.resourceName.AsChar() : "", nullptr,
                                           1, false, 0);
        if (!made)
            __builtin_trap(); // a graphics device and no other decal
        Decal* decal = static_cast<Decal*>(made);
        if (decal->LoadEntity(&file))
        {
            if (decal->vertexCount < 0 || decal->vertexCount > Decal::MaxSpawnVertices || decal->vertexCount % 3)
                __builtin_trap();
            world->AddEntity(decal);
            if (!SavesAndReadsBack(world, decal))
                __builtin_trap();
        }
        else
            world->DeleteEntity(decal);
    }
    file.Seek(0, 0);
    DecalEffect effect;
    Decal demo(&effect);
    if (demo.DemoReadFull(&file) && (demo.vertexCount < 0 || demo.vertexCount > Decal::MaxSpawnVertices))
        __builtin_trap();
    fuzzworld::ReleaseKeptEngineWorld();
    return 0;
}
