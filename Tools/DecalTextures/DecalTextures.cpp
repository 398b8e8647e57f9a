// Writes the sample decals' textures as 32-bit Targa files into a data
// tree's textures folder (Decals/...): a bullet hole (a dark, soft-edged
// round mark with a ragged ring) and a scorch mark (a wide, fading soot
// stain). Usage:
//     DecalTextures <Data/Textures folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "../Common/TargaWriter.h"

namespace
{
using tools::Argb;

// A small deterministic value noise in 0..1 from the texel.
float Noise(int x, int y)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

float Radius(int x, int y, int w, int h)
{
    const float dx = (float(x) + 0.5f - w / 2.0f) / (w / 2.0f), dy = (float(y) + 0.5f - h / 2.0f) / (h / 2.0f);
    return std::sqrt(dx * dx + dy * dy);
}

int Clamp255(float v) { return v < 0 ? 0 : (v > 255 ? 255 : int(std::lround(v))); }
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: DecalTextures <textures folder>\n");
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/Decals/";
    bool ok = true;
    ok &= tools::WriteTarga(root + "bullethole.tga", 64, 64, [](int x, int y, int w, int h) {
        const float r = Radius(x, y, w, h);
        // Black core, a grey ragged ring, nothing outside.
        const float core = r < 0.25f ? 1.0f : 0.0f;
        const float ring = r < 0.6f + 0.15f * Noise(x, y) ? 0.7f * (1.0f - r / 0.75f) : 0.0f;
        const float a = std::fmax(core, ring);
        const int grey = core > 0 ? 10 : Clamp255(70 + 40 * Noise(x + 7, y));
        return Argb(Clamp255(255 * a), grey, grey, grey);
    });
    ok &= tools::WriteTarga(root + "scorch.tga", 64, 64, [](int x, int y, int w, int h) {
        const float r = Radius(x, y, w, h);
        const float a = std::fmax(0.0f, 1.0f - r) * (0.75f + 0.25f * Noise(x, y));
        const int soot = Clamp255(25 + 30 * Noise(y, x));
        return Argb(Clamp255(255 * a), soot, soot, soot);
    });
    if (!ok)
    {
        std::fprintf(stderr, "DecalTextures: cannot write into %s\n", root.c_str());
        return 1;
    }
    return 0;
}
