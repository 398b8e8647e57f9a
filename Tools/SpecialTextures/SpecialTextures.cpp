// Writes the material system's built-in textures as 32-bit Targa files into
// a data tree's textures folder (special/...): the missing-texture check
// board, white, the grey of a missing colour map (128), black (a missing
// light or emissive map), the flat normal map (128, 128, 255) and the
// light attenuation falloff, the sepia tone lookup and the water ripples.
// Usage:
//     SpecialTextures <Data/Textures folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../Common/TargaWriter.h"

namespace
{
using tools::Argb;
using tools::Shader;
constexpr auto Write = tools::WriteTarga;

Shader Flat(uint32_t argb)
{
    return [argb](int, int, int, int) { return argb; };
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: SpecialTextures <textures folder>\n");
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/special/";
    bool ok = true;
    ok &= Write(root + "notex.tga", 8, 8, [](int x, int y, int, int) {
        return ((x / 4) + (y / 4)) % 2 ? Argb(255, 255, 0, 255) : Argb(255, 0, 0, 0);
    });
    ok &= Write(root + "white.tga", 4, 4, Flat(Argb(255, 255, 255, 255)));
    ok &= Write(root + "gray.tga", 4, 4, Flat(Argb(255, 128, 128, 128)));
    ok &= Write(root + "black.tga", 4, 4, Flat(Argb(255, 0, 0, 0)));
    ok &= Write(root + "nobump.tga", 4, 4, Flat(Argb(255, 128, 128, 255)));
    ok &= Write(root + "atten.tga", 64, 64, [](int x, int y, int w, int h) {
        const float dx = (float(x) + 0.5f - w / 2.0f) / (w / 2.0f), dy = (float(y) + 0.5f - h / 2.0f) / (h / 2.0f);
        const float k = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
        const int v = int(std::lround(255.0f * k));
        return Argb(v, v, v, v);
    });
    // The sepia tone by luminance along x: warm highlights, brown shadows.
    ok &= Write(root + "sepia_lookup.tga", 256, 1, [](int x, int, int, int) {
        const int l = x;
        return Argb(255, std::min(255, int(std::lround(l * 1.2f))), l, int(std::lround(l * 0.8f)));
    });
    // Tiling ripples for water: the normals of a height field of crossed
    // waves, packed as 128 + 127 · n.
    ok &= Write(root + "ripples_00.tga", 64, 64, [](int x, int y, int w, int h) {
        const float pi2 = 6.2831853f;
        const float u = float(x) / float(w), v = float(y) / float(h);
        const float dx = std::cos(pi2 * (2 * u + v)) * 2 + std::cos(pi2 * (3 * u - 2 * v)) * 3 * 0.5f;
        const float dy = std::cos(pi2 * (2 * u + v)) + std::cos(pi2 * (3 * u - 2 * v)) * -2 * 0.5f;
        float nx = -dx * 0.08f, ny = -dy * 0.08f, nz = 1.0f;
        const float l = std::sqrt(nx * nx + ny * ny + nz * nz);
        nx /= l, ny /= l, nz /= l;
        auto pack = [](float c) { return int(std::lround(128.0f + 127.0f * c)); };
        return Argb(255, pack(nx), pack(ny), pack(nz));
    });
    // Screen warps: tiling offsets (du, dv) packed as 128 + 127 · d in red
    // and green, from two crossed sine waves.
    ok &= Write(root + "warp_dudv.tga", 64, 64, [](int x, int y, int w, int h) {
        const float pi2 = 6.2831853f;
        const float u = float(x) / float(w), v = float(y) / float(h);
        const float du = std::sin(pi2 * (u + 2 * v)), dv = std::sin(pi2 * (2 * u - v));
        auto pack = [](float c) { return int(std::lround(128.0f + 127.0f * c)); };
        return Argb(255, pack(du), pack(dv), 128);
    });
    if (!ok)
    {
        std::fprintf(stderr, "SpecialTextures: cannot write into %s\n", root.c_str());
        return 1;
    }
    return 0;
}
