// World meshes that are water: the surface that simulates their waves, the
// drops shots leave on them, their material set-up and the water draw.
#include "World/Meshes/WorldMesh.h"

#include <cmath>
#include <set>
#include <string>

#include "Core/System/LogBuffer.h"
#include "Core/Math/Color.h"
#include "Entities/Environment.h"
#include "Entities/Light.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/Water/WaterSurface.h"
#include "World/World.h"

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

void SetVS(RenderDevice* d, int reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    d->SetVertexShaderConstantF(reg, v, 1);
}

void SetPS(RenderDevice* d, int reg, float x, float y, float z, float w)
{
    const float v[4] = {x, y, z, w};
    d->SetPixelShaderConstantF(reg, v, 1);
}

// Row-vector matrices keep their translation in row 3. After the transpose each register holds one
// column, such as m[0][0], m[1][0], m[2][0], m[3][0] for the first. The call fills four registers,
// first to first + 3, so nothing else may use those in the same shader stage.
void SetTransposed(RenderDevice* d, int first, Matrix const& m, bool pixel)
{
    const Matrix t = m.Transpose();
    if (pixel)
        d->SetPixelShaderConstantF(first, &t.m[0][0], 4);
    else
        d->SetVertexShaderConstantF(first, &t.m[0][0], 4);
}

// The record's slots (see TWater).
enum Slot
{
    // Indices into TWater::value. The colour slots each start a run of three floats (4 to 6 and 7
    // to 9), while SlotReflection and SlotHeight each start a pair.
    SlotMix = 2,
    SlotA = 3,
    SlotFirstColour = 4,
    SlotSecondColour = 7,
    SlotXZScale = 10,
    SlotWaveAmplitude = 11,
    SlotWaveFrequency = 12,
    SlotWaveSpeed = 13,
    SlotColourScale = 14,
    SlotB = 15,
    SlotReflection = 18,
    SlotDamping = 24,
    SlotHeight = 25,
    SlotDropInterval = 27,
};

// Every pass of the material over every submesh that has triangles, each
// with the textures fill(submesh, input) gives it.
template <class Fill>
void DrawWaterPasses(RenderDevice* device, Material* m, WorldMesh const& mesh, Fill fill)
{
    // Passes form the outer loop, so the render state is set once a pass and only the textures
    // change between submeshes.
    for (int p = 0; p < m->PassCount; ++p)
    {
        m->SetRenderState(m->Passes[p]);
        for (int sm = 0; sm < mesh.submeshes.count; ++sm)
        {
            Submesh const& sub = mesh.submeshes.data[sm];
            if (sub.primitiveCount <= 0)
                continue;
            // A fresh input for each draw keeps one submesh's textures from carrying over into the
            // next.
            MaterialInput input;
            fill(sm, input);
            m->SetTextures(m->Passes[p], &input);
            // A submesh without a recorded span is drawn with the whole vertex count as its range.
            const int span = sub.vertexSpan > 0 ? sub.vertexSpan : mesh.vertices.count;
            device->Draw(mesh.primitiveKind, sub.firstIndex, sub.primitiveCount, sub.lowestVertex, span, 0);
        }
    }
}

// Wave layer k: a scroll by the mesh's time, then the tiling.
Matrix WaveLayer(TWater const& w, int layer, float time)
{
    // For a coordinate with w = 1 this gives u * tiling + rate * time, so the tiling does not
    // multiply the scroll. With tiling 4, rate 0.1 and time 5, u = 0.5 becomes 2 + 0.5 = 2.5. Each
    // layer reads two floats from either slot run, hence the 2 * layer.
    Matrix x;
    x.SetIdentity();
    x.m[0][0] = w.value[TWater::SecondWaveSlot + 2 * layer];
    x.m[1][1] = w.value[TWater::SecondWaveSlot + 2 * layer + 1];
    x.m[3][0] = w.value[TWater::FirstWaveSlot + 2 * layer] * time;
    x.m[3][1] = w.value[TWater::FirstWaveSlot + 2 * layer + 1] * time;
    return x;
}

// Looks the material up on first use and keeps it in the caller's slot. A failed lookup leaves the
// slot null, so the next call tries again.
Material* Shared(Material*& slot, char const* name)
{
    if (!slot)
        if (GraphicsDevice* g = Graphics(); g && g->materials)
            slot = g->materials->FindMaterial(name);
    return slot;
}
} // namespace

// Does nothing when a surface exists already, so repeated calls are harmless.
void WorldMesh::CreateWaterSurface()
{
    GraphicsDevice* g = Graphics();
    if (waterSurface || !g || !g->device || !(Flags & (FlagWater | FlagVtfWater)))
        return;
    WaterSurfaceManager* m = WaterSurfaceManager::GetInstance();
    if (!m)
        return;
    // Both sets of values pass WaterSurface::Stable. With spacing 0.2, step 0.03 and damping 0.1
    // the speed limit is 0.2 / 0.06 * sqrt(2.003), about 4.72, above the 4.0 and 2.6 used here.
    // Check the limit again when changing any of them.
    waterSurface = (Flags & FlagVtfWater) ? m->CreateSurface(128, 0.2f, 0.03f, 4.0f, 0.1f)
                                          : m->CreateSurface(256, 0.2f, 0.03f, 2.6f, 0.1f);
    if (waterSurface)
    {
        // The surface keeps the address of this member, so that its destructor can null it when
        // the manager deletes the surface first. The mesh must therefore stay at its address while
        // the surface lives.
        waterSurface->owner = &waterSurface;
        // Plain water lies still but for what disturbs it (shots, bodies):
        // only the vertex-displaced water makes random drops and waves.
        if (!(Flags & FlagVtfWater))
            waterSurface->randomDrops = waterSurface->randomWaves = 0;
    }
}

void WorldMesh::ReleaseWaterSurface()
{
    // Exists is asked first because GetInstance would build a new manager just to remove a surface
    // from it. If the manager has been destroyed, it has deleted its surfaces and nulled this
    // pointer already.
    if (waterSurface && WaterSurfaceManager::Exists())
        WaterSurfaceManager::GetInstance()->RemoveSurface(waterSurface);
    waterSurface = nullptr;
}

// Turns a world position into the surface's 0 to 1 coordinates and queues a drop, which is drawn
// when the surface next steps. The bounds are ordered min x, min z, max x, max z, and the first
// test rules out a zero extent, which would divide by zero below.
void WorldMesh::AddWaterDrop(float x, float, float z)
{
    if (!waterSurface || xzBounds[0] == xzBounds[2] || xzBounds[1] == xzBounds[3])
        return;
    // Points outside the surface leave it alone.
    if (x < xzBounds[0] || x > xzBounds[2] || z < xzBounds[1] || z > xzBounds[3])
        return;
    const float u = (x - xzBounds[0]) / (xzBounds[2] - xzBounds[0]);
    // v runs against z. With x from 0 to 10 and z from 0 to 20, a hit at (2.5, 5) gives u = 0.25
    // and v = 0.75.
    const float v = 1.0f - (z - xzBounds[1]) / (xzBounds[3] - xzBounds[1]);
    waterSurface->QueueDrop(u, v);
}

// Picks the record in order of precedence: the mesh's own, its environment's, the world's, then a
// default. The result is a reference into whichever holds it, and the default is static so that
// its reference stays valid after the return.
TWater const& WorldMesh::WaterRecord() const
{
    if (ownWater && water)
        return *water;
    if (environment)
        return environment->water;
    World const* w = world ? world : (GEngine ? GEngine->world : nullptr);
    static const TWater fallback;
    return w ? w->settings.water : fallback;
}

void WorldMesh::SetupWaterShader()
{
    GraphicsDevice* g = Graphics();
    MaterialSystem* ms = g ? g->materials : nullptr;
    if (!ms)
        return;
    if ((Flags & FlagWater) || noMeshDraw || ownWater)
    {
        if (!material)
        {
            // This becomes the mesh's own material, but RenderWater draws with a shared one chosen
            // by fog mode. RenderVTFWater is the draw that uses the mesh's material.
            defaultMaterialName = "water_exp_fog_ntu";
            material = ms->CreateMaterial(defaultMaterialName.AsChar());
            normalMapName = "special/ripples_00";
            if (!normalMapTexture)
            {
                normalMapTexture = ms->CreateTexture(normalMapName.AsChar(), 2, 0, false);
                // Held as the mesh's own normal map, so that its clean-up
                // gives the reference back (each level took one more).
                if (normalMapTexture && normalMapTexture != ms->GetBuiltinTexture(MaterialSystem::BuiltinNoTex))
                    meshTaken |= TakenNormalMap;
            }
            // Both values are nonzero, so RenderWater takes its reflecting path for a mesh set up
            // here.
            reflect = material && (material->Flags & 0x10) ? 5 : 1;
            Flags |= FlagNoLight;
        }
    }
    else if (Flags & FlagVtfWater)
    {
        // Without vertex texture support the vertex shader cannot read the height map, so the
        // variant without it is taken.
        if (!material)
            material = ms->FindMaterial(g->device && g->device->SupportsVertexTextures() ? "gpu_water_rendering"
                                                                                        : "gpu_water_rendering_no_height_map");
    }
    if (lodMaterial)
    {
        // Runs whichever branch was taken above. Nulling the pointer keeps a second call from
        // releasing the same reference twice.
        ms->ReleaseMaterial(lodMaterial, false);
        lodMaterial = nullptr;
    }
}

// The record's waves into the surface; a record whose waves would blow up
// leaves the surface's speed and damping (logged once a mesh).
void WorldMesh::CopyWavesToSurface(TWater const& w)
{
    if (!waterSurface)
        return;
    const float c = w.value[SlotWaveSpeed], mu = w.value[SlotDamping];
    // Speed and damping are tested together against this surface's spacing and step, because the
    // speed limit depends on the damping. They are accepted or refused as a pair.
    if (WaterSurface::Stable(waterSurface->spacing, waterSurface->step, c, mu))
    {
        waterSurface->SetWaveSpeed(c);
        waterSurface->SetDamping(mu);
    }
    else
    {
        static std::set<std::string> logged;
        // The set is shared by all meshes and keyed by name, so meshes with the same name give one
        // warning between them.
        if (logged.insert(GetName().AsChar()).second)
            GLog.Print("WARNING: water %s: wave speed %g with damping %g is unstable; the surface keeps %g and %g\n",
                       GetName().AsChar(), double(c), double(mu), double(waterSurface->waveSpeed),
                       double(waterSurface->damping));
    }
    // These three play no part in the stability test, so they are copied even when the speed and
    // damping were refused.
    waterSurface->SetWaveAmplitude(w.value[SlotWaveAmplitude]);
    waterSurface->SetWaveFrequency(w.value[SlotWaveFrequency]);
    waterSurface->SetDropInterval(w.value[SlotDropInterval]);
}

void WorldMesh::RenderWater(TWater const& w, RenderDevice* device)
{
    View* view = Graphics() ? Graphics()->GetActiveView() : nullptr;
    if (!device || !view)
        return;
    // Fog goes off for the whole draw, and each way out from here on must turn it back on.
    device->EnableFog(false);
    CopyWavesToSurface(w);
    // The fog mode around the eye picks the material.
    const Vector eye = view->MainViewport.EyePosition;
    World const* world = this->world ? this->world : (GEngine ? GEngine->world : nullptr);
    // The world's default fog holds unless the first environment containing the eye has its own.
    // The search ends at that environment either way, so with overlapping environments their order
    // in the list decides.
    int mode = world ? world->defaultEnvironment.fog.Mode : 0;
    if (world)
        for (int i = 0; i < world->environments.count; ++i)
            if (Environment* env = world->environments[i]; env && env->PointTest(eye))
            {
                if (env->envFlags & Environment::FlagOwnFog)
                    mode = env->fog.Mode;
                break;
            }
    // Any mode other than 3 or 1 draws with the material without fog.
    Material* m = mode == 3   ? Shared(WaterFogLinearShader, "water_linear_fog_ntu")
                  : mode == 1 ? Shared(WaterFogExpShader, "water_exp_fog_ntu")
                              : Shared(WaterFogNoneShader, "water_no_fog_ntu");
    if (!m)
    {
        static bool logged = false;
        if (!logged)
            GLog.Print("WARNING: the water materials are missing; water is not drawn\n");
        logged = true;
        device->EnableFog(true);
        return;
    }
    const float* v = w.value;
    SetTransposed(device, 12, WorldMatrix, true);
    const float s = v[SlotXZScale];
    for (int i = 0; i < 3; ++i)
    {
        // Three rows of a diagonal scale, each with 1 added to its components and one eye
        // coordinate in w. With FlagWater the scale is on x and z, otherwise on x and y. For
        // FlagWater and a scale of 4 the rows are (5, 1, 1, eye.x), (1, 2, 1, eye.y) and (1, 1, 5,
        // eye.z).
        const float row[3] = {i == 0 ? s : 0.0f, i == 1 ? ((Flags & FlagWater) ? 1.0f : s) : 0.0f,
                              i == 2 ? ((Flags & FlagWater) ? s : 1.0f) : 0.0f};
        const float e[3] = {eye.x, eye.y, eye.z};
        SetVS(device, 40 + i, row[0] + 1, row[1] + 1, row[2] + 1, e[i]);
    }
    SetVS(device, 11, 1, 1, v[SlotB], v[SlotA]);
    SetVS(device, 12, 1 - v[SlotMix], v[SlotMix], 1, 1);
    SetVS(device, 13, -1, 0, 0, 0);
    SetVS(device, 14, -0.7f, 0, 0.7f, 0);
    const float T = v[SlotWaveSpeed] * time;
    // Registers 15 to 17 carry two waves in x and y: phases that advance at different rates, then
    // frequencies and amplitudes. The second has twice the frequency and half the amplitude, so 3
    // and 0.2 give (3, 6) and (0.2, 0.1).
    SetVS(device, 15, 0.5f * T, 1.3f * T, 0, 0);
    SetVS(device, 16, v[SlotWaveFrequency], 2 * v[SlotWaveFrequency], 0, 0);
    SetVS(device, 17, v[SlotWaveAmplitude], 0.5f * v[SlotWaveAmplitude], 0, 0);
    const float k = v[SlotColourScale];
    SetVS(device, 19, v[SlotSecondColour] * k, v[SlotSecondColour + 1] * k, v[SlotSecondColour + 2] * k, 1);
    SetVS(device, 20, v[SlotFirstColour] * k, v[SlotFirstColour + 1] * k, v[SlotFirstColour + 2] * k, 0);
    // A reflecting mesh samples the mirror pass's target at its own screen
    // position (PS 3.x says whether there is one to sample).
    Texture* mirror = nullptr;
    if (reflect)
    {
        SetPS(device, 1, v[SlotReflection], v[SlotReflection + 1], 0, 0);
        SetVS(device, 18, 0.5f * view->WarpValues[0], 0.5f * view->WarpValues[1], 0, 0);
        GraphicsDevice* g = Graphics();
        mirror = g && g->deferred ? g->deferred->reflectionTarget : nullptr;
    }
    SetPS(device, 3, mirror ? 1.0f : 0.0f, 0, 0, 0);
    // Wave layers 1 to 4: scroll by the mesh's time, then tile.
    static constexpr int layerRegs[4] = {4, 24, 35, 43};
    // The layer matrices fill registers 4 to 7, 24 to 27, 35 to 38 and 43 to 46, right up to the
    // bounds in 47. The view matrix takes 31 to 34, so no range overlaps another.
    for (int layer = 0; layer < 4; ++layer)
        SetTransposed(device, layerRegs[layer], WaveLayer(w, layer, time), false);
    SetVS(device, 47, xzBounds[0], xzBounds[1], xzBounds[2], xzBounds[3]);
    SetTransposed(device, 31, view->MainViewport.ViewMatrix, false);
    SetPS(device, 0, 1, 1, 1, 1);
    // The direction towards the sun for the highlight.
    if (world)
    {
        auto const& d = world->blender.lightDirection[0];
        SetPS(device, 2, d.a, d.b, d.c, 0);
    }

    device->SetStreams(&vertexStream, 1, indexStream, 0);
    TextureTransform transforms[2];
    DrawWaterPasses(device, m, *this, [&](int sm, MaterialInput& input) {
        // FillInput must come first: the record's textures then replace the submesh's, and a null
        // one in the record leaves the submesh's in place.
        FillInput(sm, input, transforms);
        if (w.textures[0])
            input.Textures[0] = w.textures[0];
        if (w.textures[1])
            input.Textures[1] = w.textures[1];
        input.Textures[3] = waterSurface ? waterSurface->GetCombinedTexture() : nullptr;
        input.Textures[9] = mirror;
    });
    device->EnableFog(true);
}

// Draws with the mesh's own material and does the lighting set-up itself, from the ambient colour
// and two directional lights. Unlike RenderWater it leaves the fog state alone.
void WorldMesh::RenderVTFWater(TWater const& w, RenderDevice* device)
{
    View* view = Graphics() ? Graphics()->GetActiveView() : nullptr;
    if (!device || !view || !material || submeshes.count == 0)
        return;
    StreamId streams[2] = {vertexStream, vertexStream2};
    // A negative vertexStream2 means there is no second stream, and only the first is bound.
    device->SetStreams(streams, vertexStream2 >= 0 ? 2 : 1, indexStream, 0);
    CopyWavesToSurface(w);
    const float* v = w.value;
    Viewport const& vp = view->MainViewport;
    const Matrix inverse = WorldMatrix.Inverse();
    SetTransposed(device, 0, WorldMatrix, false);
    SetTransposed(device, 4, inverse, false);
    SetTransposed(device, 8, vp.WorldToScreen, false);
    const Vector eye = vp.EyePosition;
    SetVS(device, 12, eye.x, eye.y, eye.z, 0);
    const float s = v[SlotXZScale];
    const float e[3] = {eye.x, eye.y, eye.z};
    // The same rows plus 1 as in RenderWater, but the y scale is 0: a scale of 4 gives (5, 1, 1),
    // (1, 1, 1) and (1, 1, 5).
    for (int i = 0; i < 3; ++i)
        SetVS(device, 14 + i, (i == 0 ? s : 0.0f) + 1, 1, (i == 2 ? s : 0.0f) + 1, e[i]);
    for (int layer = 0; layer < 2; ++layer)
        SetTransposed(device, 20 + 4 * layer, WaveLayer(w, layer, time), false);
    SetVS(device, 28, v[SlotHeight], v[SlotHeight + 1], 0, 0);
    const float k = v[SlotColourScale];
    SetPS(device, 5, v[SlotB], v[SlotA], v[SlotMix], 1 - v[SlotMix]);
    SetPS(device, 6, v[SlotSecondColour] * k, v[SlotSecondColour + 1] * k, v[SlotSecondColour + 2] * k, 1);
    SetPS(device, 7, v[SlotFirstColour] * k, v[SlotFirstColour + 1] * k, v[SlotFirstColour + 2] * k, 0);
    const Color ambient(GetEnvironmentAmbient());
    SetPS(device, 4, float(ambient.R()) / 255.0f, float(ambient.G()) / 255.0f, float(ambient.B()) / 255.0f, specular);
    for (int l = 0; l < 2; ++l)
    {
        Light* d = GetEnvironmentDirLight(l);
        // A missing light is still written, as black from straight up, so that the registers don't
        // keep the light of an earlier draw.
        Vector dir(0, 1, 0);
        float c[3] = {0, 0, 0}, w0 = 0, w1 = 0;
        if (d)
        {
            // The light's direction is negated to point towards the light, then taken into mesh
            // space by the inverse world matrix. That matrix may scale, hence the normalisation,
            // which is skipped for a length near zero.
            dir = TransformNormal(d->GetDirection() * -1.0f, inverse);
            if (dir.Length() > 1e-7f)
                dir.Normalize();
            // Bytes become 0 to 1, then intensity, a factor of 2 and the surface colour apply. A
            // byte of 255 at intensity 0.5 on a surface value of 1 gives 1.0.
            c[0] = float(d->color.R()) / 255.0f * d->intensity * 2.0f * surfaceColor.x;
            c[1] = float(d->color.G()) / 255.0f * d->intensity * 2.0f * surfaceColor.y;
            c[2] = float(d->color.B()) / 255.0f * d->intensity * 2.0f * surfaceColor.z;
            w0 = d->GetWeight(0);
            w1 = d->GetWeight(1);
        }
        SetVS(device, 18 + l, dir.x, dir.y, dir.z, 0);
        SetPS(device, l, c[0], c[1], c[2], 0);
        SetPS(device, 2 + l, w0, w1, specular, 0);
    }
    DrawWaterPasses(device, material, *this, [&](int, MaterialInput& input) {
        input.Textures[0] = waterSurface ? waterSurface->GetCombinedTexture() : nullptr;
        input.Textures[4] = cubeMapTexture;
    });
}
