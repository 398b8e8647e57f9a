#pragma once

#include <cstdint>

#include "Core/Math/Vector.h"

// The physical body behind an entity (Entity::GetPO).
class PhysicsObject
{
public:
    virtual ~PhysicsObject() = default;

    float GetMass() const { return Mass; }
    void SetMass(float mass) { Mass = mass; }
    float GetVolumeMass() const { return VolumeMass; }
    void SetVolumeMass(float mass) { VolumeMass = mass; }
    void ZeroVelocity() { Velocity = Vector(0, 0, 0); AngularVelocity = Vector(0, 0, 0); }
    Vector GetVel() const { return Velocity; }
    void SetVel(const Vector& v) { Velocity = v; }

    void SetPawnHeadPos(const Vector& p) { PawnHeadPos = p; }
    Vector GetPawnHeadPos() const { return PawnHeadPos; }

    // Moves the local multiplayer player from the view angles (radians) for
    // one step.
    virtual void MultiPlayerActionNonPhysic(float yaw, float pitch, float dt);

    int32_t Type = 0; // 100 for a player
    float Mass = 1.0f;
    float VolumeMass = 1.0f;
    Vector Velocity{0, 0, 0};
    Vector AngularVelocity{0, 0, 0};
    Vector PawnHeadPos{0, 0, 0};
    Vector MoveVector{0, 0, 0};
    uint32_t StateFlags = 0;
};
