#pragma once

#include <cstdint>

#include "Core/Containers/DynamicArray.h"
#include "Core/Math/Vector.h"

// A strip of points for the renderer's ribbon and wire drawing. Scripts hold
// these as light user data and free them through the drawing calls.
class Sprite1DOF
{
public:
    DynamicArray<Vector> points;
    float width;
    uint32_t color;
    int32_t mode;        // how each point pair is spread (see the ribbon drawing)
    int32_t blendMode;   // callers set 1
    int32_t texture;     // −1 for none

    // Clears the points, the width and the mode; callers fill the rest.
    Sprite1DOF() : width(0), mode(0) {}
    Sprite1DOF(const Sprite1DOF&) = default;
    Sprite1DOF& operator=(const Sprite1DOF&) = default;
};
