// The deferred renderer's targets and the render primitives' shapes, on a
// device that records what it is asked to make and draw.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDeviceTestSupport.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Shadows/EntityShadowRenderer.h"
#include "Render/Scene/View.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/Viewport.h"
#include "Script/Script.h"

namespace
{

// A device whose back buffer has a given size, that can refuse the n-th
// texture, and that records streams, locks and draws.
struct TargetDevice : NullRenderDevice
{
    int width = 1024, height = 768;
    int refuseTexture = -1; // the index of the texture it cannot make
    int made = 0;
    std::vector<Texture*> textures;
    std::vector<int> released;
    std::vector<int> lockStarts;
    std::vector<std::string> draws;
    std::vector<std::vector<uint8_t>> streams;
    std::vector<int> strides;

    void CreateTexture(Texture* t) override
    {
        textures.push_back(t);
        if (made++ == refuseTexture)
        {
            t->DeviceId = -1;
            return;
        }
        t->DeviceId = made;
    }
    void GetBackBufferSize(int* w, int* h) override
    {
        *w = width;
        *h = height;
    }
    void ReleaseResources(int kind, int const* ids, int count) override
    {
        if (kind == RenderResourceTextures)
            released.insert(released.end(), ids, ids + count);
    }
    StreamId CreateStream(void const* data, VertexFormat, int count, int stride) override
    {
        std::vector<uint8_t> bytes(size_t(count) * size_t(stride));
        if (data)
            std::memcpy(bytes.data(), data, bytes.size());
        streams.push_back(bytes);
        strides.push_back(stride);
        return StreamId(streams.size() - 1);
    }
    void* LockStream(StreamId id, int first, int) override
    {
        lockStarts.push_back(first);
        return streams[size_t(id)].data() + size_t(first) * size_t(strides[size_t(id)]);
    }
    bool SetScissorRect(int left, int top, int right, int bottom) override
    {
        scissor = {left, top, right, bottom};
        return true;
    }
    std::vector<int> scissor;
    int stageResets = 0;
    void ResetTextureStages() override { ++stageResets; }
    void Draw(int kind, int start, int count, int, int, int) override
    {
        draws.push_back(std::to_string(kind) + " " + std::to_string(start) + " " + std::to_string(count));
    }
};

class DeferredTargets : public EngineFixture
{
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ASSERT_TRUE(GScript.Init());
        GScript.DoString("Cfg = {}");
        MakeGraphics(&device, 1);
    }
    void TearDown() override
    {
        delete deferred;
        RenderPrimitives::Destroy();
        ReleaseGraphics();
        GScript.Release();
        EngineFixture::TearDown();
    }

    TargetDevice device;
    DeferredRender* deferred = new DeferredRender;
};

TEST_F(DeferredTargets, TargetsTakeTheModeSizeAndTheirFormats)
{
    ASSERT_EQ(1, deferred->Init());
    struct Want
    {
        Texture* t;
        int kind, format, w, h;
    } wants[] = {
        {deferred->normalTarget, 20, 1, 1024, 768},   {deferred->diffuseTarget, 20, 1, 1024, 768},
        {deferred->specularTarget, 20, 1, 1024, 768}, {deferred->depthTarget, 20, 22, 1024, 768},
        {deferred->colorTarget, 20, 1, 1024, 768},    {deferred->scratchTarget, 20, 1, 1024, 768},
        {deferred->depthStencilTarget, 21, 30, 1024, 768}, {deferred->aoTargets[0], 20, 1, 512, 384},
        {deferred->aoTargets[1], 20, 1, 512, 384},
        // The view depth a quarter of its size, in the depth's format.
        {deferred->depthDownTargets[0], 20, 22, 256, 192}, {deferred->depthDownTargets[1], 20, 22, 256, 192},
    };
    for (Want const& w : wants)
    {
        ASSERT_NE(nullptr, w.t);
        EXPECT_EQ(w.kind, w.t->Kind);
        EXPECT_EQ(w.format, w.t->Format);
        EXPECT_EQ(w.w, w.t->Width);
        EXPECT_EQ(w.h, w.t->Height);
    }
    EXPECT_EQ(deferred->specularTarget, deferred->aoDisplayTarget);
    EXPECT_EQ(nullptr, deferred->luminanceChain[0]) << "no luminance targets without bloom";
}

TEST_F(DeferredTargets, RenderingQualityScalesAndIsClamped)
{
    struct Case
    {
        char const* setting;
        int quality, width, aoWidth;
    } cases[] = {
        {"Cfg.RenderingQuality = 30", 40, 1024, 512},  {"Cfg.RenderingQuality = 150", 100, 2560, 640},
        {"Cfg.RenderingQuality = 50", 50, 1280, 640},  {"Cfg.RenderingQuality = nil", 100, 2560, 640},
    };
    device.width = 2560;
    device.height = 1600;
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.setting);
        GScript.DoString("%s", c.setting);
        ASSERT_EQ(1, deferred->Init());
        EXPECT_EQ(c.quality, deferred->quality);
        EXPECT_EQ(c.width, deferred->colorTarget->Width);
        EXPECT_EQ(c.width * 1600 / 2560, deferred->colorTarget->Height);
        EXPECT_EQ(c.aoWidth, deferred->aoTargets[0]->Width);
    }
    // 2560 x 1600 at full quality: half size limited on both axes.
    EXPECT_EQ(640, deferred->aoTargets[0]->Height);
}

TEST_F(DeferredTargets, BloomMakesFloatColourAndTheLuminanceChain)
{
    GScript.DoString("Cfg.Bloom = 1");
    ASSERT_EQ(1, deferred->Init());
    EXPECT_EQ(20, deferred->colorTarget->Format);
    EXPECT_EQ(20, deferred->scratchTarget->Format);
    int side = 243;
    for (Texture* t : deferred->luminanceChain)
    {
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(side, t->Width);
        side = side / 3 > 1 ? side / 3 : 1;
    }
    EXPECT_EQ(deferred->adaptTargets[0], deferred->adaptCurrent);
    EXPECT_EQ(deferred->adaptTargets[1], deferred->adaptPrevious);
}

// A target the device cannot make fails the initialisation, and nothing
// made before it is kept.
TEST_F(DeferredTargets, ATargetThatCannotBeMadeFailsInit)
{
    for (int refuse : {0, 3, 9})
    {
        SCOPED_TRACE(refuse);
        device.made = 0;
        device.released.clear();
        device.refuseTexture = refuse;
        EXPECT_EQ(0, deferred->Init());
        EXPECT_EQ(nullptr, deferred->colorTarget);
        EXPECT_EQ(nullptr, deferred->depthStencilTarget);
        EXPECT_EQ(size_t(device.made - 1), device.released.size()) << "every target made is released";
    }
}

// The depth enhancement's two quarter-size targets (the 15th and 16th
// made) are its own: without either the renderer starts and only that
// effect has no target.
TEST_F(DeferredTargets, ADepthEnhancementTargetThatCannotBeMadeLeavesItNull)
{
    for (int refuse : {14, 15})
    {
        SCOPED_TRACE(refuse);
        device.made = 0;
        device.refuseTexture = refuse;
        ASSERT_EQ(1, deferred->Init());
        EXPECT_EQ(nullptr, deferred->depthDownTargets[refuse - 14]);
        EXPECT_NE(nullptr, deferred->depthDownTargets[15 - refuse]);
        EXPECT_NE(nullptr, deferred->colorTarget);
        EXPECT_NE(nullptr, deferred->depthTarget);
        EXPECT_NE(nullptr, deferred->frameCopies[3]);
    }
}

// No shadow map is drawn for a spot light; a shadowed one resets the
// texture stages after its cone (its projector would stay bound for the
// next light otherwise), and none uses up the frame's shadowed lights.
TEST_F(DeferredTargets, AShadowedSpotLightResetsTheTextureStagesAfterItsDraw)
{
    GraphicsDevice* g = GEngine->graphics;
    g->materials = new MaterialSystem;
    for (char const* name : {"def_light_spot_shape_cw", "def_light_spot_shape_ccw"})
        g->materials->CreateMaterial(name)->PassCount = 1;
    g->entityShadows = new EntityShadowRenderer;
    RenderPrimitives::Create();
    Viewport v;
    v.Width = v.FullWidth = 640;
    v.Height = v.FullHeight = 480;
    v.FieldOfView = 90.0f;
    v.NearPlane = 0.1f;
    v.FarPlane = 100.0f;
    v.ViewMatrix.SetLookAt(Vector(0, 0, 0), Vector(0, 0, 1), Vector(0, 1, 0));
    v.SetCameraToScreen(1.0f);
    const DeferredDirectionalLights dir;
    struct Case
    {
        char const* setting;
        bool casts;
        float z;
        int resets;
    } const cases[] = {
        {"Cfg.Shadows = 2", true, 10.0f, 1}, {"Cfg.Shadows = 2", false, 10.0f, 0},
        {"Cfg.Shadows = 1", true, 10.0f, 0}, {"Cfg.Shadows = 3", true, 80.0f, 0}, // beyond 70 units
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(std::string(c.setting) + (c.casts ? " casting" : "") + " at " + std::to_string(c.z));
        GScript.DoString("%s", c.setting);
        ASSERT_EQ(1, deferred->Init());
        DeferredLight spot;
        spot.Type = DeferredLight::TypeSpot;
        spot.Position = Vector(0, 0, c.z);
        spot.Direction = Vector(0, 0, -1);
        spot.Radius = 10.0f;
        spot.CastShadows = c.casts;
        const size_t before = device.draws.size();
        device.stageResets = 0;
        deferred->RenderLightPass(dir, &spot, 1, &v, nullptr, View::FlagPointLights);
        EXPECT_GT(device.draws.size(), before) << "the cone is drawn";
        EXPECT_EQ(c.resets, device.stageResets);
        EXPECT_EQ(0, deferred->shadowedLightCount);
    }
}

TEST_F(DeferredTargets, FogWithoutWidthDensityOrFarPlaneIsNoFog)
{
    struct Case
    {
        int mode;
        float start, end, density, farPlane;
        bool active;
    } cases[] = {
        {3, 5, 15, 0, 100, true},  {3, 10, 10, 0, 100, false}, {3, 5, 15, 0, 1, false},
        {1, 0, 0, 0.1f, 100, true}, {1, 0, 0, 0, 100, false},  {2, 5, 15, 0.1f, 100, false},
        {0, 5, 15, 0.1f, 100, false},
    };
    for (Case const& c : cases)
    {
        DeferredFog fog;
        fog.Mode = c.mode;
        fog.Start = c.start;
        fog.End = c.end;
        fog.Density = c.density;
        EXPECT_EQ(c.active, DeferredRender::FogActive(fog, c.farPlane)) << c.mode << " " << c.start << " " << c.end;
    }
}

TEST_F(DeferredTargets, PrimitiveMeshesHaveTheirShapes)
{
    RenderPrimitives::Create();
    ASSERT_NE(nullptr, GRenderPrimitives);
    RenderPrimitives const& p = *GRenderPrimitives;
    EXPECT_EQ(8, p.BoxMesh().vertexData.count);
    EXPECT_EQ(12, p.BoxMesh().Triangles());
    EXPECT_EQ(178, p.SphereMesh().vertexData.count);
    EXPECT_EQ(352, p.SphereMesh().Triangles());
    EXPECT_EQ(18, p.ConeMesh().vertexData.count);
    EXPECT_EQ(32, p.ConeMesh().Triangles());
    // Every sphere vertex lies on the unit sphere, every index in range.
    for (int i = 0; i < p.SphereMesh().vertexData.count; ++i)
    {
        PrimitiveVertex const& v = p.SphereMesh().vertexData.data[i];
        EXPECT_NEAR(1.0, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), 1e-5);
    }
    for (int i = 0; i < p.SphereMesh().indexData.count; ++i)
        EXPECT_LT(p.SphereMesh().indexData.data[i], 178);
}

TEST_F(DeferredTargets, QuadsWrapTheRingWithoutStraddlingItsEnd)
{
    RenderPrimitives::Create();
    Material m;
    m.PassCount = 1;
    for (int i = 0; i < 17; ++i)
        GRenderPrimitives->DrawUVQuad(&m, nullptr, 0, 0, 1, 1, 0xFFFFFFFFu);
    ASSERT_EQ(17u, device.lockStarts.size());
    EXPECT_EQ(60, device.lockStarts[15]) << "the sixteenth quad";
    EXPECT_EQ(0, device.lockStarts[16]) << "the seventeenth wraps";
    EXPECT_EQ("2 0 2", device.draws.back()) << "a strip of two triangles from its first vertex";
    // A null material draws nothing.
    GRenderPrimitives->DrawUVQuad(nullptr, nullptr, 0, 0, 1, 1, 0);
    EXPECT_EQ(17u, device.draws.size());
}

// The scissor rectangle of a sphere is the screen extent of its bounding
// cube, clamped to the viewport; reaching behind the eye it is the whole
// viewport, and wholly behind the eye the call says so.
TEST_F(DeferredTargets, TheScissorOfASphereCoversItsScreenExtent)
{
    Viewport v;
    v.Width = v.FullWidth = 1000;
    v.Height = v.FullHeight = 500;
    v.FieldOfView = 90.0f;
    v.NearPlane = 0.1f;
    v.FarPlane = 100.0f;
    v.ViewMatrix.SetLookAt(Vector(0, 0, 0), Vector(0, 0, 1), Vector(0, 1, 0));
    v.SetCameraToScreen(1.0f);
    const float sx = v.ProjectionMatrix.m[0][0], sy = v.ProjectionMatrix.m[1][1];
    // Pixels of a device x / y in -1..1.
    auto px = [](float x) { return (x + 1.0f) * 0.5f * 1000.0f; };
    auto py = [](float y) { return (y + 1.0f) * 0.5f * 500.0f; };
    struct Case
    {
        Vector centre;
        float radius;
        bool inFront;
        float left, top, right, bottom; // expected, in pixels
    };
    // On the axis at distance 10, radius 1: the nearest face of the cube at
    // depth 9 sets the extent.
    const float ex = sx * 1.0f / 9.0f, ey = sy * 1.0f / 9.0f;
    // Centred at x = 10 (off the right edge at depth 10 for a 90-degree view)
    // the extent is clamped to the right edge.
    const float lx = sx * (10.0f - 2.0f) / 12.0f;
    const Case cases[] = {
        {Vector(0, 0, 10), 1.0f, true, px(-ex), py(-ey), px(ex), py(ey)},
        {Vector(10, 0, 10), 2.0f, true, px(lx), py(-sy * 2.0f / 8.0f), 1000.0f, py(sy * 2.0f / 8.0f)},
        {Vector(0, 0, 0.5f), 2.0f, true, 0.0f, 0.0f, 1000.0f, 500.0f},
        {Vector(0, 0, -20), 1.0f, false, 0.0f, 0.0f, 1000.0f, 500.0f},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.centre.z);
        device.scissor.clear();
        DeferredRender r;
        int rect[4] = {};
        EXPECT_EQ(c.inFront, r.SetupScissor(&v, c.centre, c.radius, rect));
        ASSERT_EQ(4u, device.scissor.size());
        const float want[4] = {c.left, c.top, c.right, c.bottom};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(want[i], float(device.scissor[size_t(i)]), 1.0f) << i;
            EXPECT_EQ(device.scissor[size_t(i)], rect[i]);
        }
    }
}

TEST(PlacementMatrices, LookAtAndPlacementShareTheirAxes)
{
    Matrix look, place;
    const Vector eye(1, 2, 3), target(1, 2, 10);
    look.SetLookAt(eye, target, Vector(0, 1, 0));
    place.SetPlacement(eye, target, Vector(0, 1, 0));
    // The target lies straight ahead (+z) in view space.
    const Vector t = target * look;
    EXPECT_NEAR(0, t.x, 1e-5);
    EXPECT_NEAR(0, t.y, 1e-5);
    EXPECT_NEAR(7, t.z, 1e-5);
    // Placement then view is the identity.
    const Matrix both = place * look;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(r == c ? 1.0 : 0.0, both.m[r][c], 1e-5);
    BoundingBox box(Vector(0, 0, 0), Vector(1, 1, 1));
    box.AddRadius(2);
    EXPECT_EQ(-2, box.min.x);
    EXPECT_EQ(2, box.max.z);
}

} // namespace
