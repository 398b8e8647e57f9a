/*
 * Spawns, ages, moves and frees the particles of one emitter, taking them from the system's shared
 * pool. Assignment copies a loaded master into an instance; Tick then turns elapsed time into a
 * spawn count, appends that many pool particles to the emitter's own list, lets InitParticle draw
 * their start values, and steps the whole list. LiveCount and the pool's Count must change
 * together, as they do on spawning and in FreeParticle. The pool comes from SetSystem or an
 * assignment, and without it or an owner Tick only resets the bounds.
 */
#include "Render/Particles/ParticleEmitter.h"

#include "Core/Math/Matrix.h"
#include "Core/Math/Random.h"
#include "Physics/PhysicsObject.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Materials/Texture.h"

#include <cfloat>
#include <climits>

namespace {

constexpr float DegreesToRadians = 0.017453292f;

// Truncation towards zero, defined for every float (NaN gives 0).
int32_t Truncate(double d)
{
    // NaN fails every comparison, so it has to be caught before the cast, which is undefined for
    // values an int32_t cannot hold.
    if (!(d == d))
        return 0;
    if (d >= 2147483647.0)
        return INT_MAX;
    if (d <= -2147483648.0)
        return INT_MIN;
    return static_cast<int32_t>(d);
}

float Random01()
{
    return static_cast<float>(GRand()) / 32767.0f;
}

// The frames an emitter animates or picks from: the atlas frame count when
// it has one, else the texture's frame count (0 without a texture).
int32_t FrameCountOf(int32_t atlasFrames, Texture const* tex)
{
    if (atlasFrames >= 1)
        return atlasFrames;
    return tex ? tex->FrameCount : 0;
}

} // namespace

float ParticleRandom(float a, float b)
{
    if (a == b)
        return a;
    // A draw of 0 gives b and a draw of 1 gives a: with a = 2, b = 4 and 0.25 drawn, the result is
    // 3.5. Equal bounds return earlier and use up no random number.
    return b + Random01() * (a - b);
}

Vector ParticleRandom(Vector const& a, Vector const& b)
{
    Vector v;
    v.z = ParticleRandom(a.z, b.z);
    v.y = ParticleRandom(a.y, b.y);
    v.x = ParticleRandom(a.x, b.x);
    return v;
}

ParticleEmitter::ParticleEmitter() = default;

void ParticleEmitter::SetSystem(ParticleSystem* system)
{
    m_system = system;
    Pool = system ? &system->Pool : nullptr;
}

int32_t ParticleEmitter::DetailLevel() const
{
    return m_system ? m_system->DetailLevel : 2;
}

// Prototype, Owner, IndexInOwner and the links of the instance list are not copied; they keep this
// object's values.
ParticleEmitter& ParticleEmitter::operator=(ParticleEmitter const& master)
{
    if (this == &master)
        return *this;
    // The list is forgotten, not returned: only emitters without particles
    // are assigned.
    First = Last = nullptr;
    LiveCount = 0;
    SpawnedCount = 0;
    Bounds.Reset();
    static_cast<EmitterDefinition&>(*this) = master; // origin and start delay with it
    Flags &= ~EmitterFlagStopping;
    // Starting with one full interval saved up makes the first tick spawn at once instead of
    // waiting.
    SpawnAccumulator = master.SpawnInterval;
    Name = master.Name;
    LifeTimeMultiplier = master.LifeTimeMultiplier;
    Orientation = master.Orientation;
    Tex = master.Tex;
    WarpTex = master.WarpTex;
    Mat = master.Mat;
    FallbackMat = master.FallbackMat;
    m_system = master.m_system;
    Pool = master.Pool;
    return *this;
}

// Unlinks p from either end or the middle of the list. Pool->Free does not touch the count, so it
// is lowered here.
void ParticleEmitter::FreeParticle(Particle* p)
{
    if (p->Prev)
        p->Prev->Next = p->Next;
    else
        First = p->Next;
    if (p->Next)
        p->Next->Prev = p->Prev;
    else
        Last = p->Prev;
    Pool->Free(p);
    --Pool->Count;
    --LiveCount;
}

void ParticleEmitter::Restart()
{
    while (First)
        FreeParticle(First);
    LiveCount = 0;
    SpawnedCount = 0;
    SpawnAccumulator = SpawnInterval;
    Flags &= ~EmitterFlagStopping;
    Flags |= EmitterFlagActive;
}

void ParticleEmitter::Deactivate(int kill)
{
    if (kill) {
        Restart();
        Flags &= ~EmitterFlagActive;
    } else {
        // An immortal particle would start over at the end of its life, so this is cleared to let
        // it expire. Tick drops the active bit once the last one is gone.
        Immortal = 0;
        Flags &= ~EmitterFlagEvolve;
        Flags |= EmitterFlagStopping;
    }
}

// Scales from the prototype, not from the current values, so calls do not compound: 2 and then 3
// gives 3 times the prototype, not 6. Live particles keep the values drawn at their birth.
void ParticleEmitter::SetScale(float s)
{
    ParticleEmitter const* p = Prototype;
    if (!p)
        return;
    PosMin = p->PosMin * s;
    PosMax = p->PosMax * s;
    VelMin = p->VelMin * s;
    VelMax = p->VelMax * s;
    VelEndMin = p->VelEndMin * s;
    VelEndMax = p->VelEndMax * s;
    AccelMin = p->AccelMin * s;
    AccelMax = p->AccelMax * s;
    StartSizeMin = p->StartSizeMin * s;
    StartSizeMax = p->StartSizeMax * s;
    EndSizeMin = p->EndSizeMin * s;
    EndSizeMax = p->EndSizeMax * s;
    ThicknessMin = p->ThicknessMin * s;
    ThicknessMax = p->ThicknessMax * s;
    LengthMin = p->LengthMin * s;
    LengthMax = p->LengthMax * s;
}

void ParticleEmitter::RebuildShaders()
{
    MaterialSystem* materials = m_system ? m_system->GetMaterialSystem() : nullptr;
    if (!materials)
        return;
    if (MaterialName == String("particle_warp")) {
        Mat = materials->CreateMaterial("particle_warp");
        return;
    }
    String name(Soft ? "particle_soft" : "particle_hard");
    // Old and new blend codes are both accepted. Soft with code 2 or 128 gives
    // "particle_soft_add"; alpha blending (1 or 512) adds no suffix.
    switch (BlendMode) {
    case 2:
    case 128: name += "_add"; break;
    case 4:
    case 64: name += "_filter"; break;
    case 5:
    case 256: name += "_trans"; break;
    default: break;
    }
    Mat = materials->CreateMaterial(name.AsChar());
}

void ParticleEmitter::InitParticle(Particle* p)
{
    Matrix const rotation = Orientation.ToMatrix();
    // Both velocities are turned by the orientation at birth, so a later turn of the emitter does
    // not bend live particles. The acceleration below is not turned.
    p->EndVelocity = TransformNormal(ParticleRandom(VelEndMin, VelEndMax), rotation);
    p->StartVelocity = TransformNormal(ParticleRandom(VelMin, VelMax), rotation);
    p->Velocity = p->StartVelocity;
    p->Acceleration = ParticleRandom(AccelMin, AccelMax);
    p->AccelVelocity = Vector(0, 0, 0);
    // With a colour range Tick sets the colour from the age, so none is drawn here.
    if (!(Flags & EmitterFlagColorRange))
        p->Color = ParticleRandom(ColorMin, ColorMax);
    p->RotationSpeed = ParticleRandom(RotationMin, RotationMax);
    p->Angle = ParticleRandom(SpriteAngleMin, SpriteAngleMax) * DegreesToRadians;
    p->Life = LifeTimeMultiplier * ParticleRandom(LifeMin, LifeMax);
    p->Age = 0.0f;
    p->AnimTime = 0.0f;
    p->EndSize = 0.9f * ParticleRandom(EndSizeMin, EndSizeMax);
    p->StartSize = 0.9f * ParticleRandom(StartSizeMin, StartSizeMax);
    p->Frame = 0;
    if (RandomFrame) {
        int32_t const f = FrameCountOf(AtlasFrames, Tex);
        // With 4 frames and 0.3 drawn, 4 - 1.2 = 2.8 gives frame 2.
        if (f != 0)
            p->Frame = Truncate(static_cast<double>(f) - static_cast<double>(f) * Random01());
    }
    if (Type == EmitterTypeSpark) {
        p->Thickness = ParticleRandom(ThicknessMin, ThicknessMax);
        p->Length = ParticleRandom(LengthMin, LengthMax);
    }
}

void ParticleEmitter::Tick(float dt)
{
    Bounds.Reset();
    if (!Owner || !Pool)
        return;
    if (StartTime > 0.0f) {
        StartTime -= dt;
        return;
    }

    SpawnAccumulator += dt;
    int32_t const detail = DetailLevel();
    int32_t limit = MaxParticles;
    // Low detail halves the limit, 128 to 64, but leaves a limit of 1 alone. Detail 0 spawns
    // nothing.
    if (detail == 1 && limit > 1) {
        limit /= 2;
        if (limit < 1)
            limit = 1;
    }

    // 64-bit, so that limits from odd files cannot overflow the sums.
    int64_t n = 0;
    // Rounds to the nearest count: 0.027 s saved at an interval of 0.01 s gives 3 particles and
    // leaves -0.003 s, a debt the next ticks pay back. For a spawn rate of 0 the accumulator can
    // be infinite too; infinity over infinity is NaN, which Truncate makes 0.
    if (detail != 0 && !(SpawnAccumulator < SpawnInterval))
        n = Truncate(static_cast<double>(SpawnAccumulator) / SpawnInterval + 0.5);
    if (LiveCount + n >= limit)
        n = static_cast<int64_t>(limit) - LiveCount;
    if (Pool->Count + n > ParticlePool::MaxParticleCount - 1)
        n = ParticlePool::MaxParticleCount - Pool->Count;
    // An infinite interval (spawn rate 0) never gets here with n != 0; the
    // test keeps 0 x infinity out of the accumulator all the same.
    if (n != 0)
        SpawnAccumulator -= static_cast<float>(n) * SpawnInterval;
    // Comes after the subtraction, so time that passes while spawning is barred is still spent.
    // Without evolve the emitter is a single burst, measured by the total spawned rather than by
    // the live count.
    if ((Flags & EmitterFlagStopping) || (!(Flags & EmitterFlagEvolve) && SpawnedCount >= limit))
        n = 0;

    Matrix const rotation = Orientation.ToMatrix();
    for (int64_t i = 0; i < n; ++i) {
        Particle* p = Pool->Alloc();
        if (!p)
            break;
        // New particles go to the tail, which keeps the list in order of birth.
        p->Prev = Last;
        p->Next = nullptr;
        if (Last)
            Last->Next = p;
        else
            First = p;
        Last = p;
        p->Position = Origin + TransformNormal(ParticleRandom(PosMin, PosMax), rotation);
        InitParticle(p);
        ++Pool->Count;
        ++LiveCount;
        ++SpawnedCount;
        // Spreads the births over the tick so they do not move as one clump: 4 particles in 0.02 s
        // first advance by 0, 0.005, 0.01 and 0.015 s.
        p->FirstStep = static_cast<float>(i) * dt / static_cast<float>(n);
    }

    PhysicsObject* const parentBody =
        Owner->InheritsParentVelocity() ? Owner->GetParentBody() : nullptr;
    float const inheritPercentage = Owner->InheritPercentage();
    Vector const ownerPosition = Owner->GetWorldPosition();
    Vector const boxMin = Origin + PosMin;
    Vector const boxMax = Origin + PosMax;
    int32_t const frameCount = RandomFrame ? 0 : FrameCountOf(AtlasFrames, Tex);

    for (Particle* p = First; p;) {
        // Saved first, because p may go back to the pool below.
        Particle* const next = p->Next;
        float const step = p->FirstStep > -1.0f ? p->FirstStep : dt;
        p->Age += step;
        if (p->Age > p->Life) {
            if (Immortal && !(Flags & EmitterFlagStopping) && detail != 0) {
                p->Age = 0.0f;
            } else {
                FreeParticle(p);
                p = next;
                continue;
            }
        }
        float const t = p->Age / p->Life;
        float const pct = 100.0f * t;

        Vector base;
        if (pct < VelBlendStart) {
            base = p->StartVelocity;
        } else if (pct < VelBlendEnd) {
            // Runs from 0 to 1 across the blend window: life 2 s, window 25 to 75 percent, age 0.8
            // s gives (0.8 - 0.5) / 1 = 0.3. An empty window never reaches this division.
            float const w = (p->Age - p->Life * VelBlendStart * 0.01f) /
                            ((VelBlendEnd - VelBlendStart) * p->Life * 0.01f);
            base = p->StartVelocity + (p->EndVelocity - p->StartVelocity) * w;
        } else {
            base = p->EndVelocity;
        }
        // Gathered apart from the base velocity, which is worked out anew each step and would lose
        // it.
        p->AccelVelocity += p->Acceleration * step;
        if (parentBody && pct < inheritPercentage)
            base += parentBody->GetVel();
        p->Velocity = base + p->AccelVelocity;

        if (pct < FadeInEnd) {
            // With life 2 s, FadeInEnd 25 and age 0.25 s, alpha is halfway from AlphaBirth to
            // AlphaMid. A FadeInEnd of 0 skips this branch and its division.
            p->Alpha = AlphaBirth + (AlphaMid - AlphaBirth) * p->Age / (p->Life * FadeInEnd * 0.01f);
        } else if (pct < FadeOutStart) {
            p->Alpha = AlphaMid;
        } else {
            float const d = p->Life * FadeOutStart * 0.01f;
            p->Alpha = AlphaMid + (AlphaDeath - AlphaMid) * (p->Age - d) / (p->Life - d);
        }

        p->Position += p->Velocity * step;
        if (Immortal)
            p->Position = ownerPosition;
        if (Flags & EmitterFlagWrap) {
            for (int axis = 0; axis < 3; ++axis) {
                // Moves by one box width per step: in a box from -1 to 1, 1.2 becomes -0.8.
                float const width = boxMax[axis] - boxMin[axis];
                if (p->Position[axis] > boxMax[axis])
                    p->Position[axis] -= width;
                else if (p->Position[axis] < boxMin[axis])
                    p->Position[axis] += width;
            }
        }
        p->Size = p->StartSize + (p->EndSize - p->StartSize) * t;
        if (p->RotationSpeed != 0.0f)
            p->Angle += p->RotationSpeed * step;
        if (Flags & EmitterFlagColorRange)
            p->Color = ColorMin + (ColorMax - ColorMin) * t;
        // Particles too faint to see do not enlarge the bounds.
        if (p->Alpha > 0.001f) {
            Vector const half(p->Size, p->Size, p->Size);
            Bounds += p->Position - half;
            Bounds += p->Position + half;
        }
        if (frameCount > 0) {
            p->AnimTime += step;
            // At 10 frames a second, 0.57 s into a 4-frame animation gives 5 % 4 = frame 1. A
            // frame picked at random at birth is left alone, since frameCount is then 0.
            p->Frame = Truncate(static_cast<double>(TexAnimFPS) * p->AnimTime) % frameCount;
        }
        p->FirstStep = -2.0f;
        p = next;
    }

    // Spent: stopped, or a single burst fully spawned, and the last particle
    // is gone.
    if (LiveCount == 0 &&
        ((Flags & EmitterFlagStopping) || (!(Flags & EmitterFlagEvolve) && SpawnedCount >= limit)))
        Flags &= ~EmitterFlagActive;
}
