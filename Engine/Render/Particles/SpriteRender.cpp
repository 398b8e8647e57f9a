// The particle system's immediate renderers: single sprites, ribbons and
// scrolling wires through the sprite ring, the batchers, and the ring's
// stream and fog state.
#include <cmath>

#include "Core/Math/Matrix.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/Camera.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

View* ActiveView()
{
    // Null without an engine, a graphics device or an active view. The sprite, ribbon and wire
    // renderers test for it before they reserve any ring space.
    GraphicsDevice* g = Graphics();
    return g ? g->GetActiveView() : nullptr;
}

// Applied to the view matrix, column 0 is the camera's right axis and column 1 its up axis, both
// in world space.
Vector Column(Matrix const& m, int c) { return Vector(m.m[0][c], m.m[1][c], m.m[2][c]); }

// The view-projection, transposed, in vertex registers 0 to 3.
void SetTransform(RenderDevice* device, View const& view)
{
    // After the transpose each register holds one column of the matrix, so each clip coordinate is
    // a single dot product with the position.
    const Matrix t = view.MainViewport.WorldToScreen.Transpose();
    device->SetVertexShaderConstantF(0, &t.m[0][0], 4);
}

// The device's texture of that id, or the white texture when the id is
// not one the device knows.
Texture* TextureOf(RenderDevice* device, MaterialSystem* materials, TextureId id)
{
    // Ids of 0 or less, such as a ribbon's default of -1, never reach the device. The result can
    // still be null when there is no material system to supply the white texture.
    Texture* t = id > 0 ? device->GetTexture(id) : nullptr;
    if (!t && materials)
        t = materials->GetBuiltinTexture(MaterialSystem::BuiltinWhite);
    return t;
}

// Half the ribbon's width across point p with segment direction d.
Vector Spread(int mode, Camera const& camera, Vector const& p, Vector const& d, float half)
{
    // Modes from 10 up differ only in texture coordinates, so they fold onto the same directions:
    // 11 becomes 1.
    const int m = mode >= 10 ? mode - 10 : mode;
    if (m == 0)
    {
        // The cross product is perpendicular to both the line of sight and the segment, which
        // turns the ribbon's flat side to the camera.
        Vector o = Cross(p - camera.GetPosition(), d);
        const float len = o.Length();
        // Scaling by half / len sets the length to half: with len 4 and half 1 the factor is 0.25.
        // When the camera looks straight along the segment the length is 0, and the zero offset
        // avoids the division and pinches the ribbon to a point.
        return len > 0.0f ? o * (half / len) : Vector(0, 0, 0);
    }
    return (m == 1 ? Column(camera.ViewMatrix, 0) : Column(camera.ViewMatrix, 1)) * half;
}

// Draws the material's first pass over the ring's last reservation as a
// strip of `vertices` vertices: the first device counts triangles, the
// second vertex pairs.
void DrawStrip(RenderDevice* device, ParticleRing& ring, Material* material, Texture* texture, View const& view,
               int vertices)
{
    GraphicsDevice* g = Graphics();
    device->SetStreams(&ring.stream, 1, -1, 0);
    if (material)
    {
        MaterialInput input;
        input.Textures[0] = texture;
        material->SetRenderState();
        material->SetTextures(&input);
    }
    SetTransform(device, view);
    // The caller's Lock is still open here. The vertices must be written before this call, and the
    // stream must be unlocked before the draw reads it.
    ring.Unlock();
    // A ribbon of 5 points has 10 vertices: 8 triangles on the first device, 5 pairs on the
    // second.
    const int primitives = g && g->DeviceType == 1 ? vertices - 2 : vertices / 2;
    device->Draw(PrimitiveTriangleStrip, ring.Start, primitives, -1, -1, 0);
}
} // namespace

void ParticleSystem::SetTextureStage(RenderDevice* device, int unit, TextureId texture)
{
    if (!device)
        return;
    TextureStage stage;
    stage.Unit = unit;
    stage.TextureId = texture;
    device->SetTextures(&stage, 1);
}

void ParticleSystem::RenderSprites(Camera const& camera, Sprite const& sprite, bool oriented)
{
    RenderDevice* device = m_device;
    View* view = ActiveView();
    if (!device || !view || SpriteRing.stream == -1)
        return;
    MaterialSystem* materials = GetMaterialSystem();
    Material* hud = materials ? materials->FindMaterial("def_emufvf_hud") : nullptr;
    Viewport const& vp = view->MainViewport;

    Vector a, c;
    if (oriented)
    {
        const Matrix r = sprite.rotation.ToMatrix();
        // The corners lie at plus and minus a and c, so size is half an edge: a size of 8 gives a
        // quad 16 units wide.
        a = TransformNormal(Vector(sprite.size, 0, 0), r);
        c = TransformNormal(Vector(0, sprite.size, 0), r);
    }
    else
    {
        a = Column(camera.ViewMatrix, 0) * sprite.size;
        c = Column(camera.ViewMatrix, 1) * sprite.size;
        if (sprite.angle != 0.0f)
        {
            // The axis is the normal of the quad's plane, so the turn spins the sprite in place
            // and it keeps facing the camera. A size of 0 gives a zero axis, which cannot be
            // normalized, and the turn is skipped.
            Vector axis = Cross(a, c);
            if (axis.Length() > 0.0f)
            {
                axis.Normalize();
                Matrix turn;
                turn.SetRotationAxis(sprite.angle, axis.x, axis.y, axis.z);
                a = TransformNormal(a, turn);
                c = TransformNormal(c, turn);
            }
        }
    }
    // Locked before any device state is touched, so a failed lock leaves the device as it was.
    auto* v = static_cast<SimpleVertex*>(SpriteRing.Lock(4));
    if (!v)
        return;
    const Vector& p = sprite.pos;
    // Strip order: the triangles are 0-1-2 and 1-2-3, sharing the diagonal between corners 1 and
    // 2. Another order would fold the quad over itself.
    v[0] = SimpleVertex(p - a + c, sprite.color, TexCoord(0, 1));
    v[1] = SimpleVertex(p + a + c, sprite.color, TexCoord(1, 1));
    v[2] = SimpleVertex(p - a - c, sprite.color, TexCoord(0, 0));
    v[3] = SimpleVertex(p + a - c, sprite.color, TexCoord(1, 0));

    // The narrowed depth range puts the sprite before the scene. It stays in force until the
    // view's own viewport is set again after the draw, so no return may come in between.
    device->SetViewport(0, 0, vp.Width, vp.Height, 0.0f, 0.3f);
    TextureStage stages[2];
    stages[0].ColorOp = 5, stages[0].ColorArg = 2, stages[0].AlphaOp = 5, stages[0].AlphaArg = 2;
    stages[0].Filter = 3;
    stages[1].Unit = 1;
    stages[1].ColorOp = 1;
    device->SetTextures(stages, 2);
    RenderStateBlock state;
    state.Flags = StateDepthTest | StateColorWrite;
    state.DepthFunc = 3, state.AlphaFunc = 7, state.AlphaRef = 0;
    state.StencilFunc = 7, state.StencilRef = 0, state.StencilMask = 255;
    state.StencilFailOp = state.StencilZFailOp = state.StencilPassOp = 0;
    state.Blend = uint8_t(sprite.blendMode);
    state.Cull = 0, state.Fill = 0, state.TextureFactor = 0, state.Ambient = 0;
    device->SetRenderState(&state);
    // The corners are already in world space.
    device->SetWorldMatrix(&GIdentityMatrix);
    Texture* t = TextureOf(device, materials, sprite.texture);
    // Follows the setting of both stages, so the sprite's texture replaces whatever id stage 0
    // carried. If no texture was found, the raw id is passed on.
    SetTextureStage(device, 0, t ? t->DeviceId : sprite.texture);
    device->SetStreams(&SpriteRing.stream, 1, -1, 0);
    // Only the shaders are taken from the material. Its SetRenderState is not called, as that
    // could replace the state block set above, which holds the sprite's blend mode.
    if (hud && hud->PassCount > 0)
    {
        device->SetShader(hud->Passes[0].VertexShader, ShaderKindVertex);
        device->SetShader(hud->Passes[0].PixelShader, ShaderKindPixel);
    }
    SetTransform(device, *view);
    SpriteRing.Unlock();
    // Four vertices make 2 triangles and also 2 vertex pairs, so this count suits both device
    // types without the choice DrawStrip has to make.
    device->Draw(PrimitiveTriangleStrip, SpriteRing.Start, 2, -1, -1, 0);
    device->SetViewport(vp.X, vp.Y, vp.Width, vp.Height, vp.MinDepth, vp.MaxDepth);
}

void ParticleSystem::RenderSprites(Camera const& camera, Sprite1DOF const& ribbon)
{
    RenderDevice* device = m_device;
    View* view = ActiveView();
    const int n = ribbon.points.Size();
    if (!device || !view || SpriteRing.stream == -1 || n < 2)
        return;
    // Two vertices a point, so 1000 points fill the ring of 2000 exactly.
    auto* v = static_cast<SimpleVertex*>(SpriteRing.Lock(2 * n));
    if (!v)
        return;
    const float half = ribbon.width * 0.5f;
    Vector d(0, 0, 0);
    for (int i = 0; i < n; ++i)
    {
        const Vector& p = ribbon.points[i];
        // The last point has no following segment and keeps the direction of the one before it.
        if (i + 1 < n)
            d = ribbon.points[i + 1] - p;
        const Vector o = Spread(ribbon.mode, camera, p, d, half);
        // With 5 points, u runs 0, 0.25, 0.5, 0.75, 1 in the stretched modes. In the others it
        // alternates 0, 1, 0, 1, so each segment spans the whole texture, backwards on every
        // second one. At least 2 points are needed, or n - 1 would be 0.
        const float u = ribbon.mode >= 10 ? float(i % 2) : float(i) / float(n - 1);
        v[2 * i] = SimpleVertex(p + o, ribbon.color, TexCoord(u, 0));
        v[2 * i + 1] = SimpleVertex(p - o, ribbon.color, TexCoord(u, 1));
    }
    MaterialSystem* materials = GetMaterialSystem();
    char const* name = ribbon.blend == 1   ? "def_emufvf_wire_alpha"
                       : ribbon.blend == 2 ? "def_emufvf_wire_add"
                       : ribbon.blend == 5 ? "def_emufvf_wire_trans"
                                           : "def_emufvf_wire";
    Material* material = materials ? materials->FindMaterial(name) : nullptr;
    DrawStrip(device, SpriteRing, material, TextureOf(device, materials, ribbon.texture), *view, 2 * n);
    // An odd number of points leaves the ring off a quad boundary: 3 points take 6 vertices, and a
    // next vertex of 6 moves to 8.
    SpriteRing.AlignNext(4);
}

void ParticleSystem::RenderAnimatedWires(Camera const& camera, Sprite1DOF const& wire, float time)
{
    RenderDevice* device = m_device;
    View* view = ActiveView();
    const int n = wire.points.Size();
    if (!device || !view || SpriteRing.stream == -1 || n < 2)
        return;
    // Room for one quad a point, though n points have n - 1 segments: 5 points reserve 20
    // vertices, and 16 are written and drawn.
    auto* v = static_cast<SimpleVertex*>(SpriteRing.Lock(4 * n));
    if (!v)
        return;
    const float half = wire.width * 0.5f;
    for (int i = 1; i < n; ++i)
    {
        const Vector& a = wire.points[i - 1];
        const Vector& b = wire.points[i];
        // Both ends of a segment share one offset, measured at its far end, so neighbouring quads
        // may meet at an angle.
        const Vector o = Spread(wire.mode, camera, b, b - a, half);
        // All quads form a single strip. With 3 points there are 8 vertices, and triangles 2-3-4
        // and 3-4-5 bridge the joint at the middle point.
        SimpleVertex* q = v + 4 * (i - 1);
        // At time 0.25, u goes from -0.25 to 0.75 along the segment, so the texture's start has
        // moved a quarter of the way towards b. Each segment carries one full repeat.
        q[0] = SimpleVertex(a + o, wire.color, TexCoord(-time, 0));
        q[1] = SimpleVertex(a - o, wire.color, TexCoord(-time, 1));
        q[2] = SimpleVertex(b + o, wire.color, TexCoord(1 - time, 0));
        q[3] = SimpleVertex(b - o, wire.color, TexCoord(1 - time, 1));
    }
    MaterialSystem* materials = GetMaterialSystem();
    char const* name = wire.blend == 1   ? "def_emufvf_wire_anim_alpha"
                       : wire.blend == 2 ? "def_emufvf_wire_anim_add"
                       : wire.blend == 5 ? "def_emufvf_wire_anim_trans"
                                         : "def_emufvf_wire_anim";
    Material* material = materials ? materials->FindMaterial(name) : nullptr;
    // Every segment's quad, the last one included.
    DrawStrip(device, SpriteRing, material, TextureOf(device, materials, wire.texture), *view, 4 * (n - 1));
}

void ParticleSystem::SetState()
{
    if (!m_device)
        return;
    m_device->SetStreams(&SpriteRing.stream, 1, -1, 0);
    World* world = GEngine ? GEngine->world : nullptr;
    if (world)
        m_device->SetFog(&world->blender.fog);
}

void ParticleSystem::ResetState()
{
    World* world = GEngine ? GEngine->world : nullptr;
    if (!m_device || !world)
        return;
    // A copy is changed, so the world's own fog keeps its mode for the next SetState.
    FogParams fog = world->blender.fog;
    fog.Mode = 0;
    m_device->SetFog(&fog);
}

ParticleBatcher* ParticleSystem::AddBatcher(ParticleEmitter* key, int32_t capacity)
{
    // Fewer than 3 vertices cannot hold a triangle.
    if (!m_device || capacity < 3 || m_batcherMap.Find(uintptr_t(key)))
        return nullptr;
    // The stream is made first, so a failure leaves neither a batcher nor a map entry behind.
    const StreamId stream = m_device->CreateStream(nullptr, 262, capacity, int(sizeof(SimpleVertex)));
    if (stream == -1)
        return nullptr;
    auto* b = new ParticleBatcher;
    b->device = m_device;
    b->stream = stream;
    b->capacity = capacity;
    // The map stores the batcher's index in m_batchers, not its pointer, so the array's order must
    // not change while the map is in use.
    b->key = key;
    *m_batcherMap.Insert(uintptr_t(key)) = m_batchers.Add(b);
    return b;
}

void ParticleSystem::StartBatchers()
{
    View* view = ActiveView();
    for (int i = 0; i < m_batchers.Size(); ++i)
    {
        ParticleBatcher& b = *m_batchers[i];
        // May be null when the lock fails. Whoever fills the batcher must test write, and
        // FlushBatchers unlocks only when it is set.
        b.write = b.device->LockStream(b.stream, 0, b.capacity);
        b.count = 0;
        // Points at the view's matrix and does not copy it: the view must live until the flush,
        // which uses the values the matrix has then.
        b.viewProjection = view ? &view->MainViewport.WorldToScreen : nullptr;
        // Read afresh at each start, so a material or texture changed on the emitter since the
        // last one is picked up. Without a key, the batcher keeps the material and stage it has.
        if (b.key)
        {
            b.material = b.key->Mat;
            b.stage.TextureId = b.key->Tex ? b.key->Tex->DeviceId : 0;
        }
    }
}

void ParticleSystem::FlushBatchers()
{
    for (int i = 0; i < m_batchers.Size(); ++i)
    {
        ParticleBatcher& b = *m_batchers[i];
        // Unlocked even when nothing was written, or the stream would still be locked at the next
        // start.
        if (b.write)
            b.device->UnlockStream(b.stream);
        b.write = nullptr;
        if (b.count > 0)
        {
            b.device->SetStreams(&b.stream, 1, -1, 0);
            if (b.material)
            {
                MaterialInput input;
                input.Textures[0] = b.key ? b.key->Tex : nullptr;
                b.material->SetRenderState();
                b.material->SetTextures(&input);
            }
            b.device->SetTextures(&b.stage, 1);
            if (b.viewProjection)
            {
                const Matrix t = b.viewProjection->Transpose();
                b.device->SetVertexShaderConstantF(0, &t.m[0][0], 4);
            }
            // Vertices beyond a multiple of 3 are not drawn: a count of 10 gives 3 triangles.
            b.device->Draw(PrimitiveTriangleList, 0, b.count / 3, 0, b.count, 0);
        }
        // A second flush without a new start then draws nothing.
        b.count = 0;
    }
}
