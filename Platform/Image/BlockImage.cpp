/*
 * Finds the mip levels of a block-compressed DDS file held in memory and records each as a pointer
 * into those same bytes, so the buffer must outlive the image. ReadBlockImage first turns away
 * files that are not its concern, then checks the sides and level count, then walks the levels
 * from the largest down. BlockLevelBytes gives the length of each level, and so the place of the
 * next.
 */
#include "Platform/Image/BlockImage.h"

#include <cstring>

#include "Platform/Image/ImageHeader.h"

namespace
{
// Built byte by byte, lowest first, so neither the alignment of b nor the byte order of the
// machine matters.
uint32_t U32(uint8_t const* b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

constexpr int HeaderBytes = 128; // magic and the 124-byte header
constexpr uint32_t MipMapCountFlag = 0x20000;
constexpr uint32_t FourCcFlag = 0x4;
constexpr uint32_t CubeCaps = 0x200;
constexpr uint32_t VolumeCaps = 0x200000;
} // namespace

int64_t BlockLevelBytes(BlockFormat format, int64_t width, int64_t height)
{
    if (format == BlockFormat::None || width <= 0 || height <= 0)
        return 0;
    // Rounds each side up to whole blocks: 5x3 texels take 2 * 1 blocks, 16 bytes in Bc1.
    int64_t const blocks = ((width + 3) / 4) * ((height + 3) / 4);
    return blocks * (format == BlockFormat::Bc1 ? 8 : 16);
}

BlockImageResult ReadBlockImage(uint8_t const* b, int64_t size, BlockImage& image)
{
    image = BlockImage{};
    if (!b || size < 4 || std::memcmp(b, "DDS ", 4) != 0)
        return BlockImageResult::NotBlocks;
    // The pixel format's four-character code sits at 84; a file too short
    // to hold it cannot say which format it is in.
    if (size < HeaderBytes)
        return size >= 88 && (std::memcmp(b + 84, "DXT1", 4) == 0 || std::memcmp(b + 84, "DXT5", 4) == 0)
                   ? BlockImageResult::Refused
                   : BlockImageResult::NotBlocks;
    if (!(U32(b + 80) & FourCcFlag))
        return BlockImageResult::NotBlocks;
    BlockFormat format = BlockFormat::None;
    if (std::memcmp(b + 84, "DXT1", 4) == 0)
        format = BlockFormat::Bc1;
    else if (std::memcmp(b + 84, "DXT5", 4) == 0)
        format = BlockFormat::Bc3;
    else
        return BlockImageResult::NotBlocks;
    if (U32(b + 112) & (CubeCaps | VolumeCaps))
        return BlockImageResult::NotBlocks;
    if (U32(b + 4) != 124)
        return BlockImageResult::Refused;
    int64_t const height = U32(b + 12), width = U32(b + 16);
    if (width < 1 || height < 1 || width > MaxTextureSide || height > MaxTextureSide)
        return BlockImageResult::Refused;
    // Counts the halvings down to 1: a longer side of 8 gives 4 levels. This bound keeps the index
    // into Level in range, so MaxTextureSide must not allow a chain longer than MaxBlockLevels.
    int full = 1;
    for (int64_t side = width > height ? width : height; side > 1; side /= 2)
        ++full;
    int64_t levels = 1;
    if (U32(b + 8) & MipMapCountFlag)
    {
        levels = U32(b + 28);
        if (levels == 0)
            levels = 1;
    }
    if (levels > full)
        return BlockImageResult::Refused;
    int64_t at = HeaderBytes;
    int64_t w = width, h = height;
    for (int l = 0; l < levels; ++l)
    {
        int64_t const bytes = BlockLevelBytes(format, w, h);
        if (at + bytes > size)
            return BlockImageResult::Refused;
        image.Level[l] = BlockLevel{int(w), int(h), b + at, int(bytes)};
        at += bytes;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    // Set only after every level fitted; a Refused image keeps Format None and Levels 0, though
    // some Level entries may be filled.
    image.Format = format;
    image.Levels = int(levels);
    image.Bytes = at - HeaderBytes;
    return BlockImageResult::Read;
}
