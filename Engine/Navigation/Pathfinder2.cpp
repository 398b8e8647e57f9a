#include "Navigation/Pathfinder2.h"

#include "Core/System/LogBuffer.h"
#include "Core/System/SaveGame.h"

// Save-game stand-in until the navigation writes its section: empty, and
// honest only while there are no waypoint sets.
bool Pathfinder2::SavePathfinding(GFile*) { return SaveGame::StandInSection("the waypoint sets", SetCount > 0); }

bool Pathfinder2::LoadPathfinding(GFile*) { return true; }

void Pathfinder2::ClearContents()
{
    SetCount = 0;
    CurrentSet = 0;
}

bool Pathfinder2::LoadContents(char const* fileName, float, bool)
{
    GLog.Print("Pathfinder2: cannot load \"%s\": second-generation walk maps are not read yet\n",
               fileName ? fileName : "");
    return false;
}

bool Pathfinder2::LoadFloors(char const* fileName, float)
{
    GLog.Print("Pathfinder2: cannot load \"%s\": second-generation floors are not read yet\n",
               fileName ? fileName : "");
    return false;
}
