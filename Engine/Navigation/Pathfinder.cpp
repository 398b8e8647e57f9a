#include "Navigation/Pathfinder.h"

#include "Core/System/LogBuffer.h"

namespace
{
int Refuse(char const* what, char const* fileName)
{
    GLog.Print("Pathfinder: cannot %s \"%s\": first-generation walk maps are not supported yet\n", what,
               fileName ? fileName : "");
    return 0;
}
} // namespace

int Pathfinder::LoadContents(char const* fileName, float, bool) { return Refuse("load the waypoints of", fileName); }

int Pathfinder::LoadFloors(char const* fileName, float) { return Refuse("load the floors of", fileName); }

int Pathfinder::SaveContents(char const* fileName, float) { return Refuse("save the waypoints to", fileName); }

int Pathfinder::SaveFloors(char const* fileName, float) { return Refuse("save the floors to", fileName); }
