// Reads arbitrary bytes as the save game's block of script path followers
// over a small walk map (two 3 x 3 grids joined by one connection). A block
// that loads gives a slot table whose free slots are listed, whose
// followers walk to their ends, and which saves and loads again with the
// same slots.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"
#include "Navigation/Pathfinder2.h"
#include "Navigation/WaypointGPath2.h"

namespace
{
void Build(Pathfinder2& pf)
{
    for (int s = 0; s < 2; ++s)
        for (int z = 0; z < 3; ++z)
            for (int x = 0; x < 3; ++x)
            {
                Waypoint2 w;
                w.position = Vector(4.0f * s + x, 0, float(z));
                w.set = uint16_t(s);
                w.selected = true;
                pf.AddWaypoint(w);
            }
    pf.Selected_ConnectDisconnect(0.5f, 1.5f, 1, 1);
    pf.Select_All(false);
    pf.AddConnection(5, 12);
    pf.AddConnection(12, 5);
    pf.GenerateAutomaticStructures();
}

bool Load(Pathfinder2& pf, const uint8_t* data, size_t size)
{
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    const bool loaded = pf.LoadPathfinding(&file);
    file.Close();
    return loaded;
}

std::vector<uint8_t> Save(Pathfinder2& pf)
{
    GMemFile out;
    out.OpenBlock(std::malloc(64), 0, 64, true);
    if (!pf.SavePathfinding(&out))
        std::abort(); // a loaded table that cannot be written
    const uint8_t* p = static_cast<const uint8_t*>(out.GetPtr());
    std::vector<uint8_t> bytes(p, p + out.GetSize());
    out.Close();
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Pathfinder2* graph = [] {
        auto* pf = new Pathfinder2;
        Build(*pf);
        return pf;
    }();
    Pathfinder2& pf = *graph;
    if (!Load(pf, data, size))
    {
        pf.DestroyFollowers();
        return 0;
    }
    if (pf.followers.size() > size_t(Pathfinder2::kMaxSaveSlots))
        std::abort(); // more slots than a block holds
    for (int slot : pf.freeFollowerSlots)
        if (pf.FollowerAt(slot) != nullptr)
            std::abort(); // a listed free slot holds a follower
    const std::vector<uint8_t> first = Save(pf);
    const size_t slots = pf.followers.size();
    if (!Load(pf, first.data(), first.size()) || pf.followers.size() != slots)
        std::abort(); // the block written does not load
    for (WaypointGPath2* f : pf.followers)
    {
        Vector d;
        for (int step = 0; f && step < 64 && !f->Finished(); ++step)
            f->Next(d);
    }
    pf.DestroyFollowers();
    return 0;
}
