#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"

// One particle: a plain record that lives in the ParticlePool and is linked
// into the list of the emitter that spawned it.
struct Particle
{
    Vector Position;
    Vector Velocity;       // velocity of the current step
    Vector Color;          // red, green, blue in 0..1
    Vector AccelVelocity;  // velocity gathered from the acceleration since birth
    Vector Acceleration;   // drawn at birth
    float FirstStep;       // time to advance on the first update; -2 afterwards
    float Life;
    float Age;
    float Size;
    float Alpha;
    float AnimTime;        // seconds of frame animation
    float RotationSpeed;   // radians a second
    float Angle;
    float Thickness;       // spark values
    float Length;
    float StartSize;
    float EndSize;
    Vector StartVelocity;  // already turned into the emitter's orientation
    Vector EndVelocity;
    int32_t Frame;         // atlas frame
    Particle* Next;        // the emitter's list
    Particle* Prev;
    Particle* NextFree;    // the pool's free list
};

// The one store of particles that every emitter of a ParticleSystem draws
// from. Particles are never allocated one by one: they move between the free
// list and the emitters' lists. The count of particles in use is kept by the
// emitters (Alloc and Free leave it alone), and callers never ask for more
// particles than are free.
class ParticlePool
{
public:
    static constexpr int32_t MaxParticleCount = 65536;

    // Every particle on the free list in array order; count 0.
    ParticlePool() { Reset(); }
    // Every particle back on the free list in array order, count 0, as a new
    // pool (whatever emitters still point into it).
    void Reset();
    // The free list points into the pool's own array, so a pool is never
    // copied.
    ParticlePool(ParticlePool const&) = delete;
    ParticlePool& operator=(ParticlePool const&) = delete;

    // The head of the free list, unlinked, with its list links cleared; null
    // only when every particle is taken.
    Particle* Alloc()
    {
        Particle* p = FreeHead;
        if (p) {
            FreeHead = p->NextFree;
            p->Next = nullptr;
            p->Prev = nullptr;
        }
        return p;
    }
    void Free(Particle* p)
    {
        p->NextFree = FreeHead;
        FreeHead = p;
    }

    int32_t Count = 0;
    Particle Particles[MaxParticleCount];
    Particle* FreeHead = nullptr;
};
