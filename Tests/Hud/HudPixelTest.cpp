// The HUD drawn by both real render devices, read back from the frame.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>

#include "HudDeviceFixture.h"
#include <unistd.h>

#include "Hud/Fonts/FontManager.h"
#include "Hud/FontWriter.h"
#include "Platform/Files/PlatformFiles.h"
#include "Hud/Overlays/Console.h"
#include "Hud/Text/TextPrinter.h"
#include "Render/Materials/Texture.h"

namespace
{
constexpr uint32_t kBlack = 0xFF000000u;

// Counts of frame pixels inside a rectangle that are near a colour.
int CountNear(Frame const& f, int x0, int y0, int x1, int y1, uint32_t colour, int tolerance)
{
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(f.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(f.width, x1); ++x)
            n += Near(f.At(x, y), colour, tolerance);
    return n;
}

TEST_P(HudDevice, QuadsLandWhereTheirPixelsSayInTheirColours)
{
    ASSERT_TRUE(Begin(kBlack));
    hud->DrawQuad(nullptr, 10, 20, 30, 40, 0xFF00FF00u);
    hud->DrawQuad(nullptr, float(W - 100), float(H - 100), 50, 60, 0xFF0000FFu);
    // Half-transparent red over black blends to half red.
    hud->DrawQuad(nullptr, 300, 300, 20, 20, 0x80FF0000u);
    hud->DrawRect(100, 100, 200, 150, 0xFFFFFFFFu);
    Frame f = End();
    ASSERT_EQ(f.width, W);
    EXPECT_TRUE(Near(f.At(10, 20), 0xFF00FF00u, 2));
    EXPECT_TRUE(Near(f.At(39, 59), 0xFF00FF00u, 2));
    EXPECT_TRUE(Near(f.At(40, 60), kBlack, 2)) << "the quad's right and bottom edges are outside";
    EXPECT_TRUE(Near(f.At(9, 19), kBlack, 2));
    EXPECT_TRUE(Near(f.At(W - 75, H - 70), 0xFF0000FFu, 2));
    EXPECT_TRUE(Near(f.At(310, 310), 0xFF800000u, 3));
    EXPECT_GT(CountNear(f, 100, 99, 201, 102, 0xFFFFFFFFu, 10), 80) << "the outline's top edge";
    EXPECT_TRUE(Near(f.At(150, 125), kBlack, 2)) << "an outline is not filled";
}

// With the ring nearly full, a quad that does not fit goes to the start of
// the ring in the same frame: the vertices of the quad drawn at the end of
// the ring must still be drawn as they were written.
TEST_P(HudDevice, AQuadThatWrapsTheRingLeavesTheQuadsBeforeItIntact)
{
    ASSERT_TRUE(Begin(kBlack));
    hud->SetNextFree(HUD::RingVertices - 8);
    hud->DrawQuad(nullptr, 10, 10, 40, 40, 0xFFFF0000u); // 8184..8189
    EXPECT_EQ(hud->BatchStart(), HUD::RingVertices - 8);
    hud->DrawQuad(nullptr, 60, 10, 30, 40, 0xFF00FF00u); // wraps to 0
    EXPECT_EQ(hud->BatchStart(), 0);
    EXPECT_EQ(hud->NextFree(), 6);
    // Many more wraps in the same frame, each quad in its own place.
    for (int i = 0; i < 3000; ++i)
        hud->DrawQuad(nullptr, float(100 + (i % 50) * 10), float(60 + (i / 50) * 7), 8, 5,
                      0xFF000000u | uint32_t(i % 50) * 5u << 16 | uint32_t(i / 50) * 4u);
    Frame f = End();
    EXPECT_TRUE(Near(f.At(30, 30), 0xFFFF0000u, 2));
    EXPECT_TRUE(Near(f.At(75, 30), 0xFF00FF00u, 2));
    for (int i : {0, 1, 777, 1499, 2999})
    {
        const uint32_t want = 0xFF000000u | uint32_t(i % 50) * 5u << 16 | uint32_t(i / 50) * 4u;
        EXPECT_TRUE(Near(f.At(100 + (i % 50) * 10 + 4, 60 + (i / 50) * 7 + 2), want, 2)) << "quad " << i;
    }
}

// The glyph coverage FreeType gives for a text, placed as the printer
// places it: each glyph's bitmap at its pen position and the face's
// baseline, pens advancing by whole-pixel advances.
struct Reference
{
    int width = 0, height = 0;
    std::vector<unsigned char> coverage;
    int ascender = 0, textHeight = 0, lineHeight = 0;
};

Reference Rasterise(char const* file, int pixels, std::string const& text)
{
    Reference r;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    EXPECT_EQ(0, FT_Init_FreeType(&lib));
    EXPECT_EQ(0, FT_New_Face(lib, file, 0, &face));
    if (!face)
        return r;
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
    int descender = 0;
    for (int code = 32; code < 256; ++code)
    {
        const int cp = code >= 127 && code <= 159 ? 32 : code; // ISO-8859-1
        FT_Load_Char(face, FT_ULong(cp), FT_LOAD_RENDER);
        r.ascender = std::max(r.ascender, face->glyph->bitmap_top);
        descender = std::max(descender, int(face->glyph->bitmap.rows) - face->glyph->bitmap_top);
        if (code == 126)
            r.textHeight = r.ascender + descender;
    }
    r.lineHeight = r.ascender + descender;
    int pen = 0;
    std::vector<std::pair<int, FT_ULong>> pens;
    for (unsigned char c : text)
    {
        pens.push_back({pen, c});
        FT_Load_Char(face, c, FT_LOAD_RENDER);
        pen += int(face->glyph->advance.x >> 6);
    }
    r.width = pen + 4;
    r.height = r.lineHeight + 4;
    r.coverage.assign(size_t(r.width) * size_t(r.height), 0);
    for (auto [x, c] : pens)
    {
        FT_Load_Char(face, c, FT_LOAD_RENDER);
        FT_Bitmap const& bm = face->glyph->bitmap;
        for (int row = 0; row < int(bm.rows); ++row)
            for (int col = 0; col < int(bm.width); ++col)
            {
                const int px = x + face->glyph->bitmap_left + col, py = r.ascender - face->glyph->bitmap_top + row;
                if (px >= 0 && py >= 0 && px < r.width && py < r.height)
                    r.coverage[size_t(py) * size_t(r.width) + size_t(px)] = bm.buffer[row * bm.pitch + col];
            }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return r;
}

// Of the pixels FreeType covers, the share drawn in the colour (or, on the
// anti-aliased edge, drawn at all); of those it leaves empty, the share left
// in the background.
// The pixels left of `split` should be in `colour`, the others in `after`.
// Sizes of 12 pixels and less snap the coverage to full or none.
void CompareText(Frame const& f, Reference const& r, int x, int y, uint32_t colour, int split, uint32_t after,
                 bool snap, double& inked, double& clean)
{
    int ink = 0, inkHit = 0, empty = 0, emptyHit = 0;
    for (int py = 0; py < r.height; ++py)
        for (int px = 0; px < r.width; ++px)
        {
            int c = r.coverage[size_t(py) * size_t(r.width) + size_t(px)];
            if (snap)
                c = c >= 128 ? 255 : 0;
            const uint32_t got = f.At(x + px, y + py);
            // The atlas holds the coverage as colour and alpha; drawn with
            // the text colour and blended by its alpha over black, a pixel
            // shows the colour times the coverage squared.
            if (c >= 96)
            {
                ++ink;
                const uint32_t want = px < split ? colour : after;
                const float k = float(c) / 255.0f * float(c) / 255.0f;
                uint32_t blended = kBlack;
                for (int shift = 0; shift < 24; shift += 8)
                    blended |= uint32_t(float((want >> shift) & 0xFF) * k + 0.5f) << shift;
                inkHit += Near(got, blended, 24);
            }
            else if (c == 0)
            {
                ++empty;
                emptyHit += Near(got, kBlack, 24);
            }
        }
    inked = ink ? double(inkHit) / ink : 0;
    clean = empty ? double(emptyHit) / empty : 0;
}

TEST_P(HudDevice, TextCoversThePixelsFreeTypeGivesInThePaletteColour)
{
    // A size above 12 keeps FreeType's anti-aliasing; 12 and below snaps
    // the coverage to full or none.
    for (int pixels : {12, 24})
    {
        const int index = hud->LoadFont("arial", pixels);
        ASSERT_GE(index, 0);
        hud->SetFont(index);
        const std::string text = "Hag Qy";
        const Reference r = Rasterise(GH_TEST_BINARY_DIR "/Data/Fonts/arial.ttf", pixels, text);
        AtlasFont* font = hud->GetFontManager()->Current();
        ASSERT_NE(font, nullptr);
        {
            int pitch = 0;
            uint8_t* p = static_cast<uint8_t*>(device->LockTexture(font->Atlas, &pitch));
            ASSERT_NE(p, nullptr);
            int lit = 0;
            for (int i = 0; i < font->AtlasWidth * 4 * font->AtlasHeight; i += 4)
                lit += p[i + 3] > 0;
            device->UnlockTexture(font->Atlas);
            EXPECT_GT(lit, 100) << "the atlas holds the glyphs";
        }
        EXPECT_EQ(font->Ascender, r.ascender);
        EXPECT_EQ(font->TextHeight, r.textHeight);
        EXPECT_EQ(font->LineHeight, r.lineHeight);
        EXPECT_EQ(hud->GetTextWidth(text.c_str()), r.width - 4);

        ASSERT_TRUE(Begin(kBlack));
        const int x = 50, y = 60;
        hud->Print(x, y, ("#0" + text).c_str(), 0xFFFFFFFFu);
        // The same text in black ignores its code and draws nothing here.
        hud->Print(x, y + 100, ("#0" + text).c_str(), kBlack);
        Frame f = End();
        const int top = y + font->TextHeight - font->LineHeight;
        double inked = 0, clean = 0;
        // The code colours the first word; the space ends it.
        CompareText(f, r, x, top, ColorCodePalette[0], hud->GetTextWidth("Hag"), 0xFFFFFFFFu, pixels <= 12,
                    inked, clean);
        EXPECT_GT(inked, 0.95) << pixels << " pixels: the covered pixels in 0xFFFFBA7A, then in white";
        EXPECT_GT(clean, 0.97) << pixels << " pixels: the uncovered pixels stay clear";
        EXPECT_EQ(CountNear(f, x, y + 100, x + r.width, y + 100 + r.height, kBlack, 0),
                  r.width * r.height);
    }
}

// Every glyph's cell lies inside its atlas: a glyph wider than an atlas row
// takes a wider atlas, and one wider than the widest atlas refuses the font.
TEST_P(HudDevice, GlyphCellsStayInsideTheAtlas)
{
    struct Case
    {
        unsigned advanceB; // font units, 1000 to the em
        int pixels;
        int minWidth; // 0: the font is refused
    };
    for (Case c : {Case{550, 20, 128}, Case{30000, 20, 1024}, Case{65535, 40, 0}})
    {
        const std::string name = "wide_" + std::to_string(getpid()) + "_" + std::to_string(c.advanceB);
        const std::string path = std::string(GH_TEST_BINARY_DIR "/Data/Fonts/") + name + ".ttf";
        const std::vector<uint8_t> bytes = fontwriter::TinyFont(c.advanceB);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        const int index = hud->LoadFont(name.c_str(), c.pixels);
        std::remove(path.c_str());
        if (c.minWidth == 0)
        {
            EXPECT_LT(index, 0) << "a glyph of " << c.advanceB << " units at " << c.pixels << " pixels fits no atlas";
            continue;
        }
        ASSERT_GE(index, 0) << c.advanceB;
        AtlasFont* font = hud->GetFontManager()->Font(index);
        ASSERT_NE(font, nullptr);
        EXPECT_GE(font->AtlasWidth, c.minWidth);
        for (auto const& g : font->Glyphs)
            for (float uv : g)
                EXPECT_TRUE(uv >= 0.0f && uv <= 1.0f) << c.advanceB << ": " << uv;
    }
}

// An atlas is named by its font and size: a font file that changed since
// its atlas was made must not have its glyphs written past that atlas.
TEST_P(HudDevice, AFontFileThatChangedUnderItsAtlasIsRefused)
{
    const std::string name = "changed_" + std::to_string(getpid());
    const std::string path = std::string(GH_TEST_BINARY_DIR "/Data/Fonts/") + name + ".ttf";
    auto write = [&](unsigned advanceB) {
        const std::vector<uint8_t> bytes = fontwriter::TinyFont(advanceB);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        PlatformFlushListingCache();
    };
    write(550);
    const int first = hud->LoadFont(name.c_str(), 20);
    ASSERT_GE(first, 0);
    write(30000); // 'B' now needs a far wider atlas
    EXPECT_LT(hud->LoadFont(name.c_str(), 20), 0);
    write(550);
    EXPECT_GE(hud->LoadFont(name.c_str(), 20), 0) << "the same file again loads";
    std::remove(path.c_str());
    hud->SetFont(first);
    ASSERT_TRUE(Begin(kBlack));
    hud->Print(10, 10, "AB", 0xFFFFFFFFu);
    End();
}

TEST_P(HudDevice, AColourCodeLastsToTheNextSpace)
{
    const int index = hud->LoadFont("arial", 24);
    ASSERT_GE(index, 0);
    hud->SetFont(index);
    ASSERT_TRUE(Begin(kBlack));
    hud->Print(20, 20, "#2HHH HHH", 0xFFFFFFFFu);
    Frame f = End();
    const int first = hud->GetTextWidth("HHH");
    const int space = hud->GetTextWidth(" ");
    EXPECT_GT(CountNear(f, 20, 20, 20 + first, 60, ColorCodePalette[2], 24), 40);
    EXPECT_EQ(CountNear(f, 20, 20, 20 + first, 60, 0xFFFFFFFFu, 24), 0);
    EXPECT_GT(CountNear(f, 20 + first + space, 20, 20 + 2 * first + space, 60, 0xFFFFFFFFu, 24), 40);
    EXPECT_EQ(CountNear(f, 20 + first + space, 20, 20 + 2 * first + space, 60, ColorCodePalette[2], 24), 0);
}

// Opening the console and drawing a frame shows its prompt in the console
// colour inside the console's frame.
TEST_P(HudDevice, TheOpenConsoleShowsItsPromptInsideItsFrame)
{
    hud->console.Activate(true, 0);
    ASSERT_TRUE(Begin(kBlack));
    hud->console.Render();
    Frame f = End();
    const float sx = float(W) / 1024.0f, sy = float(H) / 768.0f;
    const int left = int(30 * sx), top = int(30 * sy);
    const int right = int((30 + 964) * sx), bottom = int((30 + 360) * sy);
    // The prompt's cell: at the left of the edit line, above the frame's
    // bottom.
    hud->SetFont("courbd", 20);
    const int th = hud->GetTextHeight();
    const int px = int(10 * sx) + left;
    const int py = top + int(360 * sy) - 20 - th + 10;
    EXPECT_GT(CountNear(f, px, py, px + hud->GetTextWidth(">"), py + th, Console::TextColor, 24), 3);
    EXPECT_GE(px, left);
    EXPECT_LE(py + th, bottom);
    EXPECT_LT(px, right);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, HudDevice, ::testing::Values(1, 2),
                         [](::testing::TestParamInfo<int> const& info) {
                             return info.param == 1 ? std::string("Lumen") : std::string("Lumen10");
                         });
} // namespace
