/*
 * Checks lights alone and through the entities they shine on. Most cases set a light up, put a
 * small entity at a known distance or angle and compare the attenuation with a value worked out by
 * hand. Others follow a light through the world: its slot among the dynamic lights, its record
 * saved and loaded again, and its rank among the lights an entity keeps. The last case follows an
 * entity's ambient colour as it changes environment.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Entities/Environment.h"
#include "Entities/Light.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

using worldtest::MemReader;
using worldtest::MemWriter;

namespace
{
// An entity whose centre stands where it is put.
Entity* At(const Vector& p)
{
    Entity* e = new Entity;
    // The box is even about the origin, so its centre is the position itself. The caller owns the
    // entity.
    e->LocalBox = BoundingBox(Vector(-0.1f, -0.1f, -0.1f), Vector(0.1f, 0.1f, 0.1f));
    e->SetPosition(p);
    e->UpdateTransform(false);
    return e;
}
} // namespace

TEST(LightAttenuation, PointLightsFallLinearlyFromTheStartOfTheFalloff)
{
    Light light;
    light.SetType(Light::TypePoint);
    light.SetRadius(8);
    light.SetFalloff(4);
    light.intensity = 2.0f;
    const struct
    {
        // Full intensity holds up to the falloff start at 4, then falls in a straight line to 0 at
        // the radius. At distance 6 the factor is (8 - 6) / (8 - 4) = 0.5, which times intensity 2
        // gives 1; beyond 8 it stays 0 instead of going negative.
        float distance, expected;
    } cases[] = {{0, 2}, {4, 2}, {6, 1}, {8, 0}, {8.5f, 0}};
    for (const auto& c : cases)
    {
        std::unique_ptr<Entity> e(At(Vector(c.distance, 0, 0)));
        EXPECT_NEAR(c.expected, light.GetAttIntensity(e.get()), 1e-5f) << c.distance;
    }
    // The shader values: unit direction towards the light, colour × factor.
    std::unique_ptr<Entity> e(At(Vector(6, 0, 0)));
    light.color = Color(0xFF00FF00u);
    // The 7 is a marker that would show up a write to dir.d. The entity is at x = 6 and the light
    // at the origin, so the way to the light is -1 in x.
    Plane dir(0, 0, 0, 7), col(0, 0, 0, 0);
    light.GetDirAndAttCol(e.get(), dir, col);
    EXPECT_NEAR(-1.0f, dir.a, 1e-6f);
    EXPECT_EQ(7.0f, dir.d); // left as it was
    EXPECT_NEAR(1.0f, col.b, 1e-5f);
    EXPECT_NEAR(0.0f, col.a, 1e-6f);
    EXPECT_NEAR(1.0f, col.d, 1e-5f);
}

TEST(LightAttenuation, SpotLightsFadeBetweenTheirCones)
{
    Light light;
    light.SetType(Light::TypeSpot);
    light.SetDirection(Vector(0, 0, 1));
    light.SetConeAngleCos(0.5f);
    light.innerConeCos = 0.9f;
    light.SetRadius(8);
    const struct
    {
        // The fade is linear in the cosine, not in the angle: 0.7 gives (0.7 - 0.5) / (0.9 - 0.5)
        // = 0.5. At 0.4 the entity is outside the outer cone, at 0.95 within the inner one.
        float cosine, expected;
    } cases[] = {{0.4f, 0}, {0.95f, 1}, {0.7f, 0.5f}};
    for (const auto& c : cases)
    {
        // With the matching sine the entity is 2 units from the light at each angle, so only the
        // cone changes the result.
        const float s = std::sqrt(1 - c.cosine * c.cosine);
        std::unique_ptr<Entity> e(At(Vector(2 * s, 0, 2 * c.cosine))); // within the start falloff
        EXPECT_NEAR(c.expected, light.GetAttIntensity(e.get()), 1e-4f) << c.cosine;
    }
}

TEST(LightAttenuation, DirectionalLightsReachEverythingAndNoTypeLightsNothing)
{
    Light light;
    std::unique_ptr<Entity> e(At(Vector(1000, 0, 0)));
    EXPECT_EQ(0.0f, light.GetAttIntensity(e.get()));
    // The nines show whether the outputs are written: a light with no type set leaves them alone,
    // so a caller has to fill them beforehand.
    Plane dir(9, 9, 9, 9), col(9, 9, 9, 9);
    light.GetDirAndAttCol(e.get(), dir, col);
    EXPECT_EQ(9.0f, dir.a);
    EXPECT_EQ(9.0f, col.a);
    light.SetType(Light::TypeDirectional);
    EXPECT_EQ(1.0f, light.GetAttIntensity(e.get()));
    EXPECT_EQ(1, light.Intersect(BoundingBox(Vector(1e6f, 0, 0), Vector(1e6f + 1, 1, 1))));
}

TEST(LightShape, RadiusSetsTheReachAndTheBoxAParentScaleShrinksIt)
{
    Light light;
    light.SetType(Light::TypePoint);
    light.SetRadius(10);
    EXPECT_EQ(100.0f, light.radiusSq);
    EXPECT_EQ(Vector(-10, -10, -10), light.LocalBox.min);
    // The near face lies exactly on the radius, and touching counts; half a unit further out it
    // misses.
    EXPECT_EQ(1, light.Intersect(BoundingBox(Vector(10, 0, 0), Vector(11, 1, 1))));
    EXPECT_EQ(0, light.Intersect(BoundingBox(Vector(10.5f, 0, 0), Vector(11, 1, 1))));
    Entity parent;
    parent.SetScale(2);
    parent.RegisterChild(&light, true, -1);
    light.UpdateTransform(false);
    // The parent's scale will multiply the box, so the reach is divided by it first: 10 / 2 = 5
    // keeps the world reach at 10.
    EXPECT_EQ(Vector(5, 5, 5), light.LocalBox.max);
    parent.UnregisterChild(&light);
}

TEST(LightShape, SpotFrustumClassifiesBoxes)
{
    Light light;
    light.SetType(Light::TypeSpot);
    light.SetDirection(Vector(0, 0, 1));
    light.SetConeAngleCos(std::cos(0.5f));
    light.SetRadius(20);
    EXPECT_EQ(6, light.frustum.count);
    EXPECT_EQ(2, light.Intersect(BoundingBox(Vector(-0.5f, -0.5f, 9), Vector(0.5f, 0.5f, 10))));
    EXPECT_EQ(0, light.Intersect(BoundingBox(Vector(-0.5f, -0.5f, -10), Vector(0.5f, 0.5f, -9))));
    EXPECT_GT(light.LocalBox.max.z, 19.0f);
}

TEST(LightDynamic, RegistersOnceAndFreesItsSlot)
{
    World world;
    Light* a = new Light;
    Light* b = new Light;
    world.AddEntity(a);
    world.AddEntity(b);
    a->EnableDynamic(true);
    a->EnableDynamic(true);
    EXPECT_EQ(1, world.dynamicLights.count);
    EXPECT_EQ(0, a->dynamicIndex);
    a->EnableDynamic(false);
    EXPECT_EQ(-1, a->dynamicIndex);
    // Turning a off gave slot 0 back, and b takes it instead of lengthening the list.
    b->EnableDynamic(true);
    EXPECT_EQ(1, world.dynamicLights.count);
    EXPECT_EQ(b, world.dynamicLights[0]);
    world.DeleteEntity(b);
    // Deleting a light empties its slot but leaves the slot in the list, so whoever walks the list
    // has to expect null.
    EXPECT_EQ(nullptr, world.dynamicLights[0]);
}

TEST(LightTick, DimsAsItsLifeRunsOutAndBlinksWithinItsBounds)
{
    Light light;
    light.timeToDie = 2.0f;
    light.Tick(0.5f);
    EXPECT_FLOAT_EQ(0.75f, light.intensity);
    EXPECT_EQ(0.0f, light.ambientBlend - 1.0f); // blinking off: no base tick

    Light sine;
    sine.SetBlinkParams(0.2f, 0.8f, 0.03f, true, true, 1.0f, 0.0f);
    // The speed is stored a hundredfold: 0.03 becomes 3.
    EXPECT_EQ(3.0f, sine.blinkSpeed);
    // Both start outside the band of 0.2 to 0.8, so the first tick replaces them.
    float lowest = 1, highest = 0;
    for (int i = 0; i < 1000; ++i)
    {
        sine.Tick(0.05f);
        lowest = std::fmin(lowest, sine.intensity);
        highest = std::fmax(highest, sine.intensity);
        // The phase is an angle: it wraps at a whole turn.
        ASSERT_LE(sine.blinkPhase, 2.0f * std::numbers::pi_v<float>);
    }
    EXPECT_FLOAT_EQ(0.2f, lowest);
    EXPECT_FLOAT_EQ(0.8f, highest);
}

TEST(LightRecord, SavesAndLoadsEveryField)
{
    World world;
    Light* light = new Light;
    world.AddEntity(light);
    light->SetType(Light::TypeSpot);
    light->color = Color(0x80102030u);
    light->intensity = 3;
    light->SetDirection(Vector(0, 0, 1));
    light->SetConeAngleCos(0.5f);
    light->innerConeCos = 0.9f;
    light->SetRadius(12);
    light->SetFalloff(6);
    light->SetWeights(0.25f, 0.75f);
    light->SetProjectorTexture(String("proj.tga"));
    light->SetBlinkParams(0.1f, 0.9f, 0.5f, true, true, 2, 0.5f);
    light->SetPosition(Vector(1, 2, 3));
    light->EnableDynamic(true);
    MemWriter w;
    ASSERT_TRUE(light->SaveEntity(&w.file));
    std::string bytes = w.Bytes();

    MemReader r(bytes);
    EntityCreationHeader header;
    // SaveEntity writes the header in front of the entity's data, so it is read first and
    // LoadEntity carries on where it stops.
    ASSERT_TRUE(header.Read(&r.file));
    EXPECT_EQ(EntityKindLight, header.kind);
    const int id = light->Id;
    world.DeleteEntity(light);
    Light* back = new Light;
    // The light joins the world before loading, since the record makes it dynamic and it then
    // needs a slot in the world's list.
    world.AddEntity(back);
    ASSERT_TRUE(back->LoadEntity(&r.file));
    EXPECT_EQ(id, back->Id);
    EXPECT_EQ(Light::TypeSpot, back->type);
    EXPECT_EQ(0x80102030u, back->color.argb);
    EXPECT_EQ(12.0f, back->radius);
    EXPECT_EQ(144.0f, back->radiusSq);
    EXPECT_EQ(6.0f, back->startFalloff);
    EXPECT_EQ(0.75f, back->GetWeight(1));
    EXPECT_STREQ("proj.tga", back->projectorTextureName.AsChar());
    // 0.5 was stored as 50 and has to be taken as it is; scaled once more it would be 5000.
    EXPECT_EQ(50.0f, back->blinkSpeed);
    EXPECT_EQ(Vector(1, 2, 3), back->Position);
    EXPECT_GE(back->dynamicIndex, 0);
    EXPECT_EQ(back, world.dynamicLights[back->dynamicIndex]);

    MemWriter again;
    ASSERT_TRUE(back->SaveEntity(&again.file));
    EXPECT_EQ(bytes, again.Bytes());

    // A cut-short record or a wrong magic is refused.
    for (size_t cut : {size_t(0), bytes.size() / 2, bytes.size() - 1})
    {
        std::string part = bytes.substr(0, cut);
        MemReader pr(part);
        EntityCreationHeader h;
        Light other;
        // A cut may fall behind the header, which then reads well; the record counts as refused
        // when either step fails.
        EXPECT_FALSE(h.Read(&pr.file) && other.LoadEntity(&pr.file)) << cut;
    }
}

TEST(EntityLights, TheFourBestScoresAreKeptInOrder)
{
    Entity e;
    e.ResetLights();
    Light lights[6];
    for (int i = 0; i < 6; ++i)
    {
        lights[i].SetType(Light::TypePoint);
        lights[i].priority = static_cast<float>(i); // scores: intensity 0 (far) + priority
        lights[i].SetPosition(Vector(1000, 0, 0));
    }
    // The scores rise with each call, so each light goes in front of those kept, and the fifth
    // pushes out lights[1].
    for (int i = 1; i <= 5; ++i)
        e.AddLight(&lights[i]);
    e.AddLight(&lights[0]); // score 0: never kept
    EXPECT_EQ(4, e.lightCount);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(&lights[5 - i], e.lights[i]) << i;

    // Dynamic lights need lighting mode 1 or 2; in mode 2 only they count.
    Light dynamic;
    dynamic.SetType(Light::TypePoint);
    dynamic.Flags |= Light::FlagDynamic;
    e.ResetLights();
    e.AddLight(&dynamic);
    EXPECT_EQ(0, e.lightCount);
    e.lightingMode = 2;
    e.AddLight(&dynamic);
    e.AddLight(&lights[5]);
    EXPECT_EQ(1, e.lightCount);

    // A light an environment owns lights only that environment's members.
    e.lightingMode = 0;
    e.ResetLights();
    Environment env;
    lights[5].environmentLight = 1;
    e.AddLight(&lights[5]);
    EXPECT_EQ(0, e.lightCount);
    env.AddEntity(&e);
    env.AddLight(&lights[5]);
    e.AddLight(&lights[5]);
    EXPECT_EQ(1, e.lightCount);
    EXPECT_EQ(1, e.ComputeVSLights(4));
    EXPECT_EQ(1.0f, e.vsLights[1].direction[0]); // an empty slot
    EXPECT_FLOAT_EQ(1.0f / 8.0f, e.vsLights[0].extra[2]);
    env.RemoveEntity(&e);
}

TEST(EntityLights, AmbientBlendsTowardsTheEnvironment)
{
    World world;
    Entity* e = new Entity;
    world.AddEntity(e);
    EXPECT_EQ(0xFF333333u, e->GetEnvironmentAmbient()); // the default environment's
    Environment env;
    env.envFlags = Environment::FlagOwnAmbient;
    env.ambient = Color(0xFFFFFFFFu);
    env.blendTime = 1.0f;
    env.AddEntity(e);
    e->Tick(0.25f); // a third of the way that is left
    const uint32_t half = e->GetEnvironmentAmbient();
    EXPECT_GT(half & 0xFF, 0x33u);
    EXPECT_LT(half & 0xFF, 0xFFu);
    e->Tick(0.6f);
    // The blend is complete after 0.25 + 0.6 = 0.85, before the blendTime of 1 has run out, so a
    // tick covers more than its time divided by blendTime.
    EXPECT_EQ(0xFFFFFFFFu, e->GetEnvironmentAmbient());
    EXPECT_EQ(&world.defaultEnvironment.dirLights[1], e->GetEnvironmentDirLight(1));
    env.envFlags |= Environment::FlagOwnLights;
    // Without FlagOwnLights the default environment supplied the light; with it env does. The
    // index -3 is held to 0.
    EXPECT_EQ(&env.dirLights[0], e->GetEnvironmentDirLight(-3));
    env.RemoveEntity(e);
}
