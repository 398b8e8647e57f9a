// The menu page drawn by a real render device (both plug-ins) with the
// staged pictures and fonts, read back as pixels.
#include <gtest/gtest.h>

#include <iterator>
#include <utility>
#include <vector>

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

// The sample's main menu as its scripts build it, in a window of the size
// given: every label and the description line of the label under the mouse
// stand clear of each other and inside the window, in the order players
// expect, "Quit" last.
template <int Width, int Height> class MainMenuPageAt : public MenuPixels
{
protected:
    MainMenuPageAt()
    {
        W = Width;
        H = Height;
    }

    // Rows of the frame holding at least two pixels near the colour.
    static std::vector<bool> Rows(Frame const& f, int w, int h, uint32_t colour)
    {
        std::vector<bool> rows(size_t(h), false);
        for (int y = 0; y < h; ++y)
            rows[size_t(y)] = Count(f, 0, y, w, y + 1, colour, 12) >= 2;
        return rows;
    }
    // Runs of marked rows as [first, last] pairs, top to bottom; a run
    // goes on over a gap of up to three rows (the thin rows of one line of
    // text, between its letters and their descenders).
    static std::vector<std::pair<int, int>> Bands(std::vector<bool> const& rows)
    {
        std::vector<std::pair<int, int>> bands;
        for (int y = 0; y < int(rows.size()); ++y)
            if (rows[size_t(y)])
            {
                if (bands.empty() || bands.back().second < y - 4)
                    bands.emplace_back(y, y);
                else
                    bands.back().second = y;
            }
        return bands;
    }

    void CheckThePage()
    {
        if (W != Width || H != Height)
            GTEST_SKIP() << "the device gives a window of " << W << " x " << H << ", not " << Width << " x " << Height;
        // The page's own look, its label and description colours made
        // plain for the count.
        GScript.DoFile("../Data/LScripts/Main/Cfg.lua");
        GScript.DoString("%s", "GetIronwakeVersionString = GetIronwakeVersionString or function() return '1.4' end "
                               "Game = Game or {} KilnMenu = KilnMenu or {} "
                               "DoFile('../Data/LScripts/Menu/FrontEnd.lua') "
                               "KilnMenu.Look.Normal = 0xFF0000FF KilnMenu.Look.Hover = 0xFFFFFF00 "
                               "KilnMenu.Look.Desc = 0xFF00FFFF KilnMenu:ActivateScreen(MainMenu)");
        char const* const order[] = {"Play", "Options", "Multiplayer", "CreateServer", "Credits", "Quit"};
        constexpr int kItems = int(std::size(order));
        ASSERT_EQ(kItems, menu->screen.ItemCount());
        menu->Render(); // lays the page out
        for (int i = 0; i < kItems; ++i)
        {
            SCOPED_TRACE(order[i]);
            MenuItem* item = menu->screen.FindItem(order[i]);
            ASSERT_NE(nullptr, item);
            input.mx = item->GetScreenX() + item->GetWidth() / 2;
            input.my = item->GetScreenY() + item->GetHeight() / 2;
            menu->Render();
            ASSERT_TRUE(item->UnderMouse());
            const Frame f = Draw();
            const std::vector<bool> normal = Rows(f, W, H, kNormal), hover = Rows(f, W, H, kHover),
                                    desc = Rows(f, W, H, kDesc);
            std::vector<bool> labels(normal.size());
            for (size_t y = 0; y < labels.size(); ++y)
                labels[y] = normal[y] || hover[y];
            // Six labels, one below the other, the hovered one in its place.
            const auto labelBands = Bands(labels), hoverBands = Bands(hover), descBands = Bands(desc);
            std::string seen;
            for (auto const& [name, bands] :
                 {std::pair{"labels", labelBands}, {"hovered", hoverBands}, {"description", descBands}})
            {
                seen += std::string(" ") + name + ":";
                for (auto const& [top, bottom] : bands)
                    seen += " " + std::to_string(top) + ".." + std::to_string(bottom);
            }
            SCOPED_TRACE(seen);
            ASSERT_EQ(size_t(kItems), labelBands.size()) << "the labels run together or one is missing";
            ASSERT_EQ(1u, hoverBands.size());
            EXPECT_EQ(labelBands[size_t(i)], hoverBands[0]) << "the label under the mouse is not item " << i + 1;
            // The description: one line, below every label and clear of
            // them, inside the window.
            ASSERT_EQ(1u, descBands.size()) << "no description line, or one broken by a label";
            const auto [descTop, descBottom] = descBands[0];
            EXPECT_GT(descTop, labelBands.back().second + 4) << "the description line meets the last label";
            EXPECT_LT(descBottom, H - 2) << "the description line runs out of the window";
            EXPECT_GT(labelBands.front().first, 1) << "the first label runs out of the window";
        }
    }
};
using MainMenuPage640 = MainMenuPageAt<640, 480>;
using MainMenuPage800 = MainMenuPageAt<800, 600>;
using MainMenuPage1024 = MainMenuPageAt<1024, 768>;
TEST_P(MainMenuPage640, ItemsAndDescriptionStandClearInsideTheWindow) { CheckThePage(); }
TEST_P(MainMenuPage800, ItemsAndDescriptionStandClearInsideTheWindow) { CheckThePage(); }
TEST_P(MainMenuPage1024, ItemsAndDescriptionStandClearInsideTheWindow) { CheckThePage(); }
INSTANTIATE_TEST_SUITE_P(BothDevices, MainMenuPage640, ::testing::Values(1, 2),
                         [](testing::TestParamInfo<int> const& i) { return "Device" + std::to_string(i.param); });
INSTANTIATE_TEST_SUITE_P(BothDevices, MainMenuPage800, ::testing::Values(1, 2),
                         [](testing::TestParamInfo<int> const& i) { return "Device" + std::to_string(i.param); });
INSTANTIATE_TEST_SUITE_P(BothDevices, MainMenuPage1024, ::testing::Values(1, 2),
                         [](testing::TestParamInfo<int> const& i) { return "Device" + std::to_string(i.param); });
} // namespace
