// The header check of texture files before they reach the image library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Image/ImageHeader.h"

namespace
{

// Builds an 18-byte header followed by idLength + pixelBytes bytes of filler. No room is added for
// a colour map: a caller that wants one present counts its bytes in pixelBytes, and one that wants
// it missing just passes mapLength.
std::vector<uint8_t> Targa(int type, int width, int height, int bits, size_t pixelBytes, int idLength = 0,
                           int mapLength = 0, int mapBits = 0)
{
    std::vector<uint8_t> f(18, 0);
    f[0] = static_cast<uint8_t>(idLength);
    // The colour-map type follows mapLength here; cases that need the two to disagree overwrite
    // f[1] afterwards.
    f[1] = mapLength > 0 ? 1 : 0;
    f[2] = static_cast<uint8_t>(type);
    // Two-byte fields go low byte first: 256 entries become 0 and 1, and a width of 8193 becomes
    // 0x01 and 0x20.
    f[5] = static_cast<uint8_t>(mapLength);
    f[6] = static_cast<uint8_t>(mapLength >> 8);
    f[7] = static_cast<uint8_t>(mapBits);
    f[12] = static_cast<uint8_t>(width);
    f[13] = static_cast<uint8_t>(width >> 8);
    f[14] = static_cast<uint8_t>(height);
    f[15] = static_cast<uint8_t>(height >> 8);
    f[16] = static_cast<uint8_t>(bits);
    f.resize(f.size() + static_cast<size_t>(idLength) + pixelBytes, 0x5A);
    return f;
}

// Writes v low byte first. The vector must already hold at + 4 bytes, as the index is not checked.
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// Builds a 14-byte file header and a 40-byte info header, then pixelBytes of filler. The offset is
// stored as given and need not match the layout, and pixelBytes includes any colour table, which
// is why 8-bit cases pass 1024 + the pixels.
std::vector<uint8_t> Bitmap(int32_t width, int32_t height, int bits, uint32_t offset, size_t pixelBytes,
                            uint32_t compression = 0)
{
    std::vector<uint8_t> f(54, 0);
    f[0] = 'B';
    f[1] = 'M';
    Put32(f, 10, offset);
    Put32(f, 14, 40);
    Put32(f, 18, static_cast<uint32_t>(width));
    // A negative height, meaning top-down rows, is stored as its two's complement bit pattern.
    Put32(f, 22, static_cast<uint32_t>(height));
    f[26] = 1;
    f[28] = static_cast<uint8_t>(bits);
    Put32(f, 30, compression);
    f.resize(f.size() + pixelBytes, 0x33);
    return f;
}

bool Fits(std::vector<uint8_t> const& f) { return ImageHeaderFitsFile(f.data(), static_cast<int64_t>(f.size())); }

} // namespace

TEST(ImageHeader, TargaFiles)
{
    // Sizes are worked out by hand. A 2 x 2 image of 32 bits needs 2 * 2 * 4 = 16 bytes, so 15
    // must fail. A map of 4 entries of 24 bits takes 12 bytes before its 4 pixel bytes. A
    // run-length packet covers at most 128 pixels, so 8 x 4 pixels can fit in a single packet of 5
    // bytes, while 4096 x 4096 grey pixels need 131072 packets of 2 bytes, far more than 12.
    struct Case
    {
        char const* what;
        std::vector<uint8_t> file;
        bool fits;
    } const cases[] = {
        {"32-bit 2 x 2", Targa(2, 2, 2, 32, 16), true},
        {"24-bit 3 x 1 with an id", Targa(2, 3, 1, 24, 9, 5), true},
        {"16-bit 4 x 4", Targa(2, 4, 4, 16, 32), true},
        {"grey 8-bit", Targa(3, 4, 2, 8, 8), true},
        {"colour-mapped with its map", Targa(1, 2, 2, 8, 3 * 4 + 4, 0, 4, 24), true},
        {"pixels one byte short", Targa(2, 2, 2, 32, 15), false},
        {"16-bit pixels cut off", Targa(2, 64, 16, 16, 2), false},
        {"id runs past the pixels", Targa(2, 2, 2, 32, 0, 16), false},
        {"colour map past the end", Targa(1, 2, 2, 8, 4, 0, 256, 24), false},
        {"width 0", Targa(2, 0, 2, 32, 64), false},
        {"height 0", Targa(10, 2, 0, 32, 64), false},
        {"width past the largest texture", Targa(2, 8193, 1, 32, 8193 * 4), false},
        {"largest width", Targa(2, 8192, 1, 8, 8192), true},
        {"huge run-length header", Targa(10, 65535, 16385, 32, 64), false},
        {"run-length with data", Targa(10, 8, 4, 32, 5), true},
        {"run-length without data", Targa(10, 8, 4, 32, 0), false},
        // 65536 pixels take at least 512 packets of a header byte and a pixel.
        {"run-length with its least packets", Targa(10, 256, 256, 32, 512 * 5), true},
        {"run-length one byte short of its least packets", Targa(10, 256, 256, 32, 512 * 5 - 1), false},
        {"grey run-length 4096 x 4096 in a few bytes", Targa(11, 4096, 4096, 8, 12), false},
        {"colour map of a colour-mapped image read whatever the colour-map type", [] {
             // The map needs 256 * 3 = 768 bytes and only 4 follow the header. Clearing the type
             // must not hide that, because image type 1 needs its map anyway.
             std::vector<uint8_t> f = Targa(1, 2, 2, 8, 4, 0, 256, 24);
             f[1] = 0;
             return f;
         }(), false},
        {"run-length colour-mapped image with an odd colour-map type", [] {
             std::vector<uint8_t> f = Targa(9, 2, 2, 8, 4, 0, 256, 24);
             f[1] = 9;
             return f;
         }(), false},
        {"colour map of an odd colour-map type past the end", [] {
             // The single 24-bit pixel is present with its 3 bytes, so only the map of 100 * 3 =
             // 300 bytes can make this file fail.
             std::vector<uint8_t> f = Targa(2, 1, 1, 24, 3, 0, 100, 24);
             f[1] = 9;
             return f;
         }(), false},
        {"32767 colour-map entries with their map", Targa(1, 1, 1, 8, 32767 * 3 + 1, 0, 32767, 24), true},
        {"32768 colour-map entries, more than the library takes", Targa(1, 1, 1, 8, 32768 * 3 + 1, 0, 32768, 24),
         false},
        {"huge sides behind an odd colour-map type", [] {
             // Both sides are above 8192, the largest side that the cases accept, whatever f[1]
             // says.
             std::vector<uint8_t> f = Targa(2, 65280, 16385, 24, 64);
             f[1] = 4;
             return f;
         }(), false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and c.what names the
    // row that failed.
    for (Case const& c : cases)
        EXPECT_EQ(c.fits, Fits(c.file)) << c.what;
}

// A fuzz find: the image library asked for 4,294,910,496 bytes for this
// colour-mapped run-length file of 29 bytes (colour-map type 9, 46601
// colour-map entries).
TEST(ImageHeader, ColourMappedTargaWithAMapPastTheEnd)
{
    // Even at one byte an entry, 46601 entries cannot fit in 29 bytes, so the file has to be
    // refused before the library sees it.
    std::vector<uint8_t> const file = {0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0xb6, 0x18, 0x18, 0x1f,
                                       0x18, 0x18, 0x18, 0x18, 0x38, 0x00, 0x18, 0x09, 0x09, 0x09,
                                       0x18, 0x18, 0x18, 0x1f, 0x18, 0x18, 0x18, 0x18, 0x38};
    EXPECT_FALSE(Fits(file));
}

TEST(ImageHeader, BitmapFiles)
{
    // Rows are padded to 4 bytes: one 8-bit pixel still takes 4, hence 9000 * 4 for a height of
    // 9000. An offset of 58 with 4 bytes after the 54-byte header points exactly at the end, where
    // no pixel is left. The offset 0x80000036 would turn negative in a signed 32-bit value and
    // could then slip under a plain upper bound.
    struct Case
    {
        char const* what;
        std::vector<uint8_t> file;
        bool fits;
    } const cases[] = {
        {"24-bit 3 x 2 (rows padded to 12 bytes)", Bitmap(3, 2, 24, 54, 24), true},
        {"top-down rows", Bitmap(3, -2, 24, 54, 24), true},
        {"rows one byte short", Bitmap(3, 2, 24, 54, 23), false},
        {"pixel data offset past the end", Bitmap(1, 1, 24, 0x80000036u, 4), false},
        {"offset at the very end", Bitmap(1, 1, 24, 58, 4), false},
        {"width 0", Bitmap(0, 2, 24, 54, 24), false},
        {"height past the largest texture", Bitmap(1, 9000, 8, 54, 9000 * 4), false},
        {"compressed: the size is not known from the header", Bitmap(4, 4, 8, 54 + 1024, 1024 + 10, 1), true},
        {"8-bit with its 256 colours", Bitmap(4, 1, 8, 54 + 1024, 1024 + 4), true},
        {"4-bit run-length", Bitmap(8, 2, 4, 54 + 64, 64 + 10, 2), true},
        // A fuzz find: run-length data of 24-bit pixels made the library
        // read past a palette it never had.
        {"run-length of 24-bit pixels", Bitmap(4, 4, 24, 54, 64, 2), false},
        {"8-bit run-length of 4-bit pixels", Bitmap(8, 2, 4, 54 + 64, 64 + 10, 1), false},
        {"8-bit with the colour table cut off", Bitmap(4, 1, 8, 54 + 4, 4 + 4), false},
        {"4-bit with 3 of its colours", [] {
             std::vector<uint8_t> f = Bitmap(8, 1, 4, 54 + 12, 12 + 4);
             // Offset 46 holds the count of colours. With 3 set, the table is 3 * 4 = 12 bytes and
             // ends where the pixels start; left at 0 it would mean all 16 colours, or 64 bytes.
             Put32(f, 46, 3);
             return f;
         }(), true},
        // A fuzz find: the library asked for 4,294,960,128 bytes for this
        // count of colours.
        {"colour count near 2^32", [] {
             std::vector<uint8_t> f = Bitmap(5, 3, 8, 54, 48);
             // At four bytes a colour the product cut to 32 bits is 0xFFFFE400, which is the
             // 4,294,960,128 above. The size has to be worked out in a wider type or the count
             // bounded first.
             Put32(f, 46, 0xFFFFF900u);
             return f;
         }(), false},
        {"24-bit with a colour table past the end", [] {
             std::vector<uint8_t> f = Bitmap(3, 2, 24, 54, 24);
             // 24-bit pixels need no table, yet a count given is still checked: 16 * 4 = 64 bytes
             // from offset 54 end at 118, past the 78 bytes of the file.
             Put32(f, 46, 16);
             return f;
         }(), false},
        {"header longer than the file", [] {
             std::vector<uint8_t> f = Bitmap(3, 2, 24, 54, 24);
             // An info header of 124 bytes starting at 14 would end at 138, in a file of 78.
             Put32(f, 14, 124);
             return f;
         }(), false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.fits, Fits(c.file)) << c.what;

    // The small OS/2 header keeps 16-bit sides.
    std::vector<uint8_t> os2(26, 0);
    os2[0] = 'B';
    os2[1] = 'M';
    // The pixels start right after the 14-byte file header and the 12-byte info header.
    Put32(os2, 10, 26);
    Put32(os2, 14, 12);
    os2[18] = 2;
    os2[20] = 2;
    os2[22] = 1;
    os2[24] = 24;
    EXPECT_FALSE(Fits(os2)) << "no pixels";
    // Two 24-bit pixels take 6 bytes, padded to 8, so two rows need exactly these 16.
    os2.resize(26 + 16, 0);
    EXPECT_TRUE(Fits(os2));
}

TEST(ImageHeader, IconFilesWalkTheirEntries)
{
    // Builds an icon file from the entry lengths as they are to be stored, valid or not, with
    // payload zero bytes after the last entry. An entry's length includes its own 8-byte header.
    auto icon = [](std::vector<uint32_t> const& lengths, size_t payload) {
        std::vector<uint8_t> f = {'i', 'c', 'n', 's', 0, 0, 0, 0};
        for (uint32_t length : lengths)
        {
            f.insert(f.end(), {'i', 't', '3', '2'});
            // Lengths in this format go high byte first, the reverse of Put32.
            for (int shift : {24, 16, 8, 0})
                f.push_back(static_cast<uint8_t>(length >> shift));
            // A length below 8 gets no body; without the test, length - 8 would wrap around to a
            // huge unsigned size.
            f.resize(f.size() + (length >= 8 ? length - 8 : 0), 0x11);
        }
        f.resize(f.size() + payload, 0);
        // Taken after everything has been appended, since the stored total covers the whole file.
        uint32_t total = static_cast<uint32_t>(f.size());
        for (int i = 0; i < 4; ++i)
            f[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (24 - 8 * i));
        return f;
    };
    // 8 + 16 + 24 = 48 bytes, filled by the entries to the last byte.
    EXPECT_TRUE(Fits(icon({16, 24}, 0)));
    EXPECT_FALSE(Fits(icon({16, 0}, 8))) << "an entry of length 0 never advances";
    EXPECT_FALSE(Fits(icon({4}, 8))) << "shorter than its own header";
    std::vector<uint8_t> past = icon({16}, 0);
    // The first entry's length starts at 12, after the file header and the four type letters.
    // Changing its low byte turns 16 into 200.
    past[12 + 3] = 200; // the entry claims more than the file holds
    EXPECT_FALSE(Fits(past));
    // The file's own length must fit too, and the entries must fill it.
    std::vector<uint8_t> longer = icon({16}, 0);
    // This is the high byte of the stored total, so 24 becomes more than 600 million.
    longer[4] = 0x28;
    EXPECT_FALSE(Fits(longer));
    // The stored total includes the four bytes, so only the walk over the entries can notice that
    // they are too few for another entry header.
    EXPECT_FALSE(Fits(icon({16}, 4))) << "four bytes after the last entry";
}

// Takes the file by value, so the caller's copy stays whole. A size above the file's own would pad
// it with zeros instead.
std::vector<uint8_t> Cut(std::vector<uint8_t> f, size_t size)
{
    f.resize(size);
    return f;
}

TEST(ImageHeader, DdsAndPngSides)
{
    // Builds the 4-byte magic and 124-byte header, then the texels of the top level. The rows
    // below patch it at offsets from the start of the file: 8 flags, 20 pitch or linear size, 24
    // depth, 28 mip levels, 80 pixel format flags, 84 block code, 88 bits per texel, 112 cube and
    // volume flags.
    auto dds = [](uint32_t width, uint32_t height, uint32_t headerSize = 124) {
        std::vector<uint8_t> f(128, 0);
        std::memcpy(f.data(), "DDS ", 4);
        auto put = [&f](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                f[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        };
        put(4, headerSize);
        put(12, height);
        put(16, width);
        put(88, 32); // texels of 32 bits by masks
        // The top level's texels, when they make less than 64 MB.
        if (uint64_t(width) * height <= (uint64_t(1) << 24))
            f.resize(128 + size_t(width) * height * 4, 0x11);
        return f;
    };
    // Holds the signature and the IHDR chunk only, with the sides high byte first.
    auto png = [](uint32_t width, uint32_t height) {
        std::vector<uint8_t> f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
        for (uint32_t v : {width, height})
            for (int i = 0; i < 4; ++i)
                f.push_back(static_cast<uint8_t>(v >> (24 - 8 * i)));
        // 33 is 8 signature bytes, 8 of chunk length and name, 13 of data and 4 of checksum. The
        // rest stays zero, so an accepted file shows that the checksum is not verified.
        f.resize(33, 0);
        return f;
    };
    // Rows that need unusual fields call a lambda on the spot, which patches the result of dds()
    // and returns it.
    struct Case
    {
        std::vector<uint8_t> file;
        bool fits;
        char const* what;
    } const cases[] = {
        {dds(256, 128), true, "dds"},
        {dds(8192, 1), true, "dds at the largest side"},
        {dds(8193, 1), false, "dds too wide"},
        {dds(16, 0), false, "dds without height"},
        {dds(16, 16, 100), false, "dds with a foreign header size"},
        {Cut(dds(16, 16), 64), false, "dds cut short"},
        {[&] {
             // The 16 * 8 * 4 = 512 texel bytes are present; only the bit count is out of range.
             std::vector<uint8_t> f = dds(16, 8);
             const uint32_t bits = 0xF8002492u; // texels of masks with a bit count past 32
             std::memcpy(f.data() + 88, &bits, 4);
             return f;
         }(),
         false, "dds texels of more than 32 bits"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 8);
             const uint32_t mips = 5; // 16, 8, 4, 2, 1
             std::memcpy(f.data() + 28, &mips, 4);
             // Each level halves both sides, stopping at 1: 16 x 8, 8 x 4, 4 x 2, 2 x 1, 1 x 1.
             // That is 171 texels, or 684 bytes.
             f.resize(128 + (128 + 32 + 8 + 2 + 1) * 4, 0x22);
             return f;
         }(),
         true, "dds with a whole mip chain"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 8);
             const uint32_t mips = 5;
             std::memcpy(f.data() + 28, &mips, 4);
             f.resize(128 + (128 + 32 + 8 + 2 + 1) * 4 - 1, 0x22);
             return f;
         }(),
         false, "dds whose last level is cut short"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 8);
             // This flag says that the code at 84 gives the format, so sizes are counted in blocks
             // and not in texels.
             f[80] = 0x4;
             std::memcpy(f.data() + 84, "DXT3", 4);
             // DXT3 stores 4 x 4 texels in 16 bytes, so 16 x 8 takes 4 * 2 * 16 = 128 bytes. This
             // shrinks the data to 127.
             f.resize(128 + 4 * 2 * 16 - 1);
             return f;
         }(),
         false, "dds whose blocks are cut short"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 16);
             // 0x80000 marks the field at 20 as a linear size. The blocks need 256 bytes and the
             // field says 240; the file itself holds 1024, so the field alone is at fault.
             const uint32_t flags = 0x1007 | 0x80000, linear = 4 * 4 * 16 - 16;
             f[80] = 0x4;
             std::memcpy(f.data() + 84, "DXT3", 4);
             std::memcpy(f.data() + 8, &flags, 4);
             std::memcpy(f.data() + 20, &linear, 4);
             return f;
         }(),
         false, "dds whose linear size is less than its top level's blocks"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 8);
             // Read as a signed value this is -5, which would pass a check for too many levels;
             // sides of 16 x 8 allow 5.
             const uint32_t mips = 0xFFFFFFFBu; // more levels than the sides have
             std::memcpy(f.data() + 28, &mips, 4);
             return f;
         }(),
         false, "dds with more levels than its sides allow"},
        {[&] {
             std::vector<uint8_t> f = dds(64, 64);
             const uint32_t volume = 0x200000, depth = 100000;
             std::memcpy(f.data() + 112, &volume, 4);
             std::memcpy(f.data() + 24, &depth, 4);
             return f;
         }(),
         false, "dds volume deeper than a side may be"},
        {[&] {
             std::vector<uint8_t> f = dds(8192, 8192);
             // 0x200 marks a cube and 0xFC00 sets its six face bits, 0x400 to 0x8000. Six faces of
             // 8192 x 8192 x 4 bytes come to 1.5 GB; dds() adds no texels at this size, so the
             // test itself stays small.
             const uint32_t cube = 0x200 | 0xFC00;
             std::memcpy(f.data() + 112, &cube, 4);
             return f;
         }(),
         false, "dds cube of more than a gigabyte of texels"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 8);
             f[88] = 32;
             return f;
         }(),
         true, "dds of 32-bit texels"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 16);
             const uint32_t flags = 0x1007 | 0x80000, linear = 0x80000000u;
             std::memcpy(f.data() + 8, &flags, 4);
             std::memcpy(f.data() + 20, &linear, 4);
             return f;
         }(),
         false, "dds whose linear size is more than the file holds"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 16);
             // 1024 bytes, exactly what dds() put after the header.
             const uint32_t flags = 0x1007 | 0x80000, linear = 16 * 16 * 4;
             std::memcpy(f.data() + 8, &flags, 4);
             std::memcpy(f.data() + 20, &linear, 4);
             return f;
         }(),
         true, "dds whose linear size the file holds"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 16);
             const uint32_t linear = 0x80000000u; // no linear-size flag: the field is a pitch and unused
             std::memcpy(f.data() + 20, &linear, 4);
             return f;
         }(),
         true, "dds with a pitch field but no linear-size flag"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 8);
             // Zero bits make a needed size of 0, which any file would satisfy, so this takes a
             // rule of its own.
             f[88] = 0;
             return f;
         }(),
         false, "dds of texels of no bits"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 8);
             f[88] = 12;
             return f;
         }(),
         false, "dds of texels of bits that make no whole byte"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 8);
             f[80] = 0x4;
             // The blocks need 128 bytes, and the 512 texel bytes from dds() cover them.
             std::memcpy(f.data() + 84, "DXT5", 4);
             return f;
         }(),
         true, "dds of a known block code"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 8);
             f[80] = 0x4;
             // The explicit length of 4 copies the zero bytes too, where a string copy would stop
             // at the first.
             std::memcpy(f.data() + 84, "\0T1\0", 4);
             return f;
         }(),
         false, "dds of a code the library does not know"},
        {[&] {
             std::vector<uint8_t> f = dds(2139, 8);
             // The volume flag is not set, yet the depth field is filled in. The faces are not
             // square either, so more than one rule can refuse this file.
             const uint32_t cube = 0x200 | 0xFC00, depth = 140181504;
             std::memcpy(f.data() + 112, &cube, 4);
             std::memcpy(f.data() + 24, &depth, 4);
             return f;
         }(),
         false, "dds cube with a depth deeper than a side may be"},
        {[&] {
             std::vector<uint8_t> f = dds(8, 8);
             const uint32_t cube = 0x200 | 0xFC00;
             f[80] = 0x4;
             std::memcpy(f.data() + 84, "DXT2", 4);
             std::memcpy(f.data() + 112, &cube, 4);
             return f;
         }(),
         false, "dds cube in a premultiplied block format"},
        {[&] {
             // The sides and code of the row above without the cube flags, and now accepted: 2 x 2
             // blocks of 16 bytes fit in the 256 present.
             std::vector<uint8_t> f = dds(8, 8);
             f[80] = 0x4;
             std::memcpy(f.data() + 84, "DXT2", 4);
             return f;
         }(),
         true, "dds in a premultiplied block format"},
        {[&] {
             // The pitch flag with a pitch: the library sizes the blocks'
             // buffer by the bit count, here 0 bytes for 128 bytes of blocks.
             std::vector<uint8_t> f = dds(16, 16);
             // 0x100F is the 0x1007 of the other rows plus the pitch bit 0x8, so the field at 20
             // is now read as a pitch.
             const uint32_t flags = 0x100F, pitch = 64;
             f[80] = 0x4;
             f[88] = 0;
             std::memcpy(f.data() + 84, "DXT1", 4);
             std::memcpy(f.data() + 8, &flags, 4);
             std::memcpy(f.data() + 20, &pitch, 4);
             return f;
         }(),
         false, "dds of blocks whose pitch and bit count give a buffer too small"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 16);
             const uint32_t flags = 0x100F, pitch = 64;
             f[80] = 0x4;
             f[88] = 4; // 16 x 4 / 8 x 16 = 128 bytes, the blocks of DXT1
             std::memcpy(f.data() + 84, "DXT1", 4);
             std::memcpy(f.data() + 8, &flags, 4);
             std::memcpy(f.data() + 20, &pitch, 4);
             return f;
         }(),
         true, "dds of blocks whose pitch and bit count give their buffer"},
        {[&] {
             std::vector<uint8_t> f = dds(16, 16);
             const uint32_t bits = 0xFFFFFFFFu;
             f[80] = 0x4;
             std::memcpy(f.data() + 84, "DXT1", 4);
             // The block code already fixes the size, yet the bit count must still stay within 32;
             // the DXT5 row above passes with 32.
             std::memcpy(f.data() + 88, &bits, 4);
             return f;
         }(),
         false, "dds of blocks with a bit count past 32"},
        {[&] {
             std::vector<uint8_t> f = dds(4, 4);
             const uint32_t cube = 0x200 | 0xFC00;
             std::memcpy(f.data() + 112, &cube, 4);
             // Six faces of 4 x 4 texels at 4 bytes make 384 bytes.
             f.resize(128 + 6 * 4 * 4 * 4, 0x33);
             return f;
         }(),
         true, "dds cube of all six faces"},
        {[&] {
             std::vector<uint8_t> f = dds(4, 4);
             const uint32_t cube = 0x200 | 0x8000; // the last face alone
             std::memcpy(f.data() + 112, &cube, 4);
             // All six faces' bytes are there, so the missing face bits alone decide the result.
             f.resize(128 + 6 * 4 * 4 * 4, 0x33);
             return f;
         }(),
         false, "dds cube of some of its faces"},
        {[&] {
             std::vector<uint8_t> f = dds(8, 4);
             const uint32_t cube = 0x200 | 0xFC00;
             std::memcpy(f.data() + 112, &cube, 4);
             // Again the data is complete for six faces; only the 8 x 4 shape is wrong.
             f.resize(128 + 6 * 8 * 4 * 4, 0x33);
             return f;
         }(),
         false, "dds cube of faces that are not square"},
        {png(640, 480), true, "png"},
        {png(1, 70000), false, "png too tall"},
        {png(0, 4), false, "png without width"},
        {Cut(png(4, 4), 20), false, "png cut inside its header"},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.fits, Fits(c.file)) << c.what;
}

namespace
{
// A JPEG's segments up to its first scan: the start of image, the segments
// given (marker, body), then some entropy-coded bytes and the end.
std::vector<uint8_t> Jpeg(std::vector<std::pair<uint8_t, std::vector<uint8_t>>> const& segments)
{
    // The start marker stands alone, with no length after it.
    std::vector<uint8_t> f = {0xFF, 0xD8};
    for (auto const& [marker, body] : segments)
    {
        f.push_back(0xFF);
        f.push_back(marker);
        // The stored length counts its own two bytes but not the marker: a body of 6 gives 8. It
        // goes high byte first.
        size_t const length = body.size() + 2;
        f.push_back(static_cast<uint8_t>(length >> 8));
        f.push_back(static_cast<uint8_t>(length));
        f.insert(f.end(), body.begin(), body.end());
    }
    // Neither scan data nor an end marker is added here; WithData appends them, so a row can leave
    // them out.
    return f;
}
// The body of a frame header for one component: sample precision, then height before width, each
// high byte first.
std::vector<uint8_t> Frame(int width, int height)
{
    return {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height), static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(width), 1, 1, 0x11, 0};
}
std::vector<uint8_t> const kApp0 = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
// One byte of table number and 64 of values, the body of a single 8-bit quantisation table.
std::vector<uint8_t> const kTable(65, 1);
std::vector<uint8_t> const kScan = {1, 1, 0, 0, 63, 0};
std::vector<uint8_t> WithData(std::vector<uint8_t> f)
{
    // 0xFF 0x00 is a stuffed data byte and not a marker, so the file really ends at 0xFF 0xD9.
    f.insert(f.end(), {0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD9});
    return f;
}
} // namespace

// The image library skipped a segment running past the file two made-up
// bytes at a time: an 8-byte fuzz input kept it busy for about 30 s.
TEST(ImageHeader, JpegSegmentsBeforeTheScanEndInsideTheFile)
{
    // The accepted rows all have a frame with sides in range followed by a scan; 0xC0 is a
    // baseline frame and 0xC2 a progressive one. The progressive row has no tables, so their
    // absence is no reason to refuse a file.
    struct Case
    {
        char const* what;
        std::vector<uint8_t> file;
        bool fits;
    } const cases[] = {
        {"baseline", WithData(Jpeg({{0xE0, kApp0}, {0xDB, kTable}, {0xC0, Frame(64, 48)}, {0xDA, kScan}})), true},
        {"progressive 8192 wide", WithData(Jpeg({{0xC2, Frame(8192, 1)}, {0xDA, kScan}})), true},
        {"fill bytes before a marker", [] {
             std::vector<uint8_t> f = WithData(Jpeg({{0xC0, Frame(4, 4)}, {0xDA, kScan}}));
             // Goes in right after the two start bytes, so three 0xFF bytes come before the
             // frame's marker code.
             f.insert(f.begin() + 2, {0xFF, 0xFF});
             return f;
         }(), true},
        {"the fuzz find: an application segment of 59420 bytes in 7", {0xFF, 0xD8, 0xFF, 0xFF, 0xE1, 0xE8, 0x1C}, false},
        {"a segment one byte past the end", [] {
             std::vector<uint8_t> f = Jpeg({{0xE0, kApp0}});
             // The length still says 16, that is 14 bytes of body, but only 13 are left.
             f.pop_back();
             return f;
         }(), false},
        {"a length below its own two bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0xFF, 0xD9}, false},
        {"cut before the scan", Jpeg({{0xE0, kApp0}, {0xC0, Frame(4, 4)}}), false},
        {"a scan without a frame", WithData(Jpeg({{0xDA, kScan}})), false},
        {"the end before any scan", {0xFF, 0xD8, 0xFF, 0xD9}, false},
        {"height 0 (set by a later marker)", WithData(Jpeg({{0xC0, Frame(4, 0)}, {0xDA, kScan}})), false},
        {"width past the largest texture", WithData(Jpeg({{0xC0, Frame(8193, 4)}, {0xDA, kScan}})), false},
        {"a frame header too short for its sides", WithData(Jpeg({{0xC0, {8, 0, 4}}, {0xDA, kScan}})), false},
        {"bytes that are no marker", {0xFF, 0xD8, 0x12, 0x34, 0x56}, false},
        {"the start of image alone", {0xFF, 0xD8}, false},
    };
    for (Case const& c : cases)
        EXPECT_EQ(c.fits, Fits(c.file)) << c.what;
}

TEST(ImageHeader, OtherInputIsLeftToTheLibrary)
{
    std::string const gif = "GIF89a and so on, long enough for a header";
    std::string const text = "not an image at all, and long enough to be a header";
    // True here means only that the check has no objection: a format it does not inspect passes,
    // image or not.
    for (std::string const& s : {gif, text})
        EXPECT_TRUE(ImageHeaderFitsFile(reinterpret_cast<uint8_t const*>(s.data()), static_cast<int64_t>(s.size())));
    // With size 0 the pointer must not be read.
    EXPECT_TRUE(ImageHeaderFitsFile(nullptr, 0));
    // The two letters select the bitmap rules, which must test the size before reading fields that
    // lie past this array.
    uint8_t const bm[] = {'B', 'M', 0, 0};
    EXPECT_FALSE(ImageHeaderFitsFile(bm, 4)) << "a bitmap too short for its header";
}
