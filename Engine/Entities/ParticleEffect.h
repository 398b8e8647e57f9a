#pragma once

#include <cstdint>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Entities/Entity.h"
#include "Render/Particles/ParticleEmitter.h"

class OclQuery;
class ParticleSystem;

// A placed or attached group of up to fifteen particle emitters (entity kind
// 3) that move, turn and scale together. The emitters belong to the
// renderer's particle system; the effect holds them with their placement,
// follows a parent entity or one of a model's joints, decides every frame
// whether they are updated, keeps its boxes equal to the union of theirs and
// leaves the world once every emitter has died (unless immortal).
//
// Drawing happens in the world pass's translucent step (flag 0x40000000):
// the live particles of each emitter become quads in the particle system's
// ring, drawn with the shared quad indices in runs of at most 4000 quads.
// Emitters of a warp material go to the particle system's warp list instead.
//
// Records: the save record (magic 0x5E93) and the demo full record carry the
// placement, the flags and one entry per emitter (definition name, rotation,
// position, previous position, five flag bytes, offset, angles, scale). The
// readers refuse non-finite numbers, a count of entries that cannot fit in
// the bytes left and an emitter name that is not a plain relative name; a
// refused record changes nothing after the entity's common part. Entries
// whose emitter cannot be made, or beyond the fifteenth, are read and
// skipped.
class ParticleEffect : public Entity, public ParticleEmitterOwner
{
public:
    static constexpr int MaxEmitters = 16;
    static constexpr uint16_t EntityMagic = 0x5E93;
    static constexpr uint32_t DrawFlag = 0x40000000u;

    struct EmitterDef
    {
        ParticleEmitter* emitter = nullptr;
        Vector offset{0, 0, 0};
        Vector angles{0, 0, 0}; // degrees
        float emitterScale = 1.0f;
        Matrix localTransform = GIdentityMatrix;
        float startTime = 0.0f;

        void SetupTransform(ParticleEffect const* owner);
    };

    ParticleEffect();
    ~ParticleEffect() override;

    // The particle system emitters come from and are drawn through; by
    // default the engine's graphics device's.
    void SetParticleSystem(ParticleSystem* system) { m_system = system; }
    ParticleSystem* GetParticleSystem() const;

    int AddEmitter(ParticleEmitter* emitter);
    // Removes the placement; those after it move down and take their new
    // index.
    void RemoveEmitter(int index);
    void SetInheritVelocityFromParent(bool on, float percentage);
    void SetLifeTimeMultiplier(int index, float multiplier);
    int IsActive() const;
    void Deactivate(int hard);
    void SetParentOffset(const Vector& offset, int joint, const Vector& cameraPull);
    void SetupEmitters(bool reset) override;
    void Restart();
    void RebuildShaders();
    void ComputeNewPosition();
    void SetCanSkipUpdate(bool on) { canSkipUpdate = on ? 1 : 0; }
    bool GetCanSkipUpdate() const { return canSkipUpdate != 0; }
    void SetPaused(bool on) { paused = on ? 1 : 0; }
    bool IsPaused() const { return paused != 0; }

    void RenderInitialize(RenderDevice* device, MaterialSystem* materials, char const*) override;
    void RenderCleanup(RenderDevice* device, MaterialSystem* materials) override;
    void Draw(RenderDevice* device, int flags) override;
    void Render(RenderDevice* device, int flags);
    static void DrawWarpEmitter(ParticleEmitter* emitter);
    void Tick(float dt) override;
    bool OnUnregister() override;
    bool LoadEntity(GFile* file) override;
    bool SaveEntity(GFile* file) override;
    bool DemoReadEntity(GFile* file) override { return Entity::DemoReadEntity(file), true; }
    bool DemoWriteEntity(GFile* file) override { return Entity::DemoWriteEntity(file), true; }
    bool DemoReadFull(GFile* file) override;
    bool DemoWriteFull(GFile* file) override;
    // The effect's part of the full demo record (after the entity's), which
    // DemoReadFull reads.
    bool DemoWriteFields(GFile* file);
    void SetPosition(const Vector& p) override;
    void SetRotation(const Quaternion& q) override;
    void SetScale(float s) override;

    // ParticleEmitterOwner
    bool InheritsParentVelocity() const override { return inheritVelocity != 0; }
    float InheritPercentage() const override { return inheritVelocityValue; }
    PhysicsObject* GetParentBody() const override;
    Vector GetWorldPosition() const override { return Position; }
    void SetWarpMarker(int32_t marker) override { hasWarp = uint32_t(marker); }
    void SetRenderGroup(int32_t group) override { RenderGroup = group; }

    uint8_t canSkipUpdate = 1;
    OclQuery* occlusionQuery = nullptr;
    EmitterDef emitters[MaxEmitters];
    int32_t emitterCount = 0;
    float updateTimer = 5.0f;
    Vector parentOffset{0, 0, 0};
    uint8_t hasRotationOffset = 0;
    Quaternion rotationOffset{1, 0, 0, 0};
    Vector cameraPull{0, 0, 0};
    uint8_t inheritVelocity = 0;
    float inheritVelocityValue = 100.0f;
    uint8_t paused = 0;
    uint8_t alive = 1;
    uint8_t fixedTransform = 0;
    uint8_t immortal = 0;
    uint8_t jumpPending = 0;
    float lodDistanceSq = 0.0f; // the largest squared kill distance of an emitter

    // The draws of the last Render (particles per draw), for callers that
    // check how a large emitter was split.
    DynamicArray<int32_t> lastDraws;

private:
    struct EntryRecord;
    bool WriteEntries(GFile* file) const;
    bool ReadEntries(GFile* file, DynamicArray<EntryRecord>& entries);
    bool ReadEntryBodies(GFile* file, uint32_t count, DynamicArray<EntryRecord>& entries);
    static bool WriteEntry(GFile* file, const EmitterDef& d);
    void ApplyEntries(DynamicArray<EntryRecord>& entries);
    void WriteQuads(RenderDevice* device, ParticleEmitter* emitter, bool expanded);
    void WriteFrames(RenderDevice* device, ParticleEmitter* emitter);

    ParticleSystem* m_system = nullptr;
};
