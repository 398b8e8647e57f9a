// Writes the material system's built-in textures as 32-bit Targa files into
// a data tree's textures folder (special/...): the missing-texture check
// board, white, the grey of a missing colour map (128), black (a missing
// light or emissive map), the flat normal map (128, 128, 255) and the
// light attenuation falloff. Usage:
//     SpecialTextures <Data/Textures folder>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Shader = std::function<uint32_t(int x, int y, int w, int h)>;

uint32_t Argb(int a, int r, int g, int b) { return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

bool Write(std::string const& path, int w, int h, Shader const& shade)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    unsigned char header[18] = {0, 0, 2};
    header[12] = uint8_t(w);
    header[13] = uint8_t(w >> 8);
    header[14] = uint8_t(h);
    header[15] = uint8_t(h >> 8);
    header[16] = 32;
    header[17] = 0x28; // top row first, 8 bits of alpha
    std::fwrite(header, 1, sizeof(header), f);
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
            row[size_t(x)] = shade(x, y, w, h);
        std::fwrite(row.data(), 4, row.size(), f);
    }
    return std::fclose(f) == 0;
}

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
    if (!ok)
    {
        std::fprintf(stderr, "SpecialTextures: cannot write into %s\n", root.c_str());
        return 1;
    }
    return 0;
}
