// The world pass's fog-volume step drawn by both real render devices on the
// software rasteriser: a fog or light volume box between the camera and a
// lit floor tints the floor behind it by the amount the volume materials
// define, computed here from the scene's depths; a volume lying wholly
// beyond 1.15 times its depth parameter is not drawn.

#include <algorithm>
#include <cmath>
#include <string>

#include "../../Hud/HudDeviceFixture.h"
#include "../../World/WorldTestSupport.h"
#include "Entities/Environment.h"
#include "Entities/Volume.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Scene/WorldMeshPass.h"
#include "World/World.h"

namespace
{
int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

// The floor's lit value: a grey albedo of 128 under a white light from
// straight above.
constexpr int kFloor = 128;

class VolumePass : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(nullptr, graphics->deferred);
        view = graphics->CreateView();
        view->Flags = View::InitFlags;
        graphics->SetViewAsActive(view);
        graphics->RenderSwitches |= GraphicsDevice::SwitchFogVolumes;

        // The camera 10 above the origin looking straight down; a floor at
        // y = 0 lit from above.
        scene.Width = scene.FullWidth = W;
        scene.Height = scene.FullHeight = H;
        scene.FieldOfView = 90.0f;
        scene.NearPlane = 0.1f;
        scene.FarPlane = 100.0f;
        scene.ViewMatrix.SetLookAt(Vector(0, kEye, 0), Vector(0, 0, 0), Vector(0, 0, 1));
        scene.EyePosition = Vector(0, kEye, 0);
        scene.SetCameraToScreen(1.0f);
        world.AddEntity(worldtest::MakeBox("floor", Vector(-50, -1, -50), Vector(50, 0, 50)));
        Environment& env = world.defaultEnvironment;
        env.ambient = Color(0xFF000000u);
        for (Light& l : env.dirLights)
            l.intensity = 0.0f;
        env.dirLights[0].SetDirection(Vector(0, -1, 0));
        env.dirLights[0].color = Color(0xFFFFFFFFu);
        env.dirLights[0].intensity = 1.0f;
        world.blender.Reset();
        view->Init();
        view->world = &world;
        view->MainViewport = scene;
        view->scene->world = &world;
    }
    void TearDown() override
    {
        if (view && view->worldMeshes)
            view->worldMeshes->Release();
        HudDevice::TearDown();
    }

    // A volume box over the origin from height lo to hi, 2 wide.
    Volume* AddVolume(char const* name, int type, float lo, float hi, float depth, uint32_t colour)
    {
        WorldMesh* box = worldtest::MakeBox(name, Vector(-1, lo, -1), Vector(1, hi, 1));
        auto* v = new Volume(*box, type);
        delete box;
        v->fogDistance = depth;
        v->color = Color(colour);
        world.AddEntity(v);
        world.volumes.Add(v);
        v->RenderInitialize(device, graphics->materials, "");
        return v;
    }

    Frame Frame1()
    {
        view->scene->Occlude(true, false);
        EXPECT_TRUE(Begin(0xFF000000u));
        view->RenderWorld(view->scene, 0);
        view->RenderPP(0.0f);
        return End();
    }

    static constexpr float kEye = 10.0f;
    View* view = nullptr;
    Viewport scene;
    World world;
};

// The materials' model: the frame's alpha holds depth / (3 D) (clamped to
// 1) of the back faces, stopped at the scene, minus that of the front
// faces; fog mixes three times by it, light adds three times.
double Thickness(float front, float back, float sceneDepth, float depth)
{
    auto enc = [&](float z) { return std::min(1.0, double(z) / (3.0 * depth)); };
    return std::max(0.0, enc(std::min(back, sceneDepth)) - enc(front));
}

TEST_P(VolumePass, AVolumeTintsTheFloorBehindItByItsDepth)
{
    struct Case
    {
        char const* name;
        int type;
        float lo, hi, depth;
        uint32_t colour;
        bool bloom; // the world's bloom parameter 2 above 0: colour x parameter 4
        bool drawn;
    } const cases[] = {
        {"fog_volfog", Volume::TypeFog, 1.0f, 7.0f, 10.0f, 0x00FF0000u, false, true},
        {"bloom_volfog", Volume::TypeFog, 1.0f, 7.0f, 10.0f, 0x00FF0000u, true, true},
        // Deep fog, its back beyond three depth parameters: the alpha clamps.
        {"thick_volfog", Volume::TypeFog, 1.0f, 7.0f, 2.7f, 0x00FF0000u, false, true},
        // Wholly beyond 1.15 x 2 = 2.3 from the eye (its top is 3 away).
        {"far_volfog", Volume::TypeFog, 1.0f, 7.0f, 2.0f, 0x00FF0000u, false, false},
        {"shaft_vollight", Volume::TypeLight, 1.0f, 7.0f, 10.0f, 0x00003C00u, false, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        world.settings.bloom[1] = c.bloom ? 0.5f : 0.0f;
        world.settings.bloomLast = 0.8f;
        const double k = c.bloom ? 0.8 : 1.0;
        Volume* v = AddVolume(c.name, c.type, c.lo, c.hi, c.depth, c.colour);
        ASSERT_NE(nullptr, v->backMaterial);
        ASSERT_NE(nullptr, v->frontMaterial);
        const Frame f = Frame1();
        const uint32_t inside = f.At(W / 2, H / 2), outside = f.At(W / 20, H / 2);
        EXPECT_NEAR(Channel(outside, 8), kFloor, 3) << "the floor beside the volume";
        const double a = c.drawn ? Thickness(kEye - c.hi, kEye - c.lo, kEye, c.depth) : 0.0;
        const double r = k * double((c.colour >> 16) & 0xFF), g = k * double((c.colour >> 8) & 0xFF);
        int wantR = kFloor, wantG = kFloor;
        if (c.type == Volume::TypeFog)
        {
            const double fog = 1.0 - std::pow(1.0 - a, 3.0);
            wantR = int(std::lround(kFloor * (1.0 - fog) + r * fog));
            wantG = int(std::lround(kFloor * (1.0 - fog) + g * fog));
        }
        else
        {
            wantR = std::min(255, int(std::lround(kFloor + 3.0 * a * r)));
            wantG = std::min(255, int(std::lround(kFloor + 3.0 * a * g)));
        }
        EXPECT_NEAR(Channel(inside, 16), wantR, 4) << "red behind the volume, a = " << a;
        EXPECT_NEAR(Channel(inside, 8), wantG, 4) << "green behind the volume, a = " << a;
        EXPECT_EQ(c.drawn ? 1 : 0, view->groups[5].count) << "the clip plane";
        world.DeleteEntity(v);
        world.volumes.Clear();
    }
}

// Set-up and clean-up on a real device: the two materials by type, streams
// kept by a second set-up while textures and materials are taken anew (not
// twice), everything given back by the clean-up.
TEST_P(VolumePass, SetUpTakesStreamsTexturesAndMaterialsOnceAndCleanUpGivesThemBack)
{
    MaterialSystem* ms = graphics->materials;
    Texture* white = ms->CreateTexture("special/white", 0, 0, false);
    ASSERT_NE(nullptr, white);
    const int whiteRefs = white->RefCount;
    Material* back = ms->FindMaterial("volback");
    ASSERT_NE(nullptr, back);
    ASSERT_GT(back->PassCount, 0) << "volback is defined";
    struct Case
    {
        int type;
        char const* front;
    } const cases[] = {{Volume::TypeFog, "volfogfront"}, {Volume::TypeLight, "vollightfront"}, {7, nullptr}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.type);
        WorldMesh* box = worldtest::MakeBox("v_volfog", Vector(0, 0, 0), Vector(1, 1, 1));
        box->submeshes.data[0].textureName = String("special/white");
        Volume v(*box, c.type);
        delete box;
        EXPECT_EQ(0, v.DrawBackPass(device)) << "not set up yet";
        v.RenderInitialize(device, ms, "");
        ASSERT_EQ(0u, v.Flags & WorldMesh::FlagNoResources);
        EXPECT_EQ(back, v.backMaterial);
        if (c.front)
        {
            Material* front = ms->FindMaterial(c.front);
            EXPECT_EQ(front, v.frontMaterial);
            ASSERT_NE(nullptr, front);
            EXPECT_GT(front->PassCount, 0) << c.front << " is defined";
        }
        else
            EXPECT_EQ(nullptr, v.frontMaterial) << "another type gets no front material";
        EXPECT_EQ(white, v.submeshes[0].colorMap);
        EXPECT_EQ(whiteRefs + 1, white->RefCount);
        const int vs = v.vertexStream, is = v.indexStream;
        const int backRefs = back->RefCount;
        v.RenderInitialize(device, ms, "");
        EXPECT_EQ(vs, v.vertexStream);
        EXPECT_EQ(is, v.indexStream);
        EXPECT_EQ(whiteRefs + 1, white->RefCount) << "taken once";
        EXPECT_EQ(backRefs, back->RefCount) << "taken once";
        // Without an occlusion query both passes still draw.
        view->MainViewport = scene;
        EXPECT_EQ(1, v.DrawBackPass(device));
        EXPECT_EQ(c.front ? 1 : 0, v.DrawFrontPass(device));
        v.RenderCleanup(device, ms);
        EXPECT_EQ(-1, v.vertexStream);
        EXPECT_EQ(-1, v.indexStream);
        EXPECT_EQ(nullptr, v.backMaterial);
        EXPECT_EQ(nullptr, v.frontMaterial);
        EXPECT_EQ(nullptr, v.submeshes[0].colorMap);
        EXPECT_EQ(whiteRefs, white->RefCount);
        EXPECT_EQ(backRefs - 1, back->RefCount);
        EXPECT_EQ(0, v.DrawBackPass(device));
    }
    ms->ReleaseTexture(white, false);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, VolumePass, ::testing::Values(1, 2));
} // namespace
