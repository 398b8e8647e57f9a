// Reads arbitrary bytes as a second-generation walk map (".wps"). A graph
// that loads holds together (every block in range, targets within the
// waypoints, stored structures that name only what exists), saves to
// bytes that load again and save to the same bytes, merges into itself,
// and plans and walks a route between two of its waypoints.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Core/Files/GFile.h"
#include "Navigation/Pathfinder2.h"
#include "Navigation/WaypointGPath2.h"

namespace
{
std::vector<uint8_t> Save(Pathfinder2& pf)
{
    GMemFile out;
    out.OpenBlock(std::malloc(64), 0, 64, true);
    if (!pf.SaveContents(&out, 1.0f, false))
        std::abort(); // a loaded graph that cannot be written to memory
    const uint8_t* p = static_cast<const uint8_t*>(out.GetPtr());
    std::vector<uint8_t> bytes(p, p + out.GetSize());
    out.Close();
    return bytes;
}

GMemFile* Open(const uint8_t* data, size_t size)
{
    void* block = std::malloc(size + 1);
    if (size)
        std::memcpy(block, data, size);
    auto* file = new GMemFile;
    file->OpenBlock(block, int32_t(size), int32_t(size + 1), true);
    return file;
}

bool Load(Pathfinder2& pf, const uint8_t* data, size_t size)
{
    GMemFile* f = Open(data, size);
    const bool ok = pf.LoadContents(f, 1.0f, false);
    f->Close();
    delete f;
    return ok;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    Pathfinder2 pf;
    const bool loaded = Load(pf, data, size);
    if (!loaded && pf.WaypointCount() == 0)
        return 0;
    for (int i = 0; i < pf.WaypointCount(); ++i)
    {
        const Waypoint2& w = pf[i];
        if (w.connectionCount < 0 || int64_t(w.firstConnection) + w.connectionCount > pf.ConnectionTotal())
            std::abort(); // a block outside the connection arrays
    }
    for (int32_t t : pf.connectionTargets)
        if (t < 0 || t >= pf.WaypointCount())
            std::abort(); // a target outside the waypoints
    const std::vector<uint8_t> first = Save(pf);
    Pathfinder2 again;
    if (!Load(again, first.data(), first.size()))
        std::abort(); // the writer made a graph its reader refuses
    if (Save(again) != first)
        std::abort(); // saving the loaded graph changed it

    GMemFile* f = Open(first.data(), first.size());
    again.MergeContents(f, 1.0f);
    f->Close();
    delete f;

    WaypointGPath2 follower;
    follower.Init(&pf);
    if (pf.WaypointCount() > 0)
    {
        const Vector from = pf[0].position, to = pf[pf.WaypointCount() - 1].position;
        pf.GetShortestPath(from, to, follower);
        Vector p, d;
        for (int step = 0; step < 4 * pf.WaypointCount() + 8 && !follower.Finished(); ++step)
            follower.Next(d);
        (void)p;
    }
    return 0;
}
