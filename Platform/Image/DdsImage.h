// The faces and levels of a DDS file whose texels are in a layout the
// devices keep as it is: the three block formats (4x4 texels in 8 or 16
// bytes) and the 16- and 8-bit layouts the GL samples directly. They are
// read without the image library so that the texels reach the GPU in the
// file's own format.
#pragma once

#include <cstdint>

enum class DdsFormat : uint8_t
{
    None,
    Bc1,      // "DXT1": two 565 colours and 2-bit indices, 8 bytes a block
    Bc2,      // "DXT3": 4-bit alpha of each texel, then a Bc1 colour block
    Bc3,      // "DXT5": 8 bytes of alpha end points and 3-bit indices, then a Bc1 colour block
    R5G6B5,   // 16 bits: red in the top five
    A1R5G5B5, // 16 bits: alpha in the top bit, then red, green, blue
    A4R4G4B4, // 16 bits: alpha in the top four, then red, green, blue
    L8,       // 8 bits of luminance
    A8,       // 8 bits of alpha
    A8L8,     // 16 bits: luminance in the low byte, alpha in the high one
};

// Whether the format's texels are in 4x4 blocks.
inline bool DdsFormatIsBlocks(DdsFormat format)
{
    return format == DdsFormat::Bc1 || format == DdsFormat::Bc2 || format == DdsFormat::Bc3;
}

struct DdsLevel
{
    int Width = 0, Height = 0;
    uint8_t const* Texels = nullptr;
    int Bytes = 0;
};

constexpr int MaxDdsLevels = 14; // a full chain of an 8192 texel side

struct DdsImage
{
    DdsFormat Format = DdsFormat::None;
    int Faces = 0;  // 1, or 6 for a cube (+X, -X, +Y, -Y, +Z, -Z)
    int Levels = 0; // of every face
    DdsLevel Level[6][MaxDdsLevels];
    int64_t Bytes = 0; // all faces and levels
};

enum class DdsImageResult : uint8_t
{
    NotKept, // some other file, or a DDS layout left to the image library
    Refused, // a DDS file in a kept layout whose sizes, faces, levels or texels do not fit it
    Read,
};

// Bytes of one level of width x height texels in the format.
int64_t DdsLevelBytes(DdsFormat format, int64_t width, int64_t height);

// Reads a 2D or cube DDS file in one of the kept layouts: the sides, level
// count and the texels of every level of every face must lie inside the
// file, a cube must name all six faces and have square ones. Volume files,
// files with an extended header and other layouts are NotKept. The levels
// point into bytes.
DdsImageResult ReadDdsImage(uint8_t const* bytes, int64_t size, DdsImage& image);
