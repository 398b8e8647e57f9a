// Writes the sample level's surface textures as 32-bit Targa files into a
// data tree's textures folder (Levels/DM_Sacred/...), where the material
// system looks for a level's textures by their bare names. Each surface
// has its colour map, a normal map (<name>_nm, from the surface's height
// field) and a specular map (<name>_s):
//   stone  flagstones in staggered rows, mottled, with sunken grout joints
//   brick  red-brown brick courses in running bond with mortar joints
//   wood   planks with grain, their seams and end joints
//   glass  tinted, faintly streaked glass, mostly see-through
//   water  blue-green water with ripples
// Every texture tiles: its noise and patterns repeat across its edges, so
// the level can repeat it over a wall or a floor without seams. Usage:
//     LevelTextures <Data/Textures folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../Common/Noise.h"
#include "../Common/TargaWriter.h"

namespace
{
using tools::Argb;
using tools::Byte;
using tools::Clamp01;
using tools::Fbm;
using tools::Fract;
using tools::Lattice;
using tools::Noise;
using tools::Wrap;

constexpr int kSize = 256;
constexpr float kPi = 3.14159265358979f;

struct Rgb
{
    float r, g, b;
};

Rgb Scale(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// A surface: its colour and opacity, its height (0..1, for the normal map)
// and its specular level at a place of the unit square.
struct Surface
{
    std::string name;
    std::function<Rgb(float u, float v)> colour;
    std::function<float(float u, float v)> height;
    float bump;     // how strongly the height bends the normal
    float alpha;    // opacity of the colour map
    float specular; // specular level, varied a little by the height
};

// A cell of a staggered grid (rows of `across` cells, `rows` rows, odd rows
// shifted by `shift` of a cell): the cell's id and the distance, in units
// of the texture, from the place to the cell's nearest edge.
struct Cell
{
    int id;
    float edge;
};

Cell Staggered(float u, float v, int across, int rows, float shift)
{
    const float y = v * float(rows);
    const int row = int(std::floor(y));
    const float x = u * float(across) + ((row & 1) ? shift : 0.0f);
    const int column = Wrap(int(std::floor(x)), across);
    const float dx = std::min(Fract(x), 1 - Fract(x)) / float(across);
    const float dy = std::min(Fract(y), 1 - Fract(y)) / float(rows);
    return {Wrap(row, rows) * across + column, std::min(dx, dy)};
}

// Stones or bricks laid in staggered rows with joints between them: each
// block of its own shade between two colours, its face grained by noise, the
// joints sunken, the blocks' edges bevelled.
struct Masonry
{
    std::string name;
    int across, rows;       // blocks in a row, rows in the texture
    float joint, bevel;     // half the joint's width and the bevel's, in texels
    Rgb jointColour;        // the joint, varied by fine noise
    float jointNoise;       // how much the joint's colour varies
    Rgb a, b;               // the blocks' colours lie between these
    float tone, toneRange;  // and their brightness between tone and tone + range
    int grainCells, grainOctaves;
    float grain;            // how much the face's noise darkens or lightens it
    float specular;
    int seed;
};

Surface Laid(const Masonry& m)
{
    const float joint = m.joint / kSize, bevel = m.bevel / kSize;
    auto block = [=](float u, float v) { return Staggered(u, v, m.across, m.rows, 0.5f); };
    auto grain = [=](float u, float v) { return Fbm(u, v, m.grainCells, m.grainOctaves, m.seed + 2); };
    Surface s;
    s.name = m.name;
    s.colour = [=](float u, float v) {
        const Cell c = block(u, v);
        if (c.edge < joint)
            return Scale(m.jointColour, 1 - m.jointNoise + 2 * m.jointNoise * Noise(u, v, 64, m.seed + 3));
        const Rgb base = Mix(m.a, m.b, Lattice(c.id, 0, m.seed));
        const float tone = m.tone + m.toneRange * Lattice(c.id, 1, m.seed + 1);
        // Texel-fine speckle over the coarser grain.
        const float speckle = 0.94f + 0.12f * Lattice(int(u * kSize), int(v * kSize), m.seed + 4);
        return Scale(base, tone * (1 - m.grain + 2 * m.grain * grain(u, v)) * speckle);
    };
    s.height = [=](float u, float v) {
        const Cell c = block(u, v);
        const float face = Clamp01((c.edge - joint) / bevel);
        return 0.15f + 0.65f * face + 0.2f * grain(u, v);
    };
    s.bump = 3.0f;
    s.alpha = 1.0f;
    s.specular = m.specular;
    return s;
}

// Flagstones a quarter of the texture across, half a stone apart row to
// row, mottled, with dark 3-texel joints.
Surface Stone()
{
    return Laid({"stone", 4, 4, 1.5f, 3.0f, Rgb{0.22f, 0.21f, 0.20f}, 0.05f, Rgb{0.58f, 0.56f, 0.52f},
                 Rgb{0.50f, 0.47f, 0.42f}, 0.82f, 0.30f, 8, 5, 0.25f, 0.12f, 11});
}

// Sixteen courses of four red-brown bricks, running bond, light 2-texel
// mortar joints.
Surface Brick()
{
    return Laid({"brick", 4, 16, 1.0f, 1.5f, Rgb{0.62f, 0.60f, 0.55f}, 0.15f, Rgb{0.55f, 0.25f, 0.17f},
                 Rgb{0.45f, 0.27f, 0.19f}, 0.78f, 0.40f, 32, 3, 0.12f, 0.08f, 21});
}

Surface Wood()
{
    // Four planks along u, each with its grain (rings bent by noise), its
    // own shade and one end joint at a place of its own.
    const int planks = 4;
    const float seam = 1.0f / kSize;
    auto plankOf = [=](float v) { return Wrap(int(std::floor(v * planks)), planks); };
    auto seamDistance = [=](float u, float v) {
        const int p = plankOf(v);
        const float across = Fract(v * planks);
        const float side = std::min(across, 1 - across) / planks;
        const float end = Lattice(p, 0, 31);
        const float du = std::fabs(Fract(u - end + 0.5f) - 0.5f);
        return std::min(side, du);
    };
    auto grain = [=](float u, float v) {
        const int p = plankOf(v);
        const float bend = Fbm(u, v, 4, 4, 32 + p);
        const float rings = std::sin(2 * kPi * (v * planks * 6.0f + bend * 5.0f + float(p) * 0.37f));
        const float fibre = Noise(u * 0.25f, v, 64, 33) * 0.5f + Noise(u, v, 128, 34) * 0.5f;
        return 0.5f + 0.35f * rings + 0.15f * (fibre - 0.5f) * 2;
    };
    Surface s;
    s.name = "wood";
    s.colour = [=](float u, float v) {
        if (seamDistance(u, v) < seam)
            return Rgb{0.16f, 0.10f, 0.06f};
        const Rgb light{0.62f, 0.43f, 0.25f}, dark{0.40f, 0.25f, 0.13f};
        const float shade = 0.85f + 0.3f * Lattice(plankOf(v), 1, 35);
        return Scale(Mix(light, dark, Clamp01(grain(u, v))), shade);
    };
    s.height = [=](float u, float v) {
        const float edge = Clamp01((seamDistance(u, v) - seam) / (2.0f / kSize));
        return 0.2f + 0.65f * edge + 0.15f * grain(u, v);
    };
    s.bump = 2.0f;
    s.alpha = 1.0f;
    s.specular = 0.18f;
    return s;
}

Surface Glass()
{
    // A green-blue tint with faint vertical streaks and a gentle waviness.
    Surface s;
    s.name = "glass";
    s.colour = [](float u, float v) {
        const float streak = 0.94f + 0.12f * Noise(u, v * 0.125f, 32, 41);
        return Scale(Rgb{0.50f, 0.68f, 0.70f}, streak);
    };
    s.height = [](float u, float v) { return Fbm(u, v, 4, 3, 42); };
    s.bump = 0.6f;
    s.alpha = 0.45f;
    s.specular = 0.7f;
    return s;
}

Surface Water()
{
    // Ripples of a few whole waves across the texture, broken up by noise.
    auto ripple = [](float u, float v) {
        const float a = std::sin(2 * kPi * (3 * u + 2 * v + 0.6f * Fbm(u, v, 4, 3, 51)));
        const float b = std::sin(2 * kPi * (-2 * u + 5 * v + 0.6f * Fbm(u, v, 4, 3, 52)));
        return 0.5f + 0.25f * a + 0.25f * b;
    };
    Surface s;
    s.name = "water";
    s.colour = [=](float u, float v) {
        const Rgb deep{0.10f, 0.27f, 0.33f}, crest{0.22f, 0.45f, 0.50f};
        return Mix(deep, crest, Clamp01(ripple(u, v) * 0.8f + 0.2f * Fbm(u, v, 8, 3, 53)));
    };
    s.height = ripple;
    s.bump = 1.2f;
    s.alpha = 0.75f;
    s.specular = 0.6f;
    return s;
}

// Texel (x, y)'s place in the unit square: its centre.
float At(int i) { return (float(i) + 0.5f) / float(kSize); }

bool WriteSurface(const std::string& folder, const Surface& s)
{
    // The height field once, for the normals' differences (wrapping, as the
    // texture tiles).
    std::vector<float> h(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            h[size_t(y) * kSize + size_t(x)] = s.height(At(x), At(y));
    auto height = [&](int x, int y) { return h[size_t(Wrap(y, kSize)) * kSize + size_t(Wrap(x, kSize))]; };

    bool ok = tools::WriteTarga(folder + s.name + ".tga", kSize, kSize, [&](int x, int y, int, int) {
        const Rgb c = s.colour(At(x), At(y));
        return Argb(Byte(s.alpha), Byte(c.r), Byte(c.g), Byte(c.b));
    });
    ok = ok && tools::WriteTarga(folder + s.name + "_nm.tga", kSize, kSize, [&](int x, int y, int, int) {
        // The slope per texel, scaled so that a rise of the whole height
        // range over a few texels leans the normal well over.
        const float dx = (height(x + 1, y) - height(x - 1, y)) * 0.5f * s.bump * 8.0f;
        const float dy = (height(x, y + 1) - height(x, y - 1)) * 0.5f * s.bump * 8.0f;
        const float len = std::sqrt(dx * dx + dy * dy + 1.0f);
        const float nx = -dx / len, ny = -dy / len, nz = 1.0f / len;
        return Argb(255, Byte(nx * 0.5f + 0.5f), Byte(ny * 0.5f + 0.5f), Byte(nz * 0.5f + 0.5f));
    });
    ok = ok && tools::WriteTarga(folder + s.name + "_s.tga", kSize, kSize, [&](int x, int y, int, int) {
        // Raised parts catch the light a little more than the hollows.
        const int level = Byte(s.specular * (0.6f + 0.8f * height(x, y)));
        return Argb(255, level, level, level);
    });
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: LevelTextures <textures folder>\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/Levels/DM_Sacred/";
    for (const Surface& s : {Stone(), Brick(), Wood(), Glass(), Water()})
        if (!WriteSurface(folder, s))
        {
            std::fprintf(stderr, "LevelTextures: cannot write the %s textures into %s\n", s.name.c_str(), folder.c_str());
            return 1;
        }
    return 0;
}
