// Reads arbitrary bytes as a saved trail (creation header, then the trail's
// record) into a world, then as a trail's demo full fields and as a change
// record of a trail with three strands. A trail that was
// taken has a ring whose head and tail lie inside it, node storage for every
// slot, at most sixteen strands, and saves and reads back the same nodes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Trail.h"
#include "FuzzWorld.h"
#include "Render/Particles/TrailSystem.h"

namespace
{
void Check(const Trail& t)
{
    if (t.strandCount < 0 || t.strandCount > Trail::MAX_BONES || t.capacity < 1 || t.head < 0 ||
        t.head >= t.capacity || t.tail < 0 || t.tail >= t.capacity ||
        t.nodes.size() != size_t(t.capacity) * size_t(t.Entries()) || t.nodeTimes.size() != size_t(t.capacity))
        __builtin_trap();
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
        Entity* made = world->CreateEntity(EntityKindTrail, "fuzz", nullptr, 1, false, 0);
        if (!made)
            __builtin_trap(); // a graphics device is there
        Trail* t = made->AsTrail();
        if (t->LoadEntity(&file))
        {
            Check(*t);
            GMemFile out;
            out.OpenBlock(std::malloc(256), 0, 256, true);
            t->SaveEntity(&out);
            const int live = t->LiveNodes();
            world->DeleteEntity(t);
            std::string bytes(static_cast<char*>(out.GetPtr()), size_t(out.GetSize()));
            GMemFile in;
            in.Open(bytes.data(), int32_t(bytes.size()), false);
            EntityCreationHeader h;
            Trail* back = world->CreateEntity(EntityKindTrail, "fuzz", nullptr, 1, false, 0)->AsTrail();
            if (!h.Read(&in) || !back->LoadEntity(&in))
                __builtin_trap();
            Check(*back);
            if (back->LiveNodes() != live)
                __builtin_trap();
            world->DeleteEntity(back);
        }
        else
            world->DeleteEntity(t);
    }
    file.Seek(0, 0);
    {
        Trail demo(nullptr);
        if (demo.DemoReadFull(&file))
            Check(demo);
    }
    file.Seek(0, 0);
    {
        Trail changed(nullptr);
        changed.strandCount = 3;
        changed.Init(16, 3);
        changed.DemoReadEntity(&file);
        Check(changed);
    }
    fuzzworld::ReleaseKeptEngineWorld();
    return 0;
}
