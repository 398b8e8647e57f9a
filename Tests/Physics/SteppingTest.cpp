/*
 * Checks how frame time turns into physics steps and which bodies may touch. In the fixed mode a
 * world adds each frame's time, in steps of 1/45 s, to a fraction kept in tickPart, takes the
 * whole steps and carries the rest over. With stateWithoutEngine at 2 it takes one step of
 * variable length instead, bounded by the length of the step before. A new world is paused, so the
 * tests call Start before they expect Tick to move anything. The last tests cover the group matrix
 * and the system groups that filter collisions.
 */
#include "PhysicsFixture.h"

#include "Physics/World/CollisionGroups.h"

namespace
{
using Stepping = PhysicsTest;

TEST_F(Stepping, FixedStepsFollowTheRateAndKeepTheFraction)
{
    world->Start(true);
    EXPECT_FALSE(world->Tick(0.01f)) << "0.45 of a step is no step";
    EXPECT_EQ(0u, world->GetPhysicsFrame());
    EXPECT_NEAR(0.45f, Havok().tickPart, 1e-5);
    // 0.02 s is 0.9 of a step; with the 0.45 carried over that makes 1.35, so one step is taken
    // and 0.35 stays.
    EXPECT_TRUE(world->Tick(0.02f));
    EXPECT_EQ(1u, world->GetPhysicsFrame());
    EXPECT_NEAR(0.35f, Havok().tickPart, 1e-5);
    // tickPart counts in steps, while GetTickPart gives seconds.
    EXPECT_NEAR(0.35f / 45.0f, world->GetTickPart(), 1e-6);
    // 0.35 + 0.015 * 45 = 1.025 reaches a whole step; 0.35 + 0.014 * 45 = 0.98 does not.
    EXPECT_TRUE(world->TickWillMovePhysics(0.015f));
    EXPECT_FALSE(world->TickWillMovePhysics(0.014f));
}

TEST_F(Stepping, SixteenDueStepsAreDroppedAndFifteenTaken)
{
    world->Start(true);
    PhysicsObject* box = Box(Vector(0, 10, 0));
    // 16.2 steps are due: the 16 whole ones are thrown away and only the 0.2 is kept, so a long
    // stall is not caught up later.
    EXPECT_FALSE(world->Tick(16.2f / 45.0f));
    EXPECT_EQ(0u, world->GetPhysicsFrame());
    EXPECT_NEAR(0.2f, Havok().tickPart, 1e-4);
    EXPECT_EQ(0.0f, box->GetVel().y) << "nothing moved";
    Havok().tickPart = 0;
    // The extra 1e-5 s is 0.00045 of a step and keeps float rounding from leaving only 14 whole
    // steps.
    EXPECT_TRUE(world->Tick(15.0f / 45.0f + 1e-5f));
    EXPECT_EQ(15u, world->GetPhysicsFrame());
}

TEST_F(Stepping, PausedWorldsAndZeroFramesDoNothing)
{
    EXPECT_FALSE(world->Tick(0.1f)) << "a new world is paused";
    world->Start(true);
    EXPECT_FALSE(world->Tick(0.0f)) << "fixed step without time";
    engine->stateWithoutEngine = 2;
    EXPECT_TRUE(world->Tick(0.0f)) << "the variable step reports true";
    // A zero frame takes no step at all: had it been clamped like a short one, this would read 0.1
    // / 3.5.
    EXPECT_EQ(0.1f, Havok().lastStepLength);
    world->Pause();
    EXPECT_FALSE(engine->Tick(0.1f, false));
}

TEST_F(Stepping, VariableStepIsClampedToTheLastStep)
{
    engine->stateWithoutEngine = 2;
    world->Start(true);
    world->Tick(1.0f);
    // The step may grow or shrink by a factor of 3.5 at most: from 0.1 up to 0.35 here, and down
    // to 0.1 / 3.5 = 0.0285714 below.
    EXPECT_NEAR(0.35f, Havok().lastStepLength, 1e-6);
    Havok().lastStepLength = 0.1f;
    world->Tick(0.001f);
    EXPECT_NEAR(0.0285714f, Havok().lastStepLength, 1e-6);
    EXPECT_EQ(0u, world->GetPhysicsFrame()) << "only the fixed step counts frames";
}

TEST_F(Stepping, StepRateIsClamped)
{
    struct Case
    {
        int in, out;
    } cases[] = {{10, 30}, {30, 30}, {60, 60}, {120, 120}, {500, 120}, {-4, 30}};
    for (const Case& c : cases)
    {
        engine->SetPhysicsFPS(c.in);
        EXPECT_EQ(c.out, engine->stepsPerSecond) << c.in;
        engine->SetStepsPerSecondFromServer(c.in);
        EXPECT_EQ(c.out, engine->stepsPerSecond) << c.in;
    }
}

TEST_F(Stepping, WarmUpTakesSixtyStepsASecond)
{
    PhysicsObject* box = Box(Vector(0, 100, 0));
    // WarmUp steps the world although Start was never called. The box is high enough to fall
    // freely for the whole half second.
    world->WarmUp(0.5f);
    // Thirty steps of 1/60 s under the default gravity.
    EXPECT_NEAR(-engine->GlobalData.Gravity * 0.5f, box->GetVel().y, 1e-3);
    world->WarmUp(0.0f);
    EXPECT_NEAR(-engine->GlobalData.Gravity * 0.5f, box->GetVel().y, 1e-3) << "no step for 0";
}

TEST_F(Stepping, FirstStartPutsObjectsToSleepOnce)
{
    PhysicsObject* box = Box(Vector(0, 100, 0));
    box->Activate(true);
    world->Start(false);
    EXPECT_FALSE(box->IsActive());
    world->Pause();
    box->Activate(true);
    world->Start(false);
    EXPECT_TRUE(box->IsActive()) << "only the first start";
}

TEST_F(Stepping, EngineTickStepsEveryWorldAndMovesEntities)
{
    PhysicsWorld* second = engine->MakePhysicsWorld(nullptr, 5.0f, 0.3f);
    world->Start(true);
    second->Start(true);
    PhysicsObject* box = Box(Vector(0, 50, 0));
    Entity* e = box->GetEntity();
    // The second argument skips the entity update: the body falls, but its entity stays at 50
    // until the next Tick passes false.
    EXPECT_TRUE(engine->Tick(1.0f / 45.0f + 1e-4f, true));
    EXPECT_EQ(1u, second->GetPhysicsFrame());
    EXPECT_EQ(50.0f, e->Position.y) << "entity update skipped";
    engine->Tick(1.0f / 45.0f, false);
    EXPECT_LT(e->Position.y, 50.0f);
    // Deleting a world also takes it off the engine's list.
    delete second;
    EXPECT_EQ(1, engine->worlds.count);
}

TEST(CollisionGroups, MatrixAsTheGameNumbersIt)
{
    uint32_t rows[32];
    BuildCollisionMatrix(rows);
    // Bit j of rows[i] says whether groups i and j collide, so the answer must not depend on which
    // body comes first.
    for (int i = 0; i < 32; ++i)
        for (int j = 0; j < 32; ++j)
            EXPECT_EQ((rows[i] >> j) & 1, (rows[j] >> i) & 1) << i << "," << j;
    for (int g : {0, 11, 12, 13, 14, 15, 16, 17, 18})
        EXPECT_EQ(0xFFFFFFFFu, rows[g]) << g;
    EXPECT_FALSE(rows[6] >> 6 & 1);
    EXPECT_FALSE(rows[10] >> 10 & 1);
    EXPECT_TRUE(rows[3] >> 1 & 1) << "level objects touch level geometry";
    EXPECT_FALSE(rows[1] >> 22 & 1) << "barriers leave the level alone";
    // Bits 0 and 11 to 18 follow from symmetry with the full rows checked above; bit 28 is the one
    // further group that touches row 7.
    EXPECT_EQ((1u << 0) | (0xFFu << 11) | (1u << 28), rows[7]) << "parked bodies";
}

TEST_F(Stepping, SystemGroupsKeepBodiesApart)
{
    kit::World* kw = Havok().kitWorld;
    EXPECT_TRUE(kit::GroupsCollide(kw, 3, 3));
    // The low bits hold the collision group and the bits from 16 up the system group. Two bodies
    // with the same nonzero system group never collide; otherwise the matrix decides, as it does
    // for 6 against 6 below.
    EXPECT_FALSE(kit::GroupsCollide(kw, 3 | (5u << 16), 3 | (5u << 16)));
    EXPECT_TRUE(kit::GroupsCollide(kw, 3 | (5u << 16), 3 | (6u << 16)));
    EXPECT_FALSE(kit::GroupsCollide(kw, 6, 6));

    // Two boxes dropped onto each other fall through when the pair may not
    // collide.
    world->Start(true);
    PhysicsObject* low = Box(Vector(0, 0, 0), 1.0f, 6);
    PhysicsObject* high = Box(Vector(0, 1.2f, 0), 1.0f, 6);
    // The lower box hangs still, so the upper one, starting 1.2 above, has to pass through it to
    // get below -1 within the second simulated here.
    low->EnableGravity(false);
    for (int i = 0; i < 45; ++i)
        world->Tick(1.0f / 45.0f);
    EXPECT_LT(high->GetPosition().y, -1.0f);
}
} // namespace
