// Loads arbitrary bytes as the glass block of a save game into a level with
// one pane. A block that is refused leaves the pane whole, in the world and
// no piece in the world; one that is taken lives through a frame, saves again
// and that save loads again.
//
// The engine, the world and its physics are made once for the run. Each
// input gets the level as a load builds it (the pane's collision and its
// pieces); after it every piece goes and the pane gets a new, whole record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Core/Files/GFile.h"
#include "FuzzSupport.h"
#include "GlassFixture.h"
#include "PhysicsFixtures.h"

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

World* Level()
{
    static World* w = fuzzglass::MakeGlassWorld(); // lives for the run
    return w;
}

// The level as a load builds it: the pane's collision, and its pieces.
void Build(World* w)
{
    w->physicsWorld->ReloadWorld();
    fuzz::RestartSteps(w->physicsWorld);
    w->physicsWorld->Start(true);
    w->BuildGlasses();
}

// After the input: every piece goes (those of a broken pane belong to the
// world), the pane gets a new, whole record and the collision goes too.
void Clear(World* w)
{
    WorldMesh* floor = w->meshes.data[0];
    WorldMesh* pane = w->meshes.data[1];
    for (Entity* e = w->firstEntity; e;)
    {
        Entity* next = e->Next;
        if (e != floor && e != pane)
            w->DeleteEntity(e);
        e = next;
    }
    w->DeleteDyingEntities();
    w->DeleteDelayedEntities();
    delete w->glasses.data[0]; // with the pieces out of the world
    w->glasses.data[0] = new Glass(pane);
    if (!pane->world)
        w->AddEntity(pane);
    w->physicsWorld->ReleaseStaticMeshes();
}

// The block the level saves after the input, when outcomes are asked for.
void Report(World* w, const std::uint8_t* data, std::size_t size, bool taken)
{
    if (!fuzz::Outcome::Wanted())
        return;
    fuzz::Outcome o;
    o.Add(taken);
    GMemFile out;
    out.OpenBlock(std::malloc(64), 0, 64, true);
    w->SaveGlasses(&out);
    o.Add(out.GetPtr(), size_t(out.GetSize()));
    o.Print(data, size);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    // The level is built for the input and cleared after it, so that the
    // input leaves the heap as it found it (a leak check follows every
    // input that does not).
    World* w = Level();
    Build(w);
    Glass* g = w->glasses.data[0];
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    const bool taken = LoadFrom(w, block, std::int32_t(size));
    if (!taken)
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
    Report(w, data, size, taken);
    Clear(w);
    return 0;
}
