// Occlusion queries of world meshes on both real render devices: a small
// dense mesh (six submeshes, over a thousand vertices) gets a query, reads
// hidden while a slab covers it, and once the slab is gone draws only its
// proxy for the frame that still trusts the old result, then itself again.
// A mesh that is not dense gets no query and answers 777.
#include <gtest/gtest.h>

#include <vector>

#include "../Shadows/ShadowDeviceFixture.h"
#include "../../World/WorldTestSupport.h"
#include "Core/Files/GFileManager.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/OcclusionSystem.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Scene/WorldMeshPass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
constexpr int kGrid = 34; // 34 x 34 vertices

int Red(uint32_t argb) { return int((argb >> 16) & 0xFF); }

// A flat carpet facing up over [-h, h] x [-h, h], its rows split among six
// submeshes.
WorldMesh* MakeCarpet(float h)
{
    WorldMesh* m = new WorldMesh;
    m->SetName(String("carpet"));
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i)
        {
            const Vector p(-h + 2 * h * float(i) / float(kGrid - 1), 0.0f, -h + 2 * h * float(j) / float(kGrid - 1));
            m->vertices.Add(MeshVertex(p, Vector(0, 1, 0), TexCoord(p.x, p.z)));
        }
    m->Flags |= WorldMesh::FlagNTU;
    const int rows = kGrid - 1;
    int row = 0;
    for (int s = 0; s < 6; ++s)
    {
        const int last = (rows * (s + 1)) / 6;
        Submesh sub;
        sub.firstIndex = m->indices.count;
        for (; row < last; ++row)
            for (int i = 0; i < kGrid - 1; ++i)
            {
                const uint16_t a = uint16_t(row * kGrid + i), b = uint16_t(a + 1), c = uint16_t(a + kGrid),
                               d = uint16_t(c + 1);
                for (uint16_t k : {a, c, b, b, c, d})
                    m->indices.Add(k);
            }
        sub.primitiveCount = (m->indices.count - sub.firstIndex) / 3;
        sub.colorLayer.name = String("stone");
        m->submeshes.Add(sub);
    }
    m->RecomputeBox();
    m->Init();
    return m;
}

class MeshQueryPixels : public ShadowDevice<0>
{
};

TEST_P(MeshQueryPixels, AHiddenDenseMeshDrawsOnlyItsProxyUntilItsQuerySeesItAgain)
{
    OcclusionSystem* occlusion = OcclusionSystem::GetInstance();
    ASSERT_NE(nullptr, occlusion);
    GFileManager::SetQuiet(true);
    World world;
    GEngine->world = &world;
    WorldMesh* carpet = MakeCarpet(3.0f);
    WorldMesh* slab = worldtest::MakeBox("slab", Vector(-10, 5, -10), Vector(10, 6, 10));
    WorldMesh* plain = worldtest::MakeBox("plain", Vector(20, 0, 20), Vector(21, 1, 21));
    for (WorldMesh* m : {carpet, slab, plain})
    {
        world.AddEntity(m);
        m->RenderInitialize(graphics->device, graphics->materials, ""); // as a level's build does
    }
    Environment& env = world.defaultEnvironment;
    env.ambient = Color(0xFF808080u);
    for (Light& l : env.dirLights)
        l.intensity = 0.0f;
    world.blender.Reset();

    Viewport scene;
    scene.Width = scene.FullWidth = W;
    scene.Height = scene.FullHeight = H;
    scene.FieldOfView = 90.0f;
    scene.NearPlane = 0.1f;
    scene.FarPlane = 100.0f;
    scene.ViewMatrix.SetLookAt(Vector(0, 20, 0), Vector(0, 0, 0), Vector(0, 0, 1));
    scene.EyePosition = Vector(0, 20, 0);
    scene.SetCameraToScreen(1.0f);
    view->Init();
    view->world = &world;
    view->MainViewport = scene;
    view->scene->world = &world;

    auto frame = [&] {
        ++view->FrameCounter;
        occlusion->Tick();
        view->scene->Occlude(true, false);
        EXPECT_TRUE(device->Lock(&viewport));
        view->RenderWorld(view->scene, 0);
        view->RenderPP(0.0f);
        return End();
    };
    auto centre = [&](Frame const& f) { return Red(FloorAt(f, scene, 0.5f, 0.5f)); };

    Frame f = frame();
    ASSERT_NE(nullptr, carpet->query) << "a small dense mesh gets a query";
    EXPECT_EQ(nullptr, plain->query);
    EXPECT_EQ(777, plain->GetQueryResult());
    EXPECT_EQ(nullptr, slab->query) << "a large mesh gets none";

    // Under the slab its results come back empty: it reads hidden.
    for (int i = 0; i < 20 && carpet->GetQueryResult() != 0; ++i)
        f = frame();
    ASSERT_EQ(0, carpet->GetQueryResult());

    // The slab goes: this frame still trusts the last result and draws the
    // proxy alone (depth only: the carpet's place shows nothing) ...
    slab->Flags |= EntityFlagNoDraw;
    f = frame();
    EXPECT_EQ(0, centre(f)) << "hidden: only the proxy";
    // ... whose query finds it visible, and it draws again.
    for (int i = 0; i < 20 && centre(f) == 0; ++i)
        f = frame();
    EXPECT_EQ(1, carpet->GetQueryResult());
    EXPECT_NEAR(centre(f), 64, 3) << "drawn again";

    view->worldMeshes->Release();
    GEngine->world = nullptr;
    GFileManager::SetQuiet(false);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, MeshQueryPixels, ::testing::Values(1, 2));
} // namespace
