// The deferred renderer's depth enhancement and rain on both real render
// devices: a known image and view depth go in, the result is read back and
// checked against what the inputs give.

#include <algorithm>
#include <cmath>
#include <functional>

#include "../../Hud/HudDeviceFixture.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Deferred/PostProcess.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/View.h"

namespace
{
int Green(uint32_t argb) { return int((argb >> 8) & 0xFF); }

class DepthRainPixels : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        deferred = graphics->deferred;
        ASSERT_NE(nullptr, deferred);
        ASSERT_NE(nullptr, GRenderPrimitives);
        view = graphics->CreateView();
        view->Init();
        graphics->SetViewAsActive(view);
        Viewport& vp = view->MainViewport;
        vp.Width = vp.FullWidth = W;
        vp.Height = vp.FullHeight = H;
        vp.FieldOfView = 90.0f;
        vp.NearPlane = 0.1f;
        vp.FarPlane = 100.0f;
        vp.ViewMatrix.SetIdentity();
        vp.SetCameraToScreen(1.0f);
        fill = graphics->materials->FindMaterial("def_fill_val1");
        ASSERT_NE(nullptr, fill);
    }

    // Fills the target, or only the rectangle of it, with a value.
    void Fill(Texture* target, float r, float g, float b, int x = 0, int y = 0, int w = 0, int h = 0)
    {
        const float v[4] = {r, g, b, 1.0f};
        device->SetPixelShaderConstantF(0, v, 1);
        device->SetRenderTarget(0, target, 0);
        if (w > 0)
            device->SetViewport(x, y, w, h, 0.0f, 1.0f);
        else
            device->SetViewport(0, 0, target->Width, target->Height, 0.0f, 1.0f);
        GRenderPrimitives->DrawFullScreenQuad(fill, nullptr, nullptr);
    }

    // Runs the pass after the inputs are in place and shows the deferred
    // renderer's output.
    Frame Run(std::function<void()> const& prepare, std::function<void()> const& pass)
    {
        EXPECT_TRUE(Begin(0xFF000000u));
        prepare();
        pass();
        graphics->RenderSwitches = 0;
        view->worldDrawn = true;
        view->RenderPP(0.0f);
        return End();
    }

    DeferredRender* deferred = nullptr;
    View* view = nullptr;
    Material* fill = nullptr;
};

TEST_P(DepthRainPixels, TheDepthTargetsAreMadeAQuarterOfTheFrame)
{
    for (Texture* t : deferred->depthDownTargets)
    {
        ASSERT_NE(nullptr, t);
        EXPECT_GT(t->DeviceId, 0);
        EXPECT_EQ(deferred->depthTarget->Width / 4, t->Width);
        EXPECT_EQ(deferred->depthTarget->Height / 4, t->Height);
    }
}

TEST_P(DepthRainPixels, DepthEnhancementDarkensWhatLiesBehindItsSurroundings)
{
    // The image a flat 200; the view depth 10, with a deeper square (40) in
    // the middle 240 x 240 pixels (the same rows from either edge).
    const int side = 240, x0 = W / 2 - side / 2, y0 = H / 2 - side / 2;
    auto enhance = [&](float shallow, float deep) {
        return Run(
            [&] {
                Fill(deferred->scratchTarget, 200 / 255.0f, 200 / 255.0f, 200 / 255.0f);
                Fill(deferred->depthTarget, shallow, 0, 0);
                Fill(deferred->depthTarget, deep, 0, 0, x0, y0, side, side);
            },
            [&] { deferred->RenderDepthEnhancement(view->postProcess, deferred->scratchTarget, deferred->specularTarget); });
    };
    deferred->depthMaskRange = 125.0f;
    // Flat depth: nothing lies behind anything.
    const Frame flat = enhance(10.0f, 10.0f);
    for (auto [x, y] : {std::pair{W / 2, H / 2}, std::pair{5, 5}, std::pair{x0 + 2, H / 2}})
        EXPECT_NEAR(Green(flat.At(x, y)), 200, 2) << x << "," << y;
    // The deep square: darker just inside its edge, where its surroundings
    // are nearer; unchanged just outside it (in front) and at its middle,
    // where the blurred depth is its own.
    // (A range far beyond the depths keeps the fading out of the way.)
    deferred->depthMaskRange = 1000.0f;
    const Frame step = enhance(10.0f, 40.0f);
    const int inside = Green(step.At(x0 + 2, H / 2));
    EXPECT_LT(inside, 200 - 5);
    EXPECT_GT(inside, 0);
    EXPECT_NEAR(Green(step.At(x0 - 3, H / 2)), 200, 2);
    EXPECT_NEAR(Green(step.At(W / 2, H / 2)), 200, 3);
    // The darkening grows with the step and fades beyond the range.
    const Frame deeper = enhance(10.0f, 80.0f);
    EXPECT_LT(Green(deeper.At(x0 + 2, H / 2)), inside - 10);
    deferred->depthMaskRange = 125.0f;
    const Frame far = enhance(200.0f, 300.0f);
    EXPECT_NEAR(Green(far.At(x0 + 2, H / 2)), 200, 2);
}

TEST_P(DepthRainPixels, RainDrawsStreaksAlongItsDirection)
{
    struct Case
    {
        char const* name;
        float direction[3]; // in the world (the view is the identity)
        int dx, dy;         // the next pixel along a streak
    };
    const Case cases[] = {
        {"no direction: straight down", {0, 0, 0}, 0, 1},
        {"along x", {1, 0, 0}, 1, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::copy(c.direction, c.direction + 3, deferred->rainDirection);
        const Frame f = Run([&] { Fill(deferred->colorTarget, 0.4f, 0.4f, 0.4f); },
                            [&] {
                                device->SetRenderTarget(0, deferred->specularTarget, 0);
                                device->SetViewport(0, 0, W, H, 0.0f, 1.0f);
                                deferred->RenderRain(&view->MainViewport);
                            });
        // Every pixel is the frame, or the frame a fifth brighter.
        int bright = 0, along = 0, n = 0;
        for (int y = 1; y < H - 1; ++y)
            for (int x = 1; x < W - 1; ++x)
            {
                const int v = Green(f.At(x, y));
                const bool lit = std::abs(v - 153) <= 2;
                ASSERT_TRUE(lit || std::abs(v - 102) <= 2) << x << "," << y << " " << v;
                ++n;
                if (!lit)
                    continue;
                ++bright;
                along += std::abs(Green(f.At(x + c.dx, y + c.dy)) - 153) <= 2;
            }
        EXPECT_GT(bright, n / 50);
        EXPECT_LT(bright, n / 5);
        // Streaks are long along the rain and thin across it.
        EXPECT_GT(along, bright * 8 / 10);
    }
}

INSTANTIATE_TEST_SUITE_P(BothDevices, DepthRainPixels, ::testing::Values(1, 2));
} // namespace
