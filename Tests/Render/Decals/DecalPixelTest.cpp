// Decals on a lit floor, on both render devices: the view's world pass
// draws a decal spawned onto the floor mesh into the G-buffer, so the
// pixels it covers take its colour under the same light, and a faded decal
// leaves the floor as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "../../Hud/HudDeviceFixture.h"
#include "../../World/WorldTestSupport.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Decal.h"
#include "Render/Decals/DecalEffect.h"
#include "Render/Decals/DecalLibrary.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Scene/WorldMeshPass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

class DecalPixels : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(nullptr, graphics->deferred);
        ASSERT_NE(nullptr, graphics->decals);
        view = graphics->CreateView();
        view->Flags = View::InitFlags;
        graphics->SetViewAsActive(view);
    }

    // Looking straight down from height h over the origin.
    void Look(float h)
    {
        scene = Viewport();
        scene.Width = scene.FullWidth = W;
        scene.Height = scene.FullHeight = H;
        scene.FieldOfView = 90.0f;
        scene.NearPlane = 0.1f;
        scene.FarPlane = 100.0f;
        scene.ViewMatrix.SetLookAt(Vector(0, h, 0), Vector(0, 0, 0), Vector(0, 0, 1));
        scene.EyePosition = Vector(0, h, 0);
        scene.SetCameraToScreen(1.0f);
    }

    void PixelOf(float x, float z, int& px, int& py) const
    {
        const Vector s = TransformCoord(Vector(x, 0, z), scene.WorldToScreen);
        px = int((s.x + 1.0f) * 0.5f * float(W));
        py = int((1.0f - s.y) * 0.5f * float(H));
    }

    // A 4 x 4 texture of one colour (blue, green, red, alpha bytes).
    Texture* Solid(const char* name, uint8_t b, uint8_t g, uint8_t r, uint8_t a)
    {
        Texture* t = graphics->materials->CreateEmptyTexture(name, 4, 4, 32, 0);
        int pitch = 0;
        if (auto* p = static_cast<uint8_t*>(device->LockTexture(t, &pitch)))
        {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    uint8_t* px = p + y * pitch + x * 4;
                    px[0] = b, px[1] = g, px[2] = r, px[3] = a;
                }
            device->UnlockTexture(t);
        }
        return t;
    }

    View* view = nullptr;
    Viewport scene;
};

TEST_P(DecalPixels, ADecalColoursTheLitFloorUnderItAndFadesAway)
{
    GFileManager::SetQuiet(true);
    World world;
    WorldMesh* floor = worldtest::MakeBox("floor", Vector(-50, -1, -50), Vector(50, 0, 50));
    world.AddEntity(floor);
    Environment& env = world.defaultEnvironment;
    env.ambient = Color(0xFF000000u);
    for (Light& l : env.dirLights)
        l.intensity = 0.0f;
    env.dirLights[0].SetDirection(Vector(0, -1, 0));
    env.dirLights[0].color = Color(0xFFFFFFFFu);
    env.dirLights[0].intensity = 1.0f;
    world.blender.Reset();
    Look(10.0f);
    view->Init();
    view->world = &world;
    view->MainViewport = scene;
    view->scene->world = &world;

    // A decal of an effect that has no file: the defaults, drawn with the
    // batched material; its texture green and opaque.
    auto* decal = static_cast<Decal*>(world.CreateEntity(EntityKindDecal, "pixeltest_green", "", 4.0f, false, -1));
    ASSERT_NE(nullptr, decal);
    ASSERT_NE(nullptr, decal->effect->material) << "decal_batched is not defined";
    ASSERT_GE(decal->effect->batchIndex, 0);
    decal->effect->texture = Solid("test/decalgreen", 0, 255, 0, 255);
    ASSERT_TRUE(decal->Spawn(floor, Vector(0, 0, 0), Vector(0, 1, 0)));
    world.AddEntity(decal);

    auto frame = [&] {
        view->scene->Occlude(true, false);
        EXPECT_TRUE(device->Lock(&viewport));
        view->RenderWorld(view->scene, 0);
        view->RenderPP(0.0f);
        return End();
    };
    int cx = 0, cy = 0, ox = 0, oy = 0;
    PixelOf(0, 0, cx, cy);
    PixelOf(6, 6, ox, oy);
    for (bool batched : {true, false})
    {
        SCOPED_TRACE(batched ? "batched" : "through the ring");
        decal->effect->batchIndex = batched ? 0 : -1;
        decal->color = 0xFFFFFFFFu;
        Frame f = frame();
        ASSERT_EQ(f.width, W);
        EXPECT_EQ(2, view->scene->visibleCount) << "the floor and the decal";
        EXPECT_NEAR(Channel(f.At(ox, oy), 8), 128, 3) << "the floor beside the decal";
        EXPECT_NEAR(Channel(f.At(ox, oy), 16), 128, 3);
        EXPECT_LE(Channel(f.At(cx, cy), 16), 8) << "no red under the green decal";
        EXPECT_LE(Channel(f.At(cx, cy), 0), 8) << "no blue under the green decal";
        EXPECT_GE(Channel(f.At(cx, cy), 8), 200) << "green, lit from straight above";

        // Faded out (colour 0, as at the end of its life): the floor shows.
        decal->color = 0;
        f = frame();
        EXPECT_NEAR(Channel(f.At(cx, cy), 16), 128, 3);
        EXPECT_NEAR(Channel(f.At(cx, cy), 8), 128, 3);
    }
    decal->effect->batchIndex = 0;
    view->worldMeshes->Release();
    GFileManager::SetQuiet(false);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, DecalPixels, ::testing::Values(1, 2));
} // namespace
