#pragma once

#include "Platform/PhysicsKit/PhysicsKit.h"

// Keeps fast bodies whose shapes are wrapped (the ragdoll limbs) from
// going through what they meet. After every step an awake wrapped body
// faster than the guard's speed by a margin has the way it goes in a step
// (its velocity in its own frame times the step) stored in its wrapper;
// when a new pair begins with a wrapped body faster than the speed (the
// step finds the pair before the body arrives), that body is woken, slowed
// to the speed and its wrapper's vector cleared.
class FastBodyGuard : public kit::WorldListener
{
public:
    explicit FastBodyGuard(float speed) : speed(speed) {}

    void StepDone(kit::World* world, float dt) override;
    void PairBegun(kit::World* world, kit::Body* a, kit::Body* b) override;

    const float speed;

private:
    void Slow(kit::Body* body) const;
};
