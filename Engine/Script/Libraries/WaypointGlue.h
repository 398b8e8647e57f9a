#pragma once

// What the WPT and PATH libraries share: the world's pathfinders and the
// count of waypoint edits, which tells a path follower that the waypoints
// it points into may have moved.

#include <cstdint>

class Pathfinder;
class WaypointGPath;
class World;

namespace WaypointGlue
{
World* CurrentWorld();
// The first-generation pathfinder of the engine's world, or null.
Pathfinder* FirstGeneration();
// Whether the level's waypoints are the second generation's.
bool SecondGeneration();
// Bumped by every WPT function that changes waypoints.
uint32_t Edits();
void NoteEdit();
// The first-generation follower a PATH handle names, made ready for the
// current world; null for a handle PATH did not make or released.
WaypointGPath* FirstGenerationFollower(void* handle);
} // namespace WaypointGlue
