// Reads arbitrary bytes as a saved billboard (creation header, then the
// billboard's record) into a world, then as a billboard's demo full fields.
// A billboard that was taken holds finite fade and size values and saves
// and reads back the same.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/Files/GFile.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Billboard.h"
#include "FuzzWorld.h"

namespace
{
void Check(const Billboard& b)
{
    for (float v : {b.fadeTime, b.fadeInTime, b.fadeOutTime, b.alpha, b.maxAlpha, b.farSize, b.nearSize,
                    b.farDistance, b.nearDistance, b.maxDistance, b.size})
        if (!std::isfinite(v))
            __builtin_trap();
    if (b.RenderGroup != (b.IsCorona() ? 6 : 4))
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
        Entity* made = world->CreateEntity(EntityKindBillboard, "", nullptr, 1, false, 0);
        if (!made)
            __builtin_trap(); // a graphics device is there
        Billboard* b = made->AsBillboard();
        if (b->LoadEntity(&file))
        {
            Check(*b);
            GMemFile out;
            out.OpenBlock(std::malloc(256), 0, 256, true);
            b->SaveEntity(&out);
            const uint32_t colour = b->color;
            const float farSize = b->farSize;
            world->DeleteEntity(b);
            std::string bytes(static_cast<char*>(out.GetPtr()), size_t(out.GetSize()));
            GMemFile in;
            in.Open(bytes.data(), int32_t(bytes.size()), false);
            EntityCreationHeader h;
            Billboard* back = world->CreateEntity(EntityKindBillboard, "", nullptr, 1, false, 0)->AsBillboard();
            if (!h.Read(&in) || !back->LoadEntity(&in))
                __builtin_trap();
            Check(*back);
            if (back->color != colour || back->farSize != farSize)
                __builtin_trap();
            world->DeleteEntity(back);
        }
        else
            world->DeleteEntity(b);
    }
    file.Seek(0, 0);
    {
        Billboard demo;
        if (demo.DemoReadFull(&file))
            Check(demo);
    }
    fuzzworld::ReleaseKeptEngineWorld();
    return 0;
}
