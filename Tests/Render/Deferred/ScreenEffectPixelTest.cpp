// The view's screen effects drawn by both real render devices on the
// software rasteriser: a known frame is put into the deferred renderer's
// output, the effects run through View::RenderPP and the presented frame
// is read back. Every expected value is computed here from the input.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../../Hud/HudDeviceFixture.h"
#include "Render/Deferred/DeferredRender.h"
#include "Render/Deferred/PostProcess.h"
#include "Render/Materials/Material.h"
#include "Render/Materials/MaterialSystem.h"
#include "Render/Materials/Texture.h"
#include "Render/Primitives/RenderPrimitives.h"
#include "Input/InputSystem.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"

namespace
{
int Ch(uint32_t argb, int shift) { return int((argb >> shift) & 0xFF); }
float Luma(uint32_t c) { return (0.299f * Ch(c, 16) + 0.587f * Ch(c, 8) + 0.114f * Ch(c, 0)) / 255.0f; }

uint32_t Rgb(float r, float g, float b)
{
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return 0xFF000000u | byte(r) << 16 | byte(g) << 8 | byte(b);
}

class ScreenEffectPixels : public HudDevice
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
        ASSERT_NE(nullptr, deferred->frameCopies[2]);
        view = graphics->CreateView();
        view->Init();
        graphics->SetViewAsActive(view);
        view->MainViewport.Width = view->MainViewport.FullWidth = W;
        view->MainViewport.Height = view->MainViewport.FullHeight = H;
        fill = graphics->materials->FindMaterial("def_fill_val1");
        copy = graphics->materials->FindMaterial("def_pp_quad");
        ASSERT_NE(nullptr, fill);
        ASSERT_NE(nullptr, copy);
    }

    void Fill(Texture* target, float r, float g, float b, float a = 1.0f)
    {
        const float v[4] = {r, g, b, a};
        device->SetPixelShaderConstantF(0, v, 1);
        GRenderPrimitives->DrawFullScreenQuad(fill, nullptr, target);
    }

    // Runs the enabled effects over the frame the callback puts into the
    // deferred renderer's output (and its depth), and reads the result.
    template <class Prepare> Frame Run(Prepare prepare)
    {
        EXPECT_TRUE(Begin(0xFF000000u));
        Fill(deferred->depthTarget, 10.0f, 0, 0);
        prepare();
        view->worldDrawn = true;
        view->RenderPP(0.0f);
        return End();
    }
    Frame Flat(uint32_t c)
    {
        return Run([&] { Fill(deferred->specularTarget, Ch(c, 16) / 255.0f, Ch(c, 8) / 255.0f, Ch(c, 0) / 255.0f); });
    }
    void Switch(uint32_t bits) { graphics->RenderSwitches = bits; }

    DeferredRender* deferred = nullptr;
    View* view = nullptr;
    Material* fill = nullptr;
    Material* copy = nullptr;
};

constexpr uint32_t kInput = 0xFFC86432u; // (200, 100, 50)

TEST_P(ScreenEffectPixels, ColourEffectsFollowTheirFormulas)
{
    // Without effects the frame is shown as it is.
    Switch(0);
    const uint32_t in = Flat(kInput).At(W / 2, H / 2);
    ASSERT_TRUE(Near(in, kInput, 2)) << std::hex << in;
    const float r = Ch(in, 16) / 255.0f, g = Ch(in, 8) / 255.0f, b = Ch(in, 0) / 255.0f, l = Luma(in);

    struct Case
    {
        char const* name;
        uint32_t bits;
        void (*set)(ScreenEffects&);
        uint32_t expected;
    };
    // The sepia tone of a luminance byte L is (1.2 L, L, 0.8 L).
    const float L = std::round(l * 255.0f);
    const Case cases[] = {
        {"saturation 0", GraphicsDevice::SwitchSaturation, [](ScreenEffects& e) { e.saturation = 0.0f; },
         Rgb(l, l, l)},
        {"saturation 0.5", GraphicsDevice::SwitchSaturation, [](ScreenEffects& e) { e.saturation = 0.5f; },
         Rgb((l + r) / 2, (l + g) / 2, (l + b) / 2)},
        {"sepia", GraphicsDevice::SwitchSepia, [](ScreenEffects& e) { e.sepiaAmount = 1.0f; },
         Rgb(std::min(255.0f, std::round(L * 1.2f)) / 255.0f, L / 255.0f, std::round(L * 0.8f) / 255.0f)},
        {"colorize", GraphicsDevice::SwitchColorize,
         [](ScreenEffects& e) {
             e.colorizeColor = 0xFFFF8000u;
             e.colorizeAmount = 1.0f;
             e.colorizeTextureWeight = 1.0f;
         },
         Rgb(r, g * 128.0f / 255.0f, 0.0f)},
        // Saturation runs before colorize: the grey is tinted (the other
        // order would give the grey of the tinted colour).
        {"saturation, then colorize", GraphicsDevice::SwitchSaturation | GraphicsDevice::SwitchColorize,
         [](ScreenEffects& e) {
             e.saturation = 0.0f;
             e.colorizeColor = 0xFFFF8000u;
         },
         Rgb(l, l * 128.0f / 255.0f, 0.0f)},
    };
    Texture* tone = graphics->materials->CreateTexture("special/sepia_lookup.dds", 10, 0, false);
    Texture* white = graphics->materials->CreateTexture("special/white", 2, 0, false);
    ASSERT_NE(nullptr, tone);
    for (Case const& c : cases)
    {
        view->effects.sepiaTexture = tone;
        view->effects.colorizeTexture = white;
        c.set(view->effects);
        Switch(c.bits);
        const Frame f = Flat(kInput);
        for (auto [x, y] : {std::pair{W / 2, H / 2}, std::pair{5, 5}, std::pair{W - 5, H - 5}})
            EXPECT_TRUE(Near(f.At(x, y), c.expected, 3))
                << c.name << " at " << x << "," << y << ": " << std::hex << f.At(x, y) << " want " << c.expected;
    }
}

TEST_P(ScreenEffectPixels, VignetteDarkensTowardsTheCorners)
{
    view->effects.vignetteAmount = 1.0f;
    Switch(GraphicsDevice::SwitchVignette);
    const Frame f = Flat(kInput);
    // The squared distance from the centre, 1 at a corner.
    auto expected = [&](int x, int y) {
        const float dx = ((x + 0.5f) / W - 0.5f) * 2.0f, dy = ((y + 0.5f) / H - 0.5f) * 2.0f;
        const float k = std::clamp(1.0f - (dx * dx + dy * dy) * 0.5f, 0.0f, 1.0f);
        return Rgb(Ch(kInput, 16) / 255.0f * k, Ch(kInput, 8) / 255.0f * k, Ch(kInput, 0) / 255.0f * k);
    };
    for (auto [x, y] : {std::pair{W / 2, H / 2}, std::pair{W / 4, H / 4}, std::pair{0, 0}, std::pair{W - 1, H / 2}})
        EXPECT_TRUE(Near(f.At(x, y), expected(x, y), 3))
            << x << "," << y << ": " << std::hex << f.At(x, y) << " want " << expected(x, y);
}

TEST_P(ScreenEffectPixels, AFadeHalfWayModulatesTheFrame)
{
    Switch(0);
    ScreenEffects& e = view->effects;
    e.StartFade(0xFFFF0000u, 2.0f);
    view->UpdatePP(1.0f); // t = 0: start colour, elapsed 1
    view->UpdatePP(0.0f); // t = 0.5
    EXPECT_EQ(0xFFFF7F7Fu, e.fadeCurrent);
    const Frame f = Flat(0xFFFFFFFFu);
    EXPECT_TRUE(Near(f.At(W / 2, H / 2), 0xFFFF7F7Fu, 3)) << std::hex << f.At(W / 2, H / 2);
    // Super-fast mode shows the frame unmodulated.
    Switch(GraphicsDevice::SwitchSuperFast);
    const Frame g = Run([&] { Fill(deferred->diffuseTarget, 1, 1, 1); });
    EXPECT_TRUE(Near(g.At(W / 2, H / 2), 0xFFFFFFFFu, 2)) << std::hex << g.At(W / 2, H / 2);
}

// A checkerboard of 64-pixel squares, black and (240, 240, 240).
Texture* Checkerboard(MaterialSystem* ms, RenderDevice* device, int w, int h)
{
    Texture* t = ms->CreateEmptyTexture("test/checker", w, h, 32, 0);
    int pitch = 0;
    if (auto* p = static_cast<uint8_t*>(device->LockTexture(t, &pitch)))
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                uint8_t* px = p + y * pitch + x * 4;
                const uint8_t v = ((x / 64) + (y / 64)) % 2 ? 240 : 0;
                px[0] = px[1] = px[2] = v;
                px[3] = 255;
            }
        device->UnlockTexture(t);
    }
    return t;
}

TEST_P(ScreenEffectPixels, BoxBlurSmoothsOnlyAcrossEdges)
{
    Texture* board = Checkerboard(graphics->materials, device, W, H);
    ASSERT_NE(nullptr, board);
    MaterialInput input;
    input.Textures[0] = board;
    auto draw = [&] { GRenderPrimitives->DrawFullScreenQuad(copy, &input, deferred->specularTarget); };
    Switch(0);
    const Frame plain = Run(draw);
    view->effects.boxSize[0] = 4.0f; // sigma 4
    view->effects.boxSize[1] = 1.0f; // amplitude 1
    view->effects.boxTexture = graphics->materials->CreateTexture("special/white", 2, 0, false);
    Switch(GraphicsDevice::SwitchBoxBlur);
    const Frame blurred = Run(draw);
    // Inside a square, further than the taps reach (7.5 pixels), the value
    // is scaled by the square of the weights' sum.
    float sum = 0.0f;
    for (int i = 0; i < 7; ++i)
        sum += (i ? 2.0f : 1.0f) * std::exp(-float(i * i) / 32.0f) / std::sqrt(2.0f * 3.14159265f * 16.0f);
    int centres = 0, edges = 0;
    for (int y = 32; y < H - 32; y += 64)
        for (int x = 32; x < W - 32; x += 64)
        {
            const int v = Ch(plain.At(x, y), 8);
            ASSERT_TRUE(v == 0 || std::abs(v - 240) <= 2) << x << "," << y << " " << v;
            EXPECT_NEAR(Ch(blurred.At(x, y), 8), std::lround(v * sum * sum), 3) << x << "," << y;
            ++centres;
        }
    // Beside a vertical edge the two sides mix.
    for (int y = 32; y < H - 32; y += 64)
    {
        const int x = 64;
        const int a = Ch(plain.At(x - 1, y), 8), b = Ch(plain.At(x, y), 8);
        ASSERT_GT(std::abs(a - b), 200);
        const int m = Ch(blurred.At(x, y), 8);
        EXPECT_GT(m, std::min(a, b) * sum * sum + 20) << y;
        EXPECT_LT(m, std::max(a, b) * sum * sum - 20) << y;
        ++edges;
    }
    EXPECT_GT(centres, 10);
    EXPECT_GT(edges, 3);
}

TEST_P(ScreenEffectPixels, DepthOfFieldBlursAwayFromTheFocusPlane)
{
    Texture* board = Checkerboard(graphics->materials, device, W, H);
    MaterialInput input;
    input.Textures[0] = board;
    const Frame plain = Run([&] { GRenderPrimitives->DrawFullScreenQuad(copy, &input, deferred->specularTarget); });
    // Focus 10, near 5, far 20; full blur scale.
    view->effects.dof.Add(0, 10, 2, 5, 20, 1, 1, 0, 0, 0);
    Switch(0);
    auto at = [&](float depth) {
        return Run([&] {
            GRenderPrimitives->DrawFullScreenQuad(copy, &input, deferred->specularTarget);
            Fill(deferred->depthTarget, depth, 0, 0);
        });
    };
    const Frame sharp = at(10.0f);
    const Frame far = at(40.0f);
    int same = 0, changed = 0, checked = 0;
    // Near a corner of four squares the blurred frame lies between black
    // and grey; the focus plane keeps every pixel.
    for (int y = 62; y < H - 64; y += 64)
        for (int x = 62; x < W - 64; x += 64)
        {
            ++checked;
            same += Near(sharp.At(x, y), plain.At(x, y), 3);
            const int v = Ch(far.At(x, y), 8);
            changed += v > 20 && v < 220;
        }
    EXPECT_EQ(checked, same);
    EXPECT_EQ(checked, changed);
}

// A mouse that moves by a fixed amount each frame.
struct MovingMouse : InputSystem
{
    Vector delta{10, 0, 0};
    void Tick() override {}
    void LockMouse(bool) override {}
    bool IsMouseLocked() override { return false; }
    void SetUseDInput(bool) override {}
    bool GetUseDInput() override { return false; }
    Vector GetMouseDelta() override { return delta; }
};

TEST_P(ScreenEffectPixels, MotionBlurSmearsAlongTheCamerasTurn)
{
    Texture* board = Checkerboard(graphics->materials, device, W, H);
    MaterialInput input;
    input.Textures[0] = board;
    auto draw = [&] { GRenderPrimitives->DrawFullScreenQuad(copy, &input, deferred->specularTarget); };
    Viewport& vp = view->MainViewport;
    vp.FieldOfView = 90.0f;
    vp.NearPlane = 0.1f;
    vp.FarPlane = 100.0f;
    auto look = [&](float yaw) {
        vp.ViewMatrix.SetLookAt(Vector(0, 0, 0), Vector(std::sin(yaw), 0, std::cos(yaw)), Vector(0, 1, 0));
        vp.SetCameraToScreen(1.0f);
        return vp.ViewMatrix * vp.ProjectionMatrix;
    };
    Switch(0);
    look(0.0f);
    const Frame plain = Run(draw);
    MovingMouse mouse;
    GEngine->input = &mouse;
    GEngine->framesPerSecond = 45; // the strength as given
    view->MotionBlurStrength = 1.0f;
    view->MotionBlurParam = 7.0f;
    Switch(GraphicsDevice::SwitchMotionBlur);
    // The camera did not turn since the last frame: nothing moves.
    view->MotionBlurMatrix[0] = look(0.0f);
    const Frame still = Run(draw);
    // It turned by 0.05 radians: vertical edges smear, the inside of the
    // squares far from them stays.
    view->MotionBlurMatrix[0] = look(0.05f);
    look(0.0f);
    const Frame turned = Run(draw);
    // A still mouse draws no blur, whatever the matrices.
    mouse.delta = Vector(1, 1, 0);
    view->MotionBlurMatrix[0] = look(0.05f);
    look(0.0f);
    const Frame stillMouse = Run(draw);
    GEngine->input = nullptr;
    int edges = 0, smeared = 0, inside = 0, kept = 0;
    for (int y = 32; y < H - 32; y += 64)
        for (int x = 64; x < W - 64; x += 64)
        {
            ++edges;
            EXPECT_TRUE(Near(still.At(x, y), plain.At(x, y), 3)) << x << "," << y;
            EXPECT_TRUE(Near(stillMouse.At(x, y), plain.At(x, y), 3)) << x << "," << y;
            // Around the edge the turned frame lies between black and grey.
            for (int dx = -2; dx <= 2; ++dx)
                if (const int m = Ch(turned.At(x + dx, y), 8); m > 20 && m < 220)
                {
                    ++smeared;
                    break;
                }
            ++inside;
            kept += Near(turned.At(x + 32, y), plain.At(x + 32, y), 3);
        }
    EXPECT_EQ(edges, smeared);
    EXPECT_EQ(inside, kept);
}

// The sum of the seven symmetric taps of the blurs' Gaussian weights.
float GaussSum(float amplitude, float sigma)
{
    float sum = 0.0f;
    for (int i = 0; i < 7; ++i)
        sum += (i ? 2.0f : 1.0f) * std::exp(-float(i * i) / (2.0f * sigma * sigma)) /
               std::sqrt(2.0f * 3.14159265f * sigma * sigma);
    return amplitude * sum;
}

// A byte after each of the 8-bit steps a value goes through.
int Steps(float v, std::initializer_list<float> scales)
{
    int b = int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    for (float k : scales)
        b = int(std::lround(std::clamp(b * k, 0.0f, 255.0f)));
    return b;
}

TEST_P(ScreenEffectPixels, GlowAddsTheBlurredBrightPart)
{
    // Threshold 0.25, strength 1, white: a flat frame gains what lies above
    // the threshold, blurred twice (amplitude 1.075, sigma 4).
    ScreenEffects& e = view->effects;
    e.glow[0] = 0.25f;
    e.glow[1] = 1.0f;
    Switch(GraphicsDevice::SwitchGlow);
    const float s = GaussSum(1.075f, 4.0f);
    for (uint32_t in : {kInput, 0xFF203040u})
    {
        const Frame f = Flat(in);
        for (int shift : {16, 8, 0})
        {
            const float c = Ch(in, shift) / 255.0f;
            const int bright = Steps(std::max(0.0f, c - 0.25f), {s, s});
            const int want = std::min(255, Ch(in, shift) + bright);
            EXPECT_NEAR(Ch(f.At(W / 2, H / 2), shift), want, 3) << std::hex << in << " channel " << shift;
        }
    }
}

TEST_P(ScreenEffectPixels, FilmGrainAddsSmallNoiseAroundTheFrame)
{
    // Strength 0.03: every channel moves by at most 0.03 · 255, the same
    // for the three, and the mean stays.
    ScreenEffects& e = view->effects;
    e.filmGrain[0] = 8.0f;
    e.filmGrain[1] = 12.0f;
    e.filmGrain[2] = 0.03f;
    Switch(GraphicsDevice::SwitchFilmGrain);
    const Frame f = Flat(kInput);
    const int limit = int(std::ceil(0.03f * 255.0f)) + 1;
    double sum = 0.0;
    int moved = 0, n = 0;
    for (int y = 0; y < H; y += 7)
        for (int x = 0; x < W; x += 7)
        {
            const uint32_t c = f.At(x, y);
            const int d = Ch(c, 16) - Ch(kInput, 16);
            ASSERT_LE(std::abs(d), limit) << x << "," << y;
            EXPECT_NEAR(Ch(c, 8) - Ch(kInput, 8), d, 1) << x << "," << y;
            EXPECT_NEAR(Ch(c, 0) - Ch(kInput, 0), d, 1) << x << "," << y;
            sum += d;
            moved += std::abs(d) >= 2;
            ++n;
        }
    EXPECT_NEAR(sum / n, 0.0, 1.0);
    EXPECT_GT(moved, n / 4);
}

TEST_P(ScreenEffectPixels, RadialBlurSmearsTowardsItsCentre)
{
    Texture* board = Checkerboard(graphics->materials, device, W, H);
    MaterialInput input;
    input.Textures[0] = board;
    auto draw = [&] { GRenderPrimitives->DrawFullScreenQuad(copy, &input, deferred->specularTarget); };
    Viewport& vp = view->MainViewport;
    vp.FieldOfView = 90.0f;
    vp.NearPlane = 0.1f;
    vp.FarPlane = 100.0f;
    vp.EyePosition = Vector(0, 0, 0);
    vp.ViewMatrix.SetLookAt(Vector(0, 0, 0), Vector(0, 0, 1), Vector(0, 1, 0));
    vp.SetCameraToScreen(1.0f);
    Switch(0);
    const Frame plain = Run(draw);
    ScreenEffects& e = view->effects;
    e.radialStrength = 1.0f;
    Switch(GraphicsDevice::SwitchRadialBlur);
    struct Case
    {
        char const* name;
        Vector centre;
        bool blurs;
    };
    const Case cases[] = {
        {"centre ahead", Vector(0, 0, 10), true},
        {"centre behind the camera", Vector(0, 0, -10), false},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        e.radialCentre = c.centre;
        const Frame f = Run(draw);
        // Beside the vertical edges left of the centre the taps reach
        // across into the next square; the middle of the screen stays.
        int mixed = 0, rows = 0;
        for (int y = 32; y < H - 32; y += 64)
        {
            ++rows;
            bool m = false;
            for (int x = 60; x < 64; ++x)
                if (const int v = Ch(f.At(x, y), 8); v > 20 && v < 220)
                    m = true;
            mixed += m;
        }
        EXPECT_EQ(c.blurs ? rows : 0, mixed);
        EXPECT_TRUE(Near(f.At(W / 2 + 1, H / 2 + 1), plain.At(W / 2 + 1, H / 2 + 1), 3));
    }
}

TEST_P(ScreenEffectPixels, SimpleDepthOfFieldMixesTowardsTheBlurByDepth)
{
    // Focus 0, range 50, strength 1: depth 0 keeps the frame, depth 25 is
    // half-way to the blurred quarter-size frame, depth 50 and beyond is it.
    ScreenEffects& e = view->effects;
    e.simpleDOF[0] = 0.0f;
    e.simpleDOF[1] = 50.0f;
    e.simpleDOF[2] = 1.0f;
    Switch(GraphicsDevice::SwitchSimpleDOF);
    const float s = GaussSum(1.075f, 3.0f);
    const float blur[3] = {0.2f, 0.4f, 0.6f};
    struct Case
    {
        float depth, k;
    };
    for (Case const c : {Case{0.0f, 0.0f}, Case{25.0f, 0.5f}, Case{50.0f, 1.0f}, Case{90.0f, 1.0f}})
    {
        SCOPED_TRACE(c.depth);
        const Frame f = Run([&] {
            Fill(deferred->specularTarget, Ch(kInput, 16) / 255.0f, Ch(kInput, 8) / 255.0f, Ch(kInput, 0) / 255.0f);
            Fill(deferred->frameCopies[2], blur[0], blur[1], blur[2]);
            Fill(deferred->depthTarget, c.depth, 0, 0);
        });
        const int shifts[3] = {16, 8, 0};
        for (int i = 0; i < 3; ++i)
        {
            const float b = Steps(blur[i], {s, s}) / 255.0f;
            const float want = (Ch(kInput, shifts[i]) / 255.0f) * (1.0f - c.k) + b * c.k;
            EXPECT_NEAR(Ch(f.At(W / 2, H / 2), shifts[i]), want * 255.0f, 3) << "channel " << shifts[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothDevices, ScreenEffectPixels, ::testing::Values(1, 2));
} // namespace
