#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Physics/Multiplayer/PlayerInput.h"
#include "Platform/PhysicsKit/PhysicsKit.h"

class PhysicsObject;

// The state of a multiplayer missile; the display prediction advances a
// copy of it.
struct MissileState
{
    uint8_t msec = 0;
    Float4 position;
    int16_t packedVelocity[3] = {0, 0, 0};
    uint8_t flags = 0;
    uint16_t flightMs = 0;
    Float4 lastGoodPosition;
};

// The missile's phantom: cast partners from the world's filter; bodies of
// groups 23 and 6 that start to overlap before the missile is armed are
// never partners while they keep overlapping.
class MissilePhantom : public kit::PhantomListener
{
public:
    void BodyAdded(kit::Body* body) override;
    void BodyRemoved(kit::Body* body) override;

    bool armed = false;
    std::vector<kit::Body*> castPartners;
    kit::Body* ownBody = nullptr;
    kit::Phantom* phantom = nullptr;
};

// Flies a pinned missile body deterministically: the state advances in
// pieces of at most 25 ms with box casts, bouncing, sticking or sliding as
// the missile's type says.
class MPMissileController
{
public:
    enum Flags : uint8_t
    {
        Gravity = 0x01,
        Stuck = 0x02,
        AlignToFlight = 0x04,
        StickOnHit = 0x08,
        Carried = 0x10,
        HighBounce = 0x20,
        NoBounce = 0x40,
    };

    MPMissileController(kit::World* world, kit::Body* body, PhysicsObject* owner, float size, int type, int group);
    ~MPMissileController();
    MPMissileController(const MPMissileController&) = delete;
    MPMissileController& operator=(const MPMissileController&) = delete;

    void ApplyState(int ms);
    void UpdateDisplay();
    void SetPosition(const Float4& p);
    Float4 GetFlightVelocity() const;
    void SetFlightVelocity(const Float4& v);
    void AddFlightVelocity(const Float4& v);
    Float4 GetAngularVelocity() const;
    void SetAngularVelocity(const Float4& w);
    // The members networking overwrites: refused (false, nothing changed)
    // when the position is not finite or outside the world's reach; flags
    // set the bounce; the flight time is taken with AlignToFlight only.
    bool SetNetState(const Float4& position, const int16_t velocity[3], uint8_t flags, uint16_t flightMs);
    // The two tuning values networking carries: the loss at each bounce and
    // the loss per second. Refused (false, nothing changed) unless both are
    // finite and within 0..kMaxTuning.
    bool SetTuning(float bounceLoss, float damping);
    static constexpr float kMaxTuning = 1000.0f;

    MissileState state;
    Float4 halfExtents;
    float damping = 0.5f;
    float bounceLoss = 0.0f;
    float bounce = 1.0f;
    kit::World* kitWorld = nullptr;
    MissilePhantom phantom;
    kit::Body* body = nullptr;
    uint32_t lastTime = 0;
    uint32_t lastWorldFrame = 0;
    bool raiseEvents = false;

    // The world's frame counter (the engine's world); tests replace it.
    static std::function<uint32_t()> worldFrame;

private:
    void Advance(MissileState& s, int ms);
    void Step(MissileState& s);
    void EnsureFree(MissileState& s);
    bool BoxFree(const Float4& p);
    void Align(const MissileState& s);
    struct Hit
    {
        int index = -1;
        float fraction = 1;
        Float4 normal;
        kit::Body* body = nullptr;
    };
    Hit Cast(const Float4& a, const Float4& b, const Float4& boundsMin, const Float4& boundsMax);

    PhysicsObject* owner;
};
