#pragma once

#include "Platform/PhysicsKit/PhysicsKit.h"

// The kit actions that join ragdoll limbs besides their constraints. Each
// acts on `body` and, when it has one, `second`, before every step. Pivots
// are in each body's own frame.

// Pulls the two pivots together like a damped spring of length 0; with one
// body, towards pivotB in the world.
class RagdollDashpot : public kit::Action
{
public:
    void Apply(float dt) override;
    kit::Vec3 pivotA, pivotB;
    float strength = 0.0f, damping = 0.0f;
};

// Turns the second body towards `rotation` relative to the first (the
// world for one body).
class RagdollAngularDashpot : public kit::Action
{
public:
    void Apply(float dt) override;
    kit::Quat rotation;
    float strength = 0.0f, damping = 0.0f;
};

// A spring between the pivots with a rest length; flags[0] lets it push
// when compressed, flags[1] pull when stretched (both 0: both ways).
class RagdollSpring : public kit::Action
{
public:
    void Apply(float dt) override;
    kit::Vec3 pivotA, pivotB;
    float restLength = 0.0f, strength = 0.0f, damping = 0.0f;
    unsigned char flags[2] = {};
};
