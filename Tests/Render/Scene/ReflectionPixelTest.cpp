// The mirror pass drawn by both real render devices on the software
// rasteriser: a water surface at y = 0 mirrors the meshes of its reflect
// list where the mirror math puts them on the screen, leaves out what lies
// beneath it, and shows nothing of a mesh that is not listed. The mirror
// math itself (reflection matrix, oblique near plane) is checked against
// points computed here.

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "../../Hud/HudDeviceFixture.h"
#include "../../World/WorldTestSupport.h"
#include "Core/Files/GFileManager.h"
#include "Entities/Environment.h"
#include "Entities/Light.h"
#include "Entities/Models/AnimatedMeshManager.h"
#include "Entities/Models/Model.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Scene/ViewReflection.h"
#include "Render/Scene/WorldMeshPass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/Water/WaterSurface.h"
#include "World/World.h"
#include "Tools/ModelBuilder/SampleModel.h"

namespace
{
int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

TEST(MirrorMath, ReflectionMatrixMirrorsPointsInThePlane)
{
    struct Case
    {
        Plane plane;
        Vector point, mirrored;
    } const cases[] = {
        {Plane(0, 1, 0, 0), Vector(1, 2, 3), Vector(1, -2, 3)},
        {Plane(0, 1, 0, 1), Vector(1, 3, 3), Vector(1, -1, 3)},
        {Plane(0, -1, 0, -1), Vector(1, 3, 3), Vector(1, -1, 3)}, // the same plane facing down
        {Plane(1, 0, 0, -2), Vector(0, 5, 5), Vector(-4, 5, 5)},
    };
    for (Case const& c : cases)
    {
        const Vector got = TransformCoord(c.point, ReflectionMatrix(c.plane));
        EXPECT_NEAR(c.mirrored.x, got.x, 1e-5f);
        EXPECT_NEAR(c.mirrored.y, got.y, 1e-5f);
        EXPECT_NEAR(c.mirrored.z, got.z, 1e-5f);
    }
}

TEST(MirrorMath, TheObliqueNearPlaneLiesOnTheMirrorMovedByTheClipOffset)
{
    // A camera 4 over the water looking along +z; the mirrored camera sees
    // from 4 below it.
    Viewport v;
    v.Width = v.FullWidth = 400;
    v.Height = v.FullHeight = 300;
    v.FieldOfView = 90.0f;
    v.NearPlane = 0.1f;
    v.FarPlane = 500.0f;
    Matrix flip;
    flip.SetIdentity();
    flip.m[1][1] = -1.0f;
    Matrix look;
    look.SetLookAt(Vector(0, 4, -8), Vector(0, 0, 4), Vector(0, 1, 0));
    const Plane water(0, 1, 0, 0);
    v.ViewMatrix = ReflectionMatrix(water) * look * flip;
    v.SetCameraToScreen(1.0f);
    for (float offset : {0.0f, 0.5f})
    {
        const Matrix oblique = ObliqueClipMatrix(water, offset, v.WorldToScreen);
        const Matrix full = v.WorldToScreen * oblique;
        // Clip-space depth z / w: 0 on the (moved) plane, positive above
        // it, negative (cut) below it.
        auto depth = [&](Vector const& p) {
            const float x = p.x, y = p.y, z = p.z;
            const float cz = x * full.m[0][2] + y * full.m[1][2] + z * full.m[2][2] + full.m[3][2];
            const float cw = x * full.m[0][3] + y * full.m[1][3] + z * full.m[2][3] + full.m[3][3];
            return cz / cw;
        };
        EXPECT_NEAR(0.0f, depth(Vector(0, offset, 6)), 1e-4f) << offset;
        EXPECT_NEAR(0.0f, depth(Vector(3, offset, 20)), 1e-4f) << offset;
        EXPECT_GT(depth(Vector(0, offset + 1.0f, 6)), 0.0f) << offset;
        EXPECT_LT(depth(Vector(0, offset - 0.25f, 6)), 0.0f) << offset;
    }
}

class ReflectionPass : public HudDevice
{
protected:
    ReflectionPass() : tree({"Textures"})
    {
        WriteTga(tree.Data("Textures/mirror/red.tga"), 4, 4, 0xFFFF0000u);
        WriteTga(tree.Data("Textures/mirror/green.tga"), 4, 4, 0xFF00FF00u);
        WriteTga(tree.Data("Textures/mirror/blue.tga"), 4, 4, 0xFF0000FFu);
    }

    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(nullptr, graphics->deferred);
        ASSERT_NE(nullptr, graphics->deferred->reflectionTarget);
        ASSERT_NE(nullptr, WaterSurfaceManager::GetInstance());
        view = graphics->CreateView();
        view->Flags = View::InitFlags & ~View::FlagSkyDrawn;
        graphics->SetViewAsActive(view);
        GEngine->world = &world;

        // The camera 4 over the water, looking down at it along +z.
        scene.Width = scene.FullWidth = W;
        scene.Height = scene.FullHeight = H;
        scene.FieldOfView = 90.0f;
        scene.NearPlane = 0.1f;
        scene.FarPlane = 100.0f;
        view->camera.Position = kEye;
        view->camera.ViewMatrix.SetLookAt(kEye, Vector(0, 0, 4), Vector(0, 1, 0));
        scene.ViewMatrix = view->camera.ViewMatrix;
        scene.EyePosition = kEye;
        scene.SetCameraToScreen(1.0f);
        world.FarClipDistance = 100.0f;
        // Unlit but for a white ambient: the boxes show their textures.
        Environment& env = world.defaultEnvironment;
        env.ambient = Color(0xFFFFFFFFu);
        for (Light& l : env.dirLights)
            l.intensity = 0.0f;
        world.blender.Reset();
        view->Init();
        view->world = &world;
        view->MainViewport = scene;
        view->scene->world = &world;
        view->ReflectionWidth = graphics->deferred->reflectionTarget->Width;
        view->ReflectionHeight = graphics->deferred->reflectionTarget->Height;

        water = worldtest::MakeMesh("pond_water", {Vector(-30, 0, -30), Vector(30, 0, -30), Vector(30, 0, 30),
                                                   Vector(-30, 0, 30)},
                                    {0, 2, 1, 0, 3, 2});
        water->water = std::make_unique<TWater>();
        water->ownWater = 1;
        // No dynamic reflections, a box around the whole scene, no clip
        // offset; the deep colour black.
        water->water->value[ReflectionSlots::ClipOffset] = 0.0f;
        water->water->value[ReflectionSlots::BoxHalfSize] = 100.0f;
        water->water->value[ReflectionSlots::DynamicDistance] = 0.0f;
        Add(water);
        ASSERT_NE(0u, water->reflect) << "water reflects";
        red = Add(Box("red_box", "mirror/red", Vector(-1, 1, 3), Vector(1, 3, 5)));
        green = Add(Box("green_box", "mirror/green", Vector(5, -3, 3), Vector(7, -1, 5)));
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
        WaterSurfaceManager::DestroyInstance();
        HudDevice::TearDown();
    }

    static WorldMesh* Box(char const* name, char const* texture, Vector const& lo, Vector const& hi)
    {
        WorldMesh* m = worldtest::MakeBox(name, lo, hi);
        m->submeshes.data[0].textureName = String(texture);
        return m;
    }
    WorldMesh* Add(WorldMesh* m)
    {
        world.AddEntity(m);
        world.MeshesTableToSlotAdd(m);
        m->RenderInitialize(device, graphics->materials, "");
        return m;
    }

    // Two frames as the view draws them: the first walk records the water,
    // the second frame mirrors it.
    Frame Frame2()
    {
        Frame f;
        for (int i = 0; i < 2; ++i)
        {
            EXPECT_TRUE(Begin(0xFF000000u));
            if (view->scene->reflectiveCount > 0)
                view->PrepareReflectionMap();
            view->MainViewport = scene;
            view->scene->Occlude(true, false);
            view->RenderWorld(view->scene, 0);
            view->RenderPP(0.0f);
            f = End();
        }
        return f;
    }
    // Where a world point lands on the screen.
    std::pair<int, int> OnScreen(Vector const& p) const
    {
        const Vector s = TransformCoord(p, scene.WorldToScreen);
        return {int((s.x + 1) * 0.5f * float(W)), int((1 - s.y) * 0.5f * float(H))};
    }
    // Red over green and blue at a screen point (positive: reddish).
    static int Redness(Frame const& f, std::pair<int, int> at)
    {
        const uint32_t c = f.At(at.first, at.second);
        return Channel(c, 16) - std::max(Channel(c, 8), Channel(c, 0));
    }
    static int Greenness(Frame const& f, std::pair<int, int> at)
    {
        const uint32_t c = f.At(at.first, at.second);
        return Channel(c, 8) - std::max(Channel(c, 16), Channel(c, 0));
    }

    inline static const Vector kEye{0, 4, -8};
    PrivateTree tree;
    World world;
    View* view = nullptr;
    Viewport scene;
    WorldMesh* water = nullptr;
    WorldMesh* red = nullptr;
    WorldMesh* green = nullptr;
};

TEST_P(ReflectionPass, TheWaterMirrorsItsListedMeshesWhereTheMirrorPutsThem)
{
    // The red box's mirror image (centre (0, -2, 4)) seen through the
    // water; the green box lies under the water at x = 6, so its mirror
    // image would show where (6, 2, 4) is on the screen.
    const auto image = OnScreen(Vector(0, -2, 4));
    const auto beside = OnScreen(Vector(-6, -2, 4));
    const auto underImage = OnScreen(Vector(6, 2, 4));
    struct Case
    {
        char const* name;
        bool listRed, listGreen;
    } const cases[] = {{"red and green listed", true, true}, {"nothing listed", false, false}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        water->water->reflectList.Clear();
        if (c.listRed)
            water->water->reflectList.Add(red);
        if (c.listGreen)
            water->water->reflectList.Add(green);
        const Frame f = Frame2();
        ReflectionState const& r = CurrentReflection();
        EXPECT_EQ(water, r.mesh);
        // The water's first triangle faces down; the plane is turned to the
        // eye, and the refraction volume reaches 4 below the surface.
        EXPECT_NEAR(1.0f, r.plane.b, 1e-5f);
        EXPECT_NEAR(0.0f, r.plane.d, 1e-5f);
        EXPECT_NEAR(4.0f, r.refraction[3].d, 1e-4f) << "-y plane at y = -4";
        EXPECT_NEAR(0.0f, r.refraction[2].d, 1e-4f) << "+y plane at the surface";
        if (c.listRed)
            EXPECT_GT(Redness(f, image), 25) << "the red box's mirror image";
        else
            EXPECT_LT(Redness(f, image), 8) << "an unlisted mesh is not mirrored";
        EXPECT_LT(Redness(f, beside), 8) << "beside the mirror image";
        EXPECT_LT(Greenness(f, underImage), 8) << "what lies under the water is not mirrored";
    }
}

TEST_P(ReflectionPass, AMirroredMeshIsLitByTheSunAsItIsInTheFrame)
{
    // No ambient; one white sun shining straight down onto the red box,
    // whose vertex normals all point up: every face takes the sun fully.
    // The mirror shows its image whole (reflection value 1), so the front
    // face in the mirror should be about as bright as the face itself.
    Environment& env = world.defaultEnvironment;
    env.ambient = Color(0xFF000000u);
    env.dirLights[0].SetDirection(Vector(0, -1, 0));
    env.dirLights[0].color = Color(0xFFFFFFFFu);
    env.dirLights[0].intensity = 1.0f;
    world.blender.Reset();
    water->water->value[18] = 1.0f;
    water->water->reflectList.Add(red);
    const Frame f = Frame2();
    const auto face = OnScreen(Vector(0, 2, 3.0f));
    const auto image = OnScreen(Vector(0, -2, 3.0f));
    const int direct = Channel(f.At(face.first, face.second), 16);
    const int mirrored = Channel(f.At(image.first, image.second), 16);
    EXPECT_GT(direct, 60) << "the sun lights the face";
    EXPECT_GT(mirrored, direct * 3 / 4) << "the mirror image is lit as the face (" << mirrored << " against "
                                        << direct << ")";
    EXPECT_LT(mirrored, direct * 5 / 4 + 10) << direct;
}

TEST_P(ReflectionPass, AModelSeenOnlyInTheMirrorTakesThePointLightThere)
{
    // No ambient, no sun: only a point light in front of a translucent
    // model (the sample's column of three boxes, six times its size,
    // white) standing in the air above the water, above the top of the
    // view, so that the camera sees it only in the mirror (its lowest box,
    // the one measured, 12 to 17.4 high). The model must
    // take the light in the mirror as it does in the frame, and lose it
    // when the light goes off.
    Environment& env = world.defaultEnvironment;
    env.ambient = Color(0xFF000000u);
    // The unlit sun shines up from below the water, so that the water's
    // highlight of it is not seen from above.
    env.dirLights[0].SetDirection(Vector(0, 1, 0));
    world.blender.Reset();
    water->water->value[18] = 1.0f; // the mirror image whole,
    water->water->value[19] = 0.0f; // not shifted by the ripples
    water->water->value[ReflectionSlots::DynamicDistance] = 1000.0f;
    world.WaterFX = 1; // the mirror shows models near the eye
    GFileManager::SetQuiet(true);
    AnimatedMeshManager cache;
    auto* model = new Model;
    // The shape's own forward materials, drawn with the translucent group.
    constexpr float kScale = 6.0f;
    ASSERT_EQ(1, model->Load(SampleModel::Name, kScale, cache, 2));
    model->RenderGroup = 4;
    ASSERT_EQ(1, model->lightingMode);
    // Its idle animation, held at its start: a model poses (and finds its
    // centre, which its lights are measured from) only while it plays one.
    const int idle = model->LoadAnimation("idle", true, -1);
    ASSERT_GE(idle, 0);
    ASSERT_EQ(idle, model->ActivateAnimation(idle, true, 0.0f, 0.0f, 0.0f, false));
    Texture* white = graphics->materials->CreateEmptyTexture("test/mirror_model_white", 4, 4, 32, 0);
    int pitch = 0;
    if (auto* p = static_cast<uint8_t*>(device->LockTexture(white, &pitch)))
    {
        for (int y = 0; y < 4; ++y)
            std::memset(p + y * pitch, 255, 16);
        device->UnlockTexture(white);
    }
    for (int i = 0; i < model->submeshStates.count; ++i)
        for (int k = 0; k < model->submeshStates[i].stages.count; ++k)
            model->submeshStates[i].stages[k].texture = white;
    const Vector base(0, 12, 12);
    model->SetPosition(base);
    world.AddEntity(model);
    model->Animate(); // posed where it stands, as the game's frames pose it
    // The lowest box's face towards the light and the camera, and its
    // mirror image.
    const Vector face = base + Vector(0, 0.5f * kScale, -0.2f * kScale);
    const Vector image(face.x, -face.y, face.z);
    auto* lamp = static_cast<Light*>(world.CreateEntity(EntityKindLight, "", "mirror_lamp", 1.0f, false, -1));
    ASSERT_NE(nullptr, lamp);
    lamp->SetType(Light::TypePoint);
    lamp->color = Color(0xFFFFFFFFu);
    lamp->intensity = 1.0f;
    lamp->SetRadius(8.0f);
    lamp->SetFalloff(6.0f);
    lamp->SetPosition(Vector(face.x, face.y, base.z - 4.0f));
    world.AddEntity(lamp);

    auto red = [&](Frame const& f, Vector const& p) {
        const auto at = OnScreen(p);
        return Channel(f.At(at.first, at.second), 16);
    };
    // The world's frames go on, so that the model poses where it stands.
    auto frames = [&]() {
        ++world.FrameCounter;
        return Frame2();
    };

    // 1. The mirror alone shows the model: the frame's walk does not find
    // it, and the model was never lit before.
    const Viewport down = scene;
    const Matrix downView = view->camera.ViewMatrix;
    const Frame mirrored = frames();
    EXPECT_NE(view->scene->frameStamp, model->visibleFrame) << "the frame's walk does not see the model";
    const int inMirror = red(mirrored, image);
    // 2. The camera turned up to the model: the frame lights it.
    view->camera.ViewMatrix.SetLookAt(kEye, face, Vector(0, 1, 0));
    scene.ViewMatrix = view->camera.ViewMatrix;
    scene.SetCameraToScreen(1.0f);
    const Frame direct = frames();
    EXPECT_EQ(view->scene->frameStamp, model->visibleFrame) << "the frame's walk sees the model";
    const int inFrame = red(direct, face);
    // 3. Down to the mirror again, with the light switched off (a light
    // of no type gives nothing, and leaves what it gave last where it is
    // still listed).
    scene = down;
    view->camera.ViewMatrix = downView;
    lamp->SetType(Light::TypeNone);
    const Frame dark = frames();
    const int unlit = red(dark, image);

    EXPECT_GT(inFrame, 60) << "the point light lights the model in the frame";
    EXPECT_GT(inMirror, inFrame * 3 / 4) << "the mirror shows the model lit as the frame does (" << inMirror
                                         << " against " << inFrame << ")";
    EXPECT_LT(inMirror, inFrame * 5 / 4 + 10) << inFrame;
    EXPECT_LT(unlit, 12) << "with the light off the model is dark in the mirror (was " << inMirror << ")";

    world.DeleteEntity(lamp);
    world.DeleteEntity(model);
    GFileManager::SetQuiet(false);
}

TEST_P(ReflectionPass, AWaterMeshDeletedAfterTheWalkIsNotReadByTheNextFrame)
{
    // The walk of one frame records the water; a script deletes it before
    // the next frame, which looks for its mirror first (ASan: no read of
    // the deleted mesh).
    water->water->reflectList.Add(red);
    Frame2();
    ASSERT_EQ(water, CurrentReflection().mesh);
    ASSERT_GT(view->scene->reflectiveCount, 0);
    world.DeleteEntity(water);
    water = nullptr;
    EXPECT_TRUE(Begin(0xFF000000u));
    view->PrepareReflectionMap();
    End();
    EXPECT_EQ(nullptr, CurrentReflection().mesh);
}

// The refraction walk of the chosen mirror: what lies in the water's box
// grown 4 below the surface (the green box) counts as visible to the
// view's walk; what lies above (the red box) does not. It draws nothing
// into the frame and leaves no oblique plane behind.
TEST_P(ReflectionPass, TheRefractionWalkMarksWhatLiesBeneathTheSurface)
{
    water->water->reflectList.Add(red);
    Frame2();
    ASSERT_EQ(water, CurrentReflection().mesh);
    red->visibleFrame = green->visibleFrame = 0;
    view->RenderRefraction();
    EXPECT_EQ(view->scene->frameStamp, green->visibleFrame);
    EXPECT_NE(view->scene->frameStamp, red->visibleFrame);
    EXPECT_EQ(0, std::memcmp(&view->MainViewport.PostProjection, &GIdentityMatrix, sizeof(Matrix)));
    ASSERT_NE(nullptr, world.refractionTexture);
}

TEST_P(ReflectionPass, TheSkyShowsInTheMirrorWithTheReflectSkyFlag)
{
    // A sky layer: a wide quad 20 above the eye. The water at (8, 0, 12)
    // mirrors a ray that goes up past every box to it.
    const std::string path = tree.Data("mirror_sky.miw");
    ASSERT_TRUE(worldtest::WritePackage(path.c_str(), {worldtest::MakeQuad("sky_layer00", Vector(-200, 20, -200),
                                                                           Vector(200, 20, -200), Vector(200, 20, 200),
                                                                           Vector(-200, 20, 200))}));
    ASSERT_EQ(1, world.sky.Load(path.c_str()));
    view->Flags |= View::FlagSkyDrawn;
    water->water->reflectList.Add(red);
    const auto at = OnScreen(Vector(8, 0, 12));
    int seen[2] = {0, 0};
    for (bool sky : {false, true})
    {
        water->water->swtch = sky;
        const Frame f = Frame2();
        seen[sky] = Channel(f.At(at.first, at.second), 8);
    }
    EXPECT_LT(seen[0], 10) << "no sky in the mirror without the flag";
    EXPECT_GT(seen[1], seen[0] + 15) << "the sky in the mirror with the flag";
}

TEST_P(ReflectionPass, WaterWithoutItsOwnRecordMirrorsItsEnvironmentsList)
{
    // The environment's record (ENVIRONMENT.SetWater, AddReflectMesh) with
    // its own fog: its fog end limits the pass.
    Environment env;
    env.water.value[ReflectionSlots::BoxHalfSize] = 100.0f;
    env.water.value[ReflectionSlots::DynamicDistance] = 0.0f;
    env.water.reflectList.Add(red);
    env.envFlags |= Environment::FlagOwnFog;
    env.fog.End = 60.0f;
    water->ownWater = 0;
    water->environment = &env;
    const Frame f = Frame2();
    EXPECT_EQ(water, CurrentReflection().mesh);
    EXPECT_EQ(60.0f, CurrentReflection().fogEnd);
    EXPECT_GT(Redness(f, OnScreen(Vector(0, -2, 4))), 25);
    // Neither record: the water is no mirror.
    water->environment = nullptr;
    EXPECT_EQ(nullptr, ReflectionRecord(water));
}

TEST_P(ReflectionPass, FromWaterQuality1ANearMirrorAlsoShowsWhatIsNotListed)
{
    // A blue box beside the red one, not listed but always visible; the
    // mirror is nearer than its dynamic distance.
    WorldMesh* blue = Add(Box("blue_box", "mirror/blue", Vector(-7, 1, 3), Vector(-5, 3, 5)));
    blue->Flags |= EntityFlagAlwaysVisible;
    water->water->value[ReflectionSlots::DynamicDistance] = 1000.0f;
    water->water->reflectList.Add(red);
    const auto image = OnScreen(Vector(-6, -2, 4));
    auto blueness = [&](Frame const& f) {
        const uint32_t c = f.At(image.first, image.second);
        return Channel(c, 0) - std::max(Channel(c, 16), Channel(c, 8));
    };
    struct Case
    {
        int quality;
        bool mirrored;
    } const cases[] = {{0, false}, {1, true}, {2, true}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.quality);
        world.WaterFX = c.quality;
        const Frame f = Frame2();
        EXPECT_FALSE(view->ReflectionMark);
        // The deep water colour is black: blue there is the mirror's.
        if (c.mirrored)
            EXPECT_GT(blueness(f), 25);
        else
            EXPECT_LT(blueness(f), 8);
        EXPECT_GT(Redness(f, OnScreen(Vector(0, -2, 4))), 25) << "the listed box is mirrored at every level";
    }
}

TEST_P(ReflectionPass, DisplacedWaterRisesByTheSurfacesHeights)
{
    // A pool whose surface stands at height 1 everywhere: the displaced
    // water is drawn 1 higher (height values 0 and 1 of the world's
    // record), the variant without height map stays flat. Where the raised
    // pool's point (0, 1, 2) is on the screen, the flat pool is not (its
    // ray meets y = 0 beyond the pool's far edge).
    TWater& w = world.settings.water;
    for (int i = 4; i < 10; ++i)
        w.value[i] = 1.0f; // both colours white
    w.value[25] = 0.0f;
    w.value[26] = 1.0f;
    WorldMesh* pool = Add(worldtest::MakeMesh("pool_vtfwater", {Vector(-4, 0, -4), Vector(4, 0, -4), Vector(4, 0, 4),
                                                                 Vector(-4, 0, 4)},
                                              {0, 2, 1, 0, 3, 2}));
    ASSERT_NE(nullptr, pool->waterSurface);
    Texture* heights = pool->waterSurface->GetCombinedTexture();
    ASSERT_NE(nullptr, heights);
    const auto raised = OnScreen(Vector(0, 1, 2));
    const auto middle = OnScreen(Vector(0, 0, 0));
    for (char const* name : {"gpu_water_rendering", "gpu_water_rendering_no_height_map"})
    {
        SCOPED_TRACE(name);
        pool->material = graphics->materials->FindMaterial(name);
        ASSERT_NE(nullptr, pool->material);
        ASSERT_GT(pool->material->PassCount, 0);
        device->SetRenderTarget(0, heights, 0);
        device->SetDepthTarget(nullptr);
        device->SetViewport(0, 0, heights->Width, heights->Height, 0.0f, 1.0f);
        device->ClearColor(0xFFFFFFFFu);
        device->RestoreDefaultTargets();
        ASSERT_TRUE(Begin(0xFF000000u));
        graphics->deferred->RenderGPass(nullptr, &view->MainViewport, 0);
        graphics->deferred->SetupColorMap(true);
        pool->Draw(device, int(WorldMesh::PassForward));
        graphics->deferred->Present(graphics->deferred->colorTarget, 0xFFFFFFFFu);
        const Frame f = End();
        const bool displaced = std::string(name) == "gpu_water_rendering";
        auto grey = [&](std::pair<int, int> at) { return Channel(f.At(at.first, at.second), 8); };
        EXPECT_GT(grey(displaced ? raised : middle), 60) << "the water where it lies";
        if (!displaced)
        {
            EXPECT_LT(grey(raised), 8) << "flat water does not reach up there";
        }
    }
    pool->material = nullptr;
}

INSTANTIATE_TEST_SUITE_P(BothDevices, ReflectionPass, ::testing::Values(1, 2));
} // namespace
