#pragma once

#include <cmath>

// A point or direction in 3D: three 32-bit floats, 12 bytes, no padding.
// The layout is carried unchanged in vertex records and stored formats.
class Vector
{
public:
    float x, y, z;

    // Trivial, so records holding vectors stay trivially copyable; use
    // Vector{} or Vector(0, 0, 0) for a zero vector.
    Vector() = default;
    constexpr Vector(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    // Exact comparison of all three components.
    constexpr bool operator==(const Vector& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const Vector& o) const { return !(*this == o); }

    constexpr Vector operator+(const Vector& o) const { return Vector(x + o.x, y + o.y, z + o.z); }
    constexpr Vector operator-(const Vector& o) const { return Vector(x - o.x, y - o.y, z - o.z); }
    constexpr Vector operator-() const { return Vector(-x, -y, -z); }
    constexpr Vector operator*(float f) const { return Vector(x * f, y * f, z * f); }
    constexpr Vector operator/(float f) const { return Vector(x / f, y / f, z / f); }

    Vector& operator+=(const Vector& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector& operator-=(const Vector& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
    Vector& operator/=(float f) { x /= f; y /= f; z /= f; return *this; }

    // Component by axis index: 0 x, 1 y, anything else z.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const { return std::sqrt(LengthSquared()); }

    // Scales the vector to unit length and returns its former length. A
    // vector no longer than 1e-7 is left as it is and 0 is returned, so
    // degenerate input never turns into NaNs.
    float Normalize()
    {
        const float len = Length();
        if (len > 1e-7f)
        {
            const float inv = 1.0f / len;
            x *= inv;
            y *= inv;
            z *= inv;
            return len;
        }
        return 0.0f;
    }
};

static_assert(sizeof(Vector) == 12);

constexpr Vector operator*(float f, const Vector& v) { return v * f; }

constexpr float Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

constexpr Vector Cross(const Vector& a, const Vector& b)
{
    return Vector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
