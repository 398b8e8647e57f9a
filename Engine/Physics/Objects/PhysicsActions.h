#pragma once

#include "Platform/PhysicsKit/PhysicsKit.h"

// The engine's per-step actions on one body; the kit runs them before each
// step integrates. Type ids as the save records number them.
class PhysicsAction : public kit::Action
{
public:
    enum Type
    {
        Gravity = 0,
        SpeedDamping = 1,
        LinearMovement = 2,
        Position = 3,
        Velocity = 4,
        AngularVelocity = 5,
        Transporter = 7,
    };
    explicit PhysicsAction(kit::Body* b) { body = b; }
    virtual int GetActionType() const = 0;
};

class GravityAction : public PhysicsAction
{
public:
    GravityAction(kit::Body* b, kit::Vec3 diff) : PhysicsAction(b), difference(diff) {}
    int GetActionType() const override { return Gravity; }
    void Apply(float dt) override;
    kit::Vec3 difference; // world gravity minus the wanted gravity
};

class SpeedDampingAction : public PhysicsAction
{
public:
    SpeedDampingAction(kit::Body* b, float mx, float mn, float d)
        : PhysicsAction(b), maxSpeed(mx), minSpeed(mn), damping(d)
    {
    }
    int GetActionType() const override { return SpeedDamping; }
    void Apply(float dt) override;
    float maxSpeed, minSpeed, damping;
};

class LinearMovementAction : public PhysicsAction
{
public:
    LinearMovementAction(kit::Body* b, kit::Vec3 dir, kit::Vec3 o, bool imp)
        : PhysicsAction(b), direction(dir), origin(o), useImpulses(imp)
    {
    }
    int GetActionType() const override { return LinearMovement; }
    void Apply(float dt) override;
    kit::Vec3 direction, origin;
    bool useImpulses;
};

// Position, velocity, angular velocity and transporter targets.
class TargetAction : public PhysicsAction
{
public:
    TargetAction(kit::Body* b, int t, kit::Vec3 target, float s) : PhysicsAction(b), type(t), target(target), strength(s)
    {
    }
    int GetActionType() const override { return type; }
    void Apply(float dt) override;
    int type;
    kit::Vec3 target;
    float strength;

private:
    void ApplyTransporter();
};

namespace kit
{
class Vehicle;
}

// Steps a tank's vehicle before each world step: every step when period is
// 0 or 1, else every period-th step. Untyped: never in an object's action
// list; the tank that made it owns it.
class VehicleAction : public kit::Action
{
public:
    VehicleAction(kit::Body* b, int counterStart, int periodSteps, kit::Vehicle* v)
        : counter(counterStart), period(periodSteps), vehicle(v)
    {
        body = b;
    }
    void Apply(float dt) override;
    int counter;
    int period;
    kit::Vehicle* vehicle;
};
