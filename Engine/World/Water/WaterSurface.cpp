/*
 * Simulates waves on a square height grid held in GPU textures, and manages the surfaces that do
 * so. UpdateSurfaces calls each surface's Update, which draws random and queued drops into the
 * height maps, computes the next heights from the last two maps, and derives the normals and
 * combined textures that the water meshes sample. The manager is a single shared object that holds
 * the four materials, the random generator and the list of surfaces, and it deletes the surfaces
 * it lists. Code that binds a surface's targets must restore the default ones afterwards, as the
 * constructor, Update and ProcessEvent do.
 */
#include "World/Water/WaterSurface.h"

#include <cmath>
#include <cstring>

#include "Core/System/LogBuffer.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "System/VyxSystem.h"

WaterSurfaceManager* WaterSurfaceManager::instance = nullptr;

namespace
{
GraphicsDevice* Graphics() { return GEngine ? GEngine->graphics : nullptr; }

constexpr VertexFormat kPositionFormat = 2;
// Three floats to a vertex, x, y and height, so 24 vertices are 72 floats.
constexpr int kStride = 12;

// Returns null when there is no device or the texture gets no positive id, so users of the targets
// must allow for null.
Texture* MakeTarget(RenderDevice* device, uint8_t kind, uint8_t format, int n)
{
    if (!device)
        return nullptr;
    Texture* t = new Texture;
    t->Kind = kind;
    t->Format = format;
    t->Width = t->Height = n;
    device->CreateTexture(t);
    if (t->DeviceId <= 0)
    {
        delete t;
        return nullptr;
    }
    return t;
}

// Nulls the caller's pointer. Without a device only the Texture object is deleted and nothing is
// released on the device.
void ReleaseTarget(RenderDevice* device, Texture*& t)
{
    if (!t)
        return;
    if (device)
    {
        const int id = t->DeviceId;
        device->ReleaseResources(RenderResourceTextures, &id, 1);
    }
    delete t;
    t = nullptr;
}
} // namespace

// Weights for the explicit finite-difference step of the damped wave equation: a for the previous
// height, b for the current one and e for each of the four neighbours. a + b + 4e is 1, so a flat
// surface keeps its level. For d = 0.2, t = 0.03, c = 2.6 and mu = 0.1 they are about -0.997,
// 1.390 and 0.152.
void WaterSurface::Coefficients(float d, float t, float c, float mu, float& a, float& b, float& e)
{
    const float f = 1.0f / (mu * t + 2.0f);
    a = (mu * t - 2.0f) * f;
    const float s = c * c * t * t / (d * d);
    b = (4.0f - 8.0f * s) * f;
    e = 2.0f * s * f;
}

// The wave speed must lie from 0 up to, but not at, a limit that grows with the spacing and
// shrinks with the step. The setters accept any value, so callers test here first.
bool WaterSurface::Stable(float d, float t, float c, float mu)
{
    // The negated comparisons also refuse NaN, which a plain d <= 0 would let through.
    if (!(d > 0.0f) || !(t > 0.0f) || !std::isfinite(c) || !std::isfinite(mu) || mu * t + 2.0f <= 0.0f)
        return false;
    return c >= 0.0f && c < d / (2.0f * t) * std::sqrt(mu * t + 2.0f);
}

// stepTimer starts at a full step, so the first Update simulates at once. Without a device the
// constructor stops early, and Update then does nothing.
WaterSurface::WaterSurface(int n, float d, float t, float c, float mu)
    : width(n), height(n), spacing(d), step(t), inverseSize(1.0f / float(n)), damping(mu), waveSpeed(c),
      stepTimer(t)
{
    Recompute();
    GraphicsDevice* g = Graphics();
    device = g ? g->device : nullptr;
    viewport.Width = viewport.FullWidth = n;
    viewport.Height = viewport.FullHeight = n;
    if (!device)
        return;
    for (Texture*& m : maps)
        m = MakeTarget(device, 20, 20, n);
    normals = MakeTarget(device, 20, 22, n);
    combined = MakeTarget(device, 20, 23, n);
    depth = MakeTarget(device, 21, 30, n);
    // The simulation reads its earlier heights, so the maps must start at zero rather than with
    // undefined contents. This has to follow the creation of the depth target, which Bind sets.
    for (Texture* m : {maps[0], maps[1], maps[2], normals, combined})
        Clear(m);
    quadStream = device->CreateStream(nullptr, kPositionFormat, RingVertices, kStride);
    patchStream = device->CreateStream(nullptr, kPositionFormat, RingVertices, kStride);
    WriteQuad();
    device->RestoreDefaultTargets();
    device->AddObserver(this);
}

WaterSurface::~WaterSurface()
{
    GraphicsDevice* g = Graphics();
    // Resources go back only to the device that made them.
    RenderDevice* d = g && g->device == device ? device : nullptr;
    for (Texture*& m : maps)
        ReleaseTarget(d, m);
    ReleaseTarget(d, normals);
    ReleaseTarget(d, combined);
    ReleaseTarget(d, depth);
    if (d)
    {
        const StreamId streams[2] = {quadStream, patchStream};
        for (StreamId s : streams)
            if (s >= 0)
                d->ReleaseResources(RenderResourceStreams, &s, 1);
        d->RemoveObserver(this);
    }
    // Tells the owning mesh that its surface is gone, but only if its pointer still refers to this
    // one.
    if (owner && *owner == this)
        *owner = nullptr;
}

// Must run after any change to the spacing, step, speed or damping, or the physics pass goes on
// with old weights.
void WaterSurface::Recompute()
{
    Coefficients(spacing, step, waveSpeed, damping, k1, k2, k3);
    inverseSize = 1.0f / float(width);
}

void WaterSurface::SetDamping(float mu)
{
    // The water draws pass the record's values in each time, so an unchanged one returns before
    // the weights are computed again.
    if (mu == damping)
        return;
    damping = mu;
    Recompute();
}

void WaterSurface::SetWaveSpeed(float c)
{
    if (c == waveSpeed)
        return;
    waveSpeed = c;
    Recompute();
}

void WaterSurface::Bind(Texture* target)
{
    device->SetRenderTarget(0, target, 0);
    device->SetDepthTarget(depth);
    device->SetViewport(0, 0, width, height, 0.0f, 1.0f);
}

void WaterSurface::Clear(Texture* target)
{
    if (!target || !device)
        return;
    Bind(target);
    device->ClearColor(0);
}

void WaterSurface::WriteQuad()
{
    if (!device || quadStream < 0)
        return;
    static constexpr float quad[18] = {-1, -1, 0, -1, 1, 0, 1, 1, 0, -1, -1, 0, 1, 1, 0, 1, -1, 0};
    // The quad is written whole: if six vertices no longer fit before the end, it starts again at
    // 0.
    if (quadEnd + 6 > RingVertices)
        quadEnd = 0;
    quadStart = quadEnd;
    quadEnd += 6;
    if (void* p = device->LockStream(quadStream, quadStart, 6))
    {
        std::memcpy(p, quad, sizeof(quad));
        device->UnlockStream(quadStream);
    }
}

// Runs each pass of a material over the whole target, with a in texture slot 0 and b in slot 3.
// The six vertices are drawn as two triangles without an index stream.
void WaterSurface::FullScreenPass(Material* m, Texture* target, Texture* a, Texture* b)
{
    if (!m || !target)
        return;
    Bind(target);
    MaterialInput input;
    input.Textures[0] = a;
    input.Textures[3] = b;
    for (int p = 0; p < m->PassCount; ++p)
    {
        m->SetRenderState(m->Passes[p]);
        m->SetTextures(m->Passes[p], &input);
        device->SetStreams(&quadStream, 1, -1, 0);
        device->Draw(PrimitiveTriangleList, quadStart, 2, -1, 6, 0);
    }
}

// Draws n vertices of triangles, n being a multiple of 3, into the height maps. Patches follow one
// another through the stream and wrap to the start when the next would not fit, so none is split
// and recently drawn vertices are not overwritten straight away.
void WaterSurface::Disturb(float const* xyz, int n)
{
    WaterSurfaceManager* manager = WaterSurfaceManager::GetInstance();
    if (!device || patchStream < 0 || !manager || !manager->disturb || n > RingVertices)
        return;
    if (patchEnd + n > RingVertices)
        patchEnd = 0;
    patchStart = patchEnd;
    patchEnd += n;
    void* p = device->LockStream(patchStream, patchStart, n);
    if (!p)
        return;
    std::memcpy(p, xyz, size_t(n) * kStride);
    device->UnlockStream(patchStream);
    Material* m = manager->disturb;
    // Both the previous and the current heights get the patch. The step reads a difference between
    // them as motion, so changing just one would add a velocity as well as a shape.
    for (Texture* target : {maps[0], maps[1]})
    {
        if (!target)
            continue;
        Bind(target);
        for (int pass = 0; pass < m->PassCount; ++pass)
        {
            m->SetRenderState(m->Passes[pass]);
            m->SetTextures(m->Passes[pass], nullptr);
            device->SetStreams(&patchStream, 1, -1, 0);
            device->Draw(PrimitiveTriangleList, patchStart, n / 3, -1, n, 0);
        }
    }
}

// x and y are the centre in the -1 to 1 range of the target and s is half the width: x = 0.5 with
// s = 0.1 covers 0.4 to 0.6.
void WaterSurface::DrawDrop(float x, float y, float s, float h)
{
    // A 2 x 2 grid of quads: corners 0.1 h, edge midpoints 0.4 h, centre h.
    auto H = [&](int i, int j) { return (i == 0 && j == 0) ? h : (i == 0 || j == 0) ? 0.4f * h : 0.1f * h; };
    const int tris[8][3][2] = {{{-1, 1}, {0, 1}, {-1, 0}},  {{-1, 0}, {0, 1}, {0, 0}},   {{0, 1}, {1, 1}, {0, 0}},
                               {{0, 0}, {1, 1}, {1, 0}},    {{-1, 0}, {0, 0}, {-1, -1}}, {{-1, -1}, {0, 0}, {0, -1}},
                               {{0, -1}, {0, 0}, {1, 0}},   {{0, -1}, {1, 0}, {1, -1}}};
    float v[24 * 3];
    int k = 0;
    for (auto const& t : tris)
        for (auto const& c : t)
        {
            v[k++] = x + float(c[0]) * s;
            v[k++] = y + float(c[1]) * s;
            v[k++] = H(c[0], c[1]);
        }
    Disturb(v, 24);
}

// Covers a square of the given length with 20 bands along y, each of six vertices and 5% of the
// length. phi advances 0.6283 a band, about 12.57 or two full turns over the strip when
// waveFrequency is 1.
void WaterSurface::DrawWaveStrip(float x, float y, float length, float)
{
    float v[120 * 3];
    int k = 0;
    float phi = 0.0f;
    for (int i = 0; i < 20; ++i)
    {
        const float y0 = y + float(i) * 0.05f * length, y1 = y + float(i + 1) * 0.05f * length;
        const float nearH = waveAmplitude * std::sin(waveFrequency * phi);
        phi += 0.31415f;
        const float theta = waveFrequency * phi;
        const float farH = waveAmplitude * std::sin(theta) * std::cos(theta);
        phi += 0.31415f;
        const float q[6][3] = {{x, y0, nearH}, {x + length, y0, nearH}, {x, y1, farH},
                               {x, y1, farH},  {x + length, y0, nearH}, {x + length, y1, farH}};
        for (auto const& p : q)
            for (float c : p)
                v[k++] = c;
    }
    Disturb(v, 120);
}

// Four drops of negated strength, one to each diagonal. Each is as wide as the gap between their
// centres, so together they cover a square 4 * size across and meet at (x, y).
void WaterSurface::DrawRing(float x, float y, float size, float strength)
{
    for (int dx : {-1, 1})
        for (int dy : {-1, 1})
            DrawDrop(x + float(dx) * size, y + float(dy) * size, size, -strength);
}

// One quad over the whole surface, with h / 2 at two opposite corners and h / 3 at the others: h =
// 0.6 gives 0.3 and 0.2.
void WaterSurface::DrawSurfaceQuad(float h)
{
    const float v[6 * 3] = {-1, -1, 0.5f * h, -1, 1, h / 3, 1, 1, 0.5f * h, -1, -1, 0.5f * h, 1, 1, 0.5f * h, 1, -1, h / 3};
    Disturb(v, 6);
}

// Stores the drop until the next step, when Update draws it. The size grows and the strength falls
// by 0 to 0.009 at random, so that repeated hits differ.
void WaterSurface::QueueDrop(float u, float v)
{
    WaterSurfaceManager* m = WaterSurfaceManager::GetInstance();
    const int a = m ? m->Rand() : 0, b = m ? m->Rand() : 0;
    drops.Add(Drop{u, v, dropSize + float(a % 10) * 0.001f, dropStrength - float(b % 10) * 0.001f});
}

void WaterSurface::Update(float dt)
{
    WaterSurfaceManager* manager = WaterSurfaceManager::GetInstance();
    if (!manager || !manager->AcquireMaterials() || !device)
        return;
    waveTimer += dt;
    dropTimer += dt;
    stepTimer += dt;
    // A call makes at most one step, and time beyond the step is dropped. With a step of 0.03 and
    // calls of 0.02, every second call steps.
    if (stepTimer < step)
        return;
    stepTimer = 0.0f;
    if (device->SetViewport(0, 0, width, height, 0.0f, 1.0f))
    {
        if (randomDrops && dropTimer >= dropInterval)
        {
            // The numbers go into locals first because C++ leaves the evaluation order of function
            // arguments open, which could change which number goes where. The position falls on a
            // 0.2 grid from -1.0 to 0.8, so a remainder of 7 gives 0.4.
            const int a = manager->Rand(), b = manager->Rand(), c = manager->Rand(), e = manager->Rand();
            DrawDrop(float(e % 10) * 0.2f - 1.0f, float(c % 10) * 0.2f - 1.0f, dropSize + float(a % 10) * 0.001f,
                     dropStrength - float(b % 10) * 0.001f);
            dropTimer = 0.0f;
        }
        // A wave strip comes after 100 steps' worth of time, 3 seconds at a step of 0.03.
        if (randomWaves && waveTimer >= 100.0f * step)
        {
            const int a = manager->Rand(), b = manager->Rand(), c = manager->Rand();
            DrawWaveStrip(float(c % 10) * 0.2f - 1.0f, float(b % 10) * 0.2f - 1.0f, 0.3f,
                          0.05f - float(a % 10) * 0.001f);
            waveTimer = 0.0f;
        }
        for (int i = 0; i < drops.count; ++i)
        {
            Drop const& d = drops.data[i];
            // Maps 0 to 1 onto the target's -1 to 1, so 0.25 becomes -0.5.
            DrawDrop(2.0f * d.x - 1.0f, 2.0f * d.y - 1.0f, d.size, d.strength);
        }
        // Emptied only once drawn. If the step is not due or the viewport call fails, the drops
        // wait for a later one.
        drops.Clear();
        const float c0[4] = {spacing, inverseSize, 1, 1};
        const float c1[4] = {k1, k2, k3, 1};
        device->SetPixelShaderConstantF(0, c0, 1);
        device->SetPixelShaderConstantF(1, c1, 1);
        // maps[1] holds the current heights and maps[0] the previous ones; the result goes to
        // maps[2], so no map is read while being written.
        FullScreenPass(manager->physics, maps[2], maps[1], maps[0]);
        Texture* next = maps[2];
        // Turns the maps (A, B, C) into (B, C, A): the old current becomes the previous, the new
        // result the current, and the oldest the next target.
        maps[2] = maps[0];
        maps[0] = maps[1];
        maps[1] = next;
        // Needs the rotation done, so that maps[1] is the new result. The copy pass then reads
        // these normals and must come last.
        FullScreenPass(manager->tangent, normals, maps[1], nullptr);
        FullScreenPass(manager->copy, combined, maps[1], normals);
        ++steps;
    }
    device->RestoreDefaultTargets();
}

// Ignores events other than 2. On 2 it writes both streams again and clears the maps, so the water
// starts flat, while the queued drops and the timers are kept.
void WaterSurface::ProcessEvent(int event)
{
    if (event != 2 || !device)
        return;
    quadEnd = 0;
    WriteQuad();
    if (patchStream >= 0)
        if (void* p = device->LockStream(patchStream, 0, RingVertices))
        {
            std::memset(p, 0, size_t(RingVertices) * kStride);
            device->UnlockStream(patchStream);
        }
    for (Texture* m : {maps[0], maps[1], maps[2], normals, combined})
        Clear(m);
    device->RestoreDefaultTargets();
}

// Builds the manager on first use. The materials may not be found yet at that point, and Update
// asks for them again.
WaterSurfaceManager* WaterSurfaceManager::GetInstance()
{
    if (!instance)
    {
        instance = new WaterSurfaceManager;
        // Its own generator, seeded from the clock: the process-wide one
        // keeps its sequence.
        instance->randomState = GEngine ? uint32_t(GEngine->driver.GetCurrentTimeMS()) | 1u : 1u;
        instance->AcquireMaterials();
    }
    return instance;
}

void WaterSurfaceManager::DestroyInstance()
{
    if (!instance)
        return;
    GraphicsDevice* g = Graphics();
    if (g && g->materials)
        for (Material* m : {instance->physics, instance->tangent, instance->disturb, instance->copy})
            if (m)
                g->materials->ReleaseMaterial(m, false);
    // Surfaces still listed (their meshes outlive the level) go with the
    // manager; their meshes are told.
    DynamicArray<WaterSurface*> listed = instance->surfaces;
    // The list is emptied before the deletes, so the manager holds no dangling pointers while the
    // destructors run and null their meshes' pointers.
    instance->surfaces.Clear();
    for (int i = 0; i < listed.count; ++i)
        delete listed.data[i];
    delete instance;
    instance = nullptr;
}

// Fills only the empty slots, so a partial success is kept: with three found, the next call looks
// for the fourth alone. The result is true only when all four are there.
bool WaterSurfaceManager::AcquireMaterials()
{
    if (physics && tangent && disturb && copy)
        return true;
    GraphicsDevice* g = Graphics();
    MaterialSystem* ms = g ? g->materials : nullptr;
    if (!ms)
        return false;
    auto find = [&](Material*& slot, char const* name) {
        if (!slot)
            slot = ms->FindMaterial(name);
    };
    find(physics, "water_physics");
    find(tangent, "vertex_tangent");
    find(disturb, "water_disturb");
    find(copy, "copy_data_to_32");
    return physics && tangent && disturb && copy;
}

// A linear congruential generator that relies on unsigned wrap-around and returns bits 16 to 30,
// so 0 to 32767. From state 1 the next state is 2745024 and the result 41.
int WaterSurfaceManager::Rand()
{
    randomState = randomState * 214013u + 2531011u;
    return int((randomState >> 16) & 0x7FFFu);
}

// The manager keeps the surface and deletes it in RemoveSurface or DestroyInstance, so callers
// must not delete it themselves.
WaterSurface* WaterSurfaceManager::CreateSurface(int n, float d, float t, float c, float mu)
{
    WaterSurface* s = new WaterSurface(n, d, t, c, mu);
    surfaces.Add(s);
    return s;
}

void WaterSurfaceManager::RemoveSurface(WaterSurface* s)
{
    const int i = surfaces.Find(s);
    // A pointer that is not in the list is never deleted, so one already removed is ignored.
    if (i < 0)
        return;
    surfaces.Remove(i);
    delete s;
}

// Advances each surface by the manager's timeStep, whatever time the caller passes.
void WaterSurfaceManager::UpdateSurfaces(float)
{
    for (int i = 0; i < surfaces.count; ++i)
        surfaces.data[i]->Update(timeStep);
}
