/*
 * Works out how the texels of a DDS file in memory are laid out and points at each level of each
 * face, without copying or converting. ReadDdsImage asks LayoutOf for the format before it judges
 * any size, so a layout it does not handle comes back as NotKept and only a recognised one can be
 * Refused. DdsLevelBytes then gives each level's length, which moves one running offset through
 * the file. The caller's bytes must stay alive as long as the image is used.
 */
#include "Platform/Image/DdsImage.h"

#include <cstring>

#include "Platform/Image/ImageHeader.h"

namespace
{
uint32_t U32(uint8_t const* b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

constexpr int HeaderBytes = 128; // magic and the 124-byte header
constexpr uint32_t MipMapCountFlag = 0x20000;
// Pixel-format flags.
constexpr uint32_t AlphaPixels = 0x1;
constexpr uint32_t AlphaOnly = 0x2;
constexpr uint32_t FourCcFlag = 0x4;
constexpr uint32_t RgbFlag = 0x40;
constexpr uint32_t LuminanceFlag = 0x20000;
// Second capabilities.
constexpr uint32_t CubeCaps = 0x200;
constexpr uint32_t AllCubeFaces = 0xFC00;
constexpr uint32_t VolumeCaps = 0x200000;

// Also used on a file cut off inside its header, where the code alone decides between Refused and
// NotKept.
DdsFormat BlockCode(uint8_t const* code)
{
    if (std::memcmp(code, "DXT1", 4) == 0)
        return DdsFormat::Bc1;
    if (std::memcmp(code, "DXT3", 4) == 0)
        return DdsFormat::Bc2;
    if (std::memcmp(code, "DXT5", 4) == 0)
        return DdsFormat::Bc3;
    return DdsFormat::None;
}

// The kept layout the pixel format (at 76) names, or None.
DdsFormat LayoutOf(uint8_t const* b)
{
    uint32_t const flags = U32(b + 80), bits = U32(b + 88);
    uint32_t const r = U32(b + 92), g = U32(b + 96), bl = U32(b + 100);
    // The alpha mask counts only when a flag announces it, so a leftover mask in a file without
    // alpha does not stop it matching R5G6B5.
    uint32_t const a = (flags & (AlphaPixels | AlphaOnly)) ? U32(b + 104) : 0;
    // The four-character code decides alone: with this flag set, an unknown code gives None
    // whatever the masks say.
    if (flags & FourCcFlag)
        return BlockCode(b + 84);
    if (flags & RgbFlag)
    {
        if (bits != 16)
            return DdsFormat::None;
        // The masks must match exactly; the same bit widths in another channel order give None.
        if (r == 0xF800 && g == 0x07E0 && bl == 0x001F && a == 0)
            return DdsFormat::R5G6B5;
        if (r == 0x7C00 && g == 0x03E0 && bl == 0x001F && a == 0x8000)
            return DdsFormat::A1R5G5B5;
        if (r == 0x0F00 && g == 0x00F0 && bl == 0x000F && a == 0xF000)
            return DdsFormat::A4R4G4B4;
        return DdsFormat::None;
    }
    if (flags & LuminanceFlag)
    {
        if (bits == 8 && r == 0xFF && a == 0)
            return DdsFormat::L8;
        if (bits == 16 && r == 0xFF && a == 0xFF00)
            return DdsFormat::A8L8;
        return DdsFormat::None;
    }
    // Reached only when the code, RGB and luminance flags are all clear.
    if ((flags & (AlphaPixels | AlphaOnly)) && bits == 8 && a == 0xFF)
        return DdsFormat::A8;
    return DdsFormat::None;
}
} // namespace

int64_t DdsLevelBytes(DdsFormat format, int64_t width, int64_t height)
{
    if (format == DdsFormat::None || width <= 0 || height <= 0)
        return 0;
    // Blocks are counted with the sides rounded up, so a 1x1 level still takes a whole block: 8
    // bytes in Bc1, 16 in Bc2 and Bc3.
    if (DdsFormatIsBlocks(format))
        return ((width + 3) / 4) * ((height + 3) / 4) * (format == DdsFormat::Bc1 ? 8 : 16);
    int64_t const texel = format == DdsFormat::L8 || format == DdsFormat::A8 ? 1 : 2;
    // Rows are taken as tightly packed, with no padding: 3x2 in R5G6B5 is 12 bytes.
    return width * height * texel;
}

DdsImageResult ReadDdsImage(uint8_t const* b, int64_t size, DdsImage& image)
{
    image = DdsImage{};
    if (!b || size < 4 || std::memcmp(b, "DDS ", 4) != 0)
        return DdsImageResult::NotKept;
    // The pixel format's four-character code sits at 84; a file too short
    // to hold its whole header cannot say how its texels lie.
    if (size < HeaderBytes)
        return size >= 88 && BlockCode(b + 84) != DdsFormat::None ? DdsImageResult::Refused
                                                                  : DdsImageResult::NotKept;
    DdsFormat const format = LayoutOf(b);
    if (format == DdsFormat::None)
        return DdsImageResult::NotKept;
    uint32_t const caps2 = U32(b + 112);
    // Tested before the sizes, so a volume file is NotKept even when its sides are out of range.
    if (caps2 & VolumeCaps)
        return DdsImageResult::NotKept;
    if (U32(b + 4) != 124)
        return DdsImageResult::Refused;
    int64_t const height = U32(b + 12), width = U32(b + 16);
    if (width < 1 || height < 1 || width > MaxTextureSide || height > MaxTextureSide)
        return DdsImageResult::Refused;
    bool const cube = (caps2 & CubeCaps) != 0;
    // A cube holds all six faces, each square.
    if (cube && ((caps2 & AllCubeFaces) != AllCubeFaces || width != height))
        return DdsImageResult::Refused;
    int full = 1;
    for (int64_t side = width > height ? width : height; side > 1; side /= 2)
        ++full;
    int64_t levels = 1;
    if (U32(b + 8) & MipMapCountFlag)
    {
        levels = U32(b + 28);
        // A file that sets the flag but gives a count of 0 is read as having its top level alone.
        if (levels == 0)
            levels = 1;
    }
    if (levels > full)
        return DdsImageResult::Refused;
    int const faces = cube ? 6 : 1;
    // Face after face, each with all its levels.
    int64_t at = HeaderBytes;
    for (int face = 0; face < faces; ++face)
    {
        int64_t w = width, h = height;
        for (int l = 0; l < levels; ++l)
        {
            int64_t const bytes = DdsLevelBytes(format, w, h);
            // Compared with what is left; at never passes size, so the difference is never
            // negative.
            if (bytes > size - at)
                return DdsImageResult::Refused;
            image.Level[face][l] = DdsLevel{int(w), int(h), b + at, int(bytes)};
            at += bytes;
            // A side stops at 1 while the other goes on halving: 8x2 is followed by 4x1, 2x1 and
            // 1x1.
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
        }
    }
    image.Format = format;
    image.Faces = faces;
    image.Levels = int(levels);
    // A 4x4 Bc1 cube with 3 levels has 8 bytes a level, 24 a face and 144 in all.
    image.Bytes = at - HeaderBytes;
    return DdsImageResult::Read;
}
