// An environment's shadow grid on both real render devices: a 2 x 2 grid
// over a floor with a box in one cell. Its box light lights the floor by
// the cosine law where the cell's map sees the floor, leaves the box's
// shadow (which crosses into the next cell) at the ambient light, and
// lights nothing outside the environment; the camera above the
// environment and the camera inside it give the same frame.
#include <gtest/gtest.h>

#include <cmath>

#include "ShadowDeviceFixture.h"
#include "../../World/WorldTestSupport.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Environment.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Scene/WorldMeshPass.h"
#include "Render/Shadows/ShadowTargetPool.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr float kAngle = 60.0f * kPi / 180.0f; // the light, from straight up
constexpr float kBoxHeight = 4.0f;
constexpr int kAlbedo = 128; // the meshes' default texture
constexpr float kAmbient = 64.0f / 255.0f;

int Red(uint32_t argb) { return int((argb >> 16) & 0xFF); }

class EnvShadowPixels : public ShadowDevice<2>
{
protected:
    // Straight down from height h over (0, 0, 0), screen up +z, with the
    // game camera's handedness (its view mirrors x against a look-at
    // view's), which decides what the light volumes' cull modes keep.
    void Look(float h)
    {
        scene = Viewport();
        scene.Width = scene.FullWidth = W;
        scene.Height = scene.FullHeight = H;
        scene.FieldOfView = 90.0f;
        scene.NearPlane = 0.1f;
        scene.FarPlane = 100.0f;
        scene.ViewMatrix.SetLookAt(Vector(0, h, 0), Vector(0, 0, 0), Vector(0, 0, 1));
        for (int row = 0; row < 4; ++row)
            scene.ViewMatrix.m[row][0] = -scene.ViewMatrix.m[row][0];
        scene.EyePosition = Vector(0, h, 0);
        scene.SetCameraToScreen(1.0f);
    }

    Viewport scene;
};

TEST_P(EnvShadowPixels, TheGridShadowsTheFloorBehindABoxAcrossCellsFromAboveAndFromInside)
{
    ASSERT_NE(nullptr, graphics->shadowPool);
    GFileManager::SetQuiet(true);
    World world;
    GEngine->world = &world;
    WorldMesh* floor = worldtest::MakeBox("floor", Vector(-40, -1, -40), Vector(40, 0, 40));
    // In cell (1, 1); the light travels towards -x, so the shadow runs from
    // x = 4 to 4 - 4 tan 60° = -2.93, across the cells' border at x = 0.
    WorldMesh* box = worldtest::MakeBox("box", Vector(4, 0, 4), Vector(6, kBoxHeight, 6));
    for (WorldMesh* m : {floor, box})
    {
        world.AddEntity(m);
        world.MeshesTableToSlotAdd(m); // the level's mesh list, as a loaded level has it
    }
    Environment& sky = world.defaultEnvironment;
    sky.ambient = Color(0xFF404040u);
    for (Light& l : sky.dirLights)
        l.intensity = 0.0f; // the directional pass adds only the ambient light
    sky.dirLights[0].SetDirection(Vector(-std::sin(kAngle), -std::cos(kAngle), 0));
    world.blender.Reset();

    auto* env = static_cast<Environment*>(world.CreateEntity(EntityKindEnvironment, "", "grid", 1.0f, false, 0));
    ASSERT_NE(nullptr, env);
    auto shape = [&](float top) {
        env->LocalBox = BoundingBox(Vector(-16, -1, -16), Vector(16, top, 16));
        env->UpdateTransform(false);
    };
    shape(10.0f);
    ASSERT_TRUE(env->SetShadows(0, true, 150.0f, 1.0f, 1, 0xFFFFFFFFu, 2, 2, 512));
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
        {
            ASSERT_NE(nullptr, env->GetShadowMap(0, i, j)) << i << ", " << j;
            EXPECT_EQ(512, env->GetShadowMap(0, i, j)->Width);
        }

    Look(20.0f);
    view->Init();
    view->world = &world;
    view->MainViewport = scene;
    view->scene->world = &world;
    auto frame = [&] {
        view->scene->Occlude(true, false);
        EXPECT_TRUE(device->Lock(&viewport));
        view->RenderWorld(view->scene, 0);
        view->RenderPP(0.0f);
        return End();
    };
    auto at = [&](Frame const& f, float x, float z) { return Red(FloorAt(f, scene, x, z)); };

    const int lit = int(std::lround(kAlbedo * (kAmbient + std::cos(kAngle))));
    const int dark = int(std::lround(kAlbedo * kAmbient));
    struct Probe
    {
        float x, z;
        int expected;
        char const* what;
    };
    const Probe probes[] = {
        {2.5f, 5.0f, dark, "in the shadow, the box's cell"},
        {-1.5f, 5.0f, dark, "in the shadow, the next cell"},
        {8.0f, 5.0f, lit, "in front of the box"},
        {0.0f, 9.0f, lit, "beside the shadow"},
        {-6.0f, 5.0f, lit, "past the shadow's end"},
        {-10.0f, -10.0f, lit, "the far cell"},
        {-18.0f, 0.0f, dark, "outside the environment"},
    };
    auto check = [&](Frame const& f, char const* camera) {
        for (Probe const& p : probes)
            EXPECT_NEAR(at(f, p.x, p.z), p.expected, 3) << p.what << " (" << camera << ")";
    };

    // The maps are drawn once the meshes have their buffers (the first
    // frame makes them); they stay until asked again.
    frame();
    env->RenderShadows();
    const Frame above = frame();
    ASSERT_EQ(above.width, W);
    check(above, "camera above the environment");

    // Inside the environment (and its grown cells) the box light draws
    // the cells' inner faces.
    shape(30.0f);
    env->RenderShadows();
    check(frame(), "camera inside the environment");

    // Without the set, nothing is added: the floor shows the ambient light.
    ASSERT_TRUE(env->SetShadows(0, false, 150.0f, 1.0f, 1, 0xFFFFFFFFu, 2, 2, 512));
    EXPECT_EQ(nullptr, env->GetShadowMap(0, 0, 0));
    EXPECT_NEAR(at(frame(), 8.0f, 5.0f), dark, 3);

    view->worldMeshes->Release();
    GEngine->world = nullptr;
    GFileManager::SetQuiet(false);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, EnvShadowPixels, ::testing::Values(1, 2));
} // namespace
