#pragma once

#include <cmath>

#include "Core/Math/Matrix.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/Vector.h"
#include "Physics/Ragdolls/HavokRagdoll.h"
#include "Platform/PhysicsKit/PhysicsKit.h"

// Conversions between the engine's row-vector matrices and kit bodies. A
// body's matrix has its rotation in rows 0 to 2 (a point is multiplied from
// the left) and its position in row 3.
namespace RagdollMath
{
inline Vector FromKit(const kit::Vec3& v) { return Vector(v.x, v.y, v.z); }
inline kit::Vec3 ToKit(const Vector& v) { return kit::Vec3{v.x, v.y, v.z}; }

// Changing a body's pose or velocity first wakes it when it sleeps in a
// world.
inline void Wake(kit::Body* b)
{
    if (kit::GetWorld(b) && !kit::IsActive(b))
        kit::Activate(b);
}

// Row 3 of the matrix becomes the point (the rotation stays).
inline void PlaceRow(Matrix& m, const Vector& p)
{
    m.m[3][0] = p.x;
    m.m[3][1] = p.y;
    m.m[3][2] = p.z;
    m.m[3][3] = 1.0f;
}

inline Matrix BodyMatrix(const kit::Body* b)
{
    Matrix m = SnapshotRotation(kit::GetRotation(b)).ToMatrix();
    PlaceRow(m, FromKit(kit::GetPosition(b)));
    return m;
}

// The rotation of a matrix as a body rotation (a degenerate one becomes the
// identity).
inline kit::Quat RotationOf(const Matrix& m)
{
    Quaternion q = Quaternion::FromMatrix(m);
    const float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(len > 0.0f) || !std::isfinite(len))
        q = Quaternion(1, 0, 0, 0);
    else
        q = Quaternion(q.w / len, q.x / len, q.y / len, q.z / len);
    return BodyRotation(q);
}

// Places the body on the matrix in one call.
inline void SetBodyMatrix(kit::Body* b, const Matrix& m)
{
    Wake(b);
    kit::SetPositionAndRotation(b, ToKit(Vector(m.m[3][0], m.m[3][1], m.m[3][2])), RotationOf(m));
}

inline Vector Rotate(const kit::Quat& q, const Vector& v)
{
    // v' = v + 2w (u x v) + 2 u x (u x v), u the vector part.
    const Vector u(q.x, q.y, q.z);
    const Vector t = Cross(u, v) * 2.0f;
    return v + t * q.w + Cross(u, t);
}

inline kit::Quat Conjugate(const kit::Quat& q) { return kit::Quat{-q.x, -q.y, -q.z, q.w}; }

inline kit::Quat Multiply(const kit::Quat& a, const kit::Quat& b)
{
    return kit::Quat{a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                     a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// A point of the body's own frame in the world, and back.
inline Vector ToWorld(const kit::Body* b, const Vector& local)
{
    return FromKit(kit::GetPosition(b)) + Rotate(kit::GetRotation(b), local);
}
inline Vector ToLocal(const kit::Body* b, const Vector& world)
{
    return Rotate(Conjugate(kit::GetRotation(b)), world - FromKit(kit::GetPosition(b)));
}

// The velocity of the body at a world point.
inline Vector PointVelocity(const kit::Body* b, const Vector& p)
{
    const Vector c = FromKit(kit::GetCentreOfMassWorld(b));
    return FromKit(kit::GetLinearVelocity(b)) + Cross(FromKit(kit::GetAngularVelocity(b)), p - c);
}
} // namespace RagdollMath
