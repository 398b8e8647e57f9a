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

    uint16_t SetCount = 0;
    uint16_t CurrentSet = 0;
};
