#include "Navigation/Pathfinder2.h"

// Waypoint sets arrive with the navigation; until then the section is empty.
bool Pathfinder2::SavePathfinding(GFile*) { return true; }

bool Pathfinder2::LoadPathfinding(GFile*) { return true; }

void Pathfinder2::ClearContents()
{
    SetCount = 0;
    CurrentSet = 0;
}
