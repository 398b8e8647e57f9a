// Reads arbitrary bytes as a second-generation floor file (".fls"). A file
// that loads answers the floor queries and saves to bytes that load again
// and save to the same bytes; one that fails leaves no floors.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"
#include "Navigation/Pathfinder2.h"

namespace
{
std::vector<uint8_t> Save(Pathfinder2& pf)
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

bool Load(Pathfinder2& pf, const uint8_t* data, size_t size)
{
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    GMemFile file;
    file.OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    const bool loaded = pf.LoadFloors(&file, 1.0f);
    file.Close();
    return loaded;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Pathfinder2 pf;
    if (!Load(pf, data, size))
    {
        if (pf.floors.Count() != 0)
            std::abort(); // a failed load kept floors
        return 0;
    }
    for (int i = 0; i < pf.floors.Count(); ++i)
    {
        const PathfinderFloor& f = pf.floors[i];
        if (f.triangles.Size() % 3 != 0)
            std::abort(); // a floor of broken triangles got through
        (void)f.ContainsPoint(Vector(5, 0, 5));
        (void)f.GetArea();
    }
    pf.floors.SetSelected(0, true);
    DynamicArray<Vector> grid;
    pf.floors.CollectGridPointsOfSelected(2.0f, grid);
    const std::vector<uint8_t> first = Save(pf);
    Pathfinder2 again;
    if (!Load(again, first.data(), first.size()))
        std::abort(); // the writer made a file its reader refuses
    if (Save(again) != first)
        std::abort(); // saving the loaded floors changed them
    return 0;
}
