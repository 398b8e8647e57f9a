#include "Physics/World/FastBodyGuard.h"

#include <cmath>

namespace
{
float LengthSq(const kit::Vec3& v) { return v.x * v.x + v.y * v.y + v.z * v.z; }

// v turned into the frame of the rotation q (by its inverse).
kit::Vec3 IntoFrame(const kit::Quat& q, const kit::Vec3& v)
{
    // t = 2 (u x v) with u the negated vector part; v' = v + w t + u x t.
    const float ux = -q.x, uy = -q.y, uz = -q.z;
    const float tx = 2.0f * (uy * v.z - uz * v.y);
    const float ty = 2.0f * (uz * v.x - ux * v.z);
    const float tz = 2.0f * (ux * v.y - uy * v.x);
    return kit::Vec3{v.x + q.w * tx + (uy * tz - uz * ty), v.y + q.w * ty + (uz * tx - ux * tz),
                     v.z + q.w * tz + (ux * ty - uy * tx)};
}
} // namespace

void FastBodyGuard::StepDone(kit::World* world, float dt)
{
    // Past the speed by a margin (speed² + 25), so that a body the guard
    // has just slowed does not reach ahead again at once.
    const float limit = speed * speed + 25.0f;
    const int n = kit::GetBodyCount(world);
    for (int i = 0; i < n; ++i)
    {
        kit::Body* b = kit::GetBodyAt(world, i);
        if (!kit::IsShapeWrapped(b) || !kit::IsActive(b))
            continue;
        const kit::Vec3 v = kit::GetLinearVelocity(b);
        if (!(LengthSq(v) > limit))
            continue;
        const kit::Vec3 local = IntoFrame(kit::GetRotation(b), v);
        kit::SetWrapperVector(b, kit::Vec3{local.x * dt, local.y * dt, local.z * dt});
    }
}

void FastBodyGuard::PairBegun(kit::World*, kit::Body* a, kit::Body* b)
{
    Slow(a);
    Slow(b);
}

void FastBodyGuard::Slow(kit::Body* body) const
{
    if (!kit::IsShapeWrapped(body))
        return;
    const kit::Vec3 v = kit::GetLinearVelocity(body);
    const float sq = LengthSq(v);
    if (!(sq > speed * speed) || !std::isfinite(sq))
        return;
    kit::Activate(body);
    const float k = speed / std::sqrt(sq);
    kit::SetLinearVelocity(body, kit::Vec3{v.x * k, v.y * k, v.z * k});
    kit::SetWrapperVector(body, kit::Vec3{0, 0, 0});
}
