// The sun's shadow on both real render devices: a box standing on a floor
// under a white sun 60 degrees from straight up darkens the floor behind it
// to the ambient light, leaves the rest lit by the cosine law, puts the
// shadow's edge where the box's top edge projects, and with shadows off the
// frame is the one drawn without any caster.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ShadowDeviceFixture.h"
#include "../../World/WorldTestSupport.h"
#include "Core/Files/GFileManager.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Scene/WorldMeshPass.h"
#include "Render/Shadows/LSPSMSystem.h"
#include "Script/Script.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kAngle = 60.0f * kPi / 180.0f; // the sun, from straight up
constexpr float kBoxHeight = 4.0f;
constexpr int kAlbedo = 128;                    // the meshes' default texture
constexpr float kAmbient = 64.0f / 255.0f;

int Red(uint32_t argb) { return int((argb >> 16) & 0xFF); }

class SunShadowPixels : public ShadowDevice<2>
{
protected:
    // Straight down from height h over the origin (screen up is +z).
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

    uint32_t FloorAt(Frame const& f, float x, float z) const { return ShadowDevice::FloorAt(f, scene, x, z); }

    Viewport scene;
};

TEST_P(SunShadowPixels, ABoxShadowsTheFloorBehindItAndLevelZeroDrawsTheUnshadowedFrame)
{
    ASSERT_NE(nullptr, graphics->shadowSystem);
    GFileManager::SetQuiet(true);
    World world;
    GEngine->world = &world;
    WorldMesh* floor = worldtest::MakeBox("floor", Vector(-50, -1, -50), Vector(50, 0, 50));
    WorldMesh* box = worldtest::MakeBox("box", Vector(-1, 0, -1), Vector(1, kBoxHeight, 1));
    world.AddEntity(floor);
    world.AddEntity(box);
    box->EnableShadow(true, false);
    Environment& env = world.defaultEnvironment;
    env.ambient = Color(0xFF404040u);
    for (Light& l : env.dirLights)
        l.intensity = 0.0f;
    // The light travels down and towards -x: the shadow falls on the -x side.
    env.dirLights[0].SetDirection(Vector(-std::sin(kAngle), -std::cos(kAngle), 0));
    env.dirLights[0].color = Color(0xFFFFFFFFu);
    env.dirLights[0].intensity = 1.0f;
    world.blender.Reset();
    Look(20.0f);
    view->Init();
    view->world = &world;
    view->MainViewport = scene;
    view->scene->world = &world;

    auto* sun = static_cast<LSPSMSystem*>(graphics->shadowSystem);
    ASSERT_NE(nullptr, sun->GetShadowMap(0)) << "level 2 makes the map";
    EXPECT_EQ(1536, sun->GetShadowMap(0)->Width);
    auto frame = [&] {
        view->scene->Occlude(true, false);
        if (graphics->ShadowLevel > 0)
            sun->Render(*view->scene);
        EXPECT_TRUE(device->Lock(&viewport));
        view->RenderWorld(view->scene, 0);
        view->RenderPP(0.0f);
        return End();
    };

    const int lit = int(std::lround(kAlbedo * (kAmbient + std::cos(kAngle))));
    const int dark = int(std::lround(kAlbedo * kAmbient));
    // The first frame finds the casters, the second draws with their fit.
    frame();
    Frame f = frame();
    ASSERT_EQ(f.width, W);
    EXPECT_EQ(1, view->scene->casterCount);
    EXPECT_NEAR(Red(FloorAt(f, -4, 0)), dark, 3) << "behind the box";
    EXPECT_NEAR(Red(FloorAt(f, -6.5f, 0.5f)), dark, 3) << "behind the box, further out";
    EXPECT_NEAR(Red(FloorAt(f, 4, 0)), lit, 3) << "in front of the box";
    EXPECT_NEAR(Red(FloorAt(f, -4, 4)), lit, 3) << "beside the shadow";
    EXPECT_NEAR(Red(FloorAt(f, -10, 0)), lit, 3) << "past the shadow's end";

    // The shadow ends where the box's far top edge projects onto the floor,
    // within 1.5 texels of the map (and one screen pixel).
    const float edge = -1.0f - kBoxHeight * std::tan(kAngle);
    Matrix const& m = *sun->GetLightMatrix(0);
    const Vector a = TransformCoord(Vector(edge, 0, 0), m);
    const Vector b = TransformCoord(Vector(edge + 0.01f, 0, 0), m);
    const float texelsPerUnit = 0.5f * float(sun->GetShadowMap(0)->Width) *
                                std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y)) / 0.01f;
    ASSERT_GT(texelsPerUnit, 0.0f);
    const float unitsPerPixel = 2.0f * 20.0f / float(W);
    float found = 0.0f;
    for (float x = -5.0f; x > -12.0f; x -= unitsPerPixel * 0.5f)
        if (Red(FloorAt(f, x, 0)) > (lit + dark) / 2)
        {
            found = x;
            break;
        }
    EXPECT_NEAR(found, edge, 1.5f / texelsPerUnit + unitsPerPixel) << "texels per unit " << texelsPerUnit;

    // Without the caster: the whole floor lit. Level 0 (no map) gives
    // exactly that frame, with the caster back.
    box->EnableShadow(false, false);
    const Frame none = frame();
    EXPECT_NEAR(Red(FloorAt(none, -4, 0)), lit, 3);
    box->EnableShadow(true, false);
    graphics->ShadowLevel = 0;
    graphics->deferred->shadows = 0;
    sun->CreateShadowMap(0, 0);
    EXPECT_EQ(nullptr, sun->GetShadowMap(0));
    const Frame off = frame();
    ASSERT_EQ(off.argb.size(), none.argb.size());
    size_t differing = 0;
    for (size_t i = 0; i < off.argb.size(); ++i)
        differing += off.argb[i] != none.argb[i];
    EXPECT_EQ(0u, differing);

    view->worldMeshes->Release();
    GEngine->world = nullptr;
    GFileManager::SetQuiet(false);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, SunShadowPixels, ::testing::Values(1, 2));
} // namespace
