/*
 * Carries out the walk-map editing commands by passing each to one of the world's two pathfinders.
 * The switches are handed in with every call and nothing is stored here, so a caller can ask an
 * Applies function first and then run the command with the same switches. The commands that have
 * an Applies function test it again themselves and do nothing when it is false.
 */
#include "Editor/WalkMapCommands.h"

#include "Navigation/Pathfinder.h"
#include "Navigation/Pathfinder2.h"
#include "World/World.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace WalkMap
{
bool ReadFloatField(std::string const& text, float& value)
{
    std::size_t begin = 0, end = text.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    if (begin == end)
        return false;
    const std::string number = text.substr(begin, end - begin);
    char* stop = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would otherwise
    // refuse a good number.
    errno = 0;
    const double v = std::strtod(number.c_str(), &stop);
    // "2.5m" fails because parsing stops before the end. strtod also accepts "inf" and "nan",
    // hence isfinite, and the 3.4e38 limit lies just under the largest float, so the narrowing
    // below cannot overflow.
    if (stop != number.c_str() + number.size() || errno == ERANGE || !std::isfinite(v) ||
        std::fabs(v) > 3.4e38)
        return false;
    value = float(v);
    return true;
}

void SelectAll(World& world, WalkMapSwitches const& s, Viewport const* viewport, Vector const& eye, bool select)
{
    // Waypoints win when both kinds are shown; the floors are then left alone.
    if (s.waypoints)
    {
        if (s.newGeneration)
            world.pathfinder2.Selection(viewport, eye, 0.0f, nullptr, select);
        else
            world.pathfinder.Selection(0.0f, nullptr, select ? 1 : 0);
    }
    else if (s.floors)
    {
        if (s.newGeneration)
            world.pathfinder2.floors.SelectAll(select);
        else
            world.pathfinder.FloorSelection(nullptr, select ? 1 : 0);
    }
}

void ShowGeneration(bool newGeneration, World* world, uint32_t* viewFlags)
{
    constexpr uint32_t bit = 1u << 21;
    // Changes bit 21 only and keeps the view's other flags. The view and the world may each be
    // missing independently of the other.
    if (viewFlags)
        *viewFlags = newGeneration ? *viewFlags | bit : *viewFlags & ~bit;
    if (world)
        world->secondGenerationWaypoints = newGeneration;
}

void DeleteSelected(World& world, WalkMapSwitches const& s)
{
    if (s.waypoints)
    {
        if (s.newGeneration)
            world.pathfinder2.Selected_Remove();
        else
            world.pathfinder.RemoveSelected();
    }
    else if (s.floors)
    {
        if (s.newGeneration)
            world.pathfinder2.SelectedFloors_Remove();
        else
            world.pathfinder.RemoveSelectedFloors();
    }
}

bool ConnectDisconnectApplies(WalkMapSwitches const& s) { return s.waypoints; }

void ConnectDisconnect(World& world, WalkMapSwitches const& s, float minimum, float maximum, int connect,
                       int disconnect)
{
    if (!ConnectDisconnectApplies(s))
        return;
    if (s.newGeneration)
        world.pathfinder2.Selected_ConnectDisconnect(minimum, maximum, connect, disconnect);
    else
        world.pathfinder.ConnectDisconnectSelected(minimum, maximum, connect, disconnect);
}

bool SelectFloorsApplies(WalkMapSwitches const& s) { return s.floors; }

void SelectFloorsByArea(World& world, WalkMapSwitches const& s, bool select, bool lower, float area)
{
    if (!SelectFloorsApplies(s))
        return;
    if (s.newGeneration)
        world.pathfinder2.Select_FloorsOfAreaLowerHigherThan(select, lower, area);
    else
        world.pathfinder.SelectUnselectFloorsOfAreaLowerHigherThan(select ? 1 : 0, lower ? 1 : 0, area);
}

// Unlike its neighbours this does not look at what is shown: it runs with floors hidden too, and
// only newGeneration matters.
std::string GenerateFromFloors(World& world, WalkMapSwitches const& s, float step)
{
    if (s.newGeneration)
        return world.pathfinder2.SelectedFloors_AddGrid(step);
    return world.pathfinder.AddGridOnSelectedFloors(step);
}

bool RemoveCollidingApplies(WalkMapSwitches const& s) { return s.waypoints; }
// True only where the threshold is used; for the first generation RemoveColliding ignores the
// value.
bool RemoveCollidingAsks(WalkMapSwitches const& s) { return s.waypoints && s.newGeneration; }

void RemoveColliding(World& world, WalkMapSwitches const& s, float threshold)
{
    if (!RemoveCollidingApplies(s))
        return;
    if (s.newGeneration)
        world.pathfinder2.Selected_RemoveConnectionsCollidingWithGeometry(threshold, world);
    else
        world.pathfinder.RemoveConnectionsCollidingWithGeometryInSelected();
}
} // namespace WalkMap
