// The glyph pages and the UTF-8 printer of the Chinese configuration, and
// the readers of the character map and the page cache.

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "Core/Files/GFileManager.h"
#include "HudDeviceFixture.h"
#include "Hud/Fonts/ScalableFont.h"
#include "Hud/Text/TextPrinter.h"
#include "Script/Script.h"

namespace
{
// Runs the HUD with the Chinese setting, under which it uses ScalableFont and TextPrinter. The
// font files sit in a private tree, so the caches written by one test do not reach another.
class ChineseHud : public HudDevice
{
protected:
    void SetUp() override
    {
        tree = std::make_unique<PrivateTree>(std::initializer_list<char const*>{"Fonts"});
        ASSERT_TRUE(GScript.Init());
        // Has to be set before HudDevice::SetUp, where the HUD picks its font manager and printer
        // by language.
        GScript.DoString("Cfg = { Language = 'chinese' }");
        HudDevice::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it is checked
        // here before hud is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        fonts = dynamic_cast<ScalableFont*>(hud->GetFontManager());
        ASSERT_NE(fonts, nullptr);
        ASSERT_NE(dynamic_cast<TextPrinter*>(hud->GetPrinter()), nullptr);
    }
    void TearDown() override
    {
        // Undone in reverse order: the HUD goes before the script host and the font tree it was
        // set up with.
        HudDevice::TearDown();
        GScript.Release();
        tree.reset();
    }
    std::string Cache(int pixels) const { return tree->Data("Fonts/MingLiu_" + std::to_string(pixels) + ".uv"); }
    std::unique_ptr<PrivateTree> tree;
    // Borrowed from the HUD and not deleted here.
    ScalableFont* fonts = nullptr;
};

TEST_P(ChineseHud, PagesPerPixelSizeCappedAt36WhateverTheFaceName)
{
    ASSERT_GE(fonts->PageCount(), 1);
    EXPECT_EQ(fonts->Page(0)->PixelSize, 10) << "the default page";
    EXPECT_GT(fonts->Codes().Size(), 90);
    hud->SetFont("arial", 400);
    ASSERT_NE(fonts->CurrentPage(), nullptr);
    EXPECT_EQ(fonts->CurrentPage()->PixelSize, 36);
    // Both 400 and 500 end at the 36-pixel cap, so the second request must find the page already
    // built and leave the count alone.
    const int pages = fonts->PageCount();
    hud->SetFont("timesbd", 500);
    EXPECT_EQ(fonts->PageCount(), pages) << "the same page for any face";
    hud->SetFont("anything");
    EXPECT_EQ(fonts->CurrentPage(), fonts->Page(0));
    // Each built page leaves its cache.
    std::ifstream cache(Cache(36), std::ios::binary);
    EXPECT_TRUE(cache.good());
}

TEST_P(ChineseHud, LatinUsesHalfItsCellAndMissingCharactersDrawAsAQuestionMark)
{
    hud->SetFont(0);
    ScalableFontPage* page = fonts->CurrentPage();
    ASSERT_NE(page, nullptr);
    ScalableFontPage::Entry const* a = page->Find('A');
    ASSERT_NE(a, nullptr);
    // Half the cell, turned from atlas coordinates into pixels. With u0 0.25, u1 0.5 and an atlas
    // 256 wide, the cell is 64 pixels and the text width 32.
    EXPECT_EQ(hud->GetTextWidth("A"), int((a->u1 - (a->u1 - a->u0) / 2 - a->u0) * page->AtlasWidth));
    EXPECT_EQ(hud->GetTextWidth("\xc3\xa9"), hud->GetTextWidth("?")) << "U+00E9 is not in the page";
    // The colour code #1 takes up no width.
    EXPECT_EQ(hud->GetTextWidth("ab#1cd"), hud->GetTextWidth("abcd"));
    EXPECT_EQ(hud->GetTextHeight("x\ny"), 2 * hud->GetTextHeight());
    // Malformed UTF-8 is skipped, never read past.
    EXPECT_EQ(hud->GetTextWidth("a\xff\xfe" "b"), hud->GetTextWidth("ab"));
    // E4 opens a three-byte sequence, but the string ends right after it; the printer must stop at
    // the terminator.
    EXPECT_EQ(hud->GetTextWidth("ab\xe4"), hud->GetTextWidth("ab"));
    ASSERT_TRUE(Begin(0xFF000000u));
    // The #0 code overrides the white passed in, so the pixels counted below are compared with
    // palette entry 0.
    hud->Print(10, 10, "#0HELLO \xe4\xbd\xa0", 0xFFFFFFFFu);
    Frame f = End();
    int lit = 0;
    for (int y = 10; y < 40; ++y)
        for (int x = 10; x < 200; ++x)
            lit += Near(f.At(x, y), ColorCodePalette[0], 40);
    EXPECT_GT(lit, 10);
}

TEST_P(ChineseHud, APageWithItsCacheAndPictureSkipsTheFace)
{
    hud->SetFont(0);
    ScalableFontPage* page = fonts->CurrentPage();
    DynamicArray<unsigned char> bytes;
    page->WriteCache(bytes);
    ScalableFontPage copy;
    // Read into an empty page, so what is compared below can only come from the cache bytes.
    ASSERT_TRUE(copy.ReadCache(bytes.data, bytes.Size()));
    EXPECT_EQ(copy.EntryCount(), page->EntryCount());
    EXPECT_EQ(copy.TextHeight, page->TextHeight);
    ASSERT_NE(copy.Find('Q'), nullptr);
    EXPECT_EQ(copy.Find('Q')->u0, page->Find('Q')->u0);

    // Damage: a count that does not fit, a coordinate that is not finite.
    DynamicArray<unsigned char> bad = bytes;
    bad[0] = 0xFF;
    EXPECT_FALSE(copy.ReadCache(bad.data, bad.Size()));
    bad = bytes;
    // Bytes 20 to 23 are a little-endian float, here 0x7FC00000.
    bad[20] = 0x00;
    bad[21] = 0x00;
    bad[22] = 0xC0;
    bad[23] = 0x7F; // a NaN u0
    EXPECT_FALSE(copy.ReadCache(bad.data, bad.Size()));
    // The page held good entries from the first read; a failed read leaves it empty, not half
    // filled or stale.
    EXPECT_EQ(copy.EntryCount(), 0);
    EXPECT_FALSE(copy.ReadCache(bytes.data, 10));
}

INSTANTIATE_TEST_SUITE_P(SecondDevice, ChineseHud, ::testing::Values(2),
                         [](::testing::TestParamInfo<int> const&) { return std::string("Lumen10"); });

TEST(CharMap, LinesGiveCodePointsAfterTheColon)
{
    // The line "7" has no colon and adds no entry, so 66 is third. 1114112 is 0x110000, one above
    // the last Unicode code point, and the 2000 digits test an overlong line.
    const std::string text = "12:20320\nabc:65\n7\n8:66 trailing\n9:1114112\n10:-5\n" + std::string(2000, '1') + "\n";
    DynamicArray<int> codes;
    ScalableFont::ParseCharMap(text.data(), text.size(), codes);
    ASSERT_GE(codes.Size(), 3);
    EXPECT_EQ(codes[0], 20320);
    EXPECT_EQ(codes[1], 0) << "only the first number";
    EXPECT_EQ(codes[2], 66);
    for (int i = 0; i < codes.Size(); ++i)
        EXPECT_LE(codes[i], 0x10FFFF);
}

TEST(GlyphMap, CodePointsSixteenApartShareABucketAndAreBothFound)
{
    ScalableFontPage page;
    // 65, 81 and 97 all leave 1 when divided by 16. The first two share a bucket, and 97 is looked
    // up there without being stored.
    page.Insert(65, 0.1f, 0, 0.2f, 1);
    page.Insert(81, 0.3f, 0, 0.4f, 1);
    ASSERT_NE(page.Find(65), nullptr);
    ASSERT_NE(page.Find(81), nullptr);
    EXPECT_FLOAT_EQ(page.Find(65)->u0, 0.1f);
    EXPECT_FLOAT_EQ(page.Find(81)->u0, 0.3f);
    EXPECT_EQ(page.Find(97), nullptr) << "neither it nor ? is there";
    page.Insert('?', 0.5f, 0, 0.6f, 1);
    // Find falls back to the question mark's entry for an unknown code point, and gives null only
    // while that is absent too.
    EXPECT_FLOAT_EQ(page.Find(97)->u0, 0.5f);
}
} // namespace
