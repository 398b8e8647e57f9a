// Billboards and coronas: size by distance, the fade, the visibility ray's
// rhythm, the screen text, and the records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Core/Files/GFileManager.h"
#include "Entities/Billboard.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "Support/NullRenderDevice.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

using worldtest::MemReader;
using worldtest::MemWriter;

namespace
{
// Gives each test a global engine with one active view of 800 by 600, placed at the origin and
// looking along +z. Positions with positive z are therefore in front of the camera.
class BillboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GFileManager::SetQuiet(true);
        GEngine = new VyxSystem;
        GEngine->graphics = new GraphicsDevice;
        view = GEngine->graphics->CreateView();
        GEngine->graphics->SetViewAsActive(view);
        Viewport& vp = view->MainViewport;
        vp.Width = vp.FullWidth = 800;
        vp.Height = vp.FullHeight = 600;
        vp.FieldOfView = 90.0f;
        vp.NearPlane = 0.1f;
        vp.FarPlane = 500.0f;
        // The order matters: the frustum is taken from WorldToScreen, so the view matrix and the
        // projection are set up before it.
        vp.ViewMatrix.SetLookAt(Vector(0, 0, 0), Vector(0, 0, 1), Vector(0, 1, 0));
        vp.SetCameraToScreen(1.0f);
        vp.ViewFrustum.SetFromMatrix(vp.WorldToScreen);
        view->camera.SetPosition(Vector(0, 0, 0));
        // The camera gets the viewport's matrix, so both describe the same view.
        view->camera.ViewMatrix = vp.ViewMatrix;
    }
    void TearDown() override
    {
        // The device is reached through GEngine, so it is deleted first. The pointer is then
        // cleared so that no later test sees a dead engine.
        delete GEngine->graphics;
        delete GEngine;
        GEngine = nullptr;
        GFileManager::SetQuiet(false);
    }
    View* view = nullptr;
};

TEST_F(BillboardTest, SizeGrowsFromNearToFarWithDistance)
{
    Billboard b;
    // The size is 0.5 up to distance 1 and 4 from distance 10 on, and linear between. At 5.5 it is
    // halfway: 0.5 + 0.5 * 3.5 = 2.25.
    for (auto [d, s] : {std::pair{0.5f, 0.5f}, std::pair{1.0f, 0.5f}, std::pair{5.5f, 2.25f}, std::pair{10.0f, 4.0f},
                        std::pair{30.0f, 4.0f}})
        EXPECT_FLOAT_EQ(s, b.SizeAt(d)) << d;
    b.size = 0.4f;
    b.UpdateBBox();
    // The box reaches half the size to each side of the centre: 0.4 gives 0.2.
    EXPECT_FLOAT_EQ(0.2f, b.LocalBox.max.x);
    b.size = 1.0f;
    b.UpdateBBox();
    EXPECT_FLOAT_EQ(0.5f, b.LocalBox.max.x);
}

TEST_F(BillboardTest, TheFadeContinuesFromTheCurrentAlpha)
{
    Billboard b;
    b.fadeInTime = 0;
    b.FadeTick(1, 0.01f);
    EXPECT_FLOAT_EQ(b.maxAlpha, b.alpha) << "a fade-in time of 0 is reached at the first visible step";
    Billboard c;
    c.maxAlpha = 1.0f;
    c.fadeInTime = 1.0f;
    c.fadeOutTime = 2.0f;
    c.FadeTick(1, 0.5f);
    EXPECT_FLOAT_EQ(0.5f, c.alpha);
    // A step of no length only turns the direction. The fade time is recomputed for the new
    // duration, 0.5 * 2 s = 1 s, so the alpha does not jump.
    c.FadeTick(0, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, c.fadeTime) << "half of the fade-out time at half alpha";
    EXPECT_FLOAT_EQ(0.5f, c.alpha);
    // Five seconds is far more than the one second left, and the alpha stops at 0 without going
    // negative.
    c.FadeTick(0, 5.0f);
    EXPECT_FLOAT_EQ(0.0f, c.alpha);
}

// The visibility ray is cast at most once every 0.1 s; without the Coronas
// switch, or beyond its distance, a corona casts none and fades out.
TEST_F(BillboardTest, ACoronaCastsARayEveryTenthOfASecondAndFadesWhenSwitchedOff)
{
    NullRenderDevice device;
    Billboard b;
    b.SetCorona(true);
    EXPECT_EQ(6, b.RenderGroup);
    // At 20 units the corona lies beyond the far distance of 10, so its size should be the full 4.
    b.SetPosition(Vector(0, 0, 20));
    b.fadeInTime = b.fadeOutTime = 0.2f;
    GEngine->graphics->Coronas = 1;
    // Steps of 0.03 s first pass 0.1 s at the fourth, 0.12 s. The wait then starts from zero
    // again, so the next ray comes at 0.24 s, and the last 0.06 s bring none.
    for (int i = 0; i < 10; ++i)
    {
        b.Tick(0.03f);
        b.Draw(&device, 0x40000000);
    }
    EXPECT_EQ(2, b.raysCast) << "at 0.12 s and 0.24 s";
    EXPECT_GT(b.alpha, 0.0f) << "nothing in the way";
    EXPECT_EQ(0, b.occluded);
    EXPECT_FLOAT_EQ(b.SizeAt(20.0f), b.size);

    GEngine->graphics->Coronas = 0;
    const int rays = b.raysCast;
    // Twenty steps make 0.6 s, well over the fade-out time of 0.2 s, so the alpha must have
    // reached 0.
    for (int i = 0; i < 20; ++i)
    {
        b.Tick(0.03f);
        b.Draw(&device, 0x40000000);
    }
    EXPECT_EQ(rays, b.raysCast);
    EXPECT_FLOAT_EQ(0.0f, b.alpha);

    // Behind the camera, the ray's end lies outside the view: hidden.
    GEngine->graphics->Coronas = 1;
    b.SetPosition(Vector(0, 0, -20));
    for (int i = 0; i < 20; ++i)
    {
        b.Tick(0.03f);
        b.Draw(&device, 0x40000000);
    }
    EXPECT_EQ(1, b.occluded);
    EXPECT_FLOAT_EQ(0.0f, b.alpha);
}

TEST_F(BillboardTest, ScreenTextDropsColourCodesAndReplacesTheEarlierText)
{
    Billboard b;
    // A # followed by a digit is dropped as a colour code; #x, and a # at the very end, stay in
    // the text.
    b.SetScreenText(String("#3Hello#x"), 0xFF0000);
    EXPECT_STREQ("Hello#x", b.screenText.AsChar());
    b.SetScreenText(String("End#"), 0xFF0000);
    EXPECT_STREQ("End#", b.screenText.AsChar()) << "the earlier text is cleared first";
    EXPECT_EQ(34, Billboard::TextAlpha(60.0f));
    EXPECT_EQ(255, Billboard::TextAlpha(0.0f));
}

TEST_F(BillboardTest, TheSaveRecordComesBackAndDamagedOnesAreRefused)
{
    Billboard b;
    b.ResourceName = String("lamp");
    b.SetCorona(true);
    b.mode = 4;
    b.color = 0xFF80C0FFu;
    b.farSize = 3.0f;
    b.maxDistance = 55.0f;
    b.SetPosition(Vector(1, 2, 3));
    b.SetTexture("Textures/corona.tga", 0);
    MemWriter w;
    ASSERT_TRUE(b.SaveEntity(&w.file));
    std::string bytes = w.Bytes();
    // The creation header is read on its own first, because LoadEntity continues from the position
    // right after it.
    MemReader r(bytes);
    EntityCreationHeader h;
    ASSERT_TRUE(h.Read(&r.file));
    EXPECT_EQ(EntityKindBillboard, h.kind);
    Billboard back;
    ASSERT_TRUE(back.LoadEntity(&r.file));
    EXPECT_TRUE(back.IsCorona());
    // The render group follows from the corona state, so it must be 6 again after loading.
    EXPECT_EQ(6, back.RenderGroup);
    EXPECT_EQ(4, back.mode);
    EXPECT_EQ(0xFF80C0FFu, back.color);
    EXPECT_FLOAT_EQ(3.0f, back.size) << "the size is the far size";
    EXPECT_FLOAT_EQ(55.0f, back.maxDistance);
    EXPECT_FLOAT_EQ(3.0f, back.Position.z);
    EXPECT_STREQ("Textures/corona.tga", back.textureName.AsChar()) << "the record sets its own name again";

    // The cuts leave a few bytes, half of the record, and all but its last byte.
    for (size_t cut : {size_t(3), bytes.size() / 2, bytes.size() - 1})
    {
        std::string part = bytes.substr(0, cut);
        MemReader pr(part);
        EntityCreationHeader ph;
        Billboard other;
        // If the header already fails, LoadEntity is not called; either failure counts as a
        // refusal.
        EXPECT_FALSE(ph.Read(&pr.file) && other.LoadEntity(&pr.file)) << cut;
        EXPECT_FALSE(other.IsCorona());
    }
    // A far size that is not a number is refused.
    MemWriter fields;
    ASSERT_TRUE(b.DemoWriteFields(&fields.file));
    std::string f = fields.Bytes();
    // This offset repeats the layout DemoWriteFields produces: three 4-byte values, the texture
    // name, another 4 bytes and eight 4-byte values. A field added or resized before the far size
    // must be reflected here, or the bad number lands in another field.
    const size_t farSizeAt = 4 + 4 + 4 + b.textureName.Size() + 4 + 8 * 4;
    const float nan = NAN;
    // Copied as bytes, because the name's length can leave the offset unaligned for a float.
    std::memcpy(&f[farSizeAt], &nan, 4);
    MemReader fr(f);
    Billboard refused;
    EXPECT_FALSE(refused.DemoReadFull(&fr.file));
    // The default of 4 is still there, so the refused number was not stored.
    EXPECT_FLOAT_EQ(4.0f, refused.farSize);
}

TEST_F(BillboardTest, TheWorldMakesBillboardsOnlyWithAGraphicsDevice)
{
    World world;
    Entity* e = world.CreateEntity(EntityKindBillboard, "", "glow", 1, false, -1);
    ASSERT_NE(nullptr, e);
    ASSERT_NE(nullptr, e->AsBillboard());
    // A new billboard is no corona yet and sits in group 4, not 6.
    EXPECT_EQ(4, e->RenderGroup);
    EXPECT_TRUE(e->Flags & EntityFlagRunTime);
    world.DeleteEntity(e);
    GraphicsDevice* g = GEngine->graphics;
    // The device is only set aside, and it is put back at the end because TearDown deletes it
    // through GEngine.
    GEngine->graphics = nullptr;
    EXPECT_EQ(nullptr, world.CreateEntity(EntityKindBillboard, "", "glow", 1, false, -1));
    GEngine->graphics = g;
}
} // namespace
