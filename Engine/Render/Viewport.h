#pragma once

#include "Core/Math/Matrix.h"

// The rectangle a View renders into, with its view and projection.
class Viewport
{
public:
    Viewport();

    int X = 0, Y = 0;
    int Width = 0, Height = 0;
    float FieldOfView = 90.0f;
    Matrix ViewMatrix;
    Matrix ProjectionMatrix;
    Matrix WorldToScreen;

    // Size in pixels; the origin goes to 0, 0.
    void Resize(int width, int height)
    {
        Width = width;
        Height = height;
        X = Y = 0;
    }
};
