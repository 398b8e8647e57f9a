#pragma once

// What the WPT and PATH libraries share: the world's pathfinders and the
// count of waypoint edits, which tells a path follower that the waypoints
// it points into may have moved.

#include <cstdint>

class Pathfinder;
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
} // namespace WaypointGlue
