// NavigationFuzzSeeds <corpus folder>: writes seeds of the second-generation
// walk-map and save-block fuzz targets with the engine's own writers.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Core/Files/GFile.h"
#include "Navigation/Pathfinder2.h"
#include "Navigation/WaypointGPath2.h"

namespace
{
// Two 3 x 3 grids 1 apart (sets 0 and 1) joined by one connection.
void TwoSets(Pathfinder2& pf)
{
    // Points are added set by set, then by z, then by x, so a point's place in the order is 9s +
    // 3z + x. The connections below rely on this order.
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
    // Neighbours in a grid lie 1 or about 1.41 apart; the facing columns, x = 2 and x = 4, are 2
    // apart, beyond the 1.5 given here, so the grids are joined separately below.
    pf.Selected_ConnectDisconnect(0.5f, 1.5f, 1, 1);
    pf.Select_All(false);
    // Point 5 is (2, 0, 1) in set 0 and point 12 is (4, 0, 1) in set 1; one call for each
    // direction.
    pf.AddConnection(5, 12);
    pf.AddConnection(12, 5);
}

// Runs writer on a memory file and copies the result to path. When writer fails it returns before
// the output file is opened, so an older seed stays as it was.
template <class F>
bool Write(const std::string& path, F&& writer)
{
    GMemFile out;
    out.OpenBlock(std::malloc(64), 0, 64, true);
    if (!writer(&out))
        return false;
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(out.GetPtr()), out.GetSize());
    out.Close();
    return bool(f);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: NavigationFuzzSeeds <corpus folder>\n");
        return 2;
    }
    const std::string root = argv[1];
    std::filesystem::create_directories(root + "/SecondWalkMap");
    std::filesystem::create_directories(root + "/FollowerSaveBlock");
    Pathfinder2 plain;
    TwoSets(plain);
    Pathfinder2 generated(plain);
    bool ok = Write(root + "/SecondWalkMap/two_sets_plain.wps",
                    [&](GFile* f) { return plain.SaveContents(f, 1.0f, false); }) &&
              Write(root + "/SecondWalkMap/two_sets_portal.wps",
                    [&](GFile* f) { return generated.SaveContents(f, 1.0f, true); });
    // Slots 0 and 2 hold followers, slot 1 is free.
    Pathfinder2 pf;
    TwoSets(pf);
    for (int i = 0; i < 3; ++i)
    {
        auto* follower = new WaypointGPath2;
        follower->Init(&pf);
        pf.RegisterFollower(follower);
    }
    // The first path has to cross from set 0 to set 1 over the one link; the second has both ends
    // in set 0.
    pf.GetShortestPath(Vector(0, 0, 0), Vector(6, 0, 2), *pf.FollowerAt(0));
    pf.GetShortestPath(Vector(2, 0, 2), Vector(1, 0, 0), *pf.FollowerAt(2));
    pf.ReleaseFollower(1);
    ok = ok && Write(root + "/FollowerSaveBlock/slots_0_and_2.bin", [&](GFile* f) { return pf.SavePathfinding(f); });
    if (!ok)
        std::fprintf(stderr, "NavigationFuzzSeeds: a seed could not be written\n");
    return ok ? 0 : 1;
}
