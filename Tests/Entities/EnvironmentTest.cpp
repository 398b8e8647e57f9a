/*
 * Checks the space an environment covers, its shadow grids, its lights and members, and its demo
 * records. Lights and environments refer to one another: an environment lists its lights, and each
 * light counts the entries that name it, so the tests follow both sides as entries come and go.
 * The demo test needs a global engine with a world, because records name lights by id and the
 * reader looks them up there. It reads one environment's records into a second one and then takes
 * everything down in order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Entities/Environment.h"
#include "System/VyxSystem.h"
#include "World/World.h"
#include "World/WorldTestSupport.h"

using worldtest::MemReader;
using worldtest::MemWriter;

namespace
{
// The transform is updated right after the box is set, so that the world-space box is worked out
// anew before a test asks about it.
void Shape(Environment& env, const Vector& lo, const Vector& hi)
{
    env.LocalBox = BoundingBox(lo, hi);
    env.UpdateTransform(false);
}
} // namespace

TEST(EnvironmentTests, AnUnrotatedEnvironmentIsItsBoxARotatedOneItsPlanes)
{
    Environment env;
    Shape(env, Vector(-10, 0, -2), Vector(10, 4, 2));
    // Without a rotation the box alone describes the space, so no planes are kept.
    EXPECT_EQ(0, env.volume.count);
    EXPECT_EQ(1, env.PointTest(Vector(9, 1, 1)));
    EXPECT_EQ(1, env.PointTest(Vector(10, 4, 2))); // faces count
    EXPECT_EQ(0, env.PointTest(Vector(0, 5, 0)));

    // The quaternion takes w first and uses half the angle. At 45 degrees sine and cosine are
    // equal, so h serves for both.
    const float h = std::sin(std::numbers::pi_v<float> / 4);
    env.SetRotation(Quaternion(h, 0, h, 0)); // 90° about y
    EXPECT_EQ(6, env.volume.count);
    // The long axis now runs along z; the world box is the rotated box's.
    EXPECT_EQ(1, env.PointTest(Vector(1, 1, 9)));
    // After the turn x reaches from -2 to 2 and z from -10 to 10, so the point that was inside
    // before is now outside.
    EXPECT_EQ(0, env.PointTest(Vector(9, 1, 1)));
}

TEST(EnvironmentTests, BoxTestTellsApartOverlappingAndInside)
{
    Environment env;
    Shape(env, Vector(0, 0, 0), Vector(10, 10, 10));
    EXPECT_EQ(1, env.BoxTest(BoundingBox(Vector(10, 0, 0), Vector(12, 1, 1)))); // touching face
    // A box wholly inside gives 2 and an overlapping or touching one gives 1, so a caller that
    // wants any contact must test for nonzero.
    EXPECT_EQ(2, env.BoxTest(BoundingBox(Vector(1, 1, 1), Vector(2, 2, 2))));
    EXPECT_EQ(0, env.BoxTest(BoundingBox(Vector(11, 0, 0), Vector(12, 1, 1))));
}

TEST(EnvironmentShadows, SetShadowsClampsTheSizeAndRefusesGridsThatNameNothing)
{
    Environment env;
    Shape(env, Vector(0, 0, 0), Vector(100, 10, 100));
    EXPECT_TRUE(env.SetShadows(0, true, 150, 1, 2, 0xFF000000u, 2, 3, 3000));
    EXPECT_EQ(2048u, env.shadowMapSize[0]);
    EXPECT_TRUE(env.envFlags & Environment::FlagShadows0);
    EXPECT_EQ(2.0f, env.GetBlurCounter(0));
    // Switching shadows off is accepted with an empty grid. The size 2047 is kept as it is: it is
    // limited to 2048, not rounded to a power of two.
    EXPECT_TRUE(env.SetShadows(0, false, 0, 0, 0, 0, 0, 0, 2047));
    EXPECT_EQ(2047u, env.shadowMapSize[0]);
    EXPECT_FALSE(env.envFlags & Environment::FlagShadows0);

    // Only sets 0 and 1 exist, and a grid needs at least one cell each way. The last case asks for
    // 10,000,000,000 cells, more than 32 bits can count.
    const struct
    {
        int set, cellsX, cellsZ;
    } refused[] = {{2, 1, 1}, {-1, 1, 1}, {1, 0, 1}, {1, 1, -3}, {1, 100000, 100000}};
    for (const auto& c : refused)
    {
        EXPECT_FALSE(env.SetShadows(c.set, true, 150, 1, 1, 0, c.cellsX, c.cellsZ, 8)) << c.set << c.cellsX;
        EXPECT_FALSE(env.envFlags & Environment::FlagShadows1);
    }
    // The refused calls asked for size 8, so the untouched 512 shows that they changed nothing.
    EXPECT_EQ(512u, env.shadowMapSize[1]);

    EXPECT_TRUE(env.SetShadows(1, true, 150, 1, 1, 0, 2, 2, 8));
    // Sizes below 16 are raised to 16.
    EXPECT_EQ(16u, env.shadowMapSize[1]);
    // Two by two cells over 100 x 100 are 50 wide each. Cell (1, 0) is the second in x and the
    // first in z, at the full height of the box.
    const BoundingBox cell = env.GetDividedBox(1, 0);
    EXPECT_EQ(Vector(50, 0, 0), cell.min);
    EXPECT_EQ(Vector(100, 10, 50), cell.max);
    // The cell's shadow camera sees the whole cell in front of it.
    env.envFlags |= Environment::FlagOwnLights;
    env.dirLights[1].SetDirection(Vector(0.3f, -1, 0.2f));
    const Matrix m = env.GetShadowMapMatrix(1, 1, 0);
    for (int c = 0; c < 8; ++c)
    {
        // The three bits of c choose min or max for x, y and z, which gives the eight corners: c =
        // 5 is max x, min y, max z, or (100, 0, 50).
        const Vector p((c & 1) ? cell.max.x : cell.min.x, (c & 2) ? cell.max.y : cell.min.y,
                       (c & 4) ? cell.max.z : cell.min.z);
        const Vector q = p * m;
        EXPECT_LE(std::fabs(q.x), 1.0001f);
        EXPECT_LE(std::fabs(q.y), 1.0001f);
        EXPECT_GT(q.z, 0.0f);
        EXPECT_LT(q.z, 1.0f);
    }
    EXPECT_EQ(nullptr, env.GetShadowMap(2, 0, 0));
    EXPECT_EQ(nullptr, env.GetShadowMap(1, 2, 0)); // outside the grid
    EXPECT_EQ(nullptr, env.GetShadowMap(1, 0, -1));
}

TEST(EnvironmentLights, CountsFollowTheListAndADeletedEnvironmentGivesThemBack)
{
    World world;
    Light* light = new Light;
    world.AddEntity(light);
    {
        Environment env;
        env.AddLight(light);
        // The same light may be listed twice. Its counter follows the number of entries, and
        // RemoveLight takes away one entry at a time.
        env.AddLight(light);
        EXPECT_EQ(2, env.lightList.count);
        EXPECT_EQ(2, light->environmentLight);
        env.RemoveLight(light);
        EXPECT_EQ(1, env.lightList.count);
        EXPECT_EQ(1, light->environmentLight);
        env.AddLight(nullptr);
        EXPECT_EQ(1, env.lightList.count);
    }
    // The destructor gave back the one entry still listed. The light itself belongs to the world
    // and lives on.
    EXPECT_EQ(0, light->environmentLight);
}

TEST(EnvironmentMembers, MembersBlendFromNothingAndLeaveWhenDeleted)
{
    Environment env;
    env.blendTime = 3;
    Entity* e = new Entity(EntityKindModel);
    env.AddEntity(e);
    EXPECT_EQ(&env, e->environment);
    EXPECT_EQ(3.0f, e->ambientBlendTime);
    EXPECT_EQ(0.0f, e->ambientBlend);
    // The entity's destructor takes it out of the list; otherwise the environment would keep a
    // dangling pointer.
    delete e;
    EXPECT_EQ(0, env.entities.count);
}

TEST(EnvironmentDemo, TheFullRecordRoundTripsAndTheUpdateReplacesTheLightList)
{
    GEngine = new VyxSystem;
    GEngine->world = new World;
    World& world = *GEngine->world;
    Light* lamp = new Light;
    world.AddEntity(lamp);
    Environment* env = new Environment;
    world.AddEntity(env);
    env->envFlags = 0x7;
    env->ambient = Color(0xFF102030u);
    env->fog.Start = 3;
    env->fog.Color = 0x00AABBCC;
    env->blendTime = 4;
    env->dirLights[1].SetDirection(Vector(1, 0, 0));
    env->dirLights[1].color = Color(0xFF00FF00u);
    env->SetRotation(Quaternion(std::cos(0.3f), 0, std::sin(0.3f), 0));
    env->AddLight(lamp);
    MemWriter w;
    ASSERT_TRUE(env->DemoWriteFull(&w.file));
    std::string bytes = w.Bytes();

    Environment copy;
    {
        MemReader r(bytes);
        // The base part is read by the world before it makes the entity.
        char skip[64];
        // These 22 bytes are the base part, which must be consumed before DemoReadFull can start;
        // the reads below skip the same number.
        const int base = 1 + 0 + 1 + 0 + 4 * 5;
        ASSERT_EQ(base, r.file.Read(skip, base));
        ASSERT_TRUE(copy.DemoReadFull(&r.file));
    }
    EXPECT_EQ(0x7u, copy.envFlags);
    EXPECT_EQ(0xFF102030u, copy.ambient.argb);
    EXPECT_EQ(3.0f, copy.fog.Start);
    EXPECT_EQ(0x00AABBCCu, copy.fog.Color);
    EXPECT_EQ(4.0f, copy.blendTime);
    EXPECT_EQ(Vector(1, 0, 0), copy.dirLights[1].direction);
    // The copy was never rotated, so its six planes can only have come from the record.
    EXPECT_EQ(6, copy.volume.count);
    ASSERT_EQ(1, copy.lightList.count);
    EXPECT_EQ(lamp, copy.lightList[0]);
    // One entry is the original's and one the copy's.
    EXPECT_EQ(2, lamp->environmentLight);

    // More planes than a volume holds: refused.
    std::string damaged = bytes;
    // Counted from the end: 8 bytes for the list of one light, six planes of 16 bytes, and the
    // plane count's own byte. The check below confirms the place before it is overwritten.
    const size_t planesAt = bytes.size() - 4 - 4 - 6 * 16 - 1;
    ASSERT_EQ(6, damaged[planesAt]);
    damaged[planesAt] = 17;
    {
        MemReader r(damaged);
        char skip[64];
        r.file.Read(skip, 22);
        Environment other;
        EXPECT_FALSE(other.DemoReadFull(&r.file));
    }
    // Cut short anywhere: refused.
    for (size_t cut = 22; cut < bytes.size(); cut += 7)
    {
        std::string part = bytes.substr(0, cut);
        MemReader r(part);
        char skip[64];
        r.file.Read(skip, 22);
        Environment other;
        EXPECT_FALSE(other.DemoReadFull(&r.file)) << cut;
    }

    // Update records carry the whole list: reading one twice lists once.
    env->SetPosition(Vector(1, 1, 1));
    MemWriter u;
    ASSERT_TRUE(env->DemoWriteEntity(&u.file));
    std::string update = u.Bytes();
    for (int i = 0; i < 2; ++i)
    {
        MemReader r(update);
        uint32_t size = 0;
        r.file.Read(&size, 4);
        // The size in front does not count its own 4 bytes, and it has to be read before
        // DemoReadEntity is called.
        EXPECT_EQ(update.size(), size + 4u); // the size counts the light list
        ASSERT_TRUE(copy.DemoReadEntity(&r.file));
    }
    EXPECT_EQ(1, copy.lightList.count);
    // Reading gives back the old entry before it adds the new one, so the lamp's count stays at 2.
    EXPECT_EQ(2, lamp->environmentLight);

    // The copy is in no world's environment list: it lets go of the lamp
    // before the world deletes it.
    copy.RemoveLights();
    EXPECT_EQ(1, lamp->environmentLight);
    // The world goes while GEngine still points to a live engine, and takes the lamp and the first
    // environment with it.
    delete GEngine->world;
    delete GEngine;
    GEngine = nullptr;
}
