// The credits roll: the credits file's lines and their codes, the fade of
// the text window's edges, the scroll speed, and the roll itself on both
// render devices (a key release ends it and the main page follows; a
// missing movie or file plays nothing).

#include <memory>
#include <string>

#include "HudDeviceFixture.h"
#include "Hud/Movies/Movie.h"
#include "Menu/CreditsRoll.h"
#include "Menu/KilnMenu.h"
#include "MovieWriter.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"

namespace
{
std::vector<CreditLine> Read(std::string const& text)
{
    std::vector<CreditLine> lines;
    credits::ReadLines(text.data(), text.size(), lines);
    return lines;
}

TEST(CreditLines, CodesPickSizeAndColourAndTitlesGetBlankLinesAround)
{
    const auto lines = Read("11Title\n15Not drawn\n4\n34a##b\n23Sub\r\n");
    // Every line starting with 1 or 2 is a title between two blank lines,
    // drawn or not: "11Title", "15Not drawn" and "23Sub".
    ASSERT_EQ(11u, lines.size());
    for (size_t blank : {0u, 2u, 3u, 5u, 8u, 10u})
        EXPECT_FALSE(lines[blank].drawn) << blank;
    EXPECT_TRUE(lines[1].drawn);
    EXPECT_STREQ("Title", lines[1].Shown());
    EXPECT_EQ(40, lines[1].size);
    EXPECT_EQ(0xFFFFFFu, lines[1].colour);
    EXPECT_FALSE(lines[4].drawn) << "a second code of 5";
    EXPECT_FALSE(lines[6].drawn) << "one character";
    EXPECT_STREQ("a  b", lines[7].Shown()) << "each # a space";
    EXPECT_EQ(24, lines[7].size);
    EXPECT_EQ(0xD60017u, lines[7].colour);
    EXPECT_STREQ("Sub\r", lines[9].Shown()) << "the carriage return stays";
    EXPECT_EQ(32, lines[9].size);
    EXPECT_EQ(0xD1D1D1u, lines[9].colour);

    // A line over 1023 characters goes on as the next line.
    const auto longLines = Read("33" + std::string(1500, 'x'));
    ASSERT_EQ(2u, longLines.size());
    EXPECT_EQ(1023, longLines[0].text.Len());
    // However many lines a file has, no more than the bound are kept.
    std::string many;
    for (int i = 0; i < 30000; ++i)
        many += "33x\n";
    EXPECT_EQ(credits::MaxLines, Read(many).size());
}

TEST(CreditLines, TheWindowFadesAtItsEdgesAndScrollsAPixelAStep)
{
    struct Case
    {
        int slot, scroll, alpha;
    } const cases[] = {{0, 0, 128}, {1, 0, 255}, {5, 0, 255}, {8, 0, 128}, {9, 0, 0},
                       {0, 11, 64}, {1, 11, 191}, {8, 11, 192}, {9, 11, 64}};
    for (Case const& c : cases)
        EXPECT_EQ(c.alpha, credits::SlotAlpha(c.slot, 10, c.scroll, 22)) << c.slot << " " << c.scroll;

    // Tweak.HUD.CreditsScrollSpeed 10: a pixel every 10 ms.
    credits::Scroll s;
    s.stepTime = 10 * 0.001;
    s.lineHeight = 22;
    s.lastStep = 5.0;
    s.Advance(5.009);
    EXPECT_EQ(0, s.scroll);
    s.Advance(5.0101);
    EXPECT_EQ(1, s.scroll);
    s.Advance(5.0502);
    EXPECT_EQ(5, s.scroll);
    s.Advance(5.5);
    EXPECT_EQ(0, s.scroll) << "a line height passed: the next line is first";
    EXPECT_EQ(1, s.first);
}

double GNow = 0;
double Ticking() { return GNow += 0.001; }

class CreditsRoll : public HudDevice
{
protected:
    void SetUp() override
    {
        tree = std::make_unique<PrivateTree>(std::initializer_list<char const*>{"LScripts"});
        ASSERT_TRUE(WriteMovie(tree->root + "/credits.mkv", 32, 32, 250, 25));
        ASSERT_TRUE(GScript.Init());
        HudDevice::SetUp();
        GScript.DoString("KilnMenu = {} screens = {} MainMenu = 'main' OptionsMenu = 'options' "
                         "function KilnMenu:ActivateScreen(s) table.insert(screens, s) end "
                         "Cfg = { Language = 'Test' } Tweak = { Credits = { Movie1 = '%s' }, HUD = {} }",
                         (tree->root + "/credits.mkv").c_str());
        FILE* f = std::fopen(tree->Data("LScripts/Main/Credits_Test.txt").c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fputs("11Title\n33Line\n", f);
        std::fclose(f);
        savedClock = Movie::Clock;
        Movie::Clock = Ticking;
    }
    void TearDown() override
    {
        Movie::Clock = savedClock;
        HudDevice::TearDown();
        GScript.Release();
        tree.reset();
    }
    std::string Screens()
    {
        GScript.DoString("probe = table.concat(screens, ',')");
        ScriptObject v = GScript.Globals()["probe"];
        return v.IsString() ? v.GetString() : "?";
    }
    WindowHandle Foreground()
    {
        View* view = graphics->CreateView();
        graphics->SetViewAsActive(view);
        view->MainViewport.Width = W;
        view->MainViewport.Height = H;
        WindowHandle top = view->GetTopmostWindow();
        ShowPlatformWindow(top, true);
        SetForegroundPlatformWindow(top);
        return GetForegroundPlatformWindow() == top ? top : nullptr;
    }
    std::unique_ptr<PrivateTree> tree;
    double (*savedClock)() = nullptr;
};

TEST_P(CreditsRoll, AKeyReleaseEndsTheRollAndTheMainPageFollows)
{
    WindowHandle top = Foreground();
    if (!top)
        GTEST_SKIP() << "the window system gives no foreground window";
    // A press alone does not end it: the release does.
    PostWindowMessage(top, WindowMessageKeyDown, 65, 0);
    PostWindowMessage(top, WindowMessageLeftButtonUp, 0, 0);
    PostWindowMessage(top, WindowMessageKeyUp, 65, 0);
    GNow = 0;
    graphics->menu->ShowCredits(false);
    EXPECT_LT(GNow, 1.0) << "the key release ended the ten-second movie";
    EXPECT_EQ("main", Screens());

    // The text passes and the roll ends by itself, before the movie does.
    GScript.DoString("screens = {} Tweak.HUD.CreditsScrollSpeed = 0.01");
    GNow = 0;
    graphics->menu->ShowCredits(false);
    EXPECT_LT(GNow, 9.0);
    EXPECT_EQ("main", Screens());
}

TEST_P(CreditsRoll, WithoutItsMovieOrItsFileNothingPlays)
{
    if (!Foreground())
        GTEST_SKIP() << "the window system gives no foreground window";
    GScript.DoString("Tweak.Credits.Movie1 = nil");
    graphics->menu->ShowCredits(false);
    GScript.DoString("Tweak.Credits.Movie1 = 'missing.mkv'");
    graphics->menu->ShowCredits(false);
    GScript.DoString("Tweak.Credits.Movie1 = '%s' Cfg.Language = 'Nowhere'", (tree->root + "/credits.mkv").c_str());
    graphics->menu->ShowCredits(false);
    EXPECT_EQ("", Screens()) << "no page statement after a roll that did not start";
}

INSTANTIATE_TEST_SUITE_P(BothDevices, CreditsRoll, ::testing::Values(1, 2),
                         [](testing::TestParamInfo<int> const& i) { return "Device" + std::to_string(i.param); });
} // namespace
