#pragma once

#include <cstdint>

class Vector;
class Plane;

// Packs a unit vector into a 32-bit vertex field: each of x, y, z times 511,
// truncated, as a 10-bit two's-complement value; x in bits 0-9, y in 10-19,
// z in 20-29, bits 30 and 31 zero.
std::uint32_t PackNormal(Vector const& n);

// Packs four values in [-1, 1] into a colour word: each value v becomes the
// byte (v + 1) * 127.5, truncated; x in bits 24-31, y in 16-23, z in 8-15,
// w in 0-7 (in memory: w, z, y, x).
std::uint32_t PackPlaneToColor(Plane const& p);
