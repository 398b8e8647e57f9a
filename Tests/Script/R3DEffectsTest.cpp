// The R3D screen-effect functions as scripts call them: where each argument
// goes, the defaults, the values kept when a negative one is given, the
// refusals, and what DisableAllPP leaves on.
#include "ScriptFixture.h"

#include <cmath>
#include <string>

#include "Render/Device/GraphicsDevice.h"
#include "Render/Scene/View.h"
#include "System/VyxSystem.h"
#include "World/World.h"

namespace
{
// Drives the screen-effect functions by running Lua snippets and then reading the native state
// they leave behind. SetUp builds an engine in the local-game state with a world, a graphics
// device and an active view. On reads the device's switch bits, E reaches the parameters held in
// the view, and script results come back as Lua globals. Steps inside a test build on one another,
// since later calls check what was kept from earlier ones.
class EffectFunctions : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->state = EngineStateLocalGame;
        GEngine->world = new World;
        graphics = new GraphicsDevice;
        GEngine->graphics = graphics;
        view = new View;
        graphics->activeView = view;
    }
    // The order matters: the device lets go of the view before the view is deleted, and the engine
    // goes after the objects hung on it. The script base is torn down last.
    void TearDown() override
    {
        graphics->activeView = nullptr;
        delete view;
        delete GEngine->world;
        GEngine->world = nullptr;
        delete graphics;
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        ScriptTest::TearDown();
    }
    bool On(uint32_t bit) const { return (graphics->RenderSwitches & bit) != 0; }
    ScreenEffects& E() { return view->effects; }

    GraphicsDevice* graphics = nullptr;
    View* view = nullptr;
};

TEST_F(EffectFunctions, MotionBlurFadeAndGlowStoreTheirValues)
{
    Run("R3D.EnableMotionBlur(true)");
    EXPECT_TRUE(On(GraphicsDevice::SwitchMotionBlur));
    EXPECT_FLOAT_EQ(0.125f, view->MotionBlurStrength);
    EXPECT_EQ(0.0, E().motionBlurEnd);
    // Read before the call, so the expected end is this clock value plus the 2 passed in; the 0.5
    // tolerance absorbs the time the script takes.
    const double now = GEngine->driver.GetTickCount();
    Run("R3D.EnableMotionBlur(true, 0.5, 2)");
    EXPECT_FLOAT_EQ(0.5f, view->MotionBlurStrength);
    EXPECT_NEAR(now + 2.0, E().motionBlurEnd, 0.5);

    Run("R3D.EnableFade(1, 0, 0, 3)");
    EXPECT_EQ(0xFFFF0000u, E().fadeTarget);
    EXPECT_FLOAT_EQ(3.0f, E().fadeDuration);
    EXPECT_EQ(0.0f, E().fadeElapsed);

    Run("R3D.EnableGlow(true)");
    EXPECT_TRUE(On(GraphicsDevice::SwitchGlow));
    const float want[4] = {1, 1, 1, 0.003921569f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(want[i], E().glowColor[i]);

    Run("R3D.EnableColorize(true, 1, 0.5, 0, 0.75)");
    // Channels are scaled by 255 and truncated: 0.5 gives 127.5, stored as 7F. The top byte is
    // full alpha; the 0.75 is kept apart from the colour word.
    EXPECT_EQ(0xFFFF7F00u, E().colorizeColor);
    EXPECT_FLOAT_EQ(0.75f, E().colorizeAmount);

    Run("R3D.EnableBoxBlur(true, 6, 2) a, b, c = R3D.GetBoxBlurParams()");
    EXPECT_TRUE(GlobalBool("a"));
    EXPECT_EQ(6.0, GlobalNumber("b"));
    EXPECT_EQ(2.0, GlobalNumber("c"));
}

TEST_F(EffectFunctions, NegativeValuesKeepOrAreRefused)
{
    Run("R3D.EnableSimpleDOF(true, 3, 40, 2)");
    Run("R3D.EnableSimpleDOF(true, -2)");
    EXPECT_EQ(3.0f, E().simpleDOF[0]) << "below -1 keeps the previous value";
    Run("R3D.EnableSimpleDOF(true, -1)");
    EXPECT_EQ(-1.0f, E().simpleDOF[0]);

    Run("R3D.EnableSepia(true, nil, -1)");
    EXPECT_EQ(1.0f, E().sepiaAmount);
    Run("R3D.EnableSatChange(true, -3)");
    EXPECT_EQ(0.5f, E().saturation);

    // Negative durations read as 0.
    Run("R3D.EnableVignette(true, 0.5, -4, -1, -2)");
    EXPECT_EQ(0.0f, E().vignetteEnvelope.total);
    EXPECT_EQ(1.0f, E().vignetteEnvelope.weight);

    // A number that is not finite changes nothing.
    Run("R3D.EnableMotionBlur(false) R3D.EnableMotionBlur(true, 1/0)");
    // The first call clears the switch so that the refusal shows: had the infinite 1/0 been
    // accepted, the second call would have set it.
    EXPECT_FALSE(On(GraphicsDevice::SwitchMotionBlur));
    Run("R3D.EnableVignette(true, 0/0)");
    EXPECT_EQ(0.5f, E().vignetteAmount);
}

TEST_F(EffectFunctions, DepthOfFieldEntries)
{
    // on, P1, P3, P4, P5 = P6, P2, fade-in, hold, fade-out, index
    Run("R3D.EnableDOF(true, 30, 6, 100, 3, 4, 0, 0, 0, 0)");
    PostProcessEntry* e = E().dof.Find(0);
    ASSERT_NE(nullptr, e);
    // In p order: 30 is P1, 4 is P2, 6 is P3, 100 is P4, and the single 3 fills both P5 and P6.
    const float want[6] = {30, 4, 6, 100, 3, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(want[i], e->p[i]) << i;
    // Negative values keep the entry's own; the envelope restarts.
    Run("R3D.EnableDOF(true, -1, -1, -1, -1, -1)");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(want[i], E().dof.Find(0)->p[i]) << i;
    Run("full, progress = R3D.IsDOFFullyLoaded(0)");
    EXPECT_TRUE(GlobalBool("full"));
    EXPECT_EQ(1.0, GlobalNumber("progress"));

    // Fading in over 2 s: not fully loaded.
    Run("R3D.EnableDOF_UseNearClamp(true, 10, 2, 50, 0.5, 0.25, 1, 2, 0, 0, 7)");
    ASSERT_NE(nullptr, E().dof.Find(7));
    // This variant takes P6 and P5 as separate arguments, P6 first, so 0.5 lands in p[5] and 0.25
    // in p[4].
    EXPECT_EQ(0.5f, E().dof.Find(7)->p[5]);
    EXPECT_EQ(0.25f, E().dof.Find(7)->p[4]);
    Run("full, progress = R3D.IsDOFFullyLoaded(7)");
    EXPECT_FALSE(GlobalBool("full"));
    // Nothing updates the view between the two calls, so the fade has not advanced.
    EXPECT_EQ(0.0, GlobalNumber("progress"));

    Run("R3D.SetTopDOF(0)");
    // Top means last in the list: with two entries, index 0 moves to position 1, and the swap
    // below then puts 7 there.
    EXPECT_EQ(0, E().dof.GetAt(1)->index);
    Run("R3D.SwapDOFs(0, 7)");
    EXPECT_EQ(7, E().dof.GetAt(1)->index);

    // Out of range, absent, or with no entry.
    Run("full, progress = R3D.IsDOFFullyLoaded(101)");
    EXPECT_FALSE(GlobalBool("full"));
    // The -1 tells a missing entry from one that exists but has just begun to fade in, which gives
    // 0.
    EXPECT_EQ(-1.0, GlobalNumber("progress"));
    Run("R3D.EnableDOF(true, 1, 1, 1, 1, 1, 0, 0, 0, 101)");
    EXPECT_EQ(2, E().dof.Count());

    // Switched off, or outside the local game: the entry goes.
    Run("R3D.EnableDOF(false, 0, 0, 0, 0, 0, 0, 0, 0, 7)");
    EXPECT_EQ(nullptr, E().dof.Find(7));
    GEngine->state = EngineStateClient;
    Run("R3D.EnableDOF(true, 1, 1, 1, 1, 1, 0, 0, 0, 0)");
    EXPECT_EQ(0, E().dof.Count());
    // Set by hand, so that the call outside the local game has something to clear.
    graphics->RenderSwitches |= GraphicsDevice::SwitchWeaponDOF;
    Run("R3D.EnableDOF_UseNearClamp_Weapon(true)");
    EXPECT_FALSE(On(GraphicsDevice::SwitchWeaponDOF));
}

TEST_F(EffectFunctions, WeaponDepthOfFieldTakesItsArgumentsInOrder)
{
    // q1..q6 from arguments 2, 7, 3, 4, 6, 5; negative ones keep theirs.
    Run("R3D.EnableDOF_UseNearClamp_Weapon(true, 11, 13, 14, 16, 15, 12)");
    EXPECT_TRUE(On(GraphicsDevice::SwitchWeaponDOF));
    const float want[6] = {11, 12, 13, 14, 15, 16};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(want[i], E().weaponDOF[i]) << i;
    Run("R3D.EnableDOF_UseNearClamp_Weapon(true, -1, 3)");
    // Unlike in EnableSimpleDOF, -1 here already keeps the old value.
    EXPECT_EQ(11.0f, E().weaponDOF[0]);
    EXPECT_EQ(3.0f, E().weaponDOF[2]);
}

TEST_F(EffectFunctions, DisableAllKeepsMotionBlurAndFilmGrain)
{
    Run("R3D.EnableMotionBlur(true) R3D.EnableFilmGrain(true) R3D.EnableSepia(true) R3D.EnableVignette(true)"
        "R3D.EnableColorize(true) R3D.EnableBoxBlur(true) R3D.EnableRadialBlur(true) R3D.EnableGlow(true)"
        "R3D.EnableSatChange(true) R3D.EnableSimpleDOF(true) R3D.EnableDOF_UseNearClamp_Weapon(true)"
        "R3D.EnableDOF(true) R3D.EnableFade(0, 0, 0, 5)");
    EXPECT_EQ(1, E().dof.Count());
    Run("R3D.DisableAllPP()");
    // Compares the whole switch word, so an unexpected effect left on fails here too.
    EXPECT_EQ(uint32_t(GraphicsDevice::SwitchMotionBlur | GraphicsDevice::SwitchFilmGrain), graphics->RenderSwitches);
    EXPECT_EQ(0, E().dof.Count());
    EXPECT_EQ(0xFFFFFFFFu, E().FadeColor());
    // Moves the view on by 1 of the fade's 5; a fade still running toward black would darken the
    // white colour.
    view->UpdatePP(1.0f);
    EXPECT_EQ(0xFFFFFFFFu, E().FadeColor()) << "the fade is stopped";

    // Without an active view sepia and vignette switch off.
    graphics->activeView = nullptr;
    // DisableAllPP cleared this bit, so it is set again by hand; otherwise the sepia check would
    // pass even if the call did nothing.
    graphics->RenderSwitches |= GraphicsDevice::SwitchSepia;
    Run("R3D.EnableSepia(true) R3D.EnableVignette(true) R3D.EnableBloom(true)");
    EXPECT_FALSE(On(GraphicsDevice::SwitchSepia));
    EXPECT_FALSE(On(GraphicsDevice::SwitchVignette));
    graphics->activeView = view;
}
} // namespace
