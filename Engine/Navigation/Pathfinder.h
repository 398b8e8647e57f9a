#pragma once

// The first-generation waypoint navigation embedded in every World: its
// walk-map files (".wpm" waypoints, ".flm" floors). The navigation itself
// is not built yet, so every file operation fails with a log line rather
// than report a walk map it never read or wrote.
class Pathfinder
{
public:
    virtual ~Pathfinder() = default;

    // Each returns nonzero on success.
    virtual int LoadContents(char const* fileName, float scale, bool flag);
    virtual int LoadFloors(char const* fileName, float scale);
    virtual int SaveContents(char const* fileName, float scale);
    virtual int SaveFloors(char const* fileName, float scale);
};
