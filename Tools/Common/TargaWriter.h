// The data tools' picture writer: an uncompressed 32-bit Targa file, top row
// first, each texel given by a shader function of its place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tools
{
using Shader = std::function<uint32_t(int x, int y, int w, int h)>;

inline uint32_t Argb(int a, int r, int g, int b)
{
    return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// False when the file cannot be made or written whole.
inline bool WriteTarga(std::string const& path, int w, int h, Shader const& shade)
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
    bool ok = std::fwrite(header, 1, sizeof(header), f) == sizeof(header);
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int y = 0; ok && y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
            row[size_t(x)] = shade(x, y, w, h);
        ok = std::fwrite(row.data(), 4, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok;
}
} // namespace tools
