// Particles drawn by the world pass on both render devices: an additive
// particle over a black frame shows its own colour, as a camera-facing
// square of its size around its position.
#include <gtest/gtest.h>

#include <cmath>

#include "../../Hud/HudDeviceFixture.h"
#include "Core/Files/GFileManager.h"
#include "Entities/ParticleEffect.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Scene/WorldMeshPass.h"
#include "World/World.h"

namespace
{
// Takes one 8-bit channel out of a packed ARGB pixel: shift 16 gives red, 8 green, 0 blue.
int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

class ParticlePixels : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        // A skip or fatal failure inside the base SetUp only leaves that function, so it has to be
        // asked for here before graphics is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(nullptr, graphics->particles);
        view = graphics->CreateView();
        view->Flags = View::InitFlags;
        graphics->SetViewAsActive(view);
    }

    // Makes a 4x4 texture of 32-bit texels, all bytes 255, so that the texture does not tint the
    // particle's colour. A row holds 4 * 4 = 16 bytes, but rows are stepped by the pitch the
    // device reports, which may be larger.
    Texture* White()
    {
        Texture* t = graphics->materials->CreateEmptyTexture("test/particlewhite", 4, 4, 32, 0);
        int pitch = 0;
        if (auto* p = static_cast<uint8_t*>(device->LockTexture(t, &pitch)))
        {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 16; ++x)
                    p[y * pitch + x] = 255;
            device->UnlockTexture(t);
        }
        return t;
    }

    View* view = nullptr;
};

TEST_P(ParticlePixels, AnAdditiveParticleOverBlackShowsItsColourOverItsSquare)
{
    GFileManager::SetQuiet(true);
    World world;
    world.blender.Reset();
    // A reference, so the assignments below change the view's own viewport and the pixel helper
    // further down reads the same matrices.
    Viewport& vp = view->MainViewport;
    vp = Viewport();
    vp.Width = vp.FullWidth = W;
    vp.Height = vp.FullHeight = H;
    vp.FieldOfView = 90.0f;
    vp.NearPlane = 0.1f;
    vp.FarPlane = 100.0f;
    // Looking down the z axis from 10 units away at the origin.
    vp.ViewMatrix.SetLookAt(Vector(0, 0, -10), Vector(0, 0, 0), Vector(0, 1, 0));
    vp.EyePosition = Vector(0, 0, -10);
    vp.SetCameraToScreen(1.0f);
    view->camera.SetPosition(Vector(0, 0, -10));
    view->camera.ViewMatrix = vp.ViewMatrix;
    view->Init();
    view->world = &world;
    view->scene->world = &world;

    // The master of a definition that no file gives, made additive.
    ParticleSystem* system = graphics->particles;
    // The refused call is wanted for its side effect: it leaves a master registered under the
    // name. Once that master is filled in, the second CreateEmitter call hands out an instance of
    // it.
    ASSERT_EQ(nullptr, system->CreateEmitter("pixeltest_add", false));
    ParticleEmitter* master = system->GetMasterEmitter("pixeltest_add");
    master->BlendMode = EmitterBlendAdd;
    master->MaxParticles = 1;
    master->PosMin = master->PosMax = Vector(0, 0, 0);
    master->VelMin = master->VelMax = master->VelEndMin = master->VelEndMax = Vector(0, 0, 0);
    master->AccelMin = master->AccelMax = Vector(0, 0, 0);
    master->Flags &= ~EmitterFlagColorRange;
    master->ColorMin = master->ColorMax = Vector(1.0f, 0.5f, 0.25f);
    master->AlphaBirth = master->AlphaMid = master->AlphaDeath = 1.0f;
    // Sizes are drawn at 0.9 of their value and count as half a side, so 2 / 0.9 gives a square
    // reaching 2 units each way.
    master->StartSizeMin = master->StartSizeMax = master->EndSizeMin = master->EndSizeMax = 2.0f / 0.9f;
    // Against a life of 100 seconds the single 0.02 second tick leaves the particle practically
    // unaged.
    master->LifeMin = master->LifeMax = 100.0f;
    master->RotationMin = master->RotationMax = 0.0f;
    master->Mat = graphics->materials->FindMaterial("particle_hard_add");
    ASSERT_NE(nullptr, master->Mat) << "particle_hard_add is not defined";
    master->FallbackMat = master->Mat;
    master->Tex = White();

    auto* fx = static_cast<ParticleEffect*>(world.CreateEntity(EntityKindParticleEffect, "", "pixel", 1, false, -1));
    ASSERT_NE(nullptr, fx);
    ParticleEmitter* e = system->CreateEmitter("pixeltest_add", false);
    ASSERT_NE(nullptr, e);
    ASSERT_EQ(0, fx->AddEmitter(e));
    world.AddEntity(fx);
    fx->SetPosition(Vector(0, 0, 0));
    fx->Tick(0.02f);
    ASSERT_EQ(1, e->LiveCount);

    EXPECT_TRUE(device->Lock(&viewport));
    view->scene->Occlude(true, false);
    view->RenderWorld(view->scene, 0);
    view->RenderPP(0.0f);
    Frame f = End();
    ASSERT_EQ(W, f.width);
    EXPECT_FALSE(fx->lastDraws.count == 0) << "the effect drew";

    // The square of half-side 2 about the origin, where the view puts it.
    auto pixel = [&](float x, float y) {
        const Vector p = TransformCoord(Vector(x, y, 0), vp.WorldToScreen);
        return std::pair{int((p.x + 1.0f) * 0.5f * float(W)), int((1.0f - p.y) * 0.5f * float(H))};
    };
    // Points at 1.8 lie just inside the half-side of 2. The colour 1, 0.5, 0.25 over black becomes
    // 255, 127.5 and 63.75, hence 255, 128 and 64 within 3.
    for (auto [x, y] : {pixel(0, 0), pixel(-1.8f, 0), pixel(1.8f, 1.8f), pixel(0.5f, -1.8f)})
    {
        SCOPED_TRACE(testing::Message() << x << ", " << y);
        EXPECT_NEAR(255, Channel(f.At(x, y), 16), 3);
        EXPECT_NEAR(128, Channel(f.At(x, y), 8), 3);
        EXPECT_NEAR(64, Channel(f.At(x, y), 0), 3);
    }
    // Points at 2.3 lie just outside. Red is enough to look at, since it is the particle's
    // strongest channel and would show any spill first.
    for (auto [x, y] : {pixel(-2.3f, 0), pixel(0, 2.3f), pixel(2.3f, -2.3f)})
    {
        SCOPED_TRACE(testing::Message() << "outside " << x << ", " << y);
        EXPECT_LE(Channel(f.At(x, y), 16), 3);
    }
    // The world is a local that ends with this test, so the effect and the pass's meshes are let
    // go of while it still exists.
    world.DeleteEntity(fx);
    view->worldMeshes->Release();
    GFileManager::SetQuiet(false);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, ParticlePixels, ::testing::Values(1, 2));
} // namespace
