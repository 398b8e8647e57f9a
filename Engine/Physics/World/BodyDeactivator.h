#pragma once

#include <cstdint>
#include <vector>

#include "Platform/PhysicsKit/PhysicsKit.h"

// Puts resting bodies to sleep: a slow pass over how far each body's centre
// of mass moved, and a fast pass over its speeds.
class BodyDeactivator
{
public:
    BodyDeactivator(float lowPeriod, float moveSqLimit) : lowPeriod(lowPeriod), moveSqLimit(moveSqLimit) {}

    void Add(kit::Body* body);
    void Remove(kit::Body* body);
    void Tick(kit::World* world, float dt);
    int Count() const { return int(bodies.size()); }

    float highTimer = 0.0f, highPeriod = 0.3f;
    float lowTimer = 0.0f, lowPeriod;
    std::vector<kit::Body*> bodies;
    std::vector<uint8_t> slowCounts;
    std::vector<kit::Vec3> lastPositions;
    float linearSpeedSqLimit = 0.0025f, angularSpeedSqLimit = 0.000001f;
    float moveSqLimit;
};
