#pragma once

#include "Core/Math/Vector.h"

class Entity;

// The result of a physics line trace.
struct HitData
{
    float distance = 0.0f;
    Vector point{0, 0, 0};
    Vector normal{0, 0, 0}; // unit, world space
    void* body = nullptr;    // the kit body that was hit
    Entity* entity = nullptr;
};
