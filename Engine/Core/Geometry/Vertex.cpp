#include "Core/Geometry/Vertex.h"

#include "Core/Math/Packing.h"
#include "Core/Math/Truncate.h"

float ScreenVertex::FX = 0;
float ScreenVertex::FY = 0;

namespace
{
// Truncated towards zero, keeping the low 16 bits.
int16_t LowInt16(float f)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(TruncateToInt32(f)) & 0xFFFFu));
}
} // namespace

SimplePackedVertex::SimplePackedVertex(const Vector& p, uint32_t c, const float* values, float scale)
    : pos(p), color(c)
{
    for (int i = 0; i < 4; ++i)
        uv[i] = LowInt16(values[i] * scale);
}

ScreenVertex::ScreenVertex(float x, float y, float u, float v, uint32_t c)
    : pos(2 * x / FX - 1, 1 - 2 * y / FY, 0), color(c), uv(u, v)
{
}

// The texture coordinate comes from the normal form's own coordinate
// (offset 24), not from bytes 16 to 23, which hold the normal's y and z.
MeshPackVertNTU::MeshPackVertNTU(const MeshVertex& v, const Plane& t)
    : pos(v.pos), normal(PackNormal(v.lit.normal)), tangent(PackPlaneToColor(t)), zero(0), uv(v.lit.uv)
{
}

MeshPackVertTU2::MeshPackVertTU2(const MeshVertex& v, const Vector& n)
    : pos(v.pos), packed(PackPlaneToColor(Plane(n, 1))), zero(0), uv(v.col.uv),
      uv2{LowInt16(v.col.uv2.u * 32767), LowInt16(v.col.uv2.v * 32767)}
{
}
