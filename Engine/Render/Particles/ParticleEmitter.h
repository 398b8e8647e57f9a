#pragma once

#include <cstdint>

#include "Core/Math/BoundingBox.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Core/Text/String.h"
#include "Render/Particles/EmitterDefinition.h"
#include "Render/Particles/Particle.h"

class Material;
class ParticleSystem;
class PhysicsObject;
class Texture;

// What an emitter reads from, and tells, the particle effect that owns it.
// The particle effect entity implements it; an emitter is ticked only while
// it has an owner.
class ParticleEmitterOwner
{
public:
    virtual ~ParticleEmitterOwner() = default;

    // True when particles take over the parent's velocity in the first part
    // of their life; InheritPercentage is that part in percent of the life.
    virtual bool InheritsParentVelocity() const = 0;
    virtual float InheritPercentage() const = 0;
    // The parent entity's current body (its ragdoll body when it uses one),
    // or null without a parent or body.
    virtual PhysicsObject* GetParentBody() const = 0;
    virtual Vector GetWorldPosition() const = 0;
    // Set when the master of an emitter changes: 1 when its material is a
    // warp material, else 0; and the entity group the effect is drawn in.
    virtual void SetWarpMarker(int32_t marker) = 0;
    virtual void SetRenderGroup(int32_t group) = 0;
    // Places and orients every emitter of the effect again.
    virtual void SetupEmitters(bool initial) = 0;
};

// A particle emitter: a definition (the file's half) plus the run-time state
// of one instance. Masters are loaded by the ParticleSystem's library and
// never ticked; instances are copies of a master handed to particle effects.
class ParticleEmitter : public EmitterDefinition
{
public:
    ParticleEmitter();
    ParticleEmitter(ParticleEmitter const&) = delete;
    // The instance copy of a master (see the .cpp): only inactive emitters,
    // which hold no particles, are assigned.
    ParticleEmitter& operator=(ParticleEmitter const& master);
    ~ParticleEmitter() = default;

    bool IsActive() const { return (Flags & EmitterFlagActive) != 0; }
    // Same blend mode and same resolved texture.
    bool operator==(ParticleEmitter const& o) const { return BlendMode == o.BlendMode && Tex == o.Tex; }

    // Spawns and advances the particles by dt seconds; needs an owner.
    void Tick(float dt);
    // The random start values of a new particle.
    void InitParticle(Particle* p);
    // Every particle back to the pool; spawning starts afresh (the start
    // delay is the owner's to restore).
    void Restart();
    // kill != 0: restart and become inactive; 0: stop spawning and let the
    // live particles run out their lives.
    void Deactivate(int kill);
    // Spawn box, velocity and acceleration ranges, sizes and spark values
    // set to the prototype's times s; nothing for a master.
    void SetScale(float s);
    // Re-resolves the material from the soft flag and the blend mode.
    void RebuildShaders();

    // The particle system whose pool and detail level the emitter uses.
    void SetSystem(ParticleSystem* system);

    Vector PrevOrigin{0, 0, 0};
    ParticleEmitter* Prototype = nullptr;
    ParticlePool* Pool = nullptr;
    Particle* First = nullptr;
    Particle* Last = nullptr;
    float SpawnAccumulator = 0.01f;
    int32_t LiveCount = 0;
    int32_t SpawnedCount = 0;
    String Name;
    Texture* Tex = nullptr;
    Texture* WarpTex = nullptr;
    Material* Mat = nullptr;
    Material* FallbackMat = nullptr;
    int32_t IndexInOwner = -1;
    int32_t WarpRenderFlags = -1;
    ParticleEmitter* NextInstance = nullptr; // the system's list of all instances
    ParticleEmitter* PrevInstance = nullptr;
    BoundingBox Bounds{Vector(FLT_MAX, FLT_MAX, FLT_MAX), Vector(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
    ParticleEmitterOwner* Owner = nullptr;
    Quaternion Orientation{1, 0, 0, 0};
    float LifeTimeMultiplier = 1.0f;

private:
    int32_t DetailLevel() const;
    void FreeParticle(Particle* p);

    ParticleSystem* m_system = nullptr;
};

// A value between a and b drawn from GRand: a when both are equal, else
// b + r (a - b) with r = GRand() / 32767.
float ParticleRandom(float a, float b);
// The components drawn z first, then y, then x.
Vector ParticleRandom(Vector const& a, Vector const& b);
