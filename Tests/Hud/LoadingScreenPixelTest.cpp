// The loading screen's frame on both render devices, over a white
// background picture written for the test: the caption naming the level in
// its colour at its scaled place, and the tip band darkening exactly the
// bottom 0.16015625 of the screen once a tip exists.

#include <memory>

#include "HudDeviceFixture.h"
#include "Menu/KilnMenu.h"
#include "Platform/Window/PlatformWindow.h"
#include "Render/Scene/View.h"
#include "Script/Script.h"

namespace
{
WindowHandle GWaitWindow = nullptr;
// From the scripts: a key goes down in the waiting window; with true, the
// program is asked to end (the bound on a wait that missed the key).
int PressKey(lua_State* L)
{
    if (lua_toboolean(L, 1))
        PostQuitMessage();
    else
        PostWindowMessage(GWaitWindow, WindowMessageKeyDown, 65, 0);
    return 0;
}

class LoadingPixels : public HudDevice
{
protected:
    void SetUp() override
    {
        tree = std::make_unique<PrivateTree>(std::initializer_list<char const*>{"Textures"});
        WriteTga(tree->Data("Textures/HUD/loading/loading.tga"), 8, 8, 0xFFFFFFFFu);
        ASSERT_TRUE(GScript.Init());
        GScript.DoString("TXT = { Loading = 'Loading' } tips = 0 function HUD_ShowTip(t, a, b, c) tips = tips + 1 end");
        HudDevice::SetUp();
    }
    void TearDown() override
    {
        HudDevice::TearDown();
        GScript.Release();
        tree.reset();
    }
    static int Count(Frame const& f, uint32_t colour, int tolerance, int left, int right, int top, int bottom)
    {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                n += Near(f.At(x, y), colour, tolerance);
        return n;
    }
    Frame Draw(LoadingScreen& s)
    {
        EXPECT_TRUE(Begin(0xFF000000));
        s.DrawFrame(false);
        return End();
    }
    std::unique_ptr<PrivateTree> tree;
};

TEST_P(LoadingPixels, CaptionAndTipBandAtTheirScaledPlaces)
{
    LoadingScreen& s = graphics->menu->loadingScreen;
    s.Activate(true, 0, "DM_Sacred", false);
    ASSERT_TRUE(s.Active);
    const int band = int(float(H) - float(H) * 0.16015625f);
    const int captionTop = int(float(H) / 768.0f * 645.0f);

    Frame plain = Draw(s);
    // No tips: no band, the background white down to the last row.
    EXPECT_EQ(0, Count(plain, 0xFF373737, 12, 0, W, band + 1, H)) << "no band without a tip";
    EXPECT_GT(Count(plain, 0xFFFFFFFF, 2, 0, W, 0, captionTop - 2), W * captionTop / 2);
    // The caption's two lines, in 0xffffba7a, from (80 sx, 645 sy).
    const int sx80 = int(float(W) / 1024.0f * 80.0f);
    EXPECT_GT(Count(plain, 0xFFFFBA7A, 24, sx80, W, captionTop, H), 20);
    EXPECT_EQ(0, Count(plain, 0xFFFFBA7A, 24, 0, W, 0, captionTop - 1));
    EXPECT_EQ(0, Count(plain, 0xFFFFBA7A, 24, 0, sx80 - 1, 0, H));

    // A tip: black at alpha 200 over the bottom band, white above it.
    GScript.DoString("KMENU.SetProgressLoadingTip(0, 1, 2, 'Jump')");
    Frame tipped = Draw(s);
    const int bandRows = H - band - 1;
    EXPECT_GT(Count(tipped, 0xFF373737, 12, 0, W, band + 1, H), W * bandRows * 3 / 4);
    EXPECT_EQ(0, Count(tipped, 0xFF373737, 12, 0, W, 0, band - 1));
    EXPECT_GT(Count(tipped, 0xFFFFFFFF, 2, 0, W, band - 8, band - 1), W * 6);
    EXPECT_GT(GScript.Globals()["tips"].GetInt(), 0) << "the tip's text is the scripts'";
    s.Activate(false, 0, "", false);
}

TEST_P(LoadingPixels, TheKeyWaitPulsesThePromptUntilAKeyAndLeavesAQuitQueued)
{
    View* view = graphics->CreateView();
    graphics->SetViewAsActive(view);
    view->MainViewport.Width = W;
    view->MainViewport.Height = H;
    GWaitWindow = view->GetTopmostWindow();
    ASSERT_NE(nullptr, GWaitWindow);
    GScript.RegisterFunction("PressKey", PressKey);
    GScript.DoString("pulses = {} function Hud_PressAnyKeyToContinue(a) pulses[#pulses + 1] = a "
                     "  pulses.n = #pulses if #pulses == 3 then PressKey() elseif #pulses > 600 then PressKey(true) end end");
    LoadingScreen& s = graphics->menu->loadingScreen;

    // A mouse click does not end the wait; the key posted on the third frame does.
    s.Activate(true, 0, "DM_Sacred", false);
    PostWindowMessage(GWaitWindow, WindowMessageLeftButtonUp, 0, 0);
    s.ContinueAfterLoading();
    EXPECT_FALSE(s.Active);
    ScriptObject pulses = GScript.Globals()["pulses"];
    ASSERT_EQ(3, pulses["n"].GetInt()) << "the third frame's key ended the wait";
    for (int i = 1; i <= 3; ++i)
    {
        const int a = pulses[i].GetInt();
        EXPECT_TRUE(a >= 12 && a <= 242) << a;
    }

    // A request to end the program ends the wait and is still there for the frame loop.
    GScript.DoString("pulses = { n = 0 }");
    s.Activate(true, 0, "DM_Sacred", false);
    PostQuitMessage();
    s.ContinueAfterLoading();
    EXPECT_FALSE(s.Active);
    EXPECT_EQ(0, GScript.Globals()["pulses"]["n"].GetInt()) << "no frame was drawn";
    bool quit = false;
    while (PumpWindowMessage(&quit) && !quit)
    {
    }
    EXPECT_TRUE(quit);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, LoadingPixels, ::testing::Values(1, 2),
                         [](testing::TestParamInfo<int> const& i) { return "Device" + std::to_string(i.param); });
} // namespace
