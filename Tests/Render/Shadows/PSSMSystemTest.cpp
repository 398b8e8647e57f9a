// The parallel-split shadow maps' math and frame on a recording device:
// the split distances, the frustum slices, the crop, the frames it draws
// on, and the device's targets given back.
#include <gtest/gtest.h>

#include <cmath>

#include "../Device/GraphicsDeviceTestSupport.h"
#include "Entities/Entity.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Shadows/PSSMSystem.h"
#include "World/World.h"

namespace
{
// The slices' aspect is a whole-number quotient; a portrait viewport
// keeps the slices their height.
TEST(PSSMMath, TheSliceAspectIsTheWholeNumberQuotientOfTheViewport)
{
    // Each aspect is width / height in whole numbers: 1280 / 720 gives 1 and 2560 / 1080 gives 2.
    // 720 / 1280 would give 0, which would leave a slice with no width, so the expected value
    // there is 1. Whole numbers are exact in a float, so plain equality is enough.
    struct Case
    {
        int w, h;
        float aspect;
    } const cases[] = {{1280, 720, 1.0f}, {2560, 1080, 2.0f}, {800, 600, 1.0f}, {3840, 1080, 3.0f},
                       {720, 1280, 1.0f}, {640, 640, 1.0f}};
    for (Case const& c : cases)
        EXPECT_EQ(c.aspect, PSSMSystem::SplitAspect(c.w, c.h)) << c.w << " x " << c.h;
}

TEST(PSSMMath, SplitsFollowThePracticalSchemeAndSlicesScaleAboutTheirCentre)
{
    // The middle split is the mean of the even and the logarithmic split. For 0.5 to 100.5 the
    // even one is 50.5 and the logarithmic one 0.5 * sqrt(201) = 7.089, so the mean is 28.794. The
    // two ends must come back unchanged.
    float s[3];
    PSSMSystem::CalculateSplitDistances(0.5f, 100.5f, s);
    EXPECT_FLOAT_EQ(0.5f, s[0]);
    EXPECT_NEAR(28.794f, s[1], 1e-3f);
    EXPECT_FLOAT_EQ(100.5f, s[2]);

    // Both slices run from depth 1 to 5 with the same angle and aspect; only the last argument,
    // the scale, differs.
    Vector exact[8], scaled[8];
    const Vector eye(1, 2, 3);
    PSSMSystem::CalculateFrustumCorners(exact, eye, eye + Vector(0, 0, 1), Vector(0, 1, 0), 1, 5, 0.5f, 2.0f, 1.0f);
    PSSMSystem::CalculateFrustumCorners(scaled, eye, eye + Vector(0, 0, 1), Vector(0, 1, 0), 1, 5, 0.5f, 2.0f, 1.2f);
    // The exact slice: the near plane at depth 1, half-height tan(0.5),
    // half-width twice that.
    EXPECT_NEAR(1.0f, exact[0].z - eye.z, 1e-5f);
    // Corner 6 lies on the far plane. Corners 0, 1 and 3 share the near plane: 0 to 1 spans its
    // height, 0 to 3 its width. The width is taken without its sign, so the test doesn't depend on
    // which side corner 0 is on.
    EXPECT_NEAR(5.0f, exact[6].z - eye.z, 1e-5f);
    EXPECT_NEAR(2.0f * std::tan(0.5f), exact[1].y - exact[0].y, 1e-5f);
    EXPECT_NEAR(4.0f * std::tan(0.5f), std::fabs(exact[3].x - exact[0].x), 1e-5f);
    // The centre is the mean of the exact slice's eight corners. Growing the slice about any other
    // point would not put every corner at 1.2 times its distance from here.
    Vector g(0, 0, 0);
    for (Vector const& c : exact)
        g += c;
    g = g * 0.125f;
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(1.2f * (exact[i] - g).Length(), (scaled[i] - g).Length(), 1e-4f) << i;
}

TEST(PSSMMath, TheCropNeverScalesBelowOneAndRefusesAnEmptyBound)
{
    // Corners far wider than the light's view: the bounds clamp to +-1.
    Vector wide[8];
    PSSMSystem::CalculateFrustumCorners(wide, Vector(0, 0, 0), Vector(0, 0, 1), Vector(0, 1, 0), 1, 80, 1.2f, 2.0f,
                                        1.2f);
    Matrix m;
    ASSERT_TRUE(PSSMSystem::CalculateLightForFrustum(wide, Vector(0, 50, -10), Vector(0, 0, 0), m));
    // The uncropped view and projection, for comparison. The light sits at x = 0 and looks along
    // that plane, so m[0][0] holds just the projection's x scale, times the crop's scale in the
    // other matrix. The small allowance covers rounding.
    Matrix plain;
    plain.LookAt(Vector(0, 50, -10), Vector(0, 0, 0), Vector(0, 1, 0));
    plain = plain * PSSMSystem::PerspectiveAspect(0.3926991f, 1.0f, 0.5f, 100.0f);
    // x and y of the crop are at least those of the uncropped projection.
    EXPECT_GE(std::fabs(m.m[0][0]) + 1e-4f, std::fabs(plain.m[0][0]));

    // Eight corners on one point: no width, the matrix is left alone.
    Vector point[8];
    for (Vector& c : point)
        c = Vector(3, 0, 3);
    // Starting from a known matrix lets the byte comparison below show a write by either of the
    // two calls.
    Matrix kept = GIdentityMatrix;
    EXPECT_FALSE(PSSMSystem::CalculateLightForFrustum(point, Vector(0, 50, -10), Vector(0, 0, 0), kept));
    EXPECT_FALSE(PSSMSystem::CalculateLightForFrustumOrtho(point, Vector(0, 50, -10), Vector(0, 0, 0), kept));
    EXPECT_EQ(0, std::memcmp(&kept, &GIdentityMatrix, sizeof(Matrix)));

    // Looking from the origin towards z = 1, the box spans z = 2 to 5, on the same side as the
    // point looked at. The answer is then exactly 0.
    EXPECT_FLOAT_EQ(0.0f, PSSMSystem::AdjustCameraPlanes(Vector(0, 0, 0), Vector(0, 0, 1),
                                                          BoundingBox(Vector(-1, -1, 2), Vector(1, 1, 5))))
        << "a box wholly on the side the view's z axis points away from";
}

// Counts its depth draws and draws nothing, so a test can tell how many splits took the caster.
struct CountingCaster : Entity
{
    int draws = 0;
    void DrawDepth(const Matrix&, const Matrix&, int) override { ++draws; }
};

// Counts target changes. The overrides don't pass the call on to the recording device, so the
// counters have to be checked beside its call list.
struct SplitDevice : RecordingDevice
{
    int targets = 0, restores = 0;
    void SetRenderTargetAndDepth(Texture*, Texture*, int) override { ++targets; }
    bool SetRenderTarget(int, Texture* t, int) override
    {
        // Only a null texture counts as a restore, the call that puts the device's own target
        // back.
        restores += t == nullptr;
        return true;
    }
};

class PSSMFrame : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        g = MakeGraphics(&device, 1);
        view = new View;
        g->AddView(view);
        g->SetViewAsActive(view);
        GEngine->world = &world;
        // The viewport takes the camera's matrix as it stands when assigned, so the camera has to
        // be placed and InverseTransform run before that.
        view->camera.SetPosition(Vector(0, 2, 0));
        view->camera.InverseTransform();
        view->MainViewport.FullWidth = 1280;
        view->MainViewport.FullHeight = 720;
        view->MainViewport.ViewMatrix = view->camera.ViewMatrix;
        view->MainViewport.EyePosition = Vector(0, 2, 0);
        world.defaultEnvironment.dirLights[0].SetDirection(Vector(-0.5f, -0.8f, 0.2f));
        caster.WorldBox = BoundingBox(Vector(-1, 0, -6), Vector(1, 2, 6)); // before and behind the camera
        scene.casters[0] = {&caster, 0.0f};
        scene.casterCount = 1;
        map0.Width = map0.Height = map1.Width = map1.Height = 512;
        // The maps are the fixture's own textures, put straight into the system, so no device has
        // to create them.
        pssm.shadowMaps[0] = &map0;
        pssm.shadowMaps[1] = &map1;
        pssm.depthTarget = &depth;
    }
    void TearDown() override
    {
        // The world is a member of the fixture and dies with it, so the engine must not keep
        // pointing at it.
        GEngine->world = nullptr;
        EngineFixture::TearDown();
    }
    SplitDevice device;
    GraphicsDevice* g = nullptr;
    View* view = nullptr;
    World world;
    CountingCaster caster;
    // Members are built in this order and destroyed in reverse: the viewport exists when the scene
    // takes its address, and the shadow system goes before the textures it points at.
    Viewport vp;
    SceneRender scene{&vp};
    Texture map0, map1, depth;
    PSSMSystem pssm;
};

TEST_F(PSSMFrame, OddFramesDrawBothSplitsAndGiveTheTargetsBack)
{
    world.FrameCounter = 3;
    pssm.Render(scene);
    // One caster whose box reaches into both splits is drawn twice, with one target change per
    // split, but the device's targets come back just once, after both.
    EXPECT_EQ(2, pssm.drawnSplits);
    EXPECT_EQ(2, device.targets);
    EXPECT_EQ(2, caster.draws);
    EXPECT_EQ(1, device.restores) << "the device's own targets again";
    EXPECT_GT(pssm.splitFar[1], pssm.splitFar[0]);
    EXPECT_NE(0, std::memcmp(&pssm.lightMatrices[0], &pssm.lightMatrices[1], sizeof(Matrix)));

    // Even frames, a viewport of no height, or no maps: no device call.
    struct Case
    {
        char const* what;
        int frame, height;
        bool maps;
    } const cases[] = {{"even frame", 4, 720, true}, {"no height", 5, 0, true}, {"no maps", 5, 720, false}};
    // Each case spoils one condition and sets the other two to values that draw; frame 5 is odd,
    // so only the height or the maps can stop it.
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        world.FrameCounter = c.frame;
        view->MainViewport.FullHeight = c.height;
        pssm.shadowMaps[0] = c.maps ? &map0 : nullptr;
        pssm.shadowMaps[1] = c.maps ? &map1 : nullptr;
        // The drawn frame above and the setup leave calls and counts behind, so they are cleared
        // before each case.
        device.calls.clear();
        device.targets = device.restores = caster.draws = 0;
        pssm.Render(scene);
        EXPECT_TRUE(device.calls.empty());
        // The counters only go up from 0, so a sum of 0 means each of them is 0.
        EXPECT_EQ(0, device.targets + device.restores + caster.draws);
    }
}

TEST_F(PSSMFrame, TheGettersAnswerOnlyForTheTwoSplits)
{
    EXPECT_EQ(&map0, pssm.GetShadowMap(0));
    EXPECT_EQ(&map1, pssm.GetShadowMap(1));
    EXPECT_EQ(nullptr, pssm.GetShadowMap(2));
    EXPECT_EQ(nullptr, pssm.GetShadowMap(-1));
    // The matrix getter hands out the address of the system's own entry, not a copy, so a later
    // render shows through it.
    EXPECT_EQ(&pssm.lightMatrices[1], pssm.GetLightMatrix(1));
    EXPECT_EQ(nullptr, pssm.GetLightMatrix(2));
    // The parameters are null even for split 0, which has a map and a matrix, so callers must
    // check for null.
    EXPECT_EQ(nullptr, pssm.GetShadowParams(0));
    EXPECT_EQ(nullptr, pssm.GetLightFrustum());
    EXPECT_EQ(1, pssm.Init());
    EXPECT_EQ(0, pssm.CreateShadowMap(512, 512));
}
} // namespace
