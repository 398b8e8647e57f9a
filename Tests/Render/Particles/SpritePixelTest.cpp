// The script's sprites, ribbons, scrolling wires and 3D text drawn on both
// render devices: each covers the pixels where the view puts it, measured
// at positions the test projects itself.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "../../Hud/HudDeviceFixture.h"
#include "Core/Files/GFileManager.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/View.h"
#include "Script/LuaCompat.h"
#include "Script/Script.h"

namespace
{
int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

class SpritePixels : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        GFileManager::SetQuiet(true);
        ASSERT_TRUE(GScript.Init());
        // Sprites, ribbons and wires test depth: the frame clears it too.
        viewport.ClearFlags = Viewport::ClearColorBuffer | Viewport::ClearDepthBuffer | Viewport::ClearStencilBuffer;
        view = graphics->CreateView();
        graphics->SetViewAsActive(view);
        Viewport& vp = view->MainViewport;
        vp.Width = vp.FullWidth = W;
        vp.Height = vp.FullHeight = H;
        vp.FieldOfView = 90.0f;
        vp.NearPlane = 0.1f;
        vp.FarPlane = 100.0f;
        vp.ViewMatrix.SetLookAt(Vector(0, 0, -10), Vector(0, 0, 0), Vector(0, 1, 0));
        vp.SetCameraToScreen(1.0f);
        view->camera.SetPosition(Vector(0, 0, -10));
        view->camera.ViewMatrix = vp.ViewMatrix;
    }
    void TearDown() override
    {
        GScript.Release();
        GFileManager::SetQuiet(false);
        HudDevice::TearDown();
    }
    // Where the view puts a point of the z = 0 plane.
    std::pair<int, int> Pixel(float x, float y) const
    {
        const Vector p = TransformCoord(Vector(x, y, 0), view->MainViewport.WorldToScreen);
        return {int((p.x + 1.0f) * 0.5f * float(W)), int((1.0f - p.y) * 0.5f * float(H))};
    }
    View* view = nullptr;
};

TEST_P(SpritePixels, SpritesRibbonsAndWiresCoverWhereTheViewPutsThem)
{
    ASSERT_TRUE(Begin(0xFF000000u));
    // A white sprite of size 1 (a 2-unit square) with no texture, a red
    // 2-point ribbon 1 unit wide, and a blue scrolling wire of 3 points.
    GScript.DoBuffer("R3D.DrawSprite(-3, 0, 0, 1, 0, R3D.RGB(255, 255, 255), '', true) "
                     "R3D.DrawSprite1DOF(1, 2, 0, 4, 2, 0, 1, R3D.RGB(255, 0, 0), '', 2) "
                     "local w = R3D.Spr_Create(1, R3D.RGB(0, 0, 255), '', 2) R3D.Spr_AddPoint(w, 1, -2, 0) "
                     "R3D.Spr_AddPoint(w, 2, -2, 0) R3D.Spr_AddPoint(w, 4, -2, 0) R3D.Wire_Render(w, 0.3)",
                     "test");
    Frame f = End();
    ASSERT_EQ(W, f.width);
    struct Probe
    {
        float x, y;
        int shift; // the channel that must be lit (-1: nothing lit)
    } const probes[] = {
        {-3, 0, 8},      {-3.9f, 0.9f, 8}, {-2.1f, -0.9f, 8}, {-4.3f, 0, -1},  {-3, 1.3f, -1}, // sprite
        {1.1f, 2, 16},   {2.5f, 2.4f, 16}, {3.9f, 1.6f, 16},  {4.4f, 2, -1},   {2.5f, 2.7f, -1}, // ribbon
        {1.1f, -2, 0},   {2.5f, -1.6f, 0}, {3.9f, -2.4f, 0},  {4.4f, -2, -1},  {0.6f, -2, -1},   // wire
    };
    for (Probe const& p : probes)
    {
        auto [x, y] = Pixel(p.x, p.y);
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y << " at " << x << ", " << y);
        const uint32_t c = f.At(x, y);
        if (p.shift < 0)
        {
            EXPECT_LE(Channel(c, 16) + Channel(c, 8) + Channel(c, 0), 9);
            continue;
        }
        EXPECT_GE(Channel(c, p.shift), 250);
        // The sprite is white; the ribbon red and the wire blue alone.
        for (int other : {0, 8, 16})
        {
            if (p.shift == 8)
            {
                EXPECT_GE(Channel(c, other), 250);
            }
            else if (other != p.shift)
            {
                EXPECT_LE(Channel(c, other), 3);
            }
        }
    }
}

TEST_P(SpritePixels, TextIsPlacedAsTheScreenCountsRows)
{
    ASSERT_TRUE(Begin(0xFF000000u));
    hud->SetRenderState();
    hud->SetFont("arial", 14);
    // Text at a point below the view axis lands below the centre; a point
    // behind the camera prints nothing.
    GScript.DoBuffer("R3D.Text3D(0, -4, 0, 'MMMM', R3D.RGB(255, 255, 255)) "
                     "R3D.Text3D(0, 4, -30, 'MMMM', R3D.RGB(255, 255, 255))",
                     "test");
    Frame f = End();
    const auto [px, py] = Pixel(0, -4);
    const int x = px, y = py;
    auto lit = [&](int top) {
        int n = 0;
        for (int yy = top; yy < top + 20; ++yy)
            for (int xx = x; xx < x + 50; ++xx)
                n += Channel(f.At(xx, yy), 16) > 128 ? 1 : 0;
        return n;
    };
    EXPECT_GT(lit(y), 10) << "the text below the centre";
    EXPECT_EQ(0, lit(H - y - 20)) << "nothing where the rows would be mirrored";
    int total = 0;
    for (uint32_t c : f.argb)
        total += Channel(c, 16) > 128 ? 1 : 0;
    EXPECT_EQ(lit(y), total) << "the point behind the camera printed nothing";
}

INSTANTIATE_TEST_SUITE_P(BothDevices, SpritePixels, ::testing::Values(1, 2));
} // namespace
