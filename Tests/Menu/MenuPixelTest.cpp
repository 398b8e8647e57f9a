// The menu page drawn by a real render device (both plug-ins) with the
// staged pictures and fonts, read back as pixels.
#include <gtest/gtest.h>

#include "Hud/HudDeviceFixture.h"
#include "MenuFixture.h"
#include "Menu/MenuItemBorder.h"
#include "Menu/MenuItemCheckbox.h"
#include "Menu/MenuItemImageButton.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Menu/MenuItemList.h"

namespace
{
constexpr uint32_t kNormal = 0xFF0000FF;  // labels: blue
constexpr uint32_t kHover = 0xFFFFFF00;   // under the mouse: yellow
constexpr uint32_t kDesc = 0xFF00FFFF;    // descriptions: cyan
constexpr uint32_t kChecked = 0xFFE61E1E; // the checked box's inside
constexpr uint32_t kCursor = 0xFF50FF78;  // the cursor's inside

class MenuPixels : public HudDevice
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

    Frame Draw()
    {
        EXPECT_TRUE(Begin(0xFF000000));
        menu->Render();
        return End();
    }

    // Pixels near a colour in [x0, x1) x [y0, y1).
    static int Count(Frame const& f, int x0, int y0, int x1, int y1, uint32_t colour, int tolerance = 24)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += Near(f.At(x, y), colour, tolerance);
        return n;
    }

    MenuItem* Label(char const* name, char const* text, char const* desc, int x, int y)
    {
        MenuItem* item = menu->screen.AddTextButton(name, text, desc);
        item->SetColors(kNormal, 0xFF808080, kHover, kDesc);
        item->SetPosition(x, y);
        return item;
    }

    menutest::TestInput input;
    KilnMenu* menu = nullptr;
};

TEST_P(MenuPixels, ACheckboxOverASettingsPanelTheHoveredLabelAndTheCursor)
{
    // The checkbox comes first in the page and the panel after it: the
    // panel is still drawn below it.
    auto* box = static_cast<MenuItemCheckbox*>(menu->screen.AddCheckbox("Box", "Box", ""));
    box->SetChecked(true);
    box->SetColors(kNormal, 0xFF808080, kHover, kDesc);
    box->SetPosition(200, 200);
    auto* panel = static_cast<MenuItemBorder*>(menu->screen.AddBorder("SettingsPanel"));
    panel->SetSize(400, 300);
    panel->SetPosition(100, 100);
    Label("Hover", "Hover", "Desc", 300, 400);
    Label("Plain", "Plain", "Other", 300, 500);
    menu->SetMouseTexture(0, 0, "HUD/kursor", 0);
    menu->ShowMouse(true);
    ASSERT_NE(menu->GetMouseTexture(), nullptr);

    const float sx = float(W) / 1024.0f, sy = float(H) / 768.0f;
    const int hx = int(300 * sx), hy = int(400 * sy);
    input.mx = hx + 2;
    input.my = hy + 4;
    menu->Render(); // lays the page out and finds the item under the mouse
    const Frame f = Draw();

    // The box: 32 x 32 picture units at its place, filled in red.
    const int bx = int(200 * sx), by = int(200 * sy), bs = int(32 * sx);
    EXPECT_GT(Count(f, bx + 4, by + 4, bx + bs - 4, by + bs - 4, kChecked), (bs - 8) * (bs - 8) * 8 / 10);
    // The panel's stripes around it (not the clear colour).
    EXPECT_FALSE(Near(f.At(int(150 * sx), int(330 * sy)), 0xFF000000, 4));

    // The hovered label in its hover colour, the other in its own.
    const int lh = int(60 * sy);
    EXPECT_GT(Count(f, hx, hy, hx + int(200 * sx), hy + lh, kHover), 40);
    EXPECT_EQ(Count(f, hx, hy, hx + int(200 * sx), hy + lh, kNormal, 8), 0);
    const int py = int(500 * sy);
    EXPECT_GT(Count(f, hx, py, hx + int(200 * sx), py + lh, kNormal), 40);
    EXPECT_EQ(Count(f, hx, py, hx + int(200 * sx), py + lh, kHover, 8), 0);

    // The hovered item's description at menu y 700 (pixel 546 at 800 x 600).
    const int dy = int(700 * sy);
    EXPECT_GT(Count(f, 0, dy, W, dy + int(40 * sy), kDesc), 20);
    EXPECT_EQ(Count(f, 0, dy - int(40 * sy), W, dy - 2, kDesc, 8), 0);

    // The cursor at the mouse, at the picture's own 24 pixels whatever the
    // screen size.
    EXPECT_GT(Count(f, input.mx, input.my, input.mx + 24, input.my + 24, kCursor), 60);
    EXPECT_EQ(Count(f, input.mx + 24, input.my, input.mx + 60, input.my + 24, kCursor), 0);
    EXPECT_EQ(Count(f, input.mx, input.my + 24, input.mx + 24, input.my + 60, kCursor), 0);
}

TEST_P(MenuPixels, OfOverlappingItemsOnlyTheFirstIsUnderTheMouse)
{
    MenuItem* a = Label("A", "Same", "", 300, 400);
    MenuItem* b = Label("B", "Same", "", 300, 400);
    input.mx = int(310 * float(W) / 1024.0f);
    input.my = int(410 * float(H) / 768.0f);
    menu->Render();
    EXPECT_TRUE(a->UnderMouse());
    EXPECT_FALSE(b->UnderMouse());
}

// The rows' lines follow the font: a click selects the row under the
// mouse, a second click on it reports a double click (never for row 0).
TEST_P(MenuPixels, ListRowsAreSelectedAndDoubleClickedByTheMouse)
{
    auto* list = static_cast<MenuItemList*>(menu->screen.AddList("L", false));
    list->SetColors(kNormal, 0xFF808080, kHover, kDesc);
    list->SetBigFont("arial", 20);
    list->SetMaxHeight(200);
    for (char const* t : {"zero", "one", "two"})
        list->AddItem(t, nullptr);
    list->SetPosition(100, 100);
    menu->Render();
    ASSERT_GE(list->GetRowsThatFit(), 3);
    HUD* h = graphics->hud;
    h->SetFont("arial", "", 20);
    const int th = h->GetTextHeight();
    auto clickRow = [&](int k) {
        input.mx = list->GetScreenX() + 10;
        input.my = int(14 * list->GetScaleY()) + k * th + list->GetScreenY() + th / 2;
        menu->Render();
        menu->screen.SendEvent(MenuEventDown, 1, nullptr);
        return menu->screen.SendEvent(MenuEventUp, 1, nullptr);
    };
    struct Step
    {
        int row;
        int selected;
        int doubleClicked;
    } const steps[] = {{1, 1, -1}, {1, 1, 1}, {2, 2, -1}, {0, 0, -1}, {0, 0, -1}};
    for (Step const& s : steps)
    {
        EXPECT_TRUE(clickRow(s.row)) << s.row;
        EXPECT_EQ(list->GetSelectedIndex(), s.selected) << s.row;
        EXPECT_EQ(list->GetDoubleClickedIndex(), s.doubleClicked) << s.row;
    }
}

TEST_P(MenuPixels, AnImageButtonKeepsOneReferenceAPictureAndItsGlowCanBeReleased)
{
    auto* b = static_cast<MenuItemImageButton*>(
        menu->screen.AddImageButton("I", "", "", "HUD/celowniki/1", "HUD/celowniki/2", "HUD/celowniki/3"));
    Texture* normal = graphics->materials->FindTexture("HUD/celowniki/1");
    ASSERT_NE(normal, nullptr);
    const int refs = normal->RefCount;
    b->SetTextures("HUD/celowniki/1", "HUD/celowniki/2", "HUD/celowniki/3");
    EXPECT_EQ(normal->RefCount, refs);
    ASSERT_TRUE(GScript.Initialized());
    GScript.DoString("KMENU.SetButtonGlowAnim('I', 'HUD/celowniki/2')");
    EXPECT_NE(b->GetGlowTexture(), nullptr);
    GScript.DoString("KMENU.SetButtonGlowAnim('I')");
    EXPECT_EQ(b->GetGlowTexture(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, MenuPixels, ::testing::Values(1, 2),
                         [](testing::TestParamInfo<int> const& i) { return "Device" + std::to_string(i.param); });
} // namespace
