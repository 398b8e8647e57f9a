// WORLD's look and pace functions as the scripts call them: what they store
// in the world and the active view, their defaults and their bounds.
#include "ScriptFixture.h"

#include <cstdio>
#include <functional>
#include <vector>

#include "Render/Shadows/ShadowTargetPool.h"
#include <string>

#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/EngineGame.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Runs WORLD calls as Lua text and then compares the fields they should have changed in the
// world's settings, the active view or the engine. SetUp builds an engine with its world, graphics
// device and view, and makes that view the active one, so that the calls have somewhere to write.
// Results travel back by two roads: directly through settings() and view, or through Eval, which
// has the script format its own return values into a global string. A test may remove the world
// halfway, and TearDown copes with that.
class WORLDLook : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->graphics = new GraphicsDevice;
        view = new View;
        GEngine->graphics->activeView = view;
    }
    void TearDown() override
    {
        // The fixture owns the view, so the device's pointer to it is cleared before the view is
        // deleted and cannot dangle while the device is destroyed.
        GEngine->graphics->activeView = nullptr;
        delete view;
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        // Deleting a null pointer does nothing, so this also holds after a test that has deleted
        // the world and set the pointer to null.
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine;
        GEngine = nullptr;
        ScriptTest::TearDown();
    }
    // The values of a Lua expression list, each with %g, joined by spaces.
    std::string Eval(const std::string& expression)
    {
        // The expressions are gathered in a table, so the caller need not know how many values a
        // call returns. The result goes to the global R_ because the local table is gone once the
        // chunk ends. %g keeps six significant digits, so 4294967295 comes back as 4.29497e+09.
        Run(("local t = {" + expression + "} for i = 1, table.getn(t) do t[i] = string.format('%g', t[i]) end "
             "R_ = table.concat(t, ' ')")
                .c_str());
        return GlobalString("R_");
    }
    // Looks the world up at each call, so it must not be used once a test has deleted the world.
    WorldRenderSettings& settings() { return GEngine->world->settings; }
    View* view = nullptr;
};

// The sun's place reaches the shadow target pool's own copy too.
TEST_F(WORLDLook, TheSunPositionReachesTheShadowTargetPool)
{
    GEngine->graphics->shadowPool = new ShadowTargetPool; // the graphics device's, gone with it
    // The second call has 0/0, which is not a number, as its second value. Both copies must
    // therefore still hold the first call's numbers, with 200 in the middle.
    Run("WORLD.SetSunPosition(10, 200, -30, 0.5) WORLD.SetSunPosition(1, 0/0, 3, 1)");
    float const* sun = GEngine->graphics->shadowPool->sunPosition;
    EXPECT_EQ((std::vector<float>{10, 200, -30, 0.5f}), std::vector<float>(sun, sun + 4));
    EXPECT_EQ(200.0f, settings().sunPosition[1]);
}

// The rows run in order on one world and view with no reset between them, so a row can see what
// earlier rows stored. A new row should set everything it reads or rely on a default it names.
TEST_F(WORLDLook, SettersStoreTheirValuesWithTheirDefaults)
{
    struct Case
    {
        char const* call;
        // A function rather than a value, because the field must be read after the row's script
        // has run and not while the table is being built.
        std::function<std::string()> read;
        char const* expected;
    };
    // Six digits hide the rounding of float, so 0.2f compares equal to the text 0.2. Flags and
    // booleans go through it as well and become 0 or 1.
    auto f = [](float v) {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return std::string(b);
    };
    WorldRenderSettings& w = settings();
    // The expected texts show how arguments are changed on the way in. SetDepthBias(0, 5) is held
    // to its bounds and gives 0.00001 and 1. SetDynamicSpecular divides colours by 255, so 51
    // becomes 0.2, but keeps its fourth value 2 as given. SetMaxFPS(50) is stored as the shortest
    // frame time, 1 / 50 = 0.02, and 0 stores 0.
    const Case cases[] = {
        {"WORLD.SetDepthBias(0, 5)", [&] { return f(w.depthBias) + " " + f(w.slopeBias); }, "1e-05 1"},
        {"WORLD.SetDepthBias()", [&] { return f(w.depthBias) + " " + f(w.slopeBias); }, "0.001 0.025"},
        {"WORLD.SetShadowParams()", [&] { return f(w.shadowParams[0]) + " " + f(w.shadowParams[1]); }, "0.06 0.035"},
        // A value that is not a finite number refuses the whole call.
        {"WORLD.SetDepthBias(0.5, 0.5) WORLD.SetDepthBias(0/0, 0.2)",
         [&] { return f(w.depthBias) + " " + f(w.slopeBias); }, "0.5 0.5"},
        {"WORLD.SetShadowParams(0.1, 0.2) WORLD.SetShadowParams(0.3, -1/0)",
         [&] { return f(w.shadowParams[0]) + " " + f(w.shadowParams[1]); }, "0.1 0.2"},
        {"WORLD.SetShadowDistance(30) WORLD.SetShadowDistance(1/0)", [&] { return f(w.shadowDistance); }, "30"},
        {"WORLD.SetSunPosition(1, 2, 3, 0.5) WORLD.SetSunPosition(1, 0/0, 3, 1)",
         [&] { return f(w.sunPosition[1]) + " " + f(w.sunPosition[3]); }, "2 0.5"},
        {"WORLD.SetupHDR(1, 2, 3, 4)", [&] { return f(w.hdr[0]) + " " + f(w.hdr[3]); }, "1 4"},
        {"WORLD.SetDynamicSpecular(255, 51, 0, 2)",
         [&] { return f(w.dynamicSpecular[0]) + " " + f(w.dynamicSpecular[1]) + " " + f(w.dynamicSpecular[3]); },
         "1 0.2 2"},
        {"WORLD.SetLightDistance(60) WORLD.SetShadowDistance(12)",
         [&] { return f(w.lightDistance) + " " + f(w.shadowDistance); }, "60 12"},
        {"WORLD.SetupSkinBackLight(0.5, 3)", [&] { return f(w.skinBackLight[0]) + " " + f(w.skinBackLight[1]); },
         "0.5 3"},
        {"WORLD.SetSunPosition(1, 2, 3, 0.5)", [&] { return f(w.sunPosition[1]) + " " + f(w.sunPosition[3]); },
         "2 0.5"},
        {"WORLD.SetLODParams(300)", [&] { return f(view->LodDistance) + " " + f(w.lod); }, "300 0"},
        {"WORLD.DemonFXParams()",
         [&] { return f(w.demonParams[0]) + " " + f(w.demonParams[2]) + " " + f(w.demonParams[3]); }, "1 0.3 0.7"},
        {"WORLD.EnableDemonFX(true)",
         [&] { return f(view->MotionBlurStrength) + " " + f(view->MotionBlurParam); }, "0.2 15"},
        {"WORLD.EnableDemonFX(false)",
         [&] { return f(view->MotionBlurStrength) + " " + f(view->MotionBlurParam); }, "0.125 7"},
        {"WORLD.EnableGhostsFX(2) WORLD.EnableSuperDemonFX(true)",
         [&] { return f(GEngine->world->ghostsFX) + " " + f(GEngine->world->superDemonFX); }, "1 1"},
        {"WORLD.SetFarClipDist(900)", [&] { return f(GEngine->world->FarClipDistance); }, "900"},
        {"WORLD.SetFarClipDist()", [&] { return f(GEngine->world->FarClipDistance); }, "0"},
        {"WORLD.SetMaxFPS(50)", [&] { return f(float(GEngine->minFrameTime)); }, "0.02"},
        {"WORLD.SetMaxFPS(0)", [&] { return f(float(GEngine->minFrameTime)); }, "0"},
        {"WORLD.SetWorldSpeed(0.5)", [&] { return f(float(GEngine->timeMultiplier)); }, "0.5"},
        {"WORLD.SetSlowdownProtection(false)", [&] { return f(GEngine->slowdownProtection); }, "0"},
        {"WORLD.SetGameVisible(false)", [&] { return f((view->Flags & View::FlagSceneHidden) != 0); }, "1"},
        {"WORLD.SetGameVisible(true)", [&] { return f((view->Flags & View::FlagSceneHidden) != 0); }, "0"},
        {"WORLD.EnableOcclude(false) WORLD.EnableOccludeAntiPortals(false)",
         [&] {
             // The second flag means that anti-portals are off, so disabling both features clears
             // the first bit and sets the second, giving "0 1".
             return f((view->Flags & View::FlagOcclusionCulling) != 0) + " " +
                    f((view->Flags & View::FlagAntiPortalOcclusionOff) != 0);
         },
         "0 1"},
        {"WORLD.EnableOcclude() WORLD.EnableOccludeAntiPortals()",
         [&] {
             // Called without an argument, both functions enable their feature, which turns the
             // two bits round to "1 0".
             return f((view->Flags & View::FlagOcclusionCulling) != 0) + " " +
                    f((view->Flags & View::FlagAntiPortalOcclusionOff) != 0);
         },
         "1 0"},
    };
    for (const Case& c : cases)
    {
        Run(c.call);
        EXPECT_EQ(c.read(), c.expected) << c.call;
    }
    // The bloom's integer reads back unsigned.
    EXPECT_EQ(Eval("WORLD.GetBloomFXParams()"), "0.25 1.25 526344 0.8");
    // This is the largest unsigned 32-bit value, which would read back as -1 through a signed
    // integer. The fourth argument is left out and reads back as 0.8.
    Run("WORLD.BloomFXParams(0.5, 1, 4294967295)");
    EXPECT_EQ(Eval("WORLD.GetBloomFXParams()"), "0.5 1 4.29497e+09 0.8");
}

// The first argument picks the target, counted from 1, the second says how many blends follow, and
// each blend is a source number and a weight. Here target 2 gets source 1 at 0.5 and source 3 at
// 0.25, which are targets[1], targets[0] and targets[2].
TEST_F(WORLDLook, RenderTargetsBlendOnlyWhatTheyName)
{
    // Made-up addresses that are compared and never followed, so no real textures are needed.
    Texture* targets[3] = {reinterpret_cast<Texture*>(0x10), reinterpret_cast<Texture*>(0x20),
                           reinterpret_cast<Texture*>(0x30)};
    for (int i = 0; i < 3; ++i)
        settings().renderTargets[i] = targets[i];
    Run("WORLD.SetRenderTarget(2, 2, 1, 0.5, 3, 0.25)");
    EXPECT_EQ(targets[1], view->RenderTarget);
    ASSERT_EQ(2, view->BlendCount);
    EXPECT_EQ(targets[0], view->BlendSource[0]);
    EXPECT_EQ(targets[2], view->BlendSource[1]);
    EXPECT_EQ(0.25f, view->BlendWeight[1]);
    for (char const* nothing : {"WORLD.SetRenderTarget(0)", "WORLD.SetRenderTarget(4, 1, 1, 0.5)",
                                "WORLD.SetRenderTarget(1, 4, 1, 1, 1, 1, 1, 1, 1, 1)",
                                "WORLD.SetRenderTarget(1, 1, 7, 0.5)"})
    {
        // A good call comes first each time, so the null target and zero count below prove that
        // the refused call cleared them.
        Run("WORLD.SetRenderTarget(2, 1, 1, 0.5)");
        Run(nothing);
        EXPECT_EQ(nullptr, view->RenderTarget) << nothing;
        EXPECT_EQ(0, view->BlendCount) << nothing;
    }
    // The made-up addresses are taken out before TearDown destroys the world that holds them.
    for (int i = 0; i < 3; ++i)
        settings().renderTargets[i] = nullptr;
}

TEST_F(WORLDLook, TheDefaultWaterTakesItsSlotsFromTheArguments)
{
    TWater& water = settings().water;
    // The defaults are read before the call, while the water is still as the new world made it.
    EXPECT_EQ(1.0f, water.value[3]);
    EXPECT_EQ(2.6f, water.value[13]);
    EXPECT_EQ(1.0f, water.value[TWater::SecondWaveSlot + 7]);
    // Arguments 1 to 33 numbered by themselves, colours as bytes, 16 false
    // and 17 true.
    std::string args;
    // Because most arguments equal their own number, the value found in a slot tells which
    // argument went there.
    for (int i = 1; i <= 33; ++i)
    {
        std::string a = std::to_string(i);
        if (i == 6)
            a = "255";
        if (i == 7)
            a = "384"; // the low byte: 128
        if (i == 16)
            a = "false";
        if (i == 17)
            a = "true";
        args += (i > 1 ? ", " : "") + a;
    }
    Run(("WORLD.SetupWater(" + args + ")").c_str());
    // Argument 17 alone is true and gives exactly 4, so the false argument 16 adds no bit.
    EXPECT_EQ(4u, water.flags);
    EXPECT_EQ(1.0f, water.value[2]);
    EXPECT_EQ(2.0f, water.value[3]);
    EXPECT_EQ(3.0f, water.value[10]);
    EXPECT_EQ(1.0f, water.value[4]);
    // Colour arguments are divided by 255: argument 6 fills slot 4, argument 7 slot 5 and argument
    // 11 slot 9.
    EXPECT_FLOAT_EQ(128.0f / 255.0f, water.value[5]);
    EXPECT_FLOAT_EQ(11.0f / 255.0f, water.value[9]);
    EXPECT_EQ(15.0f, water.value[16]);
    // Wave group 1: first pair from 22, 23, second from 24, 25; group 3
    // keeps its defaults.
    EXPECT_EQ(22.0f, water.value[TWater::FirstWaveSlot + 2]);
    // A wave group takes two neighbouring slots in each table, so group 1 sits at offsets 2 and 3,
    // and group 3 starts at offset 6.
    EXPECT_EQ(25.0f, water.value[TWater::SecondWaveSlot + 3]);
    EXPECT_EQ(0.0f, water.value[TWater::FirstWaveSlot + 6]);
    EXPECT_EQ(1.0f, water.value[TWater::SecondWaveSlot + 6]);
    EXPECT_EQ(30.0f, water.value[24]);
    EXPECT_EQ(33.0f, water.value[27]);
    // Slots the world's form does not name keep their values.
    EXPECT_EQ(0.25f, water.value[18]);
}

TEST_F(WORLDLook, PauseNeedsTheGameObjectAndNothingRunsWithoutAWorld)
{
    Run("WORLD.SetGamePaused(true) P = WORLD.IsGamePaused()");
    EXPECT_FALSE(GlobalBool("P")) << "no game object, nothing paused";
    // The engine, device and view stay, so what follows tests the lack of a world and nothing
    // else.
    delete GEngine->world;
    GEngine->world = nullptr;
    Run("WORLD.SetupHDR(1, 2, 3, 4) WORLD.SetRenderTarget(1, 0) WORLD.EnableDemonFX(true) WORLD.SetupWater(1)");
    // Without a world the query still returns four values, all zero, and not the defaults 0.25,
    // 1.25, 526344 and 0.8.
    EXPECT_EQ(Eval("WORLD.GetBloomFXParams()"), "0 0 0 0");
}
} // namespace
