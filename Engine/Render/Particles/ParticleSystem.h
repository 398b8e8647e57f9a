#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Containers/HashMap.h"
#include "Core/Text/String.h"
#include "Render/Particles/Particle.h"
#include "Render/Particles/ParticleEmitter.h"
#include "Render/Particles/Sprites.h"

class Camera;
class GFile;
class MaterialSystem;
class RenderDevice;
typedef int32_t StreamId;

// One vertex of a particle quad in the particle ring (vertex format 774,
// 32 bytes): position, A8R8G8B8 colour, corner coordinates, and the sprite
// rotation and size that the vertex shader expands the quad with (0, 0 for
// quads built on the CPU).
struct ParticleVertex
{
    Vector pos;
    uint32_t color;
    float u, v;
    float rotation, size;
};
static_assert(sizeof(ParticleVertex) == 32, "particle vertices are 32 bytes");

// A ring of vertices in one dynamic device stream. Reserving k vertices takes
// them from the next free vertex on, or from vertex 0 when they would pass
// the end; a reservation larger than the ring is not made.
class ParticleRing
{
public:
    ParticleRing(int32_t size, uint32_t format, int32_t stride) : Size(size), Format(format), Stride(stride) {}

    // The first vertex of a reservation of k vertices, or -1 (k < 1 or k >
    // Size). Moves the next free vertex; locks nothing.
    int32_t Reserve(int32_t k);
    // Reserve, then lock those vertices; null when the reservation is not
    // made or the device gives no pointer. The first vertex is in Start.
    void* Lock(int32_t k);
    void Unlock();
    // Rounds the next free vertex up to a multiple of m.
    void AlignNext(int32_t m) { Next = (Next + m - 1) / m * m; }

    const int32_t Size;
    const uint32_t Format;
    const int32_t Stride;
    RenderDevice* device = nullptr;
    StreamId stream = -1;
    int32_t Next = 0;
    int32_t Start = 0;
};

// The engine's particle service: the pool every emitter draws its particles
// from, the library of emitter definitions (one master a definition file,
// with the instances made from it) and the detail level.
//
// The system is large (the pool holds 65536 particles): make it on the heap.
class ParticleSystem
{
public:
    static constexpr char const* EmitterFolder = "../Data/Scripts/Emitters/";
    // Exported counters of drawn and ticked particles; nothing updates them.
    static inline int32_t ParticlesDrawCounter = 0;
    static inline int32_t ParticlesTickCounter = 0;

    ParticleSystem();
    // Deletes every instance, then the library with its masters.
    ~ParticleSystem();
    // Emitters point into the pool and back at the system: never copied.
    ParticleSystem(ParticleSystem const&) = delete;
    ParticleSystem& operator=(ParticleSystem const&) = delete;

    // An instance of the named definition, read from EmitterFolder + name on
    // first use or when reload is set. Null when the definition's blend mode
    // is not 1, 2, 4 or 5 (the master stays in the library) or for a null
    // name.
    ParticleEmitter* CreateEmitter(char const* name, bool reload);
    // The master of that name or null.
    ParticleEmitter* GetMasterEmitter(char const* name);
    // Forgets every emitter: the instances, the library's masters, the
    // batchers (their streams given back) and the warp list, and gives every
    // particle back to the pool. The device's streams, the detail level and
    // the material system stay. Whoever held an emitter must have let go.
    void Reset();
    // Copies the master's definition into every instance made from it.
    void UpdateAllEmittersWithMaster(ParticleEmitter const* master);
    // Re-resolves every master's material and updates its instances.
    void RebuildShaders();

    // The definition file readers (see EmitterDefinition).
    static int LoadEmitter(ParticleEmitter& emitter, String const& path);
    static int SaveEmitter(ParticleEmitter const& emitter, String const& path);

    // The device side: the sprite ring (2000 vertices of format 262), the
    // particle ring (16000 vertices of format 774) and the quad index buffer
    // (4000 quads of 16-bit indices 4q, 4q+1, 4q+2, 4q, 4q+2, 4q+3). 0 as
    // soon as one cannot be made.
    int Init(RenderDevice* device);
    // Gives the three streams back (each only once).
    void RenderCleanup();
    static constexpr int32_t SpriteRingSize = 2000;
    static constexpr int32_t ParticleRingSize = 16000;
    static constexpr int32_t RingQuads = ParticleRingSize / 4;
    ParticleRing& GetVBuf() { return SpriteRing; }
    ParticleRing& GetParticleRing() { return ParticleQuads; }
    StreamId GetEBuf() const { return QuadIndices; }
    RenderDevice* GetDevice() const { return m_device; }
    uint16_t const* GetQuadIndexData() const { return m_quadIndexData; }

    // Warp emitters collected by the particle effects' drawing and drawn
    // late in the world pass, one at a time; the list is emptied each time.
    void AddWarpEmitterToRenderList(ParticleEmitter* emitter) { m_warps.Add(emitter); }
    // Forgets the collected warp emitters without drawing them (a pass
    // that draws no warps).
    void ClearWarps() { m_warps.Clear(0); }
    void DrawWarps();
    int32_t GetWarpCount() const { return m_warps.Size(); }

    // The script's sprites, ribbons and scrolling wires, drawn at once
    // through the sprite ring with the active view's view-projection.
    // A sprite (Core/Geometry/Vertex.h) is drawn in front of the scene
    // (depth range 0 to 0.3), facing the camera or, oriented, in the x-y
    // plane of its rotation.
    // Nothing is drawn without a device or an active view, or for fewer
    // than 2 points; a ribbon of more than 1000 points or a wire of more
    // than 500 does not fit the ring and is not drawn. A texture id the
    // device does not know draws the white texture.
    void RenderSprites(Camera const& camera, Sprite const& sprite, bool oriented);
    void RenderSprites(Camera const& camera, Sprite1DOF const& ribbon);
    void RenderAnimatedWires(Camera const& camera, Sprite1DOF const& wire, float time);
    // Binds the sprite ring alone and sets the world's fog; ResetState sets
    // the same fog with no fog mode.
    void SetState();
    void ResetState();
    // Binds one texture stage of that unit and texture, changing nothing
    // else of the stage.
    static void SetTextureStage(RenderDevice* device, int unit, TextureId texture);

    // Batchers: a stream of capacity SimpleVertex records each, keyed by the
    // emitter whose material and texture it draws with. AddBatcher makes one
    // (null when the device makes no stream, or for a key that has one);
    // StartBatchers locks each whole stream, FlushBatchers draws what was
    // written as a triangle list and empties it.
    ParticleBatcher* AddBatcher(ParticleEmitter* key, int32_t capacity);
    ParticleBatcher* GetBatcher(int32_t index) { return index >= 0 && index < m_batchers.Size() ? m_batchers[index] : nullptr; }
    int32_t GetBatcherCount() const { return m_batchers.Size(); }
    void StartBatchers();
    void FlushBatchers();

    int32_t GetParticlesCount() const { return Pool.Count; }
    static int32_t GetMaxParticlesCount() { return ParticlePool::MaxParticleCount; }

    // Particle state is not saved with a game.
    void Save(GFile*) {}
    void Load(GFile*) {}
    void Reload() {}

    // 0 no spawning, 1 half the particle limits, anything else full detail.
    void SetDetailLevel(int32_t level) { DetailLevel = level; }
    int32_t GetDetailLevel() const { return DetailLevel; }

    // The material system masters resolve their textures and materials
    // with; by default the engine's graphics device's, if there is one.
    void SetMaterialSystem(MaterialSystem* materials) { m_materials = materials; }
    MaterialSystem* GetMaterialSystem() const;

    // The head of the list of all instances.
    ParticleEmitter* GetInstances() const { return m_instances; }

    struct LibraryEntry
    {
        String name;
        ParticleEmitter* master = nullptr; // owned
        DynamicArray<ParticleEmitter*> instances;
        ~LibraryEntry() { delete master; }
    };

    int32_t Unused = -1;
    int32_t DetailLevel = 2;
    ParticlePool Pool;

private:
    // Reads the master's file and resolves its textures and materials;
    // false when the blend mode is not one the system draws.
    bool LoadMaster(ParticleEmitter& master, char const* name);

    ParticleRing SpriteRing{SpriteRingSize, 262, 24};
    ParticleRing ParticleQuads{ParticleRingSize, 774, 32};
    StreamId QuadIndices = -1;
    RenderDevice* m_device = nullptr;
    uint16_t m_quadIndexData[RingQuads * 6];
    DynamicArray<ParticleEmitter*> m_warps;
    DynamicArray<ParticleBatcher*> m_batchers;
    HashMapPtr<uintptr_t, int32_t, 16, false> m_batcherMap; // key emitter -> batcher index
    ParticleEmitter* m_instances = nullptr;
    HashMapPtr<String, LibraryEntry*, 16, true> m_library;
    MaterialSystem* m_materials = nullptr;
};
