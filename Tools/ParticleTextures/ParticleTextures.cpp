// Writes the sample particle textures as 32-bit Targa files into a data
// tree's textures folder (Particles/...): a soft round glow for the wisp
// (white, its alpha falling off from the centre) and a white square for
// tests and plain sprites. Usage:
//     ParticleTextures <Data/Textures folder>
#include <cmath>
#include <cstdio>
#include <string>

#include "../Common/TargaWriter.h"

namespace
{
using tools::Argb;

int Clamp255(float v) { return v < 0 ? 0 : (v > 255 ? 255 : int(std::lround(v))); }
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: ParticleTextures <textures folder>\n");
        return 2;
    }
    const std::string root = std::string(argv[1]) + "/Particles/";
    bool ok = true;
    ok &= tools::WriteTarga(root + "glow.tga", 32, 32, [](int x, int y, int w, int h) {
        const float dx = (float(x) + 0.5f - w / 2.0f) / (w / 2.0f), dy = (float(y) + 0.5f - h / 2.0f) / (h / 2.0f);
        const float r = std::sqrt(dx * dx + dy * dy);
        const float a = r < 1.0f ? (1.0f - r) * (1.0f - r) : 0.0f;
        return Argb(Clamp255(255 * a), 255, 255, 255);
    });
    ok &= tools::WriteTarga(root + "white.tga", 4, 4, [](int, int, int, int) { return Argb(255, 255, 255, 255); });
    if (!ok)
    {
        std::fprintf(stderr, "ParticleTextures: cannot write into %s\n", root.c_str());
        return 1;
    }
    return 0;
}
