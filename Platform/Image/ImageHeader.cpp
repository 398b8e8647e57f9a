#include "Platform/Image/ImageHeader.h"

#include <algorithm>
#include <cstring>

namespace
{

uint32_t U16(uint8_t const* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }
uint32_t U32(uint8_t const* p) { return U16(p) | U16(p + 2) << 16; }

bool SideFits(int64_t side) { return side >= 1 && side <= MaxTextureSide; }

// The header the image library takes for a Targa file: a known image type
// and a pixel size it reads (it does not look at the colour-map type).
bool LooksLikeTarga(uint8_t const* b, int64_t size)
{
    if (size < 18)
        return false;
    switch (b[2])
    {
    case 1: case 2: case 3: case 9: case 10: case 11: case 32: case 33: break;
    default: return false;
    }
    switch (b[16])
    {
    case 8: case 15: case 16: case 24: case 32: return true;
    default: return false;
    }
}

// The image types whose pixels are indices into the colour map.
bool ColourMapped(int type) { return type == 1 || type == 9 || type == 32 || type == 33; }

bool TargaFits(uint8_t const* b, int64_t size)
{
    int64_t const width = U16(b + 12), height = U16(b + 14);
    if (!SideFits(width) || !SideFits(height))
        return false;
    int const type = b[2];
    int64_t const mapLength = U16(b + 5);
    // The library reads the colour map of a colour-mapped image whatever the
    // colour-map type says, and takes its length as a signed 16-bit number:
    // above 32767 it asks for some 4 GB.
    if (ColourMapped(type) && mapLength > 32767)
        return false;
    int64_t needed = 18 + b[0];
    if (b[1] != 0 || ColourMapped(type))
        needed += mapLength * ((b[7] + 7) / 8);
    int64_t const pixelBytes = (b[16] + 7) / 8;
    if (type == 1 || type == 2 || type == 3)
        needed += width * height * pixelBytes;
    else if (type == 9 || type == 10 || type == 11)
        // Run-length packets hold at most 128 pixels, each a header byte and
        // at least one pixel value: there are no codes that skip pixels.
        needed += (width * height + 127) / 128 * (1 + pixelBytes);
    else
        needed += 1; // other packed data: at least one byte
    return needed <= size;
}

bool BitmapFits(uint8_t const* b, int64_t size)
{
    if (size < 26)
        return false;
    int64_t const offset = U32(b + 10);
    uint32_t const info = U32(b + 14);
    int64_t width, height, bits, compression = 0;
    if (info == 12)
    {
        width = U16(b + 18);
        height = U16(b + 20);
        bits = U16(b + 24);
    }
    else
    {
        if (14 + std::max<int64_t>(info, 40) > size)
            return false;
        width = static_cast<int32_t>(U32(b + 18));
        height = static_cast<int32_t>(U32(b + 22));
        bits = U16(b + 28);
        compression = U32(b + 30);
    }
    if (height < 0)
        height = -height; // rows stored top first
    if (!SideFits(width) || !SideFits(height) || offset >= size)
        return false;
    // The colour table after the header: the library sizes its buffer by
    // the count of colours the header says it uses (a 32-bit product, so a
    // count near 2^32 asks for some 4 GB), or all 2^bits of an indexed image
    // when it says 0; four bytes an entry, three in the small header.
    int64_t colours = info == 12 ? 0 : U32(b + 46);
    if (colours == 0 && bits >= 1 && bits <= 8)
        colours = int64_t(1) << bits;
    if (14 + std::max<int64_t>(info, info == 12 ? 12 : 40) + colours * (info == 12 ? 3 : 4) > size)
        return false;
    // Run-length data is for indexed pixels only: 8 bits a pixel for one
    // kind, 4 for the other (the library expands other depths through a
    // palette it never read, reading past it).
    if ((compression == 1 && bits != 8) || (compression == 2 && bits != 4))
        return false;
    if (compression == 0)
    {
        int64_t const rowBytes = (width * bits + 31) / 32 * 4;
        if (offset + rowBytes * height > size)
            return false;
    }
    return true;
}

uint32_t BigU32(uint8_t const* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// An icon file: "icns", its length, then entries of a type and a length
// that counts its own eight bytes. The library walks the entries by their
// lengths and never ends on one shorter than its header.
bool IconFileFits(uint8_t const* b, int64_t size)
{
    if (size < 8)
        return false;
    int64_t const end = BigU32(b + 4);
    if (end < 8 || end > size)
        return false;
    int64_t at = 8;
    while (at + 8 <= end)
    {
        int64_t const length = BigU32(b + at + 4);
        if (length < 8 || at + length > end)
            return false;
        at += length;
    }
    return at == end;
}

// The block and float formats the image library decodes by their code.
uint32_t DdsTag(char const (&t)[5]) { return U32(reinterpret_cast<uint8_t const*>(t)); }

// Texel formats given by number (16- and 32-bit float and 16-bit integer
// channels): the bytes of a texel, or 0 for a number that is none of them.
uint64_t DdsNumberedTexelBytes(uint32_t code)
{
    switch (code)
    {
    case 111: return 2;
    case 112:
    case 114: return 4;
    case 36:
    case 110:
    case 113:
    case 115: return 8;
    case 116: return 16;
    default: return 0;
    }
}

bool DdsCodeKnown(uint32_t code)
{
    auto tag = DdsTag;
    for (uint32_t known : {tag("DXT1"), tag("DXT2"), tag("DXT3"), tag("DXT4"), tag("DXT5"), tag("ATI1"), tag("ATI2"),
                           tag("RXGB")})
        if (code == known)
            return true;
    return DdsNumberedTexelBytes(code) > 0;
}

// DDS: the magic, a 124-byte header, and sides (height at 12, width at 16)
// a texture can have.
bool DdsFits(uint8_t const* b, int64_t size)
{
    if (size < 128 || U32(b + 4) != 124)
        return false;
    // Texels given by bit masks (no four-character code, flag 0x4) take
    // their size from the bit count: the library allocates by it, so a
    // count above the 32 bits a texel can have asked for gigabytes.
    // A count of none, or of bits that make no whole byte, gave it no
    // buffer to decode into (a null write); a four-character code it does
    // not know is decoded the same way.
    if (U32(b + 80) & 0x4)
    {
        if (!DdsCodeKnown(U32(b + 84)) || U32(b + 88) > 32)
            return false;
        // The faces of a cube in the two premultiplied block formats are
        // corrected through a pointer the library never sets (a crash).
        if ((U32(b + 112) & 0x200) && (U32(b + 84) == DdsTag("DXT2") || U32(b + 84) == DdsTag("DXT4")))
            return false;
    }
    else if (const uint32_t bits = U32(b + 88); bits == 0 || bits > 32 || bits % 8 != 0)
        return false;
    const uint32_t height = U32(b + 12), width = U32(b + 16);
    if (!SideFits(height) || !SideFits(width))
        return false;
    // With the linear-size flag (0x80000) the library allocates the top
    // level by the size the header gives before it reads it: a size the
    // file cannot hold asked for gigabytes from a few hundred bytes.
    if ((U32(b + 8) & 0x80000) && int64_t(U32(b + 20)) > size - 128)
        return false;
    // The library allocates by the mip count, the depth of a volume and the
    // faces of a cube before it reads a byte of them: a count no chain of
    // those sides can have, or a volume deeper than a side may be, asked for
    // gigabytes from a few hundred bytes.
    const uint32_t caps2 = U32(b + 112), depth = U32(b + 24), mips = U32(b + 28);
    // The depth is read even without the volume flag: any depth but 0 or 1
    // counts.
    // A cube names all six faces: the library reads a cube of some of its
    // faces into the wrong face slots and decodes through one it never made.
    // Its faces are square: the devices make the faces of a cube of one
    // side.
    if ((caps2 & 0x200) && ((caps2 & 0xFC00) != 0xFC00 || width != height))
        return false;
    const bool volume = (caps2 & 0x200000) != 0 || depth > 1;
    if (volume && !SideFits(depth))
        return false;
    uint32_t largest = std::max(width, height);
    if (volume)
        largest = std::max(largest, depth);
    uint32_t levels = 1;
    while (largest >> levels)
        ++levels;
    if (mips > levels)
        return false;
    // Every texel of every face and slice at 4 bytes: at most 1 GiB.
    const uint64_t faces = (caps2 & 0x200) ? 6 : 1;
    const uint64_t texels = uint64_t(width) * height * (volume ? depth : 1) * faces;
    if (texels * 4 > (uint64_t(1) << 30))
        return false;
    // The library decodes each level from as many bytes as its sides need
    // and never checks that the file had them: every level of every face
    // and slice must be in the file, and a linear size given for the top
    // level must hold it (its block decoders read past a shorter buffer).
    const bool coded = (U32(b + 80) & 0x4) != 0;
    const uint32_t code = U32(b + 84);
    const uint64_t blockBytes = !coded ? 0 : (code == DdsTag("DXT1") || code == DdsTag("ATI1")) ? 8
                                : (code > 0xFF)                                               ? 16
                                                                                              : 0;
    const uint64_t texelBytes = !coded ? U32(b + 88) / 8 : DdsNumberedTexelBytes(code);
    auto levelBytes = [&](uint64_t w, uint64_t h, uint64_t d) {
        return blockBytes ? (w + 3) / 4 * ((h + 3) / 4) * blockBytes * d : w * h * d * texelBytes;
    };
    // Where the library takes the block data's size from the header rather
    // than the sides: the linear size when that flag is set and the size is
    // not 0, or else, with the pitch flag and a pitch, a row of the bit
    // count times the rows (and slices). Its decoders then read as much as
    // the sides need from a buffer of that size.
    const uint32_t flags = U32(b + 8), given = U32(b + 20);
    if (blockBytes && given != 0 && (flags & (0x80000 | 0x8)))
    {
        const uint64_t buffer = (flags & 0x80000) ? given
                                                  : uint64_t(width) * U32(b + 88) / 8 * height * std::max(depth, 1u);
        if (buffer < levelBytes(width, height, 1) || buffer > uint64_t(size - 128))
            return false;
    }
    uint64_t need = 0, w = width, h = height, d = volume ? depth : 1;
    for (uint32_t level = 0; level < std::max<uint32_t>(mips, 1); ++level)
    {
        need += levelBytes(w, h, d);
        w = std::max<uint64_t>(w / 2, 1);
        h = std::max<uint64_t>(h / 2, 1);
        d = std::max<uint64_t>(d / 2, 1);
    }
    return 128 + need * faces <= uint64_t(size);
}

// PNG: the signature and a first IHDR chunk whose sides a texture can have.
bool PngFits(uint8_t const* b, int64_t size)
{
    if (size < 24 || std::memcmp(b + 12, "IHDR", 4) != 0)
        return false;
    return SideFits(BigU32(b + 16)) && SideFits(BigU32(b + 20));
}

// JPEG: the segments from the start-of-image marker to the first scan, each
// a marker (after any fill bytes) and, except for the markers that stand
// alone, a length that counts its own two bytes. The library skips a
// segment that runs past the file two made-up bytes at a time, for tens of
// seconds, so every segment before the scan must end inside the file, and a
// frame header with sides a texture can have must come before the scan.
bool JpegFits(uint8_t const* b, int64_t size)
{
    int64_t at = 2;
    bool frame = false;
    for (;;)
    {
        if (at >= size || b[at] != 0xFF)
            return false;
        while (at < size && b[at] == 0xFF)
            ++at;
        if (at >= size)
            return false;
        int const marker = b[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9)
            return false; // no image before the scan
        if (at + 2 > size)
            return false;
        int64_t const length = int64_t(b[at]) << 8 | b[at + 1];
        if (length < 2 || at + length > size)
            return false;
        bool const startOfFrame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame)
        {
            // Precision, height, width.
            if (length < 8)
                return false;
            int64_t const height = int64_t(b[at + 3]) << 8 | b[at + 4];
            int64_t const width = int64_t(b[at + 5]) << 8 | b[at + 6];
            if (!SideFits(width) || !SideFits(height))
                return false;
            frame = true;
        }
        if (marker == 0xDA)
            return frame;
        at += length;
    }
}

} // namespace

bool ImageHeaderFitsFile(uint8_t const* bytes, int64_t size)
{
    if (!bytes || size <= 0)
        return true;
    if (size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0)
        return DdsFits(bytes, size);
    if (size >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0)
        return PngFits(bytes, size);
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
        return JpegFits(bytes, size);
    if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return BitmapFits(bytes, size);
    if (size >= 4 && bytes[0] == 'i' && bytes[1] == 'c' && bytes[2] == 'n' && bytes[3] == 's')
        return IconFileFits(bytes, size);
    if (LooksLikeTarga(bytes, size))
        return TargaFits(bytes, size);
    return true;
}
