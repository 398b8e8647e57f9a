#pragma once

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

// The camera embedded in every View. Angles are degrees: rotation x is the
// yaw about Y, y the pitch about X, z the roll about Z.
class Camera
{
public:
    Camera();

    float FieldOfView = 90.0f;
    Vector Position{0, 0, 0};             // raw position
    Vector PositionDisplacement{0, 0, 0};
    Vector RotationDisplacement{0, 0, 0}; // degrees
    Vector Rotation{0, 0, 0};             // raw rotation, degrees
    Matrix ViewMatrix;                    // world to camera; columns 0, 1, 2 = right, up, forward
    Matrix CubeMapViewMatrix;
    Matrix ExtraRotation;
    bool Interpolation = false;

    // View matrix := translation by −(position + displacement) · extra
    // rotation · rotation about Y by rotation.x · about Z by rotation.z ·
    // about X by rotation.y (rotation = raw + displacement) · scale (1, 1, −1).
    void InverseTransform();

    Vector GetForwardVector() const { return Column(2); }
    Vector GetRightVector() const { return Column(0); }
    Vector GetUpVector() const { return Column(1); }

    // The camera's matrix that scripts multiply last to place things
    // relative to the camera: the inverse of the view matrix.
    Matrix WorldToCamera() const;

private:
    Vector Column(int c) const { return Vector(ViewMatrix.m[0][c], ViewMatrix.m[1][c], ViewMatrix.m[2][c]); }
};
