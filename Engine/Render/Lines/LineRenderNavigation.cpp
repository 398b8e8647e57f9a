// The path finders' drawing: waypoint sets of both generations, floors
// (drawn at once or through the floor batcher), local and global paths.

#include <algorithm>
#include <cstring>
#include <vector>

#include "Render/Lines/LineRender.h"

#include "Core/System/LogBuffer.h"

#include "Navigation/Pathfinder.h"
#include "Navigation/Pathfinder2.h"
#include "Navigation/WaypointGPath.h"
#include "Navigation/WaypointSet.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Turns waypoint sets, floors and paths into boxes, line lists, strips and triangles. The
// positions are used as world coordinates, so the draws set the identity world matrix before
// handing copied vertices to DrawVertices or DrawFilledBox. The floor batcher works differently:
// StartFloorBatcher binds the state and locks the floor ring, DrawFloorBatched writes straight
// into it, and FlushFloorBatcher draws the rest. These three share floorWrite, floorCount and
// floorBatching, and the state is bound only at the start, so no other draw should come between
// them.
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

constexpr float kBoxHalf = 0.1f;
// Counts vertices, not links. It must stay even, so that no link is split between two draws, and
// within RingVertices, so that a chunk fits one reservation.
constexpr int kLinkChunk = 1024;
constexpr uint8_t kSolid = StateDepthTest | StateDepthWrite | StateColorWrite;

// Transposed: each register one column of the row-vector matrix.
void SetTransform(RenderDevice* device, Matrix const& m)
{
    const Matrix t = m.Transpose();
    device->SetVertexShaderConstantF(0, &t.m[0][0], 4);
}

BoundingBox BoxAround(const Vector& p)
{
    return BoundingBox(p - Vector(kBoxHalf, kBoxHalf, kBoxHalf), p + Vector(kBoxHalf, kBoxHalf, kBoxHalf));
}
} // namespace

void LineRender::DrawWaypointSet(WaypointSet& set)
{
    RenderDevice* device = Ready();
    if (!device)
        return;
    device->SetWorldMatrix(&GIdentityMatrix);
    const int n = set.NumberOfWaypoints();
    static const uint32_t kColours[4] = {0x0000FF, 0x00FF00, 0xA00000, 0xFF0000};
    for (int pass = 0; pass < 4; ++pass)
        for (int i = 0; i < n; ++i)
        {
            // Bit 0 is selected and bit 1 disabled, and the sum indexes kColours: a waypoint with
            // both marks gives 1 | 2 = 3, hence 0xFF0000. Each waypoint matches one pass, so it is
            // drawn once and the boxes come out grouped by colour.
            const int marks = (set.IsSelected(i) ? 1 : 0) | (set.IsDisabled(i) ? 2 : 0);
            if (marks == pass)
                DrawFilledBox(BoxAround(set[i].AsVector()), kColours[pass], true);
        }
    std::vector<Vector> links;
    auto flush = [&] {
        if (!links.empty())
            DrawVertices(links.data(), int(links.size()), PrimitiveLineList, int(links.size() / 2), 0xFF0000, kSolid,
                         BlendNone, 1);
        links.clear();
    };
    for (int i = 0; i < n; ++i)
    {
        // The cursor carries the iteration from one call to the next, so it has to start at 0
        // again for each waypoint.
        int cursor = 0;
        float length = 0;
        while (Waypoint* t = set.GetNextAvailableFrom(i, cursor, length))
        {
            // In dense storage an entry without a positive length is not drawn as a link; the
            // other storage draws its links whatever their length.
            if (!(length > 0) && set.GetStorage() == WaypointSet::Storage::Dense)
                continue;
            links.push_back(set[i].AsVector());
            links.push_back(t->AsVector());
            // Vertices arrive in pairs, so the list reaches exactly 1024, which is 512 lines; the
            // flush after the loop draws the remainder.
            if (int(links.size()) >= kLinkChunk)
                flush();
        }
    }
    flush();
}

void LineRender::DrawWaypointSet2()
{
    RenderDevice* device = Ready();
    GraphicsDevice* g = Graphics();
    View* view = g ? g->GetActiveView() : nullptr;
    World* world = GEngine ? GEngine->world : nullptr;
    if (!device || !view || !world)
        return;
    Pathfinder2& pf = world->pathfinder2;
    device->SetWorldMatrix(&GIdentityMatrix);
    const Vector eye = view->camera.Position + view->CameraOffset;
    const float r = pf.viewLimits;
    // A cube around the eye, reaching viewLimits along each axis. It keeps the indices in `shown`,
    // which both the boxes and the links below are built from.
    const BoundingBox near(eye - Vector(r, r, r), eye + Vector(r, r, r));
    std::vector<int> shown;
    for (int i = 0; i < pf.WaypointCount(); ++i)
        if (pf[i].InBox(near))
            shown.push_back(i);
    for (int i : shown)
    {
        const Waypoint2& w = pf[i];
        uint32_t colour;
        // The order decides: selection wins even in a disabled set, and the current set's colour
        // wins over the waypoint's own disabled mark. In other enabled sets a disabled waypoint is
        // 0, and the palette repeats after six: set 8 takes setColors[2].
        if (w.selected)
            colour = pf.selectedColor;
        else if (pf.SetEnabled(w.set))
            colour = w.set == pf.currentSet ? pf.chosenSetColor : w.disabled ? 0 : pf.setColors[w.set % 6];
        else if (pf.showDisabledSets)
            colour = pf.disabledColor;
        else
            continue;
        DrawFilledBox(BoxAround(w.position), colour, true);
    }
    // Links in five groups, each in its colour.
    enum
    {
        // The values index `group` and also give the draw order. The palette takes 1 to 6, so
        // Disabled is 7, Current 8, Selected 9 and Groups 10.
        Border,
        Palette0,
        Disabled = Palette0 + 6,
        Current,
        Selected,
        Groups
    };
    std::vector<Vector> group[Groups];
    for (int i : shown)
    {
        // Only the start has to be near the camera; the link is drawn even when its end lies
        // outside the cube.
        const Waypoint2& a = pf[i];
        for (int k = 0; k < pf.GetWaypointPaths(i); ++k)
        {
            int t = 0;
            float length = 0;
            pf.GetWaypointPath(i, k, t, length);
            const Waypoint2& b = pf[t];
            int into;
            // The first match wins. A link between two sets counts as a border before either set
            // is tested for being enabled, so it shows even when both are disabled.
            if (a.selected || b.selected)
                into = Selected;
            else if (a.set != b.set)
                into = Border;
            else if (a.set == pf.currentSet)
                into = Current;
            else if (pf.SetEnabled(a.set))
                into = Palette0 + a.set % 6;
            else if (pf.showDisabledSets)
                into = Disabled;
            else
                continue;
            group[into].push_back(a.position);
            group[into].push_back(b.position);
        }
    }
    auto colourOf = [&](int k) {
        if (k == Border)
            return pf.borderColor;
        if (k == Disabled)
            return pf.disabledColor;
        if (k == Current)
            return pf.chosenSetColor;
        if (k == Selected)
            return pf.selectedColor;
        return pf.setColors[k - Palette0];
    };
    for (int k = 0; k < Groups; ++k)
        for (size_t at = 0; at < group[k].size(); at += kLinkChunk)
        {
            // Both the chunk and the group size are even, so n is too: 2500 vertices go out as
            // 1024, 1024 and 452.
            const int n = int(std::min<size_t>(kLinkChunk, group[k].size() - at));
            DrawVertices(group[k].data() + at, n, PrimitiveLineList, n / 2, colourOf(k), kSolid, BlendNone, 1);
        }
}

void LineRender::DrawFloor(PathfinderFloor const& floor, uint32_t colour)
{
    RenderDevice* device = Ready();
    if (!device)
        return;
    device->SetWorldMatrix(&GIdentityMatrix);
    // Drops a trailing incomplete triangle: 2000 vertices become 1998.
    const int n = floor.triangles.Size() / 3 * 3;
    // A multiple of three, so each part holds whole triangles: 1998 vertices are drawn as 1023 and
    // 975, or 341 and 325 triangles.
    constexpr int kChunk = 1023;
    std::vector<Vector> v;
    for (int at = 0; at < n; at += kChunk)
    {
        const int count = std::min(kChunk, n - at);
        v.resize(size_t(count));
        for (int i = 0; i < count; ++i)
            v[size_t(i)] = floor.triangles[at + i] + Vector(0, 0.1f, 0);
        DrawVertices(v.data(), count, PrimitiveTriangleList, count / 3, colour, kSolid, BlendNone, 1);
    }
}

// The floor batcher: the triangles of every floor between Start and Flush
// go into the floor ring, each vertex with its floor's colour, and are drawn
// as one triangle list with "def_emufvf_poscol" when the ring is full and at
// the flush.
bool LineRender::BindFloorState()
{
    GraphicsDevice* g = Graphics();
    View* view = g ? g->GetActiveView() : nullptr;
    // Has to run before the stream is tested or bound, because it may move the rings onto a
    // swapped device.
    RenderDevice* device = Ready();
    if (!floorMaterial && g && g->materials)
        floorMaterial = g->materials->FindMaterial("def_emufvf_poscol");
    Material* m = floorMaterial;
    if (!device || !view || !m || m->PassCount < 1 || floorRing.stream == -1)
        return false;
    device->SetWorldMatrix(&GIdentityMatrix);
    m->SetRenderState(m->Passes[0]);
    static const MaterialInput empty;
    m->SetTextures(m->Passes[0], &empty);
    SetTransform(device, view->MainViewport.WorldToScreen);
    device->SetStreams(&floorRing.stream, 1, -1, 0);
    return true;
}

bool LineRender::LockFloorRing()
{
    // Marks the ring as used up, so the next ordinary reservation starts again at vertex 0.
    floorRing.nextFree = RingVertices;
    floorRing.lastStart = 0;
    floorWrite = static_cast<FloorVertex*>(floorRing.device->LockStream(floorRing.stream, 0, RingVertices));
    floorCount = 0;
    return floorWrite != nullptr;
}

void LineRender::DrawFloorBatch()
{
    // The vertices must be unlocked before they are drawn. This happens even when fewer than three
    // were collected and nothing is drawn.
    floorRing.device->UnlockStream(floorRing.stream);
    floorWrite = nullptr;
    if (floorCount >= 3)
        floorRing.device->Draw(PrimitiveTriangleList, 0, floorCount / 3, -1, floorCount, 0);
    floorCount = 0;
}

void LineRender::StartFloorBatcher()
{
    floorBatching = false;
    floorWrite = nullptr;
    floorCount = 0;
    if (!BindFloorState())
    {
        static bool told = false;
        if (!told && Ready())
            GLog.Print("WARNING: LineRender: the material \"def_emufvf_poscol\" is missing; floors are not drawn\n");
        told = true;
        return;
    }
    // A failed lock leaves batching off, so the following DrawFloorBatched and FlushFloorBatcher
    // calls do nothing.
    floorBatching = LockFloorRing();
}

void LineRender::DrawFloorBatched(PathfinderFloor const& floor, uint32_t colour)
{
    if (!floorBatching || !floorWrite)
        return;
    // No alpha stands for opaque, as in the lines' colour constant.
    const uint32_t argb = (colour >> 24) == 0 ? (colour | 0xFF000000u) : colour;
    const int n = floor.triangles.Size() / 3 * 3;
    for (int i = 0; i < n; ++i)
    {
        // Room is tested only at a triangle's first vertex, so none is split. After 1365 triangles
        // the count is 4095, and 4095 + 3 exceeds 4096, so the batch is drawn and the ring locked
        // anew.
        if (i % 3 == 0 && floorCount + 3 > RingVertices)
        {
            DrawFloorBatch();
            // Without a new lock the rest of this floor and later floors are dropped until the
            // next start.
            if (!LockFloorRing())
            {
                floorBatching = false;
                return;
            }
        }
        const Vector p = floor.triangles[i] + Vector(0, 0.1f, 0);
        floorWrite[floorCount++] = FloorVertex{p.x, p.y, p.z, argb};
    }
}

void LineRender::FlushFloorBatcher()
{
    if (floorBatching && floorWrite)
        DrawFloorBatch();
    floorBatching = false;
}

void LineRender::DrawWaypointPath(WaypointPath const& path)
{
    const int n = path.Size();
    // The strip goes out in a single reservation, so a path longer than the ring is left out
    // entirely rather than cut.
    if (n < 2 || n > RingVertices || !Ready())
        return;
    lineRing.device->SetWorldMatrix(&GIdentityMatrix);
    std::vector<Vector> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = path[i]->AsVector() + Vector(0, 0.5f, 0);
    DrawVertices(v.data(), n, PrimitiveLineStrip, n - 1, 0x00FF00, kSolid, BlendNone, 1);
}

void LineRender::DrawGlobalWaypointPath(WaypointGPath& path)
{
    if (!Ready())
        return;
    lineRing.device->SetWorldMatrix(&GIdentityMatrix);
    std::vector<Vector> v;
    // Stops at 4095 points to leave room for the closing vertex added below.
    for (int i = 0; i < path.LookAheadSize() && int(v.size()) < RingVertices - 1; ++i)
    {
        Vector p, d;
        if (!path.Peek(i, p, d))
            break;
        v.push_back(p + Vector(0, 0.5f, 0));
    }
    const WaypointPath* local = path.CurrentPath();
    if (!v.empty())
    {
        // The strip ends at the local path's first point, joining the two. With no such point, or
        // one exactly at the origin, the last vertex is repeated; that adds a zero-length line and
        // gives a single point the two vertices a strip needs.
        Vector last = v.back();
        if (local && local->Size() > 0 && !((*local)[0]->AsVector() == Vector(0, 0, 0)))
            last = (*local)[0]->AsVector() + Vector(0, 0.5f, 0);
        v.push_back(last);
        DrawVertices(v.data(), int(v.size()), PrimitiveLineStrip, int(v.size()) - 1, 0x00FFFF, kSolid, BlendNone,
                     1);
    }
    if (local)
        DrawWaypointPath(*local);
    const DynamicArray<PathfinderPortalNode*>& nodes = path.PortalNodes();
    // One centre makes no line, and more than the ring holds cannot be reserved at once. Unlike
    // the paths, the centres are not raised.
    if (nodes.Size() >= 2 && nodes.Size() <= RingVertices)
    {
        std::vector<Vector> centres;
        for (int i = 0; i < nodes.Size(); ++i)
            centres.push_back(nodes[i]->BoxCentre());
        DrawVertices(centres.data(), int(centres.size()), PrimitiveLineStrip, int(centres.size()) - 1, 0x00A000,
                     kSolid, BlendNone, 1);
    }
}
