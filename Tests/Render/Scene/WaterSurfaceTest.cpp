// Water surfaces: the wave equation's coefficients and its stability
// limit, the surfaces that mesh names make, and the simulation on both
// real render devices, its heights read back through an 8-bit copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../../Hud/HudDeviceFixture.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "World/Meshes/WorldMesh.h"
#include "World/Water/WaterSurface.h"

namespace
{
TEST(WaterCoefficients, OfTheSampleWaterAndTheStabilityLimit)
{
    float k1, k2, k3;
    WaterSurface::Coefficients(0.2f, 0.03f, 2.6f, 0.1f, k1, k2, k3);
    EXPECT_NEAR(-0.99700f, k1, 1e-5f);
    EXPECT_NEAR(1.38952f, k2, 1e-5f);
    EXPECT_NEAR(0.15187f, k3, 1e-5f);
    // c < d / (2t) · sqrt(mu t + 2): 4.717 for the sample water.
    struct Case
    {
        float c, mu;
        bool stable;
    };
    const Case cases[] = {{2.6f, 0.1f, true}, {4.0f, 0.1f, true},   {4.71f, 0.1f, true},
                          {4.73f, 0.1f, false}, {-1.0f, 0.1f, false}, {2.6f, std::nanf(""), false}};
    for (Case const& c : cases)
        EXPECT_EQ(c.stable, WaterSurface::Stable(0.2f, 0.03f, c.c, c.mu)) << c.c << " " << c.mu;
}

class WaterPixels : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        copy = graphics->materials->FindMaterial("def_pp_quad");
        ASSERT_NE(nullptr, copy);
        ASSERT_NE(nullptr, WaterSurfaceManager::GetInstance());
        ASSERT_TRUE(WaterSurfaceManager::GetInstance()->AcquireMaterials()) << "the water materials are missing";
    }
    void TearDown() override
    {
        WaterSurfaceManager::DestroyInstance();
        HudDevice::TearDown();
    }
    // The red channel of a texture, copied into a fresh 8-bit target.
    std::vector<int> Read(Texture* t)
    {
        Texture target;
        target.Kind = 20;
        target.Format = 1;
        target.Width = t->Width;
        target.Height = t->Height;
        device->CreateTexture(&target);
        EXPECT_GT(target.DeviceId, 0);
        MaterialInput input;
        input.Textures[0] = t;
        GRenderPrimitives->DrawFullScreenQuad(copy, &input, &target);
        device->RestoreDefaultTargets();
        std::vector<int> out;
        int pitch = 0;
        if (auto* p = static_cast<uint8_t*>(device->LockTexture(&target, &pitch)))
        {
            for (int y = 0; y < t->Height; ++y)
                for (int x = 0; x < t->Width; ++x)
                {
                    // The devices lay the channels out as B, G, R, A or as
                    // R, G, B, A; the heights are in red alone.
                    uint8_t const* px = p + y * pitch + x * 4;
                    out.push_back(std::max(px[0], px[2]));
                }
            device->UnlockTexture(&target);
        }
        const int id = target.DeviceId;
        device->ReleaseResources(RenderResourceTextures, &id, 1);
        return out;
    }
    Material* copy = nullptr;
};

TEST_P(WaterPixels, MeshNamesMakeTheirSurfaces)
{
    struct Case
    {
        char const* name;
        int size;
        float speed;
        int random; // random drops and waves on
    };
    for (Case const& c :
         {Case{"pond_water", 256, 2.6f, 0}, Case{"pool_vtfwater", 128, 4.0f, 1}, Case{"floor", 0, 0, 0}})
    {
        WorldMesh mesh;
        mesh.SetName(String(c.name));
        mesh.SetupFlags();
        if (!c.size)
        {
            EXPECT_EQ(nullptr, mesh.waterSurface);
            continue;
        }
        ASSERT_NE(nullptr, mesh.waterSurface) << c.name;
        EXPECT_EQ(c.size, mesh.waterSurface->width);
        EXPECT_EQ(c.size, mesh.waterSurface->GetCombinedTexture()->Width);
        EXPECT_EQ(c.speed, mesh.waterSurface->waveSpeed);
        EXPECT_EQ(c.random, mesh.waterSurface->randomDrops) << c.name;
        EXPECT_EQ(c.random, mesh.waterSurface->randomWaves) << c.name;
        EXPECT_EQ(1, WaterSurfaceManager::GetInstance()->surfaces.Find(mesh.waterSurface) >= 0);
    }
    // Each mesh took its surface away with it.
    EXPECT_EQ(0, WaterSurfaceManager::GetInstance()->surfaces.count);
}

TEST_P(WaterPixels, ADropRaisesTheCentreAndSpreadsSymmetrically)
{
    WaterSurface* s = WaterSurfaceManager::GetInstance()->CreateSurface(64, 0.2f, 0.03f, 2.6f, 0.1f);
    s->randomDrops = s->randomWaves = 0;
    s->SetDropStrength(1.0f);
    s->SetDropSize(0.25f);
    s->QueueDrop(0.5f, 0.5f);
    // 0.02 s frames: a step every second frame.
    int expected = 0;
    for (int frame = 1; frame <= 4; ++frame)
    {
        s->Update(0.02f);
        expected += frame % 2 == 1 ? 1 : 0;
        EXPECT_EQ(expected, s->steps) << frame;
    }
    const std::vector<int> h = Read(s->GetCurrentHeights());
    ASSERT_EQ(64u * 64u, h.size());
    auto at = [&](int x, int y) { return h[size_t(y) * 64 + size_t(x)]; };
    // The drop's centre lies between texels 31 and 32 on both axes.
    EXPECT_GT(at(31, 31), 40);
    EXPECT_GT(at(32, 32), 40);
    EXPECT_LE(at(0, 0), 2) << "far from the drop the water is flat";
    // The drop's triangles are symmetric about its centre and its main
    // diagonal (their split edges are not mirror images along one axis),
    // and so is the wave that spreads from it.
    int compared = 0, raised = 0;
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x)
        {
            EXPECT_NEAR(at(x, y), at(63 - x, 63 - y), 2) << x << "," << y;
            EXPECT_NEAR(at(x, y), at(y, x), 2) << x << "," << y;
            ++compared;
            raised += at(x, y) > 10;
        }
    EXPECT_EQ(32 * 32, compared);
    EXPECT_GT(raised, 100) << "the wave has spread over many texels";
    // The device came back: flat again.
    s->ProcessEvent(2);
    for (int v : Read(s->GetCurrentHeights()))
        ASSERT_EQ(0, v);
    // A drop outside the unit square of a mesh does nothing; a mesh with a
    // degenerate x range drops nothing.
    WorldMesh mesh;
    mesh.waterSurface = s;
    mesh.xzBounds[0] = 0, mesh.xzBounds[1] = 0, mesh.xzBounds[2] = 4, mesh.xzBounds[3] = 2;
    mesh.AddWaterDrop(9, 0, 1);
    EXPECT_EQ(0, s->drops.count);
    mesh.AddWaterDrop(2, 0, 1);
    ASSERT_EQ(1, s->drops.count);
    EXPECT_FLOAT_EQ(0.5f, s->drops.data[0].x);
    EXPECT_FLOAT_EQ(0.5f, s->drops.data[0].y);
    mesh.xzBounds[2] = 0;
    mesh.AddWaterDrop(0, 0, 1);
    EXPECT_EQ(1, s->drops.count);
    mesh.waterSurface = nullptr;
    WaterSurfaceManager::GetInstance()->RemoveSurface(s);
}

TEST_P(WaterPixels, TheManagerTakesTheSurfacesStillListedWithIt)
{
    // A mesh that outlives the manager (a package's template) and a surface
    // no mesh holds: both go with the manager, and the mesh is told.
    WorldMesh mesh;
    mesh.SetName(String("pond_water"));
    mesh.SetupFlags();
    ASSERT_NE(nullptr, mesh.waterSurface);
    WaterSurfaceManager::GetInstance()->CreateSurface(32, 0.2f, 0.03f, 2.6f, 0.1f);
    ASSERT_EQ(2, WaterSurfaceManager::GetInstance()->surfaces.count);
    WaterSurfaceManager::DestroyInstance();
    EXPECT_FALSE(WaterSurfaceManager::Exists());
    EXPECT_EQ(nullptr, mesh.waterSurface) << "the mesh still points at its deleted surface";
    // A new level's manager starts empty.
    EXPECT_EQ(0, WaterSurfaceManager::GetInstance()->surfaces.count);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, WaterPixels, ::testing::Values(1, 2));
} // namespace
