/*
 * Calls the LIGHT functions from script and checks the light objects they change. The scripts
 * create an entity, add it to the world and keep its handle in a global; LightOf then looks that
 * handle up in the world, so a light has to be added before it can be checked. Further tests tick
 * a blinking light and pass handles that are no lights.
 */
#include "ScriptFixture.h"

#include "Entities/Light.h"
#include "Render/Device/GraphicsDevice.h"
#include "System/VyxSystem.h"
#include "World/World.h"

#include <cmath>

// LIGHT on an engine with a world and a bare graphics device (lights are
// made with one).
class LightLibrary : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        GEngine = new VyxSystem;
        GEngine->world = new World;
        GEngine->graphics = new GraphicsDevice;
    }
    // The world goes before the graphics device, since its lights were made with that device. Both
    // pointers are null by the time the engine object is deleted, and the script runtime is shut
    // down last.
    void TearDown() override
    {
        delete GEngine->world;
        GEngine->world = nullptr;
        delete GEngine->graphics;
        GEngine->graphics = nullptr;
        delete GEngine;
        GEngine = nullptr;
        ScriptTest::TearDown();
    }
    // Gives null when the global names no entity or one of another kind. The kind is compared
    // first because static_cast does not check it.
    Light* LightOf(char const* global)
    {
        Entity* e = GEngine->world->GetEntityByIndex(int(GlobalNumber(global)));
        return e && e->Kind == EntityKindLight ? static_cast<Light*>(e) : nullptr;
    }
};

TEST_F(LightLibrary, SetupWritesTypeColourDirectionAndIntensity)
{
    Run("l = ENTITY.Create(2) WORLD.AddEntity(l) "
        "LIGHT.Setup(l, 1, 0xFFFF0000, 0, 0, 0) "
        "m = ENTITY.Create(2) WORLD.AddEntity(m) LIGHT.Setup(m, 2, -1, 0, -1, 0, 1.5)");
    Light* l = LightOf("l");
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(1, l->GetType());
    EXPECT_EQ(0xFFFF0000u, uint32_t(l->color));
    EXPECT_EQ(0.0f, l->intensity) << "a call without the intensity leaves the light dark";
    // The direction 0, 0, 0 has no length to normalise. The light gets three equal parts instead,
    // each 1 / sqrt(3) = 0.57735.
    EXPECT_NEAR(0.57735f, l->direction.x, 1e-4f) << "no axis stays 0";
    EXPECT_NEAR(0.57735f, l->direction.z, 1e-4f);
    EXPECT_EQ(0u, l->Flags & EntityFlagNoDraw) << "a light with a type is drawn";
    Light* m = LightOf("m");
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(0xFFFFFFFFu, uint32_t(m->color)) << "a negative number is the packed colour's bits";
    EXPECT_EQ(1.5f, m->intensity);
    EXPECT_NEAR(-1.0f, m->direction.y, 1e-5f);
}

TEST_F(LightLibrary, FalloffRadiusConesAndSettings)
{
    // The setters called with the handle alone switch their setting on.
    Run("l = ENTITY.Create(2) WORLD.AddEntity(l) "
        "LIGHT.SetFalloff(l, 3, 12, 60, 30) LIGHT.SetWeights(l, 0.25) LIGHT.SetPriority(l, 7) "
        "LIGHT.SetIntensity(l, 2) LIGHT.SetImportant(l) LIGHT.SetCastShadow(l) LIGHT.SetLitParentFlag(l) "
        "LIGHT.SetDynamicFlag(l)");
    Light* l = LightOf("l");
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(3.0f, l->GetStartFalloff());
    EXPECT_EQ(12.0f, l->GetRadius());
    // The cosine is that of the whole 60 degrees passed in, not of half the angle. The inner cone
    // works the same way with 30 degrees, or 0.5235988 radians.
    EXPECT_NEAR(0.5f, l->GetConeAngleCos(), 1e-5f) << "the light keeps the cone angle's cosine";
    EXPECT_NEAR(std::cos(0.5235988f), l->innerConeCos, 1e-5f);
    EXPECT_EQ(0.25f, l->GetWeight(0));
    // SetWeights was given one value, so the second weight is 1.
    EXPECT_EQ(1.0f, l->GetWeight(1));
    EXPECT_EQ(7.0f, l->GetPriority());
    EXPECT_EQ(2.0f, l->intensity);
    EXPECT_TRUE(l->importantDynamic);
    EXPECT_TRUE(l->GetCastShadow());
    EXPECT_NE(0u, l->Flags & 0x00800000u);
    bool listed = false;
    for (int i = 0; i < GEngine->world->dynamicLights.count; ++i)
        listed = listed || GEngine->world->dynamicLights.data[i] == l;
    EXPECT_TRUE(listed) << "a dynamic light in a world is in its dynamic list";
    Run("LIGHT.SetLitParentFlag(l, false) LIGHT.SetCastShadow(l, false)");
    EXPECT_EQ(0u, l->Flags & 0x00800000u);
    EXPECT_FALSE(l->GetCastShadow());
}

// The sample game's blinking light: a sine blink held within its bounds.
TEST_F(LightLibrary, ABlinkingLightChangesItsIntensityWithinItsBounds)
{
    // The bounds 0.1 and 1.0 are factors on the intensity 2 from Setup, which makes the range 0.2
    // to 2.0.
    Run("l = ENTITY.Create(2) WORLD.AddEntity(l) LIGHT.Setup(l, 2, -1, 0, -1, 0, 2) "
        "LIGHT.SetupBlinkParams(l, 0.1, 1.0, 2 * math.pi / 100, true, true, 1, 0.5)");
    Light* l = LightOf("l");
    ASSERT_NE(nullptr, l);
    // Start values beyond the range, so the first tick replaces both.
    float low = 1e9f, high = -1e9f;
    for (int i = 0; i < 100; ++i)
    {
        l->Tick(0.02f);
        low = std::min(low, l->intensity);
        high = std::max(high, l->intensity);
    }
    // The light must come close to both bounds within the 100 ticks, not merely stay between them.
    EXPECT_NEAR(0.2f, low, 1e-4f) << "0.1 of the intensity it was set up with";
    EXPECT_NEAR(2.0f, high, 1e-4f);
}

TEST_F(LightLibrary, OtherKindsAndBadHandlesAreLeftAlone)
{
    // Each function is given an entity of another kind, a number that names no entity, nil and a
    // string. None may raise an alert or move the entity.
    Run("e = ENTITY.Create(0) WORLD.AddEntity(e) "
        "for _, f in ipairs({'Setup', 'SetFalloff', 'SetIntensity', 'SetupBlinkParams', 'SetProjector'}) do "
        "  LIGHT[f](e, 1, 2, 3, 4, 5, 6) LIGHT[f](12345, 1) LIGHT[f](nil) LIGHT[f]('x') end "
        "x, y, z = ENTITY.GetPosition(e)");
    EXPECT_EQ(0, GlobalNumber("x"));
    EXPECT_EQ(0u, Alerts().size()) << "no script error";
}
