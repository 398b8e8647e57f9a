/*
 * Checks how the world's environment blender moves light, fog and ambient settings from one
 * environment to another. Each blending test builds its own World, gives it environments with
 * boxes where needed, and calls UpdateFromPoint to choose a target per channel. The Blend calls
 * then carry a channel forward one step per call, with no clock involved, so the expected values
 * depend on the exact number and order of calls. A short test of two vector helpers sits among
 * them.
 */
#include <gtest/gtest.h>

#include "Entities/Environment.h"
#include "World/EnvironmentBlender.h"
#include "World/World.h"

namespace
{
// The flags and the local box are set before UpdateTransform runs, and the environment is then
// also entered in world.environments. The order of these calls across environments matters, since
// the later of two overlapping ones becomes the target. The tests keep the returned pointer only
// to compare or adjust and never delete it.
Environment* AddEnvironment(World& world, uint32_t flags, const Vector& lo, const Vector& hi)
{
    Environment* env = new Environment;
    env->envFlags = flags;
    env->LocalBox = BoundingBox(lo, hi);
    world.AddEntity(env);
    env->UpdateTransform(false);
    world.environments.Add(env);
    return env;
}
} // namespace

TEST(EnvironmentBlending, TheLightFactorFollowsTheSmoothstepPerCall)
{
    World world;
    Environment* env = AddEnvironment(world, Environment::FlagOwnLights, Vector(0, 0, 0), Vector(10, 10, 10));
    env->blendTime = 4;
    EnvironmentBlender& b = world.blender;
    b.UpdateFromPoint(Vector(5, 5, 5));
    EXPECT_EQ(env, b.to[EnvironmentBlender::ChannelLights]);
    EXPECT_EQ(&world.defaultEnvironment, b.from[EnvironmentBlender::ChannelLights]);
    // Only the light channel changed target.
    EXPECT_EQ(&world.defaultEnvironment, b.to[EnvironmentBlender::ChannelFog]);
    // With a blend time of 4 each call adds a quarter: at t = 0.25, 3t² - 2t³ = 0.1875 - 0.03125 =
    // 0.15625. The second 1 shows that further calls do not overshoot.
    const float expected[] = {0, 0.15625f, 0.5f, 0.84375f, 1, 1};
    for (float f : expected)
    {
        EXPECT_FLOAT_EQ(f, b.Factor(EnvironmentBlender::ChannelLights));
        b.BlendDirLights();
    }
    // The default blend time of 1: the second call already gives 1.
    env->blendTime = 1;
    // x = 50 lies outside the box, so the channel changes target and its factor starts again at 0.
    b.UpdateFromPoint(Vector(50, 5, 5));
    EXPECT_EQ(0.0f, b.Factor(EnvironmentBlender::ChannelLights));
    b.BlendDirLights();
    EXPECT_EQ(1.0f, b.Factor(EnvironmentBlender::ChannelLights));
}

TEST(EnvironmentBlending, FogBlendsOverNinetyOneCallsAndTheLaterEnvironmentWins)
{
    World world;
    Environment* first = AddEnvironment(world, Environment::FlagOwnFog, Vector(0, 0, 0), Vector(10, 10, 10));
    Environment* second = AddEnvironment(world, Environment::FlagOwnFog, Vector(5, 0, 0), Vector(10, 10, 10));
    second->fog.End = 150;
    second->fog.Color = 0xFF0000FF;
    world.defaultEnvironment.fog.Color = 0xFFFF0000;
    EnvironmentBlender& b = world.blender;
    // x = 6 lies in both boxes (0 to 10 and 5 to 10), so only the order of adding can decide
    // between them.
    b.UpdateFromPoint(Vector(6, 5, 5));
    EXPECT_EQ(second, b.to[EnvironmentBlender::ChannelFog]);
    EXPECT_NE(first, b.to[EnvironmentBlender::ChannelFog]);
    b.BlendFog(); // factor 0: the default's fog
    EXPECT_FLOAT_EQ(50.0f, b.fog.End);
    int calls = 1;
    // BlendFog mixes with the current factor and advances it afterwards, so the call that brings
    // the factor to 1 has not yet written the full result; one more is needed after the loop.
    // After 90 calls 1 - 0.99 = 0.01 is still left.
    while (b.Factor(EnvironmentBlender::ChannelFog) < 1.0f)
    {
        b.BlendFog();
        ++calls;
        ASSERT_LT(calls, 200);
    }
    EXPECT_EQ(91, calls); // 1 - 91 × 0.011 < 0: the 92nd call blends fully
    b.BlendFog();
    EXPECT_FLOAT_EQ(150.0f, b.fog.End);
    EXPECT_EQ(0xFF0000FFu, b.fog.Color);
}

TEST(EnvironmentBlending, AmbientAndLightsWithoutEnvironmentsStayOnTheDefault)
{
    World world;
    EnvironmentBlender& b = world.blender;
    b.UpdateFromPoint(Vector(1, 2, 3));
    b.BlendDirLights();
    // No target changed, so no blend is under way and the factor already reads 1.
    EXPECT_EQ(1.0f, b.Factor(EnvironmentBlender::ChannelAmbient));
    EXPECT_FLOAT_EQ(0x33 / 255.0f, b.ambient[0]);
    EXPECT_FLOAT_EQ(1.0f, b.ambient[3]);
    // The default lights shine down: the blended direction points up.
    EXPECT_FLOAT_EQ(1.0f, b.lights[0].direction.y);
}

TEST(EnvironmentBlending, ADeletedEnvironmentLeavesNoTargetBehindAfterAReset)
{
    World world;
    Environment* env = AddEnvironment(world, 0x7, Vector(0, 0, 0), Vector(10, 10, 10));
    world.blender.UpdateFromPoint(Vector(5, 5, 5));
    world.Release(nullptr);
    EXPECT_EQ(0, world.environments.count);
    // Only addresses are compared here; the default environment is a member of the world and
    // outlives the release.
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(&world.defaultEnvironment, world.blender.to[c]);
    (void)env;
}

TEST(VectorHelpers, MinorAxis)
{
    EXPECT_EQ(Vector(1, 0, 0), MinorAxis(Vector(1, 2, 3)));
    EXPECT_EQ(Vector(0, 1, 0), MinorAxis(Vector(3, 1, 2)));
    // On a tie of all three components the z axis is chosen.
    EXPECT_EQ(Vector(0, 0, 1), MinorAxis(Vector(1, 1, 1)));
    EXPECT_NEAR(1.0f, RandomDirection().Length(), 1e-5f);
}

// The sun's colour is scaled by its intensity whether one side of the light
// channel or both have lights: entering a lit environment from one without
// lights must not show the colour at full strength.
TEST(EnvironmentBlending, TheIntensityScalesTheSunWithLightsOnEitherSide)
{
    struct Case
    {
        char const* name;
        bool fromLit, toLit;
        float start[3], end[3]; // the blended red, green, blue before and after
    };
    // From: (200, 100, 40) at 0.25; to: (100, 200, 80) at 0.5.
    const float f[3] = {200 / 255.0f * 0.25f, 100 / 255.0f * 0.25f, 40 / 255.0f * 0.25f};
    // Scaled red is the same on both sides (200 × 0.25 = 100 × 0.5 = 50), so green (25 against
    // 100) and blue (10 against 40) tell the source from the target.
    const float t[3] = {100 / 255.0f * 0.5f, 200 / 255.0f * 0.5f, 80 / 255.0f * 0.5f};
    const Case cases[] = {
        {"both sides lit: a blend", true, true, {f[0], f[1], f[2]}, {t[0], t[1], t[2]}},
        {"only the target lit", false, true, {t[0], t[1], t[2]}, {t[0], t[1], t[2]}},
        {"only the source lit", true, false, {f[0], f[1], f[2]}, {f[0], f[1], f[2]}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        World world;
        Environment& from = world.defaultEnvironment;
        from.envFlags = c.fromLit ? Environment::FlagOwnLights : 0u;
        Environment* to = AddEnvironment(world, Environment::FlagOwnLights, Vector(0, 0, 0), Vector(10, 10, 10));
        to->blendTime = 4;
        for (Light& l : from.dirLights)
            l.color = Color(0xFFC86428u), l.intensity = 0.25f;
        for (Light& l : to->dirLights)
            l.color = Color(0xFF64C850u), l.intensity = 0.5f;
        EnvironmentBlender& b = world.blender;
        b.Reset();
        b.UpdateFromPoint(Vector(5, 5, 5));
        ASSERT_EQ(to, b.to[EnvironmentBlender::ChannelLights]);
        // The flag has to be set during UpdateFromPoint for the environment to become the light
        // target, so it is cleared only afterwards.
        if (!c.toLit)
            to->envFlags = 0; // its lights were taken away after it was entered
        for (int call = 0; call < 6; ++call)
        {
            b.BlendDirLights();
            // Call 0 blends at factor 0 and gives the start. With a blend time of 4 the factor is
            // 1 from call 4 on, so call 5 gives the end; the calls between are not compared.
            float const* want = call == 0 ? c.start : (call == 5 ? c.end : nullptr);
            if (!want)
                continue;
            for (int i = 0; i < 2; ++i)
            {
                EXPECT_NEAR(want[0], b.lightColor[i].a, 1e-5f) << "call " << call << " light " << i;
                EXPECT_NEAR(want[1], b.lightColor[i].b, 1e-5f) << "call " << call << " light " << i;
                EXPECT_NEAR(want[2], b.lightColor[i].c, 1e-5f) << "call " << call << " light " << i;
                // The packed colour holds whole bytes, hence the tolerance of 1; red at full
                // strength would read 200 or 100 instead of 50.
                EXPECT_NEAR(want[0] * 255.0f, float(b.lights[i].color.R()), 1.0f);
            }
        }
    }
}
