// The sample model drawn by both real render devices on the software
// rasteriser, read back from the frame: the bind pose at the model's place,
// a turned middle joint, a hidden shape, and the processor path against the
// palette path. Every expected place is worked out here with our own
// matrices.

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include <string>
#include <unistd.h>

#include "Entities/Models/AnimatedMeshManager.h"
#include "Entities/Models/Model.h"
#include "Hud/HudDeviceFixture.h"
#include "ModelSupport.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/View.h"
#include "World/World.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
// The override texture's colour (red and blue alike: the two devices read
// 32-bit texels in different channel orders).
constexpr uint32_t kSkin = 0xFF80D080u;
constexpr uint32_t kClear = 0xFF000000u;

class SkinnedPixels : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        view = graphics->CreateView();
        view->Flags = View::InitFlags;
        graphics->SetViewAsActive(view);
        Viewport& s = view->MainViewport;
        s = Viewport();
        s.Width = s.FullWidth = W;
        s.Height = s.FullHeight = H;
        s.FieldOfView = 90.0f;
        s.NearPlane = 0.1f;
        s.FarPlane = 100.0f;
        const Vector eye(0, 1.5f, 4.0f);
        s.ViewMatrix.SetLookAt(eye, Vector(0, 1.5f, 0), Vector(0, 1, 0));
        s.EyePosition = eye;
        s.SetCameraToScreen(1.0f);

        skin = graphics->materials->CreateEmptyTexture("test/skin_colour", 4, 4, 32, 0);
        int pitch = 0;
        if (auto* p = static_cast<uint8_t*>(device->LockTexture(skin, &pitch)))
        {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    uint8_t* px = p + y * pitch + x * 4;
                    px[0] = kSkin & 0xFF;
                    px[1] = (kSkin >> 8) & 0xFF;
                    px[2] = (kSkin >> 16) & 0xFF;
                    px[3] = 255;
                }
            device->UnlockTexture(skin);
        }
        // The first device clears depth only together with the stencil.
        viewport.ClearFlags = Viewport::ClearColorBuffer | Viewport::ClearDepthBuffer | Viewport::ClearStencilBuffer;
        cache = new AnimatedMeshManager;
        turnName = "pixturn" + std::to_string(getpid()) + "_" + std::to_string(GetParam());
    }
    void TearDown() override
    {
        delete cpuMesh;
        cpuMesh = nullptr;
        owned.clear();
        delete cache; // releases the meshes' device resources while the device lives
        cache = nullptr;
        HudDevice::TearDown();
    }

    // A model of class 2 (the forward materials) at x, lit by a white
    // ambient colour only, its shape showing the override texture.
    void Prepare(Model& m, float x)
    {
        ASSERT_EQ(1, m.Load(SampleModel::Name, 1.0f, *cache, 2));
        ASSERT_EQ(1, m.submeshStates.count);
        ASSERT_EQ(1, m.submeshStates[0].stages.count);
        m.submeshStates[0].stages[0].texture = skin;
        m.SetEnvironmentAmbient(true, 0xFFFFFFFFu);
        m.SetPosition(Vector(x, 0, 0));
    }

    // An animation holding the spine turned by the angle about z.
    int PlayTurn(Model& m, float angle)
    {
        DynamicArray<AnimationFileTrack> tracks;
        char const* names[3] = {"root", "spine", "head"};
        for (int j = 0; j < 3; ++j)
        {
            AnimationFileTrack t = modeltest::Track(names[j], {0.0f, 1.0f}, SampleModel::JointLocal(j, j == 1 ? angle : 0, Vector(0, 0, 0)));
            tracks.Add(t);
        }
        const std::string name = turnName + "_" + std::to_string(int(std::lround(angle * 1000.0f)));
        const std::string file = std::string(SampleModel::Name) + "." + name + ".ani";
        bool written = false;
        for (const std::string& w : files.written)
            written = written || w.find(file) != std::string::npos;
        if (!written)
            files.Write(file, modeltest::AniBytes(1.0f, tracks));
        const int index = m.LoadAnimation(name.c_str(), true, -1);
        EXPECT_GE(index, 0);
        EXPECT_EQ(index, m.ActivateAnimation(index, true, 0.0f, 0.0f, 0.0f, false));
        return index;
    }

    Frame Draw(std::initializer_list<Model*> models)
    {
        EXPECT_TRUE(Begin(kClear));
        for (Model* m : models)
            m->Draw(device, 0x1000);
        return End();
    }

    // The frame pixel that shows the world point.
    std::pair<int, int> PixelOf(const Vector& p) const
    {
        const Vector s = TransformCoord(p, view->MainViewport.WorldToScreen);
        return {int((s.x + 1.0f) * 0.5f * float(W)), int((1.0f - s.y) * 0.5f * float(H))};
    }
    bool Shows(const Frame& f, const Vector& p, uint32_t colour) const
    {
        const auto [x, y] = PixelOf(p);
        return Near(f.At(x, y), colour, 4);
    }
    static int Drawn(const Frame& f)
    {
        int n = 0;
        for (uint32_t c : f.argb)
            n += Near(c, kClear, 8) ? 0 : 1;
        return n;
    }

    // The sample mesh built in memory with its shape renamed, prepared for
    // the device (streams, textures, materials).
    AnimatedMeshMatPal* MemoryMesh(char const* shapeName, int meshClass, bool normalMaps)
    {
        auto* mesh = new AnimatedMeshMatPal;
        SampleModel::BuildMesh(*mesh);
        MeshShape& shape = mesh->meshes[0];
        shape.name.Resize(int(std::strlen(shapeName)) + 1);
        std::memcpy(shape.name.data, shapeName, std::strlen(shapeName) + 1);
        mesh->meshClass = meshClass;
        mesh->useNormalMaps = normalMaps;
        mesh->LoadPreprocess(1.0f, SampleModel::Name);
        owned.emplace_back(mesh);
        return mesh;
    }
    // A model of the cache showing another mesh of the same layout.
    void Show(Model& m, AnimatedMesh* mesh)
    {
        Prepare(m, 0.0f);
        m.mesh = mesh;
        m.Animate();
    }

    View* view = nullptr;
    std::vector<std::unique_ptr<AnimatedMesh>> owned;
    Texture* skin = nullptr;
    AnimatedMeshManager* cache = nullptr;
    AnimatedMesh* cpuMesh = nullptr;
    std::string turnName;
    modeltest::ModelFiles files;
};

TEST_P(SkinnedPixels, TheBindPoseDrawsAtTheModelsPlace)
{
    Model m;
    Prepare(m, 1.0f);
    // The second device keeps the palette in a bone buffer of the shape.
    EXPECT_EQ(GetParam() == 2, m.mesh->meshes[0].boneBuffer != -1);
    Frame f = Draw({&m});
    ASSERT_EQ(f.width, W);
    // The middle of each box's front face, at the model's place; nothing
    // where the model would stand without its world matrix.
    for (int j = 0; j < 3; ++j)
        EXPECT_TRUE(Shows(f, Vector(1.0f, float(j) + 0.5f, 0.2f), kSkin)) << "box " << j;
    EXPECT_TRUE(Shows(f, Vector(0.0f, 1.5f, 0.2f), kClear));
    EXPECT_TRUE(Shows(f, Vector(1.5f, 1.5f, 0.2f), kClear));
    EXPECT_TRUE(Shows(f, Vector(1.0f, 3.3f, 0.2f), kClear));
}

TEST_P(SkinnedPixels, TurningTheMiddleJointMovesWhatLiesBeyondIt)
{
    Model m;
    Prepare(m, 0.0f);
    PlayTurn(m, 0.5f * kPi);
    Frame f = Draw({&m});
    // Our own pose: a point of a joint's box in the joint's space, through
    // the joint chain with the spine turned.
    const Matrix root = SampleModel::JointLocal(0, 0, Vector(0, 0, 0));
    const Matrix spine = SampleModel::JointLocal(1, 0.5f * kPi, Vector(0, 0, 0)) * root;
    const Matrix head = SampleModel::JointLocal(2, 0, Vector(0, 0, 0)) * spine;
    EXPECT_TRUE(Shows(f, Vector(0, 0.5f, 0.2f) * root, kSkin)) << "the root box stays";
    EXPECT_TRUE(Shows(f, Vector(0, 0.6f, 0.2f) * spine, kSkin)) << "the spine box turns";
    EXPECT_TRUE(Shows(f, Vector(0, 0.5f, 0.2f) * head, kSkin)) << "the head box goes with it";
    EXPECT_TRUE(Shows(f, Vector(0, 2.5f, 0.2f), kClear)) << "the head's bind place is empty";
    EXPECT_TRUE(Shows(f, Vector(0, 1.6f, 0.2f), kClear)) << "the spine's bind place is empty";
}

TEST_P(SkinnedPixels, AHiddenShapeIsNotDrawn)
{
    Model m;
    Prepare(m, 0.0f);
    ASSERT_GT(Drawn(Draw({&m})), 100);
    m.SetMeshVisibility("body", false);
    EXPECT_EQ(0, Drawn(Draw({&m})));
}

TEST_P(SkinnedPixels, ProcessorAndPaletteSkinningGiveTheSameImage)
{
    // The same mesh skinned on the processor (no palette, its own stream).
    Model palette, processor;
    Prepare(palette, 0.0f);
    Prepare(processor, 0.0f);
    cpuMesh = new AnimatedMesh;
    SampleModel::BuildMesh(*cpuMesh);
    cpuMesh->meshClass = 2;
    cpuMesh->LoadPreprocess(1.0f, SampleModel::Name);
    ASSERT_GE(cpuMesh->meshes[0].vertexStream, 0);
    processor.mesh = cpuMesh;
    for (float angle : {0.0f, 0.5f * kPi, -0.3f})
    {
        SCOPED_TRACE(angle);
        palette.activeAnimations.Clear();
        processor.activeAnimations.Clear();
        palette.matricesFrame = processor.matricesFrame = -1;
        if (angle != 0.0f)
        {
            PlayTurn(palette, angle);
            PlayTurn(processor, angle);
        }
        const Frame a = Draw({&palette});
        const Frame b = Draw({&processor});
        ASSERT_EQ(a.argb.size(), b.argb.size());
        const int drawn = Drawn(a);
        EXPECT_GT(drawn, 500);
        int differ = 0;
        for (size_t i = 0; i < a.argb.size(); ++i)
            differ += Near(a.argb[i], b.argb[i], 6) ? 0 : 1;
        // Edges may round to the other side of a pixel centre.
        EXPECT_LT(differ, drawn / 50 + 8) << drawn << " drawn";
    }
}

TEST_P(SkinnedPixels, ShapesGetTheirMaterialsByClassNameAndNormalMaps)
{
    struct Case
    {
        char const* shape;
        int meshClass;
        bool normalMaps;
        char const* material;
        int32_t renderMode;
    } const cases[] = {
        {"Water_2Sided", 2, false, "palskinned_water2sided", 0x10},
        {"Water", 1, false, "palskinned_water", 0x10},
        {"armAdd", 2, false, "palskinnedadd", int32_t(0x80000000u)},
        {"Glass", 1, true, "def_gskinned_glass_ntu", 8},
        {"body", 1, true, "def_gskinned_ntu", 8},
        {"body", 2, true, "sk_norm", 8},
        {"GlassPane", 2, true, "sk_glass", 8},
        {"body", 7, true, "def_gweapon", 8},
        // A material named like the shape wins over the fallback.
        {"SK_Depth", 2, false, "sk_depth", int32_t(0x80000000u)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shape);
        SCOPED_TRACE(c.meshClass);
        AnimatedMeshMatPal* mesh = MemoryMesh(c.shape, c.meshClass, c.normalMaps);
        const MeshShape& shape = mesh->meshes[0];
        EXPECT_EQ(c.renderMode, shape.renderMode);
        ASSERT_NE(nullptr, shape.passMaterials[0]);
        EXPECT_EQ(String(c.material), shape.passMaterials[0]->Name.LowerCase());
        ASSERT_NE(nullptr, shape.passMaterials[2]);
        EXPECT_EQ(String("sk_lod1"), shape.passMaterials[2]->Name.LowerCase());
        // Class 1 shapes other than glass keep the deferred lod material.
        const bool lod = c.meshClass == 1 && std::strstr(c.shape, "Glass") == nullptr;
        EXPECT_EQ(lod, shape.passMaterials[1] != nullptr);
        if (lod && shape.passMaterials[1])
        {
            EXPECT_EQ(String("def_gskinned_ntu_lod"), shape.passMaterials[1]->Name.LowerCase());
        }
    }
}

TEST_P(SkinnedPixels, PassesDrawWhatTheirModeAndFlagsAllow)
{
    // Without normal maps the forward pass draws nothing; the deferred
    // pass still draws the shape.
    {
        Model m;
        Show(m, MemoryMesh("body", 2, false));
        EXPECT_EQ(0, m.mesh->RenderDefault(&m, 0x1000));
        EXPECT_EQ(1, m.mesh->RenderDeferred(&m, GIdentityMatrix, GIdentityMatrix, 0x2000000));
    }
    // A warp shape: only the warp pass draws it, and not on the call that
    // looks its material up.
    {
        AnimatedMeshMatPal* mesh = MemoryMesh("warp_skin", 2, true);
        mesh->warpMesh[0] = 0;
        EXPECT_TRUE(mesh->meshes[0].isWarp);
        Model m;
        Show(m, mesh);
        EXPECT_EQ(0, mesh->RenderDefault(&m, 0x1000));
        int first = mesh->RenderWarpFX(&m);
        int second = mesh->RenderWarpFX(&m);
        EXPECT_EQ(0, std::min(first, second));
        EXPECT_EQ(1, std::max(first, second));
        EXPECT_EQ(1, mesh->RenderDefault(&m, 0x1000 | 0x40000));
    }
    // Every other pass draws the visible shape once, and nothing when it is
    // hidden; depth modes other than 0 and 1 have no material.
    {
        AnimatedMeshMatPal* mesh = MemoryMesh("body", 2, true);
        Model m;
        Show(m, mesh);
        for (int hidden = 0; hidden < 2; ++hidden)
        {
            SCOPED_TRACE(hidden);
            m.submeshStates[0].visible = hidden ? 0 : 1;
            const int want = hidden ? 0 : 1;
            EXPECT_EQ(want, mesh->RenderDepth(&m, GIdentityMatrix, GIdentityMatrix, 1));
            EXPECT_EQ(want, mesh->RenderDepth(&m, GIdentityMatrix, GIdentityMatrix, 0));
            m.shadowAlphaTest = true;
            EXPECT_EQ(want, mesh->RenderDepth(&m, GIdentityMatrix, GIdentityMatrix, 0));
            m.shadowAlphaTest = false;
            EXPECT_EQ(0, mesh->RenderDepth(&m, GIdentityMatrix, GIdentityMatrix, 2));
            EXPECT_EQ(want, mesh->RenderVolume(&m));
            EXPECT_EQ(want, mesh->RenderGhostFX(&m));
            EXPECT_EQ(want, mesh->RenderDemonFX(&m));
            EXPECT_EQ(want, mesh->RenderDeferred(&m, GIdentityMatrix, GIdentityMatrix, 0x2000000));
        }
    }
}

// A warp shape's slot gets the slot's two materials when they exist, once
// for the shared mesh; a shape without a slot looks nothing up, and a
// missing material leaves the slot's material empty.
TEST_P(SkinnedPixels, WarpSlotsLookTheirMaterialsUp)
{
    Model first;
    ASSERT_EQ(1, first.Load(SampleModel::Name, 1.0f, *cache, 2));
    AnimatedMesh* mesh = first.mesh;
    ASSERT_NE(nullptr, mesh);
    auto rename = [&](char const* n) {
        MeshShape& shape = mesh->meshes[0];
        shape.name.Resize(int(std::strlen(n)) + 1);
        std::memcpy(shape.name.data, n, std::strlen(n) + 1);
    };
    Material* warp = graphics->materials->CreateMaterial("palskinned_warp2");
    Material* fake = graphics->materials->CreateMaterial("palskinned_warp2_fake");
    ASSERT_NE(nullptr, warp);
    ASSERT_NE(nullptr, fake);
    rename("warp7_body");
    {
        Model m;
        ASSERT_EQ(1, m.Load(SampleModel::Name, 1.0f, *cache, 2));
        ASSERT_EQ(mesh, m.mesh);
        EXPECT_TRUE(mesh->meshes[0].isWarp);
        for (int w = 0; w < 4; ++w)
        {
            EXPECT_EQ(-1, mesh->warpMesh[w]);
            EXPECT_EQ(nullptr, mesh->warpMaterial[w]);
        }
    }
    rename("warp2_body");
    const int refs = warp->RefCount;
    for (int n = 0; n < 2; ++n)
    {
        Model m;
        ASSERT_EQ(1, m.Load(SampleModel::Name, 1.0f, *cache, 2));
        EXPECT_EQ(0, mesh->warpMesh[2]);
        EXPECT_EQ(warp, mesh->warpMaterial[2]);
        EXPECT_EQ(fake, mesh->warpFakeMaterial[2]);
        EXPECT_EQ(refs + 1, warp->RefCount) << "one reference for the shared mesh";
    }
    rename("warp");
    {
        Model m;
        ASSERT_EQ(1, m.Load(SampleModel::Name, 1.0f, *cache, 2));
        EXPECT_EQ(0, mesh->warpMesh[0]);
        EXPECT_EQ(nullptr, mesh->warpMaterial[0]) << "no material palskinned_warp0";
        EXPECT_EQ(nullptr, mesh->warpFakeMaterial[0]);
    }
    mesh->RenderCleanup();
    EXPECT_EQ(nullptr, mesh->warpMaterial[2]);
    EXPECT_EQ(refs, warp->RefCount);
    graphics->materials->ReleaseMaterial(warp);
    graphics->materials->ReleaseMaterial(fake);
}

TEST_P(SkinnedPixels, TheGhostPassDrawsTheModelInItsGhostLook)
{
    World world;
    Model m;
    Prepare(m, 1.0f);
    m.world = &world;
    auto frame = [&](int flags) {
        EXPECT_TRUE(Begin(kClear));
        m.Draw(device, flags);
        return End();
    };
    auto at = [&](Frame const& f, int j) {
        const auto [x, y] = PixelOf(Vector(1.0f, float(j) + 0.5f, 0.2f));
        return f.At(x, y);
    };
    auto ch = [](uint32_t c, int shift) { return int((c >> shift) & 0xFF); };
    // While the world shows ghosts the pass draws the ghost look: a grey
    // of the skin, not its colour.
    world.ghostsFX = true;
    const Frame ghost = frame(0x1000 | 0x4000000);
    for (int j = 0; j < 3; ++j)
    {
        const uint32_t c = at(ghost, j);
        EXPECT_FALSE(Near(c, kClear, 8)) << "box " << j;
        EXPECT_NEAR(ch(c, 16), ch(c, 8), 2) << "box " << j << std::hex << " " << c;
        EXPECT_NEAR(ch(c, 8), ch(c, 0), 2) << "box " << j << std::hex << " " << c;
    }
    // The ordinary pass is unchanged.
    const Frame plain = frame(0x1000);
    EXPECT_TRUE(Near(at(plain, 1), kSkin, 4));
    m.world = nullptr;
}

TEST_P(SkinnedPixels, TheBatchFlagDrawsEveryShapeInTheBatchMaterial)
{
    Model m;
    Prepare(m, 0.0f);
    EXPECT_TRUE(Begin(kClear));
    m.Draw(device, 0x1000 | 0x100);
    Frame f = End();
    EXPECT_TRUE(Shows(f, Vector(0, 1.5f, 0.2f), 0xFFFF00FFu));
}

TEST_P(SkinnedPixels, CleanupLeavesNoStreamOrTexture)
{
    AnimatedMeshMatPal* mesh = MemoryMesh("body", 2, true);
    MeshShape& shape = mesh->meshes[0];
    ASSERT_GE(shape.vertexStream, 0);
    ASSERT_GE(shape.weightStream, 0);
    // The sample's own texture file does not exist; an emissive texture
    // the mesh holds is released with the rest.
    shape.submeshes[0].emissiveMap = graphics->materials->CreateEmptyTexture("test/skin_emissive", 4, 4, 32, 0);
    ASSERT_NE(nullptr, shape.submeshes[0].emissiveMap);
    mesh->RenderCleanup();
    EXPECT_EQ(-1, shape.vertexStream);
    EXPECT_EQ(-1, shape.vertexStream2);
    EXPECT_EQ(-1, shape.indexStream);
    EXPECT_EQ(-1, shape.weightStream);
    EXPECT_EQ(nullptr, shape.submeshes[0].colorMap);
    EXPECT_EQ(nullptr, shape.submeshes[0].glossMap);
    EXPECT_EQ(nullptr, shape.submeshes[0].normalMap);
    EXPECT_EQ(nullptr, shape.submeshes[0].emissiveMap);
    // Made again after a device reset, with the same palette.
    const DynamicArray<uint16_t> palette = shape.bonePalette;
    mesh->RenderInitialize();
    EXPECT_GE(shape.vertexStream, 0);
    EXPECT_GE(shape.weightStream, 0);
    ASSERT_EQ(palette.count, shape.bonePalette.count);
    for (int i = 0; i < palette.count; ++i)
        EXPECT_EQ(palette[i], shape.bonePalette[i]);
}

// ---------------------------------------------------------------- how a model looks

TEST_P(SkinnedPixels, AForcedMaterialDrawsTheModelAndSurvivesAReset)
{
    Model m;
    Prepare(m, 0.0f);
    m.SetMaterial("no_such_material", -1);
    EXPECT_EQ(String(""), m.GetMaterialName());
    EXPECT_EQ(nullptr, m.submeshStates[0].material);

    // The batch material (magenta) forced on every shape.
    m.SetMaterial("sk_batch_size", -1);
    EXPECT_EQ(String("sk_batch_size"), m.GetMaterialName());
    EXPECT_EQ(1, m.RenderGroup);
    ASSERT_NE(nullptr, m.submeshStates[0].material);
    EXPECT_TRUE(Shows(Draw({&m}), Vector(0, 1.5f, 0.2f), 0xFFFF00FFu));
    m.submeshStates[0].material = nullptr;
    m.Reset();
    EXPECT_NE(nullptr, m.submeshStates[0].material) << "Reset applies the material name again";

    // A translucent material moves the model into the translucent group,
    // unless it is the first-person weapon's.
    m.SetMaterial("sk_trans_blend", -1);
    EXPECT_EQ(4, m.RenderGroup);
    m.RenderGroup = 7;
    m.SetMaterial("sk_norm", -1);
    EXPECT_EQ(7, m.RenderGroup);
}

TEST_P(SkinnedPixels, SetTextureReplacesTheOverrideItsNameSelects)
{
    Model m;
    Prepare(m, 0.0f);
    m.submeshStates[0].stages[0].texture = nullptr;
    SubmeshState& st = m.submeshStates[0];
    // The sample's submesh texture is "sample_chain"; names match in any
    // letter case.
    m.SetTexture("SAMPLE_CHAIN_s", "test/skin_colour");
    EXPECT_EQ(skin, st.specularOverride);
    EXPECT_EQ(nullptr, st.stages[0].texture) << "the colour map is not touched";
    m.SetTexture("sample_chain_nm", "test/skin_colour");
    EXPECT_EQ(skin, st.normalMapOverride);
    m.SetTexture("sample_chain_e", "test/skin_colour");
    EXPECT_EQ(skin, st.stages[0].emissive);
    m.SetTexture("Sample_Chain", "test/skin_colour");
    EXPECT_EQ(skin, st.stages[0].texture);
    EXPECT_TRUE(Shows(Draw({&m}), Vector(0, 1.5f, 0.2f), kSkin));
    m.SetTexture("other", "test/skin_colour");
    m.RenderCleanup(device, graphics->materials);
}

TEST_P(SkinnedPixels, DecalMapsAreMadeOnceDrawnIntoAndReleased)
{
    // A clear 64 x 64 decal map file of the test's own.
    const std::string name = "test/decal_" + std::to_string(getpid()) + "_" + std::to_string(GetParam());
    const std::string file = name + ".tga";
    std::filesystem::create_directories(GH_TEST_BINARY_DIR "/Data/Textures/test");
    const std::string path = GH_TEST_BINARY_DIR "/Data/Textures/" + file;
    {
        std::vector<unsigned char> tga(18 + 64 * 64 * 4, 0);
        tga[2] = 2;
        tga[12] = 64;
        tga[14] = 64;
        tga[16] = 32;
        tga[17] = 8;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(tga.data(), 1, tga.size(), f);
        std::fclose(f);
    }
    struct Remove
    {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{path};
    Model m;
    Prepare(m, 0.0f);
    EXPECT_EQ(0, m.SpawnDecal(Vector(0, 1.5f, 0.2f), 8, 8)) << "no decal maps yet";
    m.CreateMeshDecalMap("body", true, file.c_str(), 16, 16, 0, 0, 2.0f, 0, 0);
    SubmeshState& st = m.submeshStates[0];
    ASSERT_NE(nullptr, st.decalMap);
    EXPECT_EQ(1, m.decalMapsActive);
    EXPECT_EQ(16, int(m.mesh->meshes[0].lodColumns));
    Texture* first = st.decalMap;
    m.CreateMeshDecalMap("body", true, "test/other.tga", 32, 32, 0, 0, 2.0f, 0, 0);
    EXPECT_EQ(first, st.decalMap) << "a second create changes nothing";
    EXPECT_EQ(16, int(m.mesh->meshes[0].lodColumns));

    EXPECT_EQ(0, st.decalDrawn);
    EXPECT_EQ(1, m.SpawnDecal(Vector(0, 1.5f, 0.2f), 8, 8));
    EXPECT_EQ(1, st.decalDrawn);
    EXPECT_EQ(0, m.SpawnDecal(Vector(50, 50, 50), 8, 8)) << "no skin point within the radius";
    EXPECT_EQ(1, m.SpawnDecal(0, 2, 0.5f, 8, 8, nullptr));
    // The frame after drawing into the decal map still draws the model.
    EXPECT_TRUE(Shows(Draw({&m}), Vector(0, 1.5f, 0.2f), kSkin));

    m.CreateMeshDecalMap("body", false, nullptr, 16, 16, 0, 0, 2.0f, 0, 0);
    EXPECT_EQ(nullptr, st.decalMap);
    EXPECT_EQ(0, st.decalDrawn);
    m.CreateMeshDecalMap("body", true, file.c_str(), 16, 16, 0, 0, 2.0f, 0, 0);
    EXPECT_NE(nullptr, st.decalMap);
    m.RenderCleanup(device, graphics->materials);
    EXPECT_EQ(nullptr, st.decalMap);
    EXPECT_EQ(nullptr, m.decalTexture);
    EXPECT_EQ(0, m.decalMapsActive);
    EXPECT_EQ(0, m.SpawnDecal(Vector(0, 1.5f, 0.2f), 8, 8));
}

// The joint names stand at their joints' places in the view's viewport, in
// the colour given; a ragdoll joint's name is yellow.
TEST_P(SkinnedPixels, JointNamesStandAtTheJointsInTheViewportAndRagdollJointsAreYellow)
{
    Model m;
    Prepare(m, 1.0f);
    if (m.ragdollSkeleton.count < m.JointCount())
        m.ragdollSkeleton.Resize(m.JointCount());
    for (int j = 0; j < m.JointCount(); ++j)
        m.ragdollSkeleton[j].inRagdoll = j == 1 ? 1 : 0;
    EXPECT_TRUE(Begin(kClear));
    m.DrawJointNames(0xFFFFFFFFu);
    const Frame f = End();
    // What a name's box holds: the brightest channels of its pixels.
    struct Ink
    {
        int whites = 0, yellows = 0;
    };
    auto inkAt = [&](int x0, int y0) {
        Ink ink;
        for (int y = y0 - 4; y < y0 + 24; ++y)
            for (int x = x0 - 2; x < x0 + 60; ++x)
            {
                const uint32_t c = f.At(x, y);
                const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
                ink.whites += r > 160 && g > 160 && b > 160;
                ink.yellows += r > 160 && g > 160 && b < 60;
            }
        return ink;
    };
    for (int j = 0; j < m.JointCount(); ++j)
    {
        SCOPED_TRACE(j);
        const auto [x, y] = PixelOf(m.GetJointTransform(j).GetRow(3));
        const Ink ink = inkAt(x, y);
        if (j == 1)
        {
            EXPECT_GT(ink.yellows, 5);
            EXPECT_EQ(0, ink.whites);
        }
        else
        {
            EXPECT_GT(ink.whites, 5);
            EXPECT_EQ(0, ink.yellows);
        }
    }
    // Nothing but the three names: the frame is black outside their boxes.
    std::vector<std::pair<int, int>> corners;
    for (int j = 0; j < m.JointCount(); ++j)
        corners.push_back(PixelOf(m.GetJointTransform(j).GetRow(3)));
    int outside = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
        {
            bool inBox = false;
            for (const auto& [bx, by] : corners)
                inBox = inBox || (x >= bx - 2 && x < bx + 60 && y >= by - 4 && y < by + 24);
            outside += !inBox && !Near(f.At(x, y), kClear, 8);
        }
    EXPECT_EQ(0, outside);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, SkinnedPixels, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param == 1 ? "Lumen" : "Lumen10"; });
} // namespace
