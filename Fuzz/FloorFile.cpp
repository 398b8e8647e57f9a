// Reads arbitrary bytes as a floor file (".flm") into a world of three
// zones. A file that loads answers the floor queries and saves to bytes
// that load again and save to the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"
#include "Navigation/Pathfinder.h"
#include "WalkMapFile.h"

namespace
{
std::vector<uint8_t> Save(Pathfinder& pf)
{
    GMemFile out;
    out.OpenBlock(std::malloc(64), 0, 64, true);
    if (!pf.SaveFloors(&out, 1.0f))
        std::abort(); // loaded floors that cannot be written to memory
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
    const int loaded = pf.LoadFloors(&file, 1.0f);
    file.Close();
    return loaded;
}

struct FloorWorld
{
    FloorWorld()
    {
        walkmapfuzz::AddZones(world);
        world.pathfinder.EnsureZoneSets();
    }
    ~FloorWorld() { world.pathfinder.ClearContents(); }
    World world;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FloorWorld w;
    Pathfinder& pf = w.world.pathfinder;
    if (!Load(pf, data, size))
        return 0;
    for (int z = 0; z < pf.ZoneSetCount(); ++z)
    {
        PathfinderFloorSet* set = pf.GetWaypointsInZone(z)->GetFloorSet();
        for (int i = 0; set && i < set->Count(); ++i)
        {
            const PathfinderFloor& f = (*set)[i];
            if (f.triangles.Size() % 3 != 0)
                std::abort(); // a floor of broken triangles got through
            Vector p(5, 0, 5);
            (void)f.ContainsPoint(p);
            (void)f.GetHeightAt(p);
            (void)f.GetArea();
        }
    }
    const std::vector<uint8_t> first = Save(pf);
    FloorWorld again;
    if (!Load(again.world.pathfinder, first.data(), first.size()))
        std::abort(); // the writer made a file its reader refuses
    if (Save(again.world.pathfinder) != first)
        std::abort(); // saving the loaded floors changed them
    return 0;
}
