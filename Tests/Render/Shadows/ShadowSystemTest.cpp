// The shadow producers on a recording device: which targets each shadow
// level makes, what a failed allocation leaves, R3D.EnableShadows, and the
// sun's matrix fit, light frustum and pass.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../Device/GraphicsDeviceTestSupport.h"
#include "Entities/Entity.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Materials/Texture.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Shadows/EntityShadowRenderer.h"
#include "Render/Shadows/LSPSMSystem.h"
#include "Script/Script.h"

namespace
{
// Stands in for a real device so the tests can check resource handling from plain lists: it logs
// the textures made, counts those released, keeps the biases and clear colours in call order, and
// can refuse one kind of texture to simulate a failed allocation.
struct TargetDevice : RecordingDevice
{
    struct Made
    {
        int kind, format, width, height;
    };
    std::vector<Made> made;
    // Sums the counts passed for texture releases only; releases of other resource kinds are not
    // added.
    int released = 0;
    int failKind = -1; // textures of this kind cannot be made
    std::vector<float> biases;
    std::vector<uint32_t> clears;

    // A refused kind returns before the base class sees the texture and before it is logged, so
    // `made` holds successful creations only.
    void CreateTexture(Texture* t) override
    {
        if (t->Kind == failKind)
            return;
        NullRenderDevice::CreateTexture(t);
        made.push_back({t->Kind, t->Format, t->Width, t->Height});
    }
    void ReleaseResources(int kind, int const*, int count) override
    {
        if (kind == RenderResourceTextures)
            released += count;
    }
    void SetDepthBias(float bias, float) override { biases.push_back(bias); }
    bool Clear(uint32_t argb, float, bool) override
    {
        clears.push_back(argb);
        return true;
    }
};

// One NaN or infinity in any cell fails the matrix, which is how a degenerate fit (a zero-length
// axis, a division by zero) would show up.
bool Finite(Matrix const& m)
{
    for (auto const& r : m.m)
        for (float v : r)
            if (!std::isfinite(v))
                return false;
    return true;
}

class ShadowTargets : public EngineFixture
{
protected:
    // Cfg is set to an empty table before the graphics object is made, so the script names no
    // shadow level; tests that depend on one set g->ShadowLevel themselves.
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(GScript.Init());
        GScript.DoString("Cfg = {}");
        g = MakeGraphics(&device, 1);
    }
    // Teardown runs in the reverse order of SetUp. The device is a member of the fixture, so it
    // still exists while the graphics object that uses it is released.
    void TearDown() override
    {
        ReleaseGraphics();
        GScript.Release();
        EngineFixture::TearDown();
    }
    TargetDevice device;
    GraphicsDevice* g = nullptr;
};

// Walks the levels with new objects each time, so nothing made for one level can satisfy the
// checks of the next. Levels 1 and 2 have a sun map but no cube and drop the shadowed light count
// to 0; level 5 gets neither target, like level 0.
TEST_F(ShadowTargets, EachLevelMakesItsSunMapAndPointLightCube)
{
    struct Case
    {
        int level;
        int sunSize;     // 0: no map
        int cubeSize;    // 0: no cube
        int maxLights;   // -1: unchanged (4, the renderer's own)
    } const cases[] = {{0, 0, 0, 4}, {1, 1024, 0, 0}, {2, 1536, 0, 0}, {3, 2048, 800, 4}, {5, 0, 0, 4}};
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.level);
        g->ShadowLevel = c.level;
        // Init changes maxShadowLights through g->deferred, so a new renderer per case makes the
        // count start from its own default instead of the last level's value.
        DeferredRender deferred;
        g->deferred = &deferred;
        device.made.clear();
        LSPSMSystem sun;
        EXPECT_EQ(1, sun.Init());
        EntityShadowRenderer cube;
        EXPECT_EQ(1, cube.Init());
        Texture* map = sun.GetShadowMap(0);
        if (c.sunSize)
        {
            ASSERT_NE(nullptr, map);
            EXPECT_EQ(c.sunSize, map->Width);
            EXPECT_EQ(c.sunSize, map->Height);
            EXPECT_EQ(24, map->Format) << "without hardware shadow depth the map is one float channel";
        }
        else
            EXPECT_EQ(nullptr, map);
        if (c.cubeSize)
        {
            ASSERT_NE(nullptr, cube.GetShadowMap());
            EXPECT_EQ(19, cube.GetShadowMap()->Kind);
            EXPECT_EQ(c.cubeSize, cube.GetShadowMap()->Width);
        }
        else
            EXPECT_EQ(nullptr, cube.GetShadowMap());
        EXPECT_EQ(c.maxLights, deferred.maxShadowLights);
        // The renderer lives on this iteration's stack; the pointer must be cleared before it goes
        // out of scope, or g would keep the address of a dead object.
        g->deferred = nullptr;
    }
}

TEST_F(ShadowTargets, AFailedAllocationReportsFailureAndLeavesNoHalfMadeMap)
{
    // With this capability the sun map needs two textures, of kinds 23 and 20. Refusing one per
    // turn leaves the other as the survivor that has to be released, so both failure paths are
    // covered.
    device.Caps |= CAPS_HW_SHADOW_DEPTH;
    g->ShadowLevel = 2;
    for (int kind : {23, 20})
    {
        SCOPED_TRACE(kind);
        device.failKind = kind;
        device.released = 0;
        LSPSMSystem sun;
        EXPECT_EQ(1, sun.Init()) << "the device still starts; the frame runs unshadowed";
        // Init reports success even without a map, so the direct call is what shows the failure:
        // CreateShadowMap returns 0.
        EXPECT_EQ(0, sun.CreateShadowMap(512, 512));
        EXPECT_EQ(nullptr, sun.depthTarget);
        EXPECT_EQ(nullptr, sun.colorTarget);
        // The count covers both attempts, the one inside Init and the direct one, hence a lower
        // bound and not an exact number.
        EXPECT_GE(device.released, 1) << "the target that was made is given back";
        // Render has nothing to draw into: no device call, no change.
        const Matrix before = sun.lightMatrix;
        Viewport vp;
        SceneRender scene(&vp);
        // The number of logged calls is taken just before Render, since making and releasing
        // targets may already have added entries.
        const size_t calls = device.calls.size();
        sun.Render(scene);
        EXPECT_EQ(calls, device.calls.size());
        EXPECT_EQ(0, std::memcmp(&before, &sun.lightMatrix, sizeof(Matrix)));
    }
    device.failKind = 19;
    g->ShadowLevel = 3;
    EntityShadowRenderer cube;
    EXPECT_EQ(1, cube.Init());
    EXPECT_EQ(0, cube.CreateTargets(800, 800));
    EXPECT_EQ(nullptr, cube.colorTarget);
    EXPECT_EQ(nullptr, cube.depthTarget);
    EXPECT_EQ(0, cube.CreateTargets(0, 800));
}

TEST_F(ShadowTargets, EnableShadowsRemakesTheMapsForANewLevelOnly)
{
    LSPSMSystem* sun = new LSPSMSystem;
    g->shadowSystem = sun;
    // Starting at level 0 makes the first EnableShadows(2) a real change, with no earlier map that
    // could be mistaken for the new one.
    g->ShadowLevel = 0;
    g->entityShadows = new EntityShadowRenderer;
    // These sizes come back in the SetMode entry expected below, which shows that the mode is set
    // again with the current screen size.
    g->ScreenWidth = 1024;
    g->ScreenHeight = 768;
    ASSERT_EQ(1, sun->Init());
    EXPECT_EQ(nullptr, sun->GetShadowMap(0));

    GScript.DoString("R3D.EnableShadows(2)");
    EXPECT_EQ(2, g->ShadowLevel);
    ASSERT_NE(nullptr, sun->GetShadowMap(0));
    EXPECT_EQ(1536, sun->GetShadowMap(0)->Width);
    EXPECT_EQ("SetMode 1024 768 0 0", device.calls.back()) << "the mode is set again";

    // Both logs are emptied so that any device call or texture made by the repeated level would be
    // seen.
    device.calls.clear();
    device.made.clear();
    GScript.DoString("R3D.EnableShadows(2)");
    EXPECT_TRUE(device.calls.empty()) << "the same level changes nothing";
    EXPECT_TRUE(device.made.empty());

    GScript.DoString("R3D.EnableShadows(3)");
    EXPECT_EQ(2048, sun->GetShadowMap(0)->Width);
    ASSERT_NE(nullptr, g->entityShadows->GetShadowMap());
    EXPECT_EQ(800, g->entityShadows->GetShadowMap()->Width);

    GScript.DoString("R3D.EnableShadows(0)");
    EXPECT_EQ(nullptr, sun->GetShadowMap(0));
    // The cube renderer changes nothing for level 0; the point-light pass
    // shadows no light below level 3.
    EXPECT_NE(nullptr, g->entityShadows->GetShadowMap());
}
} // namespace

namespace
{
// The sun's fit: casters and receivers gathered in camera space, the warp
// fitted around them.
class SunFit : public ::testing::Test
{
protected:
    // The fit is arithmetic on gathered points, so this fixture needs no device or script. Init is
    // not called, and the parameters it works with are set by hand.
    void SetUp() override
    {
        view.SetLookAt(Vector(0, 10, -20), Vector(0, 0, 0), Vector(0, 1, 0));
        sun.shadowParamA = 0.75f;
        sun.shadowParamB = 0.035f;
        sun.depthBias = 0.001f;
    }
    Matrix view;
    LSPSMSystem sun;
};

// Points are gathered through the camera's view, yet the finished matrix is applied to world
// positions, so ComputeMatrix has to fold the view in.
TEST_F(SunFit, TheMatrixMapsTheShadowedRegionIntoTheMapAndTheBiasScalesByItsDepth)
{
    const BoundingBox caster(Vector(-1, 0, -1), Vector(1, 4, 1));
    const BoundingBox floor(Vector(-20, -1, -20), Vector(20, 0, 20));
    sun.AddCasterPoints(caster, view);
    sun.AddReceiverPoints(floor, view, 30.0f);
    // The light leans 60 degrees from straight down towards -x, so a point at height h lands h *
    // 1.732 further along -x.
    const Vector d = Vector(-0.866f, -0.5f, 0.0f);
    ASSERT_TRUE(sun.ComputeMatrix(view, d));
    Matrix const& m = sun.lightMatrix;
    ASSERT_TRUE(Finite(m));
    // The caster's corners and its shadow on the floor land in the map.
    for (int i = 0; i < 8; ++i)
    {
        // The low three bits of i choose the corner: i = 3 gives x = 1, y = 4, z = -1.
        const Vector c(i & 1 ? 1.f : -1.f, i & 2 ? 4.f : 0.f, i & 4 ? 1.f : -1.f);
        const Vector p = TransformCoord(c, m);
        EXPECT_GE(p.x, -1.001f);
        EXPECT_LE(p.x, 1.001f);
        EXPECT_GE(p.y, -1.001f);
        EXPECT_LE(p.y, 1.001f);
        EXPECT_GE(p.z, -0.001f);
        EXPECT_LE(p.z, 1.001f);
    }
    // Along the light, depth grows: the box's top is nearer the light than
    // the floor point it shades.
    const Vector top = TransformCoord(Vector(-1, 4, 0), m);
    // The top point at height 4 is carried 4 * 1.732 = 6.93 along -x to about x = -7.93. Both
    // points lie on one light ray, so they must share a map position and differ in depth only.
    const Vector shade = TransformCoord(Vector(-1 - 4 * 1.732f, 0, 0), m);
    EXPECT_NEAR(top.x, shade.x, 0.02f);
    EXPECT_NEAR(top.y, shade.y, 0.02f);
    EXPECT_LT(top.z, shade.z);
    EXPECT_GT(sun.depthBiasScale, 0.0f);
    // With depthBias 0.001 the bound is 0.01; a depth range of 2 would give 0.005.
    EXPECT_LT(sun.depthBiasScale, 0.001f * 10.0f) << "bias x 10 / dz with dz above 1";
}

// Each refused fit must return before it writes lightMatrix, so a frame with nothing to shadow
// goes on using the previous matrix.
TEST_F(SunFit, NoCastersOrNoReceiversOrAVerticalLightKeepTheMatrixFinite)
{
    const BoundingBox caster(Vector(-1, 0, -1), Vector(1, 4, 1));
    const BoundingBox floor(Vector(-20, -1, -20), Vector(20, 0, 20));
    const Matrix identity = GIdentityMatrix;
    // Nothing gathered.
    EXPECT_FALSE(sun.ComputeMatrix(view, Vector(0, -1, 0)));
    // The comparison is byte for byte, so even a recomputed matrix with slightly different
    // rounding would fail.
    EXPECT_EQ(0, std::memcmp(&identity, &sun.lightMatrix, sizeof(Matrix))) << "the matrix starts as identity";
    // Casters without receivers.
    sun.AddCasterPoints(caster, view);
    EXPECT_FALSE(sun.ComputeMatrix(view, Vector(0, -1, 0)));
    EXPECT_EQ(0, std::memcmp(&identity, &sun.lightMatrix, sizeof(Matrix)));
    // A fit, then a frame without casters keeps it.
    sun.AddReceiverPoints(floor, view, 30.0f);
    // Only receivers were added since the last failure; the casters gathered before it are still
    // there, so a refused fit must not empty the lists.
    ASSERT_TRUE(sun.ComputeMatrix(view, Vector(-0.6f, -0.8f, 0)));
    const Matrix fitted = sun.lightMatrix;
    sun.casterPoints.FastClear();
    EXPECT_FALSE(sun.ComputeMatrix(view, Vector(-0.6f, -0.8f, 0)));
    EXPECT_EQ(0, std::memcmp(&fitted, &sun.lightMatrix, sizeof(Matrix)));
    // A light along the camera's view axis and one along its up axis.
    sun.AddCasterPoints(caster, view);
    Matrix straight;
    straight.SetLookAt(Vector(0, 30, 0), Vector(0, 0, 0), Vector(0, 0, 1));
    // Both lists hold points in the old camera's space. They are emptied before the new view is
    // used, because a fit over points from two spaces would be meaningless.
    sun.receiverPoints.FastClear();
    sun.casterPoints.FastClear();
    sun.AddCasterPoints(caster, straight);
    sun.AddReceiverPoints(floor, straight, 30.0f);
    // The result is ignored on purpose: the light is parallel to the view direction here and to
    // the up axis in the next call, where a cross product of the two vanishes. Only finite output
    // is required.
    sun.ComputeMatrix(straight, Vector(0, -1, 0));
    EXPECT_TRUE(Finite(sun.lightMatrix));
    sun.ComputeMatrix(straight, Vector(0, 0, 1));
    EXPECT_TRUE(Finite(sun.lightMatrix));
}

// The identity view puts the camera at the origin, so a point's length is its distance from the
// camera.
TEST_F(SunFit, ReceiverCornersBeyondTheShadowDistanceMoveOntoItsSphere)
{
    Matrix identity = GIdentityMatrix;
    sun.AddReceiverPoints(BoundingBox(Vector(-100, -1, 5), Vector(1, 0, 6)), identity, 30.0f);
    ASSERT_EQ(8, sun.receiverPoints.count);
    for (int i = 0; i < 8; ++i)
    {
        const Vector p = sun.receiverPoints.data[i];
        EXPECT_LE(p.Length(), 30.0001f);
        // Corners with bit 0 set have x = 1 and are at most sqrt(1 + 1 + 36) = 6.2 away, so they
        // stay put. The others have x = -100, well beyond 30, and must end at length 30.
        if (i & 1) // x from the max: near the camera, unchanged
            EXPECT_FLOAT_EQ(1.0f, p.x);
        else
            EXPECT_NEAR(30.0f, p.Length(), 1e-3f);
    }
}

// The eye is at the origin looking along +z, with the near plane at 1 and the far plane at 50, so
// a light's place on the z axis decides which planes face it.
TEST_F(SunFit, TheLightFrustumKeepsThePlanesFacingTheLightAndAddsSilhouettePlanesThroughIt)
{
    Matrix vp;
    Matrix v, p;
    v.SetLookAt(Vector(0, 0, 0), Vector(0, 0, 1), Vector(0, 1, 0));
    p.SetPerspective(0.6f, 4, 3, 1, 50);
    vp = v * p;
    Frustum f;
    f.SetFromMatrix(vp);
    Vector unused;
    // Inside: the six planes, nothing else.
    Vector inside(0, 0, 10);
    sun.BuildLightFrustum(f, inside, unused);
    EXPECT_EQ(6, sun.lightFrustum.count);
    // Behind the eye: only the far plane has the light inside it; each of
    // its four edges with a side plane adds a plane through the light.
    Vector behind(0, 0, -30);
    sun.BuildLightFrustum(f, behind, unused);
    // One far plane kept plus four silhouette planes makes five.
    EXPECT_EQ(5, sun.lightFrustum.count);
    // Counts the planes that contain the light. The far plane is about 80 units from it and does
    // not count, so the four must be the added ones.
    int through = 0;
    for (int i = 0; i < sun.lightFrustum.count; ++i)
        through += std::fabs(sun.lightFrustum.planes[i].Distance(behind)) < 1e-2f;
    EXPECT_GE(through, 4);
    // A point between the light and the frustum is inside the light volume.
    const Vector between(0, 0, -5);
    for (int i = 0; i < sun.lightFrustum.count; ++i)
        EXPECT_LE(sun.lightFrustum.planes[i].Distance(between), 1e-3f) << i;
}
} // namespace

#include "Render/Shadows/ShadowTargetPool.h"

namespace
{
// Logs the mode of each depth draw instead of drawing, so an empty list proves that the entity was
// not rendered.
struct CountingCaster : Entity
{
    std::vector<int> modes;
    void DrawDepth(const Matrix&, const Matrix&, int mode) override { modes.push_back(mode); }
};

TEST_F(ShadowTargets, ThePoolReusesReleasedTargetsBySize)
{
    ShadowTargetPool pool;
    ASSERT_EQ(1, pool.Init());
    ASSERT_EQ(6u, device.made.size()) << "three depth and three blur targets";
    // The depth targets come first and the blur targets after them, so entries i and 3 + i form a
    // pair of equal width.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(21, device.made[i].kind);
        EXPECT_EQ(20, device.made[3 + i].kind);
        EXPECT_EQ(device.made[i].width, device.made[3 + i].width);
    }
    Texture* first = pool.GetTarget(512);
    Texture* second = pool.GetTarget(512);
    Texture* small = pool.GetTarget(256);
    ASSERT_TRUE(first && second && small);
    EXPECT_NE(first, second);
    // Six from Init plus three requests: the second 512 cannot share the first, which is still in
    // use, and Init's own targets are not handed out.
    EXPECT_EQ(9u, device.made.size());

    // Released, the first comes back for its size and no new one is made;
    // another size still gets a new one.
    pool.Release(first);
    EXPECT_EQ(first, pool.GetTarget(512));
    EXPECT_EQ(9u, device.made.size());
    pool.Release(small);
    EXPECT_NE(small, pool.GetTarget(1024));
    EXPECT_EQ(10u, device.made.size());

    // A target not in use (or twice released) changes nothing.
    Texture stranger;
    // The width matches a pooled size, so the pool must recognise its targets by pointer and not
    // by size.
    stranger.Width = 512;
    pool.Release(&stranger);
    pool.Release(second);
    pool.Release(second);
    EXPECT_EQ(1, pool.freeTargets.Find(second) >= 0 ? 1 : 0);
    // Free are `small` and `second`, the latter listed once despite two releases; in use are
    // `first` and the 1024 target.
    EXPECT_EQ(2, pool.freeTargets.count);
    EXPECT_EQ(2, pool.used.count);

    pool.ReleaseAll();
    // Six from Init and four from GetTarget (two of 512, one of 256, one of 1024), whether free or
    // in use.
    EXPECT_EQ(10, device.released) << "every target the pool made goes back";
}

// Unlike the sun system, whose Init still returns 1 without its map, the pool reports the failure.
TEST_F(ShadowTargets, ThePoolFailsItsInitWhenATargetCannotBeMade)
{
    device.failKind = 21;
    ShadowTargetPool pool;
    EXPECT_EQ(0, pool.Init());
    EXPECT_EQ(nullptr, pool.depthTargets[0]);
}

TEST_F(ShadowTargets, BlurringAnEnvironmentMapClampsItsPassesAndRefusesOtherSizes)
{
    ShadowTargetPool pool;
    ASSERT_EQ(1, pool.Init());
    Texture* map = pool.GetTarget(256);
    CountingCaster a, b;
    Entity* casters[2] = {&a, &b};
    struct Case
    {
        float strength;
        int passes;
        float wantStrength;
        int wantPasses;
    } const cases[] = {{0.1f, -1, 0.65f, 0}, {2.0f, 7, 1.25f, 3}, {0.9f, 2, 0.9f, 2}};
    // Strength is held to 0.65 to 1.25 and passes to 0 to 3: 0.1 with -1 becomes 0.65 with 0, 2.0
    // with 7 becomes 1.25 with 3, and 0.9 with 2 goes through unchanged.
    for (Case const& c : cases)
    {
        EXPECT_EQ(2, pool.BlurShadowMap(GIdentityMatrix, GIdentityMatrix, map, casters, 2, c.strength, c.passes));
        EXPECT_FLOAT_EQ(c.wantStrength, pool.lastBlurStrength);
        EXPECT_EQ(c.wantPasses, pool.lastBlurPasses);
    }
    // One entry per call although the passes were 0, 3 and 2: casters are drawn once, and blur
    // passes do not draw them again.
    EXPECT_EQ((std::vector<int>{2, 2, 2}), a.modes) << "the variance-map mode";

    // 300 texels: not rendered, nothing bound or drawn.
    Texture* odd = pool.GetTarget(300);
    ASSERT_NE(nullptr, odd);
    a.modes.clear();
    // Emptied only after GetTarget, so that making the 300 texture cannot be taken for work done
    // by the blur.
    device.calls.clear();
    EXPECT_EQ(0, pool.BlurShadowMap(GIdentityMatrix, GIdentityMatrix, odd, casters, 2, 1.0f, 1));
    EXPECT_TRUE(a.modes.empty());
    EXPECT_TRUE(device.calls.empty());
}
} // namespace

namespace
{
TEST_F(ShadowTargets, TheSunPassClearsTheMapFitsTheMatrixAndSetsTheBiasWithoutAMaterialToDraw)
{
    device.Caps |= CAPS_HW_SHADOW_DEPTH;
    g->ShadowLevel = 1;
    LSPSMSystem sun;
    ASSERT_EQ(1, sun.Init());
    ASSERT_NE(nullptr, sun.depthTarget);
    EXPECT_EQ(23, sun.depthTarget->Kind) << "a depth texture with hardware shadow depth";
    EXPECT_EQ(sun.depthTarget, sun.GetShadowMap(0));
    View* view = new View;
    g->AddView(view);
    g->SetViewAsActive(view);
    Viewport& vp = view->MainViewport;
    vp.ViewMatrix.SetLookAt(Vector(0, 10, -15), Vector(0, 0, 0), Vector(0, 1, 0));
    vp.EyePosition = Vector(0, 10, -15);
    SceneRender scene(&vp);
    CountingCaster box, floor;
    box.Kind = EntityKindWorldMesh;
    box.WorldBox = BoundingBox(Vector(-1, 0, -1), Vector(1, 3, 1));
    floor.Kind = EntityKindWorldMesh;
    floor.WorldBox = BoundingBox(Vector(-20, -1, -20), Vector(20, 0, 20));
    // The box is listed as caster and as visible, the floor as visible only, so the fit has a
    // caster and something to receive its shadow.
    scene.casters[0] = {&box, 0};
    scene.casterCount = 1;
    scene.visible[0] = {&floor, 0};
    scene.visible[1] = {&box, 0};
    scene.visibleCount = 2;

    // No material system: the map is cleared and the matrix fitted, nothing
    // drawn.
    for (uint32_t flags : {0u, uint32_t(View::FlagShadows)})
    {
        view->Flags = flags;
        // Emptied each turn so the counts below belong to a single Render, which must behave the
        // same with and without the view's shadow flag.
        device.clears.clear();
        device.biases.clear();
        sun.Render(scene);
        EXPECT_EQ((std::vector<uint32_t>{0x00FFFFFFu}), device.clears);
        EXPECT_TRUE(box.modes.empty());
        // The bias is set before the casters and put back to zero afterwards; left in place, it
        // would shift the depth of whatever is drawn next.
        ASSERT_EQ(2u, device.biases.size());
        EXPECT_FLOAT_EQ(sun.depthBiasScale, device.biases[0]) << "the hardware path draws with the bias scale";
        EXPECT_FLOAT_EQ(0.0f, device.biases[1]);
    }
    EXPECT_TRUE(sun.fitted);
    EXPECT_TRUE(Finite(sun.lightMatrix));
    // One texel of the level 1 map, which is 1024 wide.
    EXPECT_FLOAT_EQ(1.0f / 1024.0f, sun.GetShadowParams(1)->a);
    EXPECT_FLOAT_EQ(30.0f, sun.GetShadowParams(1)->c);
    EXPECT_FLOAT_EQ(125.0f, sun.GetShadowParams(0)->d);
    // The light 125 units back along the sun's direction from the camera
    // (straight down without a world).
    EXPECT_NEAR(10.0f + 125.0f, sun.GetShadowParams(0)->b, 1e-3f);
    // The view is taken out of the graphics object before it is deleted, so that g does not keep a
    // pointer to freed memory.
    g->RemoveView(view);
    delete view;
}
} // namespace
