#pragma once

// The walk-map editing commands that take values from the editor's
// prompts, on the world's two pathfinders. Which pathfinder a command works
// on follows the main frame's switches: the new-generation switch picks
// `Pathfinder2` over `Pathfinder`; "waypoints shown" and "floors shown"
// decide between waypoint and floor editing. Kept free of toolkit headers:
// the dialogs ask, these act.

#include <cstdint>

class World;
class Viewport;
class Vector;

struct WalkMapSwitches
{
    bool waypoints = false;     // waypoints shown
    bool floors = false;        // floors shown
    bool newGeneration = false; // Pathfinder2 is edited
};

#include <string>

namespace WalkMap
{
// The number fields of the walk-map prompts: the whole text (blanks around
// it allowed) must be one finite number; false leaves the value alone and
// the prompt stays open.
bool ReadFloatField(std::string const& text, float& value);
// Select All (select true) and Unselect All: the waypoints when they are
// shown, else the floors when those are shown, else nothing. The first
// generation works on the set of the zone that holds the camera of the
// viewport the world gave it; the second takes the view's viewport and eye.
void SelectAll(World& world, WalkMapSwitches const& s, Viewport const* viewport, Vector const& eye, bool select);
// "If selected, new waypoints are shown": the new-generation switch, just
// flipped, goes to the view's flag word (bit 21; none without a view) and
// to the world's walk-map selector, which picks the pathfinder the scripts'
// queries use.
void ShowGeneration(bool newGeneration, World* world, uint32_t* viewFlags);
// Delete Selected: the selected waypoints when they are shown, else the
// selected floors when those are shown, else nothing.
void DeleteSelected(World& world, WalkMapSwitches const& s);
// Connect/Disconnect Selected Waypoints in Distance: only while waypoints
// are shown (the command asks nothing otherwise).
bool ConnectDisconnectApplies(WalkMapSwitches const& s);
void ConnectDisconnect(World& world, WalkMapSwitches const& s, float minimum, float maximum, int connect,
                       int disconnect);
// Select/Unselect Floors Higher or Lower than: only while floors are shown.
bool SelectFloorsApplies(WalkMapSwitches const& s);
void SelectFloorsByArea(World& world, WalkMapSwitches const& s, bool select, bool lower, float area);
// Generate Way Points from Floors: a grid of new selected waypoints on the
// selected floors.
// The message of a refused grid (nothing added), empty when it was added.
std::string GenerateFromFloors(World& world, WalkMapSwitches const& s, float step);
// Remove Connections Colliding with Geometry in Selected Waypoints: only
// while waypoints are shown; the new generation asks for its threshold,
// the old one asks nothing.
bool RemoveCollidingApplies(WalkMapSwitches const& s);
bool RemoveCollidingAsks(WalkMapSwitches const& s);
void RemoveColliding(World& world, WalkMapSwitches const& s, float threshold);
} // namespace WalkMap
