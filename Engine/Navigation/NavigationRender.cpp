// The path finders' overlay: waypoints, links and floors of either
// generation through the graphics device's line renderer.

#include "Navigation/Pathfinder.h"
#include "Navigation/Pathfinder2.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

namespace
{
// Null until both the engine and its graphics device exist; the Render methods below then return
// without drawing.
LineRender* Lines()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g ? &g->lineRender : nullptr;
}

// Selected floors in dark red; the others in light blue, or in light red
// when they have no outline (a closed surface, which every point passes).
uint32_t FloorColour(const PathfinderFloor& floor, bool selected)
{
    if (selected)
        return 0xA00000;
    return floor.contours.empty() ? 0xFFA0A0 : 0xA0A0FF;
}
} // namespace

void PathfinderFloorSet::Render() const
{
    LineRender* lines = Lines();
    if (!lines)
        return;
    for (int i = 0; i < Count(); ++i)
        lines->DrawFloor(floors[size_t(i)], FloorColour(floors[size_t(i)], IsSelected(i)));
}

void Pathfinder2FloorSet::Render() const
{
    LineRender* lines = Lines();
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    View* view = g ? g->GetActiveView() : nullptr;
    if (!lines || !view)
        return;
    // The batch opened here is closed by FlushFloorBatcher after the loop. The early return above
    // comes first, so no batch is left open.
    lines->StartFloorBatcher();
    for (int i = 0; i < Count(); ++i)
    {
        const PathfinderFloor& f = floors[size_t(i)];
        // A floor without triangle points has nothing to fit a box around, so it is passed over
        // before the box is built.
        if (f.triangles.Size() == 0)
            continue;
        BoundingBox box;
        box.Reset();
        for (int k = 0; k < f.triangles.Size(); ++k)
        {
            const Vector& p = f.triangles[k];
            box.min = Vector(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
            box.max = Vector(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
        }
        const Vector centre = (box.min + box.max) * 0.5f, half = (box.max - box.min) * 0.5f;
        // The frustum test takes a centre and half extents. A corner pair of 2 and 10 on one axis
        // gives centre 6 and half 4. A result of 0 drops the floor from the batch.
        if (ClassifyBox(view->MainViewport.ViewFrustum, centre, half) == 0)
            continue;
        lines->DrawFloorBatched(f, FloorColour(f, IsSelected(i)));
    }
    lines->FlushFloorBatcher();
}

void Pathfinder::Render(int waypoints, int floors)
{
    LineRender* lines = Lines();
    if (!lines)
        return;
    // Zone -1 is the zone-less set, so the loop still makes one pass when there are no zone sets.
    for (int z = -1; z < ZoneSetCount(); ++z)
    {
        WaypointSet& set = *GetWaypointsInZone(z);
        if (waypoints)
            lines->DrawWaypointSet(set);
        // A set may have no floor set, so the pointer is tested before it is drawn.
        if (floors && set.GetFloorSet())
            set.GetFloorSet()->Render();
    }
}

void Pathfinder2::Render(int waypointsToo, int floorsToo)
{
    LineRender* lines = Lines();
    if (!lines)
        return;
    if (waypointsToo)
    {
        CalculateBorders();
        lines->DrawWaypointSet2();
    }
    if (floorsToo)
        floors.Render();
}
