#pragma once

// Small helpers of the multiplayer movement code over Float4 (the fourth
// component carried along unless a helper says otherwise).

#include <cmath>

#include "Physics/Multiplayer/PlayerInput.h"
#include "Platform/PhysicsKit/PhysicsKit.h"

namespace mpmath
{
inline Float4 Add(const Float4& a, const Float4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Float4 Sub(const Float4& a, const Float4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline Float4 Scale(const Float4& a, float k) { return {a.x * k, a.y * k, a.z * k, a.w * k}; }
inline Float4 Min(const Float4& a, const Float4& b)
{
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z), std::fmin(a.w, b.w)};
}
inline Float4 Max(const Float4& a, const Float4& b)
{
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z), std::fmax(a.w, b.w)};
}
inline float Dot3(const Float4& a, const Float4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline float Length3(const Float4& a) { return std::sqrt(Dot3(a, a)); }
// Unit over x, y, z (w scaled alike); zero stays zero.
inline Float4 Normalised3(const Float4& a)
{
    const float l = Length3(a);
    return l > 0.0f ? Scale(a, 1.0f / l) : a;
}
inline kit::Vec3 K3(const Float4& a) { return kit::Vec3{a.x, a.y, a.z}; }

// Movement tweaks and speeds reach the step from scripts, from a server's
// connection message and from script calls: finite is all their readers
// ask. Each is bounded where the step reads it, far beyond any value that
// plays (a sound value passes unchanged), so the step's products stay
// numbers; a value that is no number counts as 0.
constexpr float kTweakBound = 1.0e4f;
inline float Tweak(float v)
{
    if (!(v == v))
        return 0.0f;
    return v > kTweakBound ? kTweakBound : (v < -kTweakBound ? -kTweakBound : v);
}
} // namespace mpmath
