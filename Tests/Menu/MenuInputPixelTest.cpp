// The input items with real fonts on both render devices: the key page's
// scroll range, the coloured player name and the character grid, read back
// as pixels where it is the drawing that matters.
#include <gtest/gtest.h>

#include <cmath>

#include "Hud/HudDeviceFixture.h"
#include "Hud/Text/TextPrinter.h"
#include "MenuFixture.h"
#include "Menu/MenuItemColorPicker.h"
#include "Menu/MenuItemKeyControl.h"
#include "Menu/MenuItemTextEdit.h"

namespace
{
class MenuInputPixels : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        GEngine->input = &input;
        menu = graphics->menu;
        ASSERT_TRUE(GScript.Init());
    }
    void TearDown() override
    {
        if (menu)
            menu->Clear();
        if (GEngine)
            GEngine->input = nullptr;
        GScript.Release();
        HudDevice::TearDown();
    }
    static int Count(Frame const& f, int x0, int y0, int x1, int y1, uint32_t colour, int tolerance = 20)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += Near(f.At(x, y), colour, tolerance);
        return n;
    }

    menutest::TestInput input;
    KilnMenu* menu = nullptr;
};

TEST_P(MenuInputPixels, TenKeyRowsWithRoomForSevenScrollOverThree)
{
    GScript.DoString("KMENU.SetMenuWidth(900) for i = 1, 10 do KMENU.AddKeyControl('Row' .. i, 'Action', '', '', "
                     "'A', 'B') KMENU.SetItemFonts('Row' .. i, 'arial', 24, 'arial', 12) end");
    hud->SetFont("arial", "", 24);
    const int th = hud->GetTextHeight();
    ASSERT_GT(th, 1);
    // A bar 130 units longer than seven rows less a pixel.
    const int room = 130 + int(std::ceil(double(7 * th - 1) * 768.0 / double(H)));
    GScript.DoString("KMENU.AddScroller('Scroll', '', '', 0, 20, 0, 0)");
    GScript.DoString("KMENU.SetScrollerHeight('Scroll', %d)", room);
    menu->screen.Render();
    MenuItemScroller* s = menu->screen.GetScroller();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetMin(), 0);
    EXPECT_EQ(s->GetMax(), 2);
    // Three rows hidden from the scripts: seven rows fit.
    GScript.DoString("for i = 1, 3 do KMENU.SetItemVisibility('Row' .. i, false) end");
    EXPECT_EQ(s->GetMax(), 0);
    // A row past the rows shown is hidden; the header row always sits 10
    // units above the top.
    GScript.DoString("for i = 1, 3 do KMENU.SetItemVisibility('Row' .. i, true) end KMENU.SetKeyItemIndex('Row1', 0)"
                     "KMENU.SetKeyItemIndex('Row10', 40)");
    menu->screen.Render();
    auto* header = static_cast<MenuItemKeyControl*>(menu->screen.FindItem("Row1"));
    EXPECT_EQ(header->GetScreenY(), int(float(menu->screen.GetTopPos() - 10) * float(H) / 768.0f));
    EXPECT_EQ(menu->screen.FindItem("Row10")->GetScreenY(), -1);
}

// The name prints with its colour codes in effect; any other edit shows the
// codes as typed, in its own colour.
TEST_P(MenuInputPixels, ThePlayerNameIsDrawnInItsColoursAndAPlainEditShowsTheCodes)
{
    constexpr uint32_t kNormal = 0xFF0000FF;
    const uint32_t colour8 = ColorCodePalette[8];
    for (char const* name : {"PlayerName", "Plain"})
    {
        menu->screen.Clear(false);
        MenuItem* e = menu->screen.AddTextEdit(name, "N", "", 16, "#8WWW");
        e->SetBigFont("arial", 40);
        e->SetColors(kNormal, 0xFF808080, kNormal, kNormal);
        e->SetPosition(100, 300);
        menu->Render();
        EXPECT_TRUE(Begin(0xFF000000));
        menu->Render();
        const Frame f = End();
        const int y0 = int(300.0f * float(H) / 768.0f);
        const int red = Count(f, 0, y0, W, y0 + 50, colour8);
        if (std::string(name) == "PlayerName")
            EXPECT_GT(red, 60) << "the letters in colour 8";
        else
            EXPECT_EQ(red, 0) << "the code shown as typed, nothing in colour 8";
    }
}

TEST_P(MenuInputPixels, TheCharacterGridTypesIntoTheNameWhileItEditsAndItsRightColumnsAreCommands)
{
    auto* name = static_cast<MenuItemTextEdit*>(menu->screen.AddTextEdit("PlayerName", "N", "", 16, ""));
    auto* grid = static_cast<MenuItemCharPicker*>(menu->screen.AddCharPicker("CharPicker", "", ""));
    grid->SetBigFont("arial", 20);
    grid->SetPosition(50, 400);
    grid->CalcSize();
    hud->SetFont("arial", "", 20);
    const int cw = hud->GetTextWidth("W"), th = hud->GetTextHeight();
    ASSERT_GT(cw, 0);
    auto click = [&](int column, int row, int dy = 0) {
        input.mx = grid->GetScreenX() + column * cw + cw / 2;
        input.my = grid->GetScreenY() + row * th + th / 2 + dy;
        grid->SetUnderMouse(true);
        grid->SendEvent(MenuEventDown, 1, nullptr);
    };
    click(1, 1); // 'A' (65): recorded only, the name is not editing
    EXPECT_EQ(grid->GetLastChar(), 'A');
    EXPECT_EQ(name->EditText(), "");
    name->SetEditMode(true);
    click(1, 1);
    click(31, 2); // 127 is never typed
    click(3, 0);  // '#' is neither shown nor typed
    click(2, 2);  // 'b'
    EXPECT_EQ(name->EditText(), "Ab");
    click(35, 0); // upper half: Backspace
    EXPECT_EQ(name->EditText(), "A");
    click(35, 2); // lower half: Enter
    EXPECT_FALSE(name->IsInEditMode());
}

INSTANTIATE_TEST_SUITE_P(BothDevices, MenuInputPixels, ::testing::Values(1, 2),
                         [](testing::TestParamInfo<int> const& i) { return "Device" + std::to_string(i.param); });
} // namespace
