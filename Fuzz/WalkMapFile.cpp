// Reads arbitrary bytes as a walk map (".wpm") into a world of three zones
// and two portals. A map that loads must pass the structure test, answer a
// query, and save to bytes that load again and save to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"
#include "Navigation/Pathfinder.h"
#include "Navigation/WaypointGPath.h"
#include "WalkMapFile.h"

namespace
{
std::vector<uint8_t> Save(Pathfinder& pf)
{
    GMemFile out;
    out.OpenBlock(std::malloc(64), 0, 64, true);
    if (!pf.SaveContents(&out, 1.0f))
        std::abort(); // a loaded map that cannot be written to memory
    const uint8_t* p = static_cast<const uint8_t*>(out.GetPtr());
    std::vector<uint8_t> bytes(p, p + out.GetSize());
    out.Close();
    return bytes;
}

int Load(Pathfinder& pf, const uint8_t* data, size_t size)
{
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    const int loaded = pf.LoadContents(&file, 1.0f, false);
    file.Close();
    return loaded;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World world;
    walkmapfuzz::AddZones(world);
    Pathfinder& pf = world.pathfinder;
    if (!Load(pf, data, size))
    {
        if (pf.ZoneSetCount() != 0 || pf.HowMany() != 0)
            std::abort(); // a refused map left something behind
        return 0;
    }
    if (!pf.TestStructuresCorectness())
        std::abort();
    WaypointGPath follower;
    follower.Init(&pf, GAStarDistanceHeuristic, 0);
    pf.GetShortestPath(Vector(1, 0, 5), Vector(29, 0, 5), GAStarDistanceHeuristic, follower, 0);
    Vector dir;
    for (int i = 0; i < 1000 && !follower.Finished(); ++i)
        follower.Next(dir);

    const std::vector<uint8_t> first = Save(pf);
    World again;
    walkmapfuzz::AddZones(again);
    if (!Load(again.pathfinder, first.data(), first.size()))
        std::abort(); // the writer made a map its reader refuses
    if (Save(again.pathfinder) != first)
        std::abort(); // saving the loaded map changed it
    return 0;
}
