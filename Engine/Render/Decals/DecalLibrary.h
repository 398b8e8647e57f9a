#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Containers/HashMap.h"
#include "Core/Math/Matrix.h"
#include "Render/Decals/DecalEffect.h"
#include "Render/Device/VertexBuffer.h"

class Decal;
class MaterialSystem;
class RenderDevice;

// The ring of 1024 decal vertices that decals of unbatched effects draw
// through: each Lock takes the next count vertices, starting again at 0 when
// they would run past the end.
class DecalVertexRing
{
public:
    static constexpr int Capacity = 1024;

    // Null for a count above the capacity (or below 1), or when the device
    // cannot lock the stream.
    SimpleVertex* Lock(int count);

    RenderDevice* device = nullptr;
    StreamId stream = -1;
    int32_t end = 0;
    int32_t start = 0;
};

// One batch of decal vertices (a dynamic stream of SimpleVertex records,
// VertexFormat 262), shared by the effects of one texture and blend mode.
class DecalBatch final : public SimpleVertexBuffer
{
};

// The graphics device's library of decal effects, loaded by name on first
// use and kept until the device goes; the vertex batches of the effects
// that share texture and blend mode; the unbatched decals' vertex ring.
class DecalLibrary
{
public:
    static constexpr int BatchStartVertices = 256;

    DecalLibrary() = default;
    ~DecalLibrary(); // deletes the effects and batches; Release gives their device resources back first
    DecalLibrary(DecalLibrary const&) = delete;
    DecalLibrary& operator=(DecalLibrary const&) = delete;

    // Makes the ring's stream (1024 vertices of format 262); false when the
    // device makes none.
    bool Init(RenderDevice* device, MaterialSystem* materials);
    // A new effect with the defaults, loaded from its file, with its batch:
    // an animated effect without atlas stays unbatched; one sharing blend
    // mode and texture with a loaded effect shares its batch; otherwise it
    // gets a batch of its own (unbatched when the stream cannot be made).
    // The caller owns the effect.
    DecalEffect* Load(char const* name);
    // The effect of that name (loaded and kept on first use).
    DecalEffect* FindEffect(char const* name);
    // A new decal of the effect, with the entity name.
    Decal* CreateDecal(char const* entityName, char const* effectName);
    // Reads every kept effect's file again into it (batches stay).
    void Reload();
    // Each batch opened with its effect's material, the world-to-screen
    // matrix (vertex constants 0-3) and its texture; FlushBatches draws and
    // empties them.
    void BeginBatches(Matrix const& worldToScreen);
    void FlushBatches();
    // Gives back the ring's and the batches' streams and the effects'
    // textures; the batches go.
    void Release();

    int BatchCount() const { return batches.count; }
    DecalBatch* Batch(int index) { return index >= 0 && index < batches.count ? batches[index] : nullptr; }

    DecalVertexRing ring;
    RenderDevice* device = nullptr;
    MaterialSystem* materials = nullptr;

private:
    HashMapPtr<String, DecalEffect*, 16> effects;
    DynamicArray<DecalEffect*> effectList; // owned, in load order
    DynamicArray<DecalBatch*> batches;
    DynamicArray<DecalEffect*> batchEffects;
    Matrix batchMatrix = GIdentityMatrix;
};
