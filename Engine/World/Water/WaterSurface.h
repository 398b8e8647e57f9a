// Water surfaces: a height field of N x N texels simulated on the graphics
// card with the damped two-dimensional wave equation at a fixed step. Three
// height maps (steps n - 1, n and n + 1) rotate; each step draws one
// full-screen pass into the next map, then derives a normal map and a
// combined map (heights and normals) that the water shaders sample. Drops
// and wave strips are drawn into the previous and current maps.
//
// The manager lists every surface of the level and steps them once a frame
// with the time step the world's tick leaves it. Random drops and waves use
// the manager's own generator, not the process-wide one.
#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Render/Device/RenderDevice.h"
#include "Render/Scene/Viewport.h"

class Material;
class Texture;

class WaterSurface : public RenderDeviceObserver
{
public:
    struct Drop
    {
        float x, y, size, strength;
    };

    WaterSurface(int n, float spacing, float step, float waveSpeed, float damping);
    ~WaterSurface() override;
    WaterSurface(WaterSurface const&) = delete;
    WaterSurface& operator=(WaterSurface const&) = delete;

    // Event 2 (the device came back): the surface starts flat again.
    void ProcessEvent(int event) override;
    // At most one fixed step a call, once the gathered time reaches it.
    void Update(float dt);
    // A drop at (u, v) in 0..1 of the surface, drawn at the next step.
    void QueueDrop(float u, float v);

    void SetDamping(float mu);
    void SetWaveSpeed(float c);
    void SetWaveAmplitude(float a) { waveAmplitude = a; }
    void SetWaveFrequency(float f) { waveFrequency = f; }
    void SetDropStrength(float h) { dropStrength = h; }
    void SetDropSize(float s) { dropSize = s; }
    void SetDropInterval(float s) { dropInterval = s; }
    Texture* GetCombinedTexture() const { return combined; }
    Texture* GetCurrentHeights() const { return maps[1]; }
    Texture* GetNormalTexture() const { return normals; }

    void DrawDrop(float x, float y, float size, float strength);
    void DrawWaveStrip(float x, float y, float length, float strength);
    void DrawRing(float x, float y, float size, float strength);
    void DrawSurfaceQuad(float h);

    // The wave equation's coefficients for spacing d, step t, speed c and
    // damping mu: next = k1 · previous + k2 · current + k3 · neighbours.
    static void Coefficients(float d, float t, float c, float mu, float& k1, float& k2, float& k3);
    // Whether the step is stable: c < d / (2t) · sqrt(mu t + 2).
    static bool Stable(float d, float t, float c, float mu);

    int width, height;
    float spacing, step;
    float k1 = 0, k2 = 0, k3 = 0;
    float inverseSize;
    float damping, waveSpeed;
    float dropInterval = 1.0f;
    float waveAmplitude = 0.003f;
    float waveFrequency = 1.0f;
    float dropStrength = 0.09f;
    float dropSize = 0.01f;
    float stepTimer;
    float dropTimer = 0.0f, waveTimer = 0.0f;
    uint8_t randomDrops = 1, randomWaves = 1;
    // previous, current, next
    Texture* maps[3] = {nullptr, nullptr, nullptr};
    Texture* normals = nullptr;
    Texture* combined = nullptr;
    Texture* depth = nullptr;
    RenderDevice* device = nullptr;
    StreamId quadStream = -1;
    int quadEnd = 0, quadStart = 0;
    StreamId patchStream = -1;
    int patchEnd = 0, patchStart = 0;
    Viewport viewport;
    DynamicArray<Drop> drops;
    // Steps drawn so far (for the frame's observers and tests).
    int steps = 0;
    // The owner's pointer to this surface, emptied when the surface goes.
    WaterSurface** owner = nullptr;

private:
    static constexpr int RingVertices = 200;
    void Recompute();
    void WriteQuad();
    void Clear(Texture* target);
    void Bind(Texture* target);
    void FullScreenPass(Material* m, Texture* target, Texture* a, Texture* b);
    // Writes n vertices (x, y, height) into the patch ring and draws them
    // into the previous and current maps.
    void Disturb(float const* xyz, int n);
};

class WaterSurfaceManager
{
public:
    static WaterSurfaceManager* GetInstance();
    // Gives the materials back and deletes the manager with every surface
    // still listed.
    static void DestroyInstance();
    static bool Exists() { return instance != nullptr; }

    WaterSurface* CreateSurface(int n, float spacing, float step, float waveSpeed, float damping);
    void RemoveSurface(WaterSurface* surface);
    void UpdateSurfaces(float unused = 0.0f);
    // The four water materials; false while one is missing.
    bool AcquireMaterials();
    // The manager's own 15-bit generator (0..32767).
    int Rand();

    float timeStep = 0.0f;
    DynamicArray<WaterSurface*> surfaces;
    Material* physics = nullptr;
    Material* tangent = nullptr;
    Material* disturb = nullptr;
    Material* copy = nullptr;
    uint32_t randomState = 1;

private:
    static WaterSurfaceManager* instance;
};
