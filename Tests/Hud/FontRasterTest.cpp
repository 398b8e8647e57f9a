// Copying rendered glyphs into an atlas, with and without a fill picture,
// and the bound on the glyphs a font may ask to have rendered.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Hud/Fonts/FontManager.h"
#include "Hud/Fonts/FontRaster.h"

namespace
{
// A rendered glyph of full coverage, rows x columns, standing on the
// baseline (its top row `rows` pixels above it).
struct SolidGlyph
{
    std::vector<unsigned char> coverage;
    FT_GlyphSlotRec slot{};

    SolidGlyph(int rows, int columns) : coverage(size_t(rows) * size_t(columns), 255)
    {
        slot.bitmap.rows = unsigned(rows);
        slot.bitmap.width = unsigned(columns);
        slot.bitmap.pitch = columns;
        slot.bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        slot.bitmap.buffer = coverage.data();
        slot.bitmap_left = 0;
        slot.bitmap_top = rows;
    }
};

// A picture whose every pixel names its own place: red = x, green = y,
// blue = 7, alpha 255.
std::vector<uint8_t> PlacePicture(int w, int h)
{
    std::vector<uint8_t> p(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint8_t* q = &p[(size_t(y) * size_t(w) + size_t(x)) * 4];
            q[0] = uint8_t(x);
            q[1] = uint8_t(y);
            q[2] = 7;
            q[3] = 255;
        }
    return p;
}
} // namespace

// A fill picture smaller than the atlas is stretched over each glyph's own
// box, wherever the glyph stands: a glyph placed past the picture's size
// still takes its colours (and the alpha of its coverage).
TEST(FontRasterFill, ASmallerFillIsScaledOverEachGlyphWhereverItStands)
{
    const int atlasSide = 128, fillSide = 64;
    std::vector<uint8_t> atlas(size_t(atlasSide) * atlasSide * 4, 0);
    const std::vector<uint8_t> fill = PlacePicture(fillSide, fillSide);
    const FontRaster::Target target{atlas.data(), atlasSide * 4, atlasSide, atlasSide, false,
                                    fill.data(), fillSide * 4, fillSide, fillSide, false};
    struct Place
    {
        int x, baseline;
    };
    SolidGlyph glyph(10, 6);
    for (const Place at : {Place{2, 12}, Place{100, 110}, Place{40, 127}})
    {
        std::fill(atlas.begin(), atlas.end(), uint8_t(0));
        FontRaster::Blit(&glyph.slot, at.x, at.baseline, target);
        const int top = at.baseline - 10;
        for (int r = 0; r < 10; ++r)
            for (int c = 0; c < 6; ++c)
            {
                const uint8_t* p = &atlas[(size_t(top + r) * atlasSide + size_t(at.x + c)) * 4];
                SCOPED_TRACE(testing::Message() << "glyph at " << at.x << "," << top << " row " << r << " column " << c);
                EXPECT_EQ(c * fillSide / atlasSide, p[0]);
                EXPECT_EQ(r * fillSide / atlasSide, p[1]);
                EXPECT_EQ(7, p[2]);
                EXPECT_EQ(255, p[3]);
            }
    }
}

// A fill at least the atlas's size is read at the atlas pixel's own place.
TEST(FontRasterFill, AFillAsLargeAsTheAtlasIsReadInPlace)
{
    const int side = 128;
    std::vector<uint8_t> atlas(size_t(side) * side * 4, 0);
    const std::vector<uint8_t> fill = PlacePicture(side, side);
    const FontRaster::Target target{atlas.data(), side * 4, side, side, false, fill.data(), side * 4, side, side, true};
    SolidGlyph glyph(4, 3);
    FontRaster::Blit(&glyph.slot, 90, 104, target);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
        {
            const uint8_t* p = &atlas[(size_t(100 + r) * side + size_t(90 + c)) * 4];
            EXPECT_EQ(90 + c, p[0]);
            EXPECT_EQ(100 + r, p[1]);
            EXPECT_EQ(255, p[3]);
        }
}

// A face's own bitmaps come one bit a pixel: the bits are read as full or no
// coverage within the row's bytes, never a byte a pixel past them; a glyph
// in a form the atlas does not take, or whose rows are shorter than its
// width, is left out.
TEST(FontRasterFill, OneBitGlyphsAreReadBitByBitAndOtherFormsAreLeftOut)
{
    struct Case
    {
        unsigned char mode;
        int pitch;
        bool drawn;
    } const cases[] = {
        {FT_PIXEL_MODE_MONO, 2, true}, {FT_PIXEL_MODE_MONO, 1, false}, {FT_PIXEL_MODE_LCD, 2, false},
        {FT_PIXEL_MODE_NONE, 2, false}, {FT_PIXEL_MODE_GRAY, 2, false},
    };
    for (Case const& c : cases)
    {
        // Ten pixels across, two rows: 1010000011 and 0111111110.
        std::vector<unsigned char> bits = {0xA0, 0xC0, 0x7F, 0x80};
        FT_GlyphSlotRec slot{};
        slot.bitmap.rows = 2;
        slot.bitmap.width = 10;
        slot.bitmap.pitch = c.pitch;
        slot.bitmap.pixel_mode = c.mode;
        slot.bitmap.buffer = bits.data();
        slot.bitmap_top = 2;
        std::vector<uint8_t> atlas(16 * 4 * 4, 9);
        FontRaster::Target t{};
        t.pixels = atlas.data();
        t.pitch = 16 * 4;
        t.w = 16;
        t.h = 4;
        FontRaster::Blit(&slot, 0, 2, t);
        std::string row0, row1;
        for (int x = 0; x < 10; ++x)
        {
            row0 += atlas[size_t(x) * 4] == 255 ? '1' : atlas[size_t(x) * 4] == 0 ? '0' : '.';
            row1 += atlas[size_t(64 + x * 4)] == 255 ? '1' : atlas[size_t(64 + x * 4)] == 0 ? '0' : '.';
        }
        if (c.drawn)
        {
            EXPECT_EQ(row0, "1010000011") << int(c.mode);
            EXPECT_EQ(row1, "0111111110") << int(c.mode);
        }
        else
            EXPECT_EQ(row0 + row1, std::string(20, '.')) << int(c.mode) << " pitch " << c.pitch;
    }
}
