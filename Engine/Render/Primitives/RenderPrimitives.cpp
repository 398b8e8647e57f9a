/*
 * Draws quads, boxes, spheres, cones and billboards with a caller's material or one looked up by
 * name. Each public draw goes through Ready, which rebuilds the streams when the graphics device
 * has changed, then sets its shader constants if it needs them, binds the material and issues the
 * draw. Quads are copied into a small ring of dynamic vertices, while the other shapes use static
 * meshes placed by a world matrix. The helpers below use the device member unchecked in places, so
 * Ready has to come first.
 */
#include "Render/Primitives/RenderPrimitives.h"

#include <cmath>
#include <cstring>

#include "Core/Geometry/Vertex.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "Render/Scene/Viewport.h"
#include "System/VyxSystem.h"

RenderPrimitives* GRenderPrimitives = nullptr;

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

RenderDevice* CurrentDevice()
{
    GraphicsDevice* g = Graphics();
    return g ? g->device : nullptr;
}

Material* Find(char const* name)
{
    GraphicsDevice* g = Graphics();
    return g && g->materials ? g->materials->LookupMaterial(name) : nullptr;
}

// Matrices here act on row vectors, with the translation in row 3. The transpose puts each column
// into one register, so a shader can form each output component with one dot product.
void SetMatrixConstant(RenderDevice* device, int first, Matrix const& m)
{
    const Matrix t = m.Transpose();
    device->SetVertexShaderConstantF(first, &t.m[0][0], 4);
}
} // namespace

// The 64 vertices hold 16 quads, starting at 0, 4 and so on up to 60. After the sixteenth,
// nextFree is 64, and 64 + 4 passes the end, so the seventeenth starts at 0 again.
int RenderPrimitives::QuadRing::Take()
{
    if (nextFree + 4 > RingVertices)
        nextFree = 0;
    lastStart = nextFree;
    nextFree += 4;
    return lastStart;
}

void RenderPrimitives::Create()
{
    if (!GRenderPrimitives)
        GRenderPrimitives = new RenderPrimitives;
}

// Clearing the pointer lets a later Create make a new instance; with none present the delete does
// nothing.
void RenderPrimitives::Destroy()
{
    delete GRenderPrimitives;
    GRenderPrimitives = nullptr;
}

RenderPrimitives::RenderPrimitives() { Build(); }

// Without a device this leaves everything empty, and Ready tries again once one appears. The
// billboard is left out because its first draw builds it.
void RenderPrimitives::Build()
{
    device = CurrentDevice();
    if (!device)
        return;
    // Null data asks for a dynamic stream, which the quad draws lock and overwrite four vertices
    // at a time.
    screenRing.stream = device->CreateStream(nullptr, ScreenFormat, RingVertices, sizeof(PrimitiveScreenVertex));
    frustumRing.stream = device->CreateStream(nullptr, VolumeFormat, RingVertices, sizeof(PrimitiveVertex));
    BuildSphere();
    BuildCone();
    BuildBox();
}

bool RenderPrimitives::Ready()
{
    RenderDevice* current = CurrentDevice();
    if (current != device)
    {
        // The device was swapped: what was made on the old one went with it.
        Forget();
        Build();
    }
    return device != nullptr;
}

// The device is cleared first so that ReleaseMesh hands no old stream ids to any device and just
// resets them. Emptying the vertex and index arrays matters too: the Build functions append, so
// leftovers would double the mesh.
void RenderPrimitives::Forget()
{
    device = nullptr;
    screenRing = QuadRing();
    frustumRing = QuadRing();
    for (Mesh* m : {&box, &sphere, &cone, &billboard})
        ReleaseMesh(*m);
}

RenderPrimitives::~RenderPrimitives()
{
    // Streams are given back only to the device that made them.
    if (device != CurrentDevice())
        device = nullptr;
    if (device)
    {
        // An id of -1 marks a stream that was not created, so there is nothing to give back.
        for (StreamId* s : {&screenRing.stream, &frustumRing.stream})
            if (*s >= 0)
                device->ReleaseResources(RenderResourceStreams, s, 1);
    }
    ReleaseMesh(box);
    ReleaseMesh(sphere);
    ReleaseMesh(cone);
    ReleaseMesh(billboard);
}

// With a null device the ids are dropped without a release; the data arrays are emptied in both
// cases.
void RenderPrimitives::ReleaseMesh(Mesh& mesh)
{
    if (device)
    {
        if (mesh.vertices >= 0)
            device->ReleaseResources(RenderResourceStreams, &mesh.vertices, 1);
        if (mesh.indices >= 0)
            device->ReleaseResources(RenderResourceStreams, &mesh.indices, 1);
    }
    mesh.vertices = mesh.indices = -1;
    mesh.vertexData.Clear(0);
    mesh.screenData.Clear(0);
    mesh.indexData.Clear(0);
}

// Makes both streams from the arrays already filled in. Callers ignore the result, because a
// failed stream keeps a negative id and the draws test for that.
bool RenderPrimitives::Upload(Mesh& mesh, bool screen)
{
    if (!device)
        return false;
    if (screen)
        mesh.vertices = device->CreateStream(mesh.screenData.data, ScreenFormat, mesh.screenData.count,
                                             sizeof(PrimitiveScreenVertex));
    else
        mesh.vertices =
            device->CreateStream(mesh.vertexData.data, VolumeFormat, mesh.vertexData.count, sizeof(PrimitiveVertex));
    // A missing vertex stream stops this mesh; the others are still made.
    if (mesh.vertices < 0)
        return false;
    mesh.indices = device->CreateStream(mesh.indexData.data, VertexFormatIndex16, mesh.indexData.count, 2);
    return mesh.indices >= 0;
}

// A cube of edge 1 around the origin, which BoxWorld stretches and moves onto a bounding box. In a
// corner's index, bit 0 means +x, bit 1 means -y and bit 2 means +z, so corner 5 is (0.5, 0.5,
// 0.5). Two triangles make a face, and faces share corners, so the vector (0, 1, 0) is the same
// for all eight and is no face normal.
void RenderPrimitives::BuildBox()
{
    static constexpr float corners[8][3] = {{-0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f},
                                            {0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},
                                            {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}};
    static constexpr uint16_t tris[36] = {0, 1, 2, 1, 3, 2, 4, 5, 0, 5, 1, 0, 1, 5, 3, 5, 7, 3,
                                          5, 4, 7, 4, 6, 7, 4, 0, 6, 0, 2, 6, 2, 3, 6, 3, 7, 6};
    for (auto const& c : corners)
        box.vertexData.Add(PrimitiveVertex{c[0], c[1], c[2], 0, 1, 0, 0, 0});
    for (uint16_t i : tris)
        box.indexData.Add(i);
    Upload(box, false);
}

// A sphere of radius 1, so each position doubles as its normal. Vertex 0 is the top pole, 1 to 176
// are 11 rings of 16, and 177 is the bottom pole. The index loops depend on this numbering.
void RenderPrimitives::BuildSphere()
{
    auto add = [this](float x, float y, float z) { sphere.vertexData.Add(PrimitiveVertex{x, y, z, x, y, z, 0, 0}); };
    auto tri = [this](int a, int b, int c) {
        sphere.indexData.Add(uint16_t(a));
        sphere.indexData.Add(uint16_t(b));
        sphere.indexData.Add(uint16_t(c));
    };
    add(0, 1, 0);
    for (int k = 1; k <= 11; ++k)
    {
        // Rings are 15 degrees apart. At k = 6 the angle is 90 degrees, giving the equator with y
        // about 0 and r = 1.
        const float polar = float(k) * kPi / 12.0f;
        const float y = std::cos(polar), r = std::sin(polar);
        for (int i = 0; i < 16; ++i)
        {
            const float a = float(i) * 2.0f * kPi / 16.0f;
            add(std::cos(a) * r, y, std::sin(a) * r);
        }
    }
    add(0, -1, 0); // 177
    for (int c = 1; c <= 15; ++c)
        tri(0, c + 1, c);
    // Closes the top fan between the ring's last vertex, 16, and its first, 1.
    tri(0, 1, 16);
    for (int ring = 0; ring < 10; ++ring)
    {
        // g0 starts the upper ring of the band and h0 the lower one. For the last band, ring = 9
        // gives 145 and 161, so h0 reaches the eleventh ring.
        const int g0 = 1 + ring * 16, h0 = g0 + 16;
        for (int s = 0; s < 15; ++s)
        {
            const int g = g0 + s, h = h0 + s;
            tri(g, g + 1, h);
            tri(h, g + 1, h + 1);
        }
        // The sixteenth segment joins vertex 15 of each ring back to vertex 0; g + 1 would step
        // into the next ring here.
        tri(g0 + 15, g0, h0 + 15);
        tri(h0 + 15, g0, h0);
    }
    for (int f = 161; f <= 175; ++f)
        tri(f, f + 1, 177);
    tri(176, 161, 177);
    Upload(sphere, false);
}

// The apex is at the origin and the base lies at z = 1 with radius 1, ready for ConeWorld to
// scale. Vertex 0 is the apex, 1 the base centre and 2 to 17 the rim. The stored side vectors (c,
// s, 1) are not unit length.
void RenderPrimitives::BuildCone()
{
    cone.vertexData.Add(PrimitiveVertex{0, 0, 0, 0, 0, 0, 0, 0});
    cone.vertexData.Add(PrimitiveVertex{0, 0, 1, 0, 0, 1, 0, 0});
    for (int i = 0; i < 16; ++i)
    {
        const float a = float(i) * 2.0f * kPi / 16.0f;
        const float c = std::cos(a), s = std::sin(a);
        cone.vertexData.Add(PrimitiveVertex{c, s, 1, c, s, 1, 0, 0});
    }
    auto tri = [this](int a, int b, int c) {
        cone.indexData.Add(uint16_t(a));
        cone.indexData.Add(uint16_t(b));
        cone.indexData.Add(uint16_t(c));
    };
    for (int b = 2; b <= 16; ++b)
        tri(0, b, b + 1);
    tri(0, 17, 2);
    // The base runs round the rim in the opposite order to the sides, so that both show the same
    // face outward.
    for (int c = 2; c <= 16; ++c)
        tri(1, c + 1, c);
    tri(1, 2, 17);
    Upload(cone, false);
}

// A unit square in the screen vertex format, drawn as two triangles that share the diagonal from
// corner 0 to corner 2.
void RenderPrimitives::BuildBillboard()
{
    billboard.screenData.Add(PrimitiveScreenVertex{-0.5f, 0.5f, 0, kWhite, 0, 0});
    billboard.screenData.Add(PrimitiveScreenVertex{0.5f, 0.5f, 0, kWhite, 1, 0});
    billboard.screenData.Add(PrimitiveScreenVertex{0.5f, -0.5f, 0, kWhite, 1, 1});
    billboard.screenData.Add(PrimitiveScreenVertex{-0.5f, -0.5f, 0, kWhite, 0, 1});
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        billboard.indexData.Add(i);
    Upload(billboard, true);
}

// A null input is replaced by one shared empty input, so SetTextures receives a valid pointer
// either way.
void RenderPrimitives::Bind(Material* material, MaterialInput const* input)
{
    static const MaterialInput empty;
    material->SetRenderState();
    material->SetTextures(input ? input : &empty);
}

// Expects the material to be bound already and the corners in strip order. If the lock fails
// nothing is drawn, though the ring has moved on by four vertices.
void RenderPrimitives::DrawScreenQuad(PrimitiveScreenVertex const (&quad)[4])
{
    if (!device || screenRing.stream < 0)
        return;
    const int start = screenRing.Take();
    void* p = device->LockStream(screenRing.stream, start, 4);
    if (!p)
        return;
    std::memcpy(p, quad, sizeof(quad));
    device->UnlockStream(screenRing.stream);
    device->SetStreams(&screenRing.stream, 1, -1, 0);
    device->Draw(PrimitiveTriangleStrip, start, 2, -1, 4, 0);
}

// Full-screen passes sample their sources texel for texel. Both devices
// rasterise with pixel centres at half-integer positions, so no half-texel
// shift of the coordinates is needed on either; shifting them would blend
// neighbouring texels of every full-screen copy.
void RenderPrimitives::DrawFullScreenQuad(Material* material, MaterialInput const* input, Texture* target)
{
    if (!material || !Ready())
        return;
    // A null target draws into whatever target and viewport are current. A given one stays set
    // after the draw.
    if (target)
    {
        device->SetRenderTarget(0, target, 0);
        device->SetViewport(0, 0, target->Width, target->Height, 0.0f, 1.0f);
    }
    Bind(material, input);
    const float du = 0.0f, dv = 0.0f;
    // The corners are already in clip space. v runs against y, so the top edge at y = 1 samples v
    // = 0.
    const PrimitiveScreenVertex quad[4] = {{-1, 1, 0.1f, kWhite, du, dv},
                                           {1, 1, 0.1f, kWhite, du + 1, dv},
                                           {-1, -1, 0.1f, kWhite, du, dv + 1},
                                           {1, -1, 0.1f, kWhite, du + 1, dv + 1}};
    DrawScreenQuad(quad);
}

// Multiplies the row vector (x, y, z, 1) by the inverse projection and divides by w. The field of
// view is in degrees: at 90, z is -1 / tan(45°) = -1.
Vector RenderPrimitives::FrustumCorner(Viewport const& viewport, float x, float y)
{
    const float fov = viewport.FieldOfView * kPi / 180.0f;
    const float z = -1.0f / std::tan(fov * 0.5f);
    const Matrix inv = viewport.ProjectionMatrix.Inverse();
    const float in[4] = {x, y, z, 1.0f};
    float out[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c] += in[r] * inv.m[r][c];
    // A zero w is replaced by 1 to avoid dividing by zero.
    const float w = out[3] != 0.0f ? out[3] : 1.0f;
    return Vector(out[0] / w, out[1] / w, out[2] / w);
}

void RenderPrimitives::DrawFrustumQuad(Material* material, Viewport const* viewport, MaterialInput const* input)
{
    if (!material || !viewport || !Ready() || frustumRing.stream < 0)
        return;
    Bind(material, input);
    const float du = 0.0f, dv = 0.0f;
    PrimitiveVertex quad[4] = {{-1, 1, 0, 0, 0, 0, du, dv},
                               {1, 1, 0, 0, 0, 0, du + 1, dv},
                               {-1, -1, 0, 0, 0, 0, du, dv + 1},
                               {1, -1, 0, 0, 0, 0, du + 1, dv + 1}};
    // The corner goes into the normal slot, where the rasteriser interpolates it so that each
    // pixel gets its own point between the four corners.
    for (PrimitiveVertex& v : quad)
    {
        const Vector c = FrustumCorner(*viewport, v.x, v.y);
        v.nx = c.x, v.ny = c.y, v.nz = c.z;
    }
    const int start = frustumRing.Take();
    void* p = device->LockStream(frustumRing.stream, start, 4);
    if (!p)
        return;
    std::memcpy(p, quad, sizeof(quad));
    device->UnlockStream(frustumRing.stream);
    device->SetStreams(&frustumRing.stream, 1, -1, 0);
    device->Draw(PrimitiveTriangleStrip, start, 2, -1, 4, 0);
}

void RenderPrimitives::DrawScreenRect(Material* material, MaterialInput const* input, float x, float y, float width,
                                      float height, uint32_t colour)
{
    if (!material || !Ready())
        return;
    // A screen size not above zero falls back to 1, since both conversions divide by it.
    const float sw = ScreenVertex::FX > 0 ? ScreenVertex::FX : 1.0f;
    const float sh = ScreenVertex::FY > 0 ? ScreenVertex::FY : 1.0f;
    // Turns pixels into clip space. With sw = 800, 0.5 becomes -1 and 400.5 becomes 0. py is
    // negated because pixel rows grow downwards and clip y grows upwards.
    auto px = [sw](float v) { return ((v - 0.5f) * 2.0f) / sw - 1.0f; };
    auto py = [sh](float v) { return -(((v - 0.5f) * 2.0f) / sh - 1.0f); };
    Bind(material, input);
    const PrimitiveScreenVertex quad[4] = {{px(x), py(y + height), 0, colour, 0, 1},
                                           {px(x), py(y), 0, colour, 0, 0},
                                           {px(x + width), py(y + height), 0, colour, 1, 1},
                                           {px(x + width), py(y), 0, colour, 1, 0}};
    DrawScreenQuad(quad);
}

void RenderPrimitives::DrawNDCRect(MaterialInput const* input, float x, float y, float width, float height,
                                   uint32_t colour, uint8_t blend)
{
    Material* material = Find("def_emufvf_ndc");
    // Width and height are divisors below, so zero is refused.
    if (!material || width == 0.0f || height == 0.0f || !Ready())
        return;
    // The blend mode is written into the material's own first pass, which other draws of this
    // material share. It must be set before Bind applies the render state and put back after the
    // draw.
    uint8_t& blendByte = material->Passes[0].States.Blend;
    const uint8_t kept = blendByte;
    blendByte = blend;
    const float left = x * 2.0f / width - 1.0f, right = ((width + x) * 2.0f / width) - 1.0f;
    const float top = -(y * 2.0f / height - 1.0f), bottom = -(((height + y) * 2.0f / height) - 1.0f);
    Bind(material, input);
    const PrimitiveScreenVertex quad[4] = {{left, bottom, 0, colour, 0, 1},
                                           {left, top, 0, colour, 0, 0},
                                           {right, bottom, 0, colour, 1, 1},
                                           {right, top, 0, colour, 1, 0}};
    DrawScreenQuad(quad);
    blendByte = kept;
}

// The coordinates reach the vertices unconverted, so they must be in the space the material's
// vertex shader expects.
void RenderPrimitives::DrawUVQuad(Material* material, MaterialInput const* input, float x, float y, float width,
                                  float height, uint32_t colour)
{
    if (!material || !Ready())
        return;
    Bind(material, input);
    const PrimitiveScreenVertex quad[4] = {{x, y + height, 0, colour, 0, 1},
                                           {x, y, 0, colour, 0, 0},
                                           {x + width, y + height, 0, colour, 1, 1},
                                           {x + width, y, 0, colour, 1, 0}};
    DrawScreenQuad(quad);
}

// Registers 8 and 9 lie between the blocks and are not touched.
void RenderPrimitives::SetVolumeConstants(Viewport const* viewport, Matrix const& world)
{
    SetMatrixConstant(device, 0, world * viewport->WorldToScreen);
    SetMatrixConstant(device, 4, world * viewport->ViewMatrix);
    SetMatrixConstant(device, 10, viewport->WorldToScreen.Inverse());
}

// Skips a mesh whose upload failed in either stream.
void RenderPrimitives::DrawMesh(Mesh const& mesh)
{
    if (mesh.vertices < 0 || mesh.indices < 0)
        return;
    device->SetStreams(&mesh.vertices, 1, mesh.indices, 0);
    device->Draw(PrimitiveTriangleList, 0, mesh.Triangles(), -1, 0, 0);
}

namespace
{
// Scale comes first, then the move to the centre. For x from 2 to 6 the scale is 4 and the centre
// 4, so -0.5 lands on -2 + 4 = 2.
Matrix BoxWorld(BoundingBox const& b)
{
    Matrix scale, move;
    scale.SetScale(b.max - b.min);
    move.SetTranslation(Vector((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f));
    return scale * move;
}

Matrix SphereWorld(Vector const& centre, float radius)
{
    Matrix scale, move;
    scale.SetScale(radius);
    move.SetTranslation(centre);
    return scale * move;
}

// Normalises the caller's direction in place, so the caller sees the change. The second axis
// choice covers directions close to vertical, where a cross product with (0, 1, 0) would shrink
// towards zero.
Matrix ConeWorld(Vector const& apex, Vector& direction, float range, float halfAngle)
{
    if (direction.Length() > 0.0f)
        direction.Normalize();
    // An up vector perpendicular to the axis.
    Vector side = Cross(direction, std::fabs(direction.y) < 0.99f ? Vector(0, 1, 0) : Vector(1, 0, 0));
    Vector up = Cross(side, direction);
    // The base radius at the full range: a half angle of 45 degrees and a range of 10 give 10.
    const float t = std::tan(halfAngle) * range;
    Matrix scale, place;
    scale.SetScale(Vector(t, t, range));
    place.SetPlacement(apex, apex + direction, up);
    return scale * place;
}
} // namespace

void RenderPrimitives::DrawBox(Material* material, Viewport const* viewport, BoundingBox const& b)
{
    if (!material || !viewport || !Ready())
        return;
    SetVolumeConstants(viewport, BoxWorld(b));
    Bind(material, nullptr);
    DrawMesh(box);
}

void RenderPrimitives::DrawSphere(Material* material, Viewport const* viewport, Vector const& centre, float radius)
{
    if (!material || !viewport || !Ready())
        return;
    SetVolumeConstants(viewport, SphereWorld(centre, radius));
    Bind(material, nullptr);
    DrawMesh(sphere);
}

void RenderPrimitives::DrawCone(Material* material, Viewport const* viewport, Vector const& apex, Vector& direction,
                                float range, float halfAngle, MaterialInput const* input)
{
    if (!material || !viewport || !Ready())
        return;
    SetVolumeConstants(viewport, ConeWorld(apex, direction, range, halfAngle));
    Bind(material, input);
    DrawMesh(cone);
}

void RenderPrimitives::DrawDepthBox(Viewport const* viewport, BoundingBox const& b)
{
    Material* material = Find("depth_test_only");
    if (!material || !viewport || !Ready())
        return;
    SetMatrixConstant(device, 0, BoxWorld(b) * viewport->WorldToScreen);
    Bind(material, nullptr);
    DrawMesh(box);
    // Puts the plain view-projection back into c0 to c3, so the box's world matrix does not carry
    // over into later draws that rely on these registers.
    SetMatrixConstant(device, 0, viewport->WorldToScreen);
}

// halfSize is half an edge: a centre of 5 and a halfSize of 1 span 4 to 6 on that axis.
void RenderPrimitives::DrawDepthCube(Viewport const* viewport, Vector const& centre, float halfSize)
{
    const Vector h(halfSize, halfSize, halfSize);
    DrawDepthBox(viewport, BoundingBox(centre - h, centre + h));
}

// Like DrawCone, this normalises the caller's direction, and like DrawDepthBox it restores c0 to
// c3 afterwards.
void RenderPrimitives::DrawDepthCone(Viewport const* viewport, Vector const& apex, Vector& direction, float range,
                                     float halfAngle)
{
    Material* material = Find("depth_test_only");
    if (!material || !viewport || !Ready())
        return;
    SetMatrixConstant(device, 0, ConeWorld(apex, direction, range, halfAngle) * viewport->WorldToScreen);
    Bind(material, nullptr);
    DrawMesh(cone);
    SetMatrixConstant(device, 0, viewport->WorldToScreen);
}

void RenderPrimitives::DrawBillboard(Viewport const* viewport, Vector const& position, float size, TextureId texture)
{
    if (!viewport || !Ready())
        return;
    // The count test keeps a failed upload from appending the same corners again on every call.
    if (billboard.vertices < 0 && billboard.screenData.count == 0)
        BuildBillboard();
    Material* material = Find("billboard_base");
    if (!material)
        return;
    GraphicsDevice* g = Graphics();
    // The active view's camera, when there is one, decides which way the quad faces; the
    // projection still comes from the viewport.
    Matrix cameraView = viewport->ViewMatrix;
    if (g && g->activeView)
        cameraView = g->activeView->camera.ViewMatrix;
    Matrix world;
    // The square reaches 0.5 from its centre, so doubling makes size the half edge: size 3 gives
    // corners at -3 and 3.
    world.SetScale(2.0f * size);
    world = world * cameraView.Inverse();
    // The inverse view turns the quad towards the camera but also carries the camera's position in
    // row 3, which is overwritten with the billboard's own.
    world.m[3][0] = position.x, world.m[3][1] = position.y, world.m[3][2] = position.z;
    SetMatrixConstant(device, 0, world * viewport->WorldToScreen);
    MaterialInput input;
    input.Textures[0] = device->GetTexture(texture);
    Bind(material, &input);
    if (billboard.vertices >= 0 && billboard.indices >= 0)
    {
        device->SetStreams(&billboard.vertices, 1, billboard.indices, 0);
        device->Draw(PrimitiveTriangleList, 0, 2, -1, 0, 0);
    }
}
