// WalkMapBuilder <mesh package .miw> <object package .dat> <walk map .wpm> <floors .flm>
//                [<walk map .wps> <floors .fls>]
// Loads a level without physics or rendering and writes its first-generation
// walk map and floors and, when named, the second generation's converted
// from them; the same level gives the same bytes on every run.
#include <cstdio>

#include "System/VyxSystem.h"
#include "Tools/WalkMapBuilder/WalkMapBuilder.h"
#include "World/World.h"

int main(int argc, char** argv)
{
    if (argc != 5 && argc != 7)
    {
        std::fprintf(stderr, "usage: WalkMapBuilder <level .miw> <objects .dat> <walk map .wpm> <floors .flm> "
                             "[<walk map .wps> <floors .fls>]\n");
        return 2;
    }
    GEngine = new VyxSystem;
    World* world = GEngine->world = new World;
    int status = 0;
    if (!WalkMapBuilder::LoadLevel(*world, argv[1], argv[2]))
    {
        std::fprintf(stderr, "WalkMapBuilder: cannot load the level %s\n", argv[1]);
        status = 1;
    }
    else
    {
        WalkMapBuilder::Build(*world);
        if (world->SaveWaypoints(argv[3], 1.0f) != 1 || world->SaveFloors(argv[4], 1.0f) != 1)
        {
            std::fprintf(stderr, "WalkMapBuilder: cannot write %s or %s\n", argv[3], argv[4]);
            status = 1;
        }
        else if (argc == 7 && !WalkMapBuilder::SaveSecondGeneration(*world, argv[5], argv[6]))
        {
            std::fprintf(stderr, "WalkMapBuilder: cannot write %s or %s\n", argv[5], argv[6]);
            status = 1;
        }
    }
    delete GEngine->world;
    GEngine->world = nullptr;
    delete GEngine;
    GEngine = nullptr;
    return status;
}
