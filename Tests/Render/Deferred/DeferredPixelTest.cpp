// The deferred path drawn by both real render devices on the software
// rasteriser, read back from the frame: a floor lit by directional, point
// and spot lights, fogged, composed and presented. Every expected value is
// computed here from the scene's own numbers.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../../Hud/HudDeviceFixture.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Deferred/PostProcess.h"
#include "Render/Scene/View.h"
#include "Render/Scene/WorldMeshPass.h"
#include "Render/Scene/Sky.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"
#include "Entities/Light.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "../../World/WorldTestSupport.h"

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr int kAlbedo = 200;

int Channel(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }

// A floor of albedo 200 at y = 0, 100 units wide, drawn with the world-mesh
// material.
class Floor : public DeferredGeometry
{
public:
    Floor(RenderDevice* device, MaterialSystem* materials) : device(device)
    {
        const PrimitiveVertex quad[4] = {{-50, 0, -50, 0, 1, 0, 0, 0},
                                         {50, 0, -50, 0, 1, 0, 1, 0},
                                         {-50, 0, 50, 0, 1, 0, 0, 1},
                                         {50, 0, 50, 0, 1, 0, 1, 1}};
        std::memcpy(vertices, quad, sizeof(quad));
        stream = device->CreateStream(vertices, 266, 4, sizeof(PrimitiveVertex));
        texture = materials->CreateEmptyTexture("test/albedo200", 4, 4, 32, 0);
        int pitch = 0;
        if (auto* p = static_cast<uint8_t*>(device->LockTexture(texture, &pitch)))
        {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    uint8_t* px = p + y * pitch + x * 4;
                    px[0] = px[1] = px[2] = kAlbedo;
                    px[3] = 255;
                }
            device->UnlockTexture(texture);
        }
        material = materials->FindMaterial("def_gstatic_base");
    }
    ~Floor() override
    {
        if (stream >= 0)
            device->ReleaseResources(RenderResourceStreams, &stream, 1);
    }
    void DrawGPass(RenderDevice* d, Viewport const*, uint32_t flags) override
    {
        EXPECT_TRUE(flags & DeferredRender::GPassFlag);
        if (!material)
            return;
        MaterialInput input;
        input.Textures[0] = texture;
        material->SetRenderState();
        material->SetTextures(&input);
        d->SetStreams(&stream, 1, -1, 0);
        d->Draw(PrimitiveTriangleStrip, 0, 2, -1, 4, 0);
        ++draws;
    }

    RenderDevice* device;
    PrimitiveVertex vertices[4];
    StreamId stream = -1;
    Texture* texture = nullptr;
    Material* material = nullptr;
    int draws = 0;
};

class DeferredPixels : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        deferred = graphics->deferred;
        ASSERT_NE(nullptr, deferred);
        ASSERT_NE(nullptr, GRenderPrimitives);
        // The game always has an active view; its flags show light maps,
        // which input slot 1 of the final pass's materials depends on.
        view = graphics->CreateView();
        view->Flags = View::InitFlags;
        graphics->SetViewAsActive(view);
        floor = new Floor(device, graphics->materials);
        ASSERT_NE(nullptr, floor->material) << "def_gstatic_base is not defined";
        Look(10.0f);
    }
    void TearDown() override
    {
        delete floor;
        floor = nullptr;
        HudDevice::TearDown();
    }

    // The camera at height h over the origin, looking straight down (screen
    // up is +z).
    void Look(float h)
    {
        eye = Vector(0, h, 0);
        scene = Viewport();
        scene.Width = scene.FullWidth = W;
        scene.Height = scene.FullHeight = H;
        scene.FieldOfView = 90.0f;
        scene.NearPlane = 0.1f;
        scene.FarPlane = 100.0f;
        scene.ViewMatrix.SetLookAt(eye, Vector(0, 0, 0), Vector(0, 0, 1));
        // The game camera's handedness (its view mirrors x against a
        // look-at view's): the light volumes' cull modes are chosen for it.
        for (int row = 0; row < 4; ++row)
            scene.ViewMatrix.m[row][0] = -scene.ViewMatrix.m[row][0];
        scene.EyePosition = eye;
        scene.SetCameraToScreen(1.0f);
    }

    // The frame pixel that shows the floor point (x, 0, z).
    void PixelOf(float x, float z, int& px, int& py) const
    {
        const Vector s = TransformCoord(Vector(x, 0, z), scene.WorldToScreen);
        px = int((s.x + 1.0f) * 0.5f * float(W));
        py = int((1.0f - s.y) * 0.5f * float(H));
    }

    Frame Render(DeferredLight const* lights, int count, DeferredFog const& fog = DeferredFog())
    {
        viewport.ClearColor = 0xFF000000u;
        EXPECT_TRUE(device->Lock(&viewport));
        deferred->RenderGPass(floor, &scene, 0);
        deferred->SetupColorMap(true);
        deferred->RenderLightPass(dir, lights, count, &scene, nullptr, View::FlagPointLights);
        deferred->RenderFogPass(deferred->colorTarget, deferred->scratchTarget, &scene, nullptr, fog);
        deferred->RenderPostProcessPass(nullptr, deferred->scratchTarget, deferred->aoDisplayTarget);
        deferred->Present(deferred->aoDisplayTarget, 0xFFFFFFFFu);
        return End();
    }

    void SetSun(Vector towardsLight, float ambient = 0.0f)
    {
        towardsLight.Normalize();
        dir = DeferredDirectionalLights();
        dir.EnvColor[0] = dir.EnvColor[1] = dir.EnvColor[2] = ambient;
        dir.Direction[0] = towardsLight;
        dir.Color[0][0] = dir.Color[0][1] = dir.Color[0][2] = 1.0f;
        dir.Color[0][3] = 1.0f;
    }

    DeferredRender* deferred = nullptr;
    View* view = nullptr;
    Floor* floor = nullptr;
    Viewport scene;
    Vector eye;
    DeferredDirectionalLights dir;
};

TEST_P(DeferredPixels, ADirectionalLightShadesByTheCosineOfItsAngle)
{
    // 60 degrees from the floor's normal.
    const float a = 60.0f * kPi / 180.0f;
    SetSun(Vector(std::sin(a), std::cos(a), 0));
    Frame f = Render(nullptr, 0);
    ASSERT_EQ(f.width, W);
    const int want = int(std::lround(kAlbedo * std::cos(a)));
    EXPECT_EQ(1, floor->draws);
    for (auto [x, y] : {std::pair{W / 2, H / 2}, std::pair{10, 10}, std::pair{W - 10, H - 10}})
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(Channel(f.At(x, y), shift), want, 3) << x << "," << y;

    // A light from below the floor leaves it black.
    SetSun(Vector(0, -1, 0));
    f = Render(nullptr, 0);
    EXPECT_TRUE(Near(f.At(W / 2, H / 2), 0xFF000000u, 1));
}

// The light of a point light of radius r at (lx, ly, lz) on the floor point
// (x, 0, z) of albedo 200: linear fall-off over the radius times the cosine.
int PointLit(Vector const& light, float r, float x, float z)
{
    const Vector l = light - Vector(x, 0, z);
    const float d = l.Length();
    const float att = std::fmax(0.0f, 1.0f - d / r);
    return int(std::lround(kAlbedo * att * std::fmax(0.0f, l.y / d)));
}

TEST_P(DeferredPixels, APointLightLightsTheFloorWithinItsRadiusOnly)
{
    const float ambient = 0.1f;
    SetSun(Vector(0, -1, 0), ambient);
    DeferredLight light;
    light.Position = Vector(0, 1, 0);
    light.Radius = 2.0f;
    const int base = int(std::lround(kAlbedo * ambient));

    struct Case
    {
        float eyeHeight;
        float x; // floor point (x, 0, 0) checked beside the one below the light
    };
    // From far above, and from inside the light's sphere.
    for (Case c : {Case{10.0f, 2.0f}, Case{1.5f, 1.2f}})
    {
        SCOPED_TRACE(c.eyeHeight);
        Look(c.eyeHeight);
        Frame f = Render(&light, 1);
        EXPECT_EQ(1, deferred->drawnLights);
        int px, py;
        PixelOf(0, 0, px, py);
        EXPECT_NEAR(Channel(f.At(px, py), 8), base + PointLit(light.Position, 2, 0, 0), 3);
        PixelOf(c.x, 0, px, py);
        EXPECT_NEAR(Channel(f.At(px, py), 8), base + PointLit(light.Position, 2, c.x, 0), 3);
    }
    // Far away on the floor, only the ambient term.
    Look(10.0f);
    Frame f = Render(&light, 1);
    int px, py;
    PixelOf(6, 6, px, py);
    EXPECT_NEAR(Channel(f.At(px, py), 8), base, 2);
}

TEST_P(DeferredPixels, ASubtractivePointLightDarkens)
{
    const float ambient = 0.5f;
    SetSun(Vector(0, -1, 0), ambient);
    DeferredLight light;
    light.Position = Vector(0, 1, 0);
    light.Radius = 2.0f;
    light.Intensity = -1.0f;
    Frame f = Render(&light, 1);
    EXPECT_NEAR(Channel(f.At(W / 2, H / 2), 8), int(kAlbedo * ambient) - PointLit(light.Position, 2, 0, 0), 3);
}

TEST_P(DeferredPixels, ASpotLightLightsItsAxisAndNotBeyondItsCone)
{
    SetSun(Vector(0, -1, 0));
    DeferredLight spot;
    spot.Type = DeferredLight::TypeSpot;
    spot.Position = Vector(0, 4, 0);
    spot.Direction = Vector(0, -1, 0);
    spot.Radius = 10.0f;
    spot.ConeAngle = 0.4f;
    spot.ConeAngle2 = 0.3f;
    Frame f = Render(&spot, 1);
    int px, py;
    PixelOf(0, 0, px, py);
    EXPECT_NEAR(Channel(f.At(px, py), 8), int(std::lround(kAlbedo * (1.0f - 4.0f / 10.0f))), 3);
    const float outside = 4.0f * std::tan(1.5f * spot.ConeAngle);
    PixelOf(outside, 0, px, py);
    EXPECT_NEAR(Channel(f.At(px, py), 8), 0, 1);
    PixelOf(0, -outside, px, py);
    EXPECT_NEAR(Channel(f.At(px, py), 8), 0, 1);
}

// With the camera inside the cone (below the light, within its range) the
// floor under the light is lit as it is seen from outside; and from beside
// the cone, within the light's range, too.
TEST_P(DeferredPixels, ASpotLightStaysLitWithTheCameraInsideItsCone)
{
    SetSun(Vector(0, -1, 0));
    DeferredLight spot;
    spot.Type = DeferredLight::TypeSpot;
    spot.Position = Vector(0, 4, 0);
    spot.Direction = Vector(0, -1, 0);
    spot.Radius = 10.0f;
    spot.ConeAngle = 0.4f;
    spot.ConeAngle2 = 0.3f;
    const int want = int(std::lround(kAlbedo * (1.0f - 4.0f / 10.0f)));
    for (float h : {10.0f, 3.0f, 1.0f})
    {
        SCOPED_TRACE(h);
        Look(h);
        Frame f = Render(&spot, 1);
        EXPECT_EQ(1, deferred->drawnLights);
        int px, py;
        PixelOf(0, 0, px, py);
        EXPECT_NEAR(Channel(f.At(px, py), 8), want, 3);
        PixelOf(0.3f, 0.3f, px, py);
        EXPECT_GT(Channel(f.At(px, py), 8), want / 2);
    }
}

// A spot light's projector volume adds its shaft over the lit frame: seen
// from beside the beam, the air on its axis above the floor brightens, the
// air beside the cone and the floor seen past the light's reach do not;
// seen from inside the beam the floor under it brightens too.
TEST_P(DeferredPixels, AProjectorVolumeShowsItsShaftInTheAir)
{
    SetSun(Vector(0, 1, 0), 0.0f);
    Light spot;
    spot.SetType(3);
    spot.color = Color(0xFFFFFFFFu);
    // Straight down as a script gives it (LIGHT.Setup keeps every axis off
    // 0, so that the projector's up vector is never along the beam).
    Vector down(0.001f, -1.0f, 0.001f);
    down.Normalize();
    spot.SetDirection(down);
    spot.SetRadius(6.0f);
    spot.SetConeAngleCos(std::cos(0.35f));
    spot.SetPosition(Vector(0, 5, 0));
    spot.UpdateProj();
    spot.UpdateTransform(false);
    ASSERT_LT(spot.WorldBox.min.y, 5.0f);

    auto frame = [&](Vector const& from, Vector const& at, bool volume) {
        eye = from;
        scene.ViewMatrix.SetLookAt(eye, at, Vector(0, 1, 0));
        for (int row = 0; row < 4; ++row)
            scene.ViewMatrix.m[row][0] = -scene.ViewMatrix.m[row][0];
        scene.EyePosition = eye;
        scene.SetCameraToScreen(1.0f);
        view->MainViewport = scene;
        viewport.ClearColor = 0xFF000000u;
        EXPECT_TRUE(device->Lock(&viewport));
        deferred->RenderGPass(floor, &scene, 0);
        deferred->SetupColorMap(true);
        deferred->RenderLightPass(dir, nullptr, 0, &scene, nullptr, View::FlagPointLights);
        if (volume)
            spot.Draw(device, int(Light::DrawVolumeFlag));
        deferred->Present(deferred->colorTarget, 0xFFFFFFFFu);
        return End();
    };
    auto pixel = [&](Frame const& f, Vector const& p) {
        const Vector s = TransformCoord(p, scene.WorldToScreen);
        return Channel(f.At(int((s.x + 1.0f) * 0.5f * float(W)), int((1.0f - s.y) * 0.5f * float(H))), 8);
    };
    // From the side, level with the middle of the beam.
    const Vector side(9, 2.5f, 0), mid(0, 2.5f, 0);
    Frame off = frame(side, mid, false), on = frame(side, mid, true);
    EXPECT_GT(pixel(on, Vector(0, 2.5f, 0)), pixel(off, Vector(0, 2.5f, 0)) + 10) << "the shaft on its axis";
    EXPECT_NEAR(pixel(on, Vector(0, 2.5f, 4.0f)), pixel(off, Vector(0, 2.5f, 4.0f)), 2) << "beside the cone";
    // The flag is what draws it.
    spot.Draw(device, 0);
    // From inside the beam, looking down at the floor under the light.
    const Vector inside(0, 3.0f, 0.2f), floorPoint(0, 0, 0);
    off = frame(inside, floorPoint, false);
    on = frame(inside, floorPoint, true);
    EXPECT_GT(pixel(on, floorPoint), pixel(off, floorPoint) + 5) << "the air between the eye and the floor";
}

TEST_P(DeferredPixels, LinearFogHalfWayGivesTheMeanOfSurfaceAndFog)
{
    SetSun(Vector(0, 1, 0));
    DeferredFog fog;
    fog.Mode = 3;
    fog.Start = 5.0f; // the floor is 10 away: half-way
    fog.End = 15.0f;
    fog.Color = 0xFF0064FAu;
    Frame f = Render(nullptr, 0, fog);
    const uint32_t c = f.At(W / 2, H / 2);
    EXPECT_NEAR(Channel(c, 16), (kAlbedo + 0x00) / 2, 3);
    EXPECT_NEAR(Channel(c, 8), (kAlbedo + 0x64) / 2, 3);
    EXPECT_NEAR(Channel(c, 0), (kAlbedo + 0xFA) / 2, 3);

    // A fog of no width divides by nothing: the frame is left unfogged.
    fog.End = fog.Start = 10.0f;
    f = Render(nullptr, 0, fog);
    EXPECT_TRUE(Near(f.At(W / 2, H / 2), 0xFFC8C8C8u, 3));
    // Neither does a far plane of 1.
    fog.End = 15.0f;
    scene.FarPlane = 1.0f;
    f = Render(nullptr, 0, fog);
    EXPECT_TRUE(Near(f.At(W / 2, H / 2), 0xFFC8C8C8u, 3));
}

TEST_P(DeferredPixels, WithNoGeometryTheFrameKeepsTheClearColour)
{
    SetSun(Vector(0, 1, 0));
    deferred->clearColor = 0xFF3060A0u;
    viewport.ClearColor = 0xFF000000u;
    ASSERT_TRUE(device->Lock(&viewport));
    deferred->RenderGPass(nullptr, &scene, 0);
    deferred->SetupColorMap(true);
    deferred->RenderLightPass(dir, nullptr, 0, &scene, nullptr, View::FlagPointLights);
    deferred->RenderPostProcessPass(nullptr, deferred->colorTarget, deferred->aoDisplayTarget);
    deferred->Present(deferred->aoDisplayTarget, 0xFFFFFFFFu);
    Frame f = End();
    for (auto [x, y] : {std::pair{0, 0}, std::pair{W / 2, H / 2}, std::pair{W - 1, H - 1}})
        EXPECT_TRUE(Near(f.At(x, y), 0xFF3060A0u, 1)) << x << "," << y;
}

// A full-screen copy through "def_pp_quad" and the present step gives back
// every texel where it was: no half-texel blur, no flip.
TEST_P(DeferredPixels, AFullScreenCopyIsExact)
{
    Texture* board = graphics->materials->CreateEmptyTexture("test/board", W, H, 32, 0);
    ASSERT_GT(board->DeviceId, 0);
    int pitch = 0;
    auto* p = static_cast<uint8_t*>(device->LockTexture(board, &pitch));
    ASSERT_NE(nullptr, p);
    auto colourAt = [this](int x, int y) -> uint32_t {
        if ((x + y) & 1)
            return 0xFFFFFFFFu;
        return y < H / 2 ? (x < W / 2 ? 0xFFFF0000u : 0xFF00FF00u) : 0xFF0000FFu;
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            const uint32_t c = colourAt(x, y);
            uint8_t* px = p + y * pitch + x * 4;
            // The first device keeps 32-bit texels as blue, green, red,
            // alpha in memory, the second as red, green, blue, alpha.
            const bool bgra = GetParam() == 1;
            px[0] = uint8_t(bgra ? c : c >> 16), px[1] = uint8_t(c >> 8), px[2] = uint8_t(bgra ? c >> 16 : c);
            px[3] = 255;
        }
    device->UnlockTexture(board);
    Material* copy = graphics->materials->FindMaterial("def_pp_quad");
    ASSERT_NE(nullptr, copy);

    viewport.ClearColor = 0xFF000000u;
    ASSERT_TRUE(device->Lock(&viewport));
    MaterialInput input;
    input.Textures[0] = board;
    GRenderPrimitives->DrawFullScreenQuad(copy, &input, deferred->colorTarget);
    deferred->Present(deferred->colorTarget, 0xFFFFFFFFu);
    Frame f = End();
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            wrong += f.At(x, y) != colourAt(x, y);
    EXPECT_EQ(0, wrong);
}

// A frame smaller than the back buffer (a rendering quality below 100)
// is presented texel for block: every pixel shows the texel under its
// centre, unblended with its neighbours, times the fade colour.
TEST_P(DeferredPixels, APresentedSmallerFrameIsScaledNearestAndFaded)
{
    const int bw = W / 4, bh = H / 4;
    Texture* board = graphics->materials->CreateEmptyTexture("test/smallboard", bw, bh, 32, 0);
    ASSERT_GT(board->DeviceId, 0);
    int pitch = 0;
    auto* p = static_cast<uint8_t*>(device->LockTexture(board, &pitch));
    ASSERT_NE(nullptr, p);
    // White and red texels in a checkerboard (red and blue swap places in
    // memory between the devices; white does not, and red is tested by
    // the other channels staying dark).
    auto white = [](int x, int y) { return ((x + y) & 1) != 0; };
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
        {
            uint8_t* px = p + y * pitch + x * 4;
            const bool bgra = GetParam() == 1;
            px[bgra ? 2 : 0] = 255;
            px[1] = px[bgra ? 0 : 2] = white(x, y) ? 255 : 0;
            px[3] = 255;
        }
    device->UnlockTexture(board);

    viewport.ClearColor = 0xFF000000u;
    ASSERT_TRUE(device->Lock(&viewport));
    deferred->Present(board, 0xFF808080u);
    Frame f = End();
    int wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            wrong += !Near(f.At(x, y), white(x / 4, y / 4) ? 0xFF808080u : 0xFF800000u, 1);
    EXPECT_EQ(0, wrong);
}

// The plain bloom: the bright part of the frame, blurred, added in the
// bloom colour. On a uniform frame the blur keeps the bright value times
// the sum of its weights.
TEST_P(DeferredPixels, PlainBloomAddsTheBlurredBrightPart)
{
    SetSun(Vector(0, 1, 0));
    const float keep[3] = {FPostProcess::BloomValue1, FPostProcess::BloomValue2, 0};
    FPostProcess::BloomValue1 = 0.25f;
    FPostProcess::BloomValue2 = 1.0f;
    deferred->bloomValue3 = 0xFFFFFFFFu;
    FPostProcess post;
    viewport.ClearColor = 0xFF000000u;
    ASSERT_TRUE(device->Lock(&viewport));
    deferred->RenderGPass(floor, &scene, 0);
    deferred->SetupColorMap(true);
    deferred->RenderLightPass(dir, nullptr, 0, &scene, nullptr, View::FlagPointLights);
    deferred->RenderPostProcessPass(&post, deferred->colorTarget, deferred->aoDisplayTarget);
    deferred->Present(deferred->aoDisplayTarget, 0xFFFFFFFFu);
    Frame f = End();
    FPostProcess::BloomValue1 = keep[0];
    FPostProcess::BloomValue2 = keep[1];
    deferred->bloomValue3 = 0;

    const float c = kAlbedo / 255.0f;
    const float lum = c * (0.3f + 0.6f + 0.11f);
    // The bright pass is stored in an 8-bit target, then blurred twice.
    const float bright = std::round(c * (lum - 0.25f) / lum * 255.0f) / 255.0f;
    float sum = post.weights[0];
    for (int i = 1; i < 7; ++i)
        sum += 2.0f * post.weights[i];
    const float blurredOnce = std::round(bright * sum * 255.0f) / 255.0f;
    const int want = std::min(255, int(std::lround((c + blurredOnce * sum) * 255.0f)));
    EXPECT_NEAR(Channel(f.At(W / 2, H / 2), 8), want, 3);
    EXPECT_GT(want, kAlbedo + 20) << "the bloom shows";
}

// Ambient occlusion on a flat floor seen from above finds nothing to
// darken, in either form; below quality level 1 neither runs; with showAO
// the occlusion term is shown and (first form) the diffuse target is left
// alone. The second form switches the device's occlusion flag on.
TEST_P(DeferredPixels, AmbientOcclusionLeavesAnOpenFloorAlone)
{
    SetSun(Vector(0, 1, 0));
    for (bool second : {false, true})
        for (int quality : {0, 1, 2})
        {
            SCOPED_TRACE(std::string(second ? "second form, quality " : "horizon form, quality ") +
                         std::to_string(quality));
            deferred->aoQuality = quality;
            deferred->aoMaterials[0] = deferred->aoMaterials[1] = deferred->aoMaterials[2] = nullptr;
            device->SSAOEnabled = false;
            viewport.ClearColor = 0xFF000000u;
            ASSERT_TRUE(device->Lock(&viewport));
            deferred->RenderGPass(floor, &scene, 0);
            if (second)
                deferred->RenderSSAO(&scene);
            else
                deferred->RenderHBSSAO(&scene);
            deferred->SetupColorMap(true);
            deferred->RenderLightPass(dir, nullptr, 0, &scene, nullptr, View::FlagPointLights);
            deferred->Present(deferred->colorTarget, 0xFFFFFFFFu);
            Frame f = End();
            EXPECT_NEAR(Channel(f.At(W / 2, H / 2), 8), kAlbedo, 3);
            EXPECT_NEAR(Channel(f.At(20, 20), 8), kAlbedo, 3);
            if (quality > 0)
            {
                EXPECT_NE(nullptr, deferred->aoMaterials[0]);
            }
            if (second)
            {
                EXPECT_EQ(quality > 0, device->SSAOEnabled);
            }
        }
    deferred->showAO = true;
    deferred->aoQuality = 1;
    for (bool second : {false, true})
    {
        SCOPED_TRACE(second ? "second form shown" : "horizon form shown");
        viewport.ClearColor = 0xFF000000u;
        ASSERT_TRUE(device->Lock(&viewport));
        deferred->RenderGPass(floor, &scene, 0);
        if (second)
            deferred->RenderSSAO(&scene);
        else
            deferred->RenderHBSSAO(&scene);
        deferred->Present(deferred->aoDisplayTarget, 0xFFFFFFFFu);
        Frame f = End();
        EXPECT_TRUE(Near(f.At(W / 2, H / 2), 0xFFFFFFFFu, 3)) << "nothing occluded";
    }
    deferred->showAO = false;
    deferred->aoQuality = 0;
}

// A world mesh (a floor of two submeshes, one disabled) drawn by the world
// mesh pass into the G-buffer and lit like the test floor.
TEST_P(DeferredPixels, WorldMeshesDrawIntoTheGBuffer)
{
    WorldMesh mesh;
    mesh.Flags |= WorldMesh::FlagNTU;
    mesh.WorldMatrix.SetIdentity();
    mesh.WorldMatrix.m[3][1] = -1.0f; // one lower: the camera is 11 above
    const Vector corners[4] = {Vector(-50, 0, -50), Vector(50, 0, -50), Vector(-50, 0, 50), Vector(50, 0, 50)};
    for (Vector const& c : corners)
        mesh.vertices.Add(MeshVertex(c, Vector(0, 1, 0), TexCoord(0, 0)));
    for (uint16_t i : {0, 1, 2, 1, 3, 2})
        mesh.indices.Add(i);
    Submesh lit;
    lit.colorMap = floor->texture;
    lit.firstIndex = 0;
    lit.primitiveCount = 2;
    lit.lowestVertex = 0;
    lit.vertexSpan = 4;
    mesh.submeshes.Add(lit);
    Submesh off = lit;
    off.enabled = 0;
    mesh.submeshes.Add(off);

    const float a = 60.0f * kPi / 180.0f;
    SetSun(Vector(std::sin(a), std::cos(a), 0));
    WorldMeshPass pass;
    pass.Add(&mesh);
    viewport.ClearColor = 0xFF000000u;
    ASSERT_TRUE(device->Lock(&viewport));
    deferred->RenderGPass(&pass, &scene, 0);
    deferred->SetupColorMap(true);
    deferred->RenderLightPass(dir, nullptr, 0, &scene, nullptr, View::FlagPointLights);
    deferred->Present(deferred->colorTarget, 0xFFFFFFFFu);
    Frame f = End();
    EXPECT_EQ(1, pass.drawnMeshes);
    EXPECT_EQ(1, pass.drawnSubmeshes);
    EXPECT_GE(mesh.vertexStream, 0);
    EXPECT_NEAR(Channel(f.At(W / 2, H / 2), 8), int(std::lround(kAlbedo * std::cos(a))), 3);

    // Without a colour map the albedo is a grey of 128.
    mesh.submeshes.data[0].colorMap = nullptr;
    ASSERT_TRUE(device->Lock(&viewport));
    deferred->RenderGPass(&pass, &scene, 0);
    deferred->SetupColorMap(true);
    deferred->RenderLightPass(dir, nullptr, 0, &scene, nullptr, View::FlagPointLights);
    deferred->Present(deferred->colorTarget, 0xFFFFFFFFu);
    f = End();
    EXPECT_NEAR(Channel(f.At(W / 2, H / 2), 8), int(std::lround(128 * std::cos(a))), 3);
    pass.Release();
}

// With no geometry every pixel shows the sky: a layer below the camera
// (which looks down) textured in one colour.
TEST_P(DeferredPixels, WithNoGeometryEveryPixelHasTheSkyColour)
{
    const std::string package = std::string(GH_TEST_BINARY_DIR "/Tests/sky_") + std::to_string(GetParam()) + ".miw";
    ASSERT_TRUE(worldtest::WritePackage(
        package.c_str(), {worldtest::MakeQuad("clouds_layer00", Vector(-1000, -10, -1000), Vector(1000, -10, -1000),
                                              Vector(1000, -10, 1000), Vector(-1000, -10, 1000))}));
    Sky sky;
    ASSERT_EQ(1, sky.Load(package.c_str()));
    std::remove(package.c_str());
    sky.GetLayer(0)->mesh->submeshes.data[0].colorMap = floor->texture;
    view->MainViewport = scene;
    SetSun(Vector(0, 1, 0));
    viewport.ClearColor = 0xFF000000u;
    ASSERT_TRUE(device->Lock(&viewport));
    deferred->RenderGPass(nullptr, &scene, 0);
    deferred->SetupColorMap(true);
    deferred->RenderLightPass(dir, nullptr, 0, &scene, nullptr, View::FlagPointLights);
    sky.Draw(0);
    deferred->Present(deferred->colorTarget, 0xFFFFFFFFu);
    Frame f = End();
    for (auto [x, y] : {std::pair{0, 0}, std::pair{W / 2, H / 2}, std::pair{W - 1, H - 1}, std::pair{7, H - 3}})
        EXPECT_TRUE(Near(f.At(x, y), 0xFFC8C8C8u, 2)) << x << "," << y;
    // The fog mode picks the material; an unknown mode draws nothing.
    ASSERT_TRUE(device->Lock(&viewport));
    deferred->SetupColorMap(true);
    sky.Draw(7);
    deferred->Present(deferred->colorTarget, 0xFFFFFFFFu);
    f = End();
    EXPECT_TRUE(Near(f.At(W / 2, H / 2), 0xFF000000u, 1));
}

// A sky layer's transforms, second texture and translucency reach the
// frame: the layer lies 10 below the camera, which looks straight down at
// its texture coordinate (0, 0).
TEST_P(DeferredPixels, SkyLayersScrollTakeTheirSecondTextureAndBlend)
{
    const std::string package = std::string(GH_TEST_BINARY_DIR "/Tests/skyx_") + std::to_string(GetParam()) + ".miw";
    ASSERT_TRUE(worldtest::WritePackage(
        package.c_str(), {worldtest::MakeQuad("clouds_layer00", Vector(-100, -10, -100), Vector(100, -10, -100),
                                              Vector(100, -10, 100), Vector(-100, -10, 100))}));
    Sky sky;
    ASSERT_EQ(1, sky.Load(package.c_str()));
    std::remove(package.c_str());
    MaterialSystem* materials = graphics->materials;
    // Two texels across: black then white (row of one texel), and a grey
    // of 128 with alpha 128.
    auto make = [&](char const* name, int w, std::vector<uint32_t> const& argb) {
        Texture* t = materials->CreateEmptyTexture(name, w, 1, 32, 0x8000); // with its alpha
        int pitch = 0;
        auto* p = static_cast<uint8_t*>(device->LockTexture(t, &pitch));
        EXPECT_NE(nullptr, p);
        for (int x = 0; p && x < w; ++x)
            for (int k = 0; k < 4; ++k)
                p[x * 4 + k] = uint8_t(argb[size_t(x)] >> (k == 3 ? 24 : 8 * k));
        device->UnlockTexture(t);
        return t;
    };
    Texture* stripes = make("test/sky_stripes", 2, {0xFF000000u, 0xFFFFFFFFu});
    Texture* half = make("test/sky_half", 1, {0x80808080u});
    SkyLayer* layer = sky.GetLayer(0);
    Submesh& sub = layer->mesh->submeshes.data[0];
    view->MainViewport = scene;
    auto centre = [&] {
        viewport.ClearColor = 0xFF000000u;
        EXPECT_TRUE(device->Lock(&viewport));
        deferred->RenderGPass(nullptr, &scene, 0);
        deferred->SetupColorMap(true);
        sky.Draw(0);
        deferred->Present(deferred->colorTarget, 0xFFFFFFFFu);
        return Channel(End().At(W / 2, H / 2), 8);
    };
    // Scrolling: u = pan rate x material clock, wrapped; a quarter shows
    // the first texel, three quarters the second.
    sub.colorMap = stripes;
    layer->panU0 = 0.25f;
    sky.Tick(0.0f);
    struct Case
    {
        float clock;
        int green;
    } const scroll[] = {{1.0f, 0}, {3.0f, 255}, {5.0f, 0}};
    for (Case const& c : scroll)
    {
        SCOPED_TRACE(c.clock);
        materials->Tick(c.clock - materials->Clock());
        EXPECT_NEAR(centre(), c.green, 12);
    }
    layer->panU0 = 0.0f;
    sky.Tick(0.0f);

    // The second texture multiplies the first: 200 x 128 / 255.
    sub.colorMap = floor->texture;
    sub.blendLayer.texture = half;
    EXPECT_NEAR(centre(), 100, 3);
    // Without it the first draws alone.
    sub.blendLayer.texture = nullptr;
    EXPECT_NEAR(centre(), kAlbedo, 2);
    // A translucent layer blends by its alpha over what is there (black).
    sub.colorMap = half;
    layer->mesh->Flags |= WorldMesh::FlagTranslucent;
    EXPECT_NEAR(centre(), 128 * 128 / 255, 3);
    layer->mesh->Flags &= ~uint32_t(WorldMesh::FlagTranslucent);
    EXPECT_NEAR(centre(), 128, 2) << "opaque, the same texture covers";

    sub.colorMap = nullptr;
    materials->ReleaseTexture(stripes, true);
    materials->ReleaseTexture(half, true);
}

// Looking materials up to draw a frame takes no references: after the first
// frame (which may keep what it found), further frames of lights, fog, post
// processing and sky leave every material's count as it was.
TEST_P(DeferredPixels, FramesLeaveMaterialReferenceCountsAlone)
{
    const std::string package = std::string(GH_TEST_BINARY_DIR "/Tests/skyrefs_") + std::to_string(GetParam()) + ".miw";
    ASSERT_TRUE(worldtest::WritePackage(
        package.c_str(), {worldtest::MakeQuad("clouds_layer00", Vector(-1000, -10, -1000), Vector(1000, -10, -1000),
                                              Vector(1000, -10, 1000), Vector(-1000, -10, 1000))}));
    Sky sky;
    ASSERT_EQ(1, sky.Load(package.c_str()));
    std::remove(package.c_str());
    sky.GetLayer(0)->mesh->submeshes.data[0].colorMap = floor->texture;
    view->MainViewport = scene;
    SetSun(Vector(0, -1, 0), 0.1f);
    DeferredLight lights[2];
    lights[0].Position = Vector(0, 1, 0);
    lights[0].Radius = 2.0f;
    lights[1] = lights[0];
    lights[1].Position = Vector(1, 1, 0);
    DeferredFog fog;
    auto frame = [&] {
        Render(lights, 2, fog);
        ASSERT_TRUE(device->Lock(&viewport));
        deferred->SetupColorMap(true);
        for (int mode : {0, 1, 2, 3})
            sky.Draw(mode);
        deferred->Present(deferred->colorTarget, 0xFFFFFFFFu);
        End();
    };
    std::vector<std::pair<Material*, int>> counts;
    auto snapshot = [&] {
        counts.clear();
        graphics->materials->ForEachMaterial([&](Material* m) { counts.emplace_back(m, m->RefCount); });
    };
    frame();
    snapshot();
    ASSERT_FALSE(counts.empty());
    const std::vector<std::pair<Material*, int>> first = counts;
    for (int round = 0; round < 3; ++round)
        frame();
    snapshot();
    ASSERT_EQ(first.size(), counts.size());
    for (size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(first[i].second, counts[i].second) << "material " << i << " "
                                                    << (counts[i].first->Name.AsChar() ? counts[i].first->Name.AsChar() : "");
}

// The fade colour of the present step modulates the image.
TEST_P(DeferredPixels, ThePresentedImageIsModulatedByTheFadeColour)
{
    SetSun(Vector(0, 1, 0));
    viewport.ClearColor = 0xFF000000u;
    ASSERT_TRUE(device->Lock(&viewport));
    deferred->RenderGPass(floor, &scene, 0);
    deferred->SetupColorMap(true);
    deferred->RenderLightPass(dir, nullptr, 0, &scene, nullptr, View::FlagPointLights);
    deferred->Present(deferred->colorTarget, 0xFF8000FFu);
    Frame f = End();
    const uint32_t c = f.At(W / 2, H / 2);
    EXPECT_NEAR(Channel(c, 16), kAlbedo * 0x80 / 255, 3);
    EXPECT_NEAR(Channel(c, 8), 0, 1);
    EXPECT_NEAR(Channel(c, 0), kAlbedo, 3);
}

// The view's world pass on a world: the scene walk finds a floor mesh and a
// point light, the view lights the floor with the world's directional light
// and the light entity, and super-fast mode shows the geometry unlit.
TEST_P(DeferredPixels, TheViewsWorldPassDrawsTheWorldLit)
{
    World world;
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

    auto frame = [&] {
        view->scene->Occlude(true, false);
        EXPECT_TRUE(device->Lock(&viewport));
        view->RenderWorld(view->scene, 0);
        view->RenderPP(0.0f);
        return End();
    };
    int cx = 0, cy = 0, lx = 0, ly = 0, ox = 0, oy = 0;
    PixelOf(0, 0, cx, cy);
    Frame f = frame();
    EXPECT_EQ(1, view->scene->visibleCount);
    EXPECT_NEAR(Channel(f.At(cx, cy), 8), 128, 3) << "light from straight above on an albedo of 128";
    // The frame also went, a quarter of its size and blurred, into the
    // ambient-occlusion targets for the screen effects.
    EXPECT_TRUE(device->Lock(&viewport));
    deferred->Present(deferred->aoTargets[0], 0xFFFFFFFFu);
    EXPECT_NEAR(Channel(End().At(cx, cy), 8), 128, 3) << "the blurred quarter-size frame";

    // Only a point light of radius 2 at height 1 over (3, 0, 0).
    env.dirLights[0].intensity = 0.0f;
    world.blender.Reset();
    auto* light = new Light;
    light->SetType(Light::TypePoint);
    light->SetRadius(2.0f);
    light->LocalBox = BoundingBox(Vector(-0.1f, -0.1f, -0.1f), Vector(0.1f, 0.1f, 0.1f));
    world.AddEntity(light);
    light->SetPosition(Vector(3, 1, 0));
    PixelOf(3, 0, lx, ly);
    PixelOf(-3, 0, ox, oy);
    f = frame();
    ASSERT_EQ(1, view->scene->lightCount);
    EXPECT_GT(Channel(f.At(lx, ly), 8), 20) << "under the light";
    EXPECT_LE(Channel(f.At(ox, oy), 8), 3) << "out of its reach";
    EXPECT_EQ(1, deferred->drawnLights);

    // Super-fast mode stops after the geometry: the albedo shows, no light.
    graphics->RenderSwitches |= GraphicsDevice::SwitchSuperFast;
    deferred->drawnLights = -1;
    f = frame();
    graphics->RenderSwitches &= ~uint32_t(GraphicsDevice::SwitchSuperFast);
    EXPECT_NEAR(Channel(f.At(ox, oy), 8), 128, 3);
    EXPECT_EQ(-1, deferred->drawnLights) << "no light pass ran";
    view->worldMeshes->Release();
}

INSTANTIATE_TEST_SUITE_P(BothDevices, DeferredPixels, ::testing::Values(1, 2));
} // namespace
