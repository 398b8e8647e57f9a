#pragma once

#include <cstdint>

class GFile;

// The second-generation waypoint navigation embedded in every World.
class Pathfinder2
{
public:
    virtual ~Pathfinder2() = default;

    // The pathfinding section of a save game.
    virtual bool SavePathfinding(GFile* file);
    virtual bool LoadPathfinding(GFile* file);
    // Removes every waypoint, set, floor and connection.
    virtual void ClearContents();
    // Second-generation walk maps (".wps", ".fls") are not read yet: both
    // fail with a log line, so that a level falls back to the first
    // generation's files.
    virtual bool LoadContents(char const* fileName, float scale, bool flag);
    virtual bool LoadFloors(char const* fileName, float scale);

    uint16_t SetCount = 0;
    uint16_t CurrentSet = 0;
};
