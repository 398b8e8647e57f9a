// The world pass's fog and warp steps drawn by both real render devices on
// the software rasteriser. The fog: a grey floor seen with the sky above
// it, the camera inside an environment; the fog pass and the sky take the
// fog mode of that environment when its fog is its own, else the world's.
// The warps: a warp particle collected by the translucent step is drawn by
// a pass with warps and only forgotten by a pass without them. Every
// expected value is computed here from the inputs.

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "../../Hud/HudDeviceFixture.h"
#include "../../World/WorldTestSupport.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Environment.h"
#include "Entities/ParticleEffect.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Particles/ParticleSystem.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Scene/WorldMeshPass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

// The world's fog: from 2 to 18 (linear) or of density 0.1 (exponential),
// dark blue (96).
constexpr float kFogStart = 2.0f, kFogEnd = 18.0f, kFogDensity = 0.1f;
constexpr uint32_t kFogColour = 0xFF000060u;
constexpr float kFogBlue = 96.0f;

class EnvironmentFog : public HudDevice
{
protected:
    EnvironmentFog() : tree({}) {}

    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(nullptr, graphics->deferred);
        view = graphics->CreateView();
        graphics->SetViewAsActive(view);
        GEngine->world = &world;
        // 2 over the floor, looking along +z.
        scene.Width = scene.FullWidth = W;
        scene.Height = scene.FullHeight = H;
        scene.FieldOfView = 90.0f;
        scene.NearPlane = 0.1f;
        scene.FarPlane = 100.0f;
        view->camera.Position = kEye;
        view->camera.ViewMatrix.SetLookAt(kEye, kEye + Vector(0, 0, 1), Vector(0, 1, 0));
        scene.ViewMatrix = view->camera.ViewMatrix;
        scene.EyePosition = kEye;
        scene.SetCameraToScreen(1.0f);
        world.FarClipDistance = 100.0f;
        // The floor lit by a white sun from straight above, no ambient.
        Environment& d = world.defaultEnvironment;
        d.ambient = Color(0xFF000000u);
        for (Light& l : d.dirLights)
            l.intensity = 0.0f;
        d.dirLights[0].SetDirection(Vector(0, -1, 0));
        d.dirLights[0].color = Color(0xFFFFFFFFu);
        d.dirLights[0].intensity = 1.0f;
        d.fog.Start = kFogStart;
        d.fog.End = kFogEnd;
        d.fog.Density = kFogDensity;
        d.fog.Color = kFogColour;
        world.fogEnabled = true;
        world.blender.Reset();
        view->Init();
        view->Flags |= View::FlagSkyDrawn;
        view->world = &world;
        view->MainViewport = scene;
        view->scene->world = &world;
        WorldMesh* floor = worldtest::MakeBox("floor", Vector(-50, -1, -50), Vector(50, 0, 50));
        world.AddEntity(floor);
        floor->RenderInitialize(device, graphics->materials, "");
        // The sky: one layer 20 over the camera, grey (no texture).
        const std::string path = tree.Data("fog_sky.miw");
        ASSERT_TRUE(worldtest::WritePackage(path.c_str(), {worldtest::MakeQuad("sky_layer00", Vector(-200, 20, -200),
                                                                               Vector(200, 20, -200), Vector(200, 20, 200),
                                                                               Vector(-200, 20, 200))}));
        ASSERT_EQ(1, world.sky.Load(path.c_str()));
        // An environment of the world with fog settings like the world's.
        env = static_cast<Environment*>(world.CreateEntity(EntityKindEnvironment, "", "fog_env", 1.0f, false, -1));
        ASSERT_NE(nullptr, env);
        env->fog = d.fog;
        world.AddEntity(env);
    }
    void TearDown() override
    {
        if (view && view->worldMeshes)
            view->worldMeshes->Release();
        if (GEngine)
        {
            world.Release(nullptr);
            GEngine->world = nullptr;
        }
        HudDevice::TearDown();
    }

    // The environment's box: around the camera, or beside it.
    void PlaceEnvironment(bool aroundEye)
    {
        const Vector centre = aroundEye ? kEye : kEye + Vector(60, 0, 0);
        env->LocalBox = BoundingBox(Vector(-5, -5, -5), Vector(5, 5, 5));
        env->SetPosition(centre);
        env->UpdateTransform(true);
        ASSERT_EQ(aroundEye ? 1 : 0, env->PointTest(kEye));
    }

    Frame WorldFrame()
    {
        EXPECT_TRUE(Begin(0xFF000000u));
        view->MainViewport = scene;
        view->scene->Occlude(true, false);
        view->RenderWorld(view->scene, 0);
        view->RenderPP(0.0f);
        return End();
    }
    std::pair<int, int> OnScreen(Vector const& p) const
    {
        const Vector s = TransformCoord(p, scene.WorldToScreen);
        return {int((s.x + 1) * 0.5f * float(W)), int((1 - s.y) * 0.5f * float(H))};
    }

    inline static const Vector kEye{0, 2, 0};
    PrivateTree tree;
    World world;
    View* view = nullptr;
    Environment* env = nullptr;
    Viewport scene;
};

TEST_P(EnvironmentFog, TheFogPassAndTheSkyTakeTheFogModeOfTheEnvironmentAroundTheCamera)
{
    enum Fog
    {
        None,
        Linear,
        Exponential
    };
    struct Case
    {
        char const* name;
        bool worldFog; // the world's fog switched on (WORLD.SetupFog with a mode) or off
        uint8_t worldMode;
        bool aroundEye, ownFog;
        uint8_t envMode;
        Fog floor;
        bool skyShown;
    } const cases[] = {
        // The world's fog off, as WORLD.SetupFog(0) and a new world leave it.
        {"own linear fog, the world's fog off", false, 0, true, true, 3, Linear, false},
        {"own exponential fog, the world's fog off", false, 0, true, true, 1, Exponential, false},
        {"own fog of mode 2 (no fog pass), the world's fog off", false, 0, true, true, 2, None, true},
        {"own fog of no known mode, the world's fog off: neither fog nor sky", false, 0, true, true, 5, None, false},
        {"fog not its own, the world's fog off", false, 0, true, false, 3, None, true},
        {"the camera outside the environment, the world's fog off", false, 0, false, true, 3, None, true},
        // The world's fog on in mode 0.
        {"own linear fog in a world fog of mode 0", true, 0, true, true, 3, Linear, false},
        {"own exponential fog in a world fog of mode 0", true, 0, true, true, 1, Exponential, false},
        {"the camera outside the environment: the world fog of mode 0", true, 0, false, true, 3, None, true},
        // The world's linear fog.
        {"own fog of mode 2 (no fog pass) in a linear world", true, 3, true, true, 2, None, true},
        {"own fog of no known mode: neither fog nor sky", true, 3, true, true, 5, None, false},
        {"fog not its own: the world's linear fog", true, 3, true, false, 0, Linear, false},
        {"the camera outside the environment: the world's linear fog", true, 3, false, true, 0, Linear, false},
    };
    // A floor point 10 deep in view, and a point of the sky layer.
    const auto floorAt = OnScreen(Vector(0, 0, 10));
    const auto skyAt = OnScreen(Vector(0, 22, 40));
    // The lit floor is grey 128 over the frame's clear colour, the world
    // fog's while that is on, else black (the light pass adds to it);
    // linear fog is half-way to the fog's colour (8 of 16), exponential fog
    // 1 - e^-1 of the way.
    const float red = 128.0f;
    const float linear = (10.0f - kFogStart) / (kFogEnd - kFogStart);
    const float exponential = 1.0f - std::exp(-10.0f * kFogDensity);
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        world.fogEnabled = c.worldFog;
        world.defaultEnvironment.fog.Mode = c.worldMode;
        env->fog.Mode = c.envMode;
        if (c.ownFog)
            env->envFlags |= Environment::FlagOwnFog;
        else
            env->envFlags &= ~Environment::FlagOwnFog;
        PlaceEnvironment(c.aroundEye);
        const Frame f = WorldFrame();
        const uint32_t floor = f.At(floorAt.first, floorAt.second);
        const float k = c.floor == Linear ? linear : c.floor == Exponential ? exponential : 0.0f;
        const float blue = 128.0f + (c.worldFog ? kFogBlue : 0.0f);
        EXPECT_NEAR(red * (1.0f - k), float(Channel(floor, 16)), 7.0f) << "the floor's red";
        EXPECT_NEAR(blue * (1.0f - k) + kFogBlue * k, float(Channel(floor, 0)), 7.0f) << "the floor's blue";
        // The sky's grey where it is drawn and not fogged over; the fog's
        // blue (the frame's clear colour, or the fog over the sky) where not.
        const uint32_t sky = f.At(skyAt.first, skyAt.second);
        if (c.skyShown)
            EXPECT_GT(Channel(sky, 16), 60) << "the sky shows";
        else
            EXPECT_LT(Channel(sky, 16), 20) << "no sky shows";
    }
}

INSTANTIATE_TEST_SUITE_P(BothDevices, EnvironmentFog, ::testing::Values(1, 2));

// A warp particle (material "particle_warp", white textures: it adds its
// colour, grey 64) over an empty black world, 10 in front of the camera.
class WarpStep : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(nullptr, graphics->particles);
        GFileManager::SetQuiet(true);
        view = graphics->CreateView();
        graphics->SetViewAsActive(view);
        GEngine->world = &world;
        world.blender.Reset();
        Viewport& vp = view->MainViewport;
        vp = Viewport();
        vp.Width = vp.FullWidth = W;
        vp.Height = vp.FullHeight = H;
        vp.FieldOfView = 90.0f;
        vp.NearPlane = 0.1f;
        vp.FarPlane = 100.0f;
        vp.ViewMatrix.SetLookAt(Vector(0, 0, -10), Vector(0, 0, 0), Vector(0, 1, 0));
        vp.EyePosition = Vector(0, 0, -10);
        vp.SetCameraToScreen(1.0f);
        view->camera.SetPosition(Vector(0, 0, -10));
        view->camera.ViewMatrix = vp.ViewMatrix;
        view->Init();
        view->world = &world;
        view->scene->world = &world;

        Texture* white = graphics->materials->CreateEmptyTexture("test/warpwhite", 4, 4, 32, 0);
        int pitch = 0;
        if (auto* p = static_cast<uint8_t*>(device->LockTexture(white, &pitch)))
        {
            for (int y = 0; y < 4; ++y)
                std::memset(p + y * pitch, 255, 16);
            device->UnlockTexture(white);
        }
        ParticleSystem* system = graphics->particles;
        ASSERT_EQ(nullptr, system->CreateEmitter("pixeltest_warp", false));
        ParticleEmitter* master = system->GetMasterEmitter("pixeltest_warp");
        ASSERT_NE(nullptr, master);
        master->BlendMode = EmitterBlendAdd;
        master->MaxParticles = 1;
        master->PosMin = master->PosMax = Vector(0, 0, 0);
        master->VelMin = master->VelMax = master->VelEndMin = master->VelEndMax = Vector(0, 0, 0);
        master->AccelMin = master->AccelMax = Vector(0, 0, 0);
        master->Flags &= ~EmitterFlagColorRange;
        master->ColorMin = master->ColorMax = Vector(0.25f, 0.25f, 0.25f);
        master->AlphaBirth = master->AlphaMid = master->AlphaDeath = 1.0f;
        master->StartSizeMin = master->StartSizeMax = master->EndSizeMin = master->EndSizeMax = 2.0f / 0.9f;
        master->LifeMin = master->LifeMax = 100.0f;
        master->RotationMin = master->RotationMax = 0.0f;
        master->Mat = graphics->materials->FindMaterial("particle_warp");
        ASSERT_NE(nullptr, master->Mat) << "particle_warp is not defined";
        ASSERT_NE(0u, master->Mat->Flags & MaterialFlagWarp);
        master->FallbackMat = master->Mat;
        master->Tex = master->WarpTex = white;

        fx = static_cast<ParticleEffect*>(world.CreateEntity(EntityKindParticleEffect, "", "warp", 1, false, -1));
        ASSERT_NE(nullptr, fx);
        emitter = system->CreateEmitter("pixeltest_warp", false);
        ASSERT_NE(nullptr, emitter);
        ASSERT_EQ(0, fx->AddEmitter(emitter));
        fx->EnableDraw(true);
        world.AddEntity(fx);
        fx->SetPosition(Vector(0, 0, 0));
        fx->Tick(0.02f);
        ASSERT_EQ(1, emitter->LiveCount);
    }
    void TearDown() override
    {
        if (GEngine && fx)
            world.DeleteEntity(fx);
        if (view && view->worldMeshes)
            view->worldMeshes->Release();
        if (GEngine)
        {
            world.Release(nullptr);
            GEngine->world = nullptr;
        }
        GFileManager::SetQuiet(false);
        HudDevice::TearDown();
    }

    // One frame of world passes with the given flags each, presented.
    Frame Passes(std::initializer_list<uint32_t> flags)
    {
        EXPECT_TRUE(Begin(0xFF000000u));
        for (uint32_t f : flags)
        {
            view->scene->Occlude(true, false);
            view->RenderWorld(view->scene, f);
        }
        view->RenderPP(0.0f);
        return End();
    }

    World world;
    View* view = nullptr;
    ParticleEffect* fx = nullptr;
    ParticleEmitter* emitter = nullptr;
};

TEST_P(WarpStep, APassWithoutWarpsForgetsTheWarpsItCollectedAndDrawsNone)
{
    struct Case
    {
        char const* name;
        std::initializer_list<uint32_t> passes;
        int grey; // the particle's pixel
    } const cases[] = {
        {"a pass with warps draws the warp", {0u}, 64},
        {"a pass without warps (0x1) draws none", {0x1u}, 0},
        {"the render-to-texture flags (0x11) draw none", {0x11u}, 0},
        {"a pass with warps after one without draws the warp once", {0x1u, 0u}, 64},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Frame f = Passes(c.passes);
        const uint32_t at = f.At(f.width / 2, f.height / 2);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(c.grey, Channel(at, shift), 6) << shift;
        EXPECT_EQ(0, graphics->particles->GetWarpCount()) << "nothing is left for the next pass";
    }
}

INSTANTIATE_TEST_SUITE_P(BothDevices, WarpStep, ::testing::Values(1, 2));
} // namespace
