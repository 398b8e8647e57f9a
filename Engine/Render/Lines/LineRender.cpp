/*
 * Draws boxes, polygons, meshes and curves in a flat colour through a shared ring of dynamic
 * vertices. Small shapes build their points in a local array and pass it to DrawVertices;
 * wireframes stream theirs through DrawEdges, while zones and highlighted triangles lock the ring
 * themselves. These paths get the device from Ready, then let SetState bind the stream, transform
 * and shaders, and then set the render state before drawing. SetState reads the device's world
 * matrix, so a new matrix has to be set before it. Init must have run, and after RenderCleanup
 * nothing is drawn until it runs again.
 */
#include "Render/Lines/LineRender.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Geometry/ConvexPolygon.h"
#include "Core/Geometry/Vertex.h"
#include "Core/System/LogBuffer.h"
#include "Entities/Models/AnimatedMesh.h"
#include "Entities/Models/Model.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/EnvironmentBlender.h"
#include "World/Meshes/WorldMesh.h"
#include "World/Zones/Portal.h"
#include "World/Zones/Zone.h"

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

// Radians in one degree: 30 degrees times this is about 0.5236.
constexpr float kDegree = 3.14159265358979f / 180.0f;

// Transposed: each register one column of the row-vector matrix.
void SetTransform(RenderDevice* device, Matrix const& m)
{
    const Matrix t = m.Transpose();
    device->SetVertexShaderConstantF(0, &t.m[0][0], 4);
}

// The eight corners; bit 0 picks max x, bit 1 max y, bit 2 max z.
Vector Corner(BoundingBox const& b, int i)
{
    // Corner 5 is binary 101: max x, min y, max z. Two corners whose numbers differ in one bit
    // share an edge.
    return Vector(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z);
}

// The 12 triangles of a box's faces, each wound so that (b - a) x (c - a)
// points out of the box: seen from outside they run clockwise on the
// screen, which cull mode 1 keeps.
void BoxTriangles(BoundingBox const& b, Vector* out)
{
    // Per face: four corners in order around the face, clockwise seen from
    // outside.
    static constexpr int kFaces[6][4] = {
        {0, 2, 3, 1}, // z min
        {4, 5, 7, 6}, // z max
        {0, 4, 6, 2}, // x min
        {1, 3, 7, 5}, // x max
        {0, 1, 5, 4}, // y min
        {2, 6, 7, 3}, // y max
    };
    int n = 0;
    // A face f splits along its diagonal into f0 f1 f2 and f0 f2 f3, which keeps the winding. Six
    // faces of six vertices make 36, so out must have room for that many.
    for (auto const& f : kFaces)
    {
        for (int k : {f[0], f[1], f[2], f[0], f[2], f[3]})
            out[n++] = Corner(b, k);
    }
}

// Two unit vectors perpendicular to n and to each other.
void Perpendiculars(Vector const& n, Vector& u, Vector& w)
{
    // The helper axis must not be parallel to n, or the cross product would be zero and give no
    // direction. The second cross product is then perpendicular to both n and u.
    u = Cross(MinorAxis(n), n);
    u.Normalize();
    w = Cross(n, u);
    w.Normalize();
}
} // namespace

// ---------------------------------------------------------------- the rings

void* LineRender::Ring::Lock(int count)
{
    // Hands out the next count vertices of the ring for writing, and null when they can never fit
    // or there is no stream. The caller unlocks the stream afterwards and draws from lastStart,
    // which holds until the next Lock.
    if (count <= 0 || count > RingVertices || !device || stream == -1)
        return nullptr;
    lastStart = nextFree;
    nextFree += count;
    // A run is never split across the end. With 10 vertices left and 36 wanted, it starts again at
    // 0 and nextFree becomes 36; a run that ends exactly at the end still fits.
    if (nextFree > RingVertices)
    {
        lastStart = 0;
        nextFree = count;
    }
    return device->LockStream(stream, lastStart, count);
}

LineRender::LineRender() = default;

LineRender::~LineRender() { RenderCleanup(); }

// Starts from blank rings, so a stream they still name is forgotten, not released: Init cleans up
// first, and Ready comes here after a change of device or when the line ring has no stream. On
// false one ring may already exist, which Init gives back through RenderCleanup.
bool LineRender::MakeRings(RenderDevice* device)
{
    lineRing = Ring();
    floorRing = Ring();
    lineRing.device = floorRing.device = device;
    lineRing.stream = device->CreateStream(nullptr, LineFormat, RingVertices, LineStride);
    if (lineRing.stream == -1)
        return false;
    floorRing.stream = device->CreateStream(nullptr, FloorFormat, RingVertices, FloorStride);
    return floorRing.stream != -1;
}

int LineRender::Init()
{
    // A second Init thus gives back the streams of the first before making new ones.
    RenderCleanup();
    GraphicsDevice* g = Graphics();
    RenderDevice* device = g ? g->device : nullptr;
    if (!device)
        return 0;
    if (!MakeRings(device))
    {
        // What was made goes again: a failed set-up draws nothing.
        RenderCleanup();
        GLog.Print("ERROR: LineRender: a vertex ring cannot be made\n");
        return 0;
    }
    return 1;
}

void LineRender::RenderCleanup()
{
    // A device that was closed or swapped since took its streams with it.
    GraphicsDevice* g = Graphics();
    for (Ring* r : {&lineRing, &floorRing})
    {
        // A stream id means something only to the device that made it, so it is released only
        // while that device is still the engine's current one. Otherwise the id is just dropped
        // with the ring.
        if (r->stream != -1 && r->device && g && g->device == r->device)
            r->device->ReleaseResources(RenderResourceStreams, &r->stream, 1);
        *r = Ring();
    }
    // The materials belong to the material system.
    positionMaterial = nullptr;
    wireframeMaterial = nullptr;
    floorMaterial = nullptr;
    floorWrite = nullptr;
    floorCount = 0;
    floorBatching = false;
}

// Gives the device to draw with, or null when nothing can be drawn. The device kept in lineRing
// doubles as the mark that Init has run, and comparing it with the engine's current one reveals a
// swap. Draws call this first because it may remake the rings.
RenderDevice* LineRender::Ready()
{
    GraphicsDevice* g = Graphics();
    RenderDevice* current = g ? g->device : nullptr;
    if (!current || !lineRing.device)
        return nullptr; // no device, or never initialised (or cleaned up)
    if (current != lineRing.device)
    {
        // The device was swapped: the rings move to the new one.
        if (!MakeRings(current))
        {
            lineRing = Ring();
            floorRing = Ring();
            lineRing.device = current; // tried again on the next draw
            return nullptr;
        }
    }
    // The device is right but the line ring has no stream, as after a failed swap: this is the new
    // attempt.
    if (lineRing.stream == -1 && !MakeRings(current))
        return nullptr;
    return current;
}

// Lets a caller write its own line vertices. They begin at lineRing.lastStart, and the stream has
// to be unlocked before it is drawn from.
void* LineRender::LockVertices(int count)
{
    if (!Ready())
        return nullptr;
    return lineRing.Lock(count);
}

// Gives red, green, blue and alpha from 0 to 1, the order the shader constant takes. Alpha 0
// counts as opaque, so a plain RGB value works: 0x00FF0000 gives 1, 0, 0, 1, while 0x80FF0000 has
// alpha 128 / 255, about 0.5. The array is static and the next call overwrites it, so use the
// result at once.
float const* LineRender::ColorToFloat4(uint32_t argb)
{
    static float colour[4];
    colour[0] = float((argb >> 16) & 0xFF) / 255.0f;
    colour[1] = float((argb >> 8) & 0xFF) / 255.0f;
    colour[2] = float(argb & 0xFF) / 255.0f;
    colour[3] = (argb >> 24) == 0 ? 1.0f : float(argb >> 24) / 255.0f;
    return colour;
}

// ---------------------------------------------------------------- state

Material* LineRender::PositionMaterial()
{
    // Looked up on first use and kept; a lookup that found nothing is repeated on the next call.
    if (!positionMaterial)
    {
        GraphicsDevice* g = Graphics();
        if (g && g->materials)
            positionMaterial = g->materials->FindMaterial("def_emufvf_pos");
    }
    return positionMaterial;
}

// Binds what the line draws have in common: the ring as the vertex source, the transform and the
// shaders of the material's first pass. False means that nothing was bound, since the checks come
// before the first device call, and the caller must not draw.
bool LineRender::SetState(RenderDevice* device)
{
    GraphicsDevice* g = Graphics();
    View* view = g ? g->GetActiveView() : nullptr;
    Material* m = PositionMaterial();
    if (!device || device != Ready() || !view || !m || m->PassCount < 1)
        return false;
    // The -1 stands for no index stream, so the draws read the ring's vertices in order.
    device->SetStreams(&lineRing.stream, 1, -1, 0);
    static const MaterialInput empty;
    m->SetTextures(m->Passes[0], &empty);
    // Vectors are rows here, so the world matrix stands on the left and is applied first. The
    // product is taken now: changing the world matrix after this call does not move what is drawn.
    SetTransform(device, device->WorldMatrix * view->MainViewport.WorldToScreen);
    device->SetShader(m->Passes[0].VertexShader, ShaderKindVertex);
    device->SetShader(m->Passes[0].PixelShader, ShaderKindPixel);
    return true;
}

void LineRender::ApplyState(uint8_t flags, uint8_t blend, uint8_t cull)
{
    RenderStateBlock state;
    state.Flags = flags;
    state.Blend = blend;
    state.Cull = cull;
    lineRing.device->SetRenderState(&state);
}

void LineRender::SetColour(uint32_t colour)
{
    lineRing.device->SetPixelShaderConstantF(0, ColorToFloat4(colour), 1);
}

// The common path for shapes whose points are ready. n and primitives must agree with the kind: 2
// vertices a line and 3 a triangle in lists, n - 1 lines in a strip, n - 2 triangles in a fan. A
// count of 0 or less draws nothing, which callers rely on for degenerate shapes. Points pass
// through the device's current world matrix.
void LineRender::DrawVertices(Vector const* vertices, int n, int kind, int primitives, uint32_t colour,
                              uint8_t flags, uint8_t blend, uint8_t cull)
{
    RenderDevice* device = Ready();
    if (!device || primitives <= 0 || !SetState(device))
        return;
    // Reserved only after the checks, so a draw that cannot happen uses up no room in the ring.
    void* p = lineRing.Lock(n);
    if (!p)
        return;
    // The ring holds bare positions, so the array is copied as it is. The stream must be unlocked
    // again before the draw reads it.
    std::memcpy(p, vertices, sizeof(Vector) * size_t(n));
    device->UnlockStream(lineRing.stream);
    // Flags of 0xFF mean that the device keeps the render state it has; blend and cull are then
    // ignored.
    if (flags != 0xFF)
        ApplyState(flags, blend, cull);
    SetColour(colour);
    device->Draw(kind, lineRing.lastStart, primitives, -1, n, 0);
}

// ---------------------------------------------------------------- boxes

void LineRender::DrawBox(BoundingBox const& box, uint32_t colour)
{
    // Draws the corners of the box and leaves the middle of its edges open. Eight corners with
    // three stubs of two vertices make 48.
    Vector v[48];
    int n = 0;
    for (int c = 0; c < 8; ++c)
    {
        const Vector p = Corner(box, c);
        for (int axis = 0; axis < 3; ++axis)
        {
            // Towards the neighbouring corner along this axis.
            const Vector q = Corner(box, c ^ (1 << axis));
            // A stub covers 30% of the edge from its corner. An edge of length 10 is drawn from 0
            // to 3 and from 7 to 10, the second part coming from the other corner.
            v[n++] = p;
            v[n++] = p + (q - p) * 0.3f;
        }
    }
    DrawVertices(v, 48, PrimitiveLineList, 24, colour, StateDepthTest | StateColorWrite, BlendNone, 1);
}

void LineRender::DrawTranslucentBox(BoundingBox const& box, uint32_t colour)
{
    Vector v[36];
    BoxTriangles(box, v);
    // StateDepthWrite is left out: the box is tested against the depth of the scene but does not
    // ask to write its own.
    DrawVertices(v, 36, PrimitiveTriangleList, 12, colour, StateDepthTest | StateColorWrite, BlendTranslucent, 0);
}

void LineRender::DrawFilledBox(BoundingBox const& box, uint32_t colour, bool depthTest)
{
    Vector v[36];
    BoxTriangles(box, v);
    // Without the depth test the box is drawn over what stands in front of it.
    const uint8_t flags = StateColorWrite | (depthTest ? StateDepthTest : 0);
    DrawVertices(v, 36, PrimitiveTriangleList, 12, colour, flags, BlendNone, 1);
}

// ---------------------------------------------------------------- polygons

void LineRender::DrawTri(Vector const& a, Vector const& b, Vector const& c, uint32_t colour)
{
    // The first point comes again at the end to close the outline: four points, three lines.
    const Vector v[4] = {a, b, c, a};
    DrawVertices(v, 4, PrimitiveLineStrip, 3, colour, 0xFF, 0, 0);
}

void LineRender::DrawPoly(ConvexPolygon const& polygon, uint32_t colour)
{
    const int n = polygon.UsedVerts();
    if (n < 2)
        return;
    Vector v[2 * ConvexPolygon::MaxPolyVerts];
    for (int i = 0; i < n; ++i)
    {
        v[2 * i] = polygon.verts[i];
        // The remainder closes the outline: with four vertices the last edge runs from 3 back to
        // 0.
        v[2 * i + 1] = polygon.verts[(i + 1) % n];
    }
    DrawVertices(v, 2 * n, PrimitiveLineList, n, colour, StateDepthTest | StateColorWrite, BlendAdd, 0);
}

void LineRender::DrawFilledPoly(ConvexPolygon const& polygon, uint32_t colour)
{
    const int n = polygon.UsedVerts();
    // A fan around the first vertex fills a convex shape: five vertices make three triangles. With
    // fewer than three vertices the count is 0 or less and DrawVertices returns at once.
    DrawVertices(polygon.verts, n, PrimitiveTriangleFan, n - 2, colour, 0xFF, 0, 0);
}

// ---------------------------------------------------------------- zones

namespace
{
// The vertices of an index list through its points; false when the list
// is not whole triangles inside the points and the ring.
bool IndexedTriangles(DynamicArray<Vector> const& points, DynamicArray<uint16_t> const& indices, Vector* out)
{
    // The upper limit protects out, which callers size at RingVertices, and makes sure that Lock
    // can take the whole list in one run.
    if (indices.count <= 0 || indices.count % 3 != 0 || indices.count > LineRender::RingVertices)
        return false;
    for (int i = 0; i < indices.count; ++i)
    {
        if (indices[i] >= points.count)
            return false;
        // Shared points are copied once for each use, because the draws take no indices. On a
        // false result out may be partly filled and must not be drawn.
        out[i] = points[indices[i]];
    }
    return true;
}
} // namespace

void LineRender::DrawTranslucentZones(DynamicArray<Zone*> const& zones, uint32_t colour)
{
    RenderDevice* device = Ready();
    if (!device || !SetState(device))
        return;
    // State and colour are the same for the whole list, so they are set once and the loop changes
    // only vertices. Without the depth test the zones show through walls.
    ApplyState(StateColorWrite, BlendAdd, 1);
    SetColour(colour);
    // Static to keep a ring's worth of vectors off the stack. Calls share it, so two must not run
    // at the same time.
    static Vector work[RingVertices];
    for (int z = 0; z < zones.count; ++z)
    {
        Zone const* zone = zones[z];
        // Copied to work and checked before the ring is locked, so a bad index list skips its zone
        // and the loop goes on with the next.
        if (!zone || !(zone->Flags & Zone::FlagDrawn) || !IndexedTriangles(zone->Points, zone->Indices, work))
            continue;
        const int n = zone->Indices.count;
        void* p = lineRing.Lock(n);
        if (!p)
            continue;
        std::memcpy(p, work, sizeof(Vector) * size_t(n));
        device->UnlockStream(lineRing.stream);
        device->Draw(PrimitiveTriangleList, lineRing.lastStart, n / 3, -1, n, 0);
    }
}

void LineRender::DrawAntiPortals(DynamicArray<AntiPortal*> const& antiPortals, uint32_t colour)
{
    RenderDevice* device = Ready();
    if (!device || !SetState(device))
        return;
    ApplyState(StateColorWrite, BlendAdd, 1);
    SetColour(colour);
    static Vector work[RingVertices];
    for (int a = 0; a < antiPortals.count; ++a)
    {
        AntiPortal const* ap = antiPortals[a];
        // The same path as for the zones, with Disabled deciding in place of the drawn flag.
        if (!ap || ap->Disabled || !IndexedTriangles(ap->Points, ap->Indices, work))
            continue;
        const int n = ap->Indices.count;
        void* p = lineRing.Lock(n);
        if (!p)
            continue;
        std::memcpy(p, work, sizeof(Vector) * size_t(n));
        device->UnlockStream(lineRing.stream);
        device->Draw(PrimitiveTriangleList, lineRing.lastStart, n / 3, -1, n, 0);
    }
}

// ---------------------------------------------------------------- wireframes

template <typename TriangleAt>
void LineRender::DrawEdges(int triangles, TriangleAt const& at)
{
    // Draws the three edges of each triangle that at(t, a, b, c) fills in; a false result skips
    // that triangle. Ready, SetState and the render state must come first, since this only fills
    // the ring and draws. It uses the whole ring as a batch buffer, not Lock's running
    // reservations.
    RenderDevice* device = lineRing.device;
    // The whole ring from vertex 0; reservations start over afterwards.
    Vector* p = static_cast<Vector*>(device->LockStream(lineRing.stream, 0, 0));
    lineRing.nextFree = lineRing.lastStart = 0;
    if (!p)
        return;
    int n = 0;
    for (int t = 0; t < triangles; ++t)
    {
        Vector a, b, c;
        if (!at(t, a, b, c))
            continue;
        // A triangle takes six vertices and is never split between batches. Were the ring 1000
        // long, the batch would be drawn at n = 996, because 996 + 6 passes 999, and filling would
        // start again at 0.
        if (n + 6 > RingVertices - 1)
        {
            device->UnlockStream(lineRing.stream);
            device->Draw(PrimitiveLineList, 0, n / 2, -1, n, 0);
            n = 0;
            p = static_cast<Vector*>(device->LockStream(lineRing.stream, 0, 0));
            if (!p)
                return;
        }
        // Three lines as vertex pairs. An edge shared by two triangles is therefore drawn twice.
        p[n++] = a, p[n++] = b;
        p[n++] = b, p[n++] = c;
        p[n++] = c, p[n++] = a;
    }
    // Needed even when no triangle was written, because the ring has been locked since the start
    // or the last batch.
    device->UnlockStream(lineRing.stream);
    if (n > 0)
        device->Draw(PrimitiveLineList, 0, n / 2, -1, n, 0);
}

namespace
{
// The mesh's triangle t by its index list; false for one that reaches
// outside the vertices.
struct MeshTriangles
{
    // A reference, so the mesh has to outlive the DrawEdges call this is made for.
    WorldMesh const& mesh;
    bool operator()(int t, Vector& a, Vector& b, Vector& c) const
    {
        // Triangle 4 reads indices 12, 13 and 14. Callers pass a third of the index count as the
        // number of triangles, which keeps i + 2 inside the list.
        const int i = 3 * t;
        const uint16_t ia = mesh.indices[i], ib = mesh.indices[i + 1], ic = mesh.indices[i + 2];
        if (ia >= mesh.vertices.count || ib >= mesh.vertices.count || ic >= mesh.vertices.count)
            return false;
        a = mesh.vertices[ia].pos, b = mesh.vertices[ib].pos, c = mesh.vertices[ic].pos;
        return true;
    }
};
} // namespace

void LineRender::DrawMesh(WorldMesh* mesh, uint32_t colour)
{
    RenderDevice* device = Ready();
    if (!mesh || !device)
        return;
    device->EnableFog(false);
    // A movable mesh is placed by its own matrix, another one is drawn with its vertices as they
    // are. This has to come before SetState, which builds the transform from it.
    device->SetWorldMatrix((mesh->Flags & WorldMesh::FlagMovable) ? &mesh->WorldMatrix : &GIdentityMatrix);
    if (SetState(device))
    {
        ApplyState(StateDepthTest | StateColorWrite, BlendTranslucent, 1);
        SetColour(colour);
        DrawEdges(mesh->indices.count / 3, MeshTriangles{*mesh});
    }
    // Reset even when SetState failed, so that later draws do not inherit the mesh's placement.
    device->SetWorldMatrix(&GIdentityMatrix);
}

void LineRender::DrawMeshDeferred(WorldMesh* mesh, uint32_t)
{
    RenderDevice* device = Ready();
    if (!mesh || !device)
        return;
    // Looked up once and kept until RenderCleanup. Without the material nothing is drawn.
    if (!wireframeMaterial)
    {
        GraphicsDevice* g = Graphics();
        if (g && g->materials)
            wireframeMaterial = g->materials->FindMaterial("def_wireframe");
    }
    if (!wireframeMaterial)
        return;
    device->SetWorldMatrix((mesh->Flags & WorldMesh::FlagMovable) ? &mesh->WorldMatrix : &GIdentityMatrix);
    if (SetState(device))
    {
        ApplyState(StateDepthTest | StateColorWrite, BlendTranslucent, 1);
        // SetState has succeeded, so Graphics() cannot be null here.
        MaterialSystem* ms = Graphics()->materials;
        Texture* gray = ms->CreateTexture("special/gray", 0, 0, false);
        MaterialInput input;
        input.Textures[0] = input.Textures[1] = input.Textures[2] = gray;
        // Applied after SetState and ApplyState, so that the material's own render state and
        // textures replace theirs.
        wireframeMaterial->SetRenderState();
        wireframeMaterial->SetTextures(&input);
        DrawEdges(mesh->indices.count / 3, MeshTriangles{*mesh});
        // Pairs with CreateTexture above, and waits until DrawEdges has finished with the texture.
        if (gray)
            ms->ReleaseTexture(gray, false);
    }
    device->SetWorldMatrix(&GIdentityMatrix);
}

namespace
{
// Appends the corners of the submesh's triangles, read through the mesh's
// strip or list as it keeps them, with the positions given; false (nothing
// appended) for a submesh outside the mesh or an index outside the
// positions.
bool SubmeshCorners(SimpleMesh const& mesh, int submesh, MeshVertex const* positions, int positionCount,
                    std::vector<Vector>& out)
{
    if (submesh < 0 || submesh >= mesh.submeshes.count)
        return false;
    Submesh const& sub = mesh.submeshes[submesh];
    const bool strip = mesh.stripIndices.count > 0;
    DynamicArray<uint16_t> const& list = strip ? mesh.stripIndices : mesh.indices;
    // Ten triangles need 12 indices as a strip and 30 as a list. The sum is done in 64 bits, so
    // large counts cannot wrap past the check below. A submesh without triangles uses none and
    // succeeds with nothing added.
    const int64_t used = sub.primitiveCount <= 0 ? 0 : (strip ? sub.primitiveCount + 2LL : sub.primitiveCount * 3LL);
    if (sub.firstIndex < 0 || sub.firstIndex + used > list.count)
        return false;
    // out may already hold the corners of other submeshes. A bad index cuts it back to this
    // length, which removes only what this call added.
    const size_t start = out.size();
    for (int t = 0; t < sub.primitiveCount; ++t)
    {
        // Strip triangles overlap and move on by one index, list triangles by three. With
        // firstIndex 6 and t = 2, a strip reads 8, 9, 10 and a list 12, 13, 14. Every second strip
        // triangle winds the other way and is kept so; DrawHighlightTriangles passes cull 0, not
        // the mode that keeps clockwise ones.
        const int at = sub.firstIndex + (strip ? t : 3 * t);
        const uint16_t a = list[at], b = list[at + 1], c = list[at + 2];
        if (a >= positionCount || b >= positionCount || c >= positionCount)
        {
            out.resize(start);
            return false;
        }
        out.push_back(positions[a].pos);
        out.push_back(positions[b].pos);
        out.push_back(positions[c].pos);
    }
    return true;
}
} // namespace

void LineRender::DrawHighlightTriangles(std::vector<Vector> const& corners, Matrix const& placement, uint32_t colour)
{
    RenderDevice* device = Ready();
    if (!device || corners.empty())
        return;
    device->EnableFog(false);
    device->SetWorldMatrix(&placement);
    if (SetState(device))
    {
        // No depth test, so the highlight shows through whatever is in front of it.
        ApplyState(StateColorWrite, BlendTranslucent, 0);
        SetColour(colour);
        // Whole triangles a ring's worth at a time.
        constexpr size_t kPart = size_t(RingVertices) / 3 * 3;
        // Parts are a multiple of three and never longer than the ring, so Lock accepts them and
        // no triangle is cut. A ring of 1000 would take 2001 corners as 999, 999 and 3.
        for (size_t first = 0; first < corners.size(); first += kPart)
        {
            const int n = int(std::min(kPart, corners.size() - first));
            void* p = lineRing.Lock(n);
            // Leaves the loop but not the method, so the world matrix is still reset below.
            if (!p)
                break;
            std::memcpy(p, corners.data() + first, sizeof(Vector) * size_t(n));
            device->UnlockStream(lineRing.stream);
            device->Draw(PrimitiveTriangleList, lineRing.lastStart, n / 3, -1, n, 0);
        }
    }
    device->SetWorldMatrix(&GIdentityMatrix);
}

void LineRender::DrawSubmesh(WorldMesh* mesh, int submesh, uint32_t colour)
{
    std::vector<Vector> corners;
    // The mesh's own vertices serve as positions, and the placement below moves them into the
    // world. DrawModelSubmesh differs in passing posed vertices instead.
    if (!mesh || !SubmeshCorners(*mesh, submesh, mesh->vertices.data, mesh->vertices.count, corners))
        return;
    const Matrix placement = (mesh->Flags & WorldMesh::FlagMovable) ? mesh->WorldMatrix : Matrix(GIdentityMatrix);
    DrawHighlightTriangles(corners, placement, colour);
}

void LineRender::DrawModelSubmesh(Model* model, int shape, uint32_t colour)
{
    // shape picks one of the model's mesh shapes, and the submeshes of that shape are drawn
    // together.
    AnimatedMesh* mesh = model ? model->mesh : nullptr;
    if (!mesh || shape < 0 || shape >= mesh->meshes.count)
        return;
    MeshShape const& s = mesh->meshes[shape];
    // Posed as the model draws it: its skin matrices take the shape into
    // the world.
    std::vector<MeshVertex> posed(size_t(s.vertices.count));
    if (posed.empty())
        return;
    mesh->SkinShape(s, posed.data(), model->skinMatrices);
    std::vector<Vector> corners;
    // The result is not needed: a submesh that fails adds nothing, and the others are still drawn.
    for (int i = 0; i < s.submeshes.count; ++i)
        SubmeshCorners(s, i, posed.data(), int(posed.size()), corners);
    // The corners are in the world already, so a placement here would move them twice.
    DrawHighlightTriangles(corners, GIdentityMatrix, colour);
}

void LineRender::DrawWireframe(DynamicArray<SimpleVertex> const& triangles, Matrix const& placement, uint32_t colour)
{
    RenderDevice* device = Ready();
    if (!device)
        return;
    TextureStage stages[2];
    stages[0].Unit = 0;
    stages[0].ColorOp = 4; // color
    stages[1].Unit = 1;
    stages[1].ColorOp = 1; // disable
    device->SetTextures(stages, 2);
    device->SetWorldMatrix(&placement);
    if (SetState(device))
    {
        ApplyState(StateDepthTest | StateColorWrite, BlendAdd, 1);
        SetColour(colour);
        // Three vertices in a row make a triangle, and the division drops an unfinished one: 10
        // vertices give 3. There are no indices to check, so the callback always returns true.
        DrawEdges(triangles.count / 3, [&triangles](int t, Vector& a, Vector& b, Vector& c) {
            a = triangles[3 * t].pos, b = triangles[3 * t + 1].pos, c = triangles[3 * t + 2].pos;
            return true;
        });
    }
    device->SetWorldMatrix(&GIdentityMatrix);
}

// ---------------------------------------------------------------- lines and curves

void LineRender::DrawLine(Vector const& from, Vector const& to, uint32_t colour, bool depthTest)
{
    RenderDevice* device = Ready();
    if (!device)
        return;
    // Puts the two ends in world space whatever matrix was set before. The box, polygon and curve
    // draws do not do this and follow the current matrix.
    device->SetWorldMatrix(&GIdentityMatrix);
    const Vector v[2] = {from, to};
    // Depth writing goes along with the depth test. With neither, the line is drawn over the
    // scene.
    const uint8_t flags = StateColorWrite | (depthTest ? StateDepthTest | StateDepthWrite : 0);
    DrawVertices(v, 2, PrimitiveLineList, 1, colour, flags, BlendNone, 1);
}

void LineRender::DrawSphere(float radius, uint32_t colour, Vector const* centre, bool depthTest)
{
    // Without a centre the sphere sits at the origin of the current world matrix.
    const Vector c = centre ? *centre : Vector(0, 0, 0);
    // Three circles of 32 lines with two vertices each: 192.
    Vector v[192];
    int n = 0;
    for (int plane = 0; plane < 3; ++plane)
    {
        auto point = [&](int i) {
            // Steps of 0.2 radians: point 31 lies at 6.2, just short of a full turn of about
            // 6.283. The remainder below joins it to point 0 with a shorter last line.
            const float a = 0.2f * float(i);
            const float s = radius * std::cos(a), t = radius * std::sin(a);
            switch (plane)
            {
            case 0: return c + Vector(0, s, t);  // y-z
            case 1: return c + Vector(s, 0, t);  // x-z
            default: return c + Vector(s, t, 0); // x-y
            }
        };
        for (int i = 0; i < 32; ++i)
        {
            v[n++] = point(i);
            v[n++] = point((i + 1) % 32);
        }
    }
    const uint8_t flags = StateColorWrite | (depthTest ? StateDepthTest | StateDepthWrite : 0);
    DrawVertices(v, 192, PrimitiveLineList, 96, colour, flags, BlendNone, 1);
}

void LineRender::DrawEllipse(uint32_t colour, Vector const& centre, Vector const& a, Vector const& b)
{
    Vector v[64];
    // a and b are the half axes as vectors: angle 0 gives centre + a, a quarter turn centre + b.
    // At right angles and of equal length they make a circle. The steps are those of DrawSphere.
    auto point = [&](int i) { return centre + a * std::cos(0.2f * float(i)) + b * std::sin(0.2f * float(i)); };
    for (int i = 0; i < 32; ++i)
    {
        v[2 * i] = point(i);
        v[2 * i + 1] = point((i + 1) % 32);
    }
    DrawVertices(v, 64, PrimitiveLineList, 32, colour, 0xFF, 0, 0);
}

void LineRender::DrawDirLight(uint32_t colour, Vector const& position, Vector const& direction)
{
    // Draws a ring of 12 arrows that point along the direction. The feet lie on a circle of radius
    // 1 around the position, in the plane perpendicular to the direction.
    Vector n = direction;
    n.Normalize(); // one shorter than 1e-7 stays as it is
    Vector u, w;
    Perpendiculars(n, u, w);
    for (int i = 0; i < 12; ++i)
    {
        // Arrows stand 30 degrees apart. For i = 0, s is 0 and c is 1, so the foot is position +
        // w.
        const float s = std::sin(30.0f * kDegree * float(i)), c = std::cos(30.0f * kDegree * float(i));
        const Vector foot = position + u * s + w * c;
        const Vector middle = foot + n * 0.5f;
        // The tangent of the circle at the foot, a tenth of a unit long, so the arrow heads lie
        // along the ring.
        const Vector side = (u * c - w * s) * 0.1f;
        // One strip draws the arrow: from the tail up the shaft to the middle, out to one side, to
        // the tip, to the other side and back to the middle. Tail and tip lie one unit before and
        // after the foot.
        const Vector v[6] = {foot - n, middle, middle + side, foot + n, middle - side, middle};
        DrawVertices(v, 6, PrimitiveLineStrip, 5, colour, 0xFF, 0, 0);
    }
}

void LineRender::DrawWheel(float radius, float width, uint32_t colour, Matrix const* placement)
{
    const Matrix m = placement ? *placement : Matrix(GIdentityMatrix);
    Vector v[76];
    int n = 0;
    // The two rims lie at equal distances on either side of z = 0, so the axle is the z axis: a
    // width of 0.3 puts them at -0.15 and 0.15.
    for (float z : {-0.5f * width, 0.5f * width})
    {
        auto point = [&](int i) {
            const float a = 0.314f * float(i);
            // The placement is applied to the points here, and the device's world matrix still
            // comes on top of it in the shader transform.
            return Vector(radius * std::sin(a), radius * std::cos(a), z) * m;
        };
        for (int i = 0; i < 19; ++i)
        {
            v[n++] = point(i);
            v[n++] = point(i + 1);
        }
    }
    // Two rims of 19 lines make 38 lines and 76 vertices.
    DrawVertices(v, 76, PrimitiveLineList, 38, colour, 0xFF, 0, 0);
}

void LineRender::DrawSphereCone(float radius, uint32_t colour, float coneAngle, Matrix const* placement)
{
    const Matrix m = placement ? *placement : Matrix(GIdentityMatrix);
    Vector v[124];
    int n = 0;
    for (int plane = 0; plane < 2; ++plane)
    {
        auto point = [&](int i) {
            // coneAngle is the full opening in radians, centred on the z axis. An angle of 1 runs
            // from -0.5 at i = 0 to 0.5 at i = 31.
            const float a = (float(i) / 31.0f - 0.5f) * coneAngle;
            const float s = radius * std::sin(a), c = radius * std::cos(a);
            // Two arcs cross at right angles, one in the y-z plane and one in x-z. They meet on
            // the z axis at the distance radius, the middle of the cone.
            return (plane == 0 ? Vector(0, s, c) : Vector(s, 0, c)) * m;
        };
        // 31 lines use points 0 to 31, so the last one ends exactly at the cone's edge. There is
        // no wrap as in DrawSphere because an arc stays open.
        for (int i = 0; i < 31; ++i)
        {
            v[n++] = point(i);
            v[n++] = point(i + 1);
        }
    }
    DrawVertices(v, 124, PrimitiveLineList, 62, colour, 0xFF, 0, 0);
}
