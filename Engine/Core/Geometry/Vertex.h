#pragma once

// The fixed-layout records in which geometry is handed to the render devices.
// The render devices read the same bytes through the stream declarations the
// renderer gives them, so field order, widths and the absence of gaps are a
// binary interface: every record below is checked for its size and offsets.
// Colours are 32-bit words in the Color layout (blue, green, red, alpha in
// memory). Copies of every record copy every byte.

#include <cstddef>
#include <cstdint>

#include "Core/Math/Plane.h"
#include "Core/Math/Quaternion.h"
#include "Core/Math/TexCoord.h"
#include "Core/Math/Vector.h"

class FastVertex
{
public:
    Vector pos;

    FastVertex() = default;
    constexpr FastVertex(const Vector& p) : pos(p) {}
    constexpr FastVertex(float x, float y, float z) : pos(x, y, z) {}
};

class PosColVertex
{
public:
    Vector pos;
    uint32_t color;

    constexpr PosColVertex() : pos(0, 0, 0), color(0) {}
    constexpr PosColVertex(const Vector& p, uint32_t c) : pos(p), color(c) {}
    constexpr PosColVertex(float x, float y, float z, uint32_t c) : pos(x, y, z), color(c) {}
};

class SimpleVertex
{
public:
    Vector pos;
    uint32_t color;
    TexCoord uv;

    SimpleVertex() = default;
    constexpr SimpleVertex(const Vector& p, uint32_t c, const TexCoord& t) : pos(p), color(c), uv(t) {}
    constexpr SimpleVertex(float x, float y, float z, uint32_t c, float u, float v) : pos(x, y, z), color(c), uv(u, v) {}
};

class SimpleVertex2
{
public:
    Vector pos;
    uint32_t color;
    TexCoord uv;
    TexCoord uv2;

    SimpleVertex2() = default;
    constexpr SimpleVertex2(const Vector& p, uint32_t c, const TexCoord& t0, const TexCoord& t1)
        : pos(p), color(c), uv(t0), uv2(t1)
    {
    }
};

// The two ways a MeshVertex fills bytes 12 to 31.
struct MeshVertexColored
{
    uint32_t color;   // 12
    TexCoord uv;      // 16
    TexCoord uv2;     // 24
};

struct MeshVertexLit
{
    Vector normal;    // 12
    TexCoord uv;      // 24
};

// A mesh vertex holding either a colour and two texture coordinates (laid
// out as SimpleVertex2) or a normal and one texture coordinate, depending on
// the constructor that filled it.
class MeshVertex
{
public:
    Vector pos;
    union
    {
        MeshVertexColored col;
        MeshVertexLit lit;
    };

    MeshVertex() = default;
    constexpr MeshVertex(const Vector& p, uint32_t c, const TexCoord& t0, const TexCoord& t1)
        : pos(p), col{c, t0, t1}
    {
    }
    constexpr MeshVertex(const Vector& p, const Vector& n, const TexCoord& t) : pos(p), lit{n, t} {}
};

// Two vectors of a per-vertex basis and a texture coordinate.
class TangentBasis
{
public:
    Vector tangent;
    Vector binormal;
    TexCoord uv;

    TangentBasis() = default;
    constexpr TangentBasis(const Vector& t, const Vector& b, const TexCoord& c) : tangent(t), binormal(b), uv(c) {}
};

// Position, colour and two texture coordinates packed as four signed 16-bit
// values.
class SimplePackedVertex
{
public:
    Vector pos;
    uint32_t color;
    int16_t uv[4];

    SimplePackedVertex() = default;
    // Each value is uv[i] · scale, truncated towards zero, keeping its low 16
    // bits.
    SimplePackedVertex(const Vector& p, uint32_t c, const float* values, float scale);
};

// A vertex already in normalised device coordinates.
class ScreenVertex
{
public:
    Vector pos;
    uint32_t color;
    TexCoord uv;

    // The current viewport's size in pixels; the viewport sets them before
    // drawing and they are 0 until then.
    static float FX;
    static float FY;

    ScreenVertex() = default;
    // From pixel coordinates: x' = 2x / FX − 1, y' = 1 − 2y / FY, z = 0.
    ScreenVertex(float x, float y, float u, float v, uint32_t c);
};

class ScreenVertexNDC
{
public:
    Vector pos;
    uint32_t color;
    TexCoord uv;

    ScreenVertexNDC() = default;
    // From coordinates already in NDC: z = 0.1, opaque white.
    constexpr ScreenVertexNDC(float x, float y, float u, float v) : pos(x, y, 0.1f), color(0xFFFFFFFFu), uv(u, v) {}
};

// Position, normal packed 10:10:10, tangent packed into four bytes and one
// texture coordinate.
class MeshPackVertNTU
{
public:
    Vector pos;
    uint32_t normal;
    uint32_t tangent;
    uint32_t zero;
    TexCoord uv;

    MeshPackVertNTU() = default;
    // From a MeshVertex holding a normal and a tangent (x, y, z, w).
    MeshPackVertNTU(const MeshVertex& v, const Plane& t);
};

// Position, one vector packed into four bytes and two texture coordinates,
// the second as two signed 16-bit values.
class MeshPackVertTU2
{
public:
    Vector pos;
    uint32_t packed;
    uint32_t zero;
    TexCoord uv;
    int16_t uv2[2];

    MeshPackVertTU2() = default;
    // From a MeshVertex holding a colour and two texture coordinates; the
    // vector is packed with 1 as its fourth component and the second texture
    // coordinate is scaled by 32767.
    MeshPackVertTU2(const MeshVertex& v, const Vector& n);
};

// Three blend weights and four 8-bit bone indices.
class VertexWeights
{
public:
    float weights[3];
    uint8_t bones[4];

    VertexWeights() = default;
    // The bone indices keep their low 8 bits.
    constexpr VertexWeights(float w0, float w1, float w2, uint16_t b0, uint16_t b1, uint16_t b2, uint16_t b3)
        : weights{w0, w1, w2},
          bones{static_cast<uint8_t>(b0), static_cast<uint8_t>(b1), static_cast<uint8_t>(b2), static_cast<uint8_t>(b3)}
    {
    }
};

// The parameter block of one sprite for the renderer's sprite drawing.
class Sprite
{
public:
    Vector pos;
    uint32_t color;
    float size;            // half the quad's side
    float angle;           // roll in radians about the view direction, when facing the camera
    Quaternion rotation;   // orientation, when drawn oriented
    uint32_t blendMode;    // its low byte goes into the draw's render-state block
    int32_t texture;       // −1 for none

    // Only the size and the angle are cleared; callers fill the rest.
    Sprite() : size(0), angle(0) {}
};

static_assert(sizeof(FastVertex) == 12);
static_assert(sizeof(PosColVertex) == 16 && offsetof(PosColVertex, color) == 12);
static_assert(sizeof(SimpleVertex) == 24 && offsetof(SimpleVertex, color) == 12 && offsetof(SimpleVertex, uv) == 16);
static_assert(sizeof(SimpleVertex2) == 32 && offsetof(SimpleVertex2, uv) == 16 && offsetof(SimpleVertex2, uv2) == 24);
static_assert(sizeof(MeshVertex) == 32 && offsetof(MeshVertex, col) == 12 && offsetof(MeshVertex, lit) == 12);
static_assert(offsetof(MeshVertexColored, uv) == 4 && offsetof(MeshVertexColored, uv2) == 12 && offsetof(MeshVertexLit, uv) == 12);
static_assert(sizeof(TangentBasis) == 32 && offsetof(TangentBasis, binormal) == 12 && offsetof(TangentBasis, uv) == 24);
static_assert(sizeof(SimplePackedVertex) == 24 && offsetof(SimplePackedVertex, uv) == 16);
static_assert(sizeof(ScreenVertex) == 24 && offsetof(ScreenVertex, color) == 12 && offsetof(ScreenVertex, uv) == 16);
static_assert(sizeof(ScreenVertexNDC) == 24 && offsetof(ScreenVertexNDC, uv) == 16);
static_assert(sizeof(MeshPackVertNTU) == 32 && offsetof(MeshPackVertNTU, normal) == 12 && offsetof(MeshPackVertNTU, tangent) == 16
              && offsetof(MeshPackVertNTU, zero) == 20 && offsetof(MeshPackVertNTU, uv) == 24);
static_assert(sizeof(MeshPackVertTU2) == 32 && offsetof(MeshPackVertTU2, packed) == 12 && offsetof(MeshPackVertTU2, zero) == 16
              && offsetof(MeshPackVertTU2, uv) == 20 && offsetof(MeshPackVertTU2, uv2) == 28);
static_assert(sizeof(VertexWeights) == 16 && offsetof(VertexWeights, bones) == 12);
static_assert(sizeof(Sprite) == 48 && offsetof(Sprite, color) == 12 && offsetof(Sprite, size) == 16 && offsetof(Sprite, angle) == 20
              && offsetof(Sprite, rotation) == 24 && offsetof(Sprite, blendMode) == 40 && offsetof(Sprite, texture) == 44);
