// Loads arbitrary bytes as the glass block of a save game into a level with
// one pane. A block that is refused leaves the pane whole, in the world and
// no piece in the world; one that is taken lives through a frame, saves again
// and that save loads again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Files/GFile.h"
#include "GlassFixture.h"

namespace
{
bool LoadFrom(World* w, void* block, std::int32_t size)
{
    GMemFile file;
    file.Open(block, size, false);
    return w->LoadGlasses(&file);
}

int PiecesInWorld(World* w, Glass* g)
{
    int n = 0;
    for (Entity* e = w->firstEntity; e; e = e->Next)
        n += e->Kind == EntityKindWorldMesh && g->HoldsPiece(static_cast<WorldMesh*>(e));
    return n;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    World* w = fuzzglass::MakeGlassWorld();
    Glass* g = w->glasses.data[0];
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    if (!LoadFrom(w, block, std::int32_t(size)))
    {
        if (g->broken || g->pane->world != w || PiecesInWorld(w, g) != 0)
            std::abort(); // a refused block left the pane broken or pieces behind
    }
    else
    {
        // The world's next frame: pieces without a body go (and leave the
        // pane's lists).
        w->DeleteDyingEntities();
        w->DeleteDelayedEntities();
        GMemFile out;
        out.OpenBlock(std::malloc(64), 0, 64, true);
        if (!w->SaveGlasses(&out))
            std::abort();
        // The pieces of the first load leave as a release would take them.
        for (int i = 0; i < g->pieces.count; ++i)
            if (WorldMesh* p = g->pieces.data[i]; p && p->world)
                w->DeleteEntity(p);
        if (PiecesInWorld(w, g) != 0)
            std::abort();
        const bool again = LoadFrom(w, out.GetPtr(), out.GetSize());
        if (!again)
            std::abort(); // what the engine wrote it must read
        out.Close();
    }
    std::free(block);
    fuzzglass::DestroyGlassWorld();
    return 0;
}
