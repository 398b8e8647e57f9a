// The engine's debug and editor geometry: boxes, triangles, polygons,
// spheres, ellipses, wheels, light symbols, wireframes of meshes, zones and
// anti-portals. One per graphics device (a member of it): Init when the
// device is set up, RenderCleanup before the device goes away.
//
// Every draw is immediate: the vertices go into a ring of 4096 positions
// (12 bytes each), the line state binds the ring with the shaders of
// "def_emufvf_pos", the colour goes to pixel register 0, and the draw is
// issued at once. Vertex registers 0 to 3 hold the device's world matrix
// times the active view's view-projection matrix (transposed).
//
// Without a render device, before Init, without the "def_emufvf_pos"
// material or without an active view nothing is drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Render/Device/RenderDevice.h"

class AntiPortal;
class ConvexPolygon;
class PathfinderFloor;
class WaypointGPath;
class WaypointPath;
class WaypointSet;
class Material;
class Model;
class Plane;
class SimpleMesh;
class SimpleVertex;
class WorldMesh;
class Zone;

class LineRender
{
public:
    static constexpr int RingVertices = 4096;
    static constexpr VertexFormat LineFormat = 2;  // position
    static constexpr int LineStride = 12;
    static constexpr VertexFormat FloorFormat = 6; // position, ARGB colour
    static constexpr int FloorStride = 16;

    // A ring of dynamic vertices: reservations run front to back and start
    // again at vertex 0 when one would pass the end.
    struct Ring
    {
        RenderDevice* device = nullptr;
        StreamId stream = -1;
        int nextFree = 0;
        int lastStart = 0; // first vertex of the last reservation

        // Reserves count vertices and locks them; null for a count outside
        // 1 to RingVertices, without a stream, or when the lock fails.
        void* Lock(int count);
    };

    LineRender();
    ~LineRender();
    LineRender(LineRender const&) = delete;
    LineRender& operator=(LineRender const&) = delete;

    // Takes the graphics device's render device and makes the line ring,
    // then the floor ring. 1, or 0 as soon as a ring cannot be made.
    int Init();
    // Releases both rings' streams (on the device they were made on, while
    // it is still the graphics device's).
    void RenderCleanup();

    // A reservation in the line ring (see Ring::Lock); the first reserved
    // vertex is LastStart() afterwards.
    void* LockVertices(int count);
    int LastStart() const { return lineRing.lastStart; }
    int NextFree() const { return lineRing.nextFree; }
    Ring const& LineRing() const { return lineRing; }
    Ring const& FloorRing() const { return floorRing; }

    // The colour as red, green, blue, alpha, each byte / 255; alpha 1 when
    // the top byte is 0. The result is one static record.
    static float const* ColorToFloat4(uint32_t argb);

    // Binds the line ring alone, the textures and shaders of
    // "def_emufvf_pos" (not its render state) and the transform registers.
    // False, with nothing bound, when it cannot draw.
    bool SetState(RenderDevice* device);

    // Corner marks: three lines at each corner along its edges, each 0.3 of
    // the edge.
    void DrawBox(BoundingBox const& box, uint32_t colour);
    void DrawTranslucentBox(BoundingBox const& box, uint32_t colour);
    void DrawFilledBox(BoundingBox const& box, uint32_t colour, bool depthTest);
    void DrawTri(Vector const& a, Vector const& b, Vector const& c, uint32_t colour);
    void DrawPoly(ConvexPolygon const& polygon, uint32_t colour);
    void DrawFilledPoly(ConvexPolygon const& polygon, uint32_t colour);
    // The triangles of every zone marked drawn (Zone::FlagDrawn).
    void DrawTranslucentZones(DynamicArray<Zone*> const& zones, uint32_t colour);
    // The triangles of every anti-portal that is not switched off.
    void DrawAntiPortals(DynamicArray<AntiPortal*> const& antiPortals, uint32_t colour);
    // The edges of the mesh's triangles.
    void DrawMesh(WorldMesh* mesh, uint32_t colour);
    void DrawMeshDeferred(WorldMesh* mesh, uint32_t colour);
    // The triangles of submesh `submesh` of a world mesh, or of shape
    // `shape` of a model as it is posed, filled in the colour (its alpha
    // blends them) over whatever lies in front: the editor's highlight of a
    // chosen part. Nothing for a number outside the mesh.
    void DrawSubmesh(WorldMesh* mesh, int submesh, uint32_t colour);
    void DrawModelSubmesh(Model* model, int shape, uint32_t colour);
    // The edges of a triangle list placed by the matrix.
    void DrawWireframe(DynamicArray<SimpleVertex> const& triangles, Matrix const& placement, uint32_t colour);
    void DrawLine(Vector const& from, Vector const& to, uint32_t colour, bool depthTest);
    // Three circles of 32 points in the y-z, x-z and x-y planes; a null
    // centre is the origin.
    void DrawSphere(float radius, uint32_t colour, Vector const* centre, bool depthTest);
    void DrawEllipse(uint32_t colour, Vector const& centre, Vector const& a, Vector const& b);
    // Twelve arrows on a unit circle around the position, along the
    // direction.
    void DrawDirLight(uint32_t colour, Vector const& position, Vector const& direction);
    void DrawWheel(float radius, float width, uint32_t colour, Matrix const* placement);
    void DrawSphereCone(float radius, uint32_t colour, float coneAngle, Matrix const* placement);
    // Draws nothing.
    void DrawPlane(Plane const&) {}

    // The path finders (all with the identity world matrix). A first-
    // generation set: boxes of half-size 0.1 coloured by its selection and
    // disabled marks (neither 0x0000FF, selected 0x00FF00, disabled
    // 0xA00000, both 0xFF0000), links in 0xFF0000.
    void DrawWaypointSet(WaypointSet& set);
    // The current world's second-generation graph near the camera, in its
    // palette (Tweak.PathfinderColors).
    void DrawWaypointSet2();
    // A floor's triangles 0.1 above them, drawn at once (first generation)
    // or appended to the floor batcher (second generation, each vertex in
    // its colour).
    void DrawFloor(PathfinderFloor const& floor, uint32_t colour);
    void DrawFloorBatched(PathfinderFloor const& floor, uint32_t colour);
    // A local path 0.5 above its points in 0x00FF00; nothing for fewer than
    // two points.
    void DrawWaypointPath(WaypointPath const& path);
    // A follower's points ahead in 0x00FFFF, its local path, and the
    // centres of the portal nodes still to cross in 0x00A000.
    void DrawGlobalWaypointPath(WaypointGPath& path);
    // The floor batcher: floors collected between Start and Flush, drawn a
    // colour at a time.
    void StartFloorBatcher();
    void FlushFloorBatcher();

private:
    // The graphics device's render device, with the rings moved onto it
    // when the device was swapped since Init; null when it cannot draw.
    RenderDevice* Ready();
    Material* PositionMaterial();
    void ApplyState(uint8_t flags, uint8_t blend, uint8_t cull);
    void SetColour(uint32_t colour);
    // Reserves n vertices, copies them and draws them as `primitives` of
    // `kind` with the line state; the render state is applied when flags is
    // not 0xFF.
    // A triangle list of any length, drawn through the ring a part at a
    // time, placed by the matrix, blended at the colour's alpha, untested.
    void DrawHighlightTriangles(std::vector<Vector> const& corners, Matrix const& placement, uint32_t colour);
    void DrawVertices(Vector const* vertices, int n, int kind, int primitives, uint32_t colour, uint8_t flags,
                      uint8_t blend, uint8_t cull);
    // The whole-buffer draw of triangle edges: six vertices a triangle,
    // drawn as line lists each time the ring is full.
    template <typename TriangleAt>
    void DrawEdges(int triangles, TriangleAt const& at);
    bool MakeRings(RenderDevice* device);

    // A vertex of the floor ring: the position and its ARGB colour.
    struct FloorVertex
    {
        float x, y, z;
        uint32_t colour;
    };
    static_assert(sizeof(FloorVertex) == FloorStride);
    // The floor material's state, shaders and transform with the floor ring
    // bound; false when something of it is missing.
    bool BindFloorState();
    // Locks the whole floor ring from vertex 0; the count starts again.
    bool LockFloorRing();
    // Unlocks the floor ring and draws what it collected.
    void DrawFloorBatch();

    Ring lineRing;
    Ring floorRing;
    FloorVertex* floorWrite = nullptr; // the floor batcher's locked vertices
    int floorCount = 0;                // and how many it wrote
    bool floorBatching = false;
    Material* positionMaterial = nullptr;
    Material* floorMaterial = nullptr;
    Material* wireframeMaterial = nullptr;
};
