// World meshes drawn by both real render devices on the software
// rasteriser: their materials by name, their texture groups and what they
// give back, the geometry pass read back from the frame, level of detail,
// late buffers and the MESH library's texture and material calls. Expected
// pixels are computed here from the scene's own numbers.

#include <cmath>
#include <cstring>
#include <string>

#include "../../Hud/HudDeviceFixture.h"
#include "../../World/WorldTestSupport.h"
#include "Entities/Environment.h"
#include "Entities/Light.h"
#include "Core/Math/Color.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "Render/Scene/WorldMeshPass.h"
#include "Script/Script.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

// A 4 x 4 Targa of one colour.
void WriteTga(std::string const& path, uint8_t r, uint8_t g, uint8_t b)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(nullptr, f) << path;
    unsigned char header[18] = {0, 0, 2};
    header[12] = 4;
    header[14] = 4;
    header[16] = 32;
    header[17] = 0x28;
    std::fwrite(header, 1, sizeof(header), f);
    for (int i = 0; i < 16; ++i)
    {
        const unsigned char px[4] = {b, g, r, 255};
        std::fwrite(px, 1, 4, f);
    }
    std::fclose(f);
}

// A floor quad at y = 0, 100 wide, texture coordinates following x and z
// (so its tangent points along +x); the two-coordinate-set form gets its
// normals in the normals array.
WorldMesh* MakeFloor(char const* name, bool ntu)
{
    WorldMesh* m = worldtest::MakeMesh(name, {Vector(-50, 0, -50), Vector(50, 0, -50), Vector(50, 0, 50), Vector(-50, 0, 50)},
                                       {0, 2, 1, 0, 3, 2}, ntu);
    if (!ntu)
        for (int i = 0; i < m->vertices.count; ++i)
            m->normals.Add(Vector(0, 1, 0));
    return m;
}

char const* NameOf(Material const* m) { return m ? m->Name.AsChar() : "(none)"; }

class WorldMeshPixels : public HudDevice
{
protected:
    // The tests' textures live in a tree of their own, made before the
    // graphics device starts (it reads the built-in textures from there).
    WorldMeshPixels() : tree({"Textures"})
    {
        WriteTga(tree.Data("Textures/wm/brick.tga"), 200, 100, 50);
        WriteTga(tree.Data("Textures/wm/brick_s.tga"), 10, 20, 30);
        WriteTga(tree.Data("Textures/wm/mask.tga"), 255, 255, 255);
    }

    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        materials = graphics->materials;
        deferred = graphics->deferred;
        ASSERT_NE(nullptr, deferred);
        view = graphics->CreateView();
        view->Flags = View::InitFlags;
        graphics->SetViewAsActive(view);
        view->LodDistance = 1000.0f;
        GEngine->world = &world;
        // The camera 10 over the origin, looking straight down.
        scene.Width = scene.FullWidth = W;
        scene.Height = scene.FullHeight = H;
        scene.FieldOfView = 90.0f;
        scene.NearPlane = 0.1f;
        scene.FarPlane = 100.0f;
        scene.ViewMatrix.SetLookAt(Vector(0, 10, 0), Vector(0, 0, 0), Vector(0, 0, 1));
        scene.EyePosition = Vector(0, 10, 0);
        scene.SetCameraToScreen(1.0f);
        view->MainViewport = scene;
        dir = DeferredDirectionalLights();
        dir.Direction[0] = Vector(0, 1, 0); // light from straight above
        dir.Color[0][0] = dir.Color[0][1] = dir.Color[0][2] = dir.Color[0][3] = 1.0f;
    }

    void TearDown() override
    {
        if (GEngine)
        {
            world.Release(nullptr);
            GEngine->world = nullptr;
        }
        HudDevice::TearDown();
    }

    // A mesh of the world, set up for drawing as the level build does it.
    WorldMesh* Add(WorldMesh* m)
    {
        world.AddEntity(m);
        world.MeshesTableToSlotAdd(m);
        m->RenderInitialize(device, materials, "");
        return m;
    }

    // The geometry pass of the meshes, lit by the directional light, read
    // back at the frame's centre.
    uint32_t Centre(std::initializer_list<WorldMesh*> meshes)
    {
        WorldMeshPass pass;
        for (WorldMesh* m : meshes)
            pass.Add(m);
        viewport.ClearColor = 0xFF000000u;
        EXPECT_TRUE(device->Lock(&viewport));
        deferred->RenderGPass(&pass, &scene, 0);
        deferred->SetupColorMap(true);
        deferred->RenderLightPass(dir, nullptr, 0, &scene, nullptr, View::FlagPointLights);
        deferred->Present(deferred->colorTarget, 0xFFFFFFFFu);
        drawn = pass.drawnSubmeshes;
        return End().At(W / 2, H / 2);
    }

    Texture* Builtin(int slot) const { return materials->GetBuiltinTexture(slot); }

    PrivateTree tree;
    World world;
    MaterialSystem* materials = nullptr;
    DeferredRender* deferred = nullptr;
    View* view = nullptr;
    Viewport scene;
    DeferredDirectionalLights dir;
    int drawn = 0;
};

TEST_P(WorldMeshPixels, MaterialsFollowTheMeshsLayoutAndNameTokens)
{
    const bool uber = device->HWClass > 5;
    struct Case
    {
        char const* name;
        bool ntu;
        char const* blendMask;
        std::string material, lowDetail, detail;
        int group;
    } const cases[] = {
        {"wall", true, "", "def_gstatic_ntu", "def_gstatic_ntu_lod", "defaultntudetail", 1},
        {"wall_2sided", false, "", "def_gstatic_2sided_tu2", "def_gstatic_2sided_tu2_lod", "defaulttu2detail", 1},
        {"ground_2sided", false, "wm/mask", "def_gstatic_blend_tu2", "def_gstatic_blend_tu2_lod", "terraintu2detail", 1},
        {"pane_trans_atest_2sided", true, "", std::string("defaultntutransatest2sided") + (uber ? "_uber" : ""),
         "defaultntutransatest2sideddetail", "defaultntutransatest2sideddetail", 4},
        {"tint_trans", false, "", std::string("defaulttu2trans") + (uber ? "_uber" : ""), "defaulttu2transdetail",
         "defaulttu2transdetail", 4},
    };
    // A translucent mesh keeps the name its first set-up derived; later
    // set-ups take their unlit forms from that name ("_uber" included).
    auto later = [&](std::string const& detail, bool translucent) {
        if (!translucent || !uber)
            return detail;
        return detail.substr(0, detail.size() - 6) + "_uberdetail";
    };
    for (Case const& c : cases)
    {
        WorldMesh* m = MakeFloor(c.name, c.ntu);
        m->blendMask.name = String(c.blendMask);
        Add(m);
        // A second set-up (a device change) chooses the same materials.
        for (int round = 0; round < 2; ++round)
        {
            EXPECT_EQ(c.material, NameOf(m->material)) << c.name << " " << round;
            EXPECT_EQ(round ? later(c.lowDetail, c.group == 4) : c.lowDetail, NameOf(m->lodMaterial)) << c.name;
            EXPECT_EQ(round ? later(c.detail, c.group == 4) : c.detail, NameOf(m->detailMaterial)) << c.name;
            EXPECT_EQ(c.group, m->RenderGroup) << c.name;
            ASSERT_NE(nullptr, m->material) << c.name;
            EXPECT_GT(m->material->PassCount, 0) << c.name << ": the material has no pass";
            m->RenderCleanup(device, materials);
            EXPECT_EQ(nullptr, m->material);
            m->RenderInitialize(device, materials, "");
        }
    }
    // A missing opaque material leaves the mesh with none and draws nothing.
    WorldMesh* odd = Add(MakeFloor("odd", true));
    odd->defaultMaterialName = String("");
    odd->SetDefaultMaterial("nosuchmaterial");
    EXPECT_EQ(nullptr, odd->material);
    EXPECT_EQ(0, (Centre({odd}), drawn));
}

// What a mesh takes of the material system it gives back, and no more: the
// fall-backs of missing files, the textures of files that exist, and a
// colour map borrowed as gloss; every pointer is cleared. Several rounds
// show no reference count drifting.
TEST_P(WorldMeshPixels, TextureGroupsFallBackAndCleanUpGivesBackOnlyWhatWasTaken)
{
    WorldMesh* m = MakeFloor("floor", true);
    m->submeshes.data[0].textureName = String("wm/brick");
    Submesh missing = m->submeshes.data[0];
    missing.textureName = String("wm/none");
    missing.blendLayer.name = String("wm/nolayer"); // no such file: the default, not taken
    m->submeshes.Add(missing);
    WorldMesh* t = MakeFloor("floor_lightmapped", false);
    t->lightMapName = String("");
    world.AddEntity(m);
    world.AddEntity(t);

    int const slots[] = {MaterialSystem::BuiltinNoTex, MaterialSystem::BuiltinGray, MaterialSystem::BuiltinBlack,
                         MaterialSystem::BuiltinNoBump};
    int before[4];
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_NE(nullptr, Builtin(slots[i])) << "built-in texture " << slots[i] << " is missing from the data tree";
        before[i] = Builtin(slots[i])->RefCount;
    }
    for (int round = 0; round < 3; ++round)
    {
        m->RenderInitialize(device, materials, "");
        t->RenderInitialize(device, materials, "");
        Submesh const& brick = m->submeshes.data[0];
        Submesh const& none = m->submeshes.data[1];
        ASSERT_NE(nullptr, brick.colorMap);
        EXPECT_EQ("wm/brick", std::string(brick.colorMap->Name.AsChar()));
        ASSERT_NE(nullptr, brick.glossMap);
        EXPECT_EQ("wm/brick_s", std::string(brick.glossMap->Name.AsChar()));
        EXPECT_EQ(Builtin(MaterialSystem::BuiltinGray), none.colorMap);
        EXPECT_EQ(Builtin(MaterialSystem::BuiltinBlack), none.emissiveMap);
        EXPECT_EQ(Builtin(MaterialSystem::BuiltinNoBump), none.normalMap);
        EXPECT_EQ(none.colorMap, none.glossMap) << "no \"_s\" file: the colour map stands in as gloss";
        EXPECT_EQ(Builtin(MaterialSystem::BuiltinNoTex), none.blendLayer.texture);
        EXPECT_EQ(Builtin(MaterialSystem::BuiltinBlack), t->lightMapTexture) << "an empty light-map name";
        // A reload of the submesh group takes and gives back the same.
        m->ReloadTextures(WorldMesh::TexSubmeshMaps);

        m->RenderCleanup(device, materials);
        t->RenderCleanup(device, materials);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(before[i], Builtin(slots[i])->RefCount) << "round " << round << ", built-in " << slots[i];
        for (Submesh const& s : {m->submeshes.data[0], m->submeshes.data[1]})
        {
            EXPECT_EQ(nullptr, s.colorMap);
            EXPECT_EQ(nullptr, s.emissiveMap);
            EXPECT_EQ(nullptr, s.normalMap);
            EXPECT_EQ(nullptr, s.glossMap);
            EXPECT_EQ(nullptr, s.blendLayer.texture);
        }
        EXPECT_EQ(nullptr, t->lightMapTexture);
    }
    EXPECT_EQ(nullptr, materials->FindTexture("wm/brick")) << "the file's texture went with its last reference";
}

// The geometry pass draws a mesh's colour map times twice its surface
// colour, for both vertex layouts: the missing texture is the built-in grey
// of 128, lit from straight above.
TEST_P(WorldMeshPixels, TheGeometryPassDrawsColourMapTimesSurfaceColour)
{
    struct Case
    {
        bool ntu;
        Vector surface;
    } const cases[] = {{true, Vector(0.25f, 0.5f, 0.75f)}, {false, Vector(0.5f, 0.25f, 0.375f)}};
    for (Case const& c : cases)
    {
        WorldMesh* m = Add(MakeFloor(c.ntu ? "floor" : "floor_tu2", c.ntu));
        m->surfaceColor = c.surface;
        ASSERT_FALSE(m->Flags & WorldMesh::FlagNoResources);
        const uint32_t px = Centre({m});
        EXPECT_EQ(1, drawn);
        EXPECT_NEAR(Channel(px, 16), std::lround(128 * 2 * c.surface.x), 3) << c.ntu;
        EXPECT_NEAR(Channel(px, 8), std::lround(128 * 2 * c.surface.y), 3) << c.ntu;
        EXPECT_NEAR(Channel(px, 0), std::lround(128 * 2 * c.surface.z), 3) << c.ntu;
        world.DeleteEntity(m);
    }
}

// A normal map that turns the floor's normal along its bitangent leaves it
// dark under light from above; beyond the view's low-detail distance the
// low-detail material (no normal map) lights it fully.
TEST_P(WorldMeshPixels, BeyondTheLowDetailDistanceTheLowDetailMaterialDraws)
{
    WorldMesh* m = Add(MakeFloor("floor", true));
    Texture* sideways = materials->CreateEmptyTexture("test/sideways", 4, 4, 32, 0);
    int pitch = 0;
    auto* p = static_cast<uint8_t*>(device->LockTexture(sideways, &pitch));
    ASSERT_NE(nullptr, p);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            uint8_t* px = p + y * pitch + x * 4;
            px[0] = 128, px[1] = 255, px[2] = 128, px[3] = 255; // (0, 1, 0): along the bitangent
        }
    device->UnlockTexture(sideways);
    m->normalMapTexture = sideways;
    m->lod = true;
    m->viewDepth = 10.0f;
    struct Case
    {
        float lodDistance;
        int green;
    } const cases[] = {{1000.0f, 0}, {5.0f, 128}};
    for (Case const& c : cases)
    {
        view->LodDistance = c.lodDistance;
        EXPECT_NEAR(Channel(Centre({m}), 8), c.green, 3) << c.lodDistance;
    }
    m->lod = false;
    EXPECT_NEAR(Channel(Centre({m}), 8), 0, 3) << "level of detail switched off";
    m->normalMapTexture = nullptr;
}

// Meshes with no buffers are not drawn: more vertices than 16-bit indices
// reach, and meshes waiting for their late buffers until the world makes
// them (WORLD.LateVBsBegin / LateVBsEnd); a mesh deleted while waiting
// leaves the list.
TEST_P(WorldMeshPixels, MeshesWithoutBuffersAreNotDrawnAndLateBuffersComeAtTheEnd)
{
    WorldMesh* big = MakeFloor("big", true);
    while (big->vertices.count < 65536)
        big->vertices.Add(big->vertices.data[0]);
    Add(big);
    EXPECT_TRUE(big->Flags & WorldMesh::FlagNoResources);
    EXPECT_EQ(-1, big->vertexStream);
    EXPECT_EQ(0, (Centre({big}), drawn));

    ASSERT_TRUE(GScript.Init());
    GScript.DoBuffer("WORLD.LateVBsBegin()", "test");
    EXPECT_TRUE(world.lateVBs);
    WorldMesh* late = Add(MakeFloor("late", true));
    WorldMesh* gone = Add(MakeFloor("gone", true));
    EXPECT_EQ(2, world.lateVBMeshes.count);
    EXPECT_EQ(-1, late->vertexStream);
    EXPECT_EQ(0, (Centre({late}), drawn)) << "waiting for its buffers";
    world.DeleteEntity(gone);
    EXPECT_EQ(1, world.lateVBMeshes.count);
    GScript.DoBuffer("WORLD.LateVBsEnd()", "test");
    GScript.Release();
    EXPECT_FALSE(world.lateVBs);
    EXPECT_EQ(0, world.lateVBMeshes.count);
    EXPECT_GE(late->vertexStream, 0);
    EXPECT_NEAR(Channel(Centre({late}), 8), 128, 3);
    EXPECT_EQ(1, drawn);
}

// The MESH library's texture and material calls on a mesh set up for drawing.
TEST_P(WorldMeshPixels, MeshLibraryTextureAndMaterialCalls)
{
    WorldMesh* ntu = Add(MakeFloor("floor", true));
    WorldMesh* tu2 = Add(MakeFloor("ground", false));
    ASSERT_TRUE(GScript.Init());
    auto run = [&](std::string const& text) {
        GScript.DoBuffer(("a = " + std::to_string(ntu->Id) + " b = " + std::to_string(tu2->Id) + " " + text).c_str(),
                         "test");
    };

    // Blending exists for the two-coordinate-set layout only.
    run("MESH.SetBlending(a, true) MESH.SetBlending(b, true)");
    EXPECT_FALSE(ntu->Flags & WorldMesh::FlagBlendMask);
    EXPECT_STREQ("def_gstatic_ntu", NameOf(ntu->material));
    EXPECT_TRUE(tu2->Flags & WorldMesh::FlagBlendMask);
    EXPECT_STREQ("def_gstatic_blend_tu2", NameOf(tu2->material));
    run("MESH.SetBlending(b)");
    EXPECT_STREQ("def_gstatic_tu2", NameOf(tu2->material));

    // The same normal-map name in another letter case reloads nothing: a
    // texture set by hand stays.
    Texture* marker = materials->CreateEmptyTexture("test/marker", 4, 4, 32, 0);
    ntu->normalMapName = String("wm/bumps");
    ntu->submeshes.data[0].colorMap = marker;
    run("MESH.SetNormalMap(a, 'WM/Bumps')");
    EXPECT_EQ(marker, ntu->submeshes.data[0].colorMap);
    run("MESH.SetNormalMap(a, 'wm/other')");
    EXPECT_EQ(Builtin(MaterialSystem::BuiltinGray), ntu->submeshes.data[0].colorMap);
    EXPECT_STREQ("wm/other", ntu->normalMapName.AsChar());

    // New names load their textures.
    run("MESH.SetBlendMap2(a, 'wm/brick') MESH.SetBlendMask(a, 'wm/mask') MESH.SetBlendMap1(a, 'wm/brick')");
    ASSERT_NE(nullptr, ntu->submeshes.data[0].colorMap);
    EXPECT_STREQ("wm/brick", ntu->submeshes.data[0].colorMap->Name.AsChar());
    ASSERT_NE(nullptr, ntu->blendMask.texture);
    EXPECT_STREQ("wm/mask", ntu->blendMask.texture->Name.AsChar());
    EXPECT_EQ(ntu->submeshes.data[0].colorMap, ntu->submeshes.data[0].blendLayer.texture);
    run("MESH.SetCubeMap(a)");
    EXPECT_EQ(nullptr, ntu->cubeMapTexture) << "no name given: nothing changes";

    // Default materials: found (letter case ignored) and sorted, or none.
    run("MESH.SetDefaultMaterial(a, 'DefaultNTUTrans')");
    EXPECT_STREQ("defaultntutrans", NameOf(ntu->material));
    EXPECT_STREQ("defaultntutransdetail", NameOf(ntu->lodMaterial));
    EXPECT_EQ(4, ntu->RenderGroup);
    run("MESH.SetDefaultMaterial(a, 'def_gstatic_ntu')");
    EXPECT_EQ(1, ntu->RenderGroup);
    EXPECT_STREQ("def_gstatic_ntu_lod", NameOf(ntu->lodMaterial));
    run("MESH.SetDefaultMaterial(a, 'nosuch')");
    EXPECT_EQ(nullptr, ntu->material);
    EXPECT_EQ(nullptr, ntu->lodMaterial);

    // A material other than "water_ntu" takes the mesh's water away.
    for (auto [name, keeps] : {std::pair{"water_ntu", true}, std::pair{"def_gstatic_ntu", false}})
    {
        ntu->water = std::make_unique<TWater>();
        ntu->ownWater = 1;
        run(std::string("MESH.SetMaterial(a, 0, '") + name + "')");
        EXPECT_EQ(keeps, ntu->water != nullptr) << name;
        EXPECT_EQ(keeps, ntu->ownWater != 0) << name;
    }
    EXPECT_STREQ("def_gstatic_ntu", NameOf(ntu->submeshes.data[0].material));
    GScript.Release();
}

// A translucent mesh draws in the forward pass: its colour map times the
// ambient colour, the environment's directional light and its own point
// lights (linear falloff over the radius), each light's colour times twice
// the surface colour.
TEST_P(WorldMeshPixels, TranslucentMeshesDrawLitInTheForwardPass)
{
    Environment& env = world.defaultEnvironment;
    env.ambient = Color(0xFF202020u);
    for (Light& l : env.dirLights)
        l.intensity = 0.0f;
    env.dirLights[0].SetDirection(Vector(0, -1, 0));
    env.dirLights[0].color = Color(0xFFFFFFFFu);
    env.dirLights[0].intensity = 1.0f;
    WorldMesh* m = Add(MakeFloor("glass_trans", true));
    ASSERT_EQ(4, m->RenderGroup);
    m->surfaceColor = Vector(0.25f, 0.5f, 0.75f);
    // As the view draws translucent meshes: over the lit geometry (none
    // here) in the colour target, then presented.
    auto frame = [&] {
        viewport.ClearColor = 0xFF000000u;
        EXPECT_TRUE(device->Lock(&viewport));
        deferred->RenderGPass(nullptr, &scene, 0);
        deferred->SetupColorMap(true);
        m->Draw(device, int(WorldMesh::PassForward));
        deferred->Present(deferred->colorTarget, 0xFFFFFFFFu);
        return End();
    };
    const float ambient = float(0x20) / 255.0f;
    Frame f = frame();
    const float surface[3] = {0.25f, 0.5f, 0.75f};
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(Channel(f.At(W / 2, H / 2), 16 - 8 * c), std::lround(std::fmin(255.0f, 128 * (ambient + 2 * surface[c]))), 3)
            << "channel " << c;

    // Only a point light of radius 2 at height 1 over (3, 0, 0): half its
    // colour straight below it, nothing 2 away from that point.
    env.dirLights[0].intensity = 0.0f;
    env.ambient = Color(0xFF000000u);
    auto* light = new Light;
    light->SetType(Light::TypePoint);
    light->SetRadius(2.0f);
    light->Flags |= Light::FlagDynamic; // world meshes take dynamic lights only
    world.AddEntity(light);
    light->SetPosition(Vector(3, 1, 0));
    m->ResetLights();
    m->AddLight(light);
    ASSERT_EQ(1, m->lightCount);
    f = frame();
    // (3, 0, 0) and (-3, 0, 0) on the screen: the camera looks down with +z up.
    const Vector under = TransformCoord(Vector(3, 0, 0), scene.WorldToScreen);
    const Vector away = TransformCoord(Vector(-3, 0, 0), scene.WorldToScreen);
    auto at = [&](Vector const& s) { return f.At(int((s.x + 1) * 0.5f * W), int((1 - s.y) * 0.5f * H)); };
    EXPECT_NEAR(Channel(at(under), 8), std::lround(128 * 0.5f * 2 * 0.5f), 3);
    EXPECT_NEAR(Channel(at(away), 8), 0, 2);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, WorldMeshPixels, ::testing::Values(1, 2));
} // namespace
