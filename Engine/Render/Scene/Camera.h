#pragma once

#include "Core/Math/Matrix.h"
#include "Core/Math/Vector.h"

// Where a view looks from and how. Position and rotation are each a base
// value plus a displacement added on top, so that shaking, bobbing or the
// mouse can move the camera without touching what the game set; the
// effective value is base + displacement, component by component.
//
// Angles are degrees: rotation x is the heading (turn about Y), y the pitch
// (about X), z the roll (about Z). Matrices are row-major with row vectors
// (p' = p · M). Every View embeds one camera and its viewport copies the
// camera's data each frame; the class is plain data, copied member-wise.
class Camera
{
public:
    Camera();

    float FieldOfView = 90.0f;            // degrees, horizontal
    Vector Position{0, 0, 0};             // base position
    Vector PositionDisplacement{0, 0, 0};
    Vector RotationDisplacement{0, 0, 0}; // degrees
    Vector Rotation{0, 0, 0};             // base rotation, degrees
    Matrix ViewMatrix;                    // columns 0, 1, 2 = right, up, forward
    Matrix CubeMapViewMatrix;             // copy taken while cube maps render
    Matrix ExtraRotation;                 // the camera library's additional turn, identity unless set
    bool Interpolation = false;           // smooths demo playback positions

    void SetFOV(float degrees) { FieldOfView = degrees; }
    float GetFOV() const { return FieldOfView; }

    void SetPosition(const Vector& v) { Position = v; }
    void SetRotation(const Vector& v) { Rotation = v; }
    void SetDispPosition(const Vector& v) { PositionDisplacement = v; }
    void SetDispRotation(const Vector& v) { RotationDisplacement = v; }

    Vector GetPosition() const { return Position + PositionDisplacement; }
    Vector GetRotation() const { return Rotation + RotationDisplacement; }
    Vector GetRawPosition() const { return Position; }
    Vector GetRawRotation() const { return Rotation; }
    Vector GetPositionDisp() const { return PositionDisplacement; }
    Vector GetRotationDisp() const { return RotationDisplacement; }

    void SetViewMatrix(const Matrix& m) { ViewMatrix = m; }
    Matrix GetViewMatrix() const { return ViewMatrix; }
    void UpdateCubemapViewMatrix() { CubeMapViewMatrix = ViewMatrix; }

    Vector GetRightVector() const { return Column(ViewMatrix, 0); }
    Vector GetUpVector() const { return Column(ViewMatrix, 1); }
    Vector GetForwardVector() const { return Column(ViewMatrix, 2); }
    Vector GetCubemapRightVector() const { return Column(CubeMapViewMatrix, 0); }
    Vector GetCubemapUpVector() const { return Column(CubeMapViewMatrix, 1); }
    Vector GetCubemapForwardVector() const { return Column(CubeMapViewMatrix, 2); }

    // Rx(-pitch) · Rz(-roll) · Ry(-heading) · T(position) of the effective
    // values: it places camera-space things in the world (without the z
    // mirror of the view matrix). The roll factor is left out when the roll
    // is exactly 0.
    Matrix WorldToCamera() const;
    // The same from the base rotation and position, without displacements.
    Matrix RawWorldToCamera() const;
    // View matrix := T(-position) · extra rotation · Ry(heading) · Rz(roll) ·
    // Rx(pitch) · S(1, 1, -1), all effective values; the last factor
    // mirrors z so that the view direction becomes +z.
    void InverseTransform();
    // View matrix := the look-at matrix from the effective position towards
    // the target with the up vector, its z column negated as above.
    void LookAt(const Vector& target, const Vector& up);

private:
    static Vector Column(const Matrix& m, int c) { return Vector(m.m[0][c], m.m[1][c], m.m[2][c]); }
};
