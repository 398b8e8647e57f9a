// The data tools' noise: a lattice hash, smooth value noise that tiles
// over the unit square, octaves of it, and the small helpers the texture
// generators share.
#pragma once

#include <cmath>
#include <cstdint>

namespace tools
{
inline uint32_t Hash(int x, int y, int seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// A deterministic value in 0..1 for a lattice point.
inline float Lattice(int x, int y, int seed) { return float(Hash(x, y, seed) & 0xFFFF) / 65535.0f; }

inline int Wrap(int i, int n) { return ((i % n) + n) % n; }

// Smooth value noise in 0..1 over the texture's unit square, with the given
// number of lattice cells across it: the lattice wraps, so the noise tiles.
inline float Noise(float u, float v, int cells, int seed)
{
    const float x = u * float(cells), y = v * float(cells);
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    float fx = x - float(x0), fy = y - float(y0);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const int xa = Wrap(x0, cells), xb = Wrap(x0 + 1, cells), ya = Wrap(y0, cells), yb = Wrap(y0 + 1, cells);
    const float top = Lattice(xa, ya, seed) + (Lattice(xb, ya, seed) - Lattice(xa, ya, seed)) * fx;
    const float bottom = Lattice(xa, yb, seed) + (Lattice(xb, yb, seed) - Lattice(xa, yb, seed)) * fx;
    return top + (bottom - top) * fy;
}

// Octaves of noise, each twice as fine and half as strong, in 0..1.
inline float Fbm(float u, float v, int cells, int octaves, int seed)
{
    float sum = 0, weight = 0, amplitude = 1;
    for (int i = 0; i < octaves; ++i, cells *= 2, amplitude *= 0.5f)
    {
        sum += amplitude * Noise(u, v, cells, seed + i);
        weight += amplitude;
    }
    return sum / weight;
}

inline float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }
inline int Byte(float v) { return int(std::lround(255.0f * Clamp01(v))); }
inline float Fract(float v) { return v - std::floor(v); }
} // namespace tools
