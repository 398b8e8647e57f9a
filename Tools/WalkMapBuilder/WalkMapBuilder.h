#pragma once

// Makes the first-generation walk map of a loaded level: floors, a grid of
// waypoints on each zone's floors, connections that pass no geometry, a
// route up each ladder to the floor at its top, and the portal nodes.

class World;

namespace WalkMapBuilder
{
// The grid step and the connection range of the sample levels.
constexpr float GridStep = 5.0f;
constexpr float MinConnection = 0.5f;
constexpr float MaxConnection = 7.5f;

// Fills the world's first-generation pathfinder.
void Build(World& world);
// Converts the first generation into the world's second-generation graph
// (floors made from the level) and writes it with its automatic sets and
// portals and its floors; false when a file cannot be written.
bool SaveSecondGeneration(World& world, char const* wps, char const* fls);
// Loads the level's packages into the world (headless, no physics); false
// when a package cannot be read.
bool LoadLevel(World& world, char const* meshPackage, char const* objectPackage);
} // namespace WalkMapBuilder
