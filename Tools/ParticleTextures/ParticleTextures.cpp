// Writes the sample particle textures as 32-bit Targa files into a data
// tree's textures folder (Particles/...): a soft round glow for the wisp
// (white, its alpha falling off from the centre), a white square for
// tests and plain sprites, and the warp materials' ripple map (warp.tga,
// in Particles/ and beside it). Usage:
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
    // The warp materials' distortion map: a gentle ripple of offsets in red
    // and green around the middle value, opaque. The editor asks for "warp"
    // when a warp material gets no texture of its own; emitters name it
    // under Particles/.
    auto ripple = [](int x, int y, int w, int h) {
        const float u = 6.2831853f * float(x) / float(w), v = 6.2831853f * float(y) / float(h);
        return Argb(255, Clamp255(128 + 60 * std::sin(2 * u + v)), Clamp255(128 + 60 * std::cos(u - 2 * v)), 255);
    };
    ok &= tools::WriteTarga(root + "warp.tga", 64, 64, ripple);
    ok &= tools::WriteTarga(std::string(argv[1]) + "/warp.tga", 64, 64, ripple);
    if (!ok)
    {
        std::fprintf(stderr, "ParticleTextures: cannot write into %s\n", root.c_str());
        return 1;
    }
    return 0;
}
