// The view's own texts in a whole frame of View::Render on both real render
// devices: while visibility is frozen, "Frozen Occlude" in green at the top
// right; otherwise nothing there.

#include "../../Hud/HudDeviceFixture.h"
#include "Render/Scene/View.h"
#include "World/World.h"

namespace
{
class ViewTextPixels : public HudDevice
{
protected:
    // Pixels of the frame's top right corner within 60 of pure green.
    int GreenAtTopRight(Frame const& f)
    {
        int n = 0;
        for (int y = 0; y < 60 && y < f.height; ++y)
            for (int x = f.width * 3 / 4; x < f.width; ++x)
                n += Near(f.At(x, y), 0xFF00FF00u, 60);
        return n;
    }

    Frame Render(View* view)
    {
        view->Render(0.0f);
        Frame f;
        const std::string path = std::string(GH_TEST_BINARY_DIR "/Tests/view_text_") + std::to_string(getpid()) +
                                 "_" + std::to_string(GetParam()) + ".bmp";
        std::remove(path.c_str());
        EXPECT_EQ(0, device->SaveScreenshot(path.c_str()));
        EXPECT_TRUE(ReadBmp(path.c_str(), f)) << path;
        std::remove(path.c_str());
        return f;
    }
};

TEST_P(ViewTextPixels, FrozenVisibilityIsSaidOnScreen)
{
    // The words begin at x = 680 of the screen's pixels.
    if (W < 800)
        GTEST_SKIP() << "the device took a " << W << " x " << H << " mode, too narrow for the words";
    World world;
    GEngine->world = &world;
    View* view = graphics->CreateView();
    view->Init();
    graphics->SetViewAsActive(view);
    view->world = &world;
    view->MainViewport.Width = view->MainViewport.FullWidth = W;
    view->MainViewport.Height = view->MainViewport.FullHeight = H;
    view->MainViewport.ClearColor = 0xFF000000u;

    const int before = GreenAtTopRight(Render(view));
    view->Flags |= View::FlagFreezeVisibility;
    const int frozen = GreenAtTopRight(Render(view));
    view->Flags &= ~uint32_t(View::FlagFreezeVisibility);
    const int after = GreenAtTopRight(Render(view));
    EXPECT_EQ(0, before);
    EXPECT_GT(frozen, 100) << "the words are printed";
    EXPECT_EQ(0, after);
    GEngine->world = nullptr;
}

INSTANTIATE_TEST_SUITE_P(BothDevices, ViewTextPixels, ::testing::Values(1, 2));
} // namespace
