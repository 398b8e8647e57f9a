// The small shapes the deferred passes, post-processing and a few entities
// draw: full-screen and screen-rectangle quads, the full-screen quad that
// carries the view-space frustum corners, unit box, sphere and cone light
// volumes placed in the world, depth-test-only proxies of occlusion queries
// and camera-facing billboards. One instance (GRenderPrimitives), made by
// GraphicsDevice::Init and destroyed by the graphics device.
//
// Quads go through two rings of 64 dynamic vertices; a quad takes the next
// four and never straddles the end (one that would goes to vertex 0).
//
// Every world-placed shape sets VS c0..c3 = world · view-projection,
// c4..c7 = world · view and c10..c13 = inverse view-projection, each
// transposed. A null material makes a draw a no-op.
#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/BoundingBox.h"
#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"
#include "Render/Device/RenderDevice.h"

class Material;
class MaterialInput;
class Texture;
class Viewport;

// A 24-byte screen vertex (format 262).
struct PrimitiveScreenVertex
{
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(PrimitiveScreenVertex) == 24);

// A 32-byte vertex (format 266): position, a vector (normal or frustum
// corner), one texture-coordinate pair.
struct PrimitiveVertex
{
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(PrimitiveVertex) == 32);

class RenderPrimitives
{
public:
    static constexpr int RingVertices = 64;
    static constexpr VertexFormat ScreenFormat = 262;
    static constexpr VertexFormat VolumeFormat = 266;

    // A dynamic ring of quads.
    struct QuadRing
    {
        StreamId stream = -1;
        int nextFree = 0;
        int lastStart = 0;
        // The first vertex of the next quad (wrapping to 0 when it would
        // pass the end); advances the ring.
        int Take();
    };

    // A static indexed mesh.
    struct Mesh
    {
        StreamId vertices = -1;
        StreamId indices = -1;
        DynamicArray<PrimitiveVertex> vertexData;
        DynamicArray<PrimitiveScreenVertex> screenData; // the billboard's
        DynamicArray<uint16_t> indexData;
        int Triangles() const { return indexData.count / 3; }
    };

    // Makes the global instance when there is none / destroys it.
    static void Create();
    static void Destroy();

    RenderPrimitives();
    ~RenderPrimitives();
    RenderPrimitives(RenderPrimitives const&) = delete;
    RenderPrimitives& operator=(RenderPrimitives const&) = delete;

    void DrawFullScreenQuad(Material* material, MaterialInput const* input, Texture* target);
    void DrawFrustumQuad(Material* material, Viewport const* viewport, MaterialInput const* input);
    void DrawScreenRect(Material* material, MaterialInput const* input, float x, float y, float width, float height,
                        uint32_t colour);
    void DrawNDCRect(MaterialInput const* input, float x, float y, float width, float height, uint32_t colour,
                     uint8_t blend);
    void DrawUVQuad(Material* material, MaterialInput const* input, float x, float y, float width, float height,
                    uint32_t colour);
    void DrawBox(Material* material, Viewport const* viewport, BoundingBox const& box);
    void DrawSphere(Material* material, Viewport const* viewport, Vector const& centre, float radius);
    void DrawCone(Material* material, Viewport const* viewport, Vector const& apex, Vector& direction, float range,
                  float halfAngle, MaterialInput const* input);
    void DrawDepthBox(Viewport const* viewport, BoundingBox const& box);
    void DrawDepthCube(Viewport const* viewport, Vector const& centre, float halfSize);
    void DrawDepthCone(Viewport const* viewport, Vector const& apex, Vector& direction, float range, float halfAngle);
    void DrawBillboard(Viewport const* viewport, Vector const& position, float size, TextureId texture);

    // The view-space point of the screen corner (x, y) in {-1, 1} that the
    // frustum quad carries.
    static Vector FrustumCorner(Viewport const& viewport, float x, float y);

    QuadRing const& ScreenRing() const { return screenRing; }
    QuadRing const& FrustumRing() const { return frustumRing; }
    Mesh const& BoxMesh() const { return box; }
    Mesh const& SphereMesh() const { return sphere; }
    Mesh const& ConeMesh() const { return cone; }

private:
    void Build();
    // False without a device; rebuilds everything when the graphics device
    // runs another device than the one the streams were made on.
    bool Ready();
    void Forget();
    void BuildBox();
    void BuildSphere();
    void BuildCone();
    void BuildBillboard();
    bool Upload(Mesh& mesh, bool screen);
    void ReleaseMesh(Mesh& mesh);
    // Writes four screen vertices into the ring and draws them.
    void DrawScreenQuad(PrimitiveScreenVertex const (&quad)[4]);
    void SetVolumeConstants(Viewport const* viewport, Matrix const& world);
    void DrawMesh(Mesh const& mesh);
    void Bind(Material* material, MaterialInput const* input);

    RenderDevice* device = nullptr;
    QuadRing screenRing;
    QuadRing frustumRing;
    Mesh box, sphere, cone, billboard;
};

extern RenderPrimitives* GRenderPrimitives;
