// The levels of a DDS file whose texels are in 4x4 blocks of one of the two
// block formats the devices keep as they are (8 bytes a block with one bit
// of alpha, 16 bytes a block with interpolated alpha), read without the
// image library so that the blocks reach the GPU unexpanded.
#pragma once

#include <cstdint>

enum class BlockFormat : uint8_t
{
    None,
    Bc1, // "DXT1": two 565 colours and 2-bit indices, 8 bytes a block
    Bc3, // "DXT5": 8 bytes of alpha end points and 3-bit indices, then a Bc1 colour block
};

struct BlockLevel
{
    int Width = 0, Height = 0;
    uint8_t const* Blocks = nullptr;
    int Bytes = 0;
};

constexpr int MaxBlockLevels = 14; // a full chain of an 8192 texel side

struct BlockImage
{
    BlockFormat Format = BlockFormat::None;
    int Levels = 0;
    BlockLevel Level[MaxBlockLevels];
    int64_t Bytes = 0; // all levels
};

enum class BlockImageResult : uint8_t
{
    NotBlocks, // some other file, or a DDS layout left to the image library
    Refused,   // a block-format DDS file whose sizes, levels or blocks do not fit it
    Read,
};

// Bytes of one level of width x height texels in the format.
int64_t BlockLevelBytes(BlockFormat format, int64_t width, int64_t height);

// Reads a plain 2D DDS file in one of the block formats: the sides, level
// count and the blocks of every level must lie inside the file. Cube and
// volume files, files with an extended header and other pixel formats are
// NotBlocks. The levels point into bytes.
BlockImageResult ReadBlockImage(uint8_t const* bytes, int64_t size, BlockImage& image);
