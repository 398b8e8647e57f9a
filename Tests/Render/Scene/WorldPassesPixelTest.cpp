// The special world passes drawn by both real render devices on the
// software rasteriser: the weighted sum of the world's render targets, the
// trail the ghost pass leaves behind a flagged entity, and the world drawn
// into a render target and shown through the view's blend sources. The
// scene is a grey floor lit from straight above (128 in every channel);
// every expected value is computed here from the inputs.

#include <algorithm>
#include <cmath>
#include <functional>

#include "../../Hud/HudDeviceFixture.h"
#include "../../World/WorldTestSupport.h"
#include "Entities/Environment.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Device/GraphicsDevice.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Render/Scene/SceneRender.h"
#include "Render/Scene/View.h"
#include "Render/Scene/WorldMeshPass.h"
#include "World/Meshes/WorldMesh.h"
#include "World/World.h"

namespace
{
int Red(uint32_t argb) { return int((argb >> 16) & 0xFF); }

constexpr int kFloor = 128;
constexpr uint32_t kFloorColour = 0xFF808080u;

// An entity that shows only in the ghost and demon passes: it fills its
// rectangle of the bound target with its colour and counts its draws.
struct GhostPatch : Entity
{
    Material* fill = nullptr;
    int x = 0, y = 0, w = 0, h = 0;
    float colour[4] = {1, 0, 0, 1};
    bool shown = true;
    int ghostDraws = 0;
    void Draw(RenderDevice* d, int flags) override
    {
        if (!(uint32_t(flags) & 0x4000000u) || !shown)
            return;
        ++ghostDraws;
        d->SetViewport(x, y, w, h, 0.0f, 1.0f);
        d->SetPixelShaderConstantF(0, colour, 1);
        GRenderPrimitives->DrawFullScreenQuad(fill, nullptr, nullptr);
    }
};

class WorldPasses : public HudDevice
{
protected:
    void SetUp() override
    {
        HudDevice::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(nullptr, graphics->deferred);
        ASSERT_NE(nullptr, GRenderPrimitives);
        view = graphics->CreateView();
        view->Flags = View::InitFlags;
        graphics->SetViewAsActive(view);
        Viewport scene;
        scene.Width = scene.FullWidth = W;
        scene.Height = scene.FullHeight = H;
        scene.FieldOfView = 90.0f;
        scene.NearPlane = 0.1f;
        scene.FarPlane = 100.0f;
        scene.ViewMatrix.SetLookAt(Vector(0, 10, 0), Vector(0, 0, 0), Vector(0, 0, 1));
        scene.EyePosition = Vector(0, 10, 0);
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
        fill = graphics->materials->FindMaterial("def_fill_val1");
        copy = graphics->materials->LookupMaterial("hud");
        ASSERT_NE(nullptr, fill);
        ASSERT_NE(nullptr, copy);
        ASSERT_TRUE(world.PrepareRenderTargets());
    }
    void TearDown() override
    {
        if (view && view->worldMeshes)
            view->worldMeshes->Release();
        world.ReleaseRenderTargets();
        HudDevice::TearDown();
    }

    Texture* Target(int i) { return world.settings.renderTargets[i]; }

    void Fill(Texture* target, float r, float g, float b)
    {
        const float v[4] = {r, g, b, 1.0f};
        device->SetPixelShaderConstantF(0, v, 1);
        GRenderPrimitives->DrawFullScreenQuad(fill, nullptr, target);
    }

    // One frame of the view's world step, then the screen effects (none)
    // present the deferred renderer's frame. The devices draw only inside
    // a frame: what the test prepares runs at its start.
    Frame WorldFrame(std::function<void()> const& prepare = {})
    {
        view->scene->Occlude(true, false);
        for (GhostPatch* p : patches)
            view->scene->visible[view->scene->visibleCount++] = {p, 1.0f};
        EXPECT_TRUE(Begin(0xFF000000u));
        if (prepare)
            prepare();
        view->worldDrawn = false;
        view->RenderWorldPasses(view->scene);
        view->RenderPP(0.0f);
        ++view->FrameCounter;
        return End();
    }

    // Shows a texture as the frame, after what the test prepares.
    Frame Show(Texture* t, std::function<void()> const& prepare = {})
    {
        EXPECT_TRUE(Begin(0xFF000000u));
        if (prepare)
            prepare();
        MaterialInput input;
        input.Textures[0] = t;
        GRenderPrimitives->DrawFullScreenQuad(copy, &input, graphics->deferred->specularTarget);
        view->worldDrawn = true;
        view->RenderPP(0.0f);
        return End();
    }

    GhostPatch* AddPatch(int x, int y, int w, int h)
    {
        auto* p = new GhostPatch;
        p->fill = fill;
        p->x = x, p->y = y, p->w = w, p->h = h;
        p->demonic = true;
        world.AddEntity(p);
        patches.push_back(p);
        return p;
    }

    View* view = nullptr;
    World world;
    Material* fill = nullptr;
    Material* copy = nullptr;
    std::vector<GhostPatch*> patches;
};

TEST_P(WorldPasses, ComposeDrawsTheWeightedSumOfItsSources)
{
    struct Case
    {
        char const* name;
        float weights[3];
        int count;
        bool targetAsSource; // the second source is the target itself
        float red, green, blue;
    };
    // Sources: (0.8, 0.4, 0.2), (0.2, 0.6, 1.0), (0.5, 0.5, 0.5).
    const Case cases[] = {
        {"two", {0.25f, 0.5f, 9.0f}, 2, false, 0.3f, 0.4f, 0.55f},
        {"three", {0.5f, 0.25f, 0.5f}, 3, false, 0.7f, 0.6f, 0.6f},
        {"one, weight 1", {1.0f, 0.0f, 0.0f}, 1, false, 0.8f, 0.4f, 0.2f},
        {"nothing", {1.0f, 1.0f, 1.0f}, 0, false, 0.0f, 0.0f, 0.0f},
        {"the target never reads itself", {0.5f, 1.0f, 0.0f}, 2, true, 0.4f, 0.2f, 0.1f},
        {"a count above three takes three", {0.0f, 0.0f, 1.0f}, 7, false, 0.5f, 0.5f, 0.5f},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool composed = false;
        const Frame f = Show(Target(3), [&] {
            Fill(Target(0), 0.8f, 0.4f, 0.2f);
            Fill(Target(1), 0.2f, 0.6f, 1.0f);
            Fill(Target(2), 0.5f, 0.5f, 0.5f);
            Fill(Target(3), 1.0f, 1.0f, 1.0f);
            Texture* sources[3] = {Target(0), c.targetAsSource ? Target(3) : Target(1), Target(2)};
            composed = world.ComposeTextures(Target(3), sources, c.weights, c.count);
        });
        EXPECT_TRUE(composed);
        const uint32_t want = 0xFF000000u | uint32_t(std::lround(c.red * 255)) << 16 |
                              uint32_t(std::lround(c.green * 255)) << 8 | uint32_t(std::lround(c.blue * 255));
        for (auto [x, y] : {std::pair{W / 2, H / 2}, std::pair{3, 3}, std::pair{W - 3, H - 3}})
            EXPECT_TRUE(Near(f.At(x, y), want, 3)) << x << "," << y << ": " << std::hex << f.At(x, y) << " want "
                                                   << want;
    }
    // No target, or one without a device texture: nothing is drawn.
    Texture* one[1] = {Target(0)};
    const float w[1] = {1.0f};
    EXPECT_FALSE(world.ComposeTextures(nullptr, one, w, 1));
    Texture bare;
    EXPECT_FALSE(world.ComposeTextures(&bare, one, w, 1));
}

TEST_P(WorldPasses, AGhostLeavesATrailThatFadesWhenItMoves)
{
    // The patch covers x 100..299 and the middle 200 rows: the rows are
    // the same counted from either edge.
    const int mid = H / 2;
    GhostPatch* ghost = AddPatch(100, mid - 100, 200, 200);
    const Frame plain = WorldFrame();
    ASSERT_TRUE(Near(plain.At(200, mid), kFloorColour, 4)) << std::hex << plain.At(200, mid);
    ASSERT_EQ(0, ghost->ghostDraws); // no ghosts while the world shows none

    world.ghostsFX = true;
    // Each frame the trail is a fifth of the ghost over four fifths of the
    // last trail, rounded into the 8-bit targets, and is added to the world.
    double trail = 0.0;
    for (int frame = 0; frame < 3; ++frame)
    {
        SCOPED_TRACE(frame);
        trail = std::round(0.2 * 255.0 + 0.8 * trail);
        const Frame f = WorldFrame();
        EXPECT_EQ(frame + 1, ghost->ghostDraws);
        EXPECT_NEAR(Red(f.At(200, mid)), std::min(255.0, kFloor + trail), 3);
        EXPECT_TRUE(Near(f.At(200, mid) & 0xFF00FFFFu, kFloorColour & 0xFF00FFFFu, 4)) << std::hex << f.At(200, mid);
        // Outside the patch the world stays as it was.
        EXPECT_TRUE(Near(f.At(500, mid), kFloorColour, 4)) << std::hex << f.At(500, mid);
        EXPECT_TRUE(Near(f.At(200, mid - 150), kFloorColour, 4)) << std::hex << f.At(200, mid - 150);
    }
    // The ghost has gone: what it left fades by four fifths a frame.
    ghost->shown = false;
    for (int frame = 0; frame < 2; ++frame)
    {
        trail = std::round(0.8 * trail);
        const Frame f = WorldFrame();
        EXPECT_NEAR(Red(f.At(200, mid)), kFloor + trail, 3);
    }
    // Switched off, the world is drawn plainly again.
    world.ghostsFX = false;
    world.demonFX = false;
    const Frame after = WorldFrame();
    EXPECT_TRUE(Near(after.At(200, mid), kFloorColour, 4)) << std::hex << after.At(200, mid);
    // Switched on again, a trail starts afresh: nothing of the old one shows.
    world.ghostsFX = true;
    const Frame again = WorldFrame();
    EXPECT_TRUE(Near(again.At(200, mid), kFloorColour, 4)) << std::hex << again.At(200, mid);
}

// Made, the five targets are cleared to white (with zero alpha); the ghost
// trail above starts from black all the same.
TEST_P(WorldPasses, NewTargetsAreClearedToWhite)
{
    for (int i = 0; i < WorldRenderSettings::RenderTargetCount; ++i)
    {
        SCOPED_TRACE(i);
        const Frame f = Show(Target(i));
        EXPECT_TRUE(Near(f.At(W / 2, H / 2) | 0xFF000000u, 0xFFFFFFFFu, 3)) << std::hex << f.At(W / 2, H / 2);
    }
}

TEST_P(WorldPasses, TheDemonLookDimsTheWorldAndShowsTheFlaggedEntities)
{
    const int mid = H / 2;
    const int lit = Red(WorldFrame().At(500, mid));
    ASSERT_NEAR(kFloor, lit, 4);
    AddPatch(100, mid - 100, 200, 200);
    world.demonFX = true;
    const float params[4] = {1.0f, 0.0f, 0.3f, 0.7f}; // the script's defaults; no warp
    std::copy(params, params + 4, world.settings.demonParams);
    const Frame f = WorldFrame();
    // The inverted grey of the world, a quarter of it, then seven tenths of
    // it laid over the world with cover 0.3.
    auto byte = [](double v) { return std::round(v * 255.0) / 255.0; };
    const double floor = lit / 255.0;
    const double grey = byte((1.0 - std::min(1.0, floor * (0.4 + 0.59 + 0.11))) * 0.25);
    const double over = grey * 0.7 * 0.3;
    const int expectFloor = int(std::lround((floor * 0.7 + over) * 255.0));
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(int((f.At(500, mid) >> shift) & 0xFF), expectFloor, 3) << std::hex << f.At(500, mid);
    // The flagged entity drew itself (red) into the world before the grey.
    EXPECT_NEAR(Red(f.At(200, mid)), std::lround((0.7 + over) * 255.0), 3) << std::hex << f.At(200, mid);
    EXPECT_NEAR(int((f.At(200, mid) >> 8) & 0xFF), std::lround(over * 255.0), 3) << std::hex << f.At(200, mid);
}

TEST_P(WorldPasses, TheWorldDrawnIntoATargetIsShownThroughTheBlendSources)
{
    struct Case
    {
        char const* name;
        int count;
        float weights[3];
        int expected;
    };
    // The view renders into target 1; target 2 holds a flat 0.4 red.
    const Case cases[] = {
        {"half of the world", 1, {0.5f, 0, 0}, kFloor / 2},
        {"the world and a flat target", 2, {0.5f, 0.5f, 0}, int(std::lround(kFloor / 2.0 + 0.4 * 255 / 2.0))},
        {"nothing blended: black", 0, {0, 0, 0}, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        view->RenderTarget = Target(0);
        view->BlendCount = c.count;
        view->BlendSource[0] = Target(0);
        view->BlendSource[1] = Target(1);
        view->BlendSource[2] = Target(2);
        for (int i = 0; i < 3; ++i)
            view->BlendWeight[i] = c.weights[i];
        const Frame f = WorldFrame([&] { Fill(Target(1), 0.4f, 0.0f, 0.0f); });
        EXPECT_NEAR(Red(f.At(W / 2, H / 2)), c.expected, 3) << std::hex << f.At(W / 2, H / 2);
        const Frame t = Show(Target(0));
        EXPECT_TRUE(Near(t.At(W / 2, H / 2), kFloorColour, 4)) << std::hex << t.At(W / 2, H / 2);
    }
    // A target without its device texture falls back to the plain world.
    Texture bare;
    view->RenderTarget = &bare;
    const Frame plain = WorldFrame();
    EXPECT_TRUE(Near(plain.At(W / 2, H / 2), kFloorColour, 4)) << std::hex << plain.At(W / 2, H / 2);
}

// A flat texture of one colour (bytes B, G, R, A in memory).
Texture* FlatTexture(MaterialSystem* ms, RenderDevice* device, char const* name, uint8_t r, uint8_t g, uint8_t b)
{
    Texture* t = ms->CreateEmptyTexture(name, 4, 4, 32, 0);
    int pitch = 0;
    if (auto* p = static_cast<uint8_t*>(device->LockTexture(t, &pitch)))
    {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                uint8_t* px = p + y * pitch + x * 4;
                px[0] = b, px[1] = g, px[2] = r, px[3] = 255;
            }
        device->UnlockTexture(t);
    }
    return t;
}

TEST_P(WorldPasses, GlassShowsWhatLiesBehindItShiftedByItsNormalMap)
{
    // The floor's quarter with x < 0 and z < 0 is black: an edge down the
    // middle of the frame, and one across its half.
    WorldMesh* dark = worldtest::MakeBox("floor_dark", Vector(-50, -0.9f, -50), Vector(0, 0.01f, 0));
    world.AddEntity(dark);
    dark->submeshes.data[0].colorMap = graphics->materials->GetBuiltinTexture(MaterialSystem::BuiltinBlack);
    // The edge's column: where the frame's row crosses half the floor.
    auto edge = [&](Frame const& f) {
        // A row through the dark quarter.
        const bool top = Red(f.At(W / 4, H / 4)) < kFloor / 2 || Red(f.At(3 * W / 4, H / 4)) < kFloor / 2;
        const int y = top ? H / 4 : 3 * H / 4;
        for (int x = 1; x < W; ++x)
            if ((Red(f.At(x - 1, y)) < kFloor / 2) != (Red(f.At(x, y)) < kFloor / 2))
                return x;
        return -1;
    };
    const Frame plain = WorldFrame();
    const int x0 = edge(plain);
    ASSERT_GT(x0, W / 4);
    ASSERT_LT(x0, 3 * W / 4);

    // A pane of glass between the camera and the floor, refracting while
    // the warp effects are on; its normal map leans by n.x = 200 / 255 · 2 - 1.
    WorldMesh* pane = worldtest::MakeQuad("pane", Vector(-20, 5, -20), Vector(-20, 5, 20), Vector(20, 5, 20),
                                          Vector(20, 5, -20));
    world.AddEntity(pane);
    graphics->RenderSwitches |= GraphicsDevice::SwitchWarpEffects;
    pane->SetDefaultMaterial("ntu_trans_warp");
    ASSERT_EQ(8, pane->RenderGroup);
    struct Case
    {
        char const* name;
        uint8_t red; // of the normal map
        float shift; // in pixels, along x of the screen
    };
    const float lean = 200.0f / 255.0f * 2.0f - 1.0f;
    const Case cases[] = {
        {"flat normal map: in place", 128, 0.0f},
        {"leaning normal map: shifted", 200, lean * 0.03f * float(W)},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Red and blue alike: the devices lay the bytes out in their own
        // orders.
        pane->submeshes.data[0].normalMap =
            FlatTexture(graphics->materials, device, c.red == 128 ? "test/flat_normal" : "test/lean_normal", c.red,
                        128, c.red);
        WorldFrame(); // the warp material is looked up on the first draw
        const Frame f = WorldFrame();
        const int x = edge(f);
        // The pane reads the frame at x + shift (the screen's x grows with
        // the texture's u on both devices); so the edge moves by -shift or
        // +shift with the screen's orientation, by its size either way.
        EXPECT_NEAR(std::abs(x - x0), c.shift, 3.0f) << x << " from " << x0;
        // Away from the edges the floor shows through where it lies,
        // tinted by twice the surface colour (grey 0.5: unchanged).
        for (auto [px, py] : {std::pair{W / 4, H / 4}, std::pair{3 * W / 4, H / 4}, std::pair{W / 4, 3 * H / 4},
                              std::pair{3 * W / 4, 3 * H / 4}})
            EXPECT_NEAR(Red(f.At(px, py)), Red(plain.At(px, py)), 4) << px << "," << py;
    }
    // With the warp effects off the pane is plain translucent glass again.
    graphics->RenderSwitches &= ~GraphicsDevice::SwitchWarpEffects;
    pane->SetupGlassShader();
    EXPECT_EQ(4, pane->RenderGroup);
}

TEST_P(WorldPasses, TargetsFollowTheFrameSizeAndGoWithTheLevel)
{
    Texture* first = Target(0);
    const int id = first->DeviceId;
    EXPECT_EQ(graphics->deferred->specularTarget->Width, first->Width);
    EXPECT_EQ(graphics->deferred->specularTarget->Height, first->Height);
    // Ready targets are kept as they are.
    ASSERT_TRUE(world.PrepareRenderTargets());
    EXPECT_EQ(id, first->DeviceId);
    // A target of the wrong size is made again in the same object, so that
    // the view's choice stays valid.
    view->RenderTarget = first;
    first->Width = 16;
    ASSERT_TRUE(world.PrepareRenderTargets());
    EXPECT_EQ(first, Target(0));
    EXPECT_EQ(graphics->deferred->specularTarget->Width, first->Width);
    EXPECT_GT(first->DeviceId, 0);
    // Released, every view forgets them.
    world.ReleaseRenderTargets();
    for (int i = 0; i < WorldRenderSettings::RenderTargetCount; ++i)
        EXPECT_EQ(nullptr, Target(i));
    EXPECT_EQ(nullptr, view->RenderTarget);
    EXPECT_EQ(0, view->BlendCount);
}

INSTANTIATE_TEST_SUITE_P(BothDevices, WorldPasses, ::testing::Values(1, 2));
} // namespace
