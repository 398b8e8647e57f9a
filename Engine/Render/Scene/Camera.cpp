/*
 * Builds the camera's matrices from its position and angles. InverseTransform and LookAt both
 * overwrite the same stored view matrix, so the last call stands, and a later change of position
 * or rotation does not reach it by itself.
 */
#include "Render/Scene/Camera.h"

namespace
{
constexpr float DegreesToRadians = 0.017453292f;

// The angles are negated and the factors reversed against InverseTransform, which makes this the
// inverse of that view matrix when the extra rotation is identity and the z mirror is left out.
Matrix CameraToWorld(const Vector& rotation, const Vector& position)
{
    Matrix rx, ry, t;
    rx.SetRotationX(-rotation.y * DegreesToRadians);
    ry.SetRotationY(-rotation.x * DegreesToRadians);
    t.SetTranslation(position);
    if (rotation.z == 0.0f)
        return rx * ry * t;
    Matrix rz;
    rz.SetRotationZ(-rotation.z * DegreesToRadians);
    return rx * rz * ry * t;
}
} // namespace

Camera::Camera()
{
    ViewMatrix.SetIdentity();
    CubeMapViewMatrix.SetIdentity();
    ExtraRotation.SetIdentity();
}

Matrix Camera::WorldToCamera() const { return CameraToWorld(GetRotation(), GetPosition()); }

Matrix Camera::RawWorldToCamera() const { return CameraToWorld(Rotation, Position); }

void Camera::InverseTransform()
{
    const Vector rotation = GetRotation();
    Matrix translation, rotY, rotZ, rotX, scale;
    translation.SetTranslation(-GetPosition());
    rotY.SetRotationY(rotation.x * DegreesToRadians);
    rotZ.SetRotationZ(rotation.z * DegreesToRadians);
    rotX.SetRotationX(rotation.y * DegreesToRadians);
    scale.SetScale(Vector(1, 1, -1));
    ViewMatrix = translation * ExtraRotation * rotY * rotZ * rotX * scale;
}

void Camera::LookAt(const Vector& target, const Vector& up)
{
    ViewMatrix.LookAt(GetPosition(), target, up);
    for (int row = 0; row < 4; ++row)
        ViewMatrix.m[row][2] = -ViewMatrix.m[row][2];
}
