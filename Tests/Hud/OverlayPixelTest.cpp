// The scoreboard and the class selector drawn by both render devices: the
// header and a player's row land in their colours at the rows the table's
// arithmetic gives, and a selected class cell without a picture is its
// grey over the cleared frame.

#include "HudDeviceFixture.h"
#include "Hud/Overlays/ClassSelector.h"
#include "Hud/Overlays/MPStats.h"
#include "Script/Script.h"

namespace
{
class OverlayPixels : public HudDevice
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GScript.Init());
        HudDevice::SetUp();
    }
    void TearDown() override
    {
        HudDevice::TearDown();
        GScript.Release();
    }
    // Pixels near the colour in rows [top, bottom) and columns [left, right).
    static int Count(Frame const& f, uint32_t colour, int left, int right, int top, int bottom)
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                n += Near(f.At(x, y), colour, 10);
        return n;
    }
};

TEST_P(OverlayPixels, ScoreboardHeaderAndRowAtTheirScaledRows)
{
    GScript.DoString("TXT = { MPStats = { Player = 'WWWWWW', Frags = 'F' }, Menu = {} }");
    MPStats::LoadTexts();
    MPStats& stats = hud->mpStats;
    MPStatsPlayer p;
    p.id = 1;
    p.name = "MMMMMMMM";
    stats.Update(p);
    stats.Activate(true);
    ASSERT_TRUE(Begin(0xFF000000));
    stats.Draw();
    hud->SetFont(stats.FontName().AsChar(), stats.FontSize());
    const int th = hud->GetTextHeight();
    Frame f = End();
    ASSERT_GT(th, 0);
    const float sx = float(W) / 1024.0f, sy = float(H) / 768.0f;
    const int left = int(float(stats.X()) * sx), right = int(float(stats.X() + 225) * sx);
    const int header = int(float(stats.Y() + 16) * sy);
    const int row = int(float(th) + float(stats.Y() + 38) * sy);
    EXPECT_GT(Count(f, 0xFFFF0000, left, right, header, header + th), 10);
    EXPECT_EQ(0, Count(f, 0xFFFF0000, left, right, 0, header - 1));
    EXPECT_GT(Count(f, 0xFFFFBA7A, left, right, row, row + th), 10);
    EXPECT_EQ(0, Count(f, 0xFFFFBA7A, left, right, header, row - 1));

    // Hidden, the next frame has neither.
    stats.Activate(false);
    ASSERT_TRUE(Begin(0xFF000000));
    stats.Draw();
    Frame g = End();
    EXPECT_EQ(0, Count(g, 0xFFFF0000, 0, W, 0, H));
    EXPECT_EQ(0, Count(g, 0xFFFFBA7A, 0, W, 0, H));
}

TEST_P(OverlayPixels, SelectedClassCellWithoutAPictureIsGrey)
{
    ClassSelector& sel = hud->classSelector;
    sel.AddClass(5, "", "");
    sel.AddClass(6, "", "");
    sel.ShowClassSelector(true);
    sel.SetSelected(5);
    ASSERT_TRUE(Begin(0xFF000000));
    sel.Render();
    Frame f = End();
    const float sx = float(W) / 1024.0f, sy = float(H) / 768.0f;
    SelectorEntry const* a = sel.Entry(0);
    SelectorEntry const* b = sel.Entry(1);
    auto middle = [&](SelectorEntry const* e) {
        return f.At(int(float(e->x + e->width / 2) * sx), int(float(e->y + e->height / 2) * sy));
    };
    // 0x99373737 and 0x993C1E00 over black.
    EXPECT_TRUE(Near(middle(a), 0xFF212121, 3)) << std::hex << middle(a);
    EXPECT_TRUE(Near(middle(b), 0xFF241200, 3)) << std::hex << middle(b);
    sel.Activate(false);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, OverlayPixels, ::testing::Values(1, 2),
                         [](::testing::TestParamInfo<int> const& info) {
                             return info.param == 1 ? std::string("Lumen") : std::string("Lumen10");
                         });
} // namespace
