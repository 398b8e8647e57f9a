/*
 * Quantises floats to small integers and packs them side by side into 32-bit words.
 */
#include "Core/Math/Packing.h"

#include "Core/Math/Plane.h"
#include "Core/Math/Truncate.h"
#include "Core/Math/Vector.h"

namespace
{
std::uint32_t Low10(float v)
{
    // The mask keeps the low bits of a negative value: -1.0 becomes -511, stored as 0x201.
    return static_cast<std::uint32_t>(TruncateToInt32(v * 511.0f)) & 0x3FFu;
}

std::uint32_t UnitToByte(float v)
{
    return static_cast<std::uint32_t>(TruncateToInt32((v + 1.0f) * 127.5f)) & 0xFFu;
}
} // namespace

std::uint32_t PackNormal(Vector const& n)
{
    return Low10(n.x) | (Low10(n.y) << 10) | (Low10(n.z) << 20);
}

std::uint32_t PackPlaneToColor(Plane const& p)
{
    return (UnitToByte(p.a) << 24) | (UnitToByte(p.b) << 16) | (UnitToByte(p.c) << 8) | UnitToByte(p.d);
}
