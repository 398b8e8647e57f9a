// Drawing of particle effects: each emitter's live particles become quads
// in the particle system's ring, drawn with its shared quad indices.
#include <cmath>

#include "Entities/ParticleEffect.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/OcclusionSystem.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
int32_t Byte(float v)
{
    // Written as a negated test so that NaN also gives 0; converting NaN to an integer is
    // undefined. Fractions are cut off, so 127.5 becomes 127.
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255 : int32_t(v);
}

// The colour rule: alpha × 255 on top, the colour × k below it.
uint32_t ParticleColor(const Particle& p, float k)
{
    // With alpha 0.5, colour (1,0,0) and k 255 the result is 0x7FFF0000. The clamp in Byte keeps a
    // bright channel from spilling into the next one.
    return uint32_t(Byte(p.Alpha * 255.0f)) << 24 | uint32_t(Byte(p.Color.x * k)) << 16 |
           uint32_t(Byte(p.Color.y * k)) << 8 | uint32_t(Byte(p.Color.z * k));
}

// The factor from colour to byte. With bloom on it is scaled by the world's last bloom setting, so
// 0.5 gives 127.5. ParticleColor does not apply it to alpha.
float ColorScale()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    World* w = GEngine ? GEngine->world : nullptr;
    if (g && w && (g->RenderSwitches & GraphicsDevice::SwitchBloom) && w->settings.bloom[1] > 0.0f)
        return 255.0f * w->settings.bloomLast;
    return 255.0f;
}

// Null when there is no engine, graphics device or active view; callers test for it.
View* ActiveView()
{
    GraphicsDevice* g = GEngine ? GEngine->graphics : nullptr;
    return g ? g->GetActiveView() : nullptr;
}

// The first three columns of the view matrix are the camera's right, up and viewing axes in world
// space.
Vector Column(const Matrix& m, int c) { return Vector(m.m[0][c], m.m[1][c], m.m[2][c]); }

struct Corner
{
    float u, v;
};
// The corners run round the quad's edge, and QuadOf fills its output in the same order.
// WriteFrames has to reorder them for a strip.
constexpr Corner kCorners[4] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

// The four corners of one particle in corner order.
void QuadOf(const ParticleEmitter& e, const Particle& p, const View& view, bool expand, Vector out[4], bool& shaderSprite)
{
    const Vector eye = view.camera.GetPosition();
    shaderSprite = false;
    // Sparks are stretched along their velocity and widened across the line of sight, whatever
    // expand says. Velocity (0,0,10) with Length 0.1 gives a quad one unit long.
    if (e.Type == EmitterTypeSpark)
    {
        Vector d = p.Velocity;
        const float j = p.Length, k = p.Thickness;
        Vector s = Cross(d, p.Position - eye);
        // A spark flying straight at or away from the eye has no sideways direction; its quad then
        // collapses to almost no width instead of dividing by zero.
        if (s.Length() > 1e-7f)
            s.Normalize();
        s = s * k;
        out[0] = p.Position + s;
        out[1] = p.Position + d * j + s;
        out[2] = p.Position + d * j;
        out[3] = p.Position;
        return;
    }
    if (!expand)
    {
        // The four corners stay at the centre. The flag makes WriteQuads pass on size and angle,
        // so that the vertex shader can spread them with the camera matrix Render uploads.
        shaderSprite = true;
        out[0] = out[1] = out[2] = out[3] = p.Position;
        return;
    }
    const Matrix& vm = view.MainViewport.ViewMatrix;
    // Size is half the side of the quad: a Size of 2 gives one 4 units wide.
    Vector r = Column(vm, 0) * p.Size, u = Column(vm, 1) * p.Size;
    if (p.Angle != 0.0f)
    {
        // Turning about the viewing axis keeps the quad facing the camera.
        const Vector axis = Column(vm, 2);
        Matrix rot;
        rot.SetRotationAxis(p.Angle, axis.x, axis.y, axis.z);
        r = TransformNormal(r, rot);
        u = TransformNormal(u, rot);
    }
    out[0] = p.Position - r + u;
    out[1] = p.Position + r + u;
    out[2] = p.Position + r - u;
    out[3] = p.Position - r - u;
}
} // namespace

// Loads textures for the emitters attached at the time of the call. Render skips an emitter that
// has no texture.
void ParticleEffect::RenderInitialize(RenderDevice*, MaterialSystem* materials, char const*)
{
    if (!materials)
        return;
    for (int i = 0; i < emitterCount; ++i)
        if (ParticleEmitter* e = emitters[i].emitter)
            e->Tex = materials->CreateTexture((String("Particles/") + e->TextureName).AsChar(), 0, 0, false);
}

void ParticleEffect::RenderCleanup(RenderDevice*, MaterialSystem*)
{
    // Makes a second call harmless, which matters because the destructor calls this again after an
    // earlier clean-up.
    if (!occlusionQuery)
        return;
    if (OcclusionSystem* o = OcclusionSystem::GetInstance())
        o->ReleaseQuery(occlusionQuery);
    // Dropped even when the occlusion system no longer exists, so a stale query is not used again.
    occlusionQuery = nullptr;
}

// With an occlusion query (the engine makes none for effects; an owner may
// give one, and render clean-up or the destructor gives it back), a near
// effect drawn outside the low-detail and 0x20000000
// passes asks whether it was seen: seen, it draws inside the query; hidden,
// only its proxy box is measured.
void ParticleEffect::Draw(RenderDevice* device, int flags)
{
    View* view = ActiveView();
    if (occlusionQuery && view && viewDepth < view->LodDistance && !(uint32_t(flags) & 0x28000000u))
    {
        // The answer of the earlier measurement has to be taken before Begin starts a new one.
        const bool seen = occlusionQuery->IsVisible() != 0;
        occlusionQuery->Begin();
        if (seen)
            Render(device, flags);
        else
            occlusionQuery->DrawProxy();
        occlusionQuery->End();
        return;
    }
    Render(device, flags);
}

// An emitter whose texture is a list of frames, without an atlas: each
// particle is drawn alone with the frame at its frame number, as a strip of
// 4 vertices from the particle ring; stage 0 changes only when the frame's
// texture does.
void ParticleEffect::WriteFrames(RenderDevice* device, ParticleEmitter* e)
{
    ParticleSystem* system = GetParticleSystem();
    View* view = ActiveView();
    Texture const* tex = e->Tex;
    if (!system || !view || !tex || tex->FrameCount <= 0)
        return;
    // Keeps the frame index inside the FrameIds array even if the texture claims more frames than
    // it can hold.
    const int frames = tex->FrameCount < Texture::MaxFrames ? tex->FrameCount : Texture::MaxFrames;
    ParticleRing& ring = system->GetParticleRing();
    device->SetStreams(&ring.stream, 1, -1, 0);
    const float k = ColorScale();
    TextureId current = -1;
    int drawn = 0;
    // Turns the round-the-edge order into the zigzag a strip needs: triangles 0-1-3 and 1-3-2
    // together cover the quad.
    static constexpr int kStrip[4] = {0, 1, 3, 2};
    // Stops at whichever ends first, the list or the live count.
    for (Particle* p = e->First; p && drawn < e->LiveCount; p = p->Next, ++drawn)
    {
        // Frame numbers wrap round: with 4 frames, number 7 shows frame 3. Negative numbers show
        // frame 0.
        const int frame = p->Frame >= 0 ? p->Frame % frames : 0;
        const TextureId id = tex->FrameIds[frame];
        if (id != current)
        {
            ParticleSystem::SetTextureStage(device, 0, id);
            current = id;
        }
        auto* v = static_cast<ParticleVertex*>(ring.Lock(4));
        if (!v)
            return;
        Vector c[4];
        bool shaderSprite = false;
        // Corners are expanded here on the processor, which is why size and rotation are written
        // as zero below.
        QuadOf(*e, *p, *view, true, c, shaderSprite);
        const uint32_t colour = ParticleColor(*p, k);
        for (int q = 0; q < 4; ++q)
        {
            ParticleVertex& out = v[q];
            out.pos = c[kStrip[q]];
            out.color = colour;
            out.u = kCorners[kStrip[q]].u;
            out.v = kCorners[kStrip[q]].v;
            out.rotation = out.size = 0.0f;
        }
        ring.Unlock();
        device->Draw(PrimitiveTriangleStrip, ring.Start, 2, -1, -1, 0);
    }
    lastDraws.Add(drawn);
}

// Writes the emitter's live particles as quads into the ring and draws them,
// in runs of at most the ring's quads (a larger emitter takes several draws).
void ParticleEffect::WriteQuads(RenderDevice* device, ParticleEmitter* e, bool expanded)
{
    ParticleSystem* system = GetParticleSystem();
    View* view = ActiveView();
    if (!system || !view)
        return;
    ParticleRing& ring = system->GetParticleRing();
    const float k = ColorScale();
    Texture const* tex = e->Tex;
    // Requiring positive sizes protects the divisions below from zero.
    const bool atlas = e->AtlasFrames > 0 && tex && tex->Width > 0 && tex->Height > 0 && e->TileWidth > 0 &&
                       e->TileHeight > 0;
    // A frame list has a separate texture per frame, so its particles cannot share one draw as
    // those of an atlas can.
    if (!atlas && e->AtlasFrames <= 0 && tex && tex->FrameCount > 0)
    {
        WriteFrames(device, e);
        return;
    }
    int columns = atlas ? tex->Width / e->TileWidth : 1;
    // A tile wider than the texture would give 0 columns, and the frame number is divided by this
    // below.
    if (columns < 1)
        columns = 1;
    const float du = atlas ? float(e->TileWidth) / float(tex->Width) : 1.0f;
    const float dv = atlas ? float(e->TileHeight) / float(tex->Height) : 1.0f;
    const StreamId stream = ring.stream;
    Particle* p = e->First;
    int left = e->LiveCount;
    while (p && left > 0)
    {
        // With 4000 quads to a run, an emitter of 10000 particles is drawn as 4000, 4000 and 2000.
        const int n = left < ParticleSystem::RingQuads ? left : ParticleSystem::RingQuads;
        auto* v = static_cast<ParticleVertex*>(ring.Lock(n * 4));
        if (!v)
            return;
        int written = 0;
        for (; p && written < n; p = p->Next, ++written)
        {
            Vector c[4];
            bool shaderSprite = false;
            QuadOf(*e, *p, *view, expanded || atlas, c, shaderSprite);
            const uint32_t colour = ParticleColor(*p, k);
            // Frames are numbered along the rows. In a 256 x 256 texture with 64 x 64 tiles, frame
            // 6 is column 2, row 1, so its corner starts at (0.5, 0.25).
            const float cu = atlas ? float(p->Frame % columns) * du : 0.0f;
            const float cv = atlas ? float(p->Frame / columns) * dv : 0.0f;
            for (int q = 0; q < 4; ++q)
            {
                ParticleVertex& out = v[written * 4 + q];
                out.pos = c[q];
                out.color = colour;
                out.u = cu + kCorners[q].u * du;
                out.v = cv + kCorners[q].v * dv;
                out.rotation = shaderSprite ? p->Angle : 0.0f;
                out.size = shaderSprite ? p->Size : 0.0f;
            }
        }
        // Fewer particles than counted (a list shorter than its count):
        // the rest of the reservation is collapsed onto the last quad.
        for (int q = written * 4; q < n * 4; ++q)
            v[q] = written > 0 ? v[written * 4 - 1] : ParticleVertex{};
        ring.Unlock();
        const StreamId streams[1] = {stream};
        device->SetStreams(streams, 1, system->GetEBuf(), 0);
        // Four vertices use six indices, so a run starting at vertex 400 is quad 100 and starts at
        // index 600. Only the quads really written are drawn, not the filler after them.
        device->Draw(PrimitiveTriangleList, ring.Start / 4 * 6, 2 * written, ring.Start, 4 * written, 0);
        lastDraws.Add(written);
        // Subtracts the whole reservation; if the list ended early, p is null and the loop stops
        // anyway.
        left -= n;
    }
}

void ParticleEffect::Render(RenderDevice* device, int flags)
{
    // Draws only in a pass that carries DrawFlag and whose 0x04000000 bit agrees with the effect's
    // demonic setting, so an effect appears in one of the two kinds of pass.
    if (!(uint32_t(flags) & DrawFlag) || ((uint32_t(flags) & 0x04000000u) != 0) != demonic)
        return;
    // Tells Tick that the effect is in use, buying two more seconds of full updates.
    updateTimer = 2.0f;
    lastDraws.Clear(0);
    View* view = ActiveView();
    ParticleSystem* system = GetParticleSystem();
    if (!IsActive() || !view || !device || !system)
        return;
    Matrix w = GIdentityMatrix;
    // These emitters hold origins relative to the effect, so the position comes in through the
    // matrix. Otherwise particles are already in world space and identity is right.
    if (fixedTransform)
        w.SetTranslation(Position);
    const Matrix cameraToWorld = view->MainViewport.ViewMatrix.Inverse().Transpose();
    // Fills four registers from 4 on, next to the transform in registers 0 to 3. Particles sent as
    // bare centres depend on it.
    device->SetVertexShaderConstantF(4, &cameraToWorld.m[0][0], 4);
    for (int i = 0; i < emitterCount; ++i)
    {
        ParticleEmitter* e = emitters[i].emitter;
        if (!e)
            continue;
        if (e->Mat && (e->Mat->Flags & MaterialFlagWarp))
        {
            // Warp emitters are only queued here, with this pass's flags. DrawWarpEmitter draws
            // them later and makes its own checks for live particles.
            e->WarpRenderFlags = flags;
            system->AddWarpEmitterToRenderList(e);
            continue;
        }
        if (!e->First || e->LiveCount <= 0 || !e->IsActive())
            continue;
        const Matrix m = emitters[i].localTransform * w;
        // Low detail applies in a 0x08000000 pass or beyond 1.25 times the view's LOD distance:
        // with a distance of 100, from 125 on. An emitter without a fallback material is then not
        // drawn.
        const bool far = (uint32_t(flags) & 0x08000000u) || viewDepth > 1.25f * view->LodDistance;
        Material* mat = far ? e->FallbackMat : e->Mat;
        if (!mat || !e->Tex)
            continue;
        const Matrix vc = (m * view->MainViewport.WorldToScreen).Transpose();
        device->SetVertexShaderConstantF(0, &vc.m[0][0], 4);
        MaterialInput input;
        input.Textures[0] = e->Tex;
        input.Textures[10] = e->WarpTex;
        for (int pass = 0; pass < mat->PassCount; ++pass)
        {
            mat->SetRenderState(mat->Passes[pass]);
            mat->SetTextures(mat->Passes[pass], &input);
            // The quads are written into the ring anew for each pass of the material.
            WriteQuads(device, e, false);
        }
    }
}

// Draws one queued warp emitter. It is static because the caller has just the emitter, so the
// effect is found again through Owner and the placement through IndexInOwner.
void ParticleEffect::DrawWarpEmitter(ParticleEmitter* e)
{
    if (!e || !e->First || e->LiveCount <= 0 || !e->IsActive())
        return;
    // Owner is the general emitter owner interface; one that is not a ParticleEffect gives null
    // and nothing is drawn.
    auto* effect = dynamic_cast<ParticleEffect*>(e->Owner);
    View* view = ActiveView();
    RenderDevice* device = GEngine ? GEngine->GetRenderDevice() : nullptr;
    if (!effect || !effect->IsActive() || !view || !device)
        return;
    Matrix w = GIdentityMatrix;
    if (effect->fixedTransform)
        w.SetTranslation(effect->Position);
    const int index = e->IndexInOwner;
    // An index outside the used slots falls back to identity instead of reading a slot that is not
    // in use.
    const Matrix local =
        index >= 0 && index < effect->emitterCount ? effect->emitters[index].localTransform : Matrix(GIdentityMatrix);
    Material* mat = e->Mat;
    if (!mat || !e->Tex)
        return;
    const Matrix vc = (local * w * view->MainViewport.WorldToScreen).Transpose();
    device->SetVertexShaderConstantF(0, &vc.m[0][0], 4);
    // GEngine needs no test here, because the device above could only come from it.
    MaterialSystem* materials = GEngine->graphics ? GEngine->graphics->materials : nullptr;
    MaterialInput input;
    input.Textures[0] = e->Tex;
    // Without its own warp texture the emitter uses the built-in one, unlike in Render, where the
    // slot is passed as it is.
    input.Textures[10] = e->WarpTex ? e->WarpTex : (materials ? materials->GetBuiltinTexture(MaterialSystem::BuiltinWarp) : nullptr);
    for (int pass = 0; pass < mat->PassCount; ++pass)
    {
        mat->SetRenderState(mat->Passes[pass]);
        mat->SetTextures(mat->Passes[pass], &input);
        // Corners are expanded on the processor because this path does not upload the camera
        // matrix that shader sprites need.
        effect->WriteQuads(device, e, true);
    }
}
