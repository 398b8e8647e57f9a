/*
 * Builds the view matrix from position and angles on request; the direction getters and
 * WorldToCamera read what InverseTransform last stored, so it must run again after either changes.
 */
#include "Render/Camera.h"

Camera::Camera()
{
    ViewMatrix.SetIdentity();
    CubeMapViewMatrix.SetIdentity();
    ExtraRotation.SetIdentity();
}

void Camera::InverseTransform()
{
    const float toRadians = 0.017453292f;
    const Vector rotation = Rotation + RotationDisplacement;
    Matrix translation, rotY, rotZ, rotX, scale;
    translation.SetTranslation(-(Position + PositionDisplacement));
    rotY.SetRotationY(rotation.x * toRadians);
    rotZ.SetRotationZ(rotation.z * toRadians);
    rotX.SetRotationX(rotation.y * toRadians);
    // Mirrors z: with no rotation the forward column is (0, 0, -1).
    scale.SetScale(Vector(1, 1, -1));
    ViewMatrix = translation * ExtraRotation * rotY * rotZ * rotX * scale;
}

Matrix Camera::WorldToCamera() const { return ViewMatrix.Inverse(); }
