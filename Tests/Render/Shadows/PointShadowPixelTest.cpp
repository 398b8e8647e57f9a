// A point light's cube shadow on both real render devices at shadow level
// 3: a box between the light and the floor darkens the floor patch behind
// it (worked out here from the light, the box's top edge and the floor)
// and leaves the floor beside the patch lit as the light's fall-off says,
// seen from inside the light's sphere and from outside it.
#include <gtest/gtest.h>

#include <cmath>

#include "ShadowDeviceFixture.h"
#include "../../World/WorldTestSupport.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Light.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/OcclusionSystem.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/SphereTree.h"
#include "Render/Scene/View.h"
#include "Render/Scene/WorldMeshPass.h"
#include "Render/Shadows/EntityShadowRenderer.h"
#include "Script/Script.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
constexpr int kAlbedo = 128;
const Vector kLight(-3, 3, 0);
constexpr float kRange = 20.0f;

int Red(uint32_t argb) { return int((argb >> 16) & 0xFF); }

// The point light's term on the floor point (x, 0, z): linear fall-off
// over the range times the cosine.
int PointLit(float x, float z)
{
    const Vector l = kLight - Vector(x, 0, z);
    const float d = l.Length();
    return int(std::lround(kAlbedo * std::fmax(0.0f, 1.0f - d / kRange) * (l.y / d)));
}

class PointShadowPixels : public ShadowDevice<3>
{
};

TEST_P(PointShadowPixels, ABoxBetweenTheLightAndTheFloorShadowsThePatchBehindIt)
{
    ASSERT_NE(nullptr, graphics->entityShadows);
    GFileManager::SetQuiet(true);
    World world;
    GEngine->world = &world;
    WorldMesh* floor = worldtest::MakeBox("floor", Vector(-50, -1, -50), Vector(50, 0, 50));
    WorldMesh* box = worldtest::MakeBox("box", Vector(-1, 0, -1), Vector(1, 1.5f, 1));
    world.AddEntity(floor);
    world.AddEntity(box);
    Environment& env = world.defaultEnvironment;
    env.ambient = Color(0xFF000000u);
    for (Light& l : env.dirLights)
        l.intensity = 0.0f;
    world.blender.Reset();

    auto* light = static_cast<Light*>(world.CreateEntity(EntityKindLight, "", "lamp", 1.0f, false, -1));
    ASSERT_NE(nullptr, light);
    light->SetType(Light::TypePoint);
    light->color = Color(0xFFFFFFFFu);
    light->intensity = 1.0f;
    light->SetRadius(kRange);
    light->SetCastShadow(true);
    light->SetPosition(kLight);
    world.AddEntity(light);

    // Straight down from height h, with the game camera's handedness (its
    // view mirrors x against a look-at view's): what the light sphere's
    // cull modes are chosen for.
    Viewport scene;
    auto look = [&](float h) {
        scene = Viewport();
        scene.Width = scene.FullWidth = W;
        scene.Height = scene.FullHeight = H;
        scene.FieldOfView = 90.0f;
        scene.NearPlane = 0.1f;
        scene.FarPlane = 100.0f;
        scene.ViewMatrix.SetLookAt(Vector(1, h, 0), Vector(1, 0, 0), Vector(0, 0, 1));
        for (int row = 0; row < 4; ++row)
            scene.ViewMatrix.m[row][0] = -scene.ViewMatrix.m[row][0];
        scene.EyePosition = Vector(1, h, 0);
        scene.SetCameraToScreen(1.0f);
        view->MainViewport = scene;
        view->MainViewport.ViewFrustum.SetFromMatrix(view->MainViewport.WorldToScreen);
    };
    view->Init();
    view->world = &world;
    view->scene->world = &world;
    look(12.0f);
    // The box in the view's tree of shadow casters.
    box->EnableShadow(true, false);
    box->shadowHandle = view->sphereTree->CreateHandle(box, Vector(0, 0.75f, 0), 1.6f);
    view->sphereTree->Process();

    auto frame = [&] {
        view->scene->Occlude(true, false);
        EXPECT_TRUE(device->Lock(&viewport));
        view->RenderWorld(view->scene, 0);
        view->RenderPP(0.0f);
        return End();
    };
    Frame f = frame();
    ASSERT_EQ(f.width, W);
    ASSERT_EQ(1, view->scene->lightCount);
    EXPECT_EQ(1, graphics->deferred->shadowedLightCount);
    EXPECT_EQ(6, graphics->entityShadows->facesDrawn) << "a light whose every face the camera sees";
    // The camera is within 1.15 ranges of the light: no occlusion query.
    EXPECT_EQ(nullptr, light->query);

    // From the light over the box's far top edge (x = 1, y = 1.5) down to
    // the floor: the patch from x = 1 to 5 (half as wide again at its end).
    for (float x : {2.0f, 3.0f, 4.5f})
        EXPECT_LE(Red(FloorAt(f, scene, x, 0)), 3) << "in the box's shadow at x " << x;
    for (auto [x, z] : {std::pair{3.0f, 3.0f}, std::pair{6.0f, 0.0f}, std::pair{-5.0f, 0.0f}})
        EXPECT_NEAR(Red(FloorAt(f, scene, x, z)), PointLit(x, z), 3) << "lit at " << x << ", " << z;

    // A subtractive light casts its cube shadow as well and counts among
    // the frame's shadowed lights.
    light->intensity = -1.0f;
    frame();
    EXPECT_EQ(1, graphics->deferred->shadowedLightCount);
    EXPECT_EQ(6, graphics->entityShadows->facesDrawn) << "the subtractive light's cube";
    light->intensity = 1.0f;

    // Without a caster in reach the light draws unshadowed.
    view->sphereTree->DestroyHandle(box->shadowHandle);
    box->shadowHandle = nullptr;
    f = frame();
    EXPECT_EQ(0, graphics->entityShadows->facesDrawn);
    EXPECT_NEAR(Red(FloorAt(f, scene, 3, 0)), PointLit(3, 0), 3);

    // From outside the light's sphere (more than 1.15 ranges away) the
    // outer faces light the same floor.
    look(40.0f);
    f = frame();
    EXPECT_NE(nullptr, light->query) << "seen from outside, the light gets its query";
    for (auto [x, z] : {std::pair{3.0f, 0.0f}, std::pair{6.0f, 0.0f}, std::pair{-5.0f, 0.0f}})
        EXPECT_NEAR(Red(FloorAt(f, scene, x, z)), PointLit(x, z), 3) << "from outside at " << x << ", " << z;

    view->worldMeshes->Release();
    GEngine->world = nullptr;
    GFileManager::SetQuiet(false);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, PointShadowPixels, ::testing::Values(1, 2));
} // namespace
